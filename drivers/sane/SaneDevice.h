#pragma once

#include <QByteArray>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <sane/sane.h>
#include <thread>

// An open SANE device and the one thread that talks to it. SANE lets a front-end call a handle
// from any thread, but never two calls at once, and a call may take long (a lamp switched, the
// head moved, a slow USB link). So every call on the handle is a job run here, in the order the
// jobs were posted, on a thread of the device's own: opening, options, reading pages, closing.
// The one exception is sane_cancel(), which SANE allows at any time from anywhere (it is how a
// running read is stopped).
//
// post() hands a job over and returns at once; call() waits for it (and for all posted before
// it), painting the windows and delivering posted events in slices of a frame meanwhile, but
// taking no user input.
class SaneDevice {
public:
    using Job = std::function<void(SANE_Handle)>;

    SaneDevice();
    // Closes the device after the jobs still queued.
    ~SaneDevice();
    SaneDevice(const SaneDevice&) = delete;
    SaneDevice& operator=(const SaneDevice&) = delete;

    // Opens the device by its SANE name; SANE's status.
    SANE_Status open(const QByteArray& name);
    bool isOpen() const { return m_handle != nullptr; }
    // Closes the device once the queued jobs are done, and ends the thread.
    void close();

    void post(Job job);
    void call(const Job& job);
    // No job queued or running.
    bool isIdle() const;
    // The handle, for sane_cancel() only: every other call is a job.
    SANE_Handle handleForCancel() const { return m_handle; }

    // Waits until `done` says so, a frame at most at a time, keeping paint and posted events
    // going between the waits (main thread), or just waiting (any other thread).
    static void waitInFrames(const std::function<bool(int milliseconds)>& waitFor);
    static constexpr int frameMilliseconds = 15;

private:
    void run();
    void startThread();

    SANE_Handle m_handle = nullptr;
    std::thread m_thread;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Job> m_jobs;
    int m_running = 0; // jobs taken off the queue and not finished
    bool m_stopping = false;
};
