/*
 * Passes blocks from the calling thread to one worker thread and their buffers back again. A
 * buffer goes from the free list to the caller, through the job queue to the worker, and back to
 * the free list. The lists change under the mutex; two atomic counters mirror them, so that a
 * waiting side can spin without the lock before it sleeps on the condition variable both sides
 * share.
 */
#include "drivers/tolvo/TolvoSortThread.h"

#include "platform/aspi/BriefSpin.h"

#include <algorithm>
#include <chrono>

TolvoSortThread::TolvoSortThread(Sort sort, int bufferBytes, int buffers) : m_sort(std::move(sort))
{
    m_buffers.resize(std::size_t(std::max(buffers, 1)));
    for (std::vector<std::uint8_t>& buffer : m_buffers) {
        buffer.resize(std::size_t(std::max(bufferBytes, 1)));
        // The pointers stay valid because no buffer is resized after this loop.
        m_free.push_back(buffer.data());
    }
    m_freeCount = int(m_free.size());
    m_thread = std::thread([this] { run(); });
}

TolvoSortThread::~TolvoSortThread()
{
    waitIdle();
    {
        std::lock_guard lock(m_mutex);
        m_quit = true;
    }
    m_changed.notify_all();
    m_thread.join();
}

template <typename Done>
void TolvoSortThread::waitFor(Done done)
{
    if (BriefSpin::until(done))
        return;
    // Tests done again under the mutex that guards the counters, so a change made after the spin
    // gave up is not missed.
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, done);
}

std::uint8_t* TolvoSortThread::freeBuffer()
{
    waitFor([this] { return m_freeCount.load(std::memory_order_acquire) > 0; });
    // Relies on a single taking thread: the count was tested before this lock.
    std::lock_guard lock(m_mutex);
    std::uint8_t* buffer = m_free.back();
    m_free.pop_back();
    m_freeCount.fetch_sub(1, std::memory_order_release);
    return buffer;
}

void TolvoSortThread::sort(std::uint8_t* buffer, int lines, int bytes)
{
    {
        std::lock_guard lock(m_mutex);
        if (lines <= 0) {
            m_free.push_back(buffer);
            m_freeCount.fetch_add(1, std::memory_order_release);
            return;
        }
        m_jobs.push_back({buffer, lines, bytes});
        m_pending.fetch_add(1, std::memory_order_release);
    }
    m_changed.notify_all();
}

void TolvoSortThread::waitIdle()
{
    waitFor([this] { return m_pending.load(std::memory_order_acquire) == 0; });
}

void TolvoSortThread::run()
{
    // Blocks from an emulated or fast scanner follow each other within microseconds: the thread
    // spins for the next one. From a slow one it sleeps, so that a long scan keeps no core busy.
    BriefSpin::Recent recent;
    for (;;) {
        const auto start = std::chrono::steady_clock::now();
        if (recent.worthSpinning())
            BriefSpin::until([this] { return m_pending.load(std::memory_order_acquire) > 0; });
        Job job{};
        {
            std::unique_lock lock(m_mutex);
            m_changed.wait(lock, [this] { return !m_jobs.empty() || m_quit; });
            // Quitting waits for an empty queue.
            if (m_jobs.empty())
                return;
            // The job stays at the front while it is sorted; only this thread removes jobs.
            job = m_jobs.front();
        }
        recent.waited(std::chrono::steady_clock::now() - start);
        m_sort(job.buffer, job.lines, job.bytes);
        {
            std::lock_guard lock(m_mutex);
            m_jobs.pop_front();
            m_free.push_back(job.buffer);
            m_freeCount.fetch_add(1, std::memory_order_release);
            // Falls after the sorting, so a waitIdle() that reads 0 also sees what m_sort wrote.
            m_pending.fetch_sub(1, std::memory_order_release);
        }
        m_changed.notify_all();
    }
}
