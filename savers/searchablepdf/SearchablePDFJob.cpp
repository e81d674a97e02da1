/*
 * Turns a list of page bitmaps into a searchable PDF on several worker threads. start() launches
 * the workers, which draw task numbers from a shared counter: the first half recognises the text
 * of the pages, the second half compresses their images. Both tasks of a page share one raster,
 * prepared by whichever comes first. The first failure is kept as the error text and stops the
 * others through m_cancel. The last worker to leave writes and commits the document, then wakes
 * waitFor(). The result and, once workers run, the error text are guarded by m_mutex; progress
 * goes through atomics.
 */
#include "savers/searchablepdf/SearchablePDFJob.h"

#include "platform/image/BitmapImageRep.h"
#include "platform/image/SaveTemporary.h"
#include "savers/searchablepdf/G4Encoder.h"
#include "savers/searchablepdf/SearchablePDFWriter.h"
#include "savers/searchablepdf/TextRecognizer.h"

#include <QFile>
#include <QThread>
#include <chrono>

namespace {

// zlib's fastest level: a scan's sensor noise leaves little for the slower levels to find (some
// 7 % smaller at the default level 6, at ten times the time, longer than the recognition).
constexpr int ImageFlateLevel = 1;
// The share of the progress bar that writing the document takes.
constexpr double WritingShare = 0.05;

} // namespace

SearchablePDFJob::SearchablePDFJob(QList<std::shared_ptr<BitmapImageRep>> pages, QString dataFolder,
                                   QString languages, QString title)
    : m_dataFolder(std::move(dataFolder))
    , m_languages(std::move(languages))
    , m_title(std::move(title))
{
    for (std::shared_ptr<BitmapImageRep>& page : pages) {
        // Held by pointer because a once_flag can be neither copied nor moved, and so that the
        // workers' references stay valid.
        auto work = std::make_unique<PageWork>();
        work->source = std::move(page);
        m_pages.push_back(std::move(work));
    }
}

SearchablePDFJob::~SearchablePDFJob()
{
    // The workers use this object's members, so they must be joined before it goes; cancelling
    // first shortens the wait.
    cancel();
    for (std::thread& worker : m_workers) {
        if (worker.joinable())
            worker.join();
    }
}

int SearchablePDFJob::workersFor(int pages)
{
    // There are two tasks per page, so more threads would find no work: 3 pages on 8 cores get 6
    // workers. The result is at least 1.
    return std::max(1, std::min(QThread::idealThreadCount(), 2 * pages));
}

bool SearchablePDFJob::start(SaveTemporary* target)
{
    if (m_pages.empty() || !target || !target->isOpen()) {
        m_error = QStringLiteral("nothing to write");
        return false;
    }
    // Checked before any thread exists, so a refused job leaves m_workers empty, and waitFor() and
    // finished() then answer true at once.
    for (const auto& page : m_pages) {
        if (!page->source || page->source->pixelsWide() <= 0 || page->source->pixelsHigh() <= 0) {
            m_error = QStringLiteral("a page has no pixels");
            return false;
        }
    }
    m_target = target;
    const int workers = workersFor(pageCount());
    // The full number is set before the first thread starts. Counting up in the loop could let a
    // quick worker reach zero and finish the job while others are still being started.
    m_running = workers;
    for (int i = 0; i < workers; ++i)
        m_workers.emplace_back([this] { work(); });
    return true;
}

void SearchablePDFJob::work()
{
    const int pages = pageCount();
    // Pages side by side: one engine thread each.
    TextRecognizer::allowEngineThreads(pages == 1);
    std::unique_ptr<TextRecognizer> recognizer;

    for (;;) {
        // With 3 pages, tasks 0 to 2 recognise pages 0 to 2 and tasks 3 to 5 compress them; task 4
        // is the image of page 4 % 3 = 1. All recognitions are handed out before the first image.
        const int task = m_nextTask.fetch_add(1);
        if (task >= 2 * pages || m_cancel.load())
            break;
        PageWork& page = *m_pages[size_t(task % pages)];
        // The two tasks of a page may run at the same time: the second waits here until the raster
        // is ready, and then sees the usable flag that the first one set.
        std::call_once(page.prepared, [&page] { page.usable = page.raster.prepare(page.source); });
        if (!page.usable) {
            fail(QStringLiteral("not enough memory for page %1").arg(task % pages + 1));
            break;
        }
        if (task < pages) {
            // Made at a worker's first recognition and kept for its later ones, so a worker that
            // gets only images does not load the engine.
            if (!recognizer) {
                recognizer = std::make_unique<TextRecognizer>();
                QString reason;
                if (!recognizer->init(m_dataFolder, m_languages, &reason)) {
                    fail(reason);
                    break;
                }
            }
            // A false answer after a cancel is no error, so no reason is recorded for it.
            if (!recognizer->recognize(page.raster, m_cancel, page.percent, &page.text)) {
                if (!m_cancel.load())
                    fail(QStringLiteral("the text of page %1 could not be recognised").arg(task + 1));
                break;
            }
            m_recognized.fetch_add(1);
        } else {
            if (page.raster.kind() == PageRaster::Kind::LineArt) {
                page.image = G4Encoder::encode(page.raster.rows(), page.raster.width(), page.raster.height(),
                                               page.raster.rowBytes());
                page.g4 = !page.image.isEmpty();
            }
            // Grey and colour pages come here directly, line art only when the Group 4 coding gave
            // nothing; g4 then stays false and the writer learns which coding it has.
            if (page.image.isEmpty())
                page.image = page.raster.flateCompressed(ImageFlateLevel);
            if (page.image.isEmpty()) {
                fail(QStringLiteral("not enough memory for page %1").arg(task - pages + 1));
                break;
            }
        }
    }
    // The engine is released before the countdown, so none is left in memory while the document is
    // written.
    recognizer.reset();
    // The last worker out writes the document.
    if (m_running.fetch_sub(1) == 1)
        finish();
}

// Keeps the first reason, since later failures may just follow from it. It takes m_mutex itself
// and must not be called with the mutex held.
void SearchablePDFJob::fail(const QString& reason)
{
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        if (m_error.isEmpty())
            m_error = reason;
    }
    m_cancel.store(true);
}

void SearchablePDFJob::finish()
{
    bool ok = false;
    // Looked at once, before writing: a cancel that comes during writeDocument() no longer stops
    // it. After a plain cancel the job ends without success and with an empty error text.
    if (!m_cancel.load()) {
        m_writing.store(true);
        ok = writeDocument();
        if (!ok)
            fail(QStringLiteral("the file could not be written"));
    }
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_succeeded = ok;
    m_finished = true;
    m_done.notify_all();
}

// Runs on the last worker, when no other touches the pages any more, hence without a lock. It can
// run only once, because the images are moved out of the page records.
bool SearchablePDFJob::writeDocument()
{
    QList<SearchablePDFWriter::Page> pages;
    for (const auto& work : m_pages) {
        SearchablePDFWriter::Page page;
        page.pixelsWide = work->raster.width();
        page.pixelsHigh = work->raster.height();
        page.points = work->raster.sizeInPoints();
        page.bitsPerComponent = work->raster.bitsPerComponent();
        page.components = work->raster.components();
        page.image = std::move(work->image);
        page.g4 = work->g4;
        page.text = work->text;
        pages.append(std::move(page));
    }
    QFile file;
    // The descriptor stays with the temporary, which still needs it for commit(); closing the
    // QFile leaves it open.
    if (!file.open(m_target->handle(), QIODevice::WriteOnly, QFileDevice::DontCloseHandle))
        return false;
    SearchablePDFWriter writer(&file);
    // Flushed explicitly so that a late write error is noticed before the commit, which comes
    // last.
    if (!writer.write(pages, m_title) || !file.flush())
        return false;
    file.close();
    return m_target->commit();
}

// A negative time waits without limit. The answer is whether the job has finished, so false means
// that the time ran out.
bool SearchablePDFJob::waitFor(int msecs)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    if (m_workers.empty())
        return true;
    if (msecs < 0)
        m_done.wait(lock, [this] { return m_finished; });
    else
        m_done.wait_for(lock, std::chrono::milliseconds(msecs), [this] { return m_finished; });
    return m_finished;
}

bool SearchablePDFJob::finished() const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_finished || m_workers.empty();
}

void SearchablePDFJob::cancel()
{
    m_cancel.store(true);
}

bool SearchablePDFJob::succeeded() const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_succeeded;
}

QString SearchablePDFJob::errorText() const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_error;
}

// Counts the recognition alone; image tasks do not move it. Two pages at 100 and 50 percent give
// 0.75 * 0.95 = 0.7125. While the document is written, and afterwards, it stays at 0.95.
double SearchablePDFJob::progress() const
{
    if (m_pages.empty())
        return 0;
    double sum = 0;
    for (const auto& page : m_pages)
        sum += page->percent.load() / 100.0;
    const double recognition = sum / double(m_pages.size()) * (1.0 - WritingShare);
    return m_writing.load() ? 1.0 - WritingShare : recognition;
}
