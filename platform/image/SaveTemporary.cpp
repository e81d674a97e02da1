#include "platform/image/SaveTemporary.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// ".<target name>.pictorin-save-<pid>-<tag>[.<target suffix>]"
constexpr const char* Marker = ".pictorin-save-";
constexpr int TagLength = 6;
constexpr int NameAttempts = 16;
// The target's suffix is kept (a converter may go by it) unless it is unreasonably long.
constexpr int MaximumSuffixLength = 16;

const QRegularExpression& temporaryPattern()
{
    static const QRegularExpression pattern(
        QStringLiteral("^\\..*\\.pictorin-save-([1-9][0-9]{0,9})-[A-Za-z0-9]{%1}(\\.[^.]+)?$")
            .arg(TagLength));
    return pattern;
}

QString randomTag()
{
    static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QString tag;
    for (int i = 0; i < TagLength; ++i)
        tag += QLatin1Char(letters[QRandomGenerator::global()->bounded(int(sizeof letters - 1))]);
    return tag;
}

// A name within the file system's limit: the target's part is shortened first, it is only there
// for the user to recognise.
QString temporaryName(const QFileInfo& target)
{
    QString base = target.fileName();
    QString suffix = target.suffix();
    if (suffix.size() > MaximumSuffixLength)
        suffix.clear();
    const QString tail = QLatin1String(Marker) + QString::number(::getpid()) + QLatin1Char('-') +
                         randomTag() + (suffix.isEmpty() ? QString() : QLatin1Char('.') + suffix);
    while (!base.isEmpty() && QFile::encodeName(QLatin1Char('.') + base + tail).size() > NAME_MAX)
        base.chop(1);
    return QLatin1Char('.') + base + tail;
}

bool isRunning(pid_t pid)
{
    return pid == ::getpid() || ::kill(pid, 0) == 0 || errno == EPERM;
}

} // namespace

SaveTemporary::SaveTemporary(const QString& target) : m_target(target) {}

SaveTemporary::~SaveTemporary()
{
    cancel();
}

bool SaveTemporary::isTemporaryName(const QString& fileName, pid_t* writer)
{
    const QRegularExpressionMatch match = temporaryPattern().match(fileName);
    if (!match.hasMatch())
        return false;
    bool ok = false;
    const qlonglong pid = match.captured(1).toLongLong(&ok);
    if (!ok || pid <= 0 || pid > qlonglong(INT_MAX))
        return false;
    if (writer)
        *writer = pid_t(pid);
    return true;
}

int SaveTemporary::removeStaleTemporaries(const QString& folder)
{
    const int dirFd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0)
        return 0;
    const int listFd = ::fcntl(dirFd, F_DUPFD_CLOEXEC, 0);
    DIR* dir = listFd >= 0 ? ::fdopendir(listFd) : nullptr;
    if (!dir) {
        if (listFd >= 0)
            ::close(listFd);
        ::close(dirFd);
        return 0;
    }
    int removed = 0;
    while (const dirent* entry = ::readdir(dir)) {
        pid_t writer = 0;
        // Most names of a big folder are passed over without decoding them.
        if (std::strstr(entry->d_name, Marker) == nullptr ||
            !isTemporaryName(QFile::decodeName(entry->d_name), &writer) || isRunning(writer))
            continue;
        struct stat named;
        if (::fstatat(dirFd, entry->d_name, &named, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(named.st_mode) ||
            named.st_uid != ::geteuid())
            continue;
        // Read-write: a shared folder's locks may need it for an exclusive lock.
        const int fd = ::openat(dirFd, entry->d_name, O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (fd < 0)
            continue;
        // A writer elsewhere (another PID namespace, another machine on a shared folder) still
        // holds its lock. A lock that cannot be taken for any reason keeps the file.
        struct stat opened;
        const bool same =
            ::fstat(fd, &opened) == 0 && opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
        const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
        if (same && !held && ::unlinkat(dirFd, entry->d_name, 0) == 0)
            ++removed;
        ::close(fd);
    }
    ::closedir(dir);
    ::close(dirFd);
    return removed;
}

bool SaveTemporary::open()
{
    if (m_fd >= 0)
        return true;
    if (m_target.isEmpty())
        return false;
    QFileInfo target(m_target);
    if (target.isSymLink())
        target = QFileInfo(target.symLinkTarget());
    // A target named like a temporary would be taken for a stale one by the next save.
    if (target.isDir() || isTemporaryName(target.fileName()))
        return false;
    m_target = target.absoluteFilePath();
    const QString folder = target.absolutePath();
    removeStaleTemporaries(folder);

    for (int attempt = 0; attempt < NameAttempts; ++attempt) {
        const QString path = folder + QLatin1Char('/') + temporaryName(target);
        // 0666 less the umask, as any new file gets.
        const int fd = ::open(QFile::encodeName(path).constData(),
                              O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return false;
        }
        // Where locks are not supported the writer's PID alone keeps the file.
        ::flock(fd, LOCK_EX | LOCK_NB);
        struct stat created;
        if (::fstat(fd, &created) == 0)
            m_newFileMode = created.st_mode & 07777;
        m_fd = fd;
        m_path = path;
        return true;
    }
    return false;
}

bool SaveTemporary::commit()
{
    if (m_fd < 0)
        return false;
    const QByteArray path = QFile::encodeName(m_path);
    const QByteArray target = QFile::encodeName(m_target);
    // By name: a writer that went by the name may have put a new file there.
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    struct stat written;
    bool ok = fd >= 0 && ::fstat(fd, &written) == 0 && S_ISREG(written.st_mode);
    if (ok) {
        struct stat existing;
        const mode_t mode =
            ::stat(target.constData(), &existing) == 0 ? existing.st_mode & 07777 : m_newFileMode;
        ::fchmod(fd, mode);
        // The data must be on the disk before the new file takes the old one's name.
        ok = ::fsync(fd) == 0;
    }
    if (fd >= 0)
        ::close(fd);
    if (!ok || ::rename(path.constData(), target.constData()) != 0) {
        cancel();
        return false;
    }
    m_path.clear();
    // The new name itself is on the disk once the folder is.
    const int dirFd = ::open(QFile::encodeName(QFileInfo(m_target).absolutePath()).constData(),
                             O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    close();
    return true;
}

void SaveTemporary::cancel()
{
    if (!m_path.isEmpty()) {
        ::unlink(QFile::encodeName(m_path).constData());
        m_path.clear();
    }
    close();
}

void SaveTemporary::close()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}
