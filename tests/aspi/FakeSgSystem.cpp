/*
 * Plays the part of the kernel from tables that a test fills in. Paths are looked up in maps, open
 * hands out descriptors that lead back to a device entry, and ioctl answers from that entry or
 * passes the header to its respond function. What the caller did stays behind in public fields for
 * the test to inspect. Failures are returned as negative errno values, not through errno itself.
 */
#include "FakeSgSystem.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>

void FakeSgSystem::addSysfsDevice(const QString& name, int host, int channel, int target, int lun, int type)
{
    // The address is carried by the link target: host 1, channel 0, target 4, LUN 0 ends in
    // "host1/target1:0:4/1:0:4:0". The same numbers go into the device's id, so both sources agree
    // until a test changes one.
    folders[QStringLiteral("/sys/class/scsi_generic")].append(name);
    links[QStringLiteral("/sys/class/scsi_generic/%1/device").arg(name)] =
        QStringLiteral("/sys/devices/pci0000:00/host%1/target%1:%2:%3/%1:%2:%3:%4")
            .arg(host)
            .arg(channel)
            .arg(target)
            .arg(lun);
    Device& device = devices[QStringLiteral("/dev/") + name];
    device.id.host_no = host;
    device.id.channel = channel;
    device.id.scsi_id = target;
    device.id.lun = lun;
    device.id.scsi_type = type;
}

int FakeSgSystem::open(const QString& path, int flags)
{
    ++opens;
    lastOpenFlags = flags;
    if (!devices.contains(path))
        return -ENOENT;
    if (devices[path].openError)
        return -devices[path].openError;
    const int fd = m_nextFd++;
    m_open[fd] = path;
    // O_CLOEXEC is left out because it belongs to the descriptor, and a real F_GETFL doesn't
    // report it.
    fileFlags[fd] = flags & ~(O_CLOEXEC);
    return fd;
}

int FakeSgSystem::close(int fd)
{
    if (!m_open.remove(fd))
        return -EBADF;
    // With the entry gone, an empty fileFlags means that no descriptor is open, which tests use to
    // detect leaks.
    fileFlags.remove(fd);
    return 0;
}

int FakeSgSystem::fcntl(int fd, int command, int argument)
{
    if (!m_open.contains(fd))
        return -EBADF;
    if (command == F_GETFL)
        return fileFlags[fd];
    if (command == F_SETFL) {
        fileFlags[fd] = argument;
        return 0;
    }
    return -EINVAL;
}

int FakeSgSystem::ioctl(int fd, unsigned long request, void* argument)
{
    if (!m_open.contains(fd))
        return -EBADF;
    // Looked up on each call, so a test can change a device while it is open and the next ioctl
    // sees it.
    Device& device = devices[m_open[fd]];
    switch (request) {
    case SG_GET_VERSION_NUM:
        *static_cast<int*>(argument) = device.version;
        return 0;
    case SG_GET_SCSI_ID:
        std::memcpy(argument, &device.id, sizeof device.id);
        return 0;
    case SG_SET_RESERVED_SIZE:
        // A request can shrink the buffer but not grow it: with 131072 available, asking for
        // 262144 leaves 131072, and asking for 65536 gives 65536.
        device.reserved = std::min(device.reserved, *static_cast<int*>(argument));
        return 0;
    case SG_GET_RESERVED_SIZE:
        *static_cast<int*>(argument) = device.reserved;
        return 0;
    case SG_IO: {
        auto* header = static_cast<sg_io_hdr*>(argument);
        // Recorded before the error check, so failing calls can be inspected too. The CDB bytes
        // are copied because the header only points to memory of the caller.
        lastIo = *header;
        lastCdb = QByteArray(reinterpret_cast<const char*>(header->cmdp), header->cmd_len);
        if (device.ioError)
            return -device.ioError;
        if (device.respond)
            device.respond(*header);
        return 0;
    }
    default:
        return -ENOTTY;
    }
}

QByteArray FakeSgSystem::readFile(const QString& path)
{
    return files.value(path);
}

QString FakeSgSystem::realPath(const QString& path)
{
    return links.value(path);
}

QStringList FakeSgSystem::listDirectory(const QString& path)
{
    return folders.value(path);
}
