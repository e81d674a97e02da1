#include "app/filter/ParallelBands.h"

#include <QThread>
#include <QThreadPool>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace {

std::atomic<int> configuredThreads{0};

// Shared with the pool tasks: a task that starts after the last chunk was taken finds nothing to
// do and only touches this, which it keeps alive.
struct Run : std::enable_shared_from_this<Run> {
    const std::function<void(int, int)>* work = nullptr;
    int count = 0;
    int grain = 1;
    int chunks = 0;
    std::atomic<int> next{0};
    std::atomic<int> unstarted{0}; // helpers still to be asked for
    std::mutex mutex;
    std::condition_variable allDone;
    int done = 0;

    // Takes chunks until none is left; answers how many this thread did.
    int drain()
    {
        int finished = 0;
        for (int chunk = next.fetch_add(1); chunk < chunks; chunk = next.fetch_add(1)) {
            const int first = chunk * grain;
            (*work)(first, std::min(count, first + grain));
            ++finished;
        }
        return finished;
    }

    // Asks the pool for up to two more helpers, each of which asks for two more: the calling thread
    // is back at work after two hand-outs, and waking the helpers spreads over the threads woken.
    void spread()
    {
        for (int i = 0; i < 2 && unstarted.fetch_sub(1) > 0; ++i) {
            QThreadPool::globalInstance()->start([run = shared_from_this()] {
                run->spread();
                run->report(run->drain());
            });
        }
    }

    void report(int finished)
    {
        if (finished == 0)
            return;
        std::lock_guard lock(mutex);
        done += finished;
        if (done == chunks)
            allDone.notify_all();
    }
};

} // namespace

void ParallelBands::run(int count, int grain, const std::function<void(int, int)>& work)
{
    if (count <= 0)
        return;
    grain = std::max(grain, 1);
    auto run = std::make_shared<Run>();
    run->work = &work;
    run->count = count;
    run->grain = grain;
    run->chunks = int((qint64(count) + grain - 1) / grain);

    run->unstarted = std::min(threadCount(), run->chunks) - 1;
    run->spread();
    run->report(run->drain());

    // Chunks taken by pool threads may still be running; `work` must outlive them.
    std::unique_lock lock(run->mutex);
    run->allDone.wait(lock, [&run] { return run->done == run->chunks; });
}

int ParallelBands::threadCount()
{
    const int configured = configuredThreads.load();
    return configured > 0 ? configured : std::max(1, QThread::idealThreadCount());
}

void ParallelBands::setThreadCount(int count)
{
    configuredThreads.store(std::max(0, count));
}
