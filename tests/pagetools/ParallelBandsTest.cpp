// The page tools' thread helper: every item worked exactly once, whatever the thread count, also
// when runs follow each other closely, overlap from two threads or start inside a chunk.

#include "app/filter/ParallelBands.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace {

// Runs count items in chunks of grain and answers how often each item was worked.
std::vector<int> timesWorked(int count, int grain)
{
    std::vector<std::atomic<int>> seen(size_t(std::max(count, 0)));
    ParallelBands::run(count, grain, [&seen, grain](int first, int end) {
        EXPECT_LT(first, end);
        EXPECT_LE(end - first, std::max(grain, 1));
        for (int i = first; i < end; ++i)
            seen[size_t(i)].fetch_add(1);
    });
    std::vector<int> result;
    for (const auto& s : seen)
        result.push_back(s.load());
    return result;
}

class ParallelBandsTest : public ::testing::Test {
protected:
    void TearDown() override { ParallelBands::setThreadCount(0); }
};

TEST_F(ParallelBandsTest, EveryItemOnceForAnyThreadCountAndGrain)
{
    struct Case {
        int threads;
        int count;
        int grain;
    };
    const Case cases[] = {{0, 1000, 7}, {1, 1000, 7}, {2, 5, 1}, {3, 1, 1}, {0, 64, 64}, {0, 65, 64},
                          {0, 80, 1}, {0, 10, 0}, {0, 0, 1}, {0, -3, 1}, {64, 500, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.threads << " threads, " << c.count << " items by " << c.grain);
        ParallelBands::setThreadCount(c.threads);
        for (int round = 0; round < 20; ++round) {
            const std::vector<int> worked = timesWorked(c.count, c.grain);
            ASSERT_EQ(worked, std::vector<int>(size_t(std::max(c.count, 0)), 1));
        }
    }
}

TEST_F(ParallelBandsTest, RunsFromTwoThreadsAndFromInsideAChunkAllFinish)
{
    std::atomic<bool> failed{false};
    const auto many = [&failed] {
        for (int round = 0; round < 200; ++round)
            if (timesWorked(300, 3) != std::vector<int>(300, 1))
                failed = true;
    };
    std::thread other(many);
    many();
    other.join();
    EXPECT_FALSE(failed);

    // A chunk that starts a run of its own: the inner run is done by that thread alone.
    std::atomic<int> inner{0};
    ParallelBands::run(16, 1, [&inner](int, int) {
        ParallelBands::run(10, 1, [&inner](int first, int end) { inner += end - first; });
    });
    EXPECT_EQ(inner.load(), 160);
}

// Runs chunks that wait until a second thread has come, so the run needs a helper; answers how
// many threads took part.
int threadsJoiningARun()
{
    std::mutex mutex;
    std::set<std::thread::id> threads;
    const int wanted = std::min(ParallelBands::threadCount(), 4);
    ParallelBands::setThreadCount(wanted);
    const auto start = std::chrono::steady_clock::now();
    const auto count = [&] {
        std::lock_guard lock(mutex);
        threads.insert(std::this_thread::get_id());
        return int(threads.size());
    };
    ParallelBands::run(wanted * 4, 1, [&](int, int) {
        while (count() < std::min(wanted, 2) && std::chrono::steady_clock::now() - start < std::chrono::seconds(10))
            std::this_thread::yield();
    });
    std::lock_guard lock(mutex);
    return int(threads.size());
}

TEST_F(ParallelBandsTest, HelpersThatFellAsleepJoinTheNextRun)
{
    const int wanted = std::min(ParallelBands::threadCount(), 4);
    // Long enough for every helper to stop looking for work and sleep.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_GE(threadsJoiningARun(), std::min(wanted, 2));

    // Woken without a run, they look for one and fall asleep again; the next run still wakes them.
    ParallelBands::wakeHelpers();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_GE(threadsJoiningARun(), std::min(wanted, 2));
}

} // namespace
