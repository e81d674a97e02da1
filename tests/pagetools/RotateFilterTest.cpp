// Quarter turns and mirrors of every pixel format the image model holds, checked pixel by pixel
// against where each pixel must land; four quarter turns and two mirrors give the page back.

#include "app/filter/RotateFilter.h"

#include "platform/image/BitmapImageRep.h"
#include "platform/image/ColorSpaceNames.h"
#include "tests/crop/PixelFixture.h"

#include <gtest/gtest.h>
#include <sstream>

namespace {

const PixelFormat Formats[] = {
    {"bw1Black", 1, 1, false, false, NSCalibratedBlackColorSpace},
    {"bw1White", 1, 1, false, false, NSCalibratedWhiteColorSpace},
    {"grey2", 2, 1, false, false, NSCalibratedWhiteColorSpace},
    {"grey4", 4, 1, false, false, NSCalibratedBlackColorSpace},
    {"grey8", 8, 1, false, false, NSCalibratedWhiteColorSpace},
    {"grey8Planar", 8, 1, false, true, NSCalibratedWhiteColorSpace},
    {"greyAlpha1", 1, 2, true, false, NSCalibratedWhiteColorSpace},
    {"greyAlpha8", 8, 2, true, false, NSCalibratedWhiteColorSpace},
    {"greyAlpha8Planar", 8, 2, true, true, NSCalibratedWhiteColorSpace},
    {"rgb1Planar", 1, 3, false, true, NSCalibratedRGBColorSpace},
    {"rgb2", 2, 3, false, false, NSCalibratedRGBColorSpace},
    {"rgb4", 4, 3, false, false, NSCalibratedRGBColorSpace},
    {"rgb8", 8, 3, false, false, NSCalibratedRGBColorSpace},
    {"rgb8Planar", 8, 3, false, true, NSCalibratedRGBColorSpace},
    {"rgba4Planar", 4, 4, true, true, NSCalibratedRGBColorSpace},
    {"rgba4", 4, 4, true, false, NSCalibratedRGBColorSpace},
    {"rgba8", 8, 4, true, false, NSCalibratedRGBColorSpace},
    {"rgba8Planar", 8, 4, true, true, NSCalibratedRGBColorSpace},
    {"rgbx8", 8, 4, false, false, NSCalibratedRGBColorSpace},
    {"rgbx8Planar", 8, 4, false, true, NSCalibratedRGBColorSpace},
};

// Odd widths (1-bit rows end inside a byte), sizes that cross the 64-pixel tiles and the 256-row
// blocks of 1-bit turns, and a single pixel.
const QSize Shapes[] = {{150, 23}, {69, 133}, {37, 301}, {1, 1}, {8, 9}};

const RotateFilter::Transform Transforms[] = {RotateFilter::RotateRight, RotateFilter::RotateLeft,
                                             RotateFilter::Rotate180, RotateFilter::FlipHorizontal,
                                             RotateFilter::FlipVertical};

const char* nameOf(RotateFilter::Transform t)
{
    switch (t) {
    case RotateFilter::RotateRight:
        return "right";
    case RotateFilter::RotateLeft:
        return "left";
    case RotateFilter::Rotate180:
        return "180";
    case RotateFilter::FlipHorizontal:
        return "flipH";
    case RotateFilter::FlipVertical:
        return "flipV";
    }
    return "?";
}

// Where source pixel (x, y) of a width × height page lands, worked out from the geometry: a
// clockwise quarter turn takes the top-left corner to the top-right one, and so on.
QPoint landing(RotateFilter::Transform t, int x, int y, int width, int height)
{
    switch (t) {
    case RotateFilter::RotateRight:
        return {height - 1 - y, x};
    case RotateFilter::RotateLeft:
        return {y, width - 1 - x};
    case RotateFilter::Rotate180:
        return {width - 1 - x, height - 1 - y};
    case RotateFilter::FlipHorizontal:
        return {width - 1 - x, y};
    case RotateFilter::FlipVertical:
        return {x, height - 1 - y};
    }
    return {};
}

bool samePixels(const BitmapImageRep& a, const BitmapImageRep& b, std::string* why)
{
    if (a.pixelsWide() != b.pixelsWide() || a.pixelsHigh() != b.pixelsHigh()) {
        *why = "sizes differ";
        return false;
    }
    return matchesRegion(a, b, QPoint(0, 0), why);
}

// Checks that every sample of source is where t puts it in turned; reports the first one that is not.
bool everyPixelLanded(const BitmapImageRep& source, const BitmapImageRep& turned, RotateFilter::Transform t)
{
    const int width = source.pixelsWide();
    const int height = source.pixelsHigh();
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const QPoint to = landing(t, x, y, width, height);
            for (int s = 0; s < source.samplesPerPixel(); ++s) {
                const int want = sampleAt(source, x, y, s);
                const int got = sampleAt(turned, to.x(), to.y(), s);
                if (want != got) {
                    ADD_FAILURE() << "source pixel (" << x << ", " << y << ") sample " << s << " gave " << got
                                  << " at (" << to.x() << ", " << to.y() << "), not " << want;
                    return false;
                }
            }
        }
    }
    return true;
}

class RotateFormatTest : public ::testing::TestWithParam<PixelFormat> {};

TEST_P(RotateFormatTest, EveryPixelLandsWhereTheTransformPutsIt)
{
    for (const QSize shape : Shapes) {
        for (const int padding : {0, 3}) {
            const auto source = noiseBitmap(GetParam(), shape.width(), shape.height(), padding, 11u + unsigned(padding));
            ASSERT_TRUE(source);
            source->setSize(QSizeF(shape.width() * 0.24, shape.height() * 0.48)); // 300 by 150 dpi
            for (const RotateFilter::Transform t : Transforms) {
                SCOPED_TRACE(::testing::Message() << shape.width() << "x" << shape.height() << " padding "
                                                  << padding << " " << nameOf(t));
                const auto turned = RotateFilter::transformRep(source.get(), t);
                ASSERT_TRUE(turned);
                EXPECT_TRUE(sameFormat(*turned, *source));
                const bool swap = RotateFilter::swapsSides(t);
                ASSERT_EQ(turned->pixelsWide(), swap ? shape.height() : shape.width());
                ASSERT_EQ(turned->pixelsHigh(), swap ? shape.width() : shape.height());
                // The size in points turns with the pixels, so the resolutions trade places.
                EXPECT_EQ(turned->size(), swap ? source->size().transposed() : source->size());
                EXPECT_TRUE(rowTailsClear(*turned));
                EXPECT_TRUE(everyPixelLanded(*source, *turned, t));
            }
        }
    }
}

TEST_P(RotateFormatTest, FourQuarterTurnsAndTwoMirrorsAreTheIdentity)
{
    const auto source = noiseBitmap(GetParam(), 77, 45, 2, 5u);
    ASSERT_TRUE(source);
    for (const RotateFilter::Transform t : Transforms) {
        SCOPED_TRACE(nameOf(t));
        const int times = RotateFilter::swapsSides(t) ? 4 : 2;
        std::shared_ptr<BitmapImageRep> page = source;
        for (int i = 0; i < times; ++i) {
            page = RotateFilter::transformRep(page.get(), t);
            ASSERT_TRUE(page);
        }
        std::string why;
        EXPECT_TRUE(samePixels(*page, *source, &why)) << why;
        // And each transform is undone by its inverse.
        const auto there = RotateFilter::transformRep(source.get(), t);
        const auto back = RotateFilter::transformRep(there.get(), RotateFilter::inverse(t));
        ASSERT_TRUE(back);
        EXPECT_TRUE(samePixels(*back, *source, &why)) << why;
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, RotateFormatTest, ::testing::ValuesIn(Formats),
                         [](const auto& info) { return std::string(info.param.name); });

// 1-bit quarter turns transpose blocks of 64 × 64 pixels with whichever instructions the processor
// has; each kernel it has must put every pixel in its place, on pages of many blocks and tiles
// with partial blocks at the right and bottom edges and padded rows.
TEST(RotateFilterTest, OneBitQuarterTurnsAreExactWithEveryKernel)
{
    const PixelFormat bilevel = Formats[0];
    const RotateFilter::BitKernel chosen = RotateFilter::bitKernel();
    const QSize shapes[] = {{700, 2200}, {2100, 130}, {128, 64}};
    for (const RotateFilter::BitKernel kernel : RotateFilter::availableBitKernels()) {
        RotateFilter::setBitKernel(kernel);
        ASSERT_EQ(RotateFilter::bitKernel(), kernel);
        for (const QSize shape : shapes) {
            for (const int padding : {0, 5}) {
                const auto source = noiseBitmap(bilevel, shape.width(), shape.height(), padding, 3u + unsigned(padding));
                ASSERT_TRUE(source);
                for (const RotateFilter::Transform t : {RotateFilter::RotateRight, RotateFilter::RotateLeft}) {
                    SCOPED_TRACE(::testing::Message() << "kernel " << kernel << " " << shape.width() << "x"
                                                      << shape.height() << " padding " << padding << " " << nameOf(t));
                    const auto turned = RotateFilter::transformRep(source.get(), t);
                    ASSERT_TRUE(turned);
                    EXPECT_TRUE(rowTailsClear(*turned));
                    EXPECT_TRUE(everyPixelLanded(*source, *turned, t));
                }
            }
        }
    }
    RotateFilter::setBitKernel(chosen);
}

TEST(RotateFilterTest, RefusesWhatItCannotCopy)
{
    EXPECT_FALSE(RotateFilter::transformRep(nullptr, RotateFilter::RotateRight));
    unsigned char src[16] = {};
    unsigned char dst[16] = {};
    // Rows too short for their pixels, either way round.
    EXPECT_FALSE(RotateFilter::convertData(src, dst, 8, 3, 16, 4, 2, RotateFilter::FlipVertical));
    EXPECT_FALSE(RotateFilter::convertData(src, dst, 8, 8, 1, 8, 2, RotateFilter::RotateRight));
    EXPECT_FALSE(RotateFilter::convertData(src, dst, 0, 8, 8, 1, 1, RotateFilter::FlipVertical));
    EXPECT_FALSE(RotateFilter::convertData(src, dst, 8, 8, 8, 0, 1, RotateFilter::FlipVertical));
    EXPECT_FALSE(RotateFilter::convertData(src, dst, 25, 8, 8, 1, 1, RotateFilter::FlipVertical));
    EXPECT_FALSE(RotateFilter::convertData(nullptr, dst, 8, 8, 8, 1, 1, RotateFilter::FlipVertical));
    EXPECT_TRUE(RotateFilter::convertData(src, dst, 8, 2, 2, 2, 2, RotateFilter::RotateRight));
}

} // namespace
