// Scans through the bridge from SANE's test backend: modes, resolutions, depths and frames against
// the backend's known pictures, Stop, failures mid-scan, a busy device and the document feeder.

#include "SaneTestBackend.h"

#include "app/foundation/BarController.h"
#include "drivers/sane/SaneDeviceFinder.h"
#include "drivers/sane/SaneScanController.h"
#include "platform/app/AlertScript.h"
#include "platform/image/BitmapImageRep.h"
#include "platform/image/ColorSpaceNames.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QTemporaryDir>
#include <QWidget>
#include <QWindow>
#include <cmath>
#include <gtest/gtest.h>
#include <sane/sane.h>

namespace {

constexpr double mmPerInch = 25.4;

// The test backend's grid: squares of 10 mm, alternating black and white.
struct GridProbe {
    int x, y;
};

int optionIndex(SaneScanController& c, const char* name)
{
    for (int i = 1; i < c.optionCount(); ++i) {
        const SANE_Option_Descriptor* d = c.descriptor(i);
        if (d && d->name && qstrcmp(d->name, name) == 0)
            return i;
    }
    return -1;
}

bool setOption(SaneScanController& c, const char* name, const QVariant& value)
{
    const int option = optionIndex(c, name);
    return option > 0 && c.setOptionValue(option, value) >= 0;
}

// The grey value of a pixel whatever the page's form (1-bit black-is-set, 8-bit, 24-bit meshed or
// planar: the first sample).
int greyAt(const BitmapImageRep& page, int x, int y)
{
    const unsigned char* row = page.bitmapData() + qsizetype(y) * page.bytesPerRow();
    if (page.bitsPerSample() == 1)
        return (row[x / 8] >> (7 - x % 8)) & 1 ? 0 : 255;
    if (page.samplesPerPixel() == 1 || page.isPlanar())
        return row[x];
    return row[3 * x];
}

// Stops the scan at the progress panel's first poll with a real space-bar press.
class StopWhenShown : public QObject {
public:
    explicit StopWhenShown(BarController* bar) : m_bar(bar) { bar->panel()->installEventFilter(this); }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Show) {
            QWindow* window = m_bar->panel()->windowHandle();
            QCoreApplication::postEvent(window, new QKeyEvent(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, " "));
            QCoreApplication::postEvent(window, new QKeyEvent(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, " "));
        }
        return false;
    }

private:
    BarController* m_bar;
};

class SaneScanTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(backend.isValid());
        ASSERT_TRUE(scanner.initForDevice(SaneTestBackend::device(0)));
        ASSERT_TRUE(setOption(scanner, "test-picture", QStringLiteral("Grid")));
    }

    // A square of `inches` at the bed's top-left corner.
    void scanArea(double inches, int dpi)
    {
        QRectF area(0.0, 0.0, inches, inches);
        scanner.setScanWindowRect(area);
        scanner.setResolution(dpi);
    }
    int modeNamed(const QString& name) const { return int(scanner.scanModeNames().indexOf(name)); }

    // The grid's squares: a pixel in the first square differs from one in its right and lower
    // neighbours and equals the diagonal one.
    void expectGrid(const BitmapImageRep& page, int dpi)
    {
        const auto px = [dpi](double mm) { return int(mm / mmPerInch * dpi); };
        const int a = greyAt(page, px(5), px(5));
        EXPECT_TRUE(a == 0 || a == 255) << a;
        EXPECT_EQ(greyAt(page, px(15), px(5)), 255 - a);
        EXPECT_EQ(greyAt(page, px(5), px(15)), 255 - a);
        EXPECT_EQ(greyAt(page, px(15), px(15)), a);
    }

    SaneTestBackend backend;
    SaneScanController scanner;
};

} // namespace

TEST(SaneDeviceFinderTest, FindsTheTestDevicesAndLeavesOutClaimedOnes)
{
    SaneTestBackend backend(3);
    SaneDeviceFinder finder;
    const QList<ScannerFinder::Found> found = finder.findScanners({});
    ASSERT_EQ(found.size(), 3);
    EXPECT_EQ(found.at(0).device, QStringLiteral("test:0"));
    EXPECT_EQ(found.at(0).label, QStringLiteral("Noname frontend-tester virtual device").section(' ', 0, 1));
    EXPECT_EQ(found.at(2).place, QStringLiteral("test:2"));

    // SCSI backends name the sg device, directly or through a link.
    QTemporaryDir dir;
    const QString sg = dir.filePath(QStringLiteral("sg3"));
    QFile(sg).open(QIODevice::WriteOnly);
    ASSERT_TRUE(QFile::link(sg, dir.filePath(QStringLiteral("scanner"))));
    struct Case {
        QString name;
        bool claimed;
    } cases[] = {
        {QStringLiteral("umax:") + sg, true},
        {QStringLiteral("umax:") + dir.filePath(QStringLiteral("scanner")), true},
        {sg, true},
        {QStringLiteral("umax:") + dir.filePath(QStringLiteral("sg4")), false},
        {QStringLiteral("test:0"), false},
        {QStringLiteral("net:localhost:umax:") + sg, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SaneDeviceFinder::isClaimed(c.name, {sg}), c.claimed) << qPrintable(c.name);
}

TEST_F(SaneScanTest, TakesModesResolutionsAndBedFromTheStandardOptions)
{
    EXPECT_EQ(scanner.scanModeNames(),
              (QStringList{QStringLiteral("Line Art"), QStringLiteral("Grayscale"), QStringLiteral("Color")}));
    EXPECT_EQ(scanner.bitsPerPixelForMode(0), 1);
    EXPECT_EQ(scanner.bitsPerPixelForMode(1), 8);
    EXPECT_EQ(scanner.bitsPerPixelForMode(2), 24);
    EXPECT_EQ(scanner.minResolution(), 1);
    EXPECT_EQ(scanner.maxResolution(), 1200);
    EXPECT_TRUE(scanner.allowsCustomResolution());
    EXPECT_NEAR(scanner.getMaxScanSize().width(), 200.0 / mmPerInch, 1e-4);
    EXPECT_NEAR(scanner.getMaxScanSize().height(), 200.0 / mmPerInch, 1e-4);
    EXPECT_TRUE(scanner.hasADF());
    EXPECT_EQ(scanner.getVendorNameAtTarget(),
              QStringLiteral("Noname - frontend-tester (test:0) through SANE"));
}

TEST_F(SaneScanTest, ScansEachModeAtSeveralResolutionsAsTheBackendDrawsIt)
{
    struct Case {
        QString mode;
        int dpi;
        int bitsPerSample, samples;
        QLatin1String space;
    } cases[] = {
        {QStringLiteral("Line Art"), 50, 1, 1, NSCalibratedBlackColorSpace},
        {QStringLiteral("Line Art"), 100, 1, 1, NSCalibratedBlackColorSpace},
        {QStringLiteral("Grayscale"), 30, 8, 1, NSCalibratedWhiteColorSpace},
        {QStringLiteral("Grayscale"), 75, 8, 1, NSCalibratedWhiteColorSpace},
        {QStringLiteral("Color"), 50, 8, 3, NSCalibratedRGBColorSpace},
        {QStringLiteral("Color"), 120, 8, 3, NSCalibratedRGBColorSpace},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(qPrintable(QStringLiteral("%1 at %2 dpi").arg(c.mode).arg(c.dpi)));
        scanner.setScanMode(modeNamed(c.mode));
        scanArea(1.0, c.dpi);
        const std::shared_ptr<BitmapImageRep> page = scanner.scan();
        ASSERT_TRUE(page) << qPrintable(scanner.failureReason());
        // The backend sets the area in whole millimetres: an inch is 25 mm there.
        EXPECT_NEAR(page->pixelsWide(), 25.0 / mmPerInch * c.dpi, 1);
        EXPECT_NEAR(page->pixelsHigh(), 25.0 / mmPerInch * c.dpi, 1);
        EXPECT_EQ(page->bitsPerSample(), c.bitsPerSample);
        EXPECT_EQ(page->samplesPerPixel(), c.samples);
        EXPECT_EQ(page->colorSpaceName(), c.space);
        EXPECT_FALSE(page->isPlanar());
        // One inch is 72 points at any resolution.
        EXPECT_NEAR(page->size().width(), 72.0 * page->pixelsWide() / c.dpi, 1e-6);
        expectGrid(*page, c.dpi);
        EXPECT_FALSE(scanner.lastScanWasDeep());
    }
    // Solid pictures: every pixel.
    scanner.setScanMode(modeNamed(QStringLiteral("Grayscale")));
    for (const std::pair<const char*, int>& solid : {std::pair{"Solid white", 255}, std::pair{"Solid black", 0}}) {
        const char* picture = solid.first;
        const int value = solid.second;
        ASSERT_TRUE(setOption(scanner, "test-picture", QString::fromLatin1(picture)));
        const std::shared_ptr<BitmapImageRep> page = scanner.scan();
        ASSERT_TRUE(page);
        const unsigned char* data = page->bitmapData();
        EXPECT_TRUE(std::all_of(data, data + page->bytesPerPlane(), [value](unsigned char b) { return b == value; }))
            << picture;
    }
}

TEST_F(SaneScanTest, SixteenBitSamplesAndThreePassColourAreStoredWithEightBits)
{
    scanner.setScanMode(modeNamed(QStringLiteral("Grayscale")));
    ASSERT_TRUE(setOption(scanner, "depth", 16));
    scanArea(1.0, 40);
    std::shared_ptr<BitmapImageRep> page = scanner.scan();
    ASSERT_TRUE(page) << qPrintable(scanner.failureReason());
    EXPECT_TRUE(scanner.lastScanWasDeep());
    EXPECT_EQ(page->bitsPerSample(), 8);
    EXPECT_EQ(page->bytesPerRow(), page->pixelsWide());
    expectGrid(*page, 40);

    scanner.setScanMode(modeNamed(QStringLiteral("Color")));
    page = scanner.scan();
    ASSERT_TRUE(page);
    EXPECT_EQ(page->bytesPerRow(), 3 * page->pixelsWide());
    expectGrid(*page, 40);

    ASSERT_TRUE(setOption(scanner, "depth", 8));
    ASSERT_TRUE(setOption(scanner, "three-pass", true));
    page = scanner.scan();
    ASSERT_TRUE(page) << qPrintable(scanner.failureReason());
    EXPECT_TRUE(page->isPlanar());
    EXPECT_EQ(page->samplesPerPixel(), 3);
    expectGrid(*page, 40);
    // All three planes came: the grid is black and white in each.
    const qsizetype plane = page->bytesPerPlane();
    for (int p = 1; p < 3; ++p)
        EXPECT_EQ(page->bitmapData()[p * plane + 5 * page->bytesPerRow() + 5], page->bitmapData()[5 * page->bytesPerRow() + 5]);

    // Switching back to line art takes the depth down to 1 again, and grey back up to 8.
    ASSERT_TRUE(setOption(scanner, "three-pass", false));
    scanner.setScanMode(modeNamed(QStringLiteral("Line Art")));
    page = scanner.scan();
    ASSERT_TRUE(page);
    EXPECT_EQ(page->bitsPerSample(), 1);
    scanner.setScanMode(modeNamed(QStringLiteral("Grayscale")));
    page = scanner.scan();
    ASSERT_TRUE(page);
    EXPECT_EQ(page->bitsPerSample(), 8);
    EXPECT_FALSE(scanner.lastScanWasDeep());
}

TEST_F(SaneScanTest, StopEndsASlowScanAndTheDeviceScansAgainAfterwards)
{
    ASSERT_TRUE(setOption(scanner, "read-limit", true));
    ASSERT_TRUE(setOption(scanner, "read-limit-size", 64));
    ASSERT_TRUE(setOption(scanner, "read-delay", true));
    ASSERT_TRUE(setOption(scanner, "read-delay-duration", 200000));
    scanner.setScanMode(modeNamed(QStringLiteral("Grayscale")));
    scanArea(2.0, 100); // 40000 bytes at 64 a read, 0.2 s each: over two hours unstopped
    BarController* bar = scanner.theBarController();
    bar->setTitle(QStringLiteral("loading"));
    {
        StopWhenShown stopper(bar);
        QElapsedTimer clock;
        clock.start();
        EXPECT_EQ(scanner.scan(), nullptr);
        EXPECT_LT(clock.elapsed(), 10000);
    }
    EXPECT_TRUE(scanner.failureReason().isEmpty()) << qPrintable(scanner.failureReason());
    EXPECT_FALSE(bar->isRunning());
    // The event loop runs between two scans, as it does in the program.
    QCoreApplication::processEvents();

    ASSERT_TRUE(setOption(scanner, "read-delay", false));
    ASSERT_TRUE(setOption(scanner, "read-limit", false));
    EXPECT_TRUE(scanner.scan()) << qPrintable(scanner.failureReason());
}

TEST_F(SaneScanTest, AFailureMidScanNamesTheDeviceAndReleasesIt)
{
    struct Case {
        const char* status;
        const char* text;
    } cases[] = {
        {"SANE_STATUS_IO_ERROR", "Error during device I/O"},
        {"SANE_STATUS_JAMMED", "Document feeder jammed"},
        {"SANE_STATUS_COVER_OPEN", "Scanner cover is open"},
    };
    scanArea(0.5, 50);
    for (const Case& c : cases) {
        ASSERT_TRUE(setOption(scanner, "read-return-value", QString::fromLatin1(c.status)));
        EXPECT_EQ(scanner.scan(), nullptr);
        const QString reason = scanner.failureReason();
        EXPECT_TRUE(reason.contains(QLatin1String(c.text))) << qPrintable(reason);
        EXPECT_TRUE(reason.contains(QLatin1String("test:0"))) << qPrintable(reason);
        EXPECT_TRUE(reason.contains(QLatin1String("stopped during the scan"))) << qPrintable(reason);
        ASSERT_TRUE(setOption(scanner, "read-return-value", QStringLiteral("Default")));
        EXPECT_TRUE(scanner.scan()) << c.status;
    }
}

TEST_F(SaneScanTest, ADeviceInUseByAnotherProgramIsRefusedWithAnAlert)
{
    SaneScanController second;
    AlertScript alerts({AlertDefaultReturn});
    EXPECT_FALSE(second.initForDevice(SaneTestBackend::device(0)));
    ASSERT_EQ(alerts.count(), 1);
    EXPECT_TRUE(alerts.last().message.contains(QLatin1String("test:0 is in use by another program")))
        << qPrintable(alerts.last().message);
    // Another device of the backend is free.
    SaneScanController other;
    EXPECT_TRUE(other.initForDevice(SaneTestBackend::device(1)));
    EXPECT_EQ(alerts.unanswered(), 0);
}

TEST_F(SaneScanTest, TheFeederScansPageByPageAndInBatchUntilItIsEmpty)
{
    scanArea(0.5, 30);
    // A three-page run as the multi-page settings make it: two pages that keep the batch going,
    // then the last one.
    ASSERT_TRUE(scanner.setUseADFForce(true, true));
    QList<std::shared_ptr<BitmapImageRep>> pages;
    pages << scanner.scanPageNotLast() << scanner.scanPageNotLast() << scanner.scan();
    for (const auto& page : pages) {
        ASSERT_TRUE(page) << qPrintable(scanner.failureReason());
        EXPECT_NEAR(page->pixelsWide(), 15, 1);
    }
    EXPECT_TRUE(scanner.unloadADFDocument());

    // Batch until empty: the backend's feeder holds ten sheets, three of them are gone.
    pages = scanner.scanFeederUntilEmpty();
    EXPECT_EQ(pages.size(), 7);
    EXPECT_TRUE(scanner.feederWasEmpty());
    EXPECT_TRUE(scanner.failureReason().contains(QLatin1String("no more documents"))) << qPrintable(scanner.failureReason());

    // Back on the flatbed the scans go on.
    ASSERT_TRUE(scanner.setUseADFForce(false, false));
    EXPECT_TRUE(scanner.scan());
}

TEST_F(SaneScanTest, TheAreaTheDeviceRoundedIsTheScansSize)
{
    // The backend takes the area in whole millimetres: it rounds what it is asked for.
    scanner.setScanMode(modeNamed(QStringLiteral("Grayscale")));
    QRectF area(0.5, 0.25, 1.0, 1.0); // 12.7, 6.35, 38.1, 31.75 mm
    scanner.setScanWindowRect(area);
    scanner.setResolution(100);
    const std::shared_ptr<BitmapImageRep> page = scanner.scan();
    ASSERT_TRUE(page) << qPrintable(scanner.failureReason());
    const QRectF taken = scanner.scannedArea();
    EXPECT_NEAR(taken.x() * mmPerInch, 13.0, 1e-3);
    EXPECT_NEAR(taken.y() * mmPerInch, 6.0, 1e-3);
    EXPECT_NEAR(taken.width() * mmPerInch, 25.0, 1e-3);
    EXPECT_NEAR(taken.height() * mmPerInch, 26.0, 1e-3);
    // The page is the area taken, not the inch asked for (within a pixel), at the resolution
    // the device used, which is what a saved file states.
    EXPECT_NEAR(page->size().width(), taken.width() * 72.0, 72.0 / 100);
    EXPECT_NEAR(page->size().height(), taken.height() * 72.0, 72.0 / 100);
    EXPECT_GT(std::abs(page->size().width() - 72.0), 72.0 / 100);
    EXPECT_NEAR(page->pixelsWide() * 72.0 / page->size().width(), 100.0, 1e-9);
    EXPECT_NEAR(page->pixelsHigh() * 72.0 / page->size().height(), 100.0, 1e-9);
    // The window's area stays what the user chose.
    EXPECT_NEAR(scanner.scanWindowRect().width(), 1.0, 1e-6);
}
