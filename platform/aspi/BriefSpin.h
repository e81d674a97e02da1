#pragma once

#include <chrono>
#include <thread>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

// A short busy wait before a thread goes to sleep on a condition variable. A request to the
// emulated bus, or a scanner's next READ after the last one, often comes back within a few
// microseconds; waking a sleeping thread costs more than that (two futex calls and a trip through
// the scheduler), and a scan makes thousands of such hand-offs. Spinning is bounded and only used
// where another core can make the progress being waited for.
class BriefSpin {
public:
    BriefSpin() = delete;

    // How long a waiter spins at most before it sleeps. A first touch of a scan's memory (the
    // kernel zeroing a 2 MiB page) can hold a fast request up for a few hundred microseconds.
    static constexpr std::chrono::microseconds limit{1000};

    // Spins until done() answers true or the limit has passed; answers done()'s last answer.
    template <typename Done>
    static bool until(Done done)
    {
        if (done())
            return true;
        if (!worthSpinning())
            return false;
        const auto end = std::chrono::steady_clock::now() + limit;
        constexpr int checksPerClockRead = 64;
        for (;;) {
            for (int i = 0; i < checksPerClockRead; ++i) {
                if (done())
                    return true;
                relax();
            }
            if (std::chrono::steady_clock::now() >= end)
                return done();
        }
    }

    // Whether a waiter should spin at all, from the waits of the last requests: a device whose
    // requests take milliseconds (a real scanner moving its carriage) is waited for asleep, so
    // its scan does not keep a core busy.
    class Recent {
    public:
        bool worthSpinning() const { return m_averageWait < limit / 2; }
        void waited(std::chrono::nanoseconds wait)
        {
            constexpr int weight = 8;
            m_averageWait = (m_averageWait * (weight - 1) + wait) / weight;
        }

    private:
        std::chrono::nanoseconds m_averageWait{0};
    };

private:
    static bool worthSpinning()
    {
        static const bool several = std::thread::hardware_concurrency() > 1;
        return several;
    }

    static void relax()
    {
#if defined(__x86_64__) || defined(__i386__)
        _mm_pause();
#else
        std::this_thread::yield();
#endif
    }
};
