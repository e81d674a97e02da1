/*
 * Runs a scan controller that uses a picture file as its bed, first through its single stages
 * (scaling, cutting out the area, converting the format) and then through whole scans, and checks
 * pixels, sizes and stated resolutions. Most synthetic pictures carry their own coordinates as
 * colours, so a result pixel tells which source pixel it was taken from. A stage called directly
 * needs a running progress panel, because it polls that panel for a stop, while scan() starts and
 * closes the panel by itself. Resolution, mode and area are state of the controller and have to be
 * set before the call that uses them.
 */
#include "app/foundation/BarController.h"
#include "platform/app/AlertScript.h"
#include "platform/app/OpenPanelScript.h"
#include "platform/bundle/Bundle.h"
#include "platform/image/ColorSpaceNames.h"
#include "tests/mockimage/ConversionReference.h"
#include "tests/mockimage/MockimageFixture.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QSlider>
#include <QWidget>
#include <tiffio.h>

namespace {

// The values are the positions in the controller's list of mode names, and the same numbers reach
// the option controller as its mode code.
enum Mode { LineArt = 0, Grayscale = 1, Color = 2 };

// Posts the stop when the progress panel is shown, so that the first poll of the scan sees it.
class StopWhenShown : public QObject {
public:
    // The filter sits on the panel, not on the bar. Qt drops a filter when the filter object is
    // destroyed, so the stopper may go out of scope before the panel does.
    explicit StopWhenShown(BarController* bar) : m_bar(bar) { bar->panel()->installEventFilter(this); }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Show)
            MockimageFixture::postStop(m_bar);
        // False lets the event go on to the panel, which is therefore really shown.
        return false;
    }

private:
    BarController* m_bar;
};

// Holds one controller for each test. The options and the bar are obtained from that controller
// and not freed here, so they must not be used after it is released.
class DummyScanControllerTest : public MockimageFixture {
protected:
    void SetUp() override
    {
        MockimageFixture::SetUp();
        controller = makeScanController();
        ASSERT_NE(controller, nullptr);
        options = optionsOf(controller.get());
        ASSERT_NE(options, nullptr);
        bar = controller->theBarController();
        ASSERT_NE(bar, nullptr);
    }
    void TearDown() override
    {
        // The bar is null if SetUp failed early. Otherwise it is stopped before its controller
        // goes, since a test that ended halfway may have left it running.
        if (bar)
            bar->stopBar();
        controller.reset();
        MockimageFixture::TearDown();
    }

    // The stages poll Stop, which answers true without a running panel.
    void startBar()
    {
        bar->setTitle(QStringLiteral("test"));
        bar->startBar();
        // A fatal failure here leaves only this helper, and the calling test runs on.
        ASSERT_TRUE(bar->isRunning());
    }
    std::shared_ptr<BitmapImageRep> stage(const char* name, const std::shared_ptr<BitmapImageRep>& rep)
    {
        return runStage(controller.get(), name, rep);
    }
    // The area is in inches from the top left corner of the bed. It may begin at negative
    // positions or reach past the picture.
    void setArea(float x, float y, float width, float height)
    {
        QRectF area(x, y, width, height);
        controller->setScanWindowRect(area);
    }
    // Loads a picture through the scripted panel. The alert script has no answers: any alert means
    // that the picture was refused.
    void chooseImage(const QString& path)
    {
        OpenPanelScript panels({QStringList{path}});
        AlertScript alerts;
        callWithSender(options, "openScanImage", nullptr);
        ASSERT_EQ(alerts.count(), 0);
        ASSERT_EQ(stringOf(options, "imageName"), QFileInfo(path).fileName());
    }

    std::unique_ptr<GeneralScanController> controller;
    QObject* options = nullptr;
    BarController* bar = nullptr;
};

// R = x, G = y, B = 7: every pixel tells where it came from.
QRgb coordinates(int x, int y)
{
    // Only the low 8 bits fit a colour, so pixels 256 apart look alike: x = 298 gives a red of 42.
    return qRgb(x & 0xFF, y & 0xFF, 7);
}

} // namespace

TEST_F(DummyScanControllerTest, StartsAsTheImageFileScannerForTarget42)
{
    EXPECT_EQ(controller->vendorName(), QStringLiteral("xld"));
    EXPECT_EQ(controller->scannerName(), QStringLiteral("Dummy_Scanner"));
    EXPECT_EQ(controller->target(), 42);
    EXPECT_EQ(controller->getVendorNameAtTarget(), QStringLiteral("xld - Dummy_Scanner at SCSI Target 42"));
    EXPECT_EQ(
        controller->scanModeNames(),
        QStringList({QStringLiteral("Line Art"), QStringLiteral("Grayscale"), QStringLiteral("Color")}));
    EXPECT_EQ(controller->maxScanMode(), 2);
    EXPECT_EQ(controller->scanMode(), 0);
    EXPECT_EQ(controller->minResolution(), 10);
    EXPECT_EQ(controller->maxResolution(), 150);
    EXPECT_EQ(controller->resolution(), 72);
    // Inches, like the scan window, which covers the whole bed at the start.
    EXPECT_EQ(controller->getMaxScanSize(), QSizeF(8.5, 14.0));
    EXPECT_EQ(controller->scanWindowRect(), QRectF(0, 0, 8.5, 14.0));
    EXPECT_EQ(controller->bitsPerPixelForMode(LineArt), 1);
    EXPECT_EQ(controller->bitsPerPixelForMode(Grayscale), 8);
    EXPECT_EQ(controller->bitsPerPixelForMode(Color), 24);
    EXPECT_EQ(intOf(options, "scanModeCode"), 0);
    controller->setScanMode(Color);
    // Setting the mode on the scan controller has to reach the option controller too, which
    // enables its controls by it.
    EXPECT_EQ(intOf(options, "scanModeCode"), 2);
    EXPECT_NE(controller->optionContentView(), nullptr);
}

TEST_F(DummyScanControllerTest, ScalingPicksTheNearestSourcePixels)
{
    startBar();
    struct Case {
        const char* name;
        int width, height;
        QSizeF points;
        int resolution;
        int expectedWidth, expectedHeight;
        // destination pixel -> source pixel
        QList<std::pair<QPoint, QPoint>> samples;
    };
    // The source resolution is pixels * 72 / points, so 26 pixels on 144 points are 13 dpi. At 10
    // dpi, column 19 then reads source column trunc(19 * 13 / 10) = trunc(24.7) = 24.
    const Case cases[] = {
        // 300 dpi down to 150: every second pixel.
        {"300 x 300 px at 72 x 72 pt to 150 dpi",
         300,
         300,
         {72, 72},
         150,
         150,
         150,
         {{{0, 0}, {0, 0}}, {{1, 1}, {2, 2}}, {{149, 75}, {298, 150}}}},
        // 72 dpi up to 150: trunc(72 / 150 × x).
        {"72 dpi up to 150",
         72,
         36,
         {72, 36},
         150,
         150,
         75,
         {{{0, 0}, {0, 0}}, {{2, 1}, {0, 0}}, {{3, 3}, {1, 1}}, {{149, 74}, {71, 35}}}},
        // Different resolutions across and down: 100 dpi wide, 50 dpi high, to 50 dpi.
        {"100 x 50 dpi to 50",
         200,
         100,
         {144, 144},
         50,
         100,
         100,
         {{{0, 0}, {0, 0}}, {{1, 1}, {2, 1}}, {{99, 99}, {198, 99}}}},
        // A resolution that does not divide: 13 dpi to 10, trunc(10 / 13 × 26 + 0.5) = 20 columns.
        {"13 dpi to 10", 26, 13, {144, 72}, 10, 20, 10, {{{19, 9}, {24, 11}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        controller->setResolution(c.resolution);
        auto source = rgbImage(c.width, c.height, c.points, coordinates);
        auto scaled = stage("scaleToResolution", source);
        ASSERT_NE(scaled, nullptr);
        EXPECT_EQ(scaled->pixelsWide(), c.expectedWidth);
        EXPECT_EQ(scaled->pixelsHigh(), c.expectedHeight);
        // Scaling changes the number of pixels only. The size in points stays, and with it the
        // place of everything on the bed.
        EXPECT_EQ(scaled->size(), c.points);
        EXPECT_EQ(scaled->colorSpaceName(), QString(NSCalibratedRGBColorSpace));
        EXPECT_EQ(scaled->bitsPerPixel(), 24);
        EXPECT_FALSE(scaled->isPlanar());
        for (const auto& [to, from] : c.samples)
            EXPECT_EQ(rgbAt(*scaled, to.x(), to.y()), coordinates(from.x(), from.y()))
                << to.x() << "," << to.y();
    }
    // Only meshed 8-bit RGB stands in for the bed.
    auto grey = BitmapImageRep::create(10, 10, 8, 1, false, false, NSCalibratedWhiteColorSpace);
    // The bar is still running, so the null comes from the format and not from a stop.
    EXPECT_EQ(stage("scaleToResolution", grey), nullptr);
    // In a planar picture the three samples of a pixel lie in separate planes and not side by
    // side.
    auto planar = BitmapImageRep::create(10, 10, 8, 3, false, true, NSCalibratedRGBColorSpace);
    EXPECT_EQ(stage("scaleToResolution", planar), nullptr);
}

TEST_F(DummyScanControllerTest, CuttingCopiesTheAreaAndLeavesTheRestWhite)
{
    startBar();
    // The picture below has 800 pixels on 576 points, which is 100 dpi as well. Cutting doesn't
    // scale, so the two have to agree.
    controller->setResolution(100);
    // 8 × 2 inches at 100 dpi.
    auto source = rgbImage(800, 200, {576, 144}, coordinates);
    const QRgb white = qRgb(255, 255, 255);

    // 1 × 1 inch from x 7.5: 50 columns of the picture, then 50 white ones.
    setArea(7.5f, 0.5f, 1.0f, 1.0f);
    auto cut = stage("copyToRightSize", source);
    ASSERT_NE(cut, nullptr);
    EXPECT_EQ(cut->pixelsWide(), 100);
    EXPECT_EQ(cut->pixelsHigh(), 100);
    EXPECT_EQ(cut->size(), QSizeF(72, 72));
    // The first and the last row: at 100 dpi the area starts at column 750 and row 50, and the
    // picture ends with column 799.
    for (int y : {0, 99}) {
        EXPECT_EQ(rgbAt(*cut, 0, y), coordinates(750, 50 + y));
        EXPECT_EQ(rgbAt(*cut, 49, y), coordinates(799, 50 + y));
        EXPECT_EQ(rgbAt(*cut, 50, y), white);
        EXPECT_EQ(rgbAt(*cut, 99, y), white);
    }

    // Below the picture's last row stays white; the size in points is that of the pixels at
    // 100 dpi, one pixel 0.72 points.
    setArea(0.0f, 1.5f, 0.005f, 1.0f);
    cut = stage("copyToRightSize", source);
    ASSERT_NE(cut, nullptr);
    // 0.005 inches are half a pixel at 100 dpi and still give one column.
    EXPECT_EQ(cut->pixelsWide(), 1);
    EXPECT_EQ(cut->pixelsHigh(), 100);
    EXPECT_DOUBLE_EQ(cut->size().width(), 0.72);
    EXPECT_EQ(cut->size().height(), 72.0);
    // The area starts at row 150, so row 49 of the result is row 199, the picture's last.
    EXPECT_EQ(rgbAt(*cut, 0, 49), coordinates(0, 199));
    EXPECT_EQ(rgbAt(*cut, 0, 50), white);

    // An area that starts left of and above the bed keeps white margins there instead of reading
    // outside the picture.
    setArea(-0.25f, -0.5f, 1.0f, 1.0f);
    cut = stage("copyToRightSize", source);
    ASSERT_NE(cut, nullptr);
    // -0.25 and -0.5 inches make a margin of 25 columns and 50 rows. This pixel lies in the left
    // margin, the next one in the upper margin.
    EXPECT_EQ(rgbAt(*cut, 24, 60), white);
    EXPECT_EQ(rgbAt(*cut, 30, 49), white);
    EXPECT_EQ(rgbAt(*cut, 25, 50), coordinates(0, 0));
    // 99 - 25 = 74 and 99 - 50 = 49: the margin shifts the picture and doesn't shorten the area.
    EXPECT_EQ(rgbAt(*cut, 99, 99), coordinates(74, 49));

    // Entirely right of the picture: all white.
    auto narrow = rgbImage(10, 10, {7.2, 7.2}, coordinates);
    setArea(1.0f, 0.0f, 0.5f, 0.5f);
    cut = stage("copyToRightSize", narrow);
    ASSERT_NE(cut, nullptr);
    EXPECT_EQ(rgbAt(*cut, 0, 0), white);
}

// A saved scan states the resolution it was made at: an area of 1.23 inches at 100 dpi is 123
// pixels, and 89 whole points would make 99.5 dpi.
TEST_F(DummyScanControllerTest, SavedScansStateTheResolutionTheyWereMadeAt)
{
    // 4 × 3 inches at 150 dpi.
    chooseImage(writeTiff(QStringLiteral("bed.tiff"), *rgbImage(600, 450, {288, 216}, coordinates)));
    struct Case {
        int mode;
        int dpi;
    } cases[] = {{Color, 100}, {Grayscale, 150}, {LineArt, 37}, {Color, 10}};
    for (const Case& k : cases) {
        SCOPED_TRACE(QStringLiteral("mode %1 at %2 dpi").arg(k.mode).arg(k.dpi).toStdString());
        controller->setScanMode(k.mode);
        controller->setResolution(k.dpi);
        setArea(0.5f, 0.25f, 1.23f, 2.34f);
        // No startBar() here: scan() runs the panel itself, and the picture chosen above keeps it
        // from asking for one.
        auto scan = controller->scan();
        ASSERT_NE(scan, nullptr);
        // The expected size follows from the pixels really made: 123 columns at 100 dpi are 88.56
        // points. Rounding to whole points would change the resolution that is saved.
        EXPECT_DOUBLE_EQ(scan->size().width(), 72.0 * scan->pixelsWide() / k.dpi);
        EXPECT_DOUBLE_EQ(scan->size().height(), 72.0 * scan->pixelsHigh() / k.dpi);
        // Mode and resolution are both in the name, so the two colour scans don't overwrite each
        // other.
        const QString path = writeTiff(QStringLiteral("scan-%1-%2.tiff").arg(k.mode).arg(k.dpi), *scan);
        // The tags are read with libtiff directly, so the check is on what stands in the file and
        // not on what the image class makes of it.
        TIFF* tiff = TIFFOpen(QFile::encodeName(path).constData(), "r");
        ASSERT_NE(tiff, nullptr);
        float x = 0, y = 0;
        std::uint16_t unit = 0;
        // TIFFGetField answers 1 only if it could supply the tag, so a file without a stated
        // resolution fails here.
        EXPECT_EQ(TIFFGetField(tiff, TIFFTAG_XRESOLUTION, &x), 1);
        EXPECT_EQ(TIFFGetField(tiff, TIFFTAG_YRESOLUTION, &y), 1);
        EXPECT_EQ(TIFFGetField(tiff, TIFFTAG_RESOLUTIONUNIT, &unit), 1);
        TIFFClose(tiff);
        EXPECT_FLOAT_EQ(x, float(k.dpi));
        EXPECT_FLOAT_EQ(y, float(k.dpi));
        EXPECT_EQ(unit, RESUNIT_INCH);
    }
}

TEST_F(DummyScanControllerTest, ConversionToLineArtAndGrey)
{
    startBar();
    // threshold 50: level 12750; 128 grey is 12800, 127 grey 12700.
    const QRgb row[] = {qRgb(128, 128, 128), qRgb(127, 127, 127), qRgb(255, 0, 0), qRgb(0, 255, 0),
                        qRgb(0, 0, 255),     qRgb(255, 255, 255), qRgb(0, 0, 0),   qRgb(255, 255, 255),
                        qRgb(0, 0, 0),       qRgb(200, 200, 200)};
    // Both rows are alike, since the row number isn't used.
    auto source = rgbImage(10, 2, {10, 2}, [&](int x, int) { return row[x]; });
    EXPECT_EQ(intOf(options, "treshold"), 12750);

    controller->setScanMode(Grayscale);
    auto grey = stage("convertToRightFormat", source);
    ASSERT_NE(grey, nullptr);
    EXPECT_EQ(grey->colorSpaceName(), QString(NSCalibratedWhiteColorSpace));
    EXPECT_EQ(grey->bitsPerPixel(), 8);
    EXPECT_EQ(grey->bytesPerRow(), 10);
    EXPECT_EQ(grey->size(), QSizeF(10, 2));
    // The levels are divided by 100 and truncated: red 7650 gives 76, green 15045 gives 150, blue
    // 2805 gives 28.
    const int expectedGrey[] = {128, 127, 76, 150, 28, 255, 0, 255, 0, 200};
    // The second row is read, so a wrong step from row to row would show as well.
    for (int x = 0; x < 10; ++x)
        EXPECT_EQ(grey->bitmapData()[grey->bytesPerRow() + x], expectedGrey[x]) << x;

    controller->setScanMode(LineArt);
    auto lineArt = stage("convertToRightFormat", source);
    ASSERT_NE(lineArt, nullptr);
    EXPECT_EQ(lineArt->colorSpaceName(), QString(NSCalibratedWhiteColorSpace));
    EXPECT_EQ(lineArt->bitsPerPixel(), 1);
    // 10 pixels at one bit each need 2 bytes. The leftmost pixel is the highest bit of the first
    // byte.
    EXPECT_EQ(lineArt->bytesPerRow(), 2);
    // White (set) for 128 grey, green, white, white, 200 grey; the 6 unused bits stay clear.
    EXPECT_EQ(lineArt->bitmapData()[0], 0b1001'0101);
    EXPECT_EQ(lineArt->bitmapData()[1], 0b0100'0000);

    // Inverted: every bit of every byte flips, the unused ones included.
    auto invertSwitch = std::make_unique<QCheckBox>();
    invertSwitch->setChecked(true);
    // The action takes the new state from its sender, so a loose check box can stand in for the
    // one in the panel.
    callWithSender(options, "changedInvert", invertSwitch.get());
    ASSERT_TRUE(boolOf(options, "isInvert"));
    lineArt = stage("convertToRightFormat", source);
    ASSERT_NE(lineArt, nullptr);
    EXPECT_EQ(lineArt->bitmapData()[0], 0b0110'1010);
    EXPECT_EQ(lineArt->bitmapData()[1], 0b1011'1111);
    controller->setScanMode(Grayscale);
    grey = stage("convertToRightFormat", source);
    ASSERT_NE(grey, nullptr);
    EXPECT_EQ(grey->bitmapData()[2], 255 - 76);

    // Colour is handed on as it is.
    controller->setScanMode(Color);
    // The very same object comes back, not a copy.
    EXPECT_EQ(stage("convertToRightFormat", source), source);
}

// Compares the grey and line-art stage byte for byte with the reference conversion, over
// combinations of width, threshold and inversion.
TEST_F(DummyScanControllerTest, ConversionOfRandomPicturesMatchesThePixelByPixelConversion)
{
    constexpr int rows = 3;
    constexpr int levelPerPercent = 255;
    constexpr int highestPercent = 100;
    constexpr int rgbBytes = 3;
    constexpr unsigned char allBits = 0xFF;
    // Widths on and next to multiples of 8, 16 and 32 cover rows that end in a full byte as well
    // as rows that end in a partly used one.
    const int widths[] = {1, 7, 8, 9, 15, 16, 17, 31, 32, 33, 1240};
    // The ends matter: at 0 percent every pixel but black is above the level, and at 100 percent
    // the level is 25500, which not even white exceeds.
    const int percents[] = {0, 50, 100};
    startBar();
    auto slider = std::make_unique<QSlider>();
    slider->setRange(0, highestPercent);
    auto invertSwitch = std::make_unique<QCheckBox>();
    for (bool invert : {false, true}) {
        invertSwitch->setChecked(invert);
        callWithSender(options, "changedInvert", invertSwitch.get());
        for (int percent : percents) {
            slider->setValue(percent);
            callWithSender(options, "changedTreshold", slider.get());
            const int level = percent * levelPerPercent;
            // Makes sure that the stage and the reference work with the same level. Otherwise
            // every later mismatch would be misleading.
            ASSERT_EQ(intOf(options, "treshold"), level);
            for (int width : widths) {
                SCOPED_TRACE(testing::Message()
                             << "width " << width << " threshold " << level << " invert " << invert);
                std::vector<std::vector<unsigned char>> pixels;
                // The seed width * rows + y differs for every width and row: width 7 uses 21 to
                // 23, width 8 uses 24 to 26. A failing row can be made again from the traced
                // values.
                for (int y = 0; y < rows; ++y)
                    pixels.push_back(
                        ConversionReference::randomRow(width, std::uint32_t(width * rows + y), level));
                auto source = rgbImage(width, rows, {double(width), double(rows)}, [&](int x, int y) {
                    const unsigned char* p = &pixels[std::size_t(y)][std::size_t(rgbBytes * x)];
                    return qRgb(p[0], p[1], p[2]);
                });
                const unsigned char flip = invert ? allBits : 0;
                for (int mode : {Grayscale, LineArt}) {
                    controller->setScanMode(mode);
                    auto converted = stage("convertToRightFormat", source);
                    ASSERT_NE(converted, nullptr);
                    for (int y = 0; y < rows; ++y) {
                        const std::vector<unsigned char> expected =
                            mode == Grayscale
                                ? ConversionReference::grey(pixels[std::size_t(y)], width, flip)
                                : ConversionReference::lineArt(pixels[std::size_t(y)], width, level, flip);
                        // Rows are found by the picture's own step. Only as many bytes as the
                        // reference gives are compared, so padding at the end of a row wouldn't
                        // count.
                        const unsigned char* row =
                            converted->bitmapData() + qsizetype(y) * converted->bytesPerRow();
                        EXPECT_EQ(std::vector<unsigned char>(row, row + expected.size()), expected)
                            << "mode " << mode << " row " << y;
                    }
                }
            }
        }
    }
}

TEST_F(DummyScanControllerTest, StopEndsEveryStageWithNull)
{
    controller->setResolution(100);
    controller->setScanMode(Grayscale);
    auto source = rgbImage(200, 200, {144, 144}, coordinates);
    for (const char* name : {"scaleToResolution", "copyToRightSize", "convertToRightFormat"}) {
        SCOPED_TRACE(name);
        startBar();
        // The same call succeeds first, so the null after the stop can only be due to the stop.
        ASSERT_NE(stage(name, source), nullptr);
        postStop(bar);
        EXPECT_EQ(stage(name, source), nullptr);
        EXPECT_FALSE(bar->isRunning());
        // Called although the bar no longer runs, so that the next stage starts with a closed
        // panel.
        bar->stopBar();
    }
    // Without a running panel (a hidden application) the first poll gives up too.
    EXPECT_EQ(stage("scaleToResolution", source), nullptr);
}

TEST_F(DummyScanControllerTest, AStoppedScanAnswersNullAndClosesThePanel)
{
    auto source = rgbImage(100, 100, {72, 72}, coordinates);
    chooseImage(writeTiff(QStringLiteral("page.tiff"), *source));
    bar->setTitle(QStringLiteral("load"));
    // Has to exist before scan(), which shows the panel itself. The filter would otherwise miss
    // the show event.
    StopWhenShown stopper(bar);
    EXPECT_EQ(controller->scan(), nullptr);
    EXPECT_FALSE(bar->isRunning());
    EXPECT_FALSE(bar->panel()->isVisible());
}

TEST_F(DummyScanControllerTest, ScanWithoutAPictureAnswersNull)
{
    OpenPanelScript panels({std::nullopt});
    EXPECT_EQ(controller->scan(), nullptr);
    // One panel: after cancelling, the scan gives up and doesn't ask a second time.
    EXPECT_EQ(panels.count(), 1);
    EXPECT_EQ(panels.unanswered(), 0);
}

// The sample bed page (150 dpi, 1240 × 1754) through scan() in every mode.
TEST_F(DummyScanControllerTest, ScanningTheSamplePage)
{
    const QString page =
        Bundle::mainBundle()->pathForResourceOfType(QStringLiteral("sample-page"), QStringLiteral("tiff"));
    // The page is optional. Without it the test is reported as skipped, not as failed.
    if (page.isEmpty())
        GTEST_SKIP() << "sample-page.tiff is not in Resources/";
    chooseImage(page);
    const auto source = dummyRep(options);
    ASSERT_NE(source, nullptr);
    ASSERT_EQ(source->pixelsWide(), 1240);
    ASSERT_EQ(source->pixelsHigh(), 1754);
    const QRgb white = qRgb(255, 255, 255);

    // 150 dpi over the whole bed: the page one to one, the rest of the 8.5 × 14 inch bed white.
    controller->setResolution(150);
    controller->setScanMode(Color);
    auto color = controller->scan();
    ASSERT_NE(color, nullptr);
    EXPECT_FALSE(bar->isRunning());
    // 8.5 * 150 = 1275 and 14 * 150 = 2100 pixels, on 8.5 * 72 = 612 by 14 * 72 = 1008 points.
    EXPECT_EQ(color->pixelsWide(), 1275);
    EXPECT_EQ(color->pixelsHigh(), 2100);
    EXPECT_EQ(color->size(), QSizeF(612, 1008));
    // A grid of samples keeps the loop short. Column 1240, the first one right of the page, is a
    // multiple of 5 and so among them.
    for (int y = 0; y < 2100; y += 7) {
        for (int x = 0; x < 1275; x += 5) {
            const QRgb expected = (x < 1240 && y < 1754) ? rgbAt(*source, x, y) : white;
            ASSERT_EQ(rgbAt(*color, x, y), expected) << x << "," << y;
        }
    }

    // 75 dpi, the area of the colour patches: every second pixel, the patch colours as documented.
    controller->setResolution(75);
    // The area is written in pixels of the page, divided by its 150 dpi. At 75 dpi its 1040 x 256
    // pixels become 520 x 128.
    setArea(100.0f / 150, 240.0f / 150, 1040.0f / 150, 256.0f / 150);
    color = controller->scan();
    ASSERT_NE(color, nullptr);
    EXPECT_EQ(color->pixelsWide(), 520);
    EXPECT_EQ(color->pixelsHigh(), 128);
    EXPECT_EQ(rgbAt(*color, 10, 10), qRgb(255, 0, 0));
    // At this scale the patches repeat every 88 columns and 68 rows. The 10 moves the sample off
    // the patch's edge.
    EXPECT_EQ(rgbAt(*color, 88 + 10, 10), qRgb(0, 255, 0));
    EXPECT_EQ(rgbAt(*color, 2 * 88 + 10, 10), qRgb(0, 0, 255));
    EXPECT_EQ(rgbAt(*color, 2 * 88 + 10, 68 + 10), qRgb(128, 128, 128));
    for (int y = 0; y < 128; ++y)
        for (int x = 0; x < 520; ++x)
            ASSERT_EQ(rgbAt(*color, x, y), rgbAt(*source, 100 + 2 * x, 240 + 2 * y)) << x << "," << y;

    // Grey and line art of the same area, from the source's own pixels.
    controller->setScanMode(Grayscale);
    // Resolution and area still hold from the colour scan. Only the mode changes.
    auto grey = controller->scan();
    ASSERT_NE(grey, nullptr);
    controller->setScanMode(LineArt);
    auto lineArt = controller->scan();
    ASSERT_NE(lineArt, nullptr);
    EXPECT_EQ(lineArt->bytesPerRow(), 65);
    for (int y = 0; y < 128; ++y) {
        for (int x = 0; x < 520; ++x) {
            const QRgb s = rgbAt(*source, 100 + 2 * x, 240 + 2 * y);
            // The level is worked out from the source page, so scaling, cutting and conversion are
            // checked together.
            const int level = 30 * qRed(s) + 59 * qGreen(s) + 11 * qBlue(s);
            ASSERT_EQ(grey->bitmapData()[y * grey->bytesPerRow() + x], level / 100) << x << "," << y;
            // The bit for x sits in byte x / 8, counted from the highest: x = 10 is bit 5 of byte
            // 1.
            const bool set = (lineArt->bitmapData()[y * lineArt->bytesPerRow() + x / 8] >> (7 - x % 8)) & 1;
            ASSERT_EQ(set, level > 12750) << x << "," << y;
        }
    }
    // The documented patches: the grey patch (128) is white in line art, black (0) is black.
    EXPECT_EQ(grey->bitmapData()[78 * grey->bytesPerRow() + 186], 128);
    EXPECT_EQ(grey->bitmapData()[78 * grey->bytesPerRow() + 10], 0);
}
