#pragma once

#include <functional>

// Splits the items 0 … count − 1 of a pixel operation (rows, tiles, angles) into chunks and works
// them off on helper threads of its own, the calling thread taking chunks too. Helpers stay awake a
// moment after a run, so runs that follow closely (every page of an image, the steps of
// straightening) start without waking anyone. One run at a time: a run asked for while another is
// going, from another thread or from inside a chunk, is done by its caller alone. Returns once
// every chunk is done. The page transforms use it.
class ParallelBands {
public:
    ParallelBands() = delete;

    // work(first, end) for chunks of grain items (the last one shorter), each chunk exactly once,
    // on up to threadCount() threads. Nothing for a count of 0 or less.
    static void run(int count, int grain, const std::function<void(int first, int end)>& work);

    // Wakes helpers that fell asleep, ahead of a run about to start (while its caller allocates the
    // bitmap it fills, say): waking a thread takes tens of microseconds, more on a virtual machine.
    static void wakeHelpers();

    // The threads a run uses: the machine's cores unless set (0 goes back to that). Benchmarks
    // compare one core with all of them.
    static int threadCount();
    static void setThreadCount(int count);
};
