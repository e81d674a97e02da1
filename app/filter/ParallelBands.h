#pragma once

#include <functional>

// Splits the items 0 … count − 1 of a pixel operation (rows, tiles, angles) into chunks and works
// them off on the global thread pool, the calling thread taking chunks too, so the work goes on even
// when every pool thread is busy. Returns once every chunk is done. The page transforms use it.
class ParallelBands {
public:
    ParallelBands() = delete;

    // work(first, end) for chunks of grain items (the last one shorter), each chunk exactly once,
    // on up to threadCount() threads. Nothing for a count of 0 or less.
    static void run(int count, int grain, const std::function<void(int first, int end)>& work);

    // The threads a run uses: the machine's cores unless set (0 goes back to that). Benchmarks
    // compare one core with all of them.
    static int threadCount();
    static void setThreadCount(int count);
};
