#pragma once

#include "platform/aspi/Aspi.h"
#include "platform/aspi/ScsiBackend.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

// The process-wide ASPI service behind GetASPI32SupportInfo and SendASPI32Command (Aspi.h says what
// they answer): it owns the SCSI backend and the one worker thread that completes execute requests.
//
// The backend is chosen on first use from the setting SCSIBus, looked up in this order: the
// command-line option "--scsi-bus VALUE" (or "--scsi-bus=VALUE"), the environment variable
// PICTORIN_SCSI_BUS, the user default "SCSIBus", and finally "linux". Values:
//   linux           the kernel's SCSI generic devices (LinuxSgBus); SG_IO requests time out after
//                   the user default "SCSITimeout" seconds (default 30)
//   emulated:FILE   the emulated bus described by the property-list file FILE (EmulatedBus)
// A value that cannot be used is logged with the reason, and the service then answers SS_NO_ASPI.
// The first call must come from the main thread (the user defaults live there); later calls may
// come from any thread.
class AspiLayer {
public:
    ~AspiLayer();
    AspiLayer(const AspiLayer&) = delete;
    AspiLayer& operator=(const AspiLayer&) = delete;

    static AspiLayer& instance();

    std::uint32_t supportInfo();
    std::uint32_t sendCommand(void* srb);

    // Installs the backend used from now on; null stands for "no SCSI layer present". The request
    // under way finishes first, queued ones complete with SS_ABORTED (their post routines are
    // called). Must not be called from a post routine.
    static void setBackend(std::unique_ptr<ScsiBackend> backend);
    // Drops the backend; the next call chooses one again from the setting.
    static void reset();

    // The SCSIBus value in effect (see above), from the program's arguments or the given ones.
    static QString busSetting();
    static QString busSetting(const QStringList& arguments);
    // The user default "SCSITimeout" in seconds; 30 when absent or not a positive number.
    static int timeoutSetting();
    // A backend for a SCSIBus value, or null with the reason.
    static std::unique_ptr<ScsiBackend> createBackend(const QString& setting, QString* reason = nullptr);

    static constexpr int defaultTimeoutSeconds = 30;

private:
    AspiLayer();

    void install(std::unique_ptr<ScsiBackend> backend, bool chosen);
    void chooseBackendLocked();
    std::uint8_t hostAdapterInquiry(SRB_HAInquiry* srb);
    std::uint8_t getDeviceType(SRB_GDEVBlock* srb);
    std::uint8_t execute(SRB_ExecSCSICmd* srb);
    void workerLoop();
    void run(SRB_ExecSCSICmd* srb);

    static void complete(SRB_ExecSCSICmd* srb, const ScsiBackend::Result& result);

    // Guards everything below but the backend's own state.
    std::mutex m_mutex;
    // Serialises the calls into the backend; taken after m_mutex when both are needed.
    std::mutex m_backendMutex;
    std::unique_ptr<ScsiBackend> m_backend;
    QList<ScsiBackend::HostAdapter> m_adapters;
    bool m_chosen = false;

    std::condition_variable m_queueChanged;
    std::deque<SRB_ExecSCSICmd*> m_queue;
    // Mirrors !m_queue.empty() for the worker's spin before it sleeps (read without the mutex).
    std::atomic<bool> m_queued{false};
    // The worker sleeps on m_queueChanged; senders only wake it then.
    bool m_workerSleeping = false;
    bool m_stopping = false;
    std::thread m_worker;
};
