/*
 * Answers ASPI requests by passing them to a SCSI backend that is chosen from settings on first
 * use. Inquiries and device type queries are answered inside sendCommand(), while execute requests
 * are checked, marked pending and handed to one worker thread. They travel through a one-entry
 * slot, m_next, with m_queue behind it, so a lone sender and the worker can meet without the
 * worker taking the mutex. run() translates a block for the backend and complete() writes the
 * outcome back, status last. install() swaps the backend: it stops and joins the worker, then
 * aborts what was still waiting.
 */
#include "platform/aspi/AspiLayer.h"

#include "platform/aspi/BriefSpin.h"
#include "platform/aspi/LinuxSgBus.h"
#include "platform/aspi/PosixSgSystem.h"
#include "platform/defaults/UserDefaults.h"

#include <QCoreApplication>
#include <QtDebug>
#include <algorithm>
#include <atomic>
#include <cstring>

namespace {

const QString busOption = QStringLiteral("--scsi-bus");
const char* const busVariable = "PICTORIN_SCSI_BUS";
const QString busKey = QStringLiteral("SCSIBus");
const QString timeoutKey = QStringLiteral("SCSITimeout");
const QString linuxBus = QStringLiteral("linux");
// A day is more than any scanner needs for one request.
constexpr int maximumTimeoutSeconds = 24 * 60 * 60;
// execute() refuses a block that has a bit outside this mask.
constexpr std::uint8_t knownExecFlags = SRB_POSTING | SRB_ENABLE_RESIDUAL_COUNT | SRB_DIR_IN | SRB_DIR_OUT;

bool validCdbLength(int length)
{
    return length == 6 || length == 10 || length == 12 || length == 16;
}

struct BusKind {
    QString kind;
    QString usage;
    AspiLayer::BusFactory factory;
};

// The bus kinds of the layers above; registered at start-up, read when a backend is chosen.
std::mutex busKindsMutex;
// Built on the first call, so a registration made during static initialisation finds the list
// constructed. Hold busKindsMutex for as long as the returned reference is in use.
QList<BusKind>& busKinds()
{
    static QList<BusKind> kinds;
    return kinds;
}

// Pads a short name with zero bytes and cuts a long one at ASPI_NAME_LEN. A name that fills the
// field has no terminating zero, so readers must go by the field's length.
void copyName(char (&field)[ASPI_NAME_LEN], const QString& text)
{
    std::memset(field, 0, sizeof field);
    const QByteArray bytes = text.toLatin1();
    std::memcpy(field, bytes.constData(), std::min<std::size_t>(bytes.size(), sizeof field));
}

} // namespace

AspiLayer::AspiLayer() = default;

// Joins the worker, since destroying a std::thread that is still joinable ends the program.
// Requests still waiting are completed as aborted.
AspiLayer::~AspiLayer()
{
    install(nullptr, false);
}

AspiLayer& AspiLayer::instance()
{
    static AspiLayer layer;
    return layer;
}

// Passing true even for a null backend keeps chooseBackendLocked() from falling back to the
// setting.
void AspiLayer::setBackend(std::unique_ptr<ScsiBackend> backend)
{
    instance().install(std::move(backend), true);
}

void AspiLayer::reset()
{
    instance().install(nullptr, false);
}

// Works in two locked steps with the join between them. While m_stopping is set, execute() answers
// SS_ASPI_IS_BUSY, so no request can slip in between the old worker's end and the new backend.
void AspiLayer::install(std::unique_ptr<ScsiBackend> backend, bool chosen)
{
    std::thread worker;
    {
        std::lock_guard lock(m_mutex);
        m_stopping.store(true, std::memory_order_release);
        // Moved out so that the join happens without m_mutex, which the worker needs in order to
        // leave its loop. It also leaves m_worker not joinable, which makes the next execute()
        // start a thread for the new backend.
        worker = std::move(m_worker);
    }
    m_queueChanged.notify_all();
    if (worker.joinable())
        worker.join();

    std::deque<SRB_ExecSCSICmd*> dropped;
    // Keeps the former backend alive until this function returns, so its destructor runs with
    // neither mutex held and after the aborted requests have been completed.
    std::unique_ptr<ScsiBackend> old;
    {
        std::lock_guard lock(m_mutex);
        std::lock_guard backendLock(m_backendMutex);
        // The slot holds the oldest request.
        if (SRB_ExecSCSICmd* next = m_next.exchange(nullptr, std::memory_order_acq_rel))
            dropped.push_back(next);
        // Slot first, then queue: the requests are aborted in the order they were sent.
        dropped.insert(dropped.end(), m_queue.begin(), m_queue.end());
        m_queue.clear();
        m_queueFilled.store(false, std::memory_order_release);
        old = std::move(m_backend);
        m_backend = std::move(backend);
        m_adapters = m_backend ? m_backend->hostAdapters() : QList<ScsiBackend::HostAdapter>();
        m_chosen = chosen;
        m_unavailableReason.clear();
        if (chosen && !m_backend)
            m_unavailableReason = QStringLiteral("There is no SCSI layer.");
        else if (m_backend && m_adapters.isEmpty())
            m_unavailableReason = QStringLiteral("The SCSI bus has no host adapter.");
        m_stopping.store(false, std::memory_order_release);
    }
    // Completed with both mutexes released and m_stopping cleared, so a post routine may call
    // sendCommand() and reach the new backend.
    ScsiBackend::Result aborted;
    aborted.completion = ScsiBackend::Completion::Aborted;
    for (SRB_ExecSCSICmd* srb : dropped) {
        // Requests that never ran moved nothing.
        aborted.residual = srb->SRB_BufLen;
        complete(srb, aborted);
    }
}

QString AspiLayer::busSetting()
{
    return busSetting(QCoreApplication::instance() ? QCoreApplication::arguments() : QStringList());
}

// The first usable option wins. For "--scsi-bus=linux" the option name has 10 characters, so
// mid(11) yields "linux". A bare "--scsi-bus" at the end of the line has no value and is passed
// over, and the lookup goes on to the environment.
QString AspiLayer::busSetting(const QStringList& arguments)
{
    // arguments[0] is the program.
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments.at(i);
        if (argument == busOption && i + 1 < arguments.size())
            return arguments.at(i + 1);
        if (argument.startsWith(busOption + QLatin1Char('=')))
            return argument.mid(busOption.size() + 1);
    }
    const QString variable = qEnvironmentVariable(busVariable);
    if (!variable.isEmpty())
        return variable;
    const QString stored = UserDefaults::standardUserDefaults().stringForKey(busKey);
    if (!stored.isEmpty())
        return stored;
    return linuxBus;
}

int AspiLayer::timeoutSetting()
{
    UserDefaults& defaults = UserDefaults::standardUserDefaults();
    if (defaults.objectForKey(timeoutKey).isNull())
        return defaultTimeoutSeconds;
    const int seconds = defaults.integerForKey(timeoutKey);
    if (seconds <= 0) {
        qWarning("SCSI: the setting SCSITimeout must be a positive number of seconds; using %d",
                 defaultTimeoutSeconds);
        return defaultTimeoutSeconds;
    }
    // The cap also keeps the conversion to milliseconds in createBackend() within an int: 86,400 s
    // become 86,400,000 ms.
    return std::min(seconds, maximumTimeoutSeconds);
}

// Kinds are compared without regard to case, and the old entry goes first. An empty factory
// therefore just removes the kind.
void AspiLayer::registerBusKind(const QString& kind, const QString& usage, BusFactory factory)
{
    std::lock_guard lock(busKindsMutex);
    QList<BusKind>& kinds = busKinds();
    const auto same = [&kind](const BusKind& k) { return k.kind.compare(kind, Qt::CaseInsensitive) == 0; };
    kinds.removeIf(same);
    if (factory)
        kinds.append({kind, usage, std::move(factory)});
}

std::unique_ptr<ScsiBackend> AspiLayer::createBackend(const QString& setting, QString* reason)
{
    const QString value = setting.trimmed();
    if (value.compare(linuxBus, Qt::CaseInsensitive) == 0)
        return std::make_unique<LinuxSgBus>(std::make_unique<PosixSgSystem>(), timeoutSetting() * 1000);

    BusFactory factory;
    QString argument;
    QStringList usages = {QStringLiteral("\"%1\"").arg(linuxBus)};
    {
        std::lock_guard lock(busKindsMutex);
        // Runs to the end even after a match, because usages lists each kind for the error
        // message. With a kind "emulated", the value "Emulated:a.plist" matches the prefix
        // "emulated:" and leaves "a.plist" as the argument, its case untouched.
        for (const BusKind& kind : busKinds()) {
            const QString prefix = kind.kind + QLatin1Char(':');
            if (!factory && value.startsWith(prefix, Qt::CaseInsensitive)) {
                factory = kind.factory;
                argument = value.mid(prefix.size());
            }
            usages.append(QStringLiteral("\"%1%2\"").arg(prefix, kind.usage));
        }
    }
    // Called unlocked: the factory may take its time, and may register kinds itself.
    if (factory)
        return factory(argument, reason);
    if (reason)
        *reason = QStringLiteral("unknown value (use %1)").arg(usages.join(QStringLiteral(" or ")));
    return nullptr;
}

// Called with m_mutex held.
void AspiLayer::chooseBackendLocked()
{
    if (m_chosen)
        return;
    // Set before the attempt, so a setting that fails is tried and logged once, not on every call.
    // Only reset() opens the choice again.
    m_chosen = true;
    const QString setting = busSetting();
    QString reason;
    m_backend = createBackend(setting, &reason);
    if (!m_backend) {
        qWarning("SCSI: cannot use the SCSI bus \"%s\": %s", qPrintable(setting), qPrintable(reason));
        m_unavailableReason = QStringLiteral("The SCSI bus \"%1\" cannot be used: %2").arg(setting, reason);
    }
    // A snapshot: adapter numbers in requests are checked against this list until the next
    // install().
    m_adapters = m_backend ? m_backend->hostAdapters() : QList<ScsiBackend::HostAdapter>();
    // The backend is kept although it has no adapters, which lets supportInfo() answer
    // SS_NO_ADAPTERS instead of SS_NO_ASPI.
    if (m_backend && m_adapters.isEmpty()) {
        m_unavailableReason =
            setting.trimmed().compare(linuxBus, Qt::CaseInsensitive) == 0
                ? QStringLiteral("No SCSI host adapter with SCSI generic devices (/dev/sg*) was found. "
                                 "Is the sg module loaded, and may you open the devices?")
                : QStringLiteral("The SCSI bus \"%1\" has no host adapter.").arg(setting);
    }
}

// Does not choose a backend itself, so the text is also empty before the first call that does.
QString AspiLayer::unavailableReason()
{
    AspiLayer& layer = instance();
    std::lock_guard lock(layer.m_mutex);
    return layer.m_unavailableReason;
}

QString AspiLayer::devicePath(int adapter, int target, int lun)
{
    AspiLayer& layer = instance();
    std::lock_guard lock(layer.m_mutex);
    layer.chooseBackendLocked();
    if (!layer.m_backend)
        return {};
    std::lock_guard backendLock(layer.m_backendMutex);
    return layer.m_backend->devicePath(adapter, target, lun);
}

// The status goes into bits 8 to 15 and the adapter count into the low byte. The count is capped
// at 255 so that it cannot spill into the status.
std::uint32_t AspiLayer::supportInfo()
{
    std::lock_guard lock(m_mutex);
    chooseBackendLocked();
    if (!m_backend)
        return std::uint32_t(SS_NO_ASPI) << 8;
    if (m_adapters.isEmpty())
        return std::uint32_t(SS_NO_ADAPTERS) << 8;
    const auto count = std::uint32_t(std::min<qsizetype>(m_adapters.size(), 0xFF));
    return (std::uint32_t(SS_COMP) << 8) | count;
}

// Returns the status and, unless the request is pending, also stores it in the block. The mutex
// covers the choice of backend and the hand-off, so the order in which senders get it is the order
// of the requests.
std::uint32_t AspiLayer::sendCommand(void* srb)
{
    if (!srb)
        return SS_INVALID_SRB;
    // Every block kind begins with SRB_Cmd and SRB_Status.
    auto* header = static_cast<std::uint8_t*>(srb);
    // Stays as the answer for a command code the switch does not list.
    std::uint8_t status = SS_INVALID_SRB;
    bool wake = false;
    {
        std::lock_guard lock(m_mutex);
        chooseBackendLocked();
        if (!m_backend) {
            status = SS_NO_ASPI;
        } else {
            switch (header[0]) {
            case SC_HA_INQUIRY:
                status = hostAdapterInquiry(static_cast<SRB_HAInquiry*>(srb));
                break;
            case SC_GET_DEV_TYPE:
                status = getDeviceType(static_cast<SRB_GDEVBlock*>(srb));
                break;
            case SC_EXEC_SCSI_CMD:
                status = execute(static_cast<SRB_ExecSCSICmd*>(srb));
                break;
            default:
                break;
            }
        }
        // A pending block already belongs to the worker, which may have completed it by now.
        // Writing here could overwrite the final status or touch a block the caller has reused.
        if (status != SS_PENDING)
            header[1] = status;
        // Read under the mutex, under which the worker also sets the flag and checks for work
        // before it sleeps. A request is thus either seen by that check or followed by a
        // notification.
        wake = status == SS_PENDING && m_workerSleeping;
    }
    // Notified after unlocking, so the woken worker does not run straight into a held mutex.
    if (wake)
        m_queueChanged.notify_one();
    return status;
}

std::uint8_t AspiLayer::hostAdapterInquiry(SRB_HAInquiry* srb)
{
    if (srb->SRB_HaId >= m_adapters.size())
        return SS_INVALID_HA;
    const ScsiBackend::HostAdapter& adapter = m_adapters.at(srb->SRB_HaId);
    srb->HA_Count = std::uint8_t(std::min<qsizetype>(m_adapters.size(), 0xFF));
    srb->HA_SCSI_ID = adapter.scsiId;
    copyName(srb->HA_ManagerId, adapter.managerId);
    copyName(srb->HA_Identifier, adapter.identifier);
    srb->HA_Alignement = 0;
    srb->HA_Reserved1 = 0;
    srb->HA_Residual = adapter.residualSupported ? 1 : 0;
    srb->HA_Reserved2 = 0;
    srb->HA_Max_Targets = adapter.maxTargets;
    srb->HA_Max_Trans_Len = adapter.maxTransferLength;
    std::memset(srb->HA_Unique_Rsvd, 0, sizeof srb->HA_Unique_Rsvd);
    srb->HA_Rsvd1 = 0;
    return SS_COMP;
}

// Waits for the request under way, because the worker holds m_backendMutex while the backend
// executes. m_mutex is held throughout, so other senders wait as well.
std::uint8_t AspiLayer::getDeviceType(SRB_GDEVBlock* srb)
{
    if (srb->SRB_HaId >= m_adapters.size())
        return SS_INVALID_HA;
    std::lock_guard backendLock(m_backendMutex);
    const int type = m_backend->deviceType(srb->SRB_HaId, srb->SRB_Target, srb->SRB_Lun);
    if (type < 0)
        return SS_NO_DEVICE;
    srb->SRB_DeviceType = std::uint8_t(type);
    return SS_COMP;
}

// Called with m_mutex held and a backend present. The checks come before the first write, so a
// refused block is unchanged except for the status that sendCommand() stores.
std::uint8_t AspiLayer::execute(SRB_ExecSCSICmd* srb)
{
    if (srb->SRB_HaId >= m_adapters.size())
        return SS_INVALID_HA;
    const std::uint8_t flags = srb->SRB_Flags;
    const bool in = flags & SRB_DIR_IN;
    const bool out = flags & SRB_DIR_OUT;
    if ((flags & ~knownExecFlags) != 0 || (in && out))
        return SS_INVALID_SRB;
    if (!validCdbLength(srb->SRB_CDBLen) || srb->SRB_SenseLen > sizeof srb->SenseArea)
        return SS_INVALID_SRB;
    // The direction cannot be guessed from the command: data needs one of the two bits.
    if (srb->SRB_BufLen > 0 && (!srb->SRB_BufPointer || !(in || out)))
        return SS_INVALID_SRB;
    if ((flags & SRB_POSTING) && !srb->SRB_PostProc)
        return SS_INVALID_SRB;
    if (srb->SRB_BufLen > m_adapters.at(srb->SRB_HaId).maxTransferLength)
        return SS_BUFFER_TO_BIG;
    if (m_stopping.load(std::memory_order_acquire))
        return SS_ASPI_IS_BUSY;

    // These must be written before the block is published below. The worker can finish it at once,
    // and a later write would wipe out its result.
    srb->SRB_Status = SS_PENDING;
    srb->SRB_HaStat = HASTAT_OK;
    srb->SRB_TargStat = 0;
    // Only the worker empties the slot, and never while a request waits in the queue. One
    // compare-exchange fetches the slot's line once, where a load and a store would fetch it
    // and then claim it.
    SRB_ExecSCSICmd* empty = nullptr;
    // The queue is tested first to keep the order. Say A was in the slot and B is queued: the
    // worker may take A without the mutex, leaving the slot empty, and a new C must still go
    // behind B.
    if (!m_queue.empty() ||
        !m_next.compare_exchange_strong(empty, srb, std::memory_order_release, std::memory_order_relaxed)) {
        m_queue.push_back(srb);
        m_queueFilled.store(true, std::memory_order_release);
    }
    // Started with the first request and again after each install(). The backend pointer is copied
    // here, under m_mutex.
    if (!m_worker.joinable())
        m_worker = std::thread([this, backend = m_backend.get()] { workerLoop(backend); });
    return SS_PENDING;
}

// With A in the slot and B, C queued, this returns A and leaves B in the slot and C in the queue.
SRB_ExecSCSICmd* AspiLayer::takeNextLocked()
{
    SRB_ExecSCSICmd* srb = m_next.exchange(nullptr, std::memory_order_acq_rel);
    if (!srb && !m_queue.empty()) {
        srb = m_queue.front();
        m_queue.pop_front();
    }
    refillLocked();
    return srb;
}

// Testing the slot and then storing is enough here: senders fill it only under m_mutex, and the
// caller is the worker, the one thread that empties it while running.
void AspiLayer::refillLocked()
{
    // The request behind moves up into the slot; senders queue behind it meanwhile.
    if (!m_queue.empty() && m_next.load(std::memory_order_relaxed) == nullptr) {
        m_next.store(m_queue.front(), std::memory_order_release);
        m_queue.pop_front();
    }
    m_queueFilled.store(!m_queue.empty(), std::memory_order_release);
}

void AspiLayer::workerLoop(ScsiBackend* backend)
{
    // Includes m_stopping so that install() need not wait for the spin to time out.
    const auto ready = [this] {
        return m_next.load(std::memory_order_acquire) != nullptr ||
               m_stopping.load(std::memory_order_acquire);
    };
    for (;;) {
        // The next request of a scan usually follows at once: look for it briefly before sleeping.
        // The mutex is only taken when requests wait in the queue, or to sleep or stop, so that a
        // lone sender finds it in its own cache.
        SRB_ExecSCSICmd* srb = nullptr;
        // A stale false in m_queueFilled loses nothing. The spin ends at its limit, and the wait
        // below looks at m_queue itself under the mutex.
        if (!m_queueFilled.load(std::memory_order_acquire) && BriefSpin::until(ready)) {
            // Only this thread empties the slot and senders only fill an empty one, so a plain
            // store will do; it does not wait for the line as an exchange would.
            srb = m_next.load(std::memory_order_acquire);
            if (srb)
                m_next.store(nullptr, std::memory_order_relaxed);
        }
        // With a request in hand, an empty queue and no stop, this whole block is skipped and the
        // request runs without m_mutex.
        if (!srb || m_queueFilled.load(std::memory_order_acquire) ||
            m_stopping.load(std::memory_order_acquire)) {
            std::unique_lock lock(m_mutex);
            if (srb) {
                refillLocked();
            } else {
                m_workerSleeping = true;
                m_queueChanged.wait(lock, [this] {
                    return m_stopping.load(std::memory_order_relaxed) ||
                           m_next.load(std::memory_order_acquire) != nullptr || !m_queue.empty();
                });
                m_workerSleeping = false;
                srb = takeNextLocked();
            }
            if (m_stopping.load(std::memory_order_relaxed)) {
                // Not run: back to the front of the line, where install() aborts it.
                if (srb) {
                    // Say A is in hand and refillLocked() has moved B into the slot, with C
                    // queued. The exchange puts A back and returns B, which goes to the front of
                    // the queue: A, B, C again.
                    if (SRB_ExecSCSICmd* behind = m_next.exchange(srb, std::memory_order_acq_rel))
                        m_queue.push_front(behind);
                    m_queueFilled.store(!m_queue.empty(), std::memory_order_release);
                }
                return;
            }
        }
        // The backend stays until this thread has been joined, so it may be used unlocked.
        if (srb)
            run(srb, backend);
    }
}

void AspiLayer::run(SRB_ExecSCSICmd* srb, ScsiBackend* backend)
{
    // A local copy that outlives the backend call, which gets only a pointer to it. The data
    // buffer is not copied, so the caller must keep it valid until the request completes.
    std::uint8_t cdb[ASPI_CDB_LEN];
    std::memcpy(cdb, srb->CDBByte, sizeof cdb);

    ScsiBackend::Request request;
    request.adapter = srb->SRB_HaId;
    request.target = srb->SRB_Target;
    request.lun = srb->SRB_Lun;
    request.cdb = cdb;
    request.cdbLength = srb->SRB_CDBLen;
    request.buffer = srb->SRB_BufPointer;
    request.length = srb->SRB_BufLen;
    // A request without data gets no direction, whatever its flags say. For the others execute()
    // has made sure that exactly one direction bit is set, so not In means Out.
    if (request.length == 0)
        request.direction = ScsiBackend::Direction::None;
    else if (srb->SRB_Flags & SRB_DIR_IN)
        request.direction = ScsiBackend::Direction::In;
    else
        request.direction = ScsiBackend::Direction::Out;

    ScsiBackend::Result result;
    {
        // Released before complete(), so a post routine may ask for a device type without blocking
        // on its own thread.
        std::lock_guard backendLock(m_backendMutex);
        result = backend->execute(request);
    }
    complete(srb, result);
}

// Runs on the worker, or on the thread in install() for aborted requests. The target's status is
// passed on without affecting SRB_Status, so a caller must look at SRB_TargStat even after
// SS_COMP.
void AspiLayer::complete(SRB_ExecSCSICmd* srb, const ScsiBackend::Result& result)
{
    std::uint8_t status = SS_COMP;
    std::uint8_t hostStatus = result.hostStatus;
    switch (result.completion) {
    case ScsiBackend::Completion::Done:
        break;
    case ScsiBackend::Completion::AdapterError:
        status = SS_ERR;
        // An adapter error must not reach the caller with a host status that says all is well.
        if (hostStatus == HASTAT_OK)
            hostStatus = HASTAT_PHASE_ERR;
        break;
    case ScsiBackend::Completion::Aborted:
        status = SS_ABORTED;
        break;
    }
    srb->SRB_HaStat = hostStatus;
    srb->SRB_TargStat = result.targetStatus;
    // With room for 14 bytes, 18 bytes of sense data are cut to 14, while 8 bytes are followed by
    // 6 zeros. Nothing beyond SRB_SenseLen is touched.
    const std::size_t senseLength = std::min<std::size_t>(srb->SRB_SenseLen, sizeof srb->SenseArea);
    std::memset(srb->SenseArea, 0, senseLength);
    std::memcpy(srb->SenseArea, result.sense.constData(),
                std::min<std::size_t>(senseLength, std::size_t(result.sense.size())));
    if (srb->SRB_Flags & SRB_ENABLE_RESIDUAL_COUNT) {
        // A copy: the packed field must not be bound to std::min's reference.
        const std::uint32_t requested = srb->SRB_BufLen;
        // The field changes meaning from bytes requested to bytes not moved: 4096 requested with
        // 1024 moved leaves 3072. A caller that reuses the block must set the length again.
        srb->SRB_BufLen = std::min(result.residual, requested);
    }

    // Once the status is out the caller may reuse the block: read what is still needed first.
    const AspiPostProc post = (srb->SRB_Flags & SRB_POSTING) ? srb->SRB_PostProc : nullptr;
    // The release order makes the fields written above visible to a thread that polls the status
    // with an acquire load.
    std::atomic_ref<std::uint8_t>(srb->SRB_Status).store(status, std::memory_order_release);
    if (post)
        post();
}
