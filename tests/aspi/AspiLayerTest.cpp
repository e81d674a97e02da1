// The ASPI service itself, over a recording backend: the blocks it takes, what it refuses, and how
// execute requests complete.

#include "platform/aspi/AspiLayer.h"

#include "CompletionWaiter.h"
#include "RecordingBackend.h"

#include <atomic>
#include <cstring>
#include <deque>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace {

// Gives each test a service over a recording backend with two adapters, where target 2 has device
// type 0 and target 4 type 6. The service owns the backend; m_backend only looks on and must not
// be used once another backend has taken its place.
class AspiLayerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto backend = std::make_unique<RecordingBackend>(2);
        backend->m_types = {{2, 0}, {4, 6}};
        // Taken before the move, which leaves the local pointer empty.
        m_backend = backend.get();
        AspiLayer::setBackend(std::move(backend));
        CompletionWaiter::reset();
    }
    void TearDown() override { AspiLayer::reset(); }

    RecordingBackend* m_backend = nullptr;
};

TEST_F(AspiLayerTest, SupportInfoReportsAdaptersOrWhyThereAreNone)
{
    // SS_COMP (1) in the high byte, two adapters in the low one.
    EXPECT_EQ(GetASPI32SupportInfo(), 0x0102u);
    AspiLayer::setBackend(std::make_unique<RecordingBackend>(0));
    // On failure the reason takes the high byte and the adapter count is 0.
    EXPECT_EQ(GetASPI32SupportInfo(), std::uint32_t(SS_NO_ADAPTERS) << 8);
    AspiLayer::setBackend(nullptr);
    EXPECT_EQ(GetASPI32SupportInfo(), std::uint32_t(SS_NO_ASPI) << 8);
    SRB_HAInquiry inquiry{};
    EXPECT_EQ(SendASPI32Command(&inquiry), SS_NO_ASPI);
}

TEST_F(AspiLayerTest, HostAdapterInquiryFillsTheBlock)
{
    SRB_HAInquiry srb;
    // Fields the service does not write keep 0xEE, so they cannot pass for cleared ones.
    std::memset(&srb, 0xEE, sizeof srb);
    srb.SRB_Cmd = SC_HA_INQUIRY;
    srb.SRB_HaId = 1;
    ASSERT_EQ(SendASPI32Command(&srb), SS_COMP);
    EXPECT_EQ(srb.SRB_Status, SS_COMP);
    EXPECT_EQ(srb.HA_Count, 2);
    EXPECT_EQ(srb.HA_SCSI_ID, 7);
    // The names are 16-byte fields padded with zeros; giving the length compares the padding too,
    // where a plain string would stop at the first zero.
    EXPECT_EQ(QByteArray(srb.HA_ManagerId, 16), QByteArray("Recorder").leftJustified(16, '\0'));
    EXPECT_EQ(QByteArray(srb.HA_Identifier, 16), QByteArray("Adapter 1").leftJustified(16, '\0'));
    EXPECT_EQ(std::uint32_t(srb.HA_Max_Trans_Len), 65536u);
    EXPECT_EQ(srb.HA_Max_Targets, 8);

    // HA_Residual is bit 1 of byte 44, and the rest of that byte is clear.
    std::uint8_t bytes[sizeof srb];
    // Looks at the raw bytes because the layout itself is under test: callers read these bits at
    // fixed offsets.
    std::memcpy(bytes, &srb, sizeof srb);
    EXPECT_EQ(bytes[44], HA_RESIDUAL_MASK);
    EXPECT_EQ(bytes[42], 0);
    EXPECT_EQ(bytes[43], 0);

    // Adapters count from 0, so 2 is the first number past the two present. The refusal has to
    // stand in the block as well as in the return value.
    srb.SRB_HaId = 2;
    EXPECT_EQ(SendASPI32Command(&srb), SS_INVALID_HA);
    EXPECT_EQ(srb.SRB_Status, SS_INVALID_HA);
}

TEST_F(AspiLayerTest, GetDeviceTypeAnswersTypeOrNoDevice)
{
    // The cases vary one thing at a time: the other adapter, an empty target, a second logical
    // unit on a present target, and an adapter that does not exist.
    struct Case {
        std::uint8_t adapter, target, lun;
        std::uint32_t answer;
        std::uint8_t type;
    } cases[] = {
        {0, 2, 0, SS_COMP, 0},      {1, 4, 0, SS_COMP, 6},       {0, 3, 0, SS_NO_DEVICE, 0},
        {0, 2, 1, SS_NO_DEVICE, 0}, {2, 2, 0, SS_INVALID_HA, 0},
    };
    for (const Case& c : cases) {
        SRB_GDEVBlock srb{};
        srb.SRB_Cmd = SC_GET_DEV_TYPE;
        srb.SRB_HaId = c.adapter;
        srb.SRB_Target = c.target;
        srb.SRB_Lun = c.lun;
        EXPECT_EQ(SendASPI32Command(&srb), c.answer) << int(c.target);
        EXPECT_EQ(srb.SRB_Status, c.answer);
        // The type is looked at only on success; a failed query makes no promise about it here.
        if (c.answer == SS_COMP) {
            EXPECT_EQ(srb.SRB_DeviceType, c.type);
        }
    }
}

TEST_F(AspiLayerTest, MalformedRequestsAreRefusedAtOnceWithoutPosting)
{
    std::uint8_t buffer[64];
    // Each case starts from a fresh valid request and spoils one field, so the refusal can only
    // come from that field.
    const auto base = [&] { return makeExecBlock(2, {0x12, 0, 0, 0, 36, 0}, SRB_DIR_IN, buffer, 36); };
    // Values sit just past a limit where there is one. CDB lengths 0 and 17 miss the range 1 to 16
    // at its ends, while 7 lies inside and is refused all the same. The sense area holds SENSE_LEN
    // + 2 bytes, so + 3 is the first overrun, and 65537 is one more than the 65536 the adapter
    // reports.
    struct Case {
        const char* what;
        void (*spoil)(SRB_ExecSCSICmd&);
        std::uint32_t answer;
    } cases[] = {
        {"no such adapter", [](SRB_ExecSCSICmd& s) { s.SRB_HaId = 2; }, SS_INVALID_HA},
        {"CDB length 0", [](SRB_ExecSCSICmd& s) { s.SRB_CDBLen = 0; }, SS_INVALID_SRB},
        {"CDB length 7", [](SRB_ExecSCSICmd& s) { s.SRB_CDBLen = 7; }, SS_INVALID_SRB},
        {"CDB length 17", [](SRB_ExecSCSICmd& s) { s.SRB_CDBLen = 17; }, SS_INVALID_SRB},
        {"both directions", [](SRB_ExecSCSICmd& s) { s.SRB_Flags |= SRB_DIR_OUT; }, SS_INVALID_SRB},
        {"data without direction", [](SRB_ExecSCSICmd& s) { s.SRB_Flags &= ~SRB_DIR_IN; }, SS_INVALID_SRB},
        {"null buffer", [](SRB_ExecSCSICmd& s) { s.SRB_BufPointer = nullptr; }, SS_INVALID_SRB},
        {"unknown flag", [](SRB_ExecSCSICmd& s) { s.SRB_Flags |= 0x40; }, SS_INVALID_SRB},
        {"posting without routine", [](SRB_ExecSCSICmd& s) { s.SRB_PostProc = nullptr; }, SS_INVALID_SRB},
        {"sense area overrun", [](SRB_ExecSCSICmd& s) { s.SRB_SenseLen = SENSE_LEN + 3; }, SS_INVALID_SRB},
        {"too big", [](SRB_ExecSCSICmd& s) { s.SRB_BufLen = 65537; }, SS_BUFFER_TO_BIG},
        {"not a known block", [](SRB_ExecSCSICmd& s) { s.SRB_Cmd = SC_ABORT_SRB; }, SS_INVALID_SRB},
    };
    for (const Case& c : cases) {
        SRB_ExecSCSICmd srb = base();
        c.spoil(srb);
        EXPECT_EQ(SendASPI32Command(&srb), c.answer) << c.what;
        EXPECT_EQ(srb.SRB_Status, c.answer) << c.what;
    }
    // With no block there is nowhere to store a status; the return value alone carries the answer.
    EXPECT_EQ(SendASPI32Command(nullptr), SS_INVALID_SRB);
    // Refused requests must neither reach the backend nor call the completion routine, or a caller
    // that got an error would also be told of a completion.
    EXPECT_TRUE(m_backend->seen().isEmpty());
    EXPECT_EQ(CompletionWaiter::count(), 0);
}

TEST_F(AspiLayerTest, ExecuteRunsOnTheWorkerAndPostsOncePerRequest)
{
    std::uint8_t buffer[36] = {};
    // With 6 of 36 bytes left over, SRB_BufLen changes from the requested length to 6 on
    // completion.
    m_backend->m_answer.residual = 6;
    SRB_ExecSCSICmd srb = makeExecBlock(4, {0x12, 0, 0, 0, 36, 0}, SRB_DIR_IN, buffer, sizeof buffer);
    srb.SRB_Lun = 0;
    ASSERT_EQ(executeAndWait(srb), SS_PENDING);
    EXPECT_EQ(srb.SRB_Status, SS_COMP);
    EXPECT_EQ(std::uint32_t(srb.SRB_BufLen), 6u); // the residual count
    // The completion routine runs on another thread than the sender's, so whatever it touches
    // needs synchronising.
    EXPECT_NE(CompletionWaiter::lastThread(), std::this_thread::get_id());

    // A request without data and without residual counting leaves SRB_BufLen alone.
    SRB_ExecSCSICmd ready = makeExecBlock(4, {0, 0, 0, 0, 0, 0}, SRB_DIR_OUT, nullptr, 0);
    ready.SRB_Flags &= ~SRB_ENABLE_RESIDUAL_COUNT;
    ready.SRB_HaId = 1;
    ASSERT_EQ(executeAndWait(ready), SS_PENDING);
    EXPECT_EQ(std::uint32_t(ready.SRB_BufLen), 0u);
    EXPECT_EQ(CompletionWaiter::count(), 2);

    const QList<RecordingBackend::Seen> seen = m_backend->seen();
    ASSERT_EQ(seen.size(), 2);
    // The explicit length keeps the zero bytes in the literal; 0x24 is the allocation length 36.
    EXPECT_EQ(seen[0].cdb, QByteArray("\x12\0\0\0\x24\0", 6));
    EXPECT_EQ(seen[0].direction, ScsiBackend::Direction::In);
    // Compares addresses: the backend is handed the caller's own buffer, which must therefore
    // outlive the request.
    EXPECT_EQ(seen[0].buffer, buffer);
    EXPECT_EQ(seen[0].length, 36u);
    EXPECT_EQ(seen[0].target, 4);
    EXPECT_EQ(seen[1].adapter, 1);
    // A request with no data reaches the backend without a direction, although its block says
    // SRB_DIR_OUT.
    EXPECT_EQ(seen[1].direction, ScsiBackend::Direction::None);
}

TEST_F(AspiLayerTest, CompletionMapsTheBackendResultIntoTheBlock)
{
    const QByteArray sense = QByteArray::fromHex("700005000000000a0000000024000000c8000003");
    // SS_COMP only means that the command ran its course: a check condition, a busy target and a
    // selection time-out all have it, so callers must read the host and target status too. An
    // adapter error without a host status of its own gets HASTAT_PHASE_ERR, so SS_ERR does not
    // stand beside HASTAT_OK.
    struct Case {
        const char* what;
        ScsiBackend::Completion completion;
        std::uint8_t targetStatus, hostStatus;
        QByteArray sense;
        std::uint8_t status, haStat, targStat;
    } cases[] = {
        {"good", ScsiBackend::Completion::Done, 0, 0, {}, SS_COMP, HASTAT_OK, 0},
        {"check condition", ScsiBackend::Completion::Done, 2, 0, sense, SS_COMP, HASTAT_OK, 2},
        {"busy", ScsiBackend::Completion::Done, 8, 0, {}, SS_COMP, HASTAT_OK, 8},
        {"selection time-out",
         ScsiBackend::Completion::Done,
         0,
         HASTAT_SEL_TO,
         {},
         SS_COMP,
         HASTAT_SEL_TO,
         0},
        {"overrun", ScsiBackend::Completion::AdapterError, 0, HASTAT_DO_DU, {}, SS_ERR, HASTAT_DO_DU, 0},
        {"adapter error", ScsiBackend::Completion::AdapterError, 0, 0, {}, SS_ERR, HASTAT_PHASE_ERR, 0},
        {"aborted", ScsiBackend::Completion::Aborted, 0, 0, {}, SS_ABORTED, HASTAT_OK, 0},
    };
    for (const Case& c : cases) {
        // The backend gives this answer to the request sent next, so it has to be set before the
        // sending.
        m_backend->m_answer = {c.completion, c.targetStatus, c.hostStatus, c.sense, 0};
        SRB_ExecSCSICmd srb = makeExecBlock(2, {0, 0, 0, 0, 0, 0}, SRB_DIR_OUT, nullptr, 0);
        std::memset(srb.SenseArea, 0xEE, sizeof srb.SenseArea);
        ASSERT_EQ(executeAndWait(srb), SS_PENDING) << c.what;
        EXPECT_EQ(srb.SRB_Status, c.status) << c.what;
        EXPECT_EQ(srb.SRB_HaStat, c.haStat) << c.what;
        EXPECT_EQ(srb.SRB_TargStat, c.targStat) << c.what;
        // SRB_SenseLen (26) bytes are written: the sense, then zeros; the two spare bytes stay.
        QByteArray expected = c.sense.left(SENSE_LEN).leftJustified(SENSE_LEN, '\0');
        EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(srb.SenseArea), SENSE_LEN), expected) << c.what;
        EXPECT_EQ(srb.SenseArea[SENSE_LEN], 0xEE) << c.what;
    }
}

TEST_F(AspiLayerTest, WithoutPostingTheCallerPollsTheStatus)
{
    std::uint8_t buffer[8];
    SRB_ExecSCSICmd srb = makeExecBlock(2, {0x03, 0, 0, 0, 8, 0}, SRB_DIR_IN, buffer, sizeof buffer);
    // The flag and the routine go together: a null routine is refused while SRB_POSTING is set and
    // accepted without it.
    srb.SRB_Flags &= ~SRB_POSTING;
    srb.SRB_PostProc = nullptr;
    ASSERT_EQ(SendASPI32Command(&srb), SS_PENDING);
    // The worker writes the status from its own thread, so the polling has to read it atomically;
    // a plain read would be a data race.
    std::atomic_ref<std::uint8_t> status(srb.SRB_Status);
    while (status.load(std::memory_order_acquire) == SS_PENDING)
        std::this_thread::yield();
    EXPECT_EQ(status.load(), SS_COMP);
    EXPECT_EQ(CompletionWaiter::count(), 0);
}

// Requests are run one at a time in the order they were accepted: those sent while one is under
// way wait behind it, also when several threads send at once.
TEST_F(AspiLayerTest, RequestsRunInTheOrderTheyWereSent)
{
    constexpr int threads = 4;
    constexpr int perThread = 200;
    constexpr int held = 5;
    // One buffer for each of the 805 requests (5 held, 4 times 200 sent by the threads), so no two
    // requests under way share memory.
    std::uint8_t tag[threads * perThread + held][16];

    // One thread, the first request held up in the backend: the rest queue behind it.
    m_backend->hold();
    // The service keeps pointers to the blocks until they complete. push_back on a deque does not
    // move the elements already there, as a vector's could.
    std::deque<SRB_ExecSCSICmd> blocks;
    for (int i = 0; i < held; ++i) {
        // The request number travels in byte 3 of the CDB, where the order is read back from the
        // backend's record.
        blocks.push_back(makeExecBlock(2, {0x12, 0, 0, std::uint8_t(i), 16, 0}, SRB_DIR_IN, tag[i], 16));
        ASSERT_EQ(SendASPI32Command(&blocks.back()), SS_PENDING);
        // Goes on only when the first request is inside the backend, so the other four are sure to
        // queue behind it.
        if (i == 0)
            m_backend->waitForEntries(1);
    }
    m_backend->release();
    // Lets the held requests finish before the threads start, which makes them the first five
    // entries of the record.
    CompletionWaiter::waitFor(held);

    // Several threads, each sending without waiting for its earlier requests.
    std::vector<std::deque<SRB_ExecSCSICmd>> sent(threads);
    std::vector<std::thread> senders;
    for (int t = 0; t < threads; ++t) {
        senders.emplace_back([&, t] {
            for (int i = 0; i < perThread; ++i) {
                std::uint8_t* buffer = tag[held + t * perThread + i];
                // Byte 1 carries the thread and bytes 2 and 3 the number, high byte first, so the
                // record shows who sent what. The buffers follow the held ones: thread 1 starts at
                // 5 + 200 = 205.
                sent[t].push_back(
                    makeExecBlock(2, {0x12, std::uint8_t(t), std::uint8_t(i >> 8), std::uint8_t(i), 16, 0},
                                  SRB_DIR_IN, buffer, 16));
                ASSERT_EQ(SendASPI32Command(&sent[t].back()), SS_PENDING);
            }
        });
    }
    for (std::thread& sender : senders)
        sender.join();
    CompletionWaiter::waitFor(held + threads * perThread);
    EXPECT_EQ(CompletionWaiter::count(), held + threads * perThread) << "each posted once";

    const QList<RecordingBackend::Seen> seen = m_backend->seen();
    ASSERT_EQ(seen.size(), held + threads * perThread);
    for (int i = 0; i < held; ++i)
        EXPECT_EQ(std::uint8_t(seen[i].cdb[3]), i) << "held request " << i;
    // How the threads interleave is left open; the order is only fixed within each thread, so each
    // has its own next expected number.
    std::vector<int> next(threads, 0);
    for (qsizetype i = held; i < seen.size(); ++i) {
        const int t = std::uint8_t(seen[i].cdb[1]);
        const int number = (std::uint8_t(seen[i].cdb[2]) << 8) | std::uint8_t(seen[i].cdb[3]);
        // Stops the test before a wrong thread number is used as an index.
        ASSERT_LT(t, threads);
        EXPECT_EQ(number, next[t]) << "thread " << t;
        // Continues from the number seen, so a single gap is reported once and not for each
        // request after it.
        next[t] = number + 1;
    }
    for (int t = 0; t < threads; ++t) {
        EXPECT_EQ(next[t], perThread) << "thread " << t;
        for (const SRB_ExecSCSICmd& block : sent[t])
            EXPECT_EQ(block.SRB_Status, SS_COMP);
    }
}

// The request already in the backend may finish, those waiting behind it are aborted, and each
// accepted one is posted exactly once.
TEST_F(AspiLayerTest, ReplacingTheBackendAbortsQueuedRequestsAndPostsEachOnce)
{
    m_backend->hold();
    std::uint8_t buffer[3][16];
    std::deque<SRB_ExecSCSICmd> blocks;
    for (auto& b : buffer) {
        blocks.push_back(makeExecBlock(2, {0x12, 0, 0, 0, 16, 0}, SRB_DIR_IN, b, sizeof b));
        ASSERT_EQ(SendASPI32Command(&blocks.back()), SS_PENDING);
    }
    m_backend->waitForEntries(1); // the first request is under way, the others wait

    // Runs on its own thread because the old worker is stuck in the held request, and this thread
    // has to stay free to release it.
    std::thread replacer([] { AspiLayer::setBackend(std::make_unique<RecordingBackend>(1)); });
    // While the service shuts the worker down it takes no new requests; accepted probes are queued
    // behind the held one and are dropped with the rest.
    std::uint8_t probeBuffer[16];
    // Sends probes until the service answers busy, the sign that the shutdown has begun. Releasing
    // earlier would let the worker run the queued requests normally instead of dropping them.
    for (;;) {
        blocks.push_back(
            makeExecBlock(2, {0x12, 0, 0, 0, 16, 0}, SRB_DIR_IN, probeBuffer, sizeof probeBuffer));
        const std::uint32_t answer = SendASPI32Command(&blocks.back());
        if (answer == SS_ASPI_IS_BUSY) {
            // A refused block was never accepted and is never posted; taking it out keeps the size
            // of blocks equal to the expected number of completions.
            blocks.pop_back();
            break;
        }
        ASSERT_EQ(answer, SS_PENDING);
        std::this_thread::yield();
    }
    // The last use of m_backend: once the held request is through, the replacement can go ahead
    // and the old backend is gone.
    m_backend->release();
    replacer.join();

    ASSERT_EQ(CompletionWaiter::count(), int(blocks.size()));
    // Block 0 was under way and completes normally; the loop after it covers the two queued
    // requests and any accepted probes.
    EXPECT_EQ(blocks[0].SRB_Status, SS_COMP);
    for (std::size_t i = 1; i < blocks.size(); ++i) {
        EXPECT_EQ(blocks[i].SRB_Status, SS_ABORTED) << i;
        EXPECT_EQ(std::uint32_t(blocks[i].SRB_BufLen), 16u) << i; // nothing moved
    }
}

} // namespace
