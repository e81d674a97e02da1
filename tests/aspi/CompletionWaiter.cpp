/*
 * Lets a test block until asynchronous ASPI requests have completed. Blocks from makeExecBlock
 * carry the post routine, which notes its thread and raises a count that waitFor sleeps on. The
 * count is shared by the whole process, so executeAndWait cannot tell its own completion from that
 * of another request running at the same time.
 */
#include "CompletionWaiter.h"

#include <atomic>
#include <cstring>
#include <mutex>

namespace {

std::atomic<int> posts{0};
std::mutex threadMutex;
std::thread::id postThread;

} // namespace

void CompletionWaiter::reset()
{
    posts.store(0);
}

int CompletionWaiter::count()
{
    return posts.load();
}

std::thread::id CompletionWaiter::lastThread()
{
    std::lock_guard lock(threadMutex);
    return postThread;
}

void CompletionWaiter::waitFor(int count)
{
    for (int seen = posts.load(); seen < count; seen = posts.load())
        posts.wait(seen);
}

void CompletionWaiter::post()
{
    {
        std::lock_guard lock(threadMutex);
        postThread = std::this_thread::get_id();
    }
    // Raised only after the thread is stored, so a test woken by the count finds the matching id
    // in lastThread.
    posts.fetch_add(1);
    posts.notify_all();
}

std::uint32_t executeAndWait(SRB_ExecSCSICmd& srb)
{
    // Read before sending, because the completion may be posted before SendASPI32Command returns.
    // Reading it later would wait for one post too many.
    const int before = CompletionWaiter::count();
    const std::uint32_t answer = SendASPI32Command(&srb);
    if (answer == SS_PENDING)
        CompletionWaiter::waitFor(before + 1);
    return answer;
}

SRB_ExecSCSICmd makeExecBlock(std::uint8_t target, std::initializer_list<std::uint8_t> cdb,
                              std::uint8_t direction, std::uint8_t* buffer, std::uint32_t length)
{
    SRB_ExecSCSICmd srb;
    // Clears the reserved and result fields too, so a test never reads leftover stack bytes as a
    // status.
    std::memset(&srb, 0, sizeof srb);
    srb.SRB_Cmd = SC_EXEC_SCSI_CMD;
    srb.SRB_HaId = 0;
    srb.SRB_Flags = direction | SRB_ENABLE_RESIDUAL_COUNT | SRB_POSTING;
    srb.SRB_Target = target;
    srb.SRB_Lun = 0;
    srb.SRB_BufLen = length;
    srb.SRB_BufPointer = buffer;
    srb.SRB_SenseLen = SENSE_LEN;
    srb.SRB_CDBLen = std::uint8_t(cdb.size());
    srb.SRB_PostProc = CompletionWaiter::routine();
    std::copy(cdb.begin(), cdb.end(), srb.CDBByte);
    return srb;
}
