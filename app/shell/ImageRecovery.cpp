/*
 * Copies of unsaved images are kept on disk by a main thread that decides what to do and a writer
 * thread that does the file work. Window changes reach keep() or drop(), which put jobs in a queue
 * that run() takes in order and hands to write(), remove() or removeFolder(). The queue, the table
 * of written files and the failure state are shared under m_mutex, while the tables of windows,
 * ids and orphan folders are used outside the writer. A lock held on each run's folder lets
 * orphans() tell folders in use from those left behind.
 */
#include "app/shell/ImageRecovery.h"

#include "app/output/OutputControl.h"
#include "app/output/RepWindow.h"
#include "platform/image/BitmapImageRep.h"
#include "platform/image/Image.h"
#include "platform/image/SaveTemporary.h"
#include "platform/image/TIFFWriter.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStorageInfo>
#include <QUrl>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

const QString lockName = QStringLiteral("lock");
const QString suffix = QStringLiteral(".tiff");
constexpr int uncompressed = 1;
// A file name may have 255 bytes; the encoded name keeps well below, whole escapes only.
constexpr int maximumEncodedName = 200;
// The execute permission is needed too: without it the files inside a folder cannot be opened,
// even by their owner.
constexpr QFileDevice::Permissions privateFolder =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;

// Opens and locks a run folder's lock file; -1 when it cannot be opened, or (wouldBlock set)
// when a running program holds it.
int lockRunFolder(const QString& folder, bool create, bool* wouldBlock = nullptr)
{
    const QByteArray path = QFile::encodeName(folder + QLatin1Char('/') + lockName);
    // Without O_CLOEXEC a started child program would inherit the descriptor and could hold the
    // lock after this program has ended.
    const int fd = ::open(path.constData(), O_RDWR | O_CLOEXEC | (create ? O_CREAT : 0), 0600);
    if (fd < 0)
        return -1;
    // LOCK_NB makes a held lock an immediate failure instead of a wait. The system drops the lock
    // when the process ends, even by a crash, so no stale lock has to be cleaned up.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (wouldBlock)
            *wouldBlock = errno == EWOULDBLOCK;
        ::close(fd);
        return -1;
    }
    return fd;
}

// Reads the number before the first hyphen, so "12-Scan.tiff" gives 12. A name that does not start
// with a number gives 0, which no image has, as ids start at 1.
quint64 idOfFile(const QString& fileName)
{
    return fileName.section(QLatin1Char('-'), 0, 0).toULongLong();
}

} // namespace

ImageRecovery::ImageRecovery(const QString& folder) : m_root(QDir::cleanPath(folder))
{
    // Started in the body, when every member that run() uses has been constructed. No folder is
    // made yet; that waits for the first image to keep.
    m_writer = std::thread([this] { run(); });
}

ImageRecovery::~ImageRecovery()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Stopping does not discard jobs: run() returns only when the queue is empty, so the join
        // below waits for all queued writes and removals.
        m_stop = true;
    }
    m_wake.notify_all();
    m_writer.join();
    releaseOrphans();
    if (m_lockFd < 0)
        return;
    // Nothing left to recover: this run leaves no trace.
    const QDir run(m_runFolder);
    // Copies of images still unsaved keep the folder alive for a later start. The folder is
    // removed before the lock is closed, so no other program can take it for an orphan in between.
    if (run.entryList({QStringLiteral("*") + suffix}, QDir::Files).isEmpty())
        removeFolder(m_runFolder);
    ::close(m_lockFd);
}

bool ImageRecovery::isEnabled() const
{
    // The lock is needed because fail() may change this state from the writer thread.
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_enabled;
}

QString ImageRecovery::failureReason() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_failure;
}

bool ImageRecovery::openRunFolder(QString* reason)
{
    if (m_lockFd >= 0)
        return true;
    // Process numbers are used again over time, so 64 random bits follow, padded to 16 hexadecimal
    // digits: process 4711 with the random value 255 gives "4711-00000000000000ff".
    const QString token = QStringLiteral("%1-%2")
                              .arg(QCoreApplication::applicationPid())
                              .arg(QRandomGenerator::global()->generate64(), 16, 16, QLatin1Char('0'));
    const QString run = m_root + QLatin1Char('/') + token;
    // Cleared so that an error left by an earlier call is not reported as the reason; if mkpath()
    // sets none, the general text is used.
    errno = 0;
    if (!QDir().mkpath(run)) {
        *reason = errno ? QString::fromLocal8Bit(std::strerror(errno))
                        : QStringLiteral("The folder cannot be created.");
        return false;
    }
    // Scans are private: only this user may read them.
    QFile::setPermissions(m_root, privateFolder);
    QFile::setPermissions(run, privateFolder);
    m_lockFd = lockRunFolder(run, true);
    if (m_lockFd < 0) {
        *reason = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    // Set only once the lock is held. The writer reads it without the mutex, which works because
    // it is set before the first Keep job is queued and does not change afterwards.
    m_runFolder = run;
    return true;
}

void ImageRecovery::watch(OutputControl* controller)
{
    if (!controller || m_ids.contains(controller))
        return;
    // Ids are not reused within a run, so a late job for a closed image cannot touch the file of a
    // newer one.
    m_ids.insert(controller, m_nextId++);
    if (RepWindow* window = controller->window()) {
        window->installEventFilter(this);
        m_windows.insert(window, controller);
        connect(window, &QObject::destroyed, this, [this, window] { m_windows.remove(window); });
    }
    // The order matters: drop() looks up the id, so it must run before the entry is removed. The
    // pointer serves only as a key here, as the controller is already being destroyed.
    connect(controller, &QObject::destroyed, this, [this, controller] {
        drop(controller);
        m_ids.remove(controller);
        for (auto it = m_windows.begin(); it != m_windows.end();) {
            if (it.value() == controller)
                it = m_windows.erase(it);
            else
                ++it;
        }
    });
    // An image already unsaved before it was watched sends no further ModifiedChange event, so its
    // first copy is queued here.
    if (controller->isImageUnsaved())
        keep(controller);
}

bool ImageRecovery::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::ModifiedChange) {
        if (OutputControl* controller = m_windows.value(watched)) {
            if (controller->isImageUnsaved())
                keep(controller);
            else
                drop(controller);
        }
    }
    // The event is only observed; the window still handles it.
    return QObject::eventFilter(watched, event);
}

void ImageRecovery::keep(OutputControl* controller)
{
    // Controllers not passed to watch() have no id and are ignored, as is everything once the
    // recovery is off.
    if (!controller || !m_ids.contains(controller) || !isEnabled() || !controller->theImage())
        return;
    QString reason;
    if (!openRunFolder(&reason)) {
        fail(QStringLiteral("%1 (%2)").arg(reason, m_root));
        return;
    }
    Job job;
    job.kind = Job::Kind::Keep;
    job.id = m_ids.value(controller);
    job.name = controller->imageName();
    // The pages are shared, not copied: the writer only reads them.
    job.pages = controller->theImage()->pages();
    if (job.pages.isEmpty())
        return;
    enqueue(std::move(job));
}

void ImageRecovery::drop(OutputControl* controller)
{
    // Unlike keep(), this does not ask isEnabled(): copies written before a failure must still go
    // when their images are saved or closed.
    const auto it = m_ids.constFind(controller);
    if (it == m_ids.constEnd())
        return;
    Job job;
    job.kind = Job::Kind::Drop;
    job.id = it.value();
    enqueue(std::move(job));
}

void ImageRecovery::enqueue(Job job)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Only the newest state of an image matters: an older write still waiting goes.
        if (job.kind != Job::Kind::RemoveOrphans) {
            // With Keep 3 and Keep 5 waiting, a new Keep 3 leaves Keep 5, Keep 3. A Drop also
            // removes the waiting Keep but is queued itself, since an earlier copy may already be
            // on disk or just being written.
            m_jobs.erase(std::remove_if(m_jobs.begin(), m_jobs.end(),
                                        [&job](const Job& queued) {
                                            return queued.kind == Job::Kind::Keep && queued.id == job.id;
                                        }),
                         m_jobs.end());
        }
        m_jobs.push_back(std::move(job));
    }
    m_wake.notify_one();
}

void ImageRecovery::waitForWriter()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // An empty queue is not enough, as the last job may have been taken out and still be running;
    // m_busy covers that time.
    m_idle.wait(lock, [this] { return m_jobs.empty() && !m_busy; });
}

QStringList ImageRecovery::keptFiles() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    QStringList files = m_files.values();
    files.sort();
    return files;
}

void ImageRecovery::run()
{
    for (;;) {
        Job job;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stop || !m_jobs.empty(); });
            // Reached with an empty queue only after m_stop was set, because the wait ends for no
            // other reason.
            if (m_jobs.empty())
                return; // stopped, with everything done
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
            // Set under the same lock that takes the job out, so waitForWriter() never sees an
            // empty queue and an idle writer while a job is in hand.
            m_busy = true;
        }
        switch (job.kind) {
        case Job::Kind::Keep:
            write(job);
            break;
        case Job::Kind::Drop:
            remove(job.id);
            break;
        case Job::Kind::RemoveOrphans:
            for (const QString& folder : std::as_const(job.orphanFolders))
                removeFolder(folder);
            break;
        }
        job = Job(); // the pages go here, on the writer, not under the lock
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_busy = false;
        }
        m_idle.notify_all();
    }
}

void ImageRecovery::write(const Job& job)
{
    // Checked again because a failure may have turned the recovery off while this job was waiting.
    if (!isEnabled())
        return;
    const QString path = m_runFolder + QLatin1Char('/') + fileNameFor(job.id, job.name);
    QList<const BitmapImageRep*> pages;
    qint64 bytes = 0;
    for (const std::shared_ptr<BitmapImageRep>& page : job.pages) {
        pages.append(page.get());
        // The raw size of the pages, used only to recognise a full disk: three planes of 1,000,000
        // bytes count as 3,000,000.
        bytes += qint64(page->bytesPerPlane()) * page->numberOfPlanes();
    }
    errno = 0;
    if (!TIFFWriter(uncompressed, 0).toFile(pages, path)) {
        // Saved at once, since the disk query below may change errno.
        const int error = errno;
        QStorageInfo disk(m_runFolder);
        QString reason;
        if (error == ENOSPC || (disk.isValid() && disk.bytesAvailable() < bytes))
            reason = QStringLiteral("The disk is full.");
        else if (error != 0)
            reason = QString::fromLocal8Bit(std::strerror(error));
        else
            reason = QStringLiteral("The file could not be written.");
        fail(QStringLiteral("%1 (%2)").arg(reason, m_runFolder));
        return;
    }
    QString previous;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // An image whose name has changed gets a new path, such as "4-b.tiff" after "4-a.tiff".
        // The old file goes only after the new one is complete, so one copy is there throughout;
        // with an unchanged path there is nothing to remove, as the old path is the new file.
        previous = m_files.value(job.id);
        m_files.insert(job.id, path);
    }
    if (!previous.isEmpty() && previous != path)
        QFile::remove(previous);
}

void ImageRecovery::remove(quint64 id)
{
    QString path;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Empty when no copy was written, for example because the waiting Keep was taken out of
        // the queue.
        path = m_files.take(id);
    }
    if (!path.isEmpty())
        QFile::remove(path);
}

// Called from the main thread by keep() and from the writer by write(). Nothing turns the recovery
// on again, and m_reported lets only the first reason through to the log and the signal.
void ImageRecovery::fail(const QString& reason)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_enabled = false;
        if (m_reported)
            return;
        m_reported = true;
        m_failure = reason;
    }
    qWarning().noquote() << QStringLiteral("Unsaved images are no longer kept for recovery: %1").arg(reason);
    // Told on the main thread, after whatever it is doing now.
    QMetaObject::invokeMethod(
        this, [this, reason] { Q_EMIT recoveryFailed(m_root, reason); }, Qt::QueuedConnection);
}

QList<ImageRecovery::Orphan> ImageRecovery::orphans()
{
    QList<Orphan> found;
    const QDir root(m_root);
    const QStringList runs = root.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& run : runs) {
        const QString folder = root.filePath(run);
        // Folders already held from an earlier call are skipped, so a second call returns only
        // images not offered before.
        if (folder == m_runFolder || std::any_of(m_orphanFolders.cbegin(), m_orphanFolders.cend(),
                                                 [&folder](const auto& held) { return held.first == folder; }))
            continue;
        bool busy = false;
        // The lock file is created if absent, so a folder that lost it can still be claimed.
        const int fd = lockRunFolder(folder, true, &busy);
        if (fd < 0) {
            if (!busy)
                qWarning().noquote() << QStringLiteral("Recovery folder %1 cannot be read").arg(folder);
            continue; // a running program's own
        }
        SaveTemporary::removeStaleTemporaries(folder);
        QStringList files = QDir(folder).entryList({QStringLiteral("*") + suffix}, QDir::Files);
        // Sorted by number, as the order by name would put "10-" before "2-".
        std::sort(files.begin(), files.end(),
                  [](const QString& a, const QString& b) { return idOfFile(a) < idOfFile(b); });
        int kept = 0;
        for (const QString& file : std::as_const(files)) {
            Orphan orphan;
            orphan.path = QDir(folder).filePath(file);
            orphan.name = nameOfFile(file);
            orphan.image = Image::imageWithContentsOfFile(orphan.path);
            if (!orphan.image || orphan.image->pageCount() == 0) {
                qWarning().noquote() << QStringLiteral("Recovery file %1 cannot be read; it is left as it is")
                                            .arg(orphan.path);
                continue;
            }
            // The longer side becomes 96 pixels: a first page of 960 by 480 gives 96 by 48.
            orphan.thumbnail = orphan.image->pages().constFirst()->toQImage().scaled(
                ThumbnailSize, ThumbnailSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
            found.append(orphan);
            ++kept;
        }
        if (kept == 0 && files.isEmpty()) {
            // An ended run with nothing in it.
            removeFolder(folder);
            ::close(fd);
            continue;
        }
        // The descriptor stays open on purpose, as closing it gives up the lock that keeps other
        // running programs from offering the same images.
        m_orphanFolders.append({folder, fd});
    }
    return found;
}

void ImageRecovery::discardOrphans()
{
    if (m_orphanFolders.isEmpty())
        return;
    Job job;
    job.kind = Job::Kind::RemoveOrphans;
    // The job gets its own list of paths, because releaseOrphans() clears m_orphanFolders right
    // after.
    for (const auto& held : std::as_const(m_orphanFolders))
        job.orphanFolders.append(held.first);
    enqueue(std::move(job));
    // The writer removes them; the locks are no longer needed once they are queued.
    releaseOrphans();
}

void ImageRecovery::releaseOrphans()
{
    // Closing gives up the locks but leaves the files, so a later orphans() call can find them
    // again.
    for (const auto& held : std::as_const(m_orphanFolders))
        ::close(held.second);
    m_orphanFolders.clear();
}

void ImageRecovery::removeFolder(const QString& folder)
{
    QDir(folder).removeRecursively();
}

QString ImageRecovery::fileNameFor(quint64 id, const QString& name)
{
    // Characters such as "/" become escapes, so any image name fits in one file name: id 7 and
    // "Scan 1" give "7-Scan%201.tiff". With up to 20 digits, the hyphen and the suffix, the
    // longest result has 226 bytes.
    QByteArray encoded = QUrl::toPercentEncoding(name);
    if (encoded.size() > maximumEncodedName) {
        encoded.truncate(maximumEncodedName);
        // No escape cut in two.
        const qsizetype percent = encoded.lastIndexOf('%');
        // After a cut to 200 bytes, an escape starting at 197 is whole and stays; one starting at
        // 198 or 199 lacks digits and is cut off. A shortened name cannot be restored in full by
        // nameOfFile().
        if (percent >= 0 && percent > encoded.size() - 3)
            encoded.truncate(percent);
    }
    return QString::number(id) + QLatin1Char('-') + QString::fromLatin1(encoded) + suffix;
}

QString ImageRecovery::nameOfFile(const QString& fileName)
{
    // Takes everything after the first hyphen, so hyphens in the image name survive: "7-a-b.tiff"
    // gives "a-b".
    QString encoded = fileName.section(QLatin1Char('-'), 1);
    if (encoded.endsWith(suffix))
        encoded.chop(suffix.size());
    return QUrl::fromPercentEncoding(encoded.toLatin1());
}
