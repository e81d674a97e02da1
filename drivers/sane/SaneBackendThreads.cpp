/*
 * Takes thread ids from the numeric entry names in /proc/self/task, subtracts one snapshot from
 * another to find new threads, and polls their entries until they are gone. No state is kept
 * between calls: the caller takes a snapshot before and after the call that starts threads and
 * passes the difference to the wait.
 */
#include "drivers/sane/SaneBackendThreads.h"

#include <algorithm>
#include <cstdlib>
#include <dirent.h>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

// How often a wait looks again: a backend's thread ends within microseconds of its last write.
constexpr auto PollInterval = std::chrono::microseconds(100);

bool stillRuns(pid_t thread)
{
    // A thread of the process leaves its entry the moment it has exited.
    const std::string path = "/proc/self/task/" + std::to_string(thread);
    return access(path.c_str(), F_OK) == 0;
}

} // namespace

std::vector<pid_t> SaneBackendThreads::current()
{
    std::vector<pid_t> threads;
    DIR* tasks = opendir("/proc/self/task");
    if (!tasks)
        return threads;
    while (const dirent* entry = readdir(tasks)) {
        char* end = nullptr;
        const long id = std::strtol(entry->d_name, &end, 10);
        // "." and ".." hold no leading digits, so end stays at the start of the name and they are
        // left out.
        if (end != entry->d_name && *end == '\0' && id > 0)
            threads.push_back(pid_t(id));
    }
    closedir(tasks);
    std::sort(threads.begin(), threads.end());
    return threads;
}

std::vector<pid_t> SaneBackendThreads::started(const std::vector<pid_t>& before, const std::vector<pid_t>& after)
{
    std::vector<pid_t> sortedBefore = before;
    std::sort(sortedBefore.begin(), sortedBefore.end());
    std::vector<pid_t> sortedAfter = after;
    std::sort(sortedAfter.begin(), sortedAfter.end());
    std::vector<pid_t> fresh;
    // Needs both ranges sorted: {10, 12} before and {10, 12, 15} after give {15}.
    std::set_difference(sortedAfter.begin(), sortedAfter.end(), sortedBefore.begin(), sortedBefore.end(),
                        std::back_inserter(fresh));
    return fresh;
}

bool SaneBackendThreads::waitForEnd(const std::vector<pid_t>& threads, std::chrono::microseconds limit)
{
    const auto until = std::chrono::steady_clock::now() + limit;
    for (;;) {
        // Looked at before the deadline, so even a zero limit gets one check and an empty list
        // succeeds at once.
        if (std::none_of(threads.begin(), threads.end(), stillRuns))
            return true;
        if (std::chrono::steady_clock::now() >= until)
            return false;
        std::this_thread::sleep_for(PollInterval);
    }
}
