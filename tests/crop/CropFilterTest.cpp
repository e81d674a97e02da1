/*
 * Checks CropFilter against bitmaps whose contents tell where each pixel came from. The format
 * tests cut fixed rectangles from noise and compare them sample by sample; the rounding tests use
 * pixels that hold their own coordinates, so the first pixel of a crop gives its origin.
 * Rectangles come in points measured from the bottom left, while pixel rows count from the top, so
 * expected values go through that flip. Failures are seen by a null result, the captured log and
 * the rise of the shared beep counter.
 */
#include "app/filter/CropFilter.h"

#include "platform/app/Application.h"
#include "platform/image/BitmapImageRep.h"
#include "platform/image/CachedImageRep.h"
#include "platform/image/ColorSpaceNames.h"
#include "platform/image/Image.h"
#include "tests/crop/PixelFixture.h"
#include "tests/support/LogCapture.h"

#include <QImage>
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <limits>

namespace {

// Fields run name, bits per sample, samples per pixel, alpha, planar, colour space. Pixels range
// from 1 to 32 bits: rgb2 packs 6 bits a pixel, and rgbx8Planar has a fourth sample that is not
// alpha.
const PixelFormat CropFormats[] = {
    {"bw1Black", 1, 1, false, false, NSCalibratedBlackColorSpace},
    {"bw1White", 1, 1, false, false, NSCalibratedWhiteColorSpace},
    {"grey2", 2, 1, false, false, NSCalibratedWhiteColorSpace},
    {"grey4", 4, 1, false, false, NSCalibratedBlackColorSpace},
    {"grey8", 8, 1, false, false, NSCalibratedWhiteColorSpace},
    {"greyAlpha1", 1, 2, true, false, NSCalibratedWhiteColorSpace},
    {"greyAlpha8", 8, 2, true, false, NSCalibratedWhiteColorSpace},
    {"greyAlpha8Planar", 8, 2, true, true, NSCalibratedWhiteColorSpace},
    {"rgb1Planar", 1, 3, false, true, NSCalibratedRGBColorSpace},
    {"rgb2", 2, 3, false, false, NSCalibratedRGBColorSpace},
    {"rgb4", 4, 3, false, false, NSCalibratedRGBColorSpace},
    {"rgb8", 8, 3, false, false, NSCalibratedRGBColorSpace},
    {"rgb8Planar", 8, 3, false, true, NSCalibratedRGBColorSpace},
    {"rgba4Planar", 4, 4, true, true, NSCalibratedRGBColorSpace},
    {"rgba8", 8, 4, true, false, NSCalibratedRGBColorSpace},
    {"rgba8Planar", 8, 4, true, true, NSCalibratedRGBColorSpace},
    {"rgbx8Planar", 8, 4, false, true, NSCalibratedRGBColorSpace},
};

// 150 is no multiple of 8: at one bit the last byte of a row holds six pixels and two spare bits.
constexpr int SourceWidth = 150; // 19 bytes a row at one bit: long enough for whole words
constexpr int SourceHeight = 23;

// Pixel rectangles (x0, y0, width, height). Rows start one point below a rectangle's top edge, so
// at 72 dpi row 0 is never part of a crop; the whole image gives rows 1 and below.
const QRect PixelRects[] = {
    {0, 1, SourceWidth, SourceHeight - 1}, // the whole image
    {3, 1, 17, 5},                         // odd offset and width
    {1, 5, 1, 1},                          // one pixel
    {8, 3, 16, 4},                         // whole bytes at one bit
    {5, 2, 139, 9},                        // long rows: the word-wise shift
    {13, 10, SourceWidth - 13, 13},        // to the right and bottom edges
    {SourceWidth - 1, SourceHeight - 1, 1, 1},
    {7, 4, 66, 1},
};

// The rectangle in points that gives pixels at 72 dpi on a bitmap pixelsHigh rows high.
QRectF pointRectFor(const QRect& pixels, int pixelsHigh)
{
    // Points count up from the bottom, so the top edge is y + height and the first row is
    // pixelsHigh - top + 1. With 23 rows and the rectangle {5, 2, 139, 9}, y = 23 - 9 + 1 - 2 =
    // 13, the top edge is 22 and the first row 23 - 22 + 1 = 2.
    return QRectF(pixels.x(), pixelsHigh - pixels.height() + 1 - pixels.y(), pixels.width(), pixels.height());
}

class CropFormatTest : public ::testing::TestWithParam<PixelFormat> {};

TEST_P(CropFormatTest, CropsEveryRectangleExactly)
{
    // With 3 extra bytes a one-bit row is 22 bytes long instead of 19, so a crop that worked out
    // the row length from the width would drift from row to row.
    for (const int padding : {0, 3}) {
        const auto source =
            noiseBitmap(GetParam(), SourceWidth, SourceHeight, padding, 7u + unsigned(padding));
        ASSERT_TRUE(source);
        for (const QRect& pixels : PixelRects) {
            SCOPED_TRACE(::testing::Message()
                         << "padding " << padding << ", rect " << pixels.x() << "," << pixels.y() << " "
                         << pixels.width() << "x" << pixels.height());
            const QRectF points = pointRectFor(pixels, SourceHeight);
            const auto crop = CropFilter::cropRepToSize(source.get(), points);
            ASSERT_TRUE(crop);
            EXPECT_TRUE(sameFormat(*crop, *source));
            // The two size checks must stop the test on failure: matchesRegion walks the crop's
            // own size and reads the source without a bounds check.
            ASSERT_EQ(crop->pixelsWide(), pixels.width());
            ASSERT_EQ(crop->pixelsHigh(), pixels.height());
            EXPECT_EQ(crop->size(), points.size());
            std::string why;
            EXPECT_TRUE(matchesRegion(*crop, *source, pixels.topLeft(), &why)) << why;
            EXPECT_TRUE(rowTailsClear(*crop));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, CropFormatTest, ::testing::ValuesIn(CropFormats),
                         [](const auto& info) { return std::string(info.param.name); });

// A bitmap whose pixel (x, y) is red x, green y, so a crop tells where it started.
std::shared_ptr<BitmapImageRep> coordinateBitmap(int width, int height, QSizeF points)
{
    auto rep = BitmapImageRep::create(width, height, 8, 3, false, false, NSCalibratedRGBColorSpace);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            unsigned char* pixel = rep->bitmapData() + y * rep->bytesPerRow() + 3 * x;
            pixel[0] = static_cast<unsigned char>(x);
            pixel[1] = static_cast<unsigned char>(y);
        }
    }
    // The pixels stay as they are and the size in points sets the resolution: 250 pixels over 60
    // points is 250 / 60 * 72 = 300 dpi.
    rep->setSize(points);
    return rep;
}

struct RoundingCase {
    const char* what;
    QSize pixels;
    QSizeF points;
    QRectF rect;
    QRect expected;
    // In points: rect clipped to the image, not worked back from the rounded pixels. The 150 dpi
    // case stays 20.2 wide though its 42 pixels cover 20.16 points. A side of no length becomes 1.
    QSizeF expectedSize;
};

TEST(CropFilter, RectangleInPointsRoundsToPixels)
{
    const QSize dpi300(250, 250), dpi72(100, 100);
    const QSizeF points300(60, 60), points72(100, 100);
    // At 150 dpi there are 200 / 96 = 2.083 pixels a point. Left: 10.3 gives 21.46, so 21. Top
    // edge: 7.7 + 11.1 = 18.8, row (48 - 18.8 + 1) * 2.083 = 62.9, so 63. Size: 42.08 by 23.1, so
    // 42 by 23. A side is at least one pixel and is cut at the last row or column: {0, 0, 60, 1}
    // at 300 dpi would start at row 250, is moved to 249 and keeps one of its 4 rows.
    const RoundingCase cases[] = {
        {"300 dpi, the top edge starts one point down, height cut",
         dpi300,
         points300,
         {0, 0, 60, 60},
         {0, 4, 250, 246},
         {60, 60}},
        {"300 dpi inside", dpi300, points300, {10, 30, 20, 30}, {42, 4, 83, 125}, {20, 30}},
        {"150 dpi with fractions",
         {200, 100},
         {96, 48},
         {10.3, 7.7, 20.2, 11.1},
         {21, 63, 42, 23},
         {20.2, 11.1}},
        {"144 by 72 dpi", {200, 100}, {100, 100}, {10.2, 20, 30.4, 10}, {20, 71, 61, 10}, {30.4, 10}},
        {"narrower than half a pixel", dpi72, points72, {10, 10, 0.1, 0.2}, {10, 91, 1, 1}, {0.1, 0.2}},
        {"no width or height", dpi72, points72, {10, 10, 0, 0}, {10, 91, 1, 1}, {1, 1}},
        {"bottom point at 300 dpi keeps the last row",
         dpi300,
         points300,
         {0, 0, 60, 1},
         {0, 249, 250, 1},
         {60, 1}},
        {"sticking out left and below", dpi72, points72, {-10, -5, 30, 20}, {0, 86, 20, 14}, {20, 15}},
        {"sticking out right and above", dpi72, points72, {90, 95, 30, 20}, {90, 1, 10, 5}, {10, 5}},
        {"larger than the image", dpi72, points72, {-5, -5, 200, 200}, {0, 1, 100, 99}, {100, 100}},
        {"on the right edge", dpi72, points72, {100, 50, 0, 10}, {99, 41, 1, 10}, {1, 10}},
    };
    for (const RoundingCase& c : cases) {
        SCOPED_TRACE(c.what);
        const auto source = coordinateBitmap(c.pixels.width(), c.pixels.height(), c.points);
        const auto crop = CropFilter::cropRepToSize(source.get(), c.rect);
        ASSERT_TRUE(crop);
        EXPECT_EQ(QRect(crop->bitmapData()[0], crop->bitmapData()[1], crop->pixelsWide(), crop->pixelsHigh()),
                  c.expected);
        EXPECT_NEAR(crop->size().width(), c.expectedSize.width(), 1e-9);
        EXPECT_NEAR(crop->size().height(), c.expectedSize.height(), 1e-9);
        std::string why;
        EXPECT_TRUE(matchesRegion(*crop, *source, c.expected.topLeft(), &why)) << why;
    }
}

TEST(CropFilter, RectangleOutsideOrBitmapWithoutSizeGivesNullWithBeep)
{
    const auto source = coordinateBitmap(100, 100, {100, 100});
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The first four miss the image by a point or more; a rectangle touching the right edge at x =
    // 100 still gives a pixel in the test above. Ordered comparisons with NaN are false, so a
    // range check has to be written to fail on it.
    const QRectF outside[] = {
        {101, 10, 5, 5}, {-10, 10, 5, 5}, {10, 101, 5, 5}, {10, -20, 5, 5}, {nan, 10, 5, 5}, {10, 10, nan, 5},
    };
    Application* app = Application::shared();
    for (const QRectF& rect : outside) {
        LogCapture log;
        const int beeps = app->beepCount();
        EXPECT_FALSE(CropFilter::cropRepToSize(source.get(), rect));
        EXPECT_EQ(app->beepCount(), beeps + 1);
        EXPECT_TRUE(log.text().contains(QLatin1String("Crop: Rectangle lies outside the bitmap!")));
    }

    source->setSize(QSizeF(0, 100));
    LogCapture log;
    EXPECT_FALSE(CropFilter::cropRepToSize(source.get(), {1, 1, 5, 5}));
    EXPECT_TRUE(log.text().contains(QLatin1String("Crop: Bitmap has no size in points!")));
}

TEST(CropFilter, MissingImageOrBitmapIsReported)
{
    Application* app = Application::shared();
    const int beeps = app->beepCount();
    LogCapture log;

    EXPECT_FALSE(CropFilter::cropImageToSize(nullptr, {0, 0, 10, 10}));
    EXPECT_FALSE(CropFilter::cropRepToSize(nullptr, {0, 0, 10, 10}));
    // A CachedImageRep is a representation but not a bitmap, so this image is not empty and yet
    // has nothing to crop.
    Image withoutBitmap;
    QImage picture(10, 10, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::white);
    withoutBitmap.addRepresentation(std::make_shared<CachedImageRep>(picture));
    EXPECT_FALSE(CropFilter::cropImageToSize(&withoutBitmap, {0, 0, 5, 5}));

    // Three refused calls, three beeps in all: a failure that passes through both functions must
    // not beep in each.
    EXPECT_EQ(app->beepCount(), beeps + 3);
    const QStringList lines = log.lines();
    EXPECT_TRUE(lines.contains(QLatin1String("Crop: No image given!")));
    EXPECT_TRUE(lines.contains(QLatin1String("Crop: No bitmap given!")));
    EXPECT_TRUE(lines.contains(QLatin1String("Crop: Image does not contain a bitmap")));
}

TEST(CropFilter, ImageKeepsPageOrderAndLeavesOutPagesThatFail)
{
    const PixelFormat grey{"grey8", 8, 1, false, false, NSCalibratedWhiteColorSpace};
    const auto a = noiseBitmap(grey, 80, 60, 0, 1);
    const auto b = noiseBitmap(grey, 80, 60, 0, 2);
    const auto c = noiseBitmap(grey, 80, 60, 0, 3);
    const QRectF rect(11, 7, 30, 20);
    const QPoint origin(11, 60 - 7 - 20 + 1);

    Image image;
    for (const auto& page : {a, b, c})
        image.addRepresentation(page);
    auto cropped = CropFilter::cropImageToSize(&image, rect);
    ASSERT_TRUE(cropped);
    EXPECT_EQ(cropped->size(), rect.size());
    auto pages = cropped->pages();
    ASSERT_EQ(pages.size(), 3);
    std::string why;
    EXPECT_TRUE(matchesRegion(*pages[0], *a, origin, &why)) << why;
    EXPECT_TRUE(matchesRegion(*pages[1], *b, origin, &why)) << why;
    EXPECT_TRUE(matchesRegion(*pages[2], *c, origin, &why)) << why;

    // Page 2 is too small in points for the rectangle: it is left out, the others stay in order.
    b->setSize(QSizeF(8, 6));
    // The image holds the same page objects, so setSize on b reaches it without adding the page
    // again. The page is now 8 points wide and the rectangle starts at 11.
    cropped = CropFilter::cropImageToSize(&image, rect);
    ASSERT_TRUE(cropped);
    pages = cropped->pages();
    ASSERT_EQ(pages.size(), 2);
    EXPECT_TRUE(matchesRegion(*pages[0], *a, origin, &why)) << why;
    EXPECT_TRUE(matchesRegion(*pages[1], *c, origin, &why)) << why;

    // When page 1 fails, so does the image.
    a->setSize(QSizeF(8, 6));
    // Page c could still be cropped here, but page 1 decides whether there is a result at all.
    EXPECT_FALSE(CropFilter::cropImageToSize(&image, rect));
}

TEST(CropFilter, ConvertDataShiftsPackedBytes)
{
    // Two rows of three bytes; the second starts with bits that must never reach the first.
    const unsigned char source[] = {0xB3, 0x5C, 0xF0, 0xFF, 0xFF, 0xFF};
    unsigned char row[4];
    const struct {
        int width;
        unsigned char expected[4];
    } cases[] = {
        {16, {0x9A, 0xE7, 0x00, 0x00}}, // 0xB3 << 3 | 0x5C >> 5, 0x5C << 3 | 0xF0 >> 5
        {13, {0x9A, 0xE0, 0x00, 0x00}}, // bits after the thirteenth pixel cleared
        {21, {0x9A, 0xE7, 0x80, 0x00}}, // the last byte has no source byte after it in the row
    };
    for (const auto& c : cases) {
        // No expected byte is 0xAA, so a byte left unwritten is noticed, the fourth one included.
        std::memset(row, 0xAA, sizeof row);
        // One bit a pixel, 3 source and 4 destination bytes a row, starting at column 3, row 0. At
        // width 21 the crop ends at 3 + 21 = 24 bits, exactly the end of the source row.
        ASSERT_TRUE(CropFilter::convertData(source, row, 1, 3, sizeof row, 3, 0, c.width, 1));
        EXPECT_EQ(std::memcmp(row, c.expected, sizeof row), 0) << "width " << c.width;
    }

    // Out of range: no bits per pixel, a rectangle past the row, a destination row too short.
    EXPECT_FALSE(CropFilter::convertData(source, row, 0, 3, 4, 0, 0, 1, 1));
    // 3 + 22 = 25 pixels, one more than the 24 in a source row.
    EXPECT_FALSE(CropFilter::convertData(source, row, 1, 3, 4, 3, 0, 22, 1));
    EXPECT_FALSE(CropFilter::convertData(source, row, 8, 3, 1, 0, 0, 2, 1));
    EXPECT_FALSE(CropFilter::convertData(source, row, 8, 3, 4, -1, 0, 1, 1));
    EXPECT_FALSE(CropFilter::convertData(nullptr, row, 8, 3, 4, 0, 0, 1, 1));
}

} // namespace
