// The emulated devices as a driver meets them: CDB checks, data phases, sense handling and faults.

#include "ProbeDevice.h"
#include "emulator/EmulatedBus.h"
#include "emulator/EmulatedDeviceFactory.h"
#include "emulator/EmulatedFault.h"
#include "platform/aspi/Aspi.h"

#include <QByteArray>
#include <gtest/gtest.h>
#include <vector>

namespace {

using Direction = ScsiBackend::Direction;
using Completion = ScsiBackend::Completion;

// Sends raw SCSI commands to emulated devices and checks status, sense, data and residual counts.
// The fixture loads a new bus for each test, and run() turns a CDB, a direction and a length into
// one request on it, returning the outcome as an Exchange. Tables of cases cover refused commands,
// failed data phases and good commands. The later tests depend on state the device carries from
// one command to the next: pending sense, reservations and fault counters. There the order of the
// run() calls is part of the test.
constexpr int disc = 2;
constexpr int processor = 4;

// What one command left behind. The data is cut to the moved length, so its size can be compared
// as well as its bytes.
struct Exchange {
    ScsiBackend::Result result;
    QByteArray data; // the bytes the device moved into the buffer
};

class EmulatedDeviceTest : public ::testing::Test {
protected:
    // The bus is rebuilt before each test, so sense, reservations and faults do not leak between
    // tests. A fatal failure here keeps the test body from running with a null bus.
    void SetUp() override
    {
        QString reason;
        m_bus = EmulatedBus::fromFile(QStringLiteral(PICTORIN_TEST_BUSES "/basic.plist"), &reason);
        ASSERT_TRUE(m_bus) << qPrintable(reason);
    }

    // Runs one command and returns its result with the bytes moved. For length 0 the request
    // carries a null buffer, as an initiator with no data phase would send.
    Exchange run(int target, const QByteArray& cdb, Direction direction, std::uint32_t length, int lun = 0)
    {
        // One extra byte sits behind the buffer the device is told about. It must still hold 0xEE
        // afterwards, which exposes a write past the end.
        std::vector<std::uint8_t> buffer(length + 1, 0xEE);
        ScsiBackend::Request request;
        request.target = target;
        request.lun = lun;
        request.cdb = reinterpret_cast<const std::uint8_t*>(cdb.constData());
        request.cdbLength = int(cdb.size());
        request.direction = direction;
        request.buffer = length ? buffer.data() : nullptr;
        request.length = length;
        Exchange exchange;
        exchange.result = m_bus->execute(request);
        EXPECT_EQ(buffer[length], 0xEE) << "written past the buffer";
        // The moved count is the length minus the residual. Capping the residual at the length
        // keeps the unsigned subtraction from wrapping: with length 36, a residual of 40 gives 0
        // bytes, not a huge count.
        exchange.data = QByteArray(reinterpret_cast<const char*>(buffer.data()),
                                   qsizetype(length - std::min(length, exchange.result.residual)));
        return exchange;
    }

    // Owns the devices too, so pointers from device() are valid only until this is replaced.
    std::unique_ptr<EmulatedBus> m_bus;
};

QByteArray hex(const char* text)
{
    return QByteArray::fromHex(text);
}

TEST_F(EmulatedDeviceTest, MalformedCommandsAreRefusedLikeARealTarget)
{
    // The sense text is read as key, ASC, then bytes 15-17. In 0524c80001 the key is 05 (illegal
    // request) and the ASC 24 (invalid field in CDB). The byte c8 combines 80 (field pointer
    // valid), 40 (error in the CDB), 08 (bit number valid) and bit 0, and 0001 is the byte offset:
    // bit 0 of byte 1, the EVPD bit of INQUIRY. The diagnostic page case has 80 without 40,
    // because the bad byte lies in the parameter list.
    const struct {
        const char* what;
        int target;
        QByteArray cdb;
        Direction direction;
        std::uint32_t length;
        // The LUN of the selection, separate from the one in the top three bits of CDB byte 1.
        // With 20 in that byte the CDB names LUN 1: selecting LUN 0 is a mismatch (ASC 24), while
        // selecting LUN 1 agrees and fails only because that unit is unsupported (ASC 25).
        int lun;
        // CHECK CONDITION sense: key, ASC and the sense-key specific bytes 15-17 ("" when none)
        const char* sense;
    } cases[] = {
        {"vendor opcode nobody registered", processor, hex("c00000000000"), Direction::None, 0, 0,
         "0520c00000"},
        {"reserved group", processor, hex("60000000000000000000"), Direction::None, 0, 0, "0520c00000"},
        {"vital product data", processor, hex("120100002400"), Direction::In, 36, 0, "0524c80001"},
        {"page code without EVPD", processor, hex("120080002400"), Direction::In, 36, 0, "0524c00002"},
        {"reserved bit of TEST UNIT READY", processor, hex("000010000000"), Direction::None, 0, 0,
         "0524cc0002"},
        {"LUN bits that differ from the selection", processor, hex("002000000000"), Direction::None, 0, 0,
         "0524cf0001"},
        {"unsupported logical unit", processor, hex("002000000000"), Direction::None, 0, 1, "0525"},
        {"flag without link", processor, hex("000000000002"), Direction::None, 0, 0, "0524c90005"},
        {"reserved control bit", processor, hex("000000000004"), Direction::None, 0, 0, "0524ca0005"},
        {"extent reservation", processor, hex("160100000000"), Direction::None, 0, 0, "0524c80001"},
        {"third-party reservation", processor, hex("171000000000"), Direction::None, 0, 0, "0524cc0001"},
        {"diagnostic page", processor, hex("1d0000000400"), Direction::Out, 4, 0, "0526800000"},
        {"reserved byte of REQUEST SENSE", processor, hex("030001001200"), Direction::In, 18, 0,
         "0524c80002"},
        {"read past the last block", disc, hex("28000000006300000200"), Direction::In, 1024, 0, "0521"},
        {"capacity at an address without PMI", disc, hex("25000000000100000000"), Direction::In, 8, 0,
         "0524c00002"},
    };
    for (const auto& c : cases) {
        const Exchange exchange = run(c.target, c.cdb, c.direction, c.length, c.lun);
        // A refused command is still a completed exchange for the adapter. The refusal shows in
        // the target status, where 2 is CHECK CONDITION.
        ASSERT_EQ(exchange.result.completion, Completion::Done) << c.what;
        EXPECT_EQ(exchange.result.targetStatus, 2) << c.what;
        const QByteArray& sense = exchange.result.sense;
        ASSERT_EQ(sense.size(), 18) << c.what;
        EXPECT_EQ(quint8(sense[0]), 0x70) << c.what;
        // The additional length counts the bytes after byte 7, so 18 bytes of sense give 10.
        EXPECT_EQ(sense[7], 10) << c.what;
        QByteArray seen = sense.mid(2, 1) + sense.mid(12, 1);
        // Byte 15 is zero when there is no field pointer, which leaves the two-byte form such as
        // 0521 for a read that starts at block 99 of 100 and asks for two.
        if (sense[15] != 0)
            seen += sense.mid(15, 3);
        EXPECT_EQ(seen.toHex(), QByteArray(c.sense)) << c.what;
        // Handing the sense back with the result does not use it up. The device keeps it for a
        // later REQUEST SENSE.
        EXPECT_EQ(m_bus->device(0, c.target)->pendingSense(), sense) << c.what;
    }
}

TEST_F(EmulatedDeviceTest, DataPhasesTheInitiatorDidNotSetUpFailInTheAdapter)
{
    // These fail with a host status, not a target status. INQUIRY is a six-byte opcode, so ten
    // bytes are a phase error, and the other cases disagree about direction or size. Data in fills
    // the buffer before the overrun is reported, so 10 of 36 bytes arrive, whereas an oversized
    // parameter list moves nothing.
    const struct {
        const char* what;
        QByteArray cdb;
        Direction direction;
        std::uint32_t length;
        std::uint8_t hostStatus;
        std::uint32_t moved;
    } cases[] = {
        {"INQUIRY in a 10-byte CDB", hex("12000000240000000000"), Direction::In, 36, HASTAT_PHASE_ERR, 0},
        {"data in, initiator set up data out", hex("120000002400"), Direction::Out, 36, HASTAT_DO_DU, 0},
        {"data in, no buffer", hex("120000002400"), Direction::None, 0, HASTAT_DO_DU, 0},
        {"more data than the buffer holds", hex("120000002400"), Direction::In, 10, HASTAT_DO_DU, 10},
        {"parameter list longer than the buffer", hex("1d0000000800"), Direction::Out, 4, HASTAT_DO_DU, 0},
    };
    for (const auto& c : cases) {
        const Exchange exchange = run(processor, c.cdb, c.direction, c.length);
        EXPECT_EQ(exchange.result.completion, Completion::AdapterError) << c.what;
        EXPECT_EQ(exchange.result.hostStatus, c.hostStatus) << c.what;
        EXPECT_EQ(c.length - exchange.result.residual, c.moved) << c.what;
    }
}

TEST_F(EmulatedDeviceTest, GoodCommandsMoveWhatTheyShould)
{
    const QByteArray noSense = hex("700000000000000a0000000000000000000000");
    const struct {
        const char* what;
        int target;
        QByteArray cdb;
        Direction direction;
        std::uint32_t length;
        int lun;
        // The exact bytes expected. READ CAPACITY returns the address of the last block, not the
        // count: 00000063 is 99 for a disc of 100 blocks, followed by 00000200 for 512 bytes each.
        // The READ (6) case starts at block 62 hex, which is 98, so its two blocks end exactly at
        // the end of the disc.
        QByteArray data;
    } cases[] = {
        {"REQUEST SENSE with allocation 0 gives four bytes", processor, hex("030000000000"), Direction::In,
         18, 0, hex("70000000")},
        {"REQUEST SENSE without pending sense", processor, hex("030000001200"), Direction::In, 18, 0,
         noSense.left(18)},
        {"REQUEST SENSE at an unsupported LUN", processor, hex("032000001200"), Direction::In, 18, 1,
         hex("700005000000000a00000000250000000000")},
        {"INQUIRY at an unsupported LUN", processor, hex("122000000100"), Direction::In, 1, 1, hex("7f")},
        {"INQUIRY with allocation 0", processor, hex("120000000000"), Direction::In, 36, 0, QByteArray()},
        {"self-test", processor, hex("1d0400000000"), Direction::Out, 0, 0, QByteArray()},
        {"READ CAPACITY", disc, hex("25000000000000000000"), Direction::In, 8, 0, hex("0000006300000200")},
        {"READ (6) of two blocks", disc, hex("080000620200"), Direction::In, 1024, 0, QByteArray(1024, '\0')},
        {"READ (10) with DPO and FUA", disc, hex("28180000000000000200"), Direction::In, 1024, 0,
         QByteArray(1024, '\0')},
        {"READ (10) of no blocks", disc, hex("28000000000000000000"), Direction::In, 16, 0, QByteArray()},
    };
    for (const auto& c : cases) {
        const Exchange exchange = run(c.target, c.cdb, c.direction, c.length, c.lun);
        ASSERT_EQ(exchange.result.completion, Completion::Done) << c.what;
        EXPECT_EQ(exchange.result.targetStatus, 0) << c.what;
        EXPECT_EQ(exchange.data, c.data) << c.what;
        // Moving less than the buffer holds is no error, only a residual. REQUEST SENSE with
        // allocation 0 moves 4 of 18 bytes and leaves 14.
        EXPECT_EQ(exchange.result.residual, c.length - c.data.size()) << c.what;
    }
}

TEST_F(EmulatedDeviceTest, SenseIsKeptForOneRequestSenseAndClearedByAnyOtherCommand)
{
    const QByteArray requestSense = hex("030000001200");
    // INQUIRY with the EVPD bit set is refused, which leaves sense pending for the next command.
    ASSERT_EQ(run(processor, hex("120100002400"), Direction::In, 36).result.targetStatus, 2);
    Exchange sense = run(processor, requestSense, Direction::In, 18);
    EXPECT_EQ(sense.data.mid(12, 1), hex("24"));
    // The first REQUEST SENSE consumed the pending sense, so the second reports key 0 and ASC 0.
    sense = run(processor, requestSense, Direction::In, 18);
    EXPECT_EQ(sense.data.mid(2, 1) + sense.data.mid(12, 1), hex("0000"));

    ASSERT_EQ(run(processor, hex("120100002400"), Direction::In, 36).result.targetStatus, 2);
    // TEST UNIT READY succeeds despite the pending sense and discards it, so the REQUEST SENSE
    // after it finds nothing.
    EXPECT_EQ(run(processor, hex("000000000000"), Direction::None, 0).result.targetStatus, 0);
    sense = run(processor, requestSense, Direction::In, 18);
    EXPECT_EQ(sense.data.mid(2, 1) + sense.data.mid(12, 1), hex("0000"));
}

TEST_F(EmulatedDeviceTest, ReservationsMayRepeat)
{
    EmulatedDevice* device = m_bus->device(0, processor);
    // The sequence opens with a RELEASE while nothing is reserved, which must succeed, and then
    // reserves twice. A second RESERVE from the same initiator is not a conflict.
    for (const char* cdb : {"170000000000", "160000000000", "160000000000"})
        EXPECT_EQ(run(processor, hex(cdb), Direction::None, 0).result.targetStatus, 0) << cdb;
    EXPECT_TRUE(device->isReserved());
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(run(processor, hex("170000000000"), Direction::None, 0).result.targetStatus, 0);
    EXPECT_FALSE(device->isReserved());
}

TEST_F(EmulatedDeviceTest, FaultsStrikeTheCountedCommandsInOrder)
{
    EmulatedDevice* device = m_bus->device(0, processor);
    EmulatedFault busy(EmulatedFault::Kind::Busy);
    busy.setOpcode(0x00);
    busy.setTimes(2);
    EmulatedFault check(EmulatedFault::Kind::CheckCondition);
    check.setOpcode(0x12);
    // Lets one matching command through before the fault strikes. With two strikes after that, the
    // second and third INQUIRY fail and the fourth succeeds.
    check.setAfter(1);
    check.setTimes(2);
    check.setSense(hex("7000060000000006000000002900"));
    device->addFault(busy);
    device->addFault(check);

    const QByteArray ready = hex("000000000000");
    const QByteArray inquiry = hex("120000002400");
    // The two commands are interleaved to show that each fault counts only its own opcode. If the
    // first TEST UNIT READY counted towards the INQUIRY fault, the first INQUIRY would already
    // fail. Status 8 is BUSY and 2 is CHECK CONDITION.
    const struct {
        // Refers to the arrays above without copying, so they have to outlive the table.
        const QByteArray& cdb;
        std::uint8_t status;
    } sequence[] = {{ready, 8},   {inquiry, 0}, {ready, 8},  {inquiry, 2},
                    {inquiry, 2}, {ready, 0},   {inquiry, 0}};
    int step = 0;
    for (const auto& s : sequence) {
        const Exchange exchange = run(processor, s.cdb, s.cdb == inquiry ? Direction::In : Direction::None,
                                      s.cdb == inquiry ? 36 : 0);
        EXPECT_EQ(exchange.result.targetStatus, s.status) << "step " << step;
        if (s.status == 2) {
            EXPECT_EQ(exchange.result.sense, check.sense()) << "step " << step;
        }
        ++step;
    }
}

TEST_F(EmulatedDeviceTest, NewDeviceKindsPlugIntoTheBusFile)
{
    // The kind has to be registered before the description is read, because its Type is looked up
    // by this name.
    EmulatedDeviceFactory::registerKind(QStringLiteral("Probe"),
                                        [] { return std::make_unique<ProbeDevice>(); });
    EXPECT_TRUE(EmulatedDeviceFactory::kinds().contains(QStringLiteral("Probe")));
    // The target is given as text, so the builder has to convert it to a number itself.
    QVariantMap device{{QStringLiteral("Target"), QStringLiteral("3")},
                       {QStringLiteral("Type"), QStringLiteral("Probe")},
                       {QStringLiteral("Picture"), QStringLiteral("beds/page.png")}};
    QVariantMap adapter{{QStringLiteral("Devices"), QVariantList{device}}};
    QString reason;
    auto bus = EmulatedBus::fromDescription(QVariantMap{{QStringLiteral("Adapters"), QVariantList{adapter}}},
                                            QStringLiteral("/srv/buses"), &reason);
    ASSERT_TRUE(bus) << qPrintable(reason);
    // run() talks to m_bus, so the new bus has to take the place of the fixture's.
    m_bus = std::move(bus);
    auto* probe = static_cast<ProbeDevice*>(m_bus->device(0, 3));
    // The relative picture path is resolved against the folder passed to fromDescription.
    EXPECT_EQ(probe->picture(), QStringLiteral("/srv/buses/beds/page.png"));
    EXPECT_EQ(m_bus->deviceType(0, 3, 0), ProbeDevice::peripheralTypeScanner);

    // The probe answers this vendor command with its picture path, cut to the 8 bytes allowed in
    // CDB byte 4.
    Exchange exchange = run(3, hex("c10000000800"), Direction::In, 8);
    EXPECT_EQ(exchange.result.targetStatus, 0);
    EXPECT_EQ(exchange.data, QByteArray("/srv/bus"));
    // The same opcode in ten bytes is a phase error, so a device's own commands are held to a CDB
    // length too.
    exchange = run(3, hex("c1000000080000000000"), Direction::In, 8);
    EXPECT_EQ(exchange.result.hostStatus, HASTAT_PHASE_ERR);

    exchange = run(3, hex("12000000ff00"), Direction::In, 255);
    // The allocation allows 255 bytes but only 40 exist: the 36 standard ones and 4 vendor bytes.
    // The additional length counts what follows byte 4, hence 35.
    EXPECT_EQ(exchange.data.size(), 40);
    EXPECT_EQ(exchange.data[4], 35); // additional length follows the vendor bytes
    EXPECT_EQ(exchange.data.right(4), QByteArray(4, '\x5A'));
}

} // namespace
