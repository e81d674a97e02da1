#pragma once

#include "savers/searchablepdf/PageRaster.h"
#include "savers/searchablepdf/RecognizedPage.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class BitmapImageRep;
class SaveTemporary;

// The work of one searchable PDF, off the main thread: every page's text recognised and its
// pixels compressed, pages side by side (one per core, the engine then limited to one thread
// each; a single page keeps the engine's own threads), then the document written into an open
// save temporary and committed over its target. The caller polls (waitFor, progress) and may
// cancel; nothing is committed after a cancel or a failure.
class SearchablePDFJob {
public:
    SearchablePDFJob(QList<std::shared_ptr<BitmapImageRep>> pages, QString dataFolder, QString languages,
                     QString title);
    // Cancels what still runs and waits for it.
    ~SearchablePDFJob();

    SearchablePDFJob(const SearchablePDFJob&) = delete;
    SearchablePDFJob& operator=(const SearchablePDFJob&) = delete;

    // Starts the workers; target must be open and stay alive until finished(). False when a page
    // cannot be read (nothing runs then; see errorText()).
    bool start(SaveTemporary* target);
    // Waits at most msecs (negative: until the end); true once everything has finished.
    bool waitFor(int msecs);
    bool finished() const;
    void cancel();

    bool succeeded() const;
    bool wasCancelled() const { return m_cancel.load(); }
    // Why the job failed; empty on success or cancel.
    QString errorText() const;

    int pageCount() const { return int(m_pages.size()); }
    // Pages whose text is known.
    int pagesRecognized() const { return m_recognized.load(); }
    // 0 to 1 over recognition and writing.
    double progress() const;
    bool isWriting() const { return m_writing.load(); }

    // The threads a job of that many pages runs: recognition and compression side by side, as
    // many as there are cores.
    static int workersFor(int pages);

private:
    struct PageWork {
        std::shared_ptr<BitmapImageRep> source;
        PageRaster raster;
        RecognizedPage text;
        QByteArray image;
        bool g4 = false;
        std::atomic<int> percent{0};
        std::once_flag prepared;
        bool usable = false;
    };

    void work();
    void fail(const QString& reason);
    void finish();
    bool writeDocument();

    std::vector<std::unique_ptr<PageWork>> m_pages;
    QString m_dataFolder;
    QString m_languages;
    QString m_title;
    SaveTemporary* m_target = nullptr;
    std::vector<std::thread> m_workers;

    std::atomic<int> m_nextTask{0};
    std::atomic<int> m_running{0};
    std::atomic<int> m_recognized{0};
    std::atomic<bool> m_cancel{false};
    std::atomic<bool> m_writing{false};
    mutable std::mutex m_mutex;
    std::condition_variable m_done;
    bool m_finished = false;
    bool m_succeeded = false;
    QString m_error;
};
