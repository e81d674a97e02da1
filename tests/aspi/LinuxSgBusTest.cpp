// LinuxSgBus through its system-call seam: discovery, opening checks and the sg_io_hdr mapping.

#include "platform/aspi/LinuxSgBus.h"

#include "FakeSgSystem.h"
#include "platform/aspi/Aspi.h"

#include <cerrno>
#include <fcntl.h>
#include <gtest/gtest.h>

namespace {

// Global because a Qt message handler is a plain function pointer and cannot carry a reference to
// the fixture.
QStringList logged;

void capture(QtMsgType, const QMessageLogContext&, const QString& message)
{
    logged.append(message);
}

constexpr int timeoutMs = 30000;

// A test first scripts the fake through m_system, then calls build, which hands it over to the
// bus. From then on the fake is reachable only through m_fake. Log messages are captured for the
// whole life of the fixture, so tests can count them.
class LinuxSgBusTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        logged.clear();
        m_previous = qInstallMessageHandler(capture);
        m_system = std::make_unique<FakeSgSystem>();
    }
    void TearDown() override { qInstallMessageHandler(m_previous); }

    LinuxSgBus& build()
    {
        // Taken before the move, which leaves m_system null. When build is called again, the
        // previous bus and its fake are destroyed by the assignment below, and m_fake already
        // points to the new one.
        m_fake = m_system.get();
        m_bus = std::make_unique<LinuxSgBus>(std::move(m_system), timeoutMs);
        return *m_bus;
    }

    std::unique_ptr<FakeSgSystem> m_system;
    // Not owned; valid as long as m_bus lives, since the bus holds the fake.
    FakeSgSystem* m_fake = nullptr;
    std::unique_ptr<LinuxSgBus> m_bus;
    QtMessageHandler m_previous = nullptr;
};

// The devices are added out of order, yet the adapters must come out sorted by host and then
// channel: 0/0 with sg1, 0/1 with sg2, and 1/0 with both sg0 and sg10.
TEST_F(LinuxSgBusTest, SysfsDevicesGroupedIntoAdaptersByHostAndChannel)
{
    m_system->addSysfsDevice(QStringLiteral("sg10"), 1, 0, 4, 0, 6);
    m_system->addSysfsDevice(QStringLiteral("sg0"), 1, 0, 3, 0, 3);
    m_system->addSysfsDevice(QStringLiteral("sg1"), 0, 0, 2, 0, 0);
    m_system->addSysfsDevice(QStringLiteral("sg2"), 0, 1, 12, 0, 6);
    // A folder entry without a device link has no address, so it must not add a fourth adapter.
    m_system->folders[QStringLiteral("/sys/class/scsi_generic")].append(QStringLiteral("not-a-device"));
    // The trailing newline must not end up in the identifier. Host 0 takes this name, with ":1"
    // appended for its second channel, while host 1 has no such file and falls back to "host1".
    m_system->files[QStringLiteral("/sys/class/scsi_host/host0/proc_name")] = "sym53c8xx\n";
    // Only one of the two devices on host 1 gets the smaller buffer. The limit holds for the
    // adapter as a whole, so it must fit its weakest device.
    m_system->devices[QStringLiteral("/dev/sg0")].reserved = 65536;
    LinuxSgBus& bus = build();

    const QList<ScsiBackend::HostAdapter> adapters = bus.hostAdapters();
    ASSERT_EQ(adapters.size(), 3);
    EXPECT_EQ(adapters[0].identifier, QStringLiteral("sym53c8xx"));
    EXPECT_EQ(adapters[1].identifier, QStringLiteral("sym53c8xx:1"));
    EXPECT_EQ(adapters[2].identifier, QStringLiteral("host1"));
    EXPECT_EQ(adapters[0].managerId, QStringLiteral("Linux SG"));
    EXPECT_TRUE(adapters[0].residualSupported);
    // One more than the highest target number found: the device sits at target 12, so targets 0 to
    // 12 are counted.
    EXPECT_EQ(adapters[1].maxTargets, 13);
    EXPECT_EQ(adapters[2].maxTransferLength, 65536u);  // the smaller reserved buffer
    EXPECT_EQ(adapters[0].maxTransferLength, 131072u); // what the kernel granted

    EXPECT_EQ(bus.deviceType(0, 2, 0), 0);
    EXPECT_EQ(bus.deviceType(1, 12, 0), 6);
    EXPECT_EQ(bus.deviceType(2, 3, 0), 3);
    EXPECT_EQ(bus.deviceType(2, 4, 0), 6);
    // No device at target 5, and in the next line no adapter 3, as three adapters are numbered 0
    // to 2. Both answer -1 instead of failing.
    EXPECT_EQ(bus.deviceType(2, 5, 0), -1);
    EXPECT_EQ(bus.deviceType(3, 4, 0), -1);

    // Opened without blocking, then switched to blocking for SG_IO.
    EXPECT_EQ(m_fake->lastOpenFlags & O_ACCMODE, O_RDWR);
    EXPECT_TRUE(m_fake->lastOpenFlags & O_NONBLOCK);
    for (int flags : m_fake->fileFlags)
        EXPECT_FALSE(flags & O_NONBLOCK);
}

// Nothing is listed in the sysfs folder, so the devices come from the proc table. The position of
// a line gives the sg number: the row of -1 is an empty slot that still counts, which makes the
// third line sg2 and not sg1. Hosts 0 and 2 then become adapters 0 and 1, without a gap.
TEST_F(LinuxSgBusTest, ProcListIsTheFallback)
{
    m_system->files[QStringLiteral("/proc/scsi/sg/devices")] = "0\t0\t1\t0\t6\t1\t2\t0\t1\n"
                                                               "-1\t-1\t-1\t-1\t-1\t-1\t-1\t-1\t-1\n"
                                                               "2\t0\t5\t0\t3\t1\t2\t0\t1\n";
    // The devices must report the same address as the table, since a device that answers for
    // another address is refused. Channel and LUN keep their zero defaults.
    for (auto [path, host, target] : {std::tuple{"/dev/sg0", 0, 1}, std::tuple{"/dev/sg2", 2, 5}}) {
        FakeSgSystem::Device& device = m_system->devices[QLatin1String(path)];
        device.id.host_no = host;
        device.id.scsi_id = target;
        device.id.scsi_type = target == 1 ? 6 : 3;
    }
    LinuxSgBus& bus = build();
    ASSERT_EQ(bus.hostAdapters().size(), 2);
    EXPECT_EQ(bus.deviceType(0, 1, 0), 6);
    EXPECT_EQ(bus.deviceType(1, 5, 0), 3);
}

TEST_F(LinuxSgBusTest, UnusableDevicesAreLoggedOnceAndAbsent)
{
    // Each case starts with a working device and breaks one thing. The first two fail in open; the
    // other two open properly and are refused by what the driver then reports, so their descriptor
    // has to be closed again.
    const struct {
        const char* what;
        void (*spoil)(FakeSgSystem::Device&);
        const char* message;
    } cases[] = {
        {"permission", [](FakeSgSystem::Device& d) { d.openError = EACCES; }, "/dev/sg0: Permission denied"},
        {"busy", [](FakeSgSystem::Device& d) { d.openError = EBUSY; }, "/dev/sg0: Device or resource busy"},
        {"old driver", [](FakeSgSystem::Device& d) { d.version = 20137; }, "version 20137 is too old"},
        {"other address", [](FakeSgSystem::Device& d) { d.id.scsi_id = 5; },
         "answers for 0:0:5:0, not for 0:0:3:0"},
    };
    for (const auto& c : cases) {
        logged.clear();
        // A fresh fake for each case, since build has moved the previous one into its bus and the
        // open count must start at zero.
        m_system = std::make_unique<FakeSgSystem>();
        m_system->addSysfsDevice(QStringLiteral("sg0"), 0, 0, 3, 0, 6);
        c.spoil(m_system->devices[QStringLiteral("/dev/sg0")]);
        LinuxSgBus& bus = build();
        // The adapter stays listed although its only device is unusable, so adapter numbers don't
        // depend on permissions or on who holds a device.
        EXPECT_EQ(bus.hostAdapters().size(), 1) << c.what;
        EXPECT_EQ(bus.deviceType(0, 3, 0), -1) << c.what;
        const std::uint8_t cdb[6] = {0, 0, 0, 0, 0, 0};
        ScsiBackend::Request request;
        request.target = 3;
        request.cdb = cdb;
        request.cdbLength = 6;
        const ScsiBackend::Result result = bus.execute(request);
        EXPECT_EQ(result.completion, ScsiBackend::Completion::Done) << c.what;
        // An unusable device looks like an empty address: the request finishes normally, but the
        // selection times out.
        EXPECT_EQ(result.hostStatus, HASTAT_SEL_TO) << c.what;
        // Listing, type query and execute each meet the same failure, yet the log gets one line.
        // The open count below shows that the silence comes from not repeating the message and not
        // from giving up on the device.
        ASSERT_EQ(logged.size(), 1) << c.what;
        EXPECT_TRUE(logged[0].contains(QLatin1String(c.message))) << qPrintable(logged[0]);
        EXPECT_TRUE(m_fake->fileFlags.isEmpty()) << c.what << ": descriptor left open";
        EXPECT_GE(m_fake->opens, 3) << c.what << ": tried again on each use";
    }
}

// Adds one device at 0:0:2:0 and builds the bus at once, so these tests script the device
// afterwards through device().
class LinuxSgBusIoTest : public LinuxSgBusTest {
protected:
    void SetUp() override
    {
        LinuxSgBusTest::SetUp();
        m_system->addSysfsDevice(QStringLiteral("sg0"), 0, 0, 2, 0, 6);
        build();
    }
    // A reference into the fake's own table, so whatever is set here applies from the next ioctl,
    // even on a descriptor that is already open.
    FakeSgSystem::Device& device() { return m_fake->devices[QStringLiteral("/dev/sg0")]; }

    ScsiBackend::Result run(ScsiBackend::Direction direction, std::uint8_t* buffer, std::uint32_t length,
                            const std::uint8_t* cdb, int cdbLength)
    {
        // Adapter and LUN keep the defaults of Request; only the target is set, to match the
        // device added in SetUp.
        ScsiBackend::Request request;
        request.target = 2;
        request.cdb = cdb;
        request.cdbLength = cdbLength;
        request.direction = direction;
        request.buffer = buffer;
        request.length = length;
        return m_bus->execute(request);
    }
};

TEST_F(LinuxSgBusIoTest, RequestIsPassedThroughExactly)
{
    std::uint8_t buffer[600];
    // The length bytes agree with the table below: 0x02 and 0x58 are 2 * 256 + 88 = 600, and the
    // other CDB carries 36.
    const std::uint8_t read[10] = {0x25, 0, 0, 0, 0, 0, 0, 0x02, 0x58, 0};
    const std::uint8_t set[10] = {0x24, 0, 0, 0, 0, 0, 0, 0, 36, 0};
    const std::uint8_t ready[6] = {0, 0, 0, 0, 0, 0};
    // The last case asks for direction Out with no data. The header must then say SG_DXFER_NONE,
    // so the transfer length counts as well as the requested direction.
    const struct {
        ScsiBackend::Direction direction;
        const std::uint8_t* cdb;
        int cdbLength;
        std::uint32_t length;
        int sgDirection;
    } cases[] = {
        {ScsiBackend::Direction::In, read, 10, 600, SG_DXFER_FROM_DEV},
        {ScsiBackend::Direction::Out, set, 10, 36, SG_DXFER_TO_DEV},
        {ScsiBackend::Direction::None, ready, 6, 0, SG_DXFER_NONE},
        {ScsiBackend::Direction::Out, ready, 6, 0, SG_DXFER_NONE},
    };
    for (const auto& c : cases) {
        run(c.direction, c.length ? buffer : nullptr, c.length, c.cdb, c.cdbLength);
        const sg_io_hdr& io = m_fake->lastIo;
        EXPECT_EQ(io.interface_id, 'S');
        EXPECT_EQ(io.dxfer_direction, c.sgDirection);
        EXPECT_EQ(m_fake->lastCdb, QByteArray(reinterpret_cast<const char*>(c.cdb), c.cdbLength));
        EXPECT_EQ(io.dxfer_len, c.length);
        // Compares the pointer and not the contents: the caller's own buffer is handed to the
        // driver, without a copy in between.
        EXPECT_EQ(io.dxferp, c.length ? buffer : nullptr);
        EXPECT_EQ(io.mx_sb_len, LinuxSgBus::senseBufferLength);
        EXPECT_EQ(io.timeout, std::uint32_t(timeoutMs));
    }
}

// The table feeds raw sg results through a 100-byte read and checks what the adapter would have
// reported. Failures to select the target still count as Done, with the reason in the host status,
// while trouble during the command is an AdapterError.
TEST_F(LinuxSgBusIoTest, OutcomesAreMappedToTheAdaptersView)
{
    using C = ScsiBackend::Completion;
    const QByteArray sense = QByteArray::fromHex("70000500000000000a000000240000c80003");
    const struct {
        const char* what;
        unsigned short host, driver;
        // The masked status is the SCSI status shifted right by one bit. When only that is filled
        // in, the full value has to be rebuilt: 0x01 becomes 2, check condition.
        unsigned char status, masked;
        bool withSense;
        // Never trusted beyond the buffer: a resid of 500 on 100 bytes is reported as 100.
        int resid;
        // In milliseconds, and it decides what DID_TIME_OUT means. After 250 ms the target never
        // answered selection; after the full 30000 ms the command itself ran out of time.
        unsigned duration;
        C completion;
        std::uint8_t hostStatus, targetStatus;
        // When no target was reached, this is the whole length of 100 even though the driver left
        // resid at 0, because no data moved.
        std::uint32_t residual;
    } cases[] = {
        {"good", 0, 0, 0, 0, false, 0, 5, C::Done, HASTAT_OK, 0, 0},
        {"short read", 0, 0, 0, 0, false, 40, 5, C::Done, HASTAT_OK, 0, 40},
        {"resid beyond the buffer", 0, 0, 0, 0, false, 500, 5, C::Done, HASTAT_OK, 0, 100},
        {"check condition", 0, LinuxSgBus::DRIVER_SENSE, 0x02, 0x01, true, 100, 5, C::Done, HASTAT_OK, 2,
         100},
        {"masked status only", 0, 0, 0, 0x01, false, 0, 5, C::Done, HASTAT_OK, 2, 0},
        {"busy", 0, 0, 0x08, 0x04, false, 100, 5, C::Done, HASTAT_OK, 8, 100},
        {"no connect", LinuxSgBus::DID_NO_CONNECT, 0, 0, 0, false, 0, 5, C::Done, HASTAT_SEL_TO, 0, 100},
        {"bad target", LinuxSgBus::DID_BAD_TARGET, 0, 0, 0, false, 0, 5, C::Done, HASTAT_SEL_TO, 0, 100},
        {"selection time-out", LinuxSgBus::DID_TIME_OUT, 0, 0, 0, false, 0, 250, C::Done, HASTAT_SEL_TO, 0,
         100},
        {"command time-out", LinuxSgBus::DID_TIME_OUT, 0, 0, 0, false, 100, timeoutMs, C::AdapterError,
         HASTAT_COMMAND_TIMEOUT, 0, 100},
        {"driver time-out", 0, LinuxSgBus::DRIVER_TIMEOUT, 0, 0, false, 100, 5, C::AdapterError,
         HASTAT_COMMAND_TIMEOUT, 0, 100},
        {"driver error", 0, 0x04, 0, 0, false, 100, 5, C::AdapterError, HASTAT_PHASE_ERR, 0, 100},
        {"bus busy", LinuxSgBus::DID_BUS_BUSY, 0, 0, 0, false, 100, 5, C::AdapterError, HASTAT_TIMEOUT, 0,
         100},
        {"parity", LinuxSgBus::DID_PARITY, 0, 0, 0, false, 100, 5, C::AdapterError, HASTAT_PARITY_ERROR, 0,
         100},
        {"error", LinuxSgBus::DID_ERROR, 0, 0, 0, false, 100, 5, C::AdapterError, HASTAT_PHASE_ERR, 0, 100},
        {"reset", LinuxSgBus::DID_RESET, 0, 0, 0, false, 100, 5, C::AdapterError, HASTAT_BUS_RESET, 0, 100},
        {"transport gone", LinuxSgBus::DID_TRANSPORT_FAILFAST, 0, 0, 0, false, 100, 5, C::AdapterError,
         HASTAT_BUS_FREE, 0, 100},
        {"abort", LinuxSgBus::DID_ABORT, 0, 0, 0, false, 100, 5, C::Aborted, HASTAT_OK, 0, 100},
    };
    std::uint8_t buffer[100];
    const std::uint8_t cdb[6] = {0x08, 0, 0, 0, 1, 0};
    for (const auto& c : cases) {
        // Captures the current case by reference, so it may run only within this round of the
        // loop; the next round replaces it before another request is sent.
        device().respond = [&](sg_io_hdr& io) {
            io.host_status = c.host;
            io.driver_status = c.driver;
            io.status = c.status;
            io.masked_status = c.masked;
            io.resid = c.resid;
            io.duration = c.duration;
            if (c.withSense) {
                // Written into the sense buffer that the bus supplied. The 18 bytes must fit it,
                // and sb_len_wr tells the bus how many of them are valid.
                std::memcpy(io.sbp, sense.constData(), sense.size());
                io.sb_len_wr = std::uint8_t(sense.size());
            }
        };
        const ScsiBackend::Result result = run(ScsiBackend::Direction::In, buffer, sizeof buffer, cdb, 6);
        EXPECT_EQ(result.completion, c.completion) << c.what;
        EXPECT_EQ(result.hostStatus, c.hostStatus) << c.what;
        EXPECT_EQ(result.targetStatus, c.targetStatus) << c.what;
        EXPECT_EQ(result.residual, c.residual) << c.what;
        // Without written sense the result must be empty, so bytes from an earlier case cannot
        // show up again.
        EXPECT_EQ(result.sense, c.withSense ? sense : QByteArray()) << c.what;
    }
}

// Two kinds of failed SG_IO calls are told apart. ENOMEM is a plain adapter error, while ENODEV
// means that the device has gone, so its descriptor is closed and the next request opens the
// device again.
TEST_F(LinuxSgBusIoTest, FailedCallsAreAdapterErrorsAndAVanishedDeviceIsReopened)
{
    const std::uint8_t cdb[6] = {0, 0, 0, 0, 0, 0};
    device().ioError = ENOMEM;
    ScsiBackend::Result result = run(ScsiBackend::Direction::None, nullptr, 0, cdb, 6);
    EXPECT_EQ(result.completion, ScsiBackend::Completion::AdapterError);
    EXPECT_EQ(result.hostStatus, HASTAT_PHASE_ERR);

    // Taken after the first request, so the opens of discovery and first use are already included.
    // The final difference of one is then the reopening alone, which also shows that the ENODEV
    // call went through an existing descriptor.
    const int opensBefore = m_fake->opens;
    device().ioError = ENODEV;
    result = run(ScsiBackend::Direction::None, nullptr, 0, cdb, 6);
    EXPECT_EQ(result.completion, ScsiBackend::Completion::AdapterError);
    EXPECT_EQ(result.hostStatus, HASTAT_BUS_FREE);
    EXPECT_TRUE(m_fake->fileFlags.isEmpty());

    device().ioError = 0;
    result = run(ScsiBackend::Direction::None, nullptr, 0, cdb, 6);
    EXPECT_EQ(result.completion, ScsiBackend::Completion::Done);
    EXPECT_EQ(result.hostStatus, HASTAT_OK);
    EXPECT_EQ(m_fake->opens, opensBefore + 1);
    EXPECT_EQ(logged.size(), 2); // each failed call is named in the log
}

} // namespace
