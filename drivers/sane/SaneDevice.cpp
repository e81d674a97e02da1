/*
 * Runs SANE calls one after another on a worker thread fed from a queue guarded by m_mutex. post()
 * starts the thread if none is there, call() wraps a job with a completion flag and waits for it,
 * and close() queues the closing job last and joins the thread. A device that was closed can be
 * opened again, which starts a new thread.
 */
#include "drivers/sane/SaneDevice.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>

SaneDevice::SaneDevice() = default;

SaneDevice::~SaneDevice()
{
    close();
}

void SaneDevice::startThread()
{
    if (!m_thread.joinable()) {
        m_stopping = false;
        m_thread = std::thread([this] { run(); });
    }
}

SANE_Status SaneDevice::open(const QByteArray& name)
{
    startThread();
    SANE_Status status = SANE_STATUS_GOOD;
    SANE_Handle handle = nullptr;
    // The job may capture locals by reference because call() returns only after it has run.
    call([&](SANE_Handle) { status = sane_open(name.constData(), &handle); });
    m_handle = status == SANE_STATUS_GOOD ? handle : nullptr;
    return status;
}

void SaneDevice::close()
{
    if (!m_thread.joinable())
        return;
    {
        std::lock_guard lock(m_mutex);
        m_jobs.push_back([](SANE_Handle handle) {
            if (handle)
                sane_close(handle);
        });
        // Set under the same lock as the closing job is queued. run() leaves only when the queue
        // is empty, so sane_close() still gets its turn.
        m_stopping = true;
    }
    m_wake.notify_all();
    m_thread.join();
    m_handle = nullptr;
}

void SaneDevice::post(Job job)
{
    startThread();
    {
        std::lock_guard lock(m_mutex);
        m_jobs.push_back(std::move(job));
    }
    m_wake.notify_all();
}

bool SaneDevice::isIdle() const
{
    std::lock_guard lock(m_mutex);
    return m_jobs.empty() && m_running == 0;
}

void SaneDevice::call(const Job& job)
{
    struct Done {
        std::mutex mutex;
        std::condition_variable changed;
        bool done = false;
    };
    // Shared with the job: the worker still calls notify_all() after the waiter may have seen the
    // flag and returned.
    auto done = std::make_shared<Done>();
    post([job, done](SANE_Handle handle) {
        job(handle);
        {
            std::lock_guard lock(done->mutex);
            done->done = true;
        }
        done->changed.notify_all();
    });
    waitInFrames([done](int milliseconds) {
        std::unique_lock lock(done->mutex);
        return done->changed.wait_for(lock, std::chrono::milliseconds(milliseconds),
                                      [&] { return done->done; });
    });
}

void SaneDevice::waitInFrames(const std::function<bool(int milliseconds)>& waitFor)
{
    QCoreApplication* app = QCoreApplication::instance();
    const bool mainThread = app && QThread::currentThread() == app->thread();
    while (!waitFor(frameMilliseconds)) {
        if (mainThread)
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents |
                                            QEventLoop::ExcludeSocketNotifiers);
    }
}

void SaneDevice::run()
{
    for (;;) {
        Job job;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return !m_jobs.empty() || m_stopping; });
            if (m_jobs.empty())
                return;
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
            // Counted under the lock that covers the removal, so isIdle() cannot see an empty
            // queue while the job has yet to run.
            ++m_running;
        }
        job(m_handle);
        {
            std::lock_guard lock(m_mutex);
            --m_running;
        }
    }
}
