// The real Pictorin on the demonstration bus (a UMAX-family flatbed with the sample page on its
// bed), asked for a scan through its Services bridge on a private session bus with the real
// pictorin-service client. The scan's pixels are checked against the bed picture.
#include "emulator/BedPicture.h"
#include "emulator/UmaxScannerModel.h"
#include "platform/image/BitmapImageRep.h"
#include "tests/pasteboard/ClientProcess.h"
#include "tests/pasteboard/PrivateSessionBus.h"
#include "tests/support/ProgramUnderTest.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

[[maybe_unused]] ::testing::Environment* const sessionBus =
    ::testing::AddGlobalTestEnvironment(new PrivateSessionBus);

const QString demoBus = QStringLiteral(PICTORIN_DEMO_BUS);
const QString scannerModel = QStringLiteral("Astra 1200S");

// The stored settings choose grey at 75 dpi over the whole bed (no area stored) instead of the
// defaults, line art at 72 dpi.
constexpr int greyMode = 2;
constexpr int resolution = 75;

// Preset 1, "Film/Strip": colour at 50 dpi, 2 x 1.5 inches from 1, 2 inches. The others are empty.
constexpr int colourMode = 3;
constexpr int presetNumber = 1;
constexpr int presetResolution = 50;
constexpr double presetX = 1.0;
constexpr double presetY = 2.0;
constexpr double presetWidth = 2.0;
constexpr double presetHeight = 1.5;
const QString presetMenuItem = QStringLiteral("PictorinOS/Film-Strip Color");

// The program takes its name on the bus first thing; the request sent then waits for the start-up
// (panel, search, driver, main window) to finish, this long at most.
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
constexpr int darkLevel = 64;
constexpr int minimumDarkPixels = 1000;
constexpr int maxReported = 5;

int greyOf(QRgb rgb)
{
    return (299 * qRed(rgb) + 587 * qGreen(rgb) + 114 * qBlue(rgb) + 500) / 1000;
}

// Every pixel of a scan taken at `dpi` from `originX`, `originY` (inches) whose surroundings on the
// bed are flat equals the bed there (grey scans: its grey value).
void expectBedPixels(const QImage& scanned, double originX, double originY, int dpi, bool colour,
                     int minimumDark)
{
    const QString pagePath =
        QFileInfo(demoBus).absoluteDir().filePath(QStringLiteral("../resources/sample-page.tiff"));
    QString reason;
    const auto bed = BedPicture::fromFile(pagePath, &reason);
    ASSERT_TRUE(bed) << reason.toStdString();
    const auto bedRgb = [&bed](int x, int y) {
        if (x < 0 || y < 0 || x >= bed->pixelsWide() || y >= bed->pixelsHigh())
            return qRgb(255, 255, 255); // white beyond the picture
        const std::uint8_t* p = bed->row(y) + BedPicture::bytesPerPixel * x;
        return qRgb(p[0], p[1], p[2]);
    };
    const auto value = [colour](QRgb rgb) { return colour ? int(rgb & 0xFFFFFF) : greyOf(rgb); };

    int compared = 0;
    int dark = 0;
    int wrong = 0;
    for (int y = 0; y < scanned.height(); ++y) {
        for (int x = 0; x < scanned.width(); ++x) {
            const int px = int((originX + (x + 0.5) / dpi) * bed->dotsPerInchX());
            const int py = int((originY + (y + 0.5) / dpi) * bed->dotsPerInchY());
            const QRgb expected = bedRgb(px, py);
            bool flat = true;
            for (int dy = -placeTolerance; dy <= placeTolerance && flat; ++dy) {
                for (int dx = -placeTolerance; dx <= placeTolerance && flat; ++dx)
                    flat = value(bedRgb(px + dx, py + dy)) == value(expected);
            }
            if (!flat)
                continue;
            ++compared;
            if (greyOf(expected) < darkLevel)
                ++dark;
            const QRgb got = scanned.pixel(x, y);
            const bool same = colour ? (got & 0xFFFFFF) == (expected & 0xFFFFFF) : qGray(got) == greyOf(expected);
            if (!same && ++wrong <= maxReported)
                ADD_FAILURE() << "pixel " << x << ", " << y << ": " << std::hex << got << " instead of "
                              << expected << std::dec;
        }
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_GE(compared, minimumComparedShare * scanned.width() * scanned.height());
    EXPECT_GE(dark, minimumDark);
}

} // namespace

class ServicesEndToEndTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(QFileInfo::exists(demoBus)) << demoBus.toStdString();
        QVariantMap settings{{QStringLiteral("Scanner_") + scannerModel,
                              QVariantMap{{QStringLiteral("Mode"), QString::number(greyMode)},
                                          {QStringLiteral("Res"), QString::number(resolution)}}}};
        for (int n = 0; n < 6; ++n)
            settings.insert(QStringLiteral("Macro %1").arg(n), QVariantMap());
        settings.insert(QStringLiteral("Macro %1").arg(presetNumber),
                        QVariantMap{{QStringLiteral("Name"), QStringLiteral("Film/Strip")},
                                    {QStringLiteral("Mode"), QString::number(colourMode)},
                                    {QStringLiteral("Res"), QString::number(presetResolution)},
                                    {QStringLiteral("Xofs"), QString::number(presetX)},
                                    {QStringLiteral("Yofs"), QString::number(presetY)},
                                    {QStringLiteral("Wdt"), QString::number(presetWidth)},
                                    {QStringLiteral("Hgt"), QString::number(presetHeight)}});
        ASSERT_TRUE(ProgramUnderTest::writeDefaults(settings));
        ASSERT_TRUE(program.start({QStringLiteral("--scsi-bus"), QStringLiteral("emulated:") + demoBus}))
            << program.errorString().toStdString();
    }

    void TearDown() override { program.stop(); }

    ProgramUnderTest program;
    QTemporaryDir folder;
};

// Asked as soon as the name is there, before start-up is over: the answer comes once it is.
TEST_F(ServicesEndToEndTest, ScanSelectionReturnsTheBedPictureAtTheScanWindow)
{
    ASSERT_TRUE(program.waitForService()) << "Pictorin did not take its name on the session bus";

    const QString out = folder.filePath(QStringLiteral("out.tiff"));
    const auto result =
        ClientProcess::run({QStringLiteral("--message"), QStringLiteral("scanSelection"), QStringLiteral("--timeout"),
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

    expectBedPixels(scanned, 0.0, 0.0, resolution, false, minimumDarkPixels);
}

// The named preset is a service entry of its own; asked for by its number it scans with the
// preset's mode, resolution and area. A preset that is not there scans nothing.
TEST_F(ServicesEndToEndTest, APresetIsAServiceEntryAndScansWithItsSettings)
{
    ASSERT_TRUE(program.waitForService()) << "Pictorin did not take its name on the session bus";

    // The entries are published once the start-up is done.
    ClientProcess::Result listed;
    program.waitFor([&listed] {
        listed = ClientProcess::run({QStringLiteral("--list")});
        return listed.out.contains(presetMenuItem.toUtf8());
    });
    const QList<QByteArray> lines = listed.out.split('\n');
    QList<QByteArray> entries;
    for (const QByteArray& line : lines) {
        if (line.startsWith("PictorinOS/"))
            entries.append(line);
    }
    ASSERT_EQ(entries.size(), 1) << listed.out.toStdString() << listed.err.toStdString();
    EXPECT_EQ(entries.first(), presetMenuItem.toUtf8() + "\tPictorin\tscanSelection\t1\tNSTIFFPboardType");

    const QString missing = folder.filePath(QStringLiteral("missing.tiff"));
    const auto refused = ClientProcess::run({QStringLiteral("--message"), QStringLiteral("scanSelection"),
                                             QStringLiteral("--user-data"), QStringLiteral("4"),
                                             QStringLiteral("-o"), missing});
    ASSERT_TRUE(refused.finished);
    EXPECT_NE(refused.exitCode, 0);
    EXPECT_TRUE(refused.err.contains(QStringLiteral("There is no scan preset \"4\"."))) << refused.err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(missing));

    const QString out = folder.filePath(QStringLiteral("preset.tiff"));
    const auto result = ClientProcess::run(
        {QStringLiteral("--message"), QStringLiteral("scanSelection"), QStringLiteral("--user-data"),
         QString::number(presetNumber), QStringLiteral("--timeout"), QString::number(scanTimeoutSeconds),
         QStringLiteral("-o"), out},
        {}, (scanTimeoutSeconds + 10) * 1000);
    ASSERT_TRUE(result.finished) << result.err.toStdString();
    ASSERT_EQ(result.exitCode, 0) << result.err.toStdString();
    const auto pages = BitmapImageRep::imageRepsWithContentsOfFile(out);
    ASSERT_EQ(pages.size(), 1);
    EXPECT_EQ(pages.first()->samplesPerPixel(), 3) << "colour, as the preset says";
    const QImage scanned = pages.first()->toQImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_NEAR(scanned.width(), presetWidth * presetResolution, sizeTolerance);
    EXPECT_NEAR(scanned.height(), presetHeight * presetResolution, sizeTolerance);
    expectBedPixels(scanned, presetX, presetY, presetResolution, true, 1);
}
