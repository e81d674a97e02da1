// The document feeder of the emulated UMAX-family scanner at the command level: the inquiry bit,
// sheets drawn in by SCAN and OBJECT POSITION and put out again, the sense of an empty tray, an
// open cover and a jam, and the jam cleared.

#include "emulator/EmulatedBus.h"
#include "emulator/EmulatedUmaxScanner.h"
#include "platform/aspi/AspiLayer.h"
#include "platform/image/BitmapImageRep.h"
#include "platform/image/ColorSpaceNames.h"
#include "tests/emulator/UmaxProbe.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

constexpr int good = 0;
constexpr int checkCondition = 2;
constexpr int target = 3;
// The VISTA-S6E: 59-byte window descriptors, fine option ranges, 300 dpi optical.
constexpr int descriptorLength = 59;
constexpr int side = 300; // a 1-inch grey window at 300 dpi

// A grey window over the bed's top-left inch at 300 dpi, neutral options.
QByteArray greyWindow()
{
    QByteArray b(8 + descriptorLength, '\0');
    b[7] = char(descriptorLength);
    auto put = [&b](int at, std::uint32_t value, int count) {
        for (int i = 0; i < count; ++i)
            b[at + i] = char((value >> (8 * (count - 1 - i))) & 0xFF);
    };
    put(10, 300, 2);
    put(12, 300, 2);
    put(22, 1200, 4);
    put(26, 1200, 4);
    b[30] = char(0x80); // brightness
    b[31] = char(0x80); // threshold
    b[32] = char(0x80); // contrast
    b[33] = 2;          // grey
    b[34] = 8;
    put(35, 3, 2);
    b[37] = 3;
    b[48] = 1;
    b[50] = char(0xFF); // highlight
    b[51] = 1;          // shadow
    b[54] = 15;
    b[56] = 1;
    b[66] = 1;
    return b;
}

// Sense key, code and qualifier as hex.
QByteArray senseOf(const QByteArray& sense)
{
    return (sense.mid(2, 1) + sense.mid(12, 2)).toHex();
}

class UmaxFeederTest : public ::testing::Test {
protected:
    void TearDown() override { AspiLayer::reset(); }

    // A grey sheet of one level, 2 inches square at 100 dpi.
    QString sheet(int level)
    {
        auto rep = BitmapImageRep::create(200, 200, 8, 1, false, false, NSCalibratedWhiteColorSpace);
        std::fill_n(rep->bitmapData(), rep->totalBytes(), std::uint8_t(level));
        rep->setSize(QSizeF(144, 144));
        const QString path = m_dir.filePath(QStringLiteral("sheet-%1.tiff").arg(level));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly) && file.write(rep->TIFFRepresentation()) > 0);
        return path;
    }

    bool useScanner(const QVariantMap& keys, QString* refusal = nullptr)
    {
        QVariantMap device{{QStringLiteral("Target"), QString::number(target)},
                           {QStringLiteral("Type"), QStringLiteral("UmaxScanner")},
                           {QStringLiteral("Model"), QStringLiteral("VISTA-S6E")}};
        device.insert(keys);
        const QVariantMap adapter{{QStringLiteral("Name"), QStringLiteral("Feeder bus")},
                                  {QStringLiteral("Devices"), QVariantList{device}}};
        QString reason;
        auto bus = EmulatedBus::fromDescription(
            QVariantMap{{QStringLiteral("Adapters"), QVariantList{adapter}}}, m_dir.path(), &reason);
        if (refusal)
            *refusal = reason;
        if (!bus)
            return false;
        m_scanner = dynamic_cast<EmulatedUmaxScanner*>(bus->device(0, target));
        AspiLayer::setBackend(std::move(bus));
        m_probe = std::make_unique<UmaxProbe>();
        EXPECT_TRUE(m_probe->init());
        EXPECT_EQ(m_probe->setTargetAndLun(std::uint8_t(target), 0), 0);
        return true;
    }
    bool useFeeder(const QVariantMap& keys)
    {
        QVariantMap all{{QStringLiteral("DocumentFeeder"), QStringLiteral("YES")}};
        all.insert(keys);
        const bool ok = useScanner(all);
        EXPECT_TRUE(ok);
        return ok;
    }

    int scanFromFeeder()
    {
        char window = 0;
        return m_probe->raw(QByteArray::fromHex("1b0000000140"), SR_DMA_WR, &window, 1);
    }
    int load() { return m_probe->raw(QByteArray::fromHex("31010000000000000000")); }
    // The first row of the pass: the level of the sheet under it.
    int firstLevel()
    {
        QByteArray row(side, '\0');
        const int got = m_probe->read(row.data(), side);
        return got == side ? std::uint8_t(row[0]) : -1 - got;
    }
    QByteArray sense() const { return senseOf(m_probe->lastSense()); }

    QTemporaryDir m_dir;
    EmulatedUmaxScanner* m_scanner = nullptr; // owned by the ASPI service
    std::unique_ptr<UmaxProbe> m_probe;
};

TEST_F(UmaxFeederTest, InquirySaysWhetherAFeederIsFitted)
{
    for (const bool fitted : {false, true}) {
        SCOPED_TRACE(fitted);
        ASSERT_TRUE(useScanner(
            {{QStringLiteral("DocumentFeeder"), fitted ? QStringLiteral("YES") : QStringLiteral("NO")}}));
        QByteArray inquiry(148, '\0');
        ASSERT_EQ(m_probe->inquiryBytes(inquiry.data(), 148), 148);
        EXPECT_EQ(std::uint8_t(inquiry[1]) & 0x01, fitted ? 1 : 0); // has_adf
        EXPECT_EQ(std::uint8_t(inquiry[96]) & 0x80, 0x80);          // can_adf: the model takes one
    }
    // Feeder keys on a scanner without one, or a tray that is not a list of pictures.
    QString reason;
    EXPECT_FALSE(useScanner({{QStringLiteral("FeederPages"), QVariantList{sheet(10)}}}, &reason));
    EXPECT_TRUE(reason.contains(QStringLiteral("no document feeder"))) << qPrintable(reason);
    EXPECT_FALSE(useScanner({{QStringLiteral("DocumentFeeder"), QStringLiteral("YES")},
                             {QStringLiteral("FeederPages"), QStringLiteral("sheet.tiff")}},
                            &reason));
    EXPECT_FALSE(useScanner({{QStringLiteral("DocumentFeeder"), QStringLiteral("YES")},
                             {QStringLiteral("FeederPages"), QVariantList{QStringLiteral("missing.tiff")}}},
                            &reason));
    EXPECT_TRUE(reason.contains(QStringLiteral("sheet 1"))) << qPrintable(reason);
}

// Each SCAN from the feeder scans the sheet on the glass, drawing the next one in; the carriage
// going home puts it out. A flatbed SCAN meanwhile scans the bed. An empty tray: NOT READY 3A/00.
TEST_F(UmaxFeederTest, SheetsAreDrawnInScannedAndPutOut)
{
    ASSERT_TRUE(useFeeder({{QStringLiteral("FeederPages"), QVariantList{sheet(40), sheet(200)}}}));
    ASSERT_EQ(m_probe->setWindow(greyWindow()), good);

    ASSERT_EQ(scanFromFeeder(), good) << sense().constData();
    EXPECT_TRUE(m_scanner->lastScanUsedFeeder());
    EXPECT_EQ(firstLevel(), 40);
    // A second pass of the same sheet (another colour, say): it is still on the glass.
    ASSERT_EQ(scanFromFeeder(), good);
    EXPECT_EQ(firstLevel(), 40);
    EXPECT_EQ(m_scanner->feeder().sheetsDrawn(), 1);
    ASSERT_EQ(m_probe->objectPosition(), good);
    EXPECT_EQ(m_scanner->feeder().sheetsPutOut(), 1);

    ASSERT_EQ(m_probe->scan(), good); // the flatbed: a bare bed is white
    EXPECT_EQ(firstLevel(), 255);
    ASSERT_EQ(m_probe->objectPosition(), good);

    ASSERT_EQ(load(), good); // the next sheet onto the glass by command
    EXPECT_TRUE(m_scanner->feeder().hasSheetOnGlass());
    ASSERT_EQ(scanFromFeeder(), good);
    EXPECT_EQ(firstLevel(), 200);
    ASSERT_EQ(m_probe->objectPosition(), good);

    EXPECT_EQ(scanFromFeeder(), checkCondition);
    EXPECT_EQ(sense(), "023a00");
    EXPECT_EQ(load(), checkCondition);
    EXPECT_EQ(sense(), "023a00");
    EXPECT_EQ(m_scanner->feeder().sheetsPutOut(), 2);
}

TEST_F(UmaxFeederTest, OpenCoverAndJamGiveTheFamilysSense)
{
    // Cover open: nothing is drawn in.
    ASSERT_TRUE(useFeeder({{QStringLiteral("FeederPages"), QVariantList{sheet(40)}},
                           {QStringLiteral("FeederCoverOpen"), QStringLiteral("YES")}}));
    ASSERT_EQ(m_probe->setWindow(greyWindow()), good);
    EXPECT_EQ(scanFromFeeder(), checkCondition);
    EXPECT_EQ(sense(), "028900");
    EXPECT_EQ(load(), checkCondition);
    EXPECT_EQ(sense(), "028900");
    EXPECT_EQ(m_scanner->feeder().sheetsInTray(), 1);

    // The second sheet jams once its pass moves it: MEDIUM ERROR 89/02, and again on every feeder
    // command after; the flatbed still scans.
    ASSERT_TRUE(useFeeder({{QStringLiteral("FeederPages"), QVariantList{sheet(40), sheet(90), sheet(200)}},
                           {QStringLiteral("FeederJam"), QStringLiteral("2")}}));
    ASSERT_EQ(m_probe->setWindow(greyWindow()), good);
    ASSERT_EQ(scanFromFeeder(), good);
    EXPECT_EQ(firstLevel(), 40);
    ASSERT_EQ(m_probe->objectPosition(), good);
    ASSERT_EQ(scanFromFeeder(), good);
    QByteArray row(side, '\0');
    EXPECT_LT(m_probe->read(row.data(), side), 0);
    EXPECT_EQ(sense(), "038902");
    EXPECT_EQ(scanFromFeeder(), checkCondition);
    EXPECT_EQ(sense(), "038902");
    EXPECT_EQ(load(), checkCondition);
    EXPECT_EQ(sense(), "038902");
    ASSERT_EQ(m_probe->scan(), good);
    EXPECT_EQ(firstLevel(), 255);
    EXPECT_TRUE(m_scanner->feeder().isJammed());
    EXPECT_EQ(m_scanner->feeder().sheetsInTray(), 1);
}

// A jam holds until the stuck sheet leaves the paper path: the driver's unload ejects it, or the
// user opens the cover and takes it out. Then the feeder goes on with the sheets left.
TEST_F(UmaxFeederTest, AJamClearsOnceTheSheetIsEjectedOrTakenOut)
{
    enum class Clear { Unload, Cover };
    const struct {
        const char* what;
        Clear clear;
        bool loadFirst; // the sheet sticks on its way out, before it was scanned
        int putOut;     // sheets in the output tray once the jam is cleared
    } cases[] = {
        {"unload after a jam in the pass", Clear::Unload, false, 2},
        {"unload after a jam on the way out", Clear::Unload, true, 2},
        {"cover opened and closed", Clear::Cover, false, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(
            useFeeder({{QStringLiteral("FeederPages"), QVariantList{sheet(40), sheet(90), sheet(200)}},
                       {QStringLiteral("FeederJam"), QStringLiteral("2")}}));
        ASSERT_EQ(m_probe->setWindow(greyWindow()), good);
        ASSERT_EQ(scanFromFeeder(), good);
        EXPECT_EQ(firstLevel(), 40);
        ASSERT_EQ(m_probe->objectPosition(), good);
        if (c.loadFirst) {
            ASSERT_EQ(load(), good);
            EXPECT_EQ(m_probe->objectPosition(), checkCondition);
        } else {
            ASSERT_EQ(scanFromFeeder(), good);
            QByteArray row(side, '\0');
            EXPECT_LT(m_probe->read(row.data(), side), 0);
        }
        EXPECT_EQ(sense(), "038902");
        EXPECT_EQ(scanFromFeeder(), checkCondition);
        EXPECT_EQ(sense(), "038902");

        if (c.clear == Clear::Unload) {
            EXPECT_EQ(m_probe->objectPosition(), good) << sense().constData();
        } else {
            m_scanner->setFeederCoverOpen(true);
            EXPECT_FALSE(m_scanner->feeder().isJammed());
            EXPECT_EQ(scanFromFeeder(), checkCondition); // open now
            EXPECT_EQ(sense(), "028900");
            m_scanner->setFeederCoverOpen(false);
        }
        EXPECT_FALSE(m_scanner->feeder().isJammed());
        EXPECT_FALSE(m_scanner->feeder().hasSheetOnGlass()); // the stuck sheet is gone
        EXPECT_EQ(m_scanner->feeder().sheetsPutOut(), c.putOut);

        // The third sheet goes through, then the tray is empty.
        ASSERT_EQ(scanFromFeeder(), good) << sense().constData();
        EXPECT_EQ(firstLevel(), 200);
        ASSERT_EQ(m_probe->objectPosition(), good);
        EXPECT_EQ(scanFromFeeder(), checkCondition);
        EXPECT_EQ(sense(), "023a00");
        EXPECT_EQ(m_scanner->feeder().sheetsDrawn(), 3);
    }
}

// OBJECT POSITION load exists only with a feeder; SCAN's feeder bit likewise.
TEST_F(UmaxFeederTest, WithoutAFeederLoadAndTheFeederBitAreRefused)
{
    ASSERT_TRUE(useScanner({}));
    ASSERT_EQ(m_probe->setWindow(greyWindow()), good);
    EXPECT_EQ(load(), checkCondition);
    EXPECT_EQ(
        (m_probe->lastSense().mid(2, 1) + m_probe->lastSense().mid(12, 2) + m_probe->lastSense().mid(15, 3))
            .toHex(),
        "052400ca0001");
    EXPECT_EQ(scanFromFeeder(), checkCondition);
    EXPECT_EQ(sense(), "052400");
}

TEST_F(UmaxFeederTest, DemoFeederBusHoldsThreePages)
{
    QString reason;
    auto bus = EmulatedBus::fromFile(QFileInfo(QStringLiteral(PICTORIN_DEMO_BUS)).absolutePath() +
                                         QStringLiteral("/demo-feeder-bus.plist"),
                                     &reason);
    ASSERT_TRUE(bus) << qPrintable(reason);
    auto* demo = dynamic_cast<EmulatedUmaxScanner*>(bus->device(0, 2));
    ASSERT_TRUE(demo);
    EXPECT_TRUE(demo->hasDocumentFeeder());
    EXPECT_EQ(demo->feeder().sheetsInTray(), 3);
}

} // namespace
