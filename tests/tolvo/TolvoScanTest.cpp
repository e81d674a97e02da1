// Whole scans through the real Tolvo.bundle on the emulated AGFA-family scanners: every mode on
// every model pixel by pixel against the bed picture, the exact blocks of one-pass and three-pass
// colour, and the start waiting while the scanner is busy.

#include "emulator/EmulatedAgfaScanner.h"
#include "platform/image/BitmapImageRep.h"
#include "platform/image/ColorSpaceNames.h"
#include "tests/tolvo/TolvoScanFixture.h"

#include <QMetaObject>

namespace {

// Over the corner mark, the edge ticks and two rows of colour patches of the sample page.
const QRectF patches(0.1, 0.1, 4.0, 3.3);

class TolvoScanTest : public TolvoScanFixture {};

TEST_F(TolvoScanTest, EveryModeOnEveryModelGivesTheBedPicture)
{
    const struct {
        const char* model;
        int code;
        int dpi;
        QRectF area;
    } cases[] = {
        {"ARCUS II", colour, 150, patches},
        {"ARCUS II", colour, 300, patches},            // colour rows 4 lines apart
        {"ARCUS II", colour, 48, patches},             // 8 % of the base
        {"ARCUS II", colour, 1200, QRectF(0.5, 1.55, 1.2, 0.5)}, // expanded base
        {"ARCUS II", grey, 150, patches},
        {"ARCUS II", lineArt, 300, patches},
        {"ARCUS II", halftone, 150, patches},
        {"ARCUS II LT", colour, 150, patches}, // three passes
        {"ARCUS II LT", grey, 78, patches},
        {"ARCUS II LT", lineArt, 150, patches},
        {"ARCUS II LT", halftone, 300, patches},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(testing::Message() << k.model << " mode " << k.code << " at " << k.dpi);
        auto c = scanner(QLatin1String(k.model));
        ASSERT_NE(c, nullptr);
        prepare(*c, k.code, k.dpi, k.area);
        std::shared_ptr<BitmapImageRep> scan = c->scan();
        ASSERT_NE(scan, nullptr) << qPrintable(c->failureReason());
        const int pixels = pixelsFor(k.area.x(), k.area.width(), k.dpi);
        const int rows = pixelsFor(k.area.y(), k.area.height(), k.dpi);
        EXPECT_EQ(scan->pixelsWide(), pixels);
        EXPECT_EQ(scan->pixelsHigh(), rows);
        EXPECT_DOUBLE_EQ(scan->size().width(), 72.0 * pixels / k.dpi);
        EXPECT_DOUBLE_EQ(scan->size().height(), 72.0 * rows / k.dpi);
        switch (k.code) {
        case colour:
            EXPECT_TRUE(scan->isPlanar());
            EXPECT_EQ(scan->samplesPerPixel(), 3);
            EXPECT_EQ(scan->bytesPerRow(), pixels);
            EXPECT_EQ(scan->colorSpaceName(), NSCalibratedRGBColorSpace);
            break;
        case grey:
            EXPECT_EQ(scan->bitsPerSample(), 8);
            EXPECT_EQ(scan->colorSpaceName(), NSCalibratedWhiteColorSpace);
            break;
        default:
            EXPECT_EQ(scan->bitsPerSample(), 1);
            EXPECT_EQ(scan->bytesPerRow(), (pixels + 7) / 8);
            EXPECT_EQ(scan->colorSpaceName(), NSCalibratedBlackColorSpace);
            break;
        }
        EXPECT_EQ(differences(*scan, k.code, k.area, k.dpi), 0);
        EXPECT_EQ(alerts.count(), 0);
        EXPECT_TRUE(c->failureReason().isEmpty()) << qPrintable(c->failureReason());
        expectReleased();
    }
}

// The halftone screen on the grey patch (128): pattern 0 is the 2 x 2 ordered screen, two of its
// four cells black.
TEST_F(TolvoScanTest, HalftoneScreensTheGreys)
{
    auto c = scanner(QStringLiteral("ARCUS II"));
    ASSERT_NE(c, nullptr);
    // The grey patch: page pixels 452..611, 376..495.
    const QRectF grey(460.0 / 150, 380.0 / 150, 140.0 / 150, 100.0 / 150);
    prepare(*c, halftone, 150, grey);
    auto scan = c->scan();
    ASSERT_NE(scan, nullptr);
    int black = 0;
    for (int y = 0; y < scan->pixelsHigh(); ++y) {
        for (int x = 0; x < scan->pixelsWide(); ++x)
            black += (scan->bitmapData()[y * scan->bytesPerRow() + x / 8] >> (7 - x % 8)) & 1;
    }
    EXPECT_EQ(2 * black, scan->pixelsWide() * scan->pixelsHigh());
}

// A window of 1.0, 2.0 inches, 4 x 5 inches: left 600, top 1200, right 3000, bottom 4200. The
// blocks of a one-pass colour scan at 300 dpi, in the order they go out.
TEST_F(TolvoScanTest, OnePassColourSendsItsBlocksExactly)
{
    auto c = scanner(QStringLiteral("ARCUS II"));
    ASSERT_NE(c, nullptr);
    prepare(*c, colour, 300, QRectF(1.0, 2.0, 4.0, 5.0));
    tap()->clear();
    ASSERT_NE(c->scan(), nullptr) << qPrintable(c->failureReason());
    QStringList sequence;
    for (const CommandTap::Command& command : tap()->commands()) {
        if (std::uint8_t(command.cdb[0]) == 0x0F || std::uint8_t(command.cdb[0]) == 0x08)
            continue; // the reading
        QByteArray text = command.cdb.toHex();
        if (!command.dataOut.isEmpty())
            text += ' ' + command.dataOut.toHex();
        sequence.append(QString::fromLatin1(text));
    }
    EXPECT_EQ(sequence, (QStringList{
                            "000000000000",                        // ready
                            "160000000000",                        // reserve
                            "100000000000",                        // accessory: nothing fitted
                            "150000000b00 8b320707000100ff20d07f", // mode block: 50 %, 14 inch bed
                            "160000000a00 00000000000000000000",   // second page: brightness 0
                            "040000000900 08025804b00bb81068",     // window
                            "000000000000",                        // ready
                            "1b0000006100",                        // start: colour, 8 bits
                            "170000000000",                        // release
                        }));
}

// Three passes, one per plane, the plane in bits 3-4 of the flags; the model has no midtone and no
// second page. At 1200 dpi on the expanded model the flags say the expanded base.
TEST_F(TolvoScanTest, ThreePassColourStartsEachPlaneAndExpandedResolutionSaysSo)
{
    auto c = scanner(QStringLiteral("ARCUS II LT"));
    ASSERT_NE(c, nullptr);
    prepare(*c, colour, 300, QRectF(1.0, 2.0, 4.0, 5.0));
    tap()->clear();
    ASSERT_NE(c->scan(), nullptr) << qPrintable(c->failureReason());
    QStringList starts;
    for (const CommandTap::Command& command : tap()->commandsWith(0x1B))
        starts.append(QString::fromLatin1(command.cdb.toHex()));
    EXPECT_EQ(starts, (QStringList{"1b0000006900", "1b0000007100", "1b0000007900"}));
    const QList<CommandTap::Command> mode = sentWithData(0x15);
    ASSERT_EQ(mode.size(), 1);
    EXPECT_EQ(mode[0].dataOut.toHex(), QByteArray("8b320707000100ff1770")) << "10 bytes, 10 inch bed";
    EXPECT_TRUE(sentWithData(0x16).isEmpty());
    const QList<CommandTap::Command> window = sentWithData(0x04);
    ASSERT_EQ(window.size(), 1);
    EXPECT_EQ(window[0].dataOut.toHex(), QByteArray("08025804b00bb81068"));
    EXPECT_EQ(tap()->commandsWith(0x10).first().cdb.toHex(), QByteArray("100000000000"));

    auto expanded = scanner(QStringLiteral("ARCUS II"));
    ASSERT_NE(expanded, nullptr);
    prepare(*expanded, halftone, 1200, QRectF(1.0, 2.0, 0.5, 0.25));
    tap()->clear();
    ASSERT_NE(expanded->scan(), nullptr) << qPrintable(expanded->failureReason());
    EXPECT_EQ(tap()->commandsWith(0x1B).first().cdb.toHex(), QByteArray("1b0000008100"));
    EXPECT_EQ(sentWithData(0x04).first().dataOut.toHex(), QByteArray("09025804b003840546")) << "halftone window";
    EXPECT_EQ(std::uint8_t(sentWithData(0x15).first().dataOut.at(1)), 100) << "100 % of 1200";
}

// Busy while the carriage comes back: asked again every 0.1 s, 300 times in all, then given up.
TEST_F(TolvoScanTest, BusyStartIsAskedAgainUpTo300Times)
{
    const QRectF small(1.0, 1.0, 0.5, 0.5);
    for (const int busy : {5, 299, 300}) {
        SCOPED_TRACE(busy);
        const QVariantMap fault{{QStringLiteral("Kind"), QStringLiteral("Busy")},
                                {QStringLiteral("Opcode"), QStringLiteral("Scan")},
                                {QStringLiteral("Times"), QString::number(busy)}};
        auto c = scanner(QStringLiteral("ARCUS II"), {{QStringLiteral("Faults"), QVariantList{fault}}});
        ASSERT_NE(c, nullptr);
        prepare(*c, grey, 150, small);
        tap()->clear();
        std::shared_ptr<BitmapImageRep> scan = c->scan();
        const int starts = int(tap()->commandsWith(0x1B).size());
        QVariantList sleeps;
        QMetaObject::invokeMethod(c.get(), "recordedSleeps", Qt::DirectConnection, Q_RETURN_ARG(QVariantList, sleeps));
        if (busy < 300) {
            ASSERT_NE(scan, nullptr) << qPrintable(c->failureReason());
            EXPECT_EQ(starts, busy + 1);
            EXPECT_EQ(sleeps.size(), busy);
            EXPECT_EQ(differences(*scan, grey, small, 150), 0);
        } else {
            EXPECT_EQ(scan, nullptr);
            EXPECT_EQ(starts, 300);
            EXPECT_TRUE(consoleHas(QStringLiteral("Ran out of safety count !")));
            EXPECT_EQ(c->failureReason(),
                      QStringLiteral("The scanner at SCSI Target 3 stayed busy (startScan)."));
        }
        for (const QVariant& pause : sleeps)
            EXPECT_EQ(pause.toInt(), 100);
        EXPECT_EQ(alerts.count(), 0);
        expectReleased();
    }
}

// A lamp warming up: the scanner answers NOT READY (04/01) and is waited for.
TEST_F(TolvoScanTest, WarmingLampIsWaitedFor)
{
    auto c = scanner(QStringLiteral("ARCUS II"), {{QStringLiteral("WarmUp"), QStringLiteral("4")}});
    ASSERT_NE(c, nullptr);
    const QRectF small(1.0, 1.0, 0.5, 0.5);
    prepare(*c, grey, 150, small);
    auto scan = c->scan();
    ASSERT_NE(scan, nullptr) << qPrintable(c->failureReason());
    EXPECT_EQ(differences(*scan, grey, small, 150), 0);
    EXPECT_EQ(alerts.count(), 0);
}

} // namespace

namespace {

// Without a memory limit a grey pass is read in transfers as large as the host adapter takes (the
// emulated one 1 MiB), while one-pass colour still goes through the conversion buffer of 65535
// bytes, in whole lines.
TEST_F(TolvoScanTest, OnePassColourReadsStayWithinTheConversionBuffer)
{
    useScsiSwitches({{QStringLiteral("NoMemoryLimit"), QStringLiteral("Yes")}});
    for (const int code : {grey, colour}) {
        SCOPED_TRACE(code);
        auto c = scanner(QStringLiteral("ARCUS II"));
        ASSERT_NE(c, nullptr);
        prepare(*c, code, 300, patches);
        tap()->clear();
        auto scan = c->scan();
        ASSERT_NE(scan, nullptr) << qPrintable(c->failureReason());
        EXPECT_EQ(differences(*scan, code, patches, 300), 0);
        const QList<CommandTap::Command> reads = tap()->commandsWith(0x08);
        ASSERT_FALSE(reads.isEmpty());
        const int pixels = pixelsFor(patches.x(), patches.width(), 300);
        if (code == grey) {
            constexpr std::uint32_t adapterLimit = 1048576;
            const std::uint32_t whole = adapterLimit / std::uint32_t(pixels) * std::uint32_t(pixels);
            ASSERT_EQ(reads.size(), 2);
            EXPECT_EQ(reads[0].length, whole);
            EXPECT_EQ(reads[0].length + reads[1].length, std::uint32_t(scan->bytesPerPlane()));
            continue;
        }
        const std::uint32_t line = 3 * std::uint32_t(pixels + 2);
        for (const CommandTap::Command& read : reads) {
            EXPECT_LE(read.length, 65535u);
            EXPECT_EQ(read.length % line, 0u);
            const std::uint32_t lines = std::uint32_t(std::uint8_t(read.cdb[2])) << 16 |
                                        std::uint32_t(std::uint8_t(read.cdb[3])) << 8 | std::uint8_t(read.cdb[4]);
            EXPECT_EQ(lines * line, read.length);
        }
    }
}

} // namespace
