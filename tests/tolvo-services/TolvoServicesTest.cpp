// The real Pictorin on a bus with an AGFA-family ARCUS II (the sample page on its bed), asked for
// a scan through its Services bridge on a private session bus with the real pictorin-service
// client. Every pixel of the scan is checked against the bed picture.
#include "emulator/BedPicture.h"
#include "platform/image/BitmapImageRep.h"
#include "tests/pasteboard/ClientProcess.h"
#include "tests/pasteboard/PrivateSessionBus.h"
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

// The program takes its name on the bus first thing; the request sent then waits for the start-up
// (panel, search, driver, main window) to finish, this long at most.
constexpr int scanTimeoutSeconds = 300;

// The dark marks and patches of the page must be among the pixels.
constexpr int minimumDarkPixels = 1000;
constexpr int darkLevel = 64;
constexpr int maxReported = 5;

int greyOf(QRgb rgb)
{
    return (299 * qRed(rgb) + 587 * qGreen(rgb) + 114 * qBlue(rgb) + 500) / 1000;
}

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
    // The scan window is the whole legal-size bed.
    EXPECT_EQ(scanned.width(), bedWidthPixels);
    EXPECT_EQ(scanned.height(), bedHeightPixels);

    QString reason;
    const auto bed = BedPicture::fromFile(QStringLiteral(PICTORIN_SOURCE_DIR "/resources/sample-page.tiff"), &reason);
    ASSERT_TRUE(bed) << reason.toStdString();
    ASSERT_EQ(bed->dotsPerInchX(), resolution);
    int wrong = 0;
    int dark = 0;
    for (int y = 0; y < scanned.height(); ++y) {
        for (int x = 0; x < scanned.width(); ++x) {
            int expected = 255; // white beyond the picture
            if (x < bed->pixelsWide() && y < bed->pixelsHigh()) {
                const std::uint8_t* p = bed->row(y) + BedPicture::bytesPerPixel * x;
                expected = greyOf(qRgb(p[0], p[1], p[2]));
            }
            if (expected < darkLevel)
                ++dark;
            const int got = qGray(scanned.pixel(x, y));
            if (got != expected && ++wrong <= maxReported)
                ADD_FAILURE() << "pixel " << x << ", " << y << ": " << got << " instead of " << expected;
        }
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_GE(dark, minimumDarkPixels);
}
