// Readiness, the faults the bus file injects, and the shipped bus files, on the emulated
// AGFA-family scanners.

#include "AgfaFixture.h"
#include "emulator/EmulatedUmaxScanner.h"
#include "platform/aspi/AspiLayer.h"

namespace agfa {
namespace {

// Only tests use this name; the set-up and the clean-up come from AgfaTest, whose TearDown drops
// the bus after each one.
class AgfaFaultTest : public AgfaTest {};

TEST_F(AgfaFaultTest, ShippedBusFilesOfferTheScanners)
{
    ASSERT_TRUE(useResourceBus("agfa-bus.plist"));
    ASSERT_TRUE(scanner(3));
    EXPECT_EQ(scanner(3)->product(), QStringLiteral("ARCUS II"));
    EXPECT_TRUE(scanner(3)->hasTransparencyAdapter());
    EXPECT_TRUE(scanner(3)->bedPicture());
    EXPECT_TRUE(scanner(3)->transparencyBedPicture());
    AspiLayer::reset();

    // Loading the second bus also repoints m_bus, so from here scanner(), probe() and
    // m_bus->device() speak to this one. Until it returns true, m_bus still names the bus of the
    // first half.
    ASSERT_TRUE(useResourceBus("umax-agfa-bus.plist"));
    auto* umax = dynamic_cast<EmulatedUmaxScanner*>(m_bus->device(0, 2));
    ASSERT_TRUE(umax);
    EXPECT_EQ(umax->vendor(), QStringLiteral("UMAX"));
    // scanner() casts to the Agfa class, so a device of another class at target 4 would give null
    // and fail here.
    ASSERT_TRUE(scanner(4));
    auto p = probe(4);
    QByteArray data(96, '\0');
    ASSERT_EQ(p->inquiryBytes(data.data(), 96), 96);
    // INQUIRY pads its names with spaces: bytes 8-15 hold the vendor, bytes 16-31 the product, 24
    // bytes in all.
    EXPECT_EQ(data.mid(8, 24), QByteArray("AGFA    ARCUS II        "));
}

TEST_F(AgfaFaultTest, BadDeviceKeysAreRefusedWithTheirReason)
{
    // Each case gives the keys of one device and a fragment of the message expected for it. A case
    // that ends in a colon checks only that the message names the key.
    const struct {
        QVariantMap keys;
        const char* reason;
    } cases[] = {
        {{{"Model", "ARCUS III"}}, "unknown model"},
        {{{"Model", "ARCUS II LT"}, {"TransparencyAdapter", "YES"}}, "takes no transparency adapter"},
        {{{"TransparencyAdapterOn", "YES"}}, "no transparency adapter is fitted"},
        {{{"DocumentFeeder", "YES"}}, "takes no document feeder"},
        {{{"TransparencyBed", "film-strip.tiff"}}, "TransparencyBed: no transparency adapter"},
        {{{"Bed", "no-such-picture.tiff"}}, "Bed: "},
        {{{"WarmUp", "-1"}}, "WarmUp: "},
        {{{"BufferFill", "many"}}, "BufferFill: "},
        {{{"Repositioning", "1"}, {"Lamp", "YES"}}, "Lamp"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        QVariantMap device = c.keys;
        // Target and type are the same in each case, so the keys of the table are what differs
        // between the refusals.
        device.insert(QStringLiteral("Target"), QStringLiteral("1"));
        device.insert(QStringLiteral("Type"), QStringLiteral("AgfaScanner"));
        const QVariantMap adapter{{QStringLiteral("Name"), QStringLiteral("Probe bus")},
                                  {QStringLiteral("Devices"), QVariantList{device}}};
        QString reason;
        EXPECT_FALSE(
            EmulatedBus::fromDescription(QVariantMap{{QStringLiteral("Adapters"), QVariantList{adapter}}},
                                         QStringLiteral(PICTORIN_RESOURCES), &reason));
        // A match anywhere in the message is enough, so the text around the fragment may change
        // without breaking the test.
        EXPECT_TRUE(reason.contains(QLatin1String(c.reason))) << qPrintable(reason);
    }
}

class AgfaFaultScanTest : public AgfaTest {
protected:
    // A grey pass of 60 x 60 pixels (bytes a line 60).
    void startGrey(AgfaProbe& p)
    {
        // The window is 120/600 inch a side and 50 percent means 300 dpi, so 120 x 300 / 600 = 60
        // pixels and 60 rows, 3600 bytes in all. A failed ASSERT leaves only this helper; the
        // calling test still runs on.
        ASSERT_EQ(p.defineWindow(window(0, 0, 120, 120)), good);
        ASSERT_EQ(p.modeSelect(modePage({.percent = 50})), good);
        ASSERT_EQ(p.scan(grey), good);
    }
};

TEST_F(AgfaFaultScanTest, CheckConditionOnTheThirdRead)
{
    ASSERT_TRUE(useBus("agfa-faults.plist"));
    auto p = probe(0);
    startGrey(*p);
    QByteArray data(600, '\0');
    EXPECT_EQ(p->read(data.data(), 10, 600), 600);
    EXPECT_EQ(p->read(data.data(), 10, 600), 600);
    // read() gives the bytes moved or the negated status, so CHECK CONDITION shows as -2 and
    // cannot be taken for a byte count.
    EXPECT_EQ(p->read(data.data(), 10, 600), -checkCondition);
    // Key 04, ASC 44, ASCQ 00, as senseText() joins them.
    EXPECT_EQ(senseText(p->lastSense()), QByteArray("044400"));
    // The four bytes such a driver asks for: the key in byte 2.
    std::uint8_t sense[4] = {};
    // REQUEST SENSE with an allocation length of 4. raw() returns the status, not the bytes moved,
    // hence good and not 4.
    EXPECT_EQ(p->raw(QByteArray::fromHex("030000000400"), SR_DMA_RD, sense, 4), good);
    EXPECT_EQ(QByteArray(reinterpret_cast<char*>(sense), 4).toHex(), QByteArray("70000400"));
    // The failed READ moved nothing; the pass goes on where it was.
    EXPECT_EQ(scanner(0)->scanJob()->bytesLeft(), std::uint64_t(40 * 60));
    EXPECT_EQ(p->read(data.data(), 10, 600), 600);
    // Stopped, it has nothing left.
    EXPECT_EQ(p->scan(grey & ~start), good);
    // Clearing the start bit leaves 0x40. The three good READs took 30 of the 60 rows, so the pass
    // ends with rows unread and the job is gone, not merely empty.
    EXPECT_EQ(scanner(0)->scanJob(), nullptr);
}

TEST_F(AgfaFaultScanTest, ShortAndZeroByteReads)
{
    ASSERT_TRUE(useBus("agfa-faults.plist"));
    auto p = probe(1);
    startGrey(*p);
    QByteArray data(600, '\0');
    EXPECT_EQ(p->read(data.data(), 10, 600), 600);
    // Both faults still count as successful commands: the short READ reports its 100 bytes and the
    // next one 0, neither a negative status.
    EXPECT_EQ(p->read(data.data(), 10, 600), 100);
    EXPECT_EQ(p->read(data.data(), 10, 600), 0);
    // Only bytes that moved are taken off: 600 + 100 + 0 leaves 2900, which is 48 rows and 20
    // bytes, so the pass now stands in the middle of a row.
    EXPECT_EQ(scanner(1)->scanJob()->bytesLeft(), std::uint64_t(3600 - 700));
    EXPECT_EQ(p->read(data.data(), 10, 600), 600);
}

TEST_F(AgfaFaultScanTest, DeviceStopsAnsweringMidScan)
{
    ASSERT_TRUE(useBus("agfa-faults.plist"));
    auto p = probe(2);
    startGrey(*p);
    QByteArray data(600, '\0');
    EXPECT_EQ(p->read(data.data(), 10, 600), 600);
    EXPECT_LT(p->read(data.data(), 10, 600), 0);
    // A SCAN that gets a status returns it as zero or a positive number, so a negative result here
    // means no status came back. The READ above could not show this, since it negates statuses
    // too.
    EXPECT_LT(p->scan(0), 0);
    EXPECT_FALSE(scanner(2)->wouldAnswerSelection());
}

TEST_F(AgfaFaultScanTest, BusyStartsThenScans)
{
    ASSERT_TRUE(useBus("agfa-faults.plist"));
    auto p = probe(3);
    // The window is accepted at once and uses up none of the BUSY answers; those are kept for
    // SCAN.
    ASSERT_EQ(p->defineWindow(window(0, 0, 120, 120)), good);
    EXPECT_EQ(p->scan(grey), busy);
    EXPECT_EQ(p->scan(grey), busy);
    // A refused start must leave no job behind.
    EXPECT_EQ(scanner(3)->scanJob(), nullptr);
    EXPECT_EQ(p->scan(grey), good);
    // No mode page was sent, so the 60 lines for 120/600 inch come from the scanner's own starting
    // mode, which amounts to 300 dpi.
    EXPECT_EQ(p->status().lines, 60);
}

TEST_F(AgfaFaultScanTest, UnitAttentionOnceAfterPowerUp)
{
    ASSERT_TRUE(useBus("agfa-faults.plist"));
    auto p = probe(4);
    QByteArray record(96, '\0');
    EXPECT_EQ(p->inquiryBytes(record.data(), 96), 96); // INQUIRY passes it by
    EXPECT_EQ(p->testUnitReady(), checkCondition);
    // Key 06, ASC 29, ASCQ 00. Reporting the condition once clears it, so the next TEST UNIT READY
    // is good.
    EXPECT_EQ(senseText(p->lastSense()), QByteArray("062900"));
    EXPECT_EQ(p->testUnitReady(), good);
}

TEST_F(AgfaFaultScanTest, BufferStatusFailsOnce)
{
    ASSERT_TRUE(useBus("agfa-faults.plist"));
    auto p = probe(5);
    startGrey(*p);
    EXPECT_EQ(p->status().lines, 60);
    // Each status() call sends one command, and startGrey() sends none of this kind, so this is
    // the second of the pass and the one that fails.
    EXPECT_EQ(p->status().result, checkCondition);
    EXPECT_EQ(senseText(p->lastSense()), QByteArray("0b4700"));
    // Nothing was read in between, so the count is still 60: the failure left the pass as it was.
    EXPECT_EQ(p->status().lines, 60);
}

TEST_F(AgfaFaultScanTest, LampWarmsUpBeforeTheScannerIsReady)
{
    ASSERT_TRUE(useBus("agfa-scan.plist"));
    auto p = probe(warming);
    ASSERT_EQ(p->defineWindow(window(0, 0, 120, 120)), good);
    // Three polls: TEST UNIT READY, a REQUEST SENSE of its own, and a SCAN, which answers BUSY.
    // The REQUEST SENSE right after the check condition only fetches its sense.
    EXPECT_EQ(p->testUnitReady(), checkCondition);
    // Key 02, ASC 04, ASCQ 01: not ready, but on the way to it.
    EXPECT_EQ(senseText(p->lastSense()), QByteArray("020401"));
    for (int i = 0; i < 2; ++i) {
        std::uint8_t sense[4] = {};
        EXPECT_EQ(p->raw(QByteArray::fromHex("030000000400"), SR_DMA_RD, sense, 4), good);
        EXPECT_EQ(QByteArray(reinterpret_cast<char*>(sense), 4).toHex(), QByteArray("70000200"));
    }
    // The count went from 3 to 2 at TEST UNIT READY, stayed at 2 for the first REQUEST SENSE and
    // fell to 1 at the second. DEFINE WINDOW used up no poll.
    EXPECT_EQ(scanner(warming)->warmUpPollsLeft(), 1);
    EXPECT_EQ(p->scan(grey), busy);
    EXPECT_EQ(scanner(warming)->warmUpPollsLeft(), 0);
    EXPECT_EQ(p->testUnitReady(), good);
    EXPECT_EQ(p->scan(grey), good);
}

} // namespace
} // namespace agfa
