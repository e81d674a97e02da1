#pragma once

#include "platform/aspi/Aspi.h"

#include <thread>

// The post routine of the tests' execute requests: counts its calls, remembers the thread that made
// the last one, and lets a test wait for a number of them.
class CompletionWaiter {
public:
    static void reset();
    static AspiPostProc routine() { return &post; }
    static int count();
    static std::thread::id lastThread();
    // Blocks until the routine has been called `count` times since reset.
    static void waitFor(int count);

private:
    static void post();
};

// Sends an execute block and waits for its completion; answers what SendASPI32Command answered.
std::uint32_t executeAndWait(SRB_ExecSCSICmd& srb);

// An execute block for adapter 0 with the given CDB, posting to CompletionWaiter.
SRB_ExecSCSICmd makeExecBlock(std::uint8_t target, std::initializer_list<std::uint8_t> cdb,
                              std::uint8_t direction, std::uint8_t* buffer, std::uint32_t length);
