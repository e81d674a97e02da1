// Telling the threads a backend starts apart from the process's others, and waiting for them to end.

#include "drivers/sane/SaneBackendThreads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <unistd.h>
#include <sys/syscall.h>

namespace {

TEST(SaneBackendThreadsTest, AThreadStartedBetweenTwoLooksIsWaitedForUntilItEnds)
{
    const std::vector<pid_t> before = SaneBackendThreads::current();
    ASSERT_FALSE(before.empty());
    std::atomic<pid_t> id{0};
    std::atomic<bool> leave{false};
    std::thread reader([&] {
        id = pid_t(syscall(SYS_gettid));
        while (!leave)
            std::this_thread::yield();
    });
    while (id == 0)
        std::this_thread::yield();
    const std::vector<pid_t> fresh = SaneBackendThreads::started(before, SaneBackendThreads::current());
    EXPECT_EQ(fresh, std::vector<pid_t>{id.load()});

    // Still running: the wait gives up at its limit.
    EXPECT_FALSE(SaneBackendThreads::waitForEnd(fresh, std::chrono::milliseconds(5)));
    leave = true;
    EXPECT_TRUE(SaneBackendThreads::waitForEnd(fresh, std::chrono::seconds(10)));
    reader.join();

    // No threads to wait for: at once.
    EXPECT_TRUE(SaneBackendThreads::waitForEnd({}, std::chrono::microseconds(0)));
}

} // namespace
