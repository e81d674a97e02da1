#pragma once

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
// another program on the core). The sorting thread is woken for a few blocks at a time, not for
// each, and nobody spins: a busy machine loses no time to the hand-over.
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
    // With the mutex held: wakes the sorting thread when it sleeps with work waiting.
    void wakeSorter();

    Sort m_sort;
    std::vector<std::vector<std::uint8_t>> m_buffers;
    std::mutex m_mutex;
    std::condition_variable m_work; // the sorting thread waits on it
    std::condition_variable m_done; // the caller waits on it
    std::deque<Job> m_jobs;            // handed over, not yet sorted (the first may be sorting)
    std::vector<std::uint8_t*> m_free; // not in use
    bool m_sorterAsleep = false;
    bool m_callerWaiting = false;
    bool m_quit = false;
    std::thread m_thread; // last: starts once the rest is set up
};
