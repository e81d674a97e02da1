/*
 * Finds the SCSI generic nodes of the system, groups them into host adapters and runs commands on
 * them through SG_IO. The constructor does the whole discovery: sysfs, or else procfs, fills
 * m_devices, the list is sorted by address, opening is tried once per device, and m_adapters is
 * built from the outcome. Later calls add and remove no entries; they only change the open state
 * of a device. An address is looked up with deviceAt, the device is opened if it has no
 * descriptor, and execute passes the header the kernel filled in to resultOf. System access goes
 * through m_system, whose failures arrive as negative errno values.
 */
#include "platform/aspi/LinuxSgBus.h"

#include "platform/aspi/Aspi.h"

#include <QRegularExpression>
#include <QtDebug>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <scsi/sg.h>
#include <tuple>

namespace {

const QString sysfsClass = QStringLiteral("/sys/class/scsi_generic");
const QString procDevices = QStringLiteral("/proc/scsi/sg/devices");
const QString hostFolder = QStringLiteral("/sys/class/scsi_host/host%1/proc_name");
const QString devicePath = QStringLiteral("/dev/%1");
// Addresses travel in bytes of the request blocks.
constexpr int largestAddress = 0xFF;
constexpr std::uint8_t checkConditionStatus = 0x02;

// Takes the value as SgSystem returns it: -2 gives the text of error 2, ENOENT.
QString errnoText(int negativeErrno)
{
    return QString::fromLocal8Bit(std::strerror(-negativeErrno));
}

// Fills address with host, channel, target and lun, in this order. Further fields are ignored, so
// the split "H:C:T:L" and the longer procfs line both fit. A negative number fails the whole
// address, and the array may then be partly written.
bool parseAddress(const QStringList& fields, int* address)
{
    if (fields.size() < 4)
        return false;
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        address[i] = fields.at(i).toInt(&ok);
        if (!ok || address[i] < 0)
            return false;
    }
    return true;
}

} // namespace

LinuxSgBus::LinuxSgBus(std::unique_ptr<SgSystem> system, int timeoutMilliseconds)
    : m_system(std::move(system)), m_timeout(timeoutMilliseconds)
{
    discover();
}

// Members are destroyed after this body, so m_system can still close the descriptors here.
LinuxSgBus::~LinuxSgBus()
{
    for (Device& device : m_devices)
        closeDevice(device);
}

// The order matters: buildAdapters needs the list sorted, and it reads the reserved sizes that
// ensureOpen obtains.
void LinuxSgBus::discover()
{
    if (!discoverSysfs())
        discoverProc();
    // Compares numbers, not text, so target 2 comes before target 10.
    std::sort(m_devices.begin(), m_devices.end(), [](const Device& a, const Device& b) {
        return std::tie(a.host, a.channel, a.target, a.lun) < std::tie(b.host, b.channel, b.target, b.lun);
    });
    // A device that fails to open stays in the list, so that a later use can try again.
    for (Device& device : m_devices)
        ensureOpen(device);
    buildAdapters();
}

// Returns whether an sgN name was seen, not whether a device was added: names whose addresses
// cannot be read still keep the procfs fallback from running.
bool LinuxSgBus::discoverSysfs()
{
    static const QRegularExpression sgName(QStringLiteral("^sg\\d+$"));
    const QStringList names = m_system->listDirectory(sysfsClass);
    bool any = false;
    for (const QString& name : names) {
        if (!sgName.match(name).hasMatch())
            continue;
        any = true;
        // The device link resolves to .../hostH/targetH:C:T/H:C:T:L.
        const QString real =
            m_system->realPath(sysfsClass + QLatin1Char('/') + name + QStringLiteral("/device"));
        // A path ending in "/2:0:3:0" gives host 2, channel 0, target 3, lun 0. An empty path
        // yields a single empty field and is skipped.
        int address[4];
        if (!parseAddress(real.section(QLatin1Char('/'), -1).split(QLatin1Char(':')), address))
            continue;
        // The leading :: picks the format string at the top; the bare name would mean the member
        // function devicePath.
        addDevice(::devicePath.arg(name), address[0], address[1], address[2], address[3]);
    }
    return any;
}

void LinuxSgBus::discoverProc()
{
    // One line per sg device, in the order of their numbers:
    // "host chan id lun type opens qdepth busy online"; a removed device reads -1 throughout.
    const QByteArray text = m_system->readFile(procDevices);
    const QList<QByteArray> lines = text.split('\n');
    // The line index is the sg number, so lines that do not parse must be counted too: if the
    // second line is a removed device, the third is still sg2.
    for (qsizetype index = 0; index < lines.size(); ++index) {
        const QStringList fields = QString::fromLatin1(lines.at(index))
                                       .split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
        int address[4];
        if (!parseAddress(fields, address))
            continue;
        addDevice(::devicePath.arg(QStringLiteral("sg%1").arg(index)), address[0], address[1], address[2],
                  address[3]);
    }
}

// Adds a closed device with the default type and reserved size. A target or lun of 255 is kept,
// 256 is dropped. Host and channel need no such limit, because callers name an adapter by its
// index in m_adapters.
void LinuxSgBus::addDevice(const QString& path, int host, int channel, int target, int lun)
{
    if (target > largestAddress || lun > largestAddress)
        return;
    Device device;
    device.path = path;
    device.host = host;
    device.channel = channel;
    device.target = target;
    device.lun = lun;
    m_devices.append(device);
}

// Makes one pass and starts a new adapter whenever host or channel differs from the last one; in
// an unsorted list the same pair could give two adapters. The position in m_adapters is the
// adapter number the public calls take.
void LinuxSgBus::buildAdapters()
{
    for (const Device& device : m_devices) {
        if (m_adapters.isEmpty() || m_adapters.last().host != device.host ||
            m_adapters.last().channel != device.channel) {
            Adapter adapter;
            adapter.host = device.host;
            adapter.channel = device.channel;
            // Trimming removes the line end of the sysfs file. If nothing is left, host 2 is
            // called "host2", and its channel 1 "host2:1".
            QString name = QString::fromLocal8Bit(m_system->readFile(hostFolder.arg(device.host))).trimmed();
            if (name.isEmpty())
                name = QStringLiteral("host%1").arg(device.host);
            if (device.channel != 0)
                name += QStringLiteral(":%1").arg(device.channel);
            adapter.info.managerId = QStringLiteral("Linux SG");
            adapter.info.identifier = name;
            adapter.info.residualSupported = true;
            adapter.info.scsiId = defaultInitiatorId;
            adapter.info.maxTargets = 8;
            // 0 means that no open device has been seen yet; the last loop replaces it.
            adapter.info.maxTransferLength = 0;
            m_adapters.append(adapter);
        }
        HostAdapter& info = m_adapters.last().info;
        // Starts from 8 and only grows: target 3 leaves 8, target 15 gives 16. Target 255 would
        // give 256, which does not fit the byte, so the count stops at 255.
        info.maxTargets =
            std::uint8_t(std::max<int>(info.maxTargets, std::min(device.target + 1, largestAddress)));
        // Closed devices hold only the default size and are not counted. Open devices with 1048576
        // and 131072 bytes give the adapter 131072, a length both can take.
        if (device.fd >= 0 &&
            (info.maxTransferLength == 0 || std::uint32_t(device.reservedSize) < info.maxTransferLength))
            info.maxTransferLength = std::uint32_t(device.reservedSize);
    }
    for (Adapter& adapter : m_adapters) {
        if (adapter.info.maxTransferLength == 0)
            adapter.info.maxTransferLength = defaultReservedSize;
    }
}

// The flag is not reset by a later success, so a device gets one such warning in the life of the
// bus. Failed SG_IO calls are logged by execute itself and do not touch the flag.
void LinuxSgBus::logFailure(Device& device, const QString& why)
{
    if (device.failureLogged)
        return;
    device.failureLogged = true;
    qWarning("SCSI: %s: %s", qPrintable(device.path), qPrintable(why));
}

// The -1 marks the device as closed, so ensureOpen opens it anew and a second close does nothing.
void LinuxSgBus::closeDevice(Device& device)
{
    if (device.fd >= 0)
        m_system->close(device.fd);
    device.fd = -1;
}

// The new descriptor stays in a local variable until the checks have passed, and each failure
// after opening closes it. A device with fd >= 0 has therefore passed them, and its type and
// reserved size are those read at that opening.
bool LinuxSgBus::ensureOpen(Device& device)
{
    if (device.fd >= 0)
        return true;
    // Not blocking on open: a device another program holds exclusively answers EBUSY at once.
    const int fd = m_system->open(device.path, O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        logFailure(device, errnoText(fd));
        return false;
    }
    // Only the opening was to be non-blocking. F_SETFL replaces the status flags as a whole, so
    // the current ones are read first and just O_NONBLOCK is taken out. A failed read carries its
    // error over into cleared.
    const int flags = m_system->fcntl(fd, F_GETFL, 0);
    const int cleared = flags < 0 ? flags : m_system->fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    if (cleared < 0) {
        logFailure(device, errnoText(cleared));
        m_system->close(fd);
        return false;
    }
    int version = 0;
    const int versionAnswer = m_system->ioctl(fd, SG_GET_VERSION_NUM, &version);
    if (versionAnswer < 0 || version < minimumSgVersion) {
        logFailure(device,
                   versionAnswer < 0
                       ? QStringLiteral("not a SCSI generic device (%1)").arg(errnoText(versionAnswer))
                       : QStringLiteral("SCSI generic driver version %1 is too old, %2 is needed")
                             .arg(version)
                             .arg(minimumSgVersion));
        m_system->close(fd);
        return false;
    }
    sg_scsi_id id;
    std::memset(&id, 0, sizeof id);
    // An sg number can pass to another device after a removal. Asking the node for its own address
    // at each opening keeps a command from reaching the wrong target.
    const int idAnswer = m_system->ioctl(fd, SG_GET_SCSI_ID, &id);
    if (idAnswer < 0 || id.host_no != device.host || id.channel != device.channel ||
        id.scsi_id != device.target || id.lun != device.lun) {
        logFailure(device, idAnswer < 0
                               ? QStringLiteral("cannot read its SCSI address (%1)").arg(errnoText(idAnswer))
                               : QStringLiteral("answers for %1:%2:%3:%4, not for %5:%6:%7:%8")
                                     .arg(id.host_no)
                                     .arg(id.channel)
                                     .arg(id.scsi_id)
                                     .arg(id.lun)
                                     .arg(device.host)
                                     .arg(device.channel)
                                     .arg(device.target)
                                     .arg(device.lun));
        m_system->close(fd);
        return false;
    }
    // A larger reserved buffer lets big reads go through in one request; the kernel may grant less.
    int wanted = reservedSizeWanted;
    // The answer is ignored because the size really granted is read back next. If that fails or
    // gives 0, 32768 is assumed.
    m_system->ioctl(fd, SG_SET_RESERVED_SIZE, &wanted);
    int reserved = 0;
    if (m_system->ioctl(fd, SG_GET_RESERVED_SIZE, &reserved) < 0 || reserved <= 0)
        reserved = defaultReservedSize;
    device.fd = fd;
    device.type = id.scsi_type;
    device.reservedSize = reserved;
    return true;
}

// Keeps the order of m_adapters, so an index in this list is the adapter number for the other
// calls.
QList<ScsiBackend::HostAdapter> LinuxSgBus::hostAdapters() const
{
    QList<HostAdapter> list;
    for (const Adapter& adapter : m_adapters)
        list.append(adapter.info);
    return list;
}

// Turns the adapter index into its host and channel, then searches the devices. The pointer leads
// into m_devices and stays good because the list does not change after construction.
LinuxSgBus::Device* LinuxSgBus::deviceAt(int adapter, int target, int lun)
{
    if (adapter < 0 || adapter >= m_adapters.size())
        return nullptr;
    const Adapter& a = m_adapters.at(adapter);
    for (Device& device : m_devices) {
        if (device.host == a.host && device.channel == a.channel && device.target == target &&
            device.lun == lun)
            return &device;
    }
    return nullptr;
}

// Does not open the device, so the path is also given for one that is closed or could not be
// opened.
QString LinuxSgBus::devicePath(int adapter, int target, int lun) const
{
    if (adapter < 0 || adapter >= m_adapters.size())
        return {};
    const Adapter& a = m_adapters.at(adapter);
    for (const Device& device : m_devices) {
        if (device.host == a.host && device.channel == a.channel && device.target == target &&
            device.lun == lun)
            return device.path;
    }
    return {};
}

// May open the device, but sends it no command: the type comes from SG_GET_SCSI_ID at its opening.
int LinuxSgBus::deviceType(int adapter, int target, int lun)
{
    Device* device = deviceAt(adapter, target, lun);
    if (!device || !ensureOpen(*device))
        return -1;
    return device->type;
}

// The CDB and sense buffers are locals, which is enough because SG_IO returns only when the
// command has ended. The caller's data buffer is handed to the kernel directly.
ScsiBackend::Result LinuxSgBus::execute(const Request& request)
{
    Result result;
    // Until the kernel reports otherwise nothing counts as moved, so the early returns below give
    // the full length as residual.
    result.residual = request.length;
    Device* device = deviceAt(request.adapter, request.target, request.lun);
    if (!device || !ensureOpen(*device)) {
        // completion keeps its default, Done: a selection time-out is an answer of the bus, not an
        // adapter failure.
        result.hostStatus = HASTAT_SEL_TO;
        return result;
    }

    std::uint8_t cdb[ASPI_CDB_LEN];
    std::memcpy(cdb, request.cdb, std::min<std::size_t>(sizeof cdb, std::size_t(request.cdbLength)));
    std::uint8_t sense[senseBufferLength];
    std::memset(sense, 0, sizeof sense);

    sg_io_hdr header;
    // Zeroed fields matter: an iovec_count of 0 makes dxferp a plain buffer instead of a scatter
    // list, and flags of 0 ask for ordinary handling.
    std::memset(&header, 0, sizeof header);
    header.interface_id = 'S';
    // A length of 0 overrides the direction, so In with no bytes becomes SG_DXFER_NONE.
    switch (request.length == 0 ? Direction::None : request.direction) {
    case Direction::None:
        header.dxfer_direction = SG_DXFER_NONE;
        break;
    case Direction::In:
        header.dxfer_direction = SG_DXFER_FROM_DEV;
        break;
    case Direction::Out:
        header.dxfer_direction = SG_DXFER_TO_DEV;
        break;
    }
    header.cmd_len = std::uint8_t(request.cdbLength);
    header.mx_sb_len = sizeof sense;
    header.dxfer_len = request.length;
    header.dxferp = request.length ? request.buffer : nullptr;
    header.cmdp = cdb;
    header.sbp = sense;
    header.timeout = std::uint32_t(m_timeout);

    const int answer = m_system->ioctl(device->fd, SG_IO, &header);
    if (answer < 0) {
        qWarning("SCSI: %s: SG_IO failed: %s", qPrintable(device->path), qPrintable(errnoText(answer)));
        result.completion = Completion::AdapterError;
        // Only these errors close the device; after others the descriptor is kept for the next
        // request.
        if (answer == -ENODEV || answer == -ENXIO || answer == -ENOENT || answer == -EBADF) {
            // Gone: reopened (or found absent) on next use.
            closeDevice(*device);
            result.hostStatus = HASTAT_BUS_FREE;
        } else if (answer == -EINTR) {
            // hostStatus stays 0 here. The command may already have reached the device, so it is
            // not sent again.
            result.completion = Completion::Aborted;
        } else {
            result.hostStatus = HASTAT_PHASE_ERR;
        }
        return result;
    }
    return resultOf(header, sense, request.length);
}

// Looks at the host status first, then the driver status, then the target status, and returns at
// the first layer that failed, since the later ones say nothing reliable then.
ScsiBackend::Result LinuxSgBus::resultOf(const sg_io_hdr& header, const std::uint8_t* sense,
                                         std::uint32_t length) const
{
    Result result;
    // resid is signed and may lie outside the buffer. For a length of 4096, 512 stays 512, -8
    // becomes 0 and 5000 becomes 4096.
    result.residual = std::uint32_t(std::clamp<std::int64_t>(header.resid, 0, length));

    switch (header.host_status) {
    // The only case that goes on to the driver and target status below.
    case DID_OK:
        break;
    case DID_NO_CONNECT:
    case DID_BAD_TARGET:
        result.hostStatus = HASTAT_SEL_TO;
        result.residual = length;
        return result;
    case DID_TIME_OUT:
        // Our own time-out running out is not a selection time-out: the device was there.
        if (header.duration >= std::uint32_t(m_timeout)) {
            // duration and m_timeout are both in milliseconds. With a time-out of 30000, a
            // duration of 30000 comes here and keeps the reported residual; 250 takes the other
            // branch and counts as nothing moved.
            result.completion = Completion::AdapterError;
            result.hostStatus = HASTAT_COMMAND_TIMEOUT;
        } else {
            result.hostStatus = HASTAT_SEL_TO;
            result.residual = length;
        }
        return result;
    case DID_ABORT:
        result.completion = Completion::Aborted;
        return result;
    case DID_BUS_BUSY:
        result.completion = Completion::AdapterError;
        result.hostStatus = HASTAT_TIMEOUT;
        return result;
    case DID_PARITY:
        result.completion = Completion::AdapterError;
        result.hostStatus = HASTAT_PARITY_ERROR;
        return result;
    case DID_RESET:
        result.completion = Completion::AdapterError;
        result.hostStatus = HASTAT_BUS_RESET;
        return result;
    case DID_TRANSPORT_DISRUPTED:
    case DID_TRANSPORT_FAILFAST:
        result.completion = Completion::AdapterError;
        result.hostStatus = HASTAT_BUS_FREE;
        return result;
    default: // DID_ERROR, DID_BAD_INTR and the rest
        result.completion = Completion::AdapterError;
        result.hostStatus = HASTAT_PHASE_ERR;
        return result;
    }

    // The bits above the low four are dropped: 0x18 becomes 0x08, DRIVER_SENSE.
    const unsigned driver = header.driver_status & DRIVER_MASK;
    if (driver == DRIVER_TIMEOUT) {
        result.completion = Completion::AdapterError;
        result.hostStatus = HASTAT_COMMAND_TIMEOUT;
        return result;
    }
    // masked_status is the status byte shifted right by one, so 0x01 is turned back into 0x02,
    // check condition.
    const std::uint8_t status = header.status ? header.status : std::uint8_t(header.masked_status << 1);
    // A driver error counts only when the target gave no status; otherwise the target's own answer
    // is passed on as Done.
    if (driver != DRIVER_OK && driver != DRIVER_SENSE && status == 0) {
        result.completion = Completion::AdapterError;
        result.hostStatus = HASTAT_PHASE_ERR;
        return result;
    }
    result.targetStatus = status;
    // The mask removes bits 0, 6 and 7: 0x42 still counts as check condition, 0x08 does not.
    const bool senseValid = driver == DRIVER_SENSE || (status & 0x3E) == checkConditionStatus;
    // sb_len_wr is the number of sense bytes really written. The bytes are copied below, because
    // sense is a local buffer of execute.
    const int senseLength = std::min<int>(header.sb_len_wr, senseBufferLength);
    if (senseValid && senseLength > 0)
        result.sense = QByteArray(reinterpret_cast<const char*>(sense), senseLength);
    return result;
}
