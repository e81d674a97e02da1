#include "app/filter/ParallelBands.h"

#include <QThread>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace {

std::atomic<int> configuredThreads{0};

// How long a helper keeps looking for the next run before it sleeps. Waking a sleeping thread
// costs tens of microseconds (far more on a virtual machine), as much as a whole 1-bit page
// takes; the page tools call runs back to back (every page of an image, the steps of
// straightening), so helpers that are still awake start the next one at once.
constexpr auto SpinTime = std::chrono::microseconds(300);
// How long the caller of a run looks for its last chunks to end before it sleeps: it waits either
// way, and a thread put to sleep may take as long again to be woken.
constexpr auto CallerSpinTime = std::chrono::milliseconds(2);

// Looks for found() to answer true for as long as `time`, in rounds of 256 tries, giving way to
// other threads after each round: on a busy machine the thread that has the chunk we wait for, or
// other programs, may need this core. Answers whether it did.
template <typename Found>
bool lookFor(Found found, std::chrono::microseconds time)
{
    const auto until = std::chrono::steady_clock::now() + time;
    do {
        for (int tries = 0; tries < 256; ++tries) {
            if (found())
                return true;
#if defined(__x86_64__) || defined(__i386__)
            _mm_pause();
#endif
        }
        std::this_thread::yield();
    } while (std::chrono::steady_clock::now() < until);
    return false;
}

// One call of run(): its chunks, handed out by `next`. Shared with the helpers that join it, so
// that a helper coming late, after the caller has returned, only finds that no chunk is left.
struct Run {
    const std::function<void(int, int)>* work = nullptr;
    int count = 0;
    int grain = 1;
    int chunks = 0;
    int helpersWanted = 0;
    std::atomic<int> next{0};
    std::atomic<int> done{0};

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

    void finish(int finished)
    {
        if (finished > 0 && done.fetch_add(finished) + finished == chunks)
            done.notify_all();
    }
};

// The helpers, started on first use and kept for the life of the program. One run at a time;
// a run asked for while another is going (from another thread, or from inside a chunk) is done
// by its caller alone. Each run bumps `generation`; helpers look for that, then take the run.
class Helpers {
public:
    static Helpers& instance()
    {
        // Never destroyed: the helpers sleep until the program ends.
        static Helpers* helpers = new Helpers;
        return *helpers;
    }

    bool tryRun(int count, int grain, int chunks, int threads, const std::function<void(int, int)>& work)
    {
        bool expected = false;
        if (!m_busy.compare_exchange_strong(expected, true, std::memory_order_acquire))
            return false;
        auto run = std::make_shared<Run>();
        run->work = &work;
        run->count = count;
        run->grain = grain;
        run->chunks = chunks;
        run->helpersWanted = ensureHelpers(threads - 1);
        {
            std::lock_guard lock(m_currentMutex);
            m_current = run;
        }
        m_generation.fetch_add(1, std::memory_order_seq_cst);
        // Waking costs the waker too: one sleeper is woken here, and it wakes the rest.
        if (m_sleeping.load(std::memory_order_seq_cst) > 0)
            m_generation.notify_one();

        run->finish(run->drain());
        // Every chunk is done once `done` reaches the count; helpers only add to it.
        waitUntil(run->done, run->chunks);
        {
            std::lock_guard lock(m_currentMutex);
            m_current.reset();
        }
        m_busy.store(false, std::memory_order_release);
        return true;
    }

    // Wakes sleeping helpers without a run: they look for one for SpinTime.
    void wake()
    {
        if (m_sleeping.load(std::memory_order_seq_cst) == 0)
            return;
        m_generation.fetch_add(1, std::memory_order_seq_cst);
        m_generation.notify_one();
    }

private:
    Helpers() = default;

    // Looks for CallerSpinTime, then sleeps, until value holds target.
    static void waitUntil(std::atomic<int>& value, int target)
    {
        if (lookFor([&value, target] { return value.load(std::memory_order_acquire) == target; }, CallerSpinTime))
            return;
        for (int now = value.load(std::memory_order_acquire); now != target;
             now = value.load(std::memory_order_acquire))
            value.wait(now);
    }

    // Starts helpers up to `wanted`; answers how many there are (fewer when the system refuses a
    // thread: the caller then does more of the chunks itself).
    int ensureHelpers(int wanted)
    {
        while (m_helperCount < wanted) {
            try {
                std::thread([this, index = m_helperCount] { helperLoop(index); }).detach();
            } catch (const std::system_error&) {
                break;
            }
            ++m_helperCount;
        }
        return std::min(wanted, m_helperCount);
    }

    void helperLoop(int index)
    {
        unsigned seen = m_generation.load(std::memory_order_acquire);
        for (;;) {
            bool slept = false;
            seen = awaitChange(seen, slept);
            std::shared_ptr<Run> run;
            {
                std::lock_guard lock(m_currentMutex);
                run = m_current;
            }
            // The first helper woken wakes the others, whether or not this run wants it.
            if (slept && m_sleeping.load(std::memory_order_seq_cst) > 0)
                m_generation.notify_all();
            if (!run)
                continue; // over already, or only a wake-up call
            if (index < run->helpersWanted)
                run->finish(run->drain());
        }
    }

    // The generation once it is no longer `seen`: looked at in a loop for SpinTime, then waited for
    // asleep (`slept` tells).
    unsigned awaitChange(unsigned seen, bool& slept)
    {
        const auto changed = [this, seen] { return m_generation.load(std::memory_order_acquire) != seen; };
        if (lookFor(changed, SpinTime))
            return m_generation.load(std::memory_order_acquire);
        slept = true;
        m_sleeping.fetch_add(1, std::memory_order_seq_cst);
        unsigned now = m_generation.load(std::memory_order_seq_cst);
        while (now == seen) {
            m_generation.wait(seen, std::memory_order_seq_cst);
            now = m_generation.load(std::memory_order_seq_cst);
        }
        m_sleeping.fetch_sub(1, std::memory_order_seq_cst);
        return now;
    }

    int m_helperCount = 0; // only the caller of a run adds to it
    std::atomic<bool> m_busy{false};
    std::atomic<unsigned> m_generation{0};
    std::atomic<int> m_sleeping{0};
    std::mutex m_currentMutex;
    std::shared_ptr<Run> m_current; // the run going on, if any
};

} // namespace

void ParallelBands::run(int count, int grain, const std::function<void(int, int)>& work)
{
    if (count <= 0)
        return;
    grain = std::max(grain, 1);
    const int chunks = int((qint64(count) + grain - 1) / grain);
    const int threads = std::min(threadCount(), chunks);
    if (threads > 1 && Helpers::instance().tryRun(count, grain, chunks, threads, work))
        return;
    for (qint64 first = 0; first < count; first += grain)
        work(int(first), int(std::min<qint64>(count, first + grain)));
}

void ParallelBands::wakeHelpers()
{
    if (threadCount() > 1)
        Helpers::instance().wake();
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
