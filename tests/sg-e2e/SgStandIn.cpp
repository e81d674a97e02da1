#include "tests/sg-e2e/SgStandIn.h"

#include "platform/aspi/Aspi.h"

#include <QDir>
#include <QFile>
#include <QStringList>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <scsi/sg.h>

namespace {

// The peripheral device type of "no device" (SPC): such a LUN gets no node.
constexpr int noDeviceType = 0x1F;
constexpr std::uint8_t checkCondition = 0x02;
// sg_io_hdr's host and driver statuses (the kernel's DID_ and DRIVER_ values).
constexpr unsigned short didNoConnect = 0x01;
constexpr unsigned short didBusBusy = 0x02;
constexpr unsigned short didTimeOut = 0x03;
constexpr unsigned short didAbort = 0x05;
constexpr unsigned short didParity = 0x06;
constexpr unsigned short didError = 0x07;
constexpr unsigned short didReset = 0x08;
constexpr unsigned short didTransportDisrupted = 0x0E;
constexpr unsigned short driverSense = 0x08;
// SG_FLAG_MMAP_IO of the kernel's sg.h; the C library's copy leaves it out.
constexpr unsigned int sgFlagMmapIo = 0x20;
// Also the size of the array scsiIo() copies the command into, so its check of cmd_len against
// this value keeps that copy in bounds.
constexpr int largestCdb = 16;
constexpr int smallestCdb = 6;

bool writeFile(const QString& path, const QByteArray& contents)
{
    QFile file(path);
    // Empty contents count as success, since write() then returns 0; a failed write returns -1,
    // which matches no size.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(contents) == contents.size();
}

// The adapter's view of an ending (ScsiBackend::Result) as the sg driver reports it.
unsigned short hostStatusOf(const ScsiBackend::Result& result)
{
    // The completion decides first. Done gives 0 unless the selection timed out, which gives 0x01;
    // only an adapter error goes on to the second switch.
    switch (result.completion) {
    case ScsiBackend::Completion::Done:
        return result.hostStatus == HASTAT_SEL_TO ? didNoConnect : 0;
    case ScsiBackend::Completion::Aborted:
        return didAbort;
    case ScsiBackend::Completion::AdapterError:
        break;
    }
    switch (result.hostStatus) {
    case HASTAT_TIMEOUT:
        return didBusBusy;
    case HASTAT_COMMAND_TIMEOUT:
        return didTimeOut;
    case HASTAT_BUS_RESET:
        return didReset;
    case HASTAT_PARITY_ERROR:
        return didParity;
    case HASTAT_BUS_FREE:
        return didTransportDisrupted;
    default:
        // Whatever is not named above still gives a non-zero status, so an adapter error cannot
        // pass for success.
        return didError;
    }
}

} // namespace

SgStandIn& SgStandIn::instance()
{
    // Never destroyed: descriptors are closed until the very end of the process.
    static SgStandIn* const standIn = new SgStandIn;
    return *standIn;
}

void SgStandIn::prepare()
{
    // Threads arriving while the first is still at work wait here until it has finished, so later
    // reads of the node table need no lock.
    std::call_once(m_prepared, [this] {
        const QString root = qEnvironmentVariable("PICTORIN_SG_SHIM_ROOT");
        const QString busFile = qEnvironmentVariable("PICTORIN_SG_SHIM_BUS");
        const QString discovery = qEnvironmentVariable("PICTORIN_SG_SHIM_DISCOVERY");
        const bool sysfs = discovery != QLatin1String("procfs");
        const bool procfs = discovery != QLatin1String("sysfs");
        QString reason;
        m_bus = EmulatedBus::fromFile(busFile, &reason);
        if (m_bus) {
            const QList<ScsiBackend::HostAdapter> adapters = m_bus->hostAdapters();
            for (int a = 0; a < adapters.size(); ++a) {
                for (int target = 0; target < EmulatedBus::targetCount; ++target) {
                    // Only LUN 0 is asked for. The low five bits are the device type and the upper
                    // three the qualifier: 0x05 gets a node, 0x7F fails on its type (0x1F) and
                    // 0x25 on its qualifier (1).
                    const int type = m_bus->deviceType(a, target, 0);
                    // Neither a missing device nor a LUN without one (qualifier 1 or 3) is given a node.
                    if (type < 0 || (type & 0x1F) == noDeviceType || (type >> 5) != 0)
                        continue;
                    Node node;
                    node.adapter = a;
                    node.target = target;
                    node.type = type;
                    node.maxTransfer = adapters.at(a).maxTransferLength;
                    // The order of insertion numbers the nodes: devices at adapter 0 targets 2 and
                    // 5 and at adapter 1 target 0 become sg0, sg1 and sg2.
                    m_nodes.push_back(node);
                }
            }
        }
        // The bus is tested first because layOut() uses it without a check of its own.
        if (!m_bus || !layOut(root, sysfs, procfs, &reason)) {
            std::fprintf(stderr, "sg stand-in: %s\n", qPrintable(reason));
            // With an empty table opened() records nothing, so ioctl() returns false for every
            // descriptor.
            m_nodes.clear();
        }
    });
}

// Paths are relative to root, and the first failure ends both loops through ok. With sysfs on,
// root must not hold an earlier layout: QFile::link() does not replace an existing link.
bool SgStandIn::layOut(const QString& root, bool sysfs, bool procfs, QString* reason)
{
    QDir dir(root);
    const QList<ScsiBackend::HostAdapter> adapters = m_bus->hostAdapters();
    QByteArray devices;
    bool ok = dir.mkpath(QStringLiteral("dev"));
    for (int a = 0; ok && a < adapters.size(); ++a) {
        const QString host = QStringLiteral("sys/class/scsi_host/host%1").arg(a);
        ok = dir.mkpath(host) &&
             writeFile(dir.filePath(host + QStringLiteral("/proc_name")), adapters.at(a).identifier.toUtf8() + '\n');
    }
    for (std::size_t n = 0; ok && n < m_nodes.size(); ++n) {
        const Node& node = m_nodes.at(n);
        const QString name = QStringLiteral("sg%1").arg(n);
        // Host, channel, target and LUN, with the channel fixed at 0: adapter 1, target 4 gives
        // "1:0:4:0".
        const QString address = QStringLiteral("%1:0:%2:%3").arg(node.adapter).arg(node.target).arg(node.lun);
        // host chan id lun type opens qdepth busy online
        devices += QStringLiteral("%1\t0\t%2\t%3\t%4\t0\t1\t0\t1\n")
                       .arg(node.adapter)
                       .arg(node.target)
                       .arg(node.lun)
                       .arg(node.type)
                       .toLatin1();
        ok = writeFile(dir.filePath(QStringLiteral("dev/") + name), QByteArray());
        if (ok && sysfs) {
            // As the kernel has it: the class entry links to the node's folder under the device,
            // whose "device" link leads back up to the device, named by its address.
            const QString device = QStringLiteral("sys/devices/emulated/host%1/target%1:0:%2/%3")
                                       .arg(node.adapter)
                                       .arg(node.target)
                                       .arg(address);
            // Links are resolved from the folder that holds them. For 0:0:5:0, "device" climbs
            // from sg0 past scsi_generic and 0:0:5:0 to target0:0:5, then names 0:0:5:0 again. The
            // class link climbs to sys, hence mid(4), which cuts "sys/" off the path.
            const QString nodeFolder = device + QStringLiteral("/scsi_generic/") + name;
            ok = dir.mkpath(nodeFolder) && dir.mkpath(QStringLiteral("sys/class/scsi_generic")) &&
                 QFile::link(QStringLiteral("../../../") + address, dir.filePath(nodeFolder + QStringLiteral("/device"))) &&
                 QFile::link(QStringLiteral("../../") + nodeFolder.mid(4),
                             dir.filePath(QStringLiteral("sys/class/scsi_generic/") + name));
        }
    }
    // Written after the loop, when there is one line for each node, in node order.
    if (ok && procfs)
        ok = dir.mkpath(QStringLiteral("proc/scsi/sg")) &&
             writeFile(dir.filePath(QStringLiteral("proc/scsi/sg/devices")), devices);
    if (!ok)
        *reason = QStringLiteral("cannot lay out %1").arg(root);
    return ok;
}

void SgStandIn::opened(int fd, int node)
{
    std::lock_guard lock(m_openMutex);
    // The sign is tested before the cast, which would turn -1 into a huge index. A number outside
    // the table is ignored, and its descriptor stays unknown to ioctl().
    if (node >= 0 && std::size_t(node) < m_nodes.size())
        m_openNodes[fd] = node;
}

void SgStandIn::closed(int fd)
{
    // The entry has to go because the system reuses descriptor numbers: a stale one would have
    // ioctl() answer for an unrelated file. Erasing an unknown descriptor does nothing.
    std::lock_guard lock(m_openMutex);
    m_openNodes.erase(fd);
}

bool SgStandIn::ioctl(int fd, unsigned long request, void* argument, int* answer)
{
    int index = -1;
    {
        // Released before the bus lock is taken. If the emulator closes a descriptor while it runs
        // a command, closed() needs this mutex, and holding it until then would deadlock.
        std::lock_guard lock(m_openMutex);
        const auto it = m_openNodes.find(fd);
        if (it == m_openNodes.end())
            return false;
        index = it->second;
    }
    std::lock_guard lock(m_busMutex);
    // The index is in range, since opened() checked it and the table no longer changes.
    Node& node = m_nodes.at(std::size_t(index));
    *answer = 0;
    // SG_IO tests for null in its own case. Any other request, even an unknown one, gets EFAULT
    // for a null argument before its number is looked at.
    if (!argument && request != SG_IO) {
        *answer = -EFAULT;
        return true;
    }
    switch (request) {
    case SG_GET_VERSION_NUM:
        *static_cast<int*>(argument) = driverVersion;
        break;
    case SG_GET_SCSI_ID: {
        sg_scsi_id id;
        // Cleared first so that fields not set below reach the caller as zero.
        std::memset(&id, 0, sizeof id);
        id.host_no = node.adapter;
        id.channel = 0;
        id.scsi_id = node.target;
        id.lun = node.lun;
        id.scsi_type = node.type;
        id.h_cmd_per_lun = 1;
        id.d_queue_depth = 1;
        std::memcpy(argument, &id, sizeof id);
        break;
    }
    case SG_SET_RESERVED_SIZE: {
        // With a maxTransfer of 65536, a wish for 131072 is stored as 65536; a negative one leaves
        // the old size. The size belongs to the node, so descriptors open on the same node share
        // it.
        const int wanted = *static_cast<int*>(argument);
        if (wanted < 0)
            *answer = -EINVAL;
        else
            // The kernel grants no more than the adapter moves in one request.
            node.reservedSize = int(std::min<std::uint32_t>(std::uint32_t(wanted), node.maxTransfer));
        break;
    }
    case SG_GET_RESERVED_SIZE:
        *static_cast<int*>(argument) = node.reservedSize;
        break;
    case SG_IO:
        *answer = argument ? scsiIo(node, static_cast<sg_io_hdr*>(argument)) : -EFAULT;
        break;
    default:
        // Not an sg request, and nothing the midlayer below would take for this device.
        *answer = -ENOTTY;
        break;
    }
    // True means the request was answered here, even if the answer is an error.
    return true;
}

// A negative errno means the command never ran and the header is untouched. Once it has run the
// return value is 0, and even a failure is told only in the header.
int SgStandIn::scsiIo(const Node& node, sg_io_hdr* header)
{
    // What the sg driver refuses before a request reaches the device.
    if (header->interface_id != 'S')
        return -ENOSYS;
    if (!header->cmdp || header->cmd_len < smallestCdb || header->cmd_len > largestCdb)
        return -EMSGSIZE;
    if (header->iovec_count != 0 || (header->flags & sgFlagMmapIo))
        return -EINVAL; // not offered here
    ScsiBackend::Direction direction = ScsiBackend::Direction::None;
    switch (header->dxfer_direction) {
    case SG_DXFER_NONE:
        break;
    case SG_DXFER_TO_DEV:
        direction = ScsiBackend::Direction::Out;
        break;
    case SG_DXFER_FROM_DEV:
    case SG_DXFER_TO_FROM_DEV:
        direction = ScsiBackend::Direction::In;
        break;
    default:
        return -EINVAL;
    }
    // Without a direction, dxfer_len is ignored. The reverse holds below: a direction with zero
    // length is passed on as None.
    const std::uint32_t length = direction == ScsiBackend::Direction::None ? 0 : header->dxfer_len;
    if (length > 0 && !header->dxferp)
        return -EFAULT;
    // Beyond what the host adapter moves in one request.
    if (length > node.maxTransfer)
        return -EINVAL;

    // The request only points at this copy, so it must live until execute() has returned.
    std::uint8_t cdb[largestCdb];
    std::memcpy(cdb, header->cmdp, header->cmd_len);
    ScsiBackend::Request request;
    request.adapter = node.adapter;
    request.target = node.target;
    request.lun = node.lun;
    request.cdb = cdb;
    request.cdbLength = header->cmd_len;
    request.direction = length ? direction : ScsiBackend::Direction::None;
    request.buffer = static_cast<std::uint8_t*>(header->dxferp);
    request.length = length;

    const auto start = std::chrono::steady_clock::now();
    const ScsiBackend::Result result = m_bus->execute(request);
    // The command is not interrupted; its time is judged afterwards. With a timeout of 1000, 999
    // ms passes and 1000 ms becomes didTimeOut.
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);

    header->host_status = hostStatusOf(result);
    // The driver gives up on a request that outlasts its time-out (milliseconds, 0 for none).
    if (header->timeout > 0 && std::uint64_t(elapsed.count()) >= header->timeout)
        header->host_status = didTimeOut;
    // A host status hides the target's. A check condition that arrives after the time-out is
    // reported as status 0 without sense data, and info still says SG_INFO_CHECK.
    header->status = header->host_status ? 0 : result.targetStatus;
    header->masked_status = std::uint8_t((header->status >> 1) & 0x7F);
    header->msg_status = 0;
    header->driver_status = 0;
    header->sb_len_wr = 0;
    if (header->status == checkCondition && !result.sense.isEmpty()) {
        header->driver_status = driverSense;
        // The smallest of three limits: 18 sense bytes into room for 8 gives 8. The limit of 96
        // also keeps the count within the one byte of sb_len_wr.
        const int sense = std::min<int>({int(result.sense.size()), int(header->mx_sb_len), senseBufferSize});
        if (header->sbp && sense > 0) {
            std::memcpy(header->sbp, result.sense.constData(), std::size_t(sense));
            header->sb_len_wr = std::uint8_t(sense);
        }
    }
    // Bytes not moved, never more than were asked for: a residual of 600 on a length of 512 is
    // reported as 512.
    header->resid = int(std::min(result.residual, length));
    header->duration = unsigned(elapsed.count());
    header->info = (header->status || header->host_status || header->driver_status) ? SG_INFO_CHECK : SG_INFO_OK;
    return 0;
}
