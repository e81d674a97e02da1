#pragma once

#include <QHash>
#include <QImage>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

class BitmapImageRep;
class Image;
class OutputControl;

// Keeps a copy of every unsaved image on the disk, so that a crash or a kill loses no scan. Each
// image window that is marked unsaved has an uncompressed TIFF (all its pages) in this run's
// folder of the recovery folder, written on a thread of its own right after the image arrived and
// renamed into place when complete; the copy goes when the image is saved or its window closes.
//
//     <recovery folder>/<run>/lock                       held (flock) while the program runs
//     <recovery folder>/<run>/<n>-<image name>.tiff       one per unsaved image
//
// A run folder whose lock nobody holds belongs to a program that ended without closing its
// windows: orphans() finds its images for the offer at the next start. A folder that cannot be
// written (full disk, no permission) turns the recovery off with one recoveryFailed() signal;
// the images themselves are never touched. Main thread only, apart from the writer.
class ImageRecovery : public QObject {
    Q_OBJECT
public:
    // An image found in a run folder left behind.
    struct Orphan {
        QString path;
        QString name;
        std::shared_ptr<Image> image;
        QImage thumbnail;
    };
    static constexpr int ThumbnailSize = 96;

    // folder: the recovery folder (Application::recoveryFolderPath() for the program).
    explicit ImageRecovery(const QString& folder);
    // Waits for the writes under way, then removes this run's folder when nothing is left in it.
    ~ImageRecovery() override;

    QString folder() const { return m_root; }
    QString runFolder() const { return m_runFolder; }
    bool isEnabled() const;
    // Why the recovery was turned off; empty while it works.
    QString failureReason() const;

    // Follows the window of controller: kept while it is marked unsaved, dropped when it is saved
    // or goes.
    void watch(OutputControl* controller);
    // Writes the image of controller anew (after the image was changed in place).
    void keep(OutputControl* controller);
    void drop(OutputControl* controller);
    // The files kept for the open windows, once the writer is idle (tests).
    QStringList keptFiles() const;
    // Blocks until every queued write and removal is done (tests, shut-down).
    void waitForWriter();

    // The images of run folders left behind, their folders locked for this run until
    // discardOrphans() or releaseOrphans(). Unreadable files are skipped with a log line.
    QList<Orphan> orphans();
    // Removes the orphans' files and folders, after the writes queued so far (so that images
    // reopened from them are on the disk again first).
    void discardOrphans();
    // Leaves the orphans for a later start.
    void releaseOrphans();

    // The file name of an image name (any character the name has, kept), and back.
    static QString fileNameFor(quint64 id, const QString& name);
    static QString nameOfFile(const QString& fileName);

Q_SIGNALS:
    // The recovery has been turned off: folder and reason, once.
    void recoveryFailed(const QString& folder, const QString& reason);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Job {
        enum class Kind { Keep, Drop, RemoveOrphans } kind = Kind::Keep;
        quint64 id = 0;
        QString name;
        QList<std::shared_ptr<BitmapImageRep>> pages;
        QStringList orphanFolders;
    };

    bool openRunFolder(QString* reason);
    void enqueue(Job job);
    void run();
    void write(const Job& job);
    void remove(quint64 id);
    void fail(const QString& reason);
    static void removeFolder(const QString& folder);

    QString m_root;
    QString m_runFolder;
    int m_lockFd = -1;
    QHash<const OutputControl*, quint64> m_ids;
    QHash<QObject*, OutputControl*> m_windows; // the watched windows, to their controllers
    quint64 m_nextId = 1;
    // Run folders of earlier runs, locked while the offer is open.
    QList<QPair<QString, int>> m_orphanFolders;

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::deque<Job> m_jobs;
    bool m_busy = false;
    bool m_stop = false;
    bool m_enabled = true;
    bool m_reported = false;
    QString m_failure;
    QHash<quint64, QString> m_files; // written, by id (writer thread; read under the mutex)
    std::thread m_writer;
};
