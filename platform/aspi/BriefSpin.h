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

    // How long a waiter spins at most before it sleeps.
    static constexpr std::chrono::microseconds limit{200};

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
