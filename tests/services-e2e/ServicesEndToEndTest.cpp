// The real Pictorin on the demonstration bus (a UMAX-family flatbed with the sample page on its
// bed), asked for a scan through its Services bridge on a private session bus with the real
// pictorin-service client. The scan's pixels are checked against the bed picture.
#include "emulator/UmaxScannerModel.h"
#include "platform/image/BitmapImageRep.h"
#include "tests/pasteboard/ClientProcess.h"
#include "tests/pasteboard/PrivateSessionBus.h"
#include "tests/pasteboard/ServiceScan.h"
#include "tests/support/BedComparison.h"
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

// Every pixel of a scan taken at `dpi` from `originX`, `originY` (inches) whose surroundings on the
// bed are flat equals the bed there (grey scans: its grey value).
void expectBedPixels(const QImage& scanned, double originX, double originY, int dpi, bool colour,
                     int minimumDark)
{
    const QString pagePath =
        QFileInfo(demoBus).absoluteDir().filePath(QStringLiteral("../resources/sample-page.tiff"));
    BedComparison bed;
    QString reason;
    ASSERT_TRUE(bed.load(pagePath, &reason)) << reason.toStdString();
    const BedComparison::Counts counts = bed.compare(scanned, originX, originY, dpi, colour, placeTolerance);
    EXPECT_EQ(counts.wrong, 0);
    EXPECT_GE(counts.compared, minimumComparedShare * scanned.width() * scanned.height());
    EXPECT_GE(counts.dark, minimumDark);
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

    std::shared_ptr<BitmapImageRep> page;
    ASSERT_NO_FATAL_FAILURE(ServiceScan::request(folder.filePath(QStringLiteral("out.tiff")), {}, &page));
    const BitmapImageRep& scan = *page;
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

    std::shared_ptr<BitmapImageRep> page;
    ASSERT_NO_FATAL_FAILURE(ServiceScan::request(folder.filePath(QStringLiteral("preset.tiff")),
                                                 {QStringLiteral("--user-data"), QString::number(presetNumber)},
                                                 &page));
    EXPECT_EQ(page->samplesPerPixel(), 3) << "colour, as the preset says";
    const QImage scanned = page->toQImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_NEAR(scanned.width(), presetWidth * presetResolution, sizeTolerance);
    EXPECT_NEAR(scanned.height(), presetHeight * presetResolution, sizeTolerance);
    expectBedPixels(scanned, presetX, presetY, presetResolution, true, 1);
}
