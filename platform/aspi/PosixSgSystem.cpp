#include "platform/aspi/PosixSgSystem.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

// sysfs and procfs files report a size of 4096 or 0; nothing read here is longer than this.
constexpr qint64 maximumFileSize = 64 * 1024;

} // namespace

int PosixSgSystem::open(const QString& path, int flags)
{
    int fd;
    do
        fd = ::open(QFile::encodeName(path).constData(), flags);
    while (fd < 0 && errno == EINTR);
    return fd < 0 ? -errno : fd;
}

int PosixSgSystem::close(int fd)
{
    // close(2) must not be retried on EINTR: the descriptor is gone either way.
    return ::close(fd) < 0 ? -errno : 0;
}

int PosixSgSystem::fcntl(int fd, int command, int argument)
{
    const int answer = ::fcntl(fd, command, argument);
    return answer < 0 ? -errno : answer;
}

int PosixSgSystem::ioctl(int fd, unsigned long request, void* argument)
{
    // Not retried on EINTR: SG_IO would send the command to the device a second time.
    const int answer = ::ioctl(fd, request, argument);
    return answer < 0 ? -errno : answer;
}

QByteArray PosixSgSystem::readFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    QByteArray contents = file.read(maximumFileSize);
    if (contents.isNull())
        contents = QByteArray("");
    return contents;
}

QString PosixSgSystem::realPath(const QString& path)
{
    return QFileInfo(path).canonicalFilePath();
}

QStringList PosixSgSystem::listDirectory(const QString& path)
{
    return QDir(path).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}
