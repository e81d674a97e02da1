/*
 * Checks that FilterPrimitiveSizer shrinks an image by picking source pixels, not by blending
 * them. Source bitmaps are wrapped in an Image and sized down, and the resulting samples are
 * compared with the source at scaled, truncated coordinates. The requested size sets both the size
 * in points, kept as given, and the pixel count, which is its whole part. The remaining tests fix
 * the limits: page one is the source, nothing is enlarged, and an unsuitable format or image gives
 * null.
 */
#include "app/filter/FilterPrimitiveSizer.h"

#include "platform/image/BitmapImageRep.h"
#include "platform/image/CachedImageRep.h"
#include "platform/image/ColorSpaceNames.h"
#include "platform/image/Image.h"
#include "tests/crop/PixelFixture.h"

#include <QImage>
#include <gtest/gtest.h>
#include <limits>

namespace {

// The formats the sizer has to accept; some that it must refuse are listed in the last test.
const PixelFormat SizerFormats[] = {
    {"bw1Black", 1, 1, false, false, NSCalibratedBlackColorSpace},
    {"bw1White", 1, 1, false, false, NSCalibratedWhiteColorSpace},
    {"grey8", 8, 1, false, false, NSCalibratedWhiteColorSpace},
    {"rgb8", 8, 3, false, false, NSCalibratedRGBColorSpace},
    {"rgba8", 8, 4, true, false, NSCalibratedRGBColorSpace},
    {"rgb8Planar", 8, 3, false, true, NSCalibratedRGBColorSpace},
    {"rgba8Planar", 8, 4, true, true, NSCalibratedRGBColorSpace},
    {"rgbx8Planar", 8, 4, false, true, NSCalibratedRGBColorSpace},
};

// The image shares the bitmap with the caller, who can go on reading it as the reference. The size
// in points is read before rep is moved from.
std::unique_ptr<Image> imageOf(std::shared_ptr<BitmapImageRep> rep)
{
    auto image = std::make_unique<Image>(rep->size());
    image->addRepresentation(std::move(rep));
    return image;
}

class SizerFormatTest : public ::testing::TestWithParam<PixelFormat> {};

TEST_P(SizerFormatTest, SamplesTheNearestPixel)
{
    constexpr int Width = 150, Height = 23;
    // From no change at all to a single pixel. 149 by 22 drops just the last column and row: x *
    // 150 / 149 is x for each x below 149.
    const QSize targets[] = {{Width, Height}, {100, 17}, {149, 22}, {37, 5}, {1, 1}, {Width, 1}};
    for (const int padding : {0, 2}) {
        auto source = noiseBitmap(GetParam(), Width, Height, padding, 11u + unsigned(padding));
        ASSERT_TRUE(source);
        const auto image = imageOf(source);
        for (const QSize& target : targets) {
            SCOPED_TRACE(::testing::Message()
                         << "padding " << padding << ", " << target.width() << "x" << target.height());
            const auto sized = FilterPrimitiveSizer().sizeImageDownTo(image.get(), QSizeF(target));
            ASSERT_TRUE(sized);
            const auto pages = sized->pages();
            ASSERT_EQ(pages.size(), 1);
            const BitmapImageRep& rep = *pages[0];
            EXPECT_TRUE(sameFormat(rep, *source));
            ASSERT_EQ(QSize(rep.pixelsWide(), rep.pixelsHigh()), target);
            for (int y = 0; y < target.height(); ++y) {
                // Integer division rounds down, so the coordinates stay inside the source: with
                // 100 columns the last one, 99, comes from 99 * 150 / 100 = 148.
                const int sy = y * Height / target.height();
                for (int x = 0; x < target.width(); ++x) {
                    const int sx = x * Width / target.width();
                    for (int s = 0; s < rep.samplesPerPixel(); ++s)
                        ASSERT_EQ(sampleAt(rep, x, y, s), sampleAt(*source, sx, sy, s))
                            << "pixel " << x << "," << y << " sample " << s;
                }
            }
            EXPECT_TRUE(rowTailsClear(rep));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, SizerFormatTest, ::testing::ValuesIn(SizerFormats),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FilterPrimitiveSizer, ThreeHundredByTwoHundredToHundredByFifty)
{
    auto source = BitmapImageRep::create(300, 200, 8, 3, false, false, NSCalibratedRGBColorSpace);
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 300; ++x) {
            unsigned char* pixel = source->bitmapData() + y * source->bytesPerRow() + 3 * x;
            // Columns run to 299, past one byte, so red takes the low byte and green the high one:
            // 299 is 43 and 1.
            pixel[0] = static_cast<unsigned char>(x);
            pixel[1] = static_cast<unsigned char>(x >> 8);
            pixel[2] = static_cast<unsigned char>(y);
        }
    const auto image = imageOf(source);
    const auto sized = FilterPrimitiveSizer().sizeImageDownTo(image.get(), QSizeF(100, 50));
    ASSERT_TRUE(sized);
    const auto rep = sized->pages().first();
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 100; ++x) {
            const unsigned char* pixel = rep->bitmapData() + y * rep->bytesPerRow() + 3 * x;
            // The steps are 300 / 100 = 3 columns and 200 / 50 = 4 rows. Shift binds tighter than
            // or, so this is red + 256 * green.
            ASSERT_EQ(pixel[0] | pixel[1] << 8, 3 * x);
            ASSERT_EQ(pixel[2], 4 * y);
        }
}

TEST(FilterPrimitiveSizer, FractionalSizeKeepsPointsAndTruncatesPixels)
{
    const PixelFormat grey{"grey8", 8, 1, false, false, NSCalibratedWhiteColorSpace};
    const auto image = imageOf(noiseBitmap(grey, 300, 200, 0, 5));
    // Rounding would give 100 by 50 pixels, so these values tell it from truncation.
    const QSizeF size(99.7, 49.9);
    const auto sized = FilterPrimitiveSizer().sizeImageDownTo(image.get(), size);
    ASSERT_TRUE(sized);
    EXPECT_EQ(sized->size(), size);
    const auto rep = sized->pages().first();
    EXPECT_EQ(rep->pixelsWide(), 99);
    EXPECT_EQ(rep->pixelsHigh(), 49);
    EXPECT_EQ(rep->size(), size);
}

TEST(FilterPrimitiveSizer, SamplesPageOne)
{
    const PixelFormat grey{"grey8", 8, 1, false, false, NSCalibratedWhiteColorSpace};
    const auto first = noiseBitmap(grey, 100, 100, 0, 1);
    Image image;
    image.addRepresentation(first);
    image.addRepresentation(noiseBitmap(grey, 40, 40, 0, 2));
    const auto sized = FilterPrimitiveSizer().sizeImageDownTo(&image, QSizeF(50, 50));
    ASSERT_TRUE(sized);
    const auto rep = sized->pages().first();
    // 100 / 50 = 2, so (3, 5) comes from (6, 10). Page two, at 40 by 40, would be too small for
    // this size.
    EXPECT_EQ(sampleAt(*rep, 3, 5, 0), sampleAt(*first, 6, 10, 0));
}

TEST(FilterPrimitiveSizer, RefusesToEnlargeOrSampleOtherFormats)
{
    const FilterPrimitiveSizer sizer;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const PixelFormat rgb{"rgb8", 8, 3, false, false, NSCalibratedRGBColorSpace};
    const auto image = imageOf(noiseBitmap(rgb, 100, 50, 0, 3));
    // One point too wide, one too high, less than a whole pixel, zero, negative and not a number.
    // In the first two the other side fits, so one side alone is enough to refuse.
    for (const QSizeF size :
         {QSizeF(101, 10), QSizeF(10, 51), QSizeF(0.9, 10), QSizeF(10, 0), QSizeF(-1, 10), QSizeF(nan, 10)})
        EXPECT_FALSE(sizer.sizeImageDownTo(image.get(), size)) << size.width() << "x" << size.height();

    const PixelFormat others[] = {
        {"greyAlpha8", 8, 2, true, false, NSCalibratedWhiteColorSpace},
        {"grey2", 2, 1, false, false, NSCalibratedWhiteColorSpace},
        {"grey4", 4, 1, false, false, NSCalibratedBlackColorSpace},
        {"rgb1Planar", 1, 3, false, true, NSCalibratedRGBColorSpace},
        {"rgb4", 4, 3, false, false, NSCalibratedRGBColorSpace},
    };
    // 40 by 40 down to 20 by 20 is an allowed size, which leaves the format as the reason to
    // refuse. The temporary image lives until the call has returned.
    for (const PixelFormat& format : others)
        EXPECT_FALSE(sizer.sizeImageDownTo(imageOf(noiseBitmap(format, 40, 40, 0, 4)).get(), QSizeF(20, 20)))
            << format;

    EXPECT_FALSE(sizer.sizeImageDownTo(nullptr, QSizeF(10, 10)));
    Image withoutBitmap;
    QImage picture(10, 10, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::white);
    withoutBitmap.addRepresentation(std::make_shared<CachedImageRep>(picture));
    EXPECT_FALSE(sizer.sizeImageDownTo(&withoutBitmap, QSizeF(5, 5)));
}

} // namespace
