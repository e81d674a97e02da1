#pragma once

#include <chrono>
#include <sys/types.h>
#include <vector>

// The threads a SANE backend starts inside our process to read its device, told apart by the
// process's task list before and after the call that starts them. Backends that read through such a
// thread cancel it when they answer a page's EOF; a cancel that lands while the thread is still
// freeing its buffers leaves a C library lock held, and the process hangs at its next malloc. The
// reading waits for these threads to end by themselves first. Linux only (/proc/self/task).
class SaneBackendThreads {
public:
    // The thread ids of this process now.
    static std::vector<pid_t> current();

    // Those in `after` that were not in `before`.
    static std::vector<pid_t> started(const std::vector<pid_t>& before, const std::vector<pid_t>& after);

    // Waits until none of `threads` runs any longer, at most `limit`; true when they all ended.
    static bool waitForEnd(const std::vector<pid_t>& threads, std::chrono::microseconds limit);
};
