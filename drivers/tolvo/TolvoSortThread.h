#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// Sorts one-pass colour lines on a thread of its own while the scanner sends the next ones. It
// owns a few conversion buffers: the caller takes a free one, reads into it, and hands it over;
// the blocks are sorted one after the other in the order they were handed over. What the sorting
// writes may be looked at only after waitIdle(). Several buffers in flight keep the reading going
// when the sorting falls behind for a moment (a page of the picture touched for the first time,
// another program on the core).
class TolvoSortThread {
public:
    using Sort = std::function<void(const std::uint8_t* buffer, int lines, int bytes)>;

    TolvoSortThread(Sort sort, int bufferBytes, int buffers);
    // Sorts what was handed over, then ends the thread.
    ~TolvoSortThread();
    TolvoSortThread(const TolvoSortThread&) = delete;
    TolvoSortThread& operator=(const TolvoSortThread&) = delete;

    // A buffer of bufferBytes that is not in use, waiting for one when all are.
    std::uint8_t* freeBuffer();
    // Hands a buffer from freeBuffer() over with `lines` lines in its first `bytes` bytes (0 lines:
    // it is only given back).
    void sort(std::uint8_t* buffer, int lines, int bytes);
    // Until every block handed over is sorted.
    void waitIdle();

private:
    struct Job {
        std::uint8_t* buffer;
        int lines;
        int bytes;
    };
    void run();
    template <typename Done>
    void waitFor(Done done);

    Sort m_sort;
    std::vector<std::vector<std::uint8_t>> m_buffers;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Job> m_jobs;              // handed over, not yet sorted (the first one may be sorting)
    std::vector<std::uint8_t*> m_free;   // not in use
    // Both sides spin briefly on these before they sleep (the sorting side only while blocks come
    // fast): a block takes tens of microseconds, waking a sleeping thread about as long.
    std::atomic<int> m_pending{0};
    std::atomic<int> m_freeCount{0};
    bool m_quit = false;
    std::thread m_thread; // last: starts once the rest is set up
};
