// The real Pictorin on the demonstration bus (a UMAX-family flatbed with the sample page on its
// bed), asked for a scan through its Services bridge on a private session bus with the real
// pictorin-service client. The scan's pixels are checked against the bed picture.
#include "emulator/BedPicture.h"
#include "emulator/UmaxScannerModel.h"
#include "platform/defaults/PropertyList.h"
#include "platform/image/BitmapImageRep.h"
#include "platform/pasteboard/ServicesBridge.h"
#include "tests/pasteboard/ClientProcess.h"
#include "tests/pasteboard/PrivateSessionBus.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/prctl.h>

namespace {

[[maybe_unused]] ::testing::Environment* const sessionBus =
    ::testing::AddGlobalTestEnvironment(new PrivateSessionBus);

const QString demoBus = QStringLiteral(PICTORIN_DEMO_BUS);
const QString scannerModel = QStringLiteral("Astra 1200S");

// The stored settings choose grey at 75 dpi over the whole bed (no area stored) instead of the
// defaults, line art at 72 dpi.
constexpr int greyMode = 2;
constexpr int resolution = 75;

// The program takes its name on the bus first thing; the request sent then waits for the start-up
// (panel, search, driver, main window) to finish.
constexpr int startLimitMs = 90000;
constexpr int pollMs = 200;
constexpr int stopLimitMs = 10000;
constexpr int scanTimeoutSeconds = 300;

// How far (in bed picture pixels) a scanned pixel's place may lie from where a uniform scale puts
// it: the scanner keeps whole base pixels. Only pixels whose surroundings are flat this far are
// compared.
constexpr int placeTolerance = 3;
// Rows and columns the scan may have more or fewer than the bed at 75 dpi (rounding to 1/1200 inch
// and to base pixels).
constexpr int sizeTolerance = 2;
// Most of the page is flat (background, marks, patches, ramps); text and edges are skipped.
constexpr double minimumComparedShare = 0.7;
// The dark marks and patches of the page must be among the compared pixels.
constexpr int minimumDarkPixels = 1000;
constexpr int darkLevel = 64;
constexpr int maxReported = 5;

int greyOf(QRgb rgb)
{
    return (299 * qRed(rgb) + 587 * qGreen(rgb) + 114 * qBlue(rgb) + 500) / 1000;
}

void waitMs(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace

class ServicesEndToEndTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(QFileInfo::exists(demoBus)) << demoBus.toStdString();
        const QVariantMap settings{{QStringLiteral("Scanner_") + scannerModel,
                                    QVariantMap{{QStringLiteral("Mode"), QString::number(greyMode)},
                                                {QStringLiteral("Res"), QString::number(resolution)}}}};
        const QString defaults = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                                 QStringLiteral("/Pictorin/Pictorin.plist");
        ASSERT_TRUE(QDir().mkpath(QFileInfo(defaults).absolutePath()));
        ASSERT_TRUE(PropertyList::writeToFile(settings, defaults));

        program.setProcessChannelMode(QProcess::ForwardedChannels);
        program.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
        program.start(QCoreApplication::applicationDirPath() + QStringLiteral("/../Pictorin"),
                      {QStringLiteral("--scsi-bus"), QStringLiteral("emulated:") + demoBus});
        ASSERT_TRUE(program.waitForStarted()) << program.errorString().toStdString();
    }

    void TearDown() override
    {
        if (program.state() == QProcess::NotRunning)
            return;
        program.terminate();
        if (!program.waitForFinished(stopLimitMs)) {
            program.kill();
            program.waitForFinished(stopLimitMs);
        }
    }

    // Until the program has its name on the private bus, early in its start-up; false when it ends
    // or takes too long.
    bool waitForService()
    {
        const QString name = ServicesBridge::busNameForPort(QStringLiteral("Pictorin"));
        QDBusConnectionInterface* daemon = QDBusConnection::sessionBus().interface();
        if (!daemon)
            return false;
        for (int waited = 0; waited < startLimitMs; waited += pollMs) {
            if (daemon->isServiceRegistered(name).value())
                return true;
            if (program.state() == QProcess::NotRunning)
                return false;
            waitMs(pollMs);
        }
        return false;
    }

    QProcess program;
    QTemporaryDir folder;
};

// Asked as soon as the name is there, before start-up is over: the answer comes once it is.
TEST_F(ServicesEndToEndTest, ScanSelectionReturnsTheBedPictureAtTheScanWindow)
{
    ASSERT_TRUE(waitForService()) << "Pictorin did not take its name on the session bus";

    const QString out = folder.filePath(QStringLiteral("out.tiff"));
    const auto result =
        ClientProcess::run({QStringLiteral("--message"), QStringLiteral("scanSelection"),
                            QStringLiteral("--user-data"), QStringLiteral("-1"), QStringLiteral("--timeout"),
                            QString::number(scanTimeoutSeconds), QStringLiteral("-o"), out},
                           {}, (scanTimeoutSeconds + 10) * 1000);
    ASSERT_TRUE(result.finished) << result.err.toStdString();
    ASSERT_EQ(result.exitCode, 0) << result.err.toStdString();

    const auto pages = BitmapImageRep::imageRepsWithContentsOfFile(out);
    ASSERT_EQ(pages.size(), 1);
    const BitmapImageRep& scan = *pages.first();
    EXPECT_EQ(scan.samplesPerPixel(), 1) << "grey, as the stored settings say";
    EXPECT_EQ(scan.bitsPerSample(), 8);
    const QImage scanned = scan.toQImage();
    ASSERT_FALSE(scanned.isNull());

    // The scan window is the whole bed.
    const UmaxScannerModel* model = UmaxScannerModel::named(scannerModel);
    ASSERT_NE(model, nullptr);
    constexpr double hundredthsPerInch = 100.0;
    const double bedWidth = model->bedWidth / hundredthsPerInch;
    const double bedHeight = model->bedHeight / hundredthsPerInch;
    EXPECT_NEAR(scanned.width(), bedWidth * resolution, sizeTolerance);
    EXPECT_NEAR(scanned.height(), bedHeight * resolution, sizeTolerance);

    // The bed picture as the emulator reads it from the bus file's folder.
    const QString pagePath =
        QFileInfo(demoBus).absoluteDir().filePath(QStringLiteral("../resources/sample-page.tiff"));
    QString reason;
    const auto bed = BedPicture::fromFile(pagePath, &reason);
    ASSERT_TRUE(bed) << reason.toStdString();
    const auto bedGrey = [&bed](int x, int y) {
        if (x < 0 || y < 0 || x >= bed->pixelsWide() || y >= bed->pixelsHigh())
            return 255; // white beyond the picture
        const std::uint8_t* p = bed->row(y) + BedPicture::bytesPerPixel * x;
        return greyOf(qRgb(p[0], p[1], p[2]));
    };

    int compared = 0;
    int dark = 0;
    int wrong = 0;
    for (int y = 0; y < scanned.height(); ++y) {
        for (int x = 0; x < scanned.width(); ++x) {
            const int px = int((x + 0.5) / resolution * bed->dotsPerInchX());
            const int py = int((y + 0.5) / resolution * bed->dotsPerInchY());
            const int expected = bedGrey(px, py);
            bool flat = true;
            for (int dy = -placeTolerance; dy <= placeTolerance && flat; ++dy) {
                for (int dx = -placeTolerance; dx <= placeTolerance && flat; ++dx)
                    flat = bedGrey(px + dx, py + dy) == expected;
            }
            if (!flat)
                continue;
            ++compared;
            if (expected < darkLevel)
                ++dark;
            const int got = qGray(scanned.pixel(x, y));
            if (got != expected && ++wrong <= maxReported)
                ADD_FAILURE() << "pixel " << x << ", " << y << ": " << got << " instead of " << expected;
        }
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_GE(compared, minimumComparedShare * scanned.width() * scanned.height());
    EXPECT_GE(dark, minimumDarkPixels);
}
