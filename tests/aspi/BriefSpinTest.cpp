// The short busy wait before sleeping, and when it is worth it.

#include "platform/aspi/BriefSpin.h"

#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <thread>

using namespace std::chrono_literals;

TEST(BriefSpin, SeesWhatAnotherThreadDoesAndGivesUpAtTheLimit)
{
    std::atomic<bool> flag{false};
    std::thread setter([&flag] { flag.store(true); });
    setter.join();
    EXPECT_TRUE(BriefSpin::until([&flag] { return flag.load(); }));
    EXPECT_FALSE(BriefSpin::until([] { return false; })) << "gives up instead of waiting for ever";
}

// A device whose requests take milliseconds is waited for asleep; once requests come back
// quickly again, spinning resumes.
TEST(BriefSpin, SpinsOnlyWhileRecentRequestsCameBackQuickly)
{
    BriefSpin::Recent recent;
    EXPECT_TRUE(recent.worthSpinning());
    for (int i = 0; i < 8; ++i)
        recent.waited(6ms);
    EXPECT_FALSE(recent.worthSpinning());
    recent.waited(20us);
    EXPECT_FALSE(recent.worthSpinning()) << "one quick request among slow ones";
    for (int i = 0; i < 40; ++i)
        recent.waited(20us);
    EXPECT_TRUE(recent.worthSpinning());
}
