#include "drivers/tolvo/TolvoSortThread.h"

#include <algorithm>

namespace {

// Blocks that wait before the sleeping sorting thread is woken (fewer while the caller waits).
constexpr std::size_t wakeBatch = 4;

} // namespace

TolvoSortThread::TolvoSortThread(Sort sort, int bufferBytes, int buffers) : m_sort(std::move(sort))
{
    m_buffers.resize(std::size_t(std::max(buffers, 1)));
    for (std::vector<std::uint8_t>& buffer : m_buffers) {
        buffer.resize(std::size_t(std::max(bufferBytes, 1)));
        m_free.push_back(buffer.data());
    }
    m_thread = std::thread([this] { run(); });
}

TolvoSortThread::~TolvoSortThread()
{
    waitIdle();
    {
        std::lock_guard lock(m_mutex);
        m_quit = true;
    }
    m_work.notify_one();
    m_thread.join();
}

void TolvoSortThread::wakeSorter()
{
    if (m_sorterAsleep && !m_jobs.empty()) {
        m_sorterAsleep = false;
        m_work.notify_one();
    }
}

std::uint8_t* TolvoSortThread::freeBuffer()
{
    std::unique_lock lock(m_mutex);
    while (m_free.empty()) {
        wakeSorter();
        m_callerWaiting = true;
        m_done.wait(lock);
        m_callerWaiting = false;
    }
    std::uint8_t* buffer = m_free.back();
    m_free.pop_back();
    return buffer;
}

void TolvoSortThread::sort(std::uint8_t* buffer, int lines, int bytes)
{
    std::lock_guard lock(m_mutex);
    if (lines <= 0) {
        m_free.push_back(buffer);
        return;
    }
    m_jobs.push_back({buffer, lines, bytes});
    if (m_jobs.size() >= wakeBatch)
        wakeSorter();
}

void TolvoSortThread::waitIdle()
{
    std::unique_lock lock(m_mutex);
    while (!m_jobs.empty()) {
        wakeSorter();
        m_callerWaiting = true;
        m_done.wait(lock);
        m_callerWaiting = false;
    }
}

void TolvoSortThread::run()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        while (m_jobs.empty() && !m_quit) {
            m_sorterAsleep = true;
            m_work.wait(lock);
        }
        m_sorterAsleep = false;
        if (m_jobs.empty())
            return;
        const Job job = m_jobs.front();
        lock.unlock();
        m_sort(job.buffer, job.lines, job.bytes);
        lock.lock();
        m_jobs.pop_front();
        m_free.push_back(job.buffer);
        if (m_callerWaiting)
            m_done.notify_one();
    }
}
