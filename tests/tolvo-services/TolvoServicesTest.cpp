// The real Pictorin on a bus with an AGFA-family ARCUS II (the sample page on its bed), asked for
// a scan through its Services bridge on a private session bus with the real pictorin-service
// client. Every pixel of the scan is checked against the bed picture.
#include "emulator/BedPicture.h"
#include "platform/image/BitmapImageRep.h"
#include "tests/pasteboard/PrivateSessionBus.h"
#include "tests/pasteboard/ServiceScan.h"
#include "tests/support/BedComparison.h"
#include "tests/support/ProgramUnderTest.h"

#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

[[maybe_unused]] ::testing::Environment* const sessionBus =
    ::testing::AddGlobalTestEnvironment(new PrivateSessionBus);

const QString arcusBus = QStringLiteral(PICTORIN_ARCUS_BUS);
// The driver keeps the whole product identification, trailing blanks and all, as the scanner's name.
const QString scannerName = QStringLiteral("ARCUS II        ");

// The stored settings choose grey (the third mode) at 150 dpi over the whole bed (no area stored)
// instead of the defaults, line art at 72 dpi. At the bed picture's own resolution every scan
// pixel is the picture's pixel at the same place.
constexpr int greyMode = 2;
constexpr int resolution = 150;
constexpr int bedWidthPixels = 1275;  // 8.5 inches
constexpr int bedHeightPixels = 2100; // 14 inches

// The dark marks and patches of the page must be among the pixels.
constexpr int minimumDarkPixels = 1000;

} // namespace

class TolvoServicesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(QFileInfo::exists(arcusBus)) << arcusBus.toStdString();
        const QVariantMap settings{{QStringLiteral("Scanner_") + scannerName,
                                    QVariantMap{{QStringLiteral("Mode"), QString::number(greyMode)},
                                                {QStringLiteral("Res"), QString::number(resolution)}}}};
        ASSERT_TRUE(ProgramUnderTest::writeDefaults(settings));
        ASSERT_TRUE(program.start({QStringLiteral("--scsi-bus"), QStringLiteral("emulated:") + arcusBus}))
            << program.errorString().toStdString();
    }

    void TearDown() override { program.stop(); }

    ProgramUnderTest program;
    QTemporaryDir folder;
};

TEST_F(TolvoServicesTest, ScanSelectionReturnsTheBedPicture)
{
    ASSERT_TRUE(program.waitForService()) << "Pictorin did not take its name on the session bus";

    std::shared_ptr<BitmapImageRep> page;
    ASSERT_NO_FATAL_FAILURE(ServiceScan::request(folder.filePath(QStringLiteral("out.tiff")),
                                                 {QStringLiteral("--user-data"), QStringLiteral("-1")}, &page));
    const BitmapImageRep& scan = *page;
    EXPECT_EQ(scan.samplesPerPixel(), 1) << "grey, as the stored settings say";
    EXPECT_EQ(scan.bitsPerSample(), 8);
    const QImage scanned = scan.toQImage();
    ASSERT_FALSE(scanned.isNull());
    // The scan window is the whole legal-size bed.
    EXPECT_EQ(scanned.width(), bedWidthPixels);
    EXPECT_EQ(scanned.height(), bedHeightPixels);

    BedComparison bed;
    QString reason;
    ASSERT_TRUE(bed.load(QStringLiteral(PICTORIN_SOURCE_DIR "/resources/sample-page.tiff"), &reason))
        << reason.toStdString();
    ASSERT_EQ(bed.bed()->dotsPerInchX(), resolution);
    // At the same resolution every pixel is compared.
    const BedComparison::Counts counts = bed.compare(scanned, 0.0, 0.0, resolution, false, 0);
    EXPECT_EQ(counts.wrong, 0);
    EXPECT_GE(counts.dark, minimumDarkPixels);
}
