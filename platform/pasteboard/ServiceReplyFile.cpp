#include "platform/pasteboard/ServiceReplyFile.h"

#include "platform/bundle/Bundle.h"
#include "platform/image/BitmapImageRep.h"
#include "platform/image/TIFFWriter.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

constexpr int replySeals = F_SEAL_SEAL | F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE;
// Released at a time: small against a scan, large against the cost of one release.
constexpr uintptr_t releaseBytes = uintptr_t(8) << 20;

QString cannotHandOver(int error)
{
    return Bundle::localizedString(QStringLiteral("Cannot hand over the image: %1"))
        .arg(QString::fromLocal8Bit(std::strerror(error)));
}

// Gives back the whole pages of a pixel store that the writer is done with, a few megabytes at a
// time (each release costs the other threads' address translations a flush). The store is one
// private anonymous block of the bitmap's own; its pages read as zeros afterwards, and the block
// is freed as usual. Strips come in store order, so everything below `released` is gone.
class PageRelease {
public:
    explicit PageRelease(const unsigned char* store)
        : m_page(uintptr_t(::sysconf(_SC_PAGESIZE))), m_released(roundUp(uintptr_t(store)))
    {}

    void operator()(const unsigned char* data, qsizetype bytes)
    {
        const uintptr_t end = roundDown(uintptr_t(data) + uintptr_t(bytes));
        const uintptr_t begin = std::max(m_released, roundUp(uintptr_t(data)));
        if (end <= begin || end - begin < releaseBytes)
            return;
        ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_DONTNEED);
        m_released = end;
    }

private:
    uintptr_t roundUp(uintptr_t at) const { return (at + m_page - 1) & ~(m_page - 1); }
    uintptr_t roundDown(uintptr_t at) const { return at & ~(m_page - 1); }

    uintptr_t m_page;
    uintptr_t m_released;
};

} // namespace

ServiceReplyFile::~ServiceReplyFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

ServiceReplyFile::ServiceReplyFile(ServiceReplyFile&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}

ServiceReplyFile& ServiceReplyFile::operator=(ServiceReplyFile&& other) noexcept
{
    if (this != &other) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = std::exchange(other.m_fd, -1);
    }
    return *this;
}

int ServiceReplyFile::newFile(QString& error)
{
    const int fd = ::memfd_create("pictorin-service-reply", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0)
        error = cannotHandOver(errno);
    return fd;
}

bool ServiceReplyFile::seal(int fd, QString& error)
{
    if (::fcntl(fd, F_ADD_SEALS, replySeals) < 0 || ::lseek(fd, 0, SEEK_SET) < 0) {
        error = cannotHandOver(errno);
        return false;
    }
    return true;
}

ServiceReplyFile ServiceReplyFile::withData(const QByteArray& data, QString& error)
{
    ServiceReplyFile file(newFile(error));
    if (!file.isValid() || !writeData(data, file.m_fd, error) || !seal(file.m_fd, error))
        return {};
    return file;
}

ServiceReplyFile ServiceReplyFile::withTIFFOf(std::shared_ptr<BitmapImageRep> bitmap, QString& error)
{
    ServiceReplyFile file(newFile(error));
    if (!file.isValid() || !writeTIFF(std::move(bitmap), file.m_fd, error) || !seal(file.m_fd, error))
        return {};
    return file;
}

bool ServiceReplyFile::writeTIFFIntoFile(std::shared_ptr<BitmapImageRep> bitmap, int fd, QString& error)
{
    return isNewFileForWriting(fd, error) && writeTIFF(std::move(bitmap), fd, error);
}

bool ServiceReplyFile::writeDataIntoFile(const QByteArray& data, int fd, QString& error)
{
    return isNewFileForWriting(fd, error) && writeData(data, fd, error);
}

// Only what the caller could write itself: its own empty file, never a device, pipe or socket
// (where writing could block the program) and never what is there already.
bool ServiceReplyFile::isNewFileForWriting(int fd, QString& error)
{
    struct stat info {};
    const int flags = ::fcntl(fd, F_GETFL);
    if (fd < 0 || ::fstat(fd, &info) < 0 || flags < 0 || !S_ISREG(info.st_mode) || info.st_size != 0 ||
        (flags & O_ACCMODE) == O_RDONLY || (flags & O_APPEND)) {
        error =
            Bundle::localizedString(QStringLiteral("The file for the image must be a new, empty file open "
                                                   "for writing."));
        return false;
    }
    return true;
}

bool ServiceReplyFile::writeData(const QByteArray& data, int fd, QString& error)
{
    const char* next = data.constData();
    qsizetype left = data.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, next, size_t(left));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            error = cannotHandOver(written < 0 ? errno : EIO);
            return false;
        }
        next += written;
        left -= written;
    }
    return true;
}

bool ServiceReplyFile::writeTIFF(std::shared_ptr<BitmapImageRep> bitmap, int fd, QString& error)
{
    if (!bitmap) {
        error = Bundle::localizedString(QStringLiteral("The service gave no TIFF image."));
        return false;
    }
    // Only a bitmap held here alone may lose its pixels on the way.
    const bool release = bitmap.use_count() == 1;
    PageRelease pageRelease(bitmap->bitmapData());
    const TIFFWriter writer(BitmapImageRep::TIFFCompressionNone, 0.0f);
    errno = 0;
    const bool written = release ? writer.toFileDescriptor({bitmap.get()}, fd, std::ref(pageRelease))
                                 : writer.toFileDescriptor({bitmap.get()}, fd);
    const int writeError = errno;
    bitmap.reset();
    if (!written)
        error = cannotHandOver(writeError ? writeError : EIO);
    return written;
}
