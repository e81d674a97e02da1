/*
 * Drives a scan preview widget through bed setup, incoming scans, zooming and painting, then reads
 * back its two pictures and compares pixels. The preview picture measures bed inches times preview
 * resolution and keeps the scans whatever the zoom. The display picture measures the bed at 72
 * units per inch divided by the scale factor, and is rebuilt from the preview when the zoom
 * changes. Bed size and resolution are set before a scan is placed, since they give the pictures
 * their size. A scan's position goes in as points, 72 per inch, and comes back in the caller's
 * variable converted to view units.
 */
#include "app/mainwindow/ScanView.h"

#include "app/foundation/GeneralMethods.h"
#include "platform/app/AlertScript.h"
#include "platform/image/BitmapImageRep.h"
#include "platform/image/CachedImageRep.h"
#include "platform/image/ColorSpaceNames.h"
#include "platform/image/Image.h"
#include "tests/preview/TestScans.h"

#include <QImage>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <limits>

namespace {

// In inches: 425 × 585 pixels at 50 dpi and 612 × 842.4 points, the figures that recur below.
const QSizeF LetterBed(8.5, 11.7);
const QColor Magenta(255, 0, 255);

QImage pictureOf(const Image* image)
{
    const auto rep = GeneralMethods::getCachedRepOfImage(image);
    // Without a cached representation the result is a null QImage, which the test of an oversized
    // zoom uses to see that no display picture is held.
    return rep ? rep->image() : QImage();
}

QImage previewPicture(const ScanView& view)
{
    return pictureOf(view.previewImage());
}

QImage displayPicture(const ScanView& view)
{
    return pictureOf(view.displayedImage());
}

// The share of pixels that differ by more than `tolerance` on some channel.
double differingShare(const QImage& a, const QImage& b, int tolerance)
{
    // Pictures of different sizes count as wholly different, which also keeps the loop from
    // reading `b` outside its bounds.
    if (a.size() != b.size())
        return 1.0;
    qint64 differing = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (!near(a.pixel(x, y), QColor(b.pixel(x, y)), tolerance))
                ++differing;
    return double(differing) / (qint64(a.width()) * a.height());
}

} // namespace

TEST(ScanViewTest, FrameAndPicturesFollowBedScaleAndResolution)
{
    ScanView view;
    view.setScannerBedSizeForResolution(LetterBed, 50);
    EXPECT_EQ(view.getScannerBedSize(), LetterBed);
    EXPECT_EQ(view.previewResolution(), 50);
    EXPECT_FLOAT_EQ(view.scaleFactor(), 1.0f);
    // 612 × 842.4 points: a widget has whole units.
    EXPECT_EQ(view.frame().size(), QSizeF(612, 842));
    EXPECT_NEAR(view.previewImageSize().width(), 425, 1e-3);
    EXPECT_NEAR(view.previewImageSize().height(), 585, 1e-3);
    EXPECT_EQ(previewPicture(view).size(), QSize(425, 585));
    EXPECT_EQ(displayPicture(view).size(), QSize(612, 842));
    EXPECT_EQ(previewPicture(view).pixel(200, 300), qRgb(255, 255, 255));

    // The factor divides: 2 shows the bed at half size. The preview picture keeps its 425 × 585
    // pixels because it depends on bed and resolution alone.
    view.setScaleFactor(2.0f);
    EXPECT_EQ(view.frame().size(), QSizeF(306, 421)); // 306 × 421.2
    EXPECT_EQ(displayPicture(view).size(), QSize(306, 421));
    EXPECT_EQ(previewPicture(view).size(), QSize(425, 585));
}

TEST(ScanViewTest, ScansLandWhereTheyWereTakenOnTheBed)
{
    ScanView view;
    view.setScannerBedSizeForResolution(LetterBed, 50);

    // The whole bed at the preview resolution covers both pictures.
    QPointF origin(0, 0);
    // 425 pixels at 50 dpi are 8.5 inches and 585 are 11.7, so the four coloured quadrants fill
    // the bed and each corner must show its own colour. A flipped picture would swap the top and
    // bottom pairs.
    view.setScanImageToPoint(quadrantScan(QSize(425, 585), 50), origin);
    const QImage preview = previewPicture(view);
    EXPECT_TRUE(near(preview.pixel(0, 0), TopLeftColor));
    EXPECT_TRUE(near(preview.pixel(424, 0), TopRightColor));
    EXPECT_TRUE(near(preview.pixel(0, 584), BottomLeftColor));
    EXPECT_TRUE(near(preview.pixel(424, 584), BottomRightColor));
    const QImage shown = displayPicture(view);
    EXPECT_TRUE(near(shown.pixel(0, 0), TopLeftColor));
    EXPECT_TRUE(near(shown.pixel(611, 0), TopRightColor));
    EXPECT_TRUE(near(shown.pixel(0, 841), BottomLeftColor));
    EXPECT_TRUE(near(shown.pixel(611, 841), BottomRightColor));

    // One square inch scanned at 100 dpi, one inch from the left and from the top: preview pixels
    // 50…99 across and down (y 485 counted up from the bottom of 585 rows).
    QPointF inch(72, 72);
    view.setScanImageToPoint(solidScan(QSize(100, 100), 100, Magenta), inch);
    // At scale 1 points and view units coincide, so the position comes back unchanged.
    EXPECT_EQ(inch, QPointF(72, 72));
    const QImage after = previewPicture(view);
    // The corners of the square must be filled and the neighbours one pixel out must keep the
    // quadrant's colour, so an offset or size that is wrong by a single pixel shows.
    for (const QPoint inside : {QPoint(50, 50), QPoint(99, 50), QPoint(50, 99), QPoint(99, 99)})
        EXPECT_TRUE(near(after.pixel(inside), Magenta)) << inside.x() << "," << inside.y();
    for (const QPoint outside : {QPoint(49, 50), QPoint(100, 50), QPoint(50, 49), QPoint(50, 100)})
        EXPECT_TRUE(near(after.pixel(outside), TopLeftColor)) << outside.x() << "," << outside.y();
    EXPECT_TRUE(near(displayPicture(view).pixel(72, 72), Magenta));
    EXPECT_TRUE(near(displayPicture(view).pixel(71, 72), TopLeftColor));

    // Zoomed out to half: the caller's point comes back in view units.
    view.setScaleFactor(2.0f);
    // Two inches are 144 points, or 72 view units at scale 2. The inch-wide scan then covers 36
    // display pixels, 72 to 107, but still 50 preview pixels, 100 to 149.
    QPointF twoInches(144, 144);
    view.setScanImageToPoint(solidScan(QSize(100, 100), 100, Magenta), twoInches);
    EXPECT_EQ(twoInches, QPointF(72, 72));
    const QImage half = displayPicture(view);
    EXPECT_TRUE(near(half.pixel(72, 72), Magenta));
    EXPECT_TRUE(near(half.pixel(107, 107), Magenta));
    EXPECT_TRUE(near(half.pixel(108, 108), TopLeftColor));
    EXPECT_TRUE(near(previewPicture(view).pixel(149, 149), Magenta));
    EXPECT_TRUE(near(previewPicture(view).pixel(150, 150), TopLeftColor));
}

// Every pixel format a driver delivers, reduced from 600 dpi into a 100 dpi preview: the left
// half of each scan is "ink", the right half "paper".
TEST(ScanViewTest, EveryScanFormatShowsItsColours)
{
    // `put` writes one pixel in the bitmap's own layout. `left` and `right` are the colours
    // expected on screen, which differ from the stored numbers where the colour space counts
    // darkness or where alpha hides the pixel.
    struct Case {
        const char* name;
        int bitsPerSample;
        int samples;
        bool alpha;
        bool planar;
        QLatin1String space;
        std::function<void(BitmapImageRep&, int x, int y, bool left)> put;
        QColor left;
        QColor right;
    };
    auto meshed = [](BitmapImageRep& b, int x, int y, std::initializer_list<int> samples) {
        // The samples of a pixel lie side by side at one byte each, so this fits 8-bit meshed
        // bitmaps only. Rows are stepped by bytesPerRow because a row may be longer than its
        // pixels need.
        unsigned char* p = b.bitmapData() + qsizetype(y) * b.bytesPerRow() + x * b.samplesPerPixel();
        for (const int s : samples)
            *p++ = static_cast<unsigned char>(s);
    };
    auto bit = [](BitmapImageRep& b, int x, int y, bool set) {
        // Eight pixels share a byte, the leftmost in the highest bit: x = 10 is byte 1 with mask
        // 0x20. Bits are set and never cleared, so the bitmap has to start out zeroed.
        unsigned char* p = b.bitmapData() + qsizetype(y) * b.bytesPerRow() + x / 8;
        if (set)
            *p |= static_cast<unsigned char>(0x80 >> (x % 8));
    };
    // In the black colour space an 8-bit grey sample s shows as 255 − s: 40 becomes 215 and 220
    // becomes 35. For the same reason identical line art bits give opposite pictures in the two
    // one-sample spaces.
    const Case cases[] = {
        {"meshed RGB", 8, 3, false, false, NSCalibratedRGBColorSpace,
         [&](BitmapImageRep& b, int x, int y, bool l) {
             meshed(b, x, y,
                    l ? std::initializer_list<int>{200, 20, 20} : std::initializer_list<int>{20, 20, 200});
         },
         QColor(200, 20, 20), QColor(20, 20, 200)},
        {"meshed RGB with a carried fourth sample", 8, 4, false, false, NSCalibratedRGBColorSpace,
         [&](BitmapImageRep& b, int x, int y, bool l) {
             // With the alpha flag off the fourth sample must not touch the colour. Taken for
             // alpha, 77 and 3 would let most of the white bed through.
             meshed(b, x, y,
                    l ? std::initializer_list<int>{200, 20, 20, 77}
                      : std::initializer_list<int>{20, 20, 200, 3});
         },
         QColor(200, 20, 20), QColor(20, 20, 200)},
        {"RGB with alpha, right half transparent", 8, 4, true, false, NSCalibratedRGBColorSpace,
         [&](BitmapImageRep& b, int x, int y, bool l) {
             // Zero alpha lets the white bed show. If alpha were ignored, the zero colour samples
             // would come out black.
             meshed(b, x, y,
                    l ? std::initializer_list<int>{200, 20, 20, 255}
                      : std::initializer_list<int>{0, 0, 0, 0});
         },
         QColor(200, 20, 20), QColor(255, 255, 255)},
        {"planar RGB", 8, 3, false, true, NSCalibratedRGBColorSpace,
         [](BitmapImageRep& b, int x, int y, bool l) {
             // Red, green and blue lie in separate planes, bytesPerPlane apart, so the samples of
             // a pixel share the same offset within their planes.
             unsigned char* p = b.bitmapData() + qsizetype(y) * b.bytesPerRow() + x;
             p[0] = l ? 200 : 20;
             p[b.bytesPerPlane()] = 20;
             p[2 * b.bytesPerPlane()] = l ? 20 : 200;
         },
         QColor(200, 20, 20), QColor(20, 20, 200)},
        {"grey, larger is lighter", 8, 1, false, false, NSCalibratedWhiteColorSpace,
         [&](BitmapImageRep& b, int x, int y, bool l) { meshed(b, x, y, {l ? 40 : 220}); },
         QColor(40, 40, 40), QColor(220, 220, 220)},
        {"grey, larger is darker", 8, 1, false, false, NSCalibratedBlackColorSpace,
         [&](BitmapImageRep& b, int x, int y, bool l) { meshed(b, x, y, {l ? 40 : 220}); },
         QColor(215, 215, 215), QColor(35, 35, 35)},
        {"line art, a set bit is black", 1, 1, false, false, NSCalibratedBlackColorSpace,
         [&](BitmapImageRep& b, int x, int y, bool l) { bit(b, x, y, l); }, QColor(0, 0, 0),
         QColor(255, 255, 255)},
        {"line art, a set bit is white", 1, 1, false, false, NSCalibratedWhiteColorSpace,
         [&](BitmapImageRep& b, int x, int y, bool l) { bit(b, x, y, l); }, QColor(255, 255, 255),
         QColor(0, 0, 0)},
        {"4-bit grey", 4, 1, false, false, NSCalibratedWhiteColorSpace,
         [](BitmapImageRep& b, int x, int y, bool l) {
             // Two pixels share a byte, the even x in the high half. A 4-bit value widens to 8
             // bits by a factor of 17: 0x3 gives 51 and 0xC gives 204.
             unsigned char* p = b.bitmapData() + qsizetype(y) * b.bytesPerRow() + x / 2;
             *p |= static_cast<unsigned char>((l ? 0x3 : 0xC) << (x % 2 ? 0 : 4));
         },
         QColor(51, 51, 51), QColor(204, 204, 204)},
    };
    constexpr int Dpi = 600, Side = 600; // one inch
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto bitmap =
            BitmapImageRep::create(Side, Side, c.bitsPerSample, c.samples, c.alpha, c.planar, c.space);
        ASSERT_TRUE(bitmap);
        for (int y = 0; y < Side; ++y)
            for (int x = 0; x < Side; ++x)
                c.put(*bitmap, x, y, x < Side / 2);
        ScanView view;
        // A two-inch bed leaves room beyond the one-inch scan, which covers 100 preview pixels and
        // 72 display pixels a side.
        view.setScannerBedSizeForResolution(QSizeF(2, 2), 100);
        QPointF at(0, 0);
        view.setScanImageToPoint(imageOf(bitmap, Dpi), at);
        const QImage preview = previewPicture(view);
        // The colour edge falls at preview pixel 50 and display pixel 36. The samples keep well
        // away from it, so blending at the edge does not matter.
        EXPECT_TRUE(near(preview.pixel(10, 50), c.left, 3)) << std::hex << preview.pixel(10, 50);
        EXPECT_TRUE(near(preview.pixel(90, 50), c.right, 3)) << std::hex << preview.pixel(90, 50);
        EXPECT_TRUE(near(preview.pixel(150, 50), Qt::white, 0)) << "beyond the scan";
        const QImage shown = displayPicture(view);
        EXPECT_TRUE(near(shown.pixel(7, 36), c.left, 3)) << std::hex << shown.pixel(7, 36);
        EXPECT_TRUE(near(shown.pixel(65, 36), c.right, 3)) << std::hex << shown.pixel(65, 36);
    }
}

TEST(ScanViewTest, FineDetailIsAveragedNotSampled)
{
    constexpr int Side = 600;
    // Single-pixel black and white stripes, in 24-bit colour and in line art.
    auto colour = BitmapImageRep::create(Side, Side, 8, 3, false, false, NSCalibratedRGBColorSpace);
    auto lineArt = BitmapImageRep::create(Side, Side, 1, 1, false, false, NSCalibratedBlackColorSpace);
    for (int y = 0; y < Side; ++y) {
        unsigned char* c = colour->bitmapData() + qsizetype(y) * colour->bytesPerRow();
        unsigned char* l = lineArt->bitmapData() + qsizetype(y) * lineArt->bytesPerRow();
        for (int x = 0; x < Side; ++x) {
            // Colour alternates both across and down, so each 6 × 6 block that becomes one preview
            // pixel holds 18 white and 18 black pixels and averages 127.5. Picking a single pixel
            // would give 0 or 255.
            const bool white = (x + y) % 2 == 0;
            std::fill_n(c + 3 * x, 3, white ? 255 : 0);
            // A set bit is black in this colour space, so white pixels stay 0 and both bitmaps
            // show the same pattern.
            if (!white)
                l[x / 8] |= static_cast<unsigned char>(0x80 >> (x % 8));
        }
    }
    for (const auto& bitmap : {colour, lineArt}) {
        ScanView view;
        view.setScannerBedSizeForResolution(QSizeF(1, 1), 100);
        QPointF at(0, 0);
        view.setScanImageToPoint(imageOf(bitmap, 600), at);
        const QImage preview = previewPicture(view);
        for (const QPoint p : {QPoint(0, 0), QPoint(33, 71), QPoint(99, 99)})
            EXPECT_TRUE(near(preview.pixel(p), QColor(128, 128, 128), 2)) << std::hex << preview.pixel(p);
        EXPECT_TRUE(near(displayPicture(view).pixel(36, 36), QColor(128, 128, 128), 3));

        // At 400 % the display takes 288 units per inch: 2.08 scan pixels each, not a whole number.
        ScanView zoomed;
        zoomed.setScannerBedSizeForResolution(QSizeF(1, 1), 100);
        zoomed.setScaleFactor(0.25f);
        QPointF origin(0, 0);
        zoomed.setScanImageToPoint(imageOf(bitmap, 600), origin);
        const QImage display = displayPicture(zoomed);
        // Pixel (287, 287) is read next, so a wrong size has to end the test here.
        ASSERT_EQ(display.size(), QSize(288, 288));
        // With little more than two scan pixels a side in each display pixel, black and white need
        // not balance exactly. The wider tolerance of 16 still rules out the 0 or 255 that
        // sampling would give.
        for (const QPoint p : {QPoint(0, 0), QPoint(101, 57), QPoint(287, 287)})
            EXPECT_TRUE(near(display.pixel(p), QColor(128, 128, 128), 16)) << std::hex << display.pixel(p);
    }
}

// Reduced by a factor that is not a whole number, flat areas keep their colour exactly and the
// edge between two lands where it lies on the bed.
TEST(ScanViewTest, FractionalReductionKeepsColoursAndEdges)
{
    constexpr int Side = 600;
    auto bitmap = BitmapImageRep::create(Side, Side, 8, 3, false, false, NSCalibratedRGBColorSpace);
    for (int y = 0; y < Side; ++y) {
        unsigned char* row = bitmap->bitmapData() + qsizetype(y) * bitmap->bytesPerRow();
        for (int x = 0; x < Side; ++x) {
            // The halves differ on each channel. Their edge at scan pixel 300 is half an inch in,
            // which is exactly 144 display units although one unit covers 600 ÷ 288, about 2.08,
            // scan pixels.
            const bool left = x < Side / 2;
            row[3 * x] = left ? 200 : 10;
            row[3 * x + 1] = left ? 100 : 20;
            row[3 * x + 2] = left ? 50 : 250;
        }
    }
    ScanView view;
    view.setScannerBedSizeForResolution(QSizeF(2, 2), 100);
    view.setScaleFactor(0.25f); // 288 units per inch
    QPointF at(72, 0);          // one inch from the left
    view.setScanImageToPoint(imageOf(bitmap, 600), at);
    const QImage display = displayPicture(view);
    // The position of 72 points became 288 display units at this zoom, hence the offset in x.
    // Colours are compared exactly: averaging equal pixels with fractional weights must not move a
    // channel by even one step.
    EXPECT_EQ(QColor(display.pixel(288 + 100, 10)), QColor(200, 100, 50));
    EXPECT_EQ(QColor(display.pixel(288 + 200, 280)), QColor(10, 20, 250));
    // The edge lies at 144 units into the scan: the column before it is all left, the one after
    // all right.
    EXPECT_EQ(QColor(display.pixel(288 + 143, 100)), QColor(200, 100, 50));
    EXPECT_EQ(QColor(display.pixel(288 + 144, 100)), QColor(10, 20, 250));
    EXPECT_EQ(QColor(display.pixel(287, 100)), QColor(Qt::white)); // left of the scan: the bed
}

TEST(ScanViewTest, OnlyANewResolutionStartsFromAWhiteBed)
{
    ScanView view;
    view.setScannerBedSizeForResolution(LetterBed, 50);
    QPointF origin(0, 0);
    view.setScanImageToPoint(quadrantScan(QSize(425, 585), 50), origin);

    // Setting the resolution already in use leaves the scans in place. A different one brings a
    // white preview of a new size and whitens the display too, whose own size stays because it
    // follows bed and scale only.
    view.setPreviewResolution(50);
    EXPECT_TRUE(near(previewPicture(view).pixel(10, 10), TopLeftColor));
    EXPECT_TRUE(near(displayPicture(view).pixel(10, 10), TopLeftColor));

    view.setPreviewResolution(75);
    EXPECT_EQ(view.previewResolution(), 75);
    EXPECT_EQ(previewPicture(view).size(), QSize(638, 878)); // 637.5 × 877.5
    EXPECT_EQ(previewPicture(view).pixel(10, 10), qRgb(255, 255, 255));
    EXPECT_EQ(displayPicture(view).pixel(10, 10), qRgb(255, 255, 255));
    EXPECT_EQ(displayPicture(view).size(), QSize(612, 842));

    // Before any picture exists the resolution is only noted.
    ScanView fresh;
    // No bed size has been given yet, so there is nothing to size a picture by.
    fresh.setPreviewResolution(120);
    EXPECT_EQ(fresh.previewResolution(), 120);
    EXPECT_EQ(fresh.previewImage(), nullptr);
}

TEST(ScanViewTest, ClearViewWhitensBothPictures)
{
    ScanView view;
    view.setScannerBedSizeForResolution(LetterBed, 50);
    QPointF origin(0, 0);
    view.setScanImageToPoint(quadrantScan(QSize(425, 585), 50), origin);
    view.clearView();
    // allGray looks at the whole picture and so finds coloured remains anywhere. The single
    // pixels, taken from opposite quadrants, then tell white from other greys.
    EXPECT_TRUE(previewPicture(view).allGray() &&
                previewPicture(view).pixel(400, 500) == qRgb(255, 255, 255));
    EXPECT_EQ(displayPicture(view).pixel(600, 800), qRgb(255, 255, 255));
    EXPECT_EQ(previewPicture(view).pixel(0, 0), qRgb(255, 255, 255));
}

TEST(ScanViewTest, ZoomingRebuildsTheDisplayFromThePreviewPicture)
{
    ScanView view;
    view.setScannerBedSizeForResolution(LetterBed, 50);
    QPointF origin(0, 0);
    // 850 × 1170 pixels at 100 dpi cover the whole bed at twice the preview resolution, so the
    // preview holds a reduced copy of this scan.
    view.setScanImageToPoint(quadrantScan(QSize(850, 1170), 100), origin);
    const QImage preview = previewPicture(view);
    const QImage before = displayPicture(view);

    view.setScaleFactor(2.0f);
    const QImage half = displayPicture(view);
    EXPECT_TRUE(near(half.pixel(5, 5), TopLeftColor));
    EXPECT_TRUE(near(half.pixel(300, 415), BottomRightColor));
    view.setScaleFactor(1.0f);

    // Nothing rescanned or lost: the preview picture is untouched and the display, rebuilt from
    // it, matches what the scan painted (the quadrant seams may blur by a pixel).
    EXPECT_EQ(previewPicture(view), preview);
    const QImage after = displayPicture(view);
    ASSERT_EQ(after.size(), before.size());
    // One percent of 612 × 842 is about 5150 pixels, enough for the two seams between the
    // quadrants to differ over a width of about three pixels, but not for a shifted or recoloured
    // quadrant.
    EXPECT_LT(differingShare(after, before, 8), 0.01);
    // A second round trip has to give the identical picture: a rebuild starts from the unchanged
    // preview and not from the previous display, so losses do not add up.
    view.setScaleFactor(2.0f);
    view.setScaleFactor(1.0f);
    EXPECT_EQ(displayPicture(view), after);
}

TEST(ScanViewTest, ANullScanShowsTheBugAlertAndChangesNothing)
{
    ScanView view;
    view.setScannerBedSizeForResolution(LetterBed, 50);
    QPointF origin(0, 0);
    view.setScanImageToPoint(quadrantScan(QSize(425, 585), 50), origin);
    const QImage preview = previewPicture(view);

    // The script has to exist before the call that raises the alert, because it supplies the
    // answer and records the texts checked below.
    AlertScript alerts({AlertDefaultReturn});
    QPointF point(144, 144);
    // At scale 2 a converted position would read (72, 72), so the unchanged (144, 144) below shows
    // that no conversion took place.
    view.setScaleFactor(2.0f);
    view.setScanImageToPoint(nullptr, point);
    // last() is read next, so the test stops here unless exactly one alert was recorded.
    ASSERT_EQ(alerts.count(), 1);
    EXPECT_EQ(alerts.last().title, "BUG");
    EXPECT_EQ(alerts.last().message, "BUG");
    EXPECT_EQ(alerts.last().defaultButton, "");
    EXPECT_EQ(point, QPointF(144, 144));
    EXPECT_EQ(previewPicture(view), preview);
}

TEST(ScanViewTest, DrawsTheDisplayUprightOverTheAskedArea)
{
    ScanView view;
    view.setScannerBedSizeForResolution(LetterBed, 50);
    QPointF origin(0, 0);
    view.setScanImageToPoint(quadrantScan(QSize(425, 585), 50), origin);

    const QImage whole = view.grab().toImage();
    EXPECT_TRUE(near(whole.pixel(3, 3), TopLeftColor));
    EXPECT_TRUE(near(whole.pixel(608, 3), TopRightColor));
    EXPECT_TRUE(near(whole.pixel(3, 838), BottomLeftColor));
    EXPECT_TRUE(near(whole.pixel(608, 838), BottomRightColor));

    // The centre lies at (306, 421), so this area takes in parts of all four quadrants, and a
    // wrong source offset or a flip would show.
    const QRect part(290, 400, 40, 30); // across the centre
    // QImage equality takes the pixel format into account, hence the conversion before comparing.
    EXPECT_EQ(view.grab(part).toImage().convertToFormat(QImage::Format_RGB32),
              displayPicture(view).copy(part));
}

TEST(ScanViewTest, AZoomTooLargeToHoldDrawsFromThePreviewPicture)
{
    ScanView view;
    view.setScannerBedSizeForResolution(QSizeF(2, 2), 50);
    QPointF origin(0, 0);
    view.setScanImageToPoint(quadrantScan(QSize(100, 100), 50), origin);
    // 2 inches × 72 ÷ 0.03 gives 4800 units a side, or 23,040,000 pixels. The next check confirms
    // that this is over the limit for holding a display picture.
    view.setScaleFactor(0.03f); // 4800 × 4800 units
    ASSERT_GT(qsizetype(view.width()) * view.height(), ScanView::MaximumDisplayPixels);
    EXPECT_TRUE(displayPicture(view).isNull());
    // Only 20 × 20 units are grabbed at opposite ends of the view, which keeps the grabbed
    // pictures small. Each of the 100 preview pixels is stretched over 48 units, so the last area
    // must come from the far corner of the preview.
    EXPECT_TRUE(near(view.grab(QRect(0, 0, 20, 20)).toImage().pixel(10, 10), TopLeftColor));
    EXPECT_TRUE(near(view.grab(QRect(4770, 4770, 20, 20)).toImage().pixel(10, 10), BottomRightColor));

    // Scans still reach the preview picture.
    QPointF corner(0, 0);
    // A position of (0, 0) is the same in points and in view units. The scan is one inch wide and
    // covers 50 of the 100 preview pixels.
    view.setScanImageToPoint(solidScan(QSize(50, 50), 50, Magenta), corner);
    EXPECT_TRUE(near(previewPicture(view).pixel(10, 10), Magenta));
    // At 144 × 144 units a display picture is held again. It shows the scan that arrived while
    // there was none, because it is rebuilt from the preview.
    view.setScaleFactor(1.0f);
    EXPECT_TRUE(near(displayPicture(view).pixel(10, 10), Magenta));
}

TEST(ScanViewTest, RefusesFactorsThatAreNotPositive)
{
    ScanView view;
    view.setScannerBedSizeForResolution(LetterBed, 50);
    view.setScaleFactor(2.0f);
    // A refused factor leaves the previous one in force, unlike the ruler, which falls back to 1.
    // The frame is checked as well, since a bad factor that got through would resize the view.
    for (const float bad :
         {0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
        view.setScaleFactor(bad);
        EXPECT_FLOAT_EQ(view.scaleFactor(), 2.0f);
        EXPECT_EQ(view.frame().size(), QSizeF(306, 421));
    }
}
