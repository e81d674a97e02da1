// The real Pictorin on the kernel's SCSI bus (LinuxSgBus), where the kernel's sg driver is the
// preloaded stand-in (SgStandIn) over an emulated bus: the start-up search must find the scanner,
// with the nodes shown in sysfs alone or in procfs alone, say in the console where it is, and a
// colour scan asked for through the Services bridge must return the bed picture.
#include "emulator/UmaxScannerModel.h"
#include "platform/image/BitmapImageRep.h"
#include "tests/pasteboard/PrivateSessionBus.h"
#include "tests/pasteboard/ServiceScan.h"
#include "tests/support/BedComparison.h"
#include "tests/support/ProgramUnderTest.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <cstdio>
#include <gtest/gtest.h>

namespace {

[[maybe_unused]] ::testing::Environment* const sessionBus =
    ::testing::AddGlobalTestEnvironment(new PrivateSessionBus);

const QString shimLibrary = QStringLiteral(PICTORIN_SG_SHIM);
const QString busFile = QStringLiteral(PICTORIN_SG_BUS);
const QString scannerModel = QStringLiteral("Astra 1200S");
// Where the bus file puts the scanner: host 0 (the first host with sg nodes), target 4.
const QString foundLine = QStringLiteral(
    "SCSI: found the scanner \"UMAX\" \"Astra 1200S\" at host adapter 0 (Linux SG, emulated_hba), target 4");

// The stored settings choose colour at 50 dpi over the whole bed.
constexpr int colourMode = 3;
constexpr int resolution = 50;

// As in the services test: a scanned pixel may lie up to this many bed pixels from where a uniform
// scale puts it, so only pixels whose surroundings are flat this far are compared.
constexpr int placeTolerance = 3;
constexpr int sizeTolerance = 2;
constexpr double minimumComparedShare = 0.6;
constexpr int minimumColouredPixels = 500;

// Where the stand-in shows its nodes: sysfs alone, or procfs alone.
struct Discovery {
    const char* name;
};

} // namespace

class SgEndToEndTest : public ::testing::TestWithParam<Discovery> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(QFileInfo::exists(shimLibrary)) << shimLibrary.toStdString();
        ASSERT_TRUE(root.isValid());
        const QVariantMap settings{{QStringLiteral("Scanner_") + scannerModel,
                                    QVariantMap{{QStringLiteral("Mode"), QString::number(colourMode)},
                                                {QStringLiteral("Res"), QString::number(resolution)}}}};
        ASSERT_TRUE(ProgramUnderTest::writeDefaults(settings));

        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("PICTORIN_SCSI_BUS"));
        // The stand-in comes after whatever the environment preloads already (a sanitizer's
        // runtime must stay first).
        const QString preload = environment.value(QStringLiteral("LD_PRELOAD"));
        environment.insert(QStringLiteral("LD_PRELOAD"),
                           preload.isEmpty() ? shimLibrary : preload + QLatin1Char(':') + shimLibrary);
        environment.insert(QStringLiteral("PICTORIN_SG_SHIM_ROOT"), QFileInfo(root.path()).canonicalFilePath());
        environment.insert(QStringLiteral("PICTORIN_SG_SHIM_BUS"), busFile);
        environment.insert(QStringLiteral("PICTORIN_SG_SHIM_DISCOVERY"), QLatin1String(GetParam().name));
        ASSERT_TRUE(program.start({QStringLiteral("--scsi-bus"), QStringLiteral("linux")}, environment,
                                  ProgramUnderTest::Console::Kept))
            << program.errorString().toStdString();
    }

    void TearDown() override
    {
        program.stop();
        if (HasFailure())
            std::fprintf(stderr, "Pictorin's console:\n%s\n", program.console().constData());
    }

    QTemporaryDir root;
    QTemporaryDir folder;
    ProgramUnderTest program;
};

TEST_P(SgEndToEndTest, FindsTheScannerAndScansItsBed)
{
    ASSERT_TRUE(program.waitForService()) << "Pictorin did not offer its services on the session bus";
    // The bus name is taken as start-up begins; the search logs its find a little later.
    program.waitFor([this] { return QString::fromLocal8Bit(program.console()).contains(foundLine); });
    const QString log = QString::fromLocal8Bit(program.console());
    EXPECT_TRUE(log.contains(foundLine)) << "no line: " << foundLine.toStdString();
    // Every node opened and passed the driver's checks.
    EXPECT_FALSE(log.contains(QStringLiteral("SCSI: /dev/sg")));

    std::shared_ptr<BitmapImageRep> page;
    ASSERT_NO_FATAL_FAILURE(ServiceScan::request(folder.filePath(QStringLiteral("out.tiff")), {}, &page));
    const BitmapImageRep& scan = *page;
    EXPECT_EQ(scan.samplesPerPixel(), 3) << "colour, as the stored settings say";
    EXPECT_EQ(scan.bitsPerSample(), 8);
    const QImage scanned = scan.toQImage();
    ASSERT_FALSE(scanned.isNull());

    const UmaxScannerModel* model = UmaxScannerModel::named(scannerModel);
    ASSERT_NE(model, nullptr);
    constexpr double hundredthsPerInch = 100.0;
    EXPECT_NEAR(scanned.width(), model->bedWidth / hundredthsPerInch * resolution, sizeTolerance);
    EXPECT_NEAR(scanned.height(), model->bedHeight / hundredthsPerInch * resolution, sizeTolerance);

    BedComparison bed;
    QString reason;
    ASSERT_TRUE(bed.load(
        QFileInfo(busFile).absoluteDir().filePath(QStringLiteral("../../../resources/sample-page.tiff")), &reason))
        << reason.toStdString();
    const BedComparison::Counts counts = bed.compare(scanned, 0.0, 0.0, resolution, true, placeTolerance);
    EXPECT_EQ(counts.wrong, 0);
    EXPECT_GE(counts.compared, minimumComparedShare * scanned.width() * scanned.height());
    EXPECT_GE(counts.coloured, minimumColouredPixels) << "the page's colour patches are among the compared pixels";
}

INSTANTIATE_TEST_SUITE_P(Discovery, SgEndToEndTest,
                         ::testing::Values(Discovery{"sysfs"}, Discovery{"procfs"}),
                         [](const ::testing::TestParamInfo<Discovery>& info) { return info.param.name; });
