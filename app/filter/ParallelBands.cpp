#include "app/filter/ParallelBands.h"

#include <QThread>
#include <algorithm>
#include <atomic>
#include <chrono>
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

inline void relax()
{
#if defined(__x86_64__) || defined(__i386__)
    _mm_pause();
#else
    std::this_thread::yield();
#endif
}

// The helpers, started on first use and kept for the life of the program. One run at a time;
// a run asked for while another is going (from another thread, or from inside a chunk) is done
// by its caller alone.
//
// `state` holds the run's number times two, plus one while helpers may join it. A helper counts
// itself in `inside` before it looks at the run and out once it is done with it; the caller
// closes a run once its chunks are done, and the next run waits until `inside` is zero before it
// changes the fields.
class Helpers {
public:
    static Helpers& instance()
    {
        // Never destroyed: the helpers sleep until the program ends.
        static Helpers* helpers = new Helpers;
        return *helpers;
    }

    bool tryRun(int count, int grain, int threads, const std::function<void(int, int)>& work)
    {
        bool expected = false;
        if (!m_busy.compare_exchange_strong(expected, true, std::memory_order_acquire))
            return false;
        // Helpers that came too late for the last run may still be looking at it.
        waitUntil(m_inside, 0);
        m_work = &work;
        m_count = count;
        m_grain = grain;
        m_chunks = int((qint64(count) + grain - 1) / grain);
        m_helpersWanted = ensureHelpers(threads - 1);
        m_next.store(0, std::memory_order_relaxed);
        m_done.store(0, std::memory_order_relaxed);
        const unsigned open = ((m_state.load(std::memory_order_relaxed) >> 1) + 1) << 1 | 1u;
        m_state.store(open, std::memory_order_seq_cst);
        // Waking costs the waker too: one sleeper is woken here, and it wakes the rest.
        if (m_sleeping.load(std::memory_order_seq_cst) > 0)
            m_state.notify_one();

        finish(drain());
        // Every chunk is done once m_done reaches m_chunks; helpers only add to it.
        waitUntil(m_done, m_chunks);

        // Closed: a helper that comes now leaves it alone; one still inside finds no chunk left
        // and leaves without touching `work`.
        m_state.store(open & ~1u, std::memory_order_seq_cst);
        m_busy.store(false, std::memory_order_release);
        return true;
    }

private:
    Helpers() = default;

    int drain()
    {
        int finished = 0;
        for (int chunk = m_next.fetch_add(1); chunk < m_chunks; chunk = m_next.fetch_add(1)) {
            const int first = chunk * m_grain;
            (*m_work)(first, std::min(m_count, first + m_grain));
            ++finished;
        }
        return finished;
    }

    void finish(int finished)
    {
        if (finished > 0 && m_done.fetch_add(finished) + finished == m_chunks)
            m_done.notify_all();
    }

    // Looks for CallerSpinTime, then sleeps, until value holds target.
    static void waitUntil(std::atomic<int>& value, int target)
    {
        const auto until = std::chrono::steady_clock::now() + CallerSpinTime;
        do {
            for (int spins = 0; spins < 256; ++spins) {
                if (value.load(std::memory_order_acquire) == target)
                    return;
                relax();
            }
        } while (std::chrono::steady_clock::now() < until);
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
        unsigned seen = m_state.load(std::memory_order_acquire) & ~1u;
        for (;;) {
            bool slept = false;
            const unsigned state = awaitChange(seen, slept);
            seen = state & ~1u;
            if (!(state & 1u))
                continue;
            m_inside.fetch_add(1, std::memory_order_seq_cst);
            // Still the same run, still open: its fields stay as they are until we leave.
            if (m_state.load(std::memory_order_seq_cst) == state) {
                // The first helper woken wakes the others, whether or not this run wants it.
                if (slept && m_sleeping.load(std::memory_order_seq_cst) > 0)
                    m_state.notify_all();
                if (index < m_helpersWanted)
                    finish(drain());
            }
            if (m_inside.fetch_sub(1, std::memory_order_seq_cst) == 1)
                m_inside.notify_all();
        }
    }

    // The state once it is no longer `seen` (open or closed): looked at in a loop for SpinTime, then
    // waited for asleep (`slept` tells).
    unsigned awaitChange(unsigned seen, bool& slept)
    {
        const auto until = std::chrono::steady_clock::now() + SpinTime;
        for (;;) {
            for (int spins = 0; spins < 256; ++spins) {
                const unsigned state = m_state.load(std::memory_order_acquire);
                if (state != seen)
                    return state;
                relax();
            }
            if (std::chrono::steady_clock::now() >= until)
                break;
        }
        slept = true;
        m_sleeping.fetch_add(1, std::memory_order_seq_cst);
        unsigned state = m_state.load(std::memory_order_seq_cst);
        while (state == seen) {
            m_state.wait(seen, std::memory_order_seq_cst);
            state = m_state.load(std::memory_order_seq_cst);
        }
        m_sleeping.fetch_sub(1, std::memory_order_seq_cst);
        return state;
    }

    int m_helperCount = 0; // only the caller of a run adds to it
    std::atomic<bool> m_busy{false};
    std::atomic<unsigned> m_state{0};
    std::atomic<int> m_inside{0};
    std::atomic<int> m_sleeping{0};

    // The run, written only while it is closed and no helper is inside.
    const std::function<void(int, int)>* m_work = nullptr;
    int m_count = 0;
    int m_grain = 1;
    int m_chunks = 0;
    int m_helpersWanted = 0;
    std::atomic<int> m_next{0};
    std::atomic<int> m_done{0};
};

} // namespace

void ParallelBands::run(int count, int grain, const std::function<void(int, int)>& work)
{
    if (count <= 0)
        return;
    grain = std::max(grain, 1);
    const int chunks = int((qint64(count) + grain - 1) / grain);
    const int threads = std::min(threadCount(), chunks);
    if (threads > 1 && Helpers::instance().tryRun(count, grain, threads, work))
        return;
    for (int first = 0; first < count; first += grain)
        work(first, int(std::min<qint64>(count, qint64(first) + grain)));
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
