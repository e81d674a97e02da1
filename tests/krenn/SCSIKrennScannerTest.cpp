// The commands of SCSIKrennScanner as they reach an emulated UMAX-family scanner.
#include "drivers/krenn/SCSIKrennScanner.h"

#include "tests/krenn/KrennBusTest.h"

#include <QByteArray>
#include <functional>
#include <vector>

namespace {

using Direction = ScsiBackend::Direction;

} // namespace

// Each test starts with an initialised scanner addressed to target 2, LUN 0, and with an empty
// tap. The tests can therefore index the recorded commands from 0 and compare exact counts.
class SCSIKrennScannerTest : public KrennBusTest {
protected:
    void SetUp() override
    {
        // The base fixture has to be set up first, because useDevices() and tap() come from it.
        // The ASSERT lines end the set-up at the first failure.
        KrennBusTest::SetUp();
        ASSERT_TRUE(useDevices({umax(2, QStringLiteral("Astra 1200S"))}));
        ASSERT_TRUE(scanner.init());
        ASSERT_EQ(scanner.setTargetAndLun(2, 0), 0);
        // Whatever init() and setTargetAndLun() put on the bus is dropped here, so commands[0] is
        // the first command of the test itself.
        tap()->clear();
    }

    SCSIKrennScanner scanner;
};

TEST_F(SCSIKrennScannerTest, SetsItsOwnBufferLengths)
{
    // The forced request sense below shows the same 20 as 0x14 in its CDB and uses a sense array
    // of that size.
    EXPECT_EQ(scanner.senseBufferLenght(), 20);
    EXPECT_EQ(scanner.inquiryBufferLenght(), 36);
}

TEST_F(SCSIKrennScannerTest, InquiryClearsTheBufferAndCountsTheBytes)
{
    // The 0xEE filler is a marker: a byte that still holds it after the call was not written.
    std::vector<std::uint8_t> buffer(200, 0xEE);
    EXPECT_EQ(scanner.inquiryLenght(buffer.data(), 148), 148);
    // In standard INQUIRY data the vendor name starts at byte 8, after the eight header bytes.
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(buffer.data()) + 8, 4), QByteArray("UMAX"));
    EXPECT_EQ(buffer[148], 0xEE) << "nothing past the length is touched";

    // A shorter allocation gets only that much; the rest of the length is cleared.
    std::fill(buffer.begin(), buffer.end(), 0xEE);
    EXPECT_EQ(scanner.inquiryLenght(buffer.data(), 36), 36);
    EXPECT_EQ(buffer[36], 0xEE);

    const QList<CommandTap::Command> commands = tap()->commands();
    ASSERT_EQ(commands.size(), 2);
    // Byte 4 of the CDB is the allocation length: 0x94 is 148, and 0x24 in the second command is
    // 36.
    EXPECT_EQ(commands[0].cdb, QByteArray::fromHex("120000009400"));
    EXPECT_EQ(commands[0].direction, Direction::In);
    EXPECT_EQ(commands[0].length, 148u);
    EXPECT_EQ(commands[1].cdb, QByteArray::fromHex("120000002400"));
}

TEST_F(SCSIKrennScannerTest, ForcedRequestSenseReachesTheScanner)
{
    std::uint8_t sense[20] = {};
    EXPECT_EQ(scanner.forceRequestSense(sense), 0);
    // The mask drops the top bit, which tells whether the information field is valid and is not
    // part of the response code.
    EXPECT_EQ(sense[0] & 0x7F, 0x70) << "current error, fixed format";
    // Automatic sense is back on afterwards: a plain requestSense sends nothing.
    EXPECT_EQ(scanner.requestSense(sense), 0);

    const QList<CommandTap::Command> commands = tap()->commands();
    // Two calls were made but one command is expected, which proves that the plain requestSense()
    // stayed off the bus.
    ASSERT_EQ(commands.size(), 1);
    EXPECT_EQ(commands[0].cdb, QByteArray::fromHex("030000001400"));
    EXPECT_EQ(commands[0].direction, Direction::In);
    EXPECT_EQ(commands[0].length, 20u);
}

// The bytes of every command on the bus, and the scanner's answer to them outside a scan: the
// commands that need a window are well-formed but out of sequence (0x2C), never malformed.
TEST_F(SCSIKrennScannerTest, PutsTheExactCommandsOnTheBus)
{
    constexpr int good = 0;
    // This is the SCSI status byte for CHECK CONDITION. startScan() returns it as it is, while the
    // read calls return it negated, so that a failure cannot be mistaken for a byte count.
    constexpr int checkCondition = 2;
    // Sense codes are single unsigned bytes, so -1 cannot collide with a real one.
    constexpr int none = -1;
    constexpr int sequenceError = 0x2C;
    constexpr int invalidFieldInCdb = 0x24;
    // Sized for the largest transfer in the table, 0x12345 or 74565 bytes. Its three bytes all
    // differ, so a swapped byte in the CDB length would show.
    std::vector<std::uint8_t> data(0x12345);
    struct Case {
        const char* name;
        // The call is wrapped so that it runs inside the loop, after the tap has been cleared.
        std::function<int()> run;
        const char* cdb;
        Direction direction;
        std::uint32_t length;
        // Stays empty for In and None, since TapBackend copies the buffer for Out commands alone.
        QByteArray dataOut;
        // A successful read gives the bytes that arrived, not those asked for: getBufferStatus
        // requests 0x0102, or 258, and returns 12, while the recorded length remains 258.
        int result;
        int senseCode; // additional sense code of a check condition
    } cases[] = {
        {"setMediumPosition",
         [&] { return scanner.setMediumPosition(); },
         "31000000000000000000",
         Direction::None,
         0,
         {},
         good,
         none},
        {"startScan preview", [&] { return scanner.startScan(true); }, "1b0000000180", Direction::Out, 1,
         QByteArray(1, '\0'), checkCondition, sequenceError},
        {"startScan", [&] { return scanner.startScan(false); }, "1b0000000100", Direction::Out, 1,
         QByteArray(1, '\0'), checkCondition, sequenceError},
        {"getBufferStatus wait",
         [&] { return scanner.getBufferStatusLenghtWait(data.data(), 12, true); },
         "34010000000000000c00",
         Direction::In,
         12,
         {},
         12,
         none},
        {"getBufferStatus",
         [&] { return scanner.getBufferStatusLenghtWait(data.data(), 0x0102, false); },
         "34000000000000010200",
         Direction::In,
         0x0102,
         {},
         12,
         none},
        {"readScanData",
         [&] { return scanner.readScanDataLenght(data.data(), 0x12345); },
         "28000000000001234500",
         Direction::In,
         0x12345,
         {},
         -checkCondition,
         sequenceError},
        // The data type travels in byte 2; this scanner knows only image data (0).
        {"readScanData forMode",
         [&] { return scanner.readScanDataLenghtForMode(data.data(), 300, 0x80); },
         "28008000000000012c00",
         Direction::In,
         300,
         {},
         -checkCondition,
         invalidFieldInCdb},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tap()->clear();
        EXPECT_EQ(c.run(), c.result);
        if (c.senseCode != none) {
            // In fixed-format sense data the additional sense code is at byte 12.
            EXPECT_EQ(scanner.request().sr_esense[12], c.senseCode);
        }
        const QList<CommandTap::Command> commands = tap()->commands();
        ASSERT_EQ(commands.size(), 1);
        EXPECT_EQ(commands[0].target, 2);
        // toHex() yields lower-case digits, so the CDB strings in the table must be lower case
        // too.
        EXPECT_EQ(commands[0].cdb.toHex(), QByteArray(c.cdb));
        EXPECT_EQ(commands[0].direction, c.direction);
        EXPECT_EQ(commands[0].length, c.length);
        EXPECT_EQ(commands[0].dataOut, c.dataOut);
    }
}

// Lengths the command cannot carry are refused before anything is sent.
TEST_F(SCSIKrennScannerTest, RefusesLengthsTheCommandCannotCarry)
{
    // Small on purpose: the lengths below are refused, so no data is ever transferred into it.
    std::vector<std::uint8_t> data(16);
    // The upper limits follow from the width of the length field in each CDB. INQUIRY has one
    // byte, so 256 is the first value too large; the buffer status has two, so 0x10000 is; the
    // scan data read has three, so 0x1000000 is. Negative lengths and null buffers are refused as
    // well.
    const std::function<int()> refused[] = {
        [&] { return scanner.inquiryLenght(data.data(), 256); },
        [&] { return scanner.inquiryLenght(data.data(), -1); },
        [&] { return scanner.inquiryLenght(nullptr, 36); },
        [&] { return scanner.getBufferStatusLenghtWait(data.data(), 0x10000, false); },
        [&] { return scanner.getBufferStatusLenghtWait(nullptr, 12, false); },
        [&] { return scanner.readScanDataLenght(data.data(), 0x1000000); },
        [&] { return scanner.readScanDataLenght(data.data(), -5); },
        [&] { return scanner.readScanDataLenghtForMode(nullptr, 8, 0); },
    };
    for (const auto& run : refused)
        EXPECT_EQ(run(), SCSIScannerGeneral::failedRequest);
    // The return value alone could also come from a command that failed on the bus; the empty tap
    // rules that out.
    EXPECT_TRUE(tap()->commands().isEmpty());
}
