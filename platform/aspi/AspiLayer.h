#pragma once

#include "platform/aspi/Aspi.h"
#include "platform/aspi/ScsiBackend.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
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
//   KIND:ARGUMENT   a bus kind registered by a layer above (registerBusKind): the program's
//                   start-up registers the emulator's "emulated:FILE", the emulated bus described
//                   by the property-list file FILE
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
    // Why the service answers SS_NO_ASPI or SS_NO_ADAPTERS, for the user: the bus setting and
    // what is wrong with it (a bus file's file, line and key). Empty while the bus can be used.
    static QString unavailableReason();
    // A backend for a SCSIBus value, or null with the reason.
    static std::unique_ptr<ScsiBackend> createBackend(const QString& setting, QString* reason = nullptr);

    // Builds the backend of a registered bus kind from the text after "KIND:"; null with the
    // reason when it cannot.
    using BusFactory = std::function<std::unique_ptr<ScsiBackend>(const QString& argument, QString* reason)>;
    // Lets SCSIBus values "KIND:..." (case-insensitive) reach a backend this layer does not know;
    // usage names the argument in the message for an unknown value ("FILE" for "emulated:FILE").
    // Registering a kind again replaces it. Register before the service's first use.
    static void registerBusKind(const QString& kind, const QString& usage, BusFactory factory);

    // The backend's devicePath() for the address; empty without a backend or such a file.
    static QString devicePath(int adapter, int target, int lun);

    static constexpr int defaultTimeoutSeconds = 30;

private:
    AspiLayer();

    void install(std::unique_ptr<ScsiBackend> backend, bool chosen);
    void chooseBackendLocked();
    std::uint8_t hostAdapterInquiry(SRB_HAInquiry* srb);
    std::uint8_t getDeviceType(SRB_GDEVBlock* srb);
    std::uint8_t execute(SRB_ExecSCSICmd* srb);
    // The worker's loop; the backend stays the same until the worker has been joined, and the
    // worker keeps its own copy of the pointer (m_backend's line is the senders').
    void workerLoop(ScsiBackend* backend);
    void run(SRB_ExecSCSICmd* srb, ScsiBackend* backend);

    static void complete(SRB_ExecSCSICmd* srb, const ScsiBackend::Result& result);
    // The next request for the worker, from the hand-off slot or else the queue; null when there
    // is none. Called with m_mutex held.
    SRB_ExecSCSICmd* takeNextLocked();
    // Moves the first queued request into the empty slot. Called with m_mutex held.
    void refillLocked();

    // A cache line. A line written by one core has to travel before another core can use it, so
    // what the sender and the worker each write on every request lies in lines of their own.
    static constexpr std::size_t cacheLine = 64;

    // Guards everything below but the backend's own state and the atomics.
    std::mutex m_mutex;
    std::unique_ptr<ScsiBackend> m_backend;
    QList<ScsiBackend::HostAdapter> m_adapters;
    bool m_chosen = false;
    QString m_unavailableReason;

    std::condition_variable m_queueChanged;
    // Requests behind the one in m_next, oldest first: a sender puts its request into m_next only
    // when m_next and the queue are both empty, so the order of requests is kept.
    std::deque<SRB_ExecSCSICmd*> m_queue;
    // The worker sleeps on m_queueChanged; senders only wake it then.
    bool m_workerSleeping = false;
    std::thread m_worker;

    // The oldest request not yet taken by the worker. In a scan one thread sends one request at a
    // time; it then passes this slot alone from the sender's core to the worker's and back.
    alignas(cacheLine) std::atomic<SRB_ExecSCSICmd*> m_next{nullptr};
    // Mirrors !m_queue.empty() for the worker, which takes from m_next without the mutex; it
    // shares the slot's line, which the worker fetches anyway.
    std::atomic<bool> m_queueFilled{false};
    // Set while the worker is told to end; read by the worker between requests.
    alignas(cacheLine) std::atomic<bool> m_stopping{false};
    // Serialises the calls into the backend; taken after m_mutex when both are needed. The worker
    // takes it for every request, so it keeps a line of its own.
    alignas(cacheLine) std::mutex m_backendMutex;
};
