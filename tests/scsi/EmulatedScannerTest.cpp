// The emulated scanners of both families as the SCSI layer meets them: identification, the
// vendor-specific inquiry bytes of their models, the generic commands, malformed CDBs and faults.

#include "ScsiBusTest.h"
#include "emulator/EmulatedAgfaScanner.h"
#include "emulator/EmulatedUmaxScanner.h"

#include <QVariantMap>
#include <vector>

namespace {

// Targets of scanners.plist.
constexpr int astra = 0;
constexpr int uc630 = 1;
constexpr int uc840 = 2;
constexpr int arcusWithAdapterOn = 3;
constexpr int arcusLt = 4;
constexpr int vista = 5;
constexpr int arcusPlain = 6;

// The sense key that goes with the additional sense codes below.
constexpr std::uint8_t illegalRequest = 0x05;
constexpr std::uint8_t invalidOpcode = 0x20;
constexpr std::uint8_t invalidFieldInCdb = 0x24;

class EmulatedScannerTest : public ScsiBusTest {
protected:
    // INQUIRY of `length` bytes; the bytes that came (by the residual count).
    QByteArray inquire(ProbeScanner& probe, int length, int* status = nullptr)
    {
        std::vector<std::uint8_t> buffer(static_cast<std::size_t>(length));
        // Must equal the size of the buffer, since the scanner may fill as much as is announced
        // here.
        probe.setInquiryBufferLenght(length);
        const int result = probe.inquiry(buffer.data());
        if (status)
            *status = result;
        // Cuts the buffer to what was transferred: of 148 bytes asked from the UC630 only 36
        // remain, so a short record cannot pass as one padded with zeros.
        return QByteArray(reinterpret_cast<const char*>(buffer.data()), probe.request().sr_dma_xfr);
    }

    // The sense key and additional sense code of the last command.
    static std::pair<int, int> senseOf(ProbeScanner& probe)
    {
        std::uint8_t sense[18] = {};
        probe.setSenseBufferLenght(sizeof sense);
        // Has to follow the failed command directly, because sense data describes the last command
        // and another one in between would replace it.
        probe.requestSense(sense);
        return {sense[2] & 0x0F, sense[12]};
    }
};

// Asks each scanner twice, first for the 36 standard bytes and then for the whole record, as a
// driver does that learns the length from the head.
TEST_F(EmulatedScannerTest, InquiryIdentifiesTheScanner)
{
    ASSERT_TRUE(useBus(QStringLiteral("scanners.plist")));
    const struct {
        int target;
        const char* identification; // bytes 8-35: vendor, product, revision
        int requested;              // the family's full record
        // Byte 4 of the record counts the bytes after itself, so 148 bytes announce 143, 96
        // announce 91 and 36 announce 31.
        int received;
    } cases[] = {
        {astra, "UMAX    Astra 1200S     V1.4", 148, 148},
        {vista, "UMAX    Vista-T630      X9.9", 148, 148},
        // Older models answer less than the full record.
        {uc630, "UMAX    UC630 S         2.03", 148, 36},
        {uc840, "UMAX    UC840           1.10", 148, 96},
        {arcusWithAdapterOn, "AGFA    ARCUS II        1.04", 96, 96},
        {arcusLt, "AGFA    ARCUS II LT     1.01", 96, 96},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.identification);
        auto probe = scanner(c.target);
        // Starts at a value that is no good status, so that an unwritten one cannot pass.
        int status = -1;
        const QByteArray head = inquire(*probe, 36, &status);
        EXPECT_EQ(status, 0);
        // Stops here on a short answer, since the next lines index into it.
        ASSERT_EQ(head.size(), 36);
        // The low five bits hold the device type, 6 for a scanner, and the upper three the
        // qualifier.
        EXPECT_EQ(head[0], '\x06'); // scanner, qualifier 0
        // A driver that reads the head first learns the length of the whole record from byte 4.
        EXPECT_EQ(int(std::uint8_t(head[4])), c.received - 5);
        EXPECT_EQ(head.mid(8, 28), QByteArray(c.identification));

        const QByteArray full = inquire(*probe, c.requested, &status);
        EXPECT_EQ(status, 0);
        EXPECT_EQ(full.size(), c.received);
        // The head must not depend on the length asked for; byte 4 in particular names the full
        // length even when only 36 bytes were requested.
        EXPECT_EQ(full.left(36), head);
    }
}

TEST_F(EmulatedScannerTest, UmaxRecordsCarryTheModelsCapabilities)
{
    ASSERT_TRUE(useBus(QStringLiteral("scanners.plist")));
    const struct {
        int target;
        const char* fitted;      // byte 1
        const char* modes;       // bytes 96-97
        const char* memory;      // 110-113
        // In hundreds of dpi: 06 0c 0c stands for 600, 1200 and 1200.
        const char* resolutions; // 115-117
        // Width and length as 16-bit values in hundredths of an inch, high byte first: 0352 is 850
        // or 8.5 in, 0491 is 1169 or 11.69 in, and 0578 is 1400, the 14 in of legal size.
        const char* bed;         // 118-121
        // All zero for the model without an adapter.
        const char* adapterArea; // 122-129
        const char* descriptor;  // 146-147
    } cases[] = {
        // One-pass colour, adapter fitted, fine ranges; 600 dpi optical, 1200 dpi, 8.5 x 11.69 in.
        {astra, "0e", "7e0d", "00200000", "060c0c", "03520491", "006e009602760370", "003b"},
        // Three-pass colour with full record, legal size, no adapter.
        {vista, "04", "bd05", "00080000", "030606", "03520578", "0000000000000000", "002e"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        auto probe = scanner(c.target);
        const QByteArray record = inquire(*probe, 148);
        // The offsets below reach up to byte 147, so a shorter record ends the test here.
        ASSERT_EQ(record.size(), 148);
        EXPECT_EQ(record.mid(1, 1).toHex(), c.fitted);
        EXPECT_EQ(record.mid(96, 2).toHex(), c.modes);
        EXPECT_EQ(record.mid(110, 4).toHex(), c.memory);
        EXPECT_EQ(record.mid(115, 3).toHex(), c.resolutions);
        EXPECT_EQ(record.mid(118, 4).toHex(), c.bed);
        EXPECT_EQ(record.mid(122, 8).toHex(), c.adapterArea);
        EXPECT_EQ(record.mid(146, 2).toHex(), c.descriptor);
    }

    // The older record: the adapter shows in byte 1, the vendor part is the driver's business.
    auto probe = scanner(uc840);
    // Asks for 148 bytes as before, although this model has only 96 to give.
    const QByteArray older = inquire(*probe, 148);
    ASSERT_EQ(older.size(), 96);
    // Bit 1 is set here as in the Astra's 0e, and clear in the 04 of the Vista, which has no
    // adapter.
    EXPECT_EQ(older.mid(1, 1).toHex(), "06");
    // Bytes 36 to 95, the rest of the record after the standard part, are expected to be zero.
    EXPECT_EQ(older.mid(36), QByteArray(60, '\0'));
}

// Compares two Arcus II that differ only in their adapter, and the LT as the smaller model.
TEST_F(EmulatedScannerTest, AgfaRecordsCarryTheModelsCapabilities)
{
    ASSERT_TRUE(useBus(QStringLiteral("scanners.plist")));
    const struct {
        int target;
        const char* firmware;   // bytes 1-3
        const char* vendorText; // 36-55
        // Ten bytes, two hex digits each. The two Arcus II differ in byte 60, the bed (04 with the
        // adapter on, 00 without), and in byte 63, the accessories (60 against 00). The LT has bed
        // code 04 too, but no accessories.
        const char* modes;      // 56-65: steps, modes, halftones, movement, bed, settings, model,
                                //        accessories, expanded resolution, tone
        const char* option;     // 71: second mode page
    } cases[] = {
        // Adapter fitted and on: the bed code is that of the lit area (8 x 10).
        {arcusWithAdapterOn, "211302", "ARCUS II 600 DPI    ", "034f0c4104df12600103", "01"},
        {arcusPlain, "211302", "ARCUS II 600 DPI    ", "034f0c4100df12000103", "01"},
        {arcusLt, "201102", "ARCUS II LT 600 DPI ",
         "030f0c4104bd110000"
         "01",
         "00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        auto probe = scanner(c.target);
        const QByteArray record = inquire(*probe, 96);
        ASSERT_EQ(record.size(), 96);
        EXPECT_EQ(record.mid(1, 3).toHex(), c.firmware);
        // The text fills its 20 bytes with trailing blanks, which are compared as well.
        EXPECT_EQ(record.mid(36, 20), QByteArray(c.vendorText));
        EXPECT_EQ(record.mid(56, 10).toHex(), c.modes);
        EXPECT_EQ(record.mid(71, 1).toHex(), c.option);
    }
}

// Additional sense code for a command that came before the one it needs.
constexpr int commandSequenceError = 0x2C;

TEST_F(EmulatedScannerTest, ScannersAnswerTheGenericCommands)
{
    ASSERT_TRUE(useBus(QStringLiteral("scanners.plist")));
    // One UMAX with the full record, one with the short record, and one Agfa.
    for (int target : {astra, uc630, arcusWithAdapterOn}) {
        SCOPED_TRACE(target);
        auto probe = scanner(target);
        EXPECT_EQ(probe->testUnitReady(), 0);
        EXPECT_EQ(probe->reserveUnit(), 0);
        // Looks at the emulated device itself, since a good status alone would not prove that the
        // reservation took hold.
        EXPECT_TRUE(device(0, target)->isReserved());
        EXPECT_EQ(probe->releaseUnit(), 0);
        EXPECT_FALSE(device(0, target)->isReserved());
        EXPECT_EQ(probe->sendDiagnostics(), 0);
        // A SCAN before any window: a command sequence error.
        EXPECT_EQ(probe->startScan(), 2);
        // The casts make both sides pairs of int.
        EXPECT_EQ(senseOf(*probe), std::make_pair(int(illegalRequest), commandSequenceError));
    }
}

// Each row breaks one rule of a CDB and names the additional sense code expected for it. One
// scanner of each family has to refuse it with CHECK CONDITION, status 2.
TEST_F(EmulatedScannerTest, MalformedCdbsAreRefusedWithIllegalRequest)
{
    ASSERT_TRUE(useBus(QStringLiteral("scanners.plist")));
    const struct {
        // The exception for the UMAX family finds its row by this text, so the two must be changed
        // together.
        const char* name;
        // The CDB in hex. Byte 1 = 20 puts LUN 1 into the top three bits; in the last byte, 01 is
        // the link bit and 04 a reserved one. For INQUIRY, byte 1 = 01 asks for a product data
        // page, byte 2 = 80 is a page code without that request, and byte 4 = 24 is the length of
        // 36.
        const char* cdb;
        // True for the INQUIRY rows only, which need the 36-byte buffer their CDB announces.
        bool dataIn;
        int asc;
    } cases[] = {
        {"LUN bits of another unit", "002000000000", false, invalidFieldInCdb},
        {"linked command", "000000000001", false, invalidFieldInCdb},
        {"reserved control bits", "000000000004", false, invalidFieldInCdb},
        {"TEST UNIT READY with a length", "000000000100", false, invalidFieldInCdb},
        {"INQUIRY for a vital product data page", "120100002400", true, invalidFieldInCdb},
        {"INQUIRY with a page code", "120080002400", true, invalidFieldInCdb},
        {"third-party RESERVE", "161000000000", false, invalidFieldInCdb},
        {"vendor-specific code", "c00000000000", false, invalidOpcode},
    };
    for (int target : {astra, arcusPlain}) {
        auto probe = scanner(target);
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << " at " << target);
            std::vector<std::uint8_t> buffer(36);
            // UMAX-family scanners look at the page code only with EVPD (tests/emulator).
            if (target == astra && std::string(c.name) == "INQUIRY with a page code")
                continue;
            const int status = probe->sendRawCdb(hex(c.cdb), c.dataIn ? SR_DMA_RD : SR_DMA_WR,
                                                 c.dataIn ? buffer.data() : nullptr, c.dataIn ? 36 : 0);
            EXPECT_EQ(status, 2);
            // Fetching the sense after every row also keeps one refusal from showing up in the
            // next.
            EXPECT_EQ(senseOf(*probe), std::make_pair(int(illegalRequest), c.asc));
        }
    }
}

// Faults strike in the order of the commands, so adding or moving a call here shifts which command
// meets them.
TEST_F(EmulatedScannerTest, FaultsOfTheBusFileStrikeScannersToo)
{
    ASSERT_TRUE(useBus(QStringLiteral("scanner-faults.plist")));
    auto umax = scanner(1);
    EXPECT_EQ(umax->testUnitReady(), 0); // busy once, asked again
    // One BUSY makes one pause, which the probe notes instead of waiting; the caller sees only the
    // good status.
    EXPECT_EQ(umax->pauses().size(), 1);
    EXPECT_EQ(umax->reserveUnit(), 2);
    EXPECT_EQ(senseOf(*umax), std::make_pair(0x02, 0x04)); // not ready, becoming ready
    // The fault was for one command, so the same command now succeeds.
    EXPECT_EQ(umax->reserveUnit(), 0);

    auto agfa = scanner(2);
    std::vector<std::uint8_t> buffer(96);
    agfa->setInquiryBufferLenght(96);
    EXPECT_EQ(agfa->inquiry(buffer.data()), 0);
    // The first INQUIRY still succeeds; from the second on the target is expected to be gone, so
    // addressing it anew fails too.
    EXPECT_EQ(agfa->inquiry(buffer.data()), SCSIScannerGeneral::selectionTimedOut);
    EXPECT_EQ(agfa->setTargetAndLun(2, 0), -1);
}

// Needs no running bus: each description is built in memory and has to be refused while it is
// being read.
TEST(EmulatedScannerBusFile, BadScannerEntriesAreRefusedWithAReason)
{
    const struct {
        const char* type;
        // Only the keys under test. Where Model is left out, the complaint is still expected to be
        // about the other key.
        QVariantMap keys;
        // Looked for as a part of the reason, so "TransparencyAdapter:" accepts any wording after
        // the key.
        const char* reason;
    } cases[] = {
        {"UmaxScanner", {{"Model", "UC9999"}}, "Model: unknown model \"UC9999\""},
        {"UmaxScanner",
         {{"Model", "UC630"}, {"TransparencyAdapter", "YES"}},
         "TransparencyAdapter: the UC630 takes no transparency adapter"},
        {"AgfaScanner",
         {{"Model", "ORBIS 400"}, {"TransparencyAdapter", "YES"}},
         "TransparencyAdapter: the ORBIS 400 takes no transparency adapter"},
        {"AgfaScanner",
         {{"TransparencyAdapterOn", "YES"}},
         "TransparencyAdapterOn: no transparency adapter is fitted"},
        {"AgfaScanner", {{"TransparencyAdapter", "perhaps"}}, "TransparencyAdapter:"},
        {"UmaxScanner", {{"Lamp", "YES"}}, "unknown key Lamp"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        QVariantMap entry = c.keys;
        // Target and Type are filled in for every row, so that their absence cannot become the
        // reason for the refusal.
        entry.insert(QStringLiteral("Target"), QStringLiteral("2"));
        entry.insert(QStringLiteral("Type"), QLatin1String(c.type));
        // Nested as in a bus file: a list of adapters, each with a list of devices.
        const QVariantMap adapter{{QStringLiteral("Devices"), QVariantList{entry}}};
        const QVariantMap description{{QStringLiteral("Adapters"), QVariantList{adapter}}};
        QString reason;
        EXPECT_FALSE(EmulatedBus::fromDescription(description, QString(), &reason));
        EXPECT_TRUE(reason.contains(QLatin1String(c.reason))) << qPrintable(reason);
    }
}

} // namespace
