#pragma once

#include <QString>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <cstdint>
#include <memory>
#include <sane/sane.h>
#include <thread>
#include <sys/types.h>
#include <vector>

class BitmapImageRep;
class SaneDevice;

// One page read from a SANE device on the device's own thread (a job of SaneDevice, so that it
// never overlaps another call on the handle): sane_start, the parameters, then sane_read
// straight into the bitmap (8-bit and line-art data as it comes; 16-bit samples keep their high
// byte), frame after frame for three-pass colour. The main thread polls progress() and may
// cancel() at any time (sane_cancel is safe from another thread); it collects the page with
// finish() once isDone().
//
// Line art comes as 1 = black (black-is-set), grey as 0 = black (white-is-set).
class SaneReader {
public:
    struct Result {
        SANE_Status status = SANE_STATUS_GOOD; // the first status that was not GOOD or EOF
        bool started = false;                  // sane_start succeeded for the first frame
        bool unsupported = false;              // a frame format this reader cannot hold
        bool deepSamples = false;              // the device sent 16 bits per sample
        std::shared_ptr<BitmapImageRep> page;  // null on failure
    };

    // `endBatch`: sane_cancel once the page is in (the device is released); false keeps a
    // document feeder's batch going for the next sane_start.
    SaneReader(SaneDevice& device, bool endBatch);
    ~SaneReader();
    SaneReader(const SaneReader&) = delete;
    SaneReader& operator=(const SaneReader&) = delete;

    void start();
    bool isDone() const { return m_done.load(std::memory_order_acquire); }
    // Waits at most `milliseconds` for the page to end; true once it has.
    bool waitFor(int milliseconds);
    // Bytes read and the bytes expected (0 while unknown).
    double progress() const;
    void cancel();
    bool wasCancelled() const { return m_cancelled.load(); }
    // Waits for the page to end.
    Result finish();

    static constexpr int largestRead = 1 << 20;

private:
    void run();
    bool allocate(const SANE_Parameters& p, int frames);
    bool readFrame(const SANE_Parameters& p, int plane);

    SaneDevice& m_device;
    SANE_Handle m_handle = nullptr; // on the device's thread
    bool m_endBatch;
    bool m_started = false;
    std::atomic<bool> m_done{false};
    std::mutex m_doneMutex;
    std::condition_variable m_doneChanged;
    std::atomic<bool> m_cancelled{false};
    std::atomic<std::int64_t> m_read{0};
    std::atomic<std::int64_t> m_expected{0};
    Result m_result;
    // For pages of unknown height (hand scanners): rows gathered here first.
    std::vector<std::uint8_t> m_grown;
    std::vector<pid_t> m_backendThreads; // started by the backend for the frame being read
    int m_rowBytes = 0; // bytes of a row in the bitmap
    int m_rows = 0;     // rows of the bitmap; -1 while unknown
    int m_rowsRead = 0;
};
