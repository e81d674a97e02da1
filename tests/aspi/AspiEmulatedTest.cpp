// Whole requests through SendASPI32Command to the devices of an emulated bus.

#include "CompletionWaiter.h"
#include "emulator/EmulatedBus.h"
#include "platform/aspi/AspiLayer.h"

#include <QByteArray>
#include <cstring>
#include <gtest/gtest.h>

namespace {

// The macro has to expand to a string literal, as QStringLiteral accepts nothing else.
const QString busFolder = QStringLiteral(PICTORIN_TEST_BUSES);

// Copies the bytes, so the result does not change when the buffer is used again.
QByteArray bytesOf(const std::uint8_t* data, std::size_t length)
{
    return QByteArray(reinterpret_cast<const char*>(data), qsizetype(length));
}

// Puts an emulated bus behind the process-wide ASPI service. A test calls useBus before its first
// request, and TearDown resets the service so that no bus carries over into the next test.
class AspiEmulatedTest : public ::testing::Test {
protected:
    // Returns void because ASSERT_TRUE leaves the function it stands in with a plain return.
    void useBus(const char* name)
    {
        QString reason;
        auto bus = EmulatedBus::fromFile(busFolder + QLatin1Char('/') + QLatin1String(name), &reason);
        ASSERT_TRUE(bus) << qPrintable(reason);
        AspiLayer::setBackend(std::move(bus));
        CompletionWaiter::reset();
    }
    void TearDown() override { AspiLayer::reset(); }

    // Runs a command on adapter 0 and checks that the adapter completed it.
    SRB_ExecSCSICmd run(std::uint8_t target, std::initializer_list<std::uint8_t> cdb, std::uint8_t direction,
                        std::uint8_t* buffer, std::uint32_t length)
    {
        SRB_ExecSCSICmd srb = makeExecBlock(target, cdb, direction, buffer, length);
        // SS_PENDING is the answer to the sending; the outcome is in the block's status once the
        // wait is over.
        EXPECT_EQ(executeAndWait(srb), SS_PENDING);
        EXPECT_EQ(srb.SRB_Status, SS_COMP);
        return srb;
    }
};

TEST_F(AspiEmulatedTest, InquiryAndTestUnitReadyOnDiscAndProcessor)
{
    useBus("basic.plist");
    // The high byte is the status, SS_COMP (1), and the low byte the number of adapters, here one.
    ASSERT_EQ(GetASPI32SupportInfo(), 0x0101u);
    // Each answer is 36 bytes: an 8-byte header, then vendor (8), product (16) and revision (4),
    // padded with spaces. Byte 4 counts the bytes after itself: 0x1f is 31, and 5 + 31 = 36.
    const struct {
        std::uint8_t target;
        QByteArray inquiry;
    } devices[] = {
        {2, QByteArray::fromHex("000002021f000000") + "SEAGATE ST32550N        0021"},
        {4, QByteArray::fromHex("030002021f000000") + "ACME    Relay box       2.1 "},
    };
    for (const auto& device : devices) {
        std::uint8_t buffer[36];
        // A byte the device fails to write keeps 0xEE and shows up in the comparison.
        std::memset(buffer, 0xEE, sizeof buffer);
        SRB_ExecSCSICmd srb = run(device.target, {0x12, 0, 0, 0, 36, 0}, SRB_DIR_IN, buffer, sizeof buffer);
        EXPECT_EQ(srb.SRB_HaStat, HASTAT_OK);
        EXPECT_EQ(srb.SRB_TargStat, 0);
        EXPECT_EQ(std::uint32_t(srb.SRB_BufLen), 0u);
        EXPECT_EQ(bytesOf(buffer, sizeof buffer), device.inquiry);

        SRB_ExecSCSICmd ready = run(device.target, {0, 0, 0, 0, 0, 0}, SRB_DIR_OUT, nullptr, 0);
        EXPECT_EQ(ready.SRB_HaStat, HASTAT_OK);
        EXPECT_EQ(ready.SRB_TargStat, 0);
    }
}

TEST_F(AspiEmulatedTest, InquiryAnswersAtMostTheAllocationLength)
{
    useBus("basic.plist");
    // The device has 36 bytes to give. Asked for 5 it sends 5 and nothing is left over; asked for
    // 255 it sends 36 and leaves a residual of 219.
    const struct {
        std::uint8_t allocation;
        std::uint32_t residual;
    } cases[] = {{5, 0}, {36, 0}, {255, 255 - 36}};
    for (const auto& c : cases) {
        std::uint8_t buffer[255];
        std::memset(buffer, 0xEE, sizeof buffer);
        SRB_ExecSCSICmd srb = run(4, {0x12, 0, 0, 0, c.allocation, 0}, SRB_DIR_IN, buffer, c.allocation);
        EXPECT_EQ(srb.SRB_TargStat, 0);
        EXPECT_EQ(std::uint32_t(srb.SRB_BufLen), c.residual) << int(c.allocation);
        const std::uint32_t moved = c.allocation - c.residual;
        EXPECT_EQ(buffer[0], 0x03);
        // The additional length stays 31 even when only 5 bytes were asked for: it tells how much
        // there is, not how much was sent.
        EXPECT_EQ(buffer[4], 31);
        // Within the array in each case, since at most 36 of its 255 bytes are moved.
        EXPECT_EQ(buffer[moved], 0xEE) << "nothing written past the data";
    }
}

// A target that does not answer still completes with SS_COMP, which run() checks. Only the host
// status tells that nobody was there, and the residual is the full 36 bytes.
TEST_F(AspiEmulatedTest, EmptyAndUnusedTargetsTimeOutOnSelection)
{
    useBus("basic.plist");
    for (std::uint8_t target : {5, 0, 6}) {
        std::uint8_t buffer[36];
        SRB_ExecSCSICmd srb = run(target, {0x12, 0, 0, 0, 36, 0}, SRB_DIR_IN, buffer, sizeof buffer);
        EXPECT_EQ(srb.SRB_HaStat, HASTAT_SEL_TO) << int(target);
        EXPECT_EQ(srb.SRB_TargStat, 0);
        EXPECT_EQ(std::uint32_t(srb.SRB_BufLen), 36u);

        // The type query answers directly, without a completion to wait for, and has to agree with
        // the time-out above.
        SRB_GDEVBlock type{};
        type.SRB_Cmd = SC_GET_DEV_TYPE;
        type.SRB_Target = target;
        EXPECT_EQ(SendASPI32Command(&type), SS_NO_DEVICE);
    }
    SRB_GDEVBlock type{};
    type.SRB_Cmd = SC_GET_DEV_TYPE;
    type.SRB_Target = 4;
    EXPECT_EQ(SendASPI32Command(&type), SS_COMP);
    EXPECT_EQ(type.SRB_DeviceType, 3);
}

// The bus file lets the first INQUIRY pass and fails the second. Its sense arrives in the block at
// once and is also kept for one REQUEST SENSE.
TEST_F(AspiEmulatedTest, InjectedCheckConditionComesWithTheCommandAndFromRequestSense)
{
    useBus("faults.plist");
    const QByteArray injected = QByteArray::fromHex("70000500000000000a00000024000000");
    std::uint8_t buffer[36];
    SRB_ExecSCSICmd first = run(1, {0x12, 0, 0, 0, 36, 0}, SRB_DIR_IN, buffer, sizeof buffer);
    EXPECT_EQ(first.SRB_TargStat, 0);

    SRB_ExecSCSICmd second = run(1, {0x12, 0, 0, 0, 36, 0}, SRB_DIR_IN, buffer, sizeof buffer);
    EXPECT_EQ(second.SRB_HaStat, HASTAT_OK);
    EXPECT_EQ(second.SRB_TargStat, 2);
    // The 16 injected bytes are shorter than the sense area, so zeros must follow them.
    EXPECT_EQ(bytesOf(second.SenseArea, SENSE_LEN), injected.leftJustified(SENSE_LEN, '\0'));

    std::uint8_t sense[18];
    SRB_ExecSCSICmd request = run(1, {0x03, 0, 0, 0, 18, 0}, SRB_DIR_IN, sense, sizeof sense);
    EXPECT_EQ(request.SRB_TargStat, 0);
    // 18 bytes were asked for and 16 are there, which leaves 2.
    EXPECT_EQ(std::uint32_t(request.SRB_BufLen), 2u);
    EXPECT_EQ(bytesOf(sense, 16), injected);

    // Delivered once: the next REQUEST SENSE reports NO SENSE.
    request = run(1, {0x03, 0, 0, 0, 18, 0}, SRB_DIR_IN, sense, sizeof sense);
    EXPECT_EQ(sense[0], 0x70);
    EXPECT_EQ(sense[2], 0x00);
    EXPECT_EQ(sense[12], 0x00);
}

TEST_F(AspiEmulatedTest, BusyTwiceThenGood)
{
    useBus("faults.plist");
    // 8 is the SCSI status BUSY. The fourth round shows that the device stays ready once it has
    // recovered.
    for (std::uint8_t expected : {8, 8, 0, 0}) {
        SRB_ExecSCSICmd srb = run(2, {0, 0, 0, 0, 0, 0}, SRB_DIR_OUT, nullptr, 0);
        EXPECT_EQ(srb.SRB_TargStat, expected);
        EXPECT_EQ(srb.SRB_HaStat, HASTAT_OK);
    }
}

TEST_F(AspiEmulatedTest, DeviceStopsAnsweringSelection)
{
    useBus("faults.plist");
    // Depends on the fault set in the bus file: three commands are answered and the fourth finds
    // no device.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(run(3, {0, 0, 0, 0, 0, 0}, SRB_DIR_OUT, nullptr, 0).SRB_HaStat, HASTAT_OK);
    EXPECT_EQ(run(3, {0, 0, 0, 0, 0, 0}, SRB_DIR_OUT, nullptr, 0).SRB_HaStat, HASTAT_SEL_TO);
    SRB_GDEVBlock type{};
    type.SRB_Cmd = SC_GET_DEV_TYPE;
    type.SRB_Target = 3;
    EXPECT_EQ(SendASPI32Command(&type), SS_NO_DEVICE);
}

TEST_F(AspiEmulatedTest, IllegalRequestsCarryTheirSense)
{
    useBus("basic.plist");
    std::uint8_t buffer[36];
    // The last two bytes of senseHead point at the offending CDB byte: 3 for the INQUIRY whose
    // byte 3 is set, 1 for the one with byte 1 set, 5 for the link bit in the last byte, and 0 for
    // the opcode itself.
    const struct {
        const char* what;
        std::initializer_list<std::uint8_t> cdb;
        QByteArray senseHead; // bytes 0-2, 12-13 and 15-17 of the fixed format
    } cases[] = {
        {"unknown opcode", {0x1F, 0, 0, 0, 0, 0}, QByteArray::fromHex("7000052000c00000")},
        {"reserved byte of INQUIRY", {0x12, 0, 0, 1, 36, 0}, QByteArray::fromHex("7000052400c80003")},
        {"vital product data", {0x12, 1, 0, 0, 36, 0}, QByteArray::fromHex("7000052400c80001")},
        {"linked command", {0x00, 0, 0, 0, 0, 1}, QByteArray::fromHex("7000052400c80005")},
    };
    for (const auto& c : cases) {
        SRB_ExecSCSICmd srb = run(2, c.cdb, SRB_DIR_IN, buffer, sizeof buffer);
        EXPECT_EQ(srb.SRB_TargStat, 2) << c.what;
        const QByteArray sense = bytesOf(srb.SenseArea, 18);
        // Joins 3 + 2 + 3 bytes into the 8 that are compared.
        EXPECT_EQ(sense.left(3) + sense.mid(12, 2) + sense.mid(15, 3), c.senseHead) << c.what;
        // Fixed-format sense counts the bytes after byte 7: 8 + 10 makes the 18 read here.
        EXPECT_EQ(sense[7], 10) << c.what;
    }
}

// Byte 8 of the CDB is the number of blocks: 16 blocks of 512 bytes make 8192, which is refused,
// and 8 make 4096, which passes.
TEST_F(AspiEmulatedTest, TransfersAboveTheAdapterLimitAreRefused)
{
    useBus("faults.plist");
    std::vector<std::uint8_t> buffer(8192);
    SRB_ExecSCSICmd srb =
        makeExecBlock(3, {0x28, 0, 0, 0, 0, 0, 0, 0, 16, 0}, SRB_DIR_IN, buffer.data(), 8192);
    // Sent without waiting, because a refused request gets no completion.
    EXPECT_EQ(SendASPI32Command(&srb), SS_BUFFER_TO_BIG);
    srb = makeExecBlock(3, {0x28, 0, 0, 0, 0, 0, 0, 0, 8, 0}, SRB_DIR_IN, buffer.data(), 4096);
    EXPECT_EQ(executeAndWait(srb), SS_PENDING);
    EXPECT_EQ(srb.SRB_Status, SS_COMP);
    EXPECT_EQ(std::uint32_t(srb.SRB_BufLen), 0u);
}

} // namespace
