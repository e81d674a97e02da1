// The command blocks of the AGFA-family commands exactly as they go onto the bus.

#include "drivers/tolvo/SCSITolvoScanner.h"
#include "tests/tolvo/TolvoBusTest.h"

#include <array>

namespace {

constexpr int target = 4;

// Calls the command class directly, with no scan controller between, and compares what the tap
// recorded with bytes written out by hand.
class SCSITolvoScannerTest : public TolvoBusTest {
protected:
    void SetUp() override
    {
        TolvoBusTest::SetUp();
        // The device and the scanner object have to use the same target, or the commands would not
        // reach the emulated unit.
        ASSERT_TRUE(useDevices({agfa(target, QStringLiteral("ARCUS II"))}));
        ASSERT_TRUE(scanner.init());
        ASSERT_EQ(scanner.setTargetAndLun(target, 0), 0);
        // Drops whatever the set-up sent, so last() can only return a command of the test itself.
        tap()->clear();
    }

    CommandTap::Command last() const
    {
        const QList<CommandTap::Command> all = tap()->commands();
        EXPECT_FALSE(all.isEmpty());
        // Taking the last element of an empty list is not allowed in Qt, so an empty record gives
        // a failure and a blank command instead.
        return all.isEmpty() ? CommandTap::Command{} : all.last();
    }

    // Takes ints so that values above 127, such as 0x9C, can be listed without a cast at each one.
    static QByteArray bytes(std::initializer_list<int> values)
    {
        QByteArray b;
        for (int v : values)
            b.append(char(v));
        return b;
    }

    SCSITolvoScanner scanner;
};

TEST_F(SCSITolvoScannerTest, SetUpReadsFourSenseBytesAndNinetySixInquiryBytes)
{
    EXPECT_EQ(scanner.senseBufferLenght(), 4);
    EXPECT_EQ(scanner.inquiryBufferLenght(), 96);
    std::array<std::uint8_t, 96> record{};
    EXPECT_EQ(scanner.inquiry(record.data()), 0);
    // Byte 4 is the length asked for, 96, which has to match the size of the array the answer is
    // written to.
    EXPECT_EQ(last().cdb, bytes({0x12, 0, 0, 0, 96, 0}));
}

TEST_F(SCSITolvoScannerTest, CommandsWithTheirByteInTheBlock)
{
    // For these two commands byte 4 carries the parameter itself instead of a length, so no data
    // follows.
    const std::uint8_t flags = 0x61;
    scanner.startScan(&flags);
    EXPECT_EQ(last().cdb, bytes({0x1B, 0, 0, 0, 0x61, 0}));
    EXPECT_EQ(last().length, 0u);
    const std::uint8_t accessory = 0x24;
    scanner.setAccessoryParameter(&accessory);
    EXPECT_EQ(last().cdb, bytes({0x10, 0, 0, 0, 0x24, 0}));
    EXPECT_EQ(last().length, 0u);
    EXPECT_EQ(scanner.startScan(nullptr), SCSIScannerGeneral::failedRequest);
}

TEST_F(SCSITolvoScannerTest, ParameterBlocksGoOutWithTheirLength)
{
    // The flag decides whether the eleventh byte, 127, goes out. With false the same array is sent
    // as ten bytes, and byte 4 drops from 11 to 10.
    const std::array<std::uint8_t, 11> mode{0x8B, 50, 7, 7, 0, 1, 0, 255, 0x20, 0xD0, 127};
    scanner.setModeSelectParameterCanDoMidtone(mode.data(), true);
    EXPECT_EQ(last().cdb, bytes({0x15, 0, 0, 0, 11, 0}));
    EXPECT_EQ(last().dataOut, QByteArray(reinterpret_cast<const char*>(mode.data()), 11));
    scanner.setModeSelectParameterCanDoMidtone(mode.data(), false);
    EXPECT_EQ(last().cdb, bytes({0x15, 0, 0, 0, 10, 0}));
    EXPECT_EQ(last().dataOut, QByteArray(reinterpret_cast<const char*>(mode.data()), 10));

    // The eight elements not listed are zero by the rules of aggregate initialisation, hence the
    // zeros expected below.
    const std::array<std::uint8_t, 10> modeOne{0, 0x9C};
    scanner.setModeSelectOneParameter(modeOne.data());
    EXPECT_EQ(last().cdb, bytes({0x16, 0, 0, 0, 10, 0}));
    EXPECT_EQ(last().dataOut, bytes({0, 0x9C, 0, 0, 0, 0, 0, 0, 0, 0}));

    // The nine bytes all differ, so a swapped or shifted one would show in the comparison.
    const std::array<std::uint8_t, 9> window{0x08, 0x02, 0x58, 0x04, 0xB0, 0x0B, 0xB8, 0x10, 0x68};
    scanner.defineWindowParameter(window.data());
    EXPECT_EQ(last().cdb, bytes({0x04, 0, 0, 0, 9, 0}));
    EXPECT_EQ(last().dataOut, QByteArray(reinterpret_cast<const char*>(window.data()), 9));
}

TEST_F(SCSITolvoScannerTest, StatusAndReadAskForTheirData)
{
    std::array<std::uint8_t, 6> status{1, 2, 3, 4, 5, 6};
    scanner.getBufferStatus(status.data());
    EXPECT_EQ(last().cdb, bytes({0x0F, 0, 0, 0, 6, 0}));
    EXPECT_EQ(last().direction, ScsiBackend::Direction::In);
    EXPECT_EQ(last().length, 6u);

    std::array<std::uint8_t, 3006> data{};
    // The count fills bytes 2 to 4, highest first, and three different digits prove the order. The
    // buffer size, 3006, is not in the block, only in the length of the request.
    scanner.readScanDataLinesLenght(data.data(), 0x010203, int(data.size()));
    EXPECT_EQ(last().cdb, bytes({0x08, 0, 0x01, 0x02, 0x03, 0}));
    EXPECT_EQ(last().direction, ScsiBackend::Direction::In);
    EXPECT_EQ(last().length, 3006u);

    tap()->clear();
    // 0x1000000 is one more than three bytes can hold (0xFFFFFF), and cut to 24 bits it would ask
    // for 0.
    EXPECT_EQ(scanner.readScanDataLinesLenght(data.data(), 0x1000000, 10), SCSIScannerGeneral::failedRequest);
    EXPECT_EQ(scanner.readScanDataLinesLenght(nullptr, 1, 10), SCSIScannerGeneral::failedRequest);
    EXPECT_EQ(scanner.readScanDataLinesLenght(data.data(), 1, -1), SCSIScannerGeneral::failedRequest);
    EXPECT_TRUE(tap()->commands().isEmpty()) << "refused before the bus";
}

} // namespace
