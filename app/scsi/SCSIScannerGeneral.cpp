#include "app/scsi/SCSIScannerGeneral.h"

#include "platform/aspi/AspiLayer.h"
#include "platform/aspi/BriefSpin.h"
#include "platform/bundle/Bundle.h"
#include "platform/defaults/NumberText.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QString>
#include <QThread>
#include <QTimer>
#include <QtDebug>
#include <algorithm>
#include <atomic>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

namespace {

// GetASPI32SupportInfo: the adapter count in bits 0-7, the ASPI status in bits 8-15.
constexpr std::uint32_t supportCountMask = 0xFF;
constexpr int supportStatusShift = 8;
constexpr std::uint32_t statusMask = 0xFF;

// SRB_Flags of an execute request: posting, residual count, and the direction.
constexpr std::uint8_t execFlagsIn = SRB_POSTING | SRB_ENABLE_RESIDUAL_COUNT | SRB_DIR_IN;
constexpr std::uint8_t execFlagsOut = SRB_POSTING | SRB_ENABLE_RESIDUAL_COUNT | SRB_DIR_OUT;
static_assert(execFlagsIn == 0x0D && execFlagsOut == 0x15);
static_assert(SCSI_ESENSE_LEN == SENSE_LEN);

// Operation codes of the generic commands.
constexpr std::uint8_t opTestUnitReady = 0x00;
constexpr std::uint8_t opRequestSense = 0x03;
constexpr std::uint8_t opInquiry = 0x12;
constexpr std::uint8_t opReserveUnit = 0x16;
constexpr std::uint8_t opReleaseUnit = 0x17;
constexpr std::uint8_t opStartScan = 0x1B;
constexpr std::uint8_t opSendDiagnostic = 0x1D;
constexpr std::uint8_t opSetWindow = 0x24;
constexpr std::uint8_t opGetWindow = 0x25;

// SEND DIAGNOSTIC byte 1: the self-test bit (bit 2).
constexpr std::uint8_t selfTestBit = 0x04;
// SCAN moves one window identifier; the scanner's window is 0. Only ever read by the adapter.
std::uint8_t scanWindowIdentifier = 0;
constexpr int scanWindowListLength = 1;

constexpr std::uint8_t cdbLength6 = 6;
constexpr std::uint8_t cdbLength10 = 10;
constexpr std::uint8_t cdbLength12 = 12;
constexpr int byteMask = 0xFF;
constexpr int byteShift = 8;

// How BUSY targets are asked again (setBusyRetry); main thread only.
int busyRetryCount = SCSIScannerGeneral::defaultBusyRetries;
int busyPauseMS = SCSIScannerGeneral::defaultBusyPauseMS;

const QString scsiTable = QStringLiteral("SCSI");
const QString hostAdapterKey = QStringLiteral("HostAdapterNumber");
const QString hostAdapterDefault = QStringLiteral("0");

// The wait of ioctl for the post routine.
struct Completion {
    // A cache line: the post routine reads waiterSleeping on every request from the ASPI worker's
    // core, so nothing that ioctl writes on every request shares its line.
    static constexpr std::size_t cacheLine = 64;

    std::mutex mutex;
    std::condition_variable changed;
    // ioctl sleeps on `changed`; the post routine only takes the mutex and wakes it then.
    alignas(cacheLine) std::atomic<bool> waiterSleeping{false};
    // How long the last requests took; guarded by requestMutex.
    alignas(cacheLine) BriefSpin::Recent recent;
};

Completion& completion()
{
    static Completion instance;
    return instance;
}

// One request at a time in the whole process; also guards abandonedBlock and requestBlock.
std::mutex& requestMutex()
{
    static std::mutex instance;
    return instance;
}

// The execute block of a request that ioctl gave up waiting for: the ASPI layer may still write
// it, so it lives until its post routine has run.
SRB_ExecSCSICmd* abandonedBlock = nullptr;
// The execute block of the requests, kept for the next one (guarded by requestMutex).
std::unique_ptr<SRB_ExecSCSICmd> requestBlock;

// A NUL-padded name field of the adapter inquiry, which need not end in a NUL.
QByteArray nameField(const char* field, std::size_t size)
{
    const char* end = std::find(field, field + size, '\0');
    return QByteArray(field, qsizetype(end - field));
}

const char* statusText(std::uint8_t status)
{
    static const struct {
        std::uint8_t status;
        const char* text;
    } texts[] = {
        {SS_PENDING, "ASPI: SCSI request is in progress."},
        {SS_COMP, "ASPI: SCSI request has completed without error."},
        {SS_ABORTED, "ASPI: SCSI command has been aborted."},
        {SS_ABORT_FAIL, "ASPI: SCSI command abort failed."},
        {SS_ERR, "ASPI: SCSI command has completed with an error."},
        {SS_INVALID_HA, "ASPI: Invalid host adapter number."},
        {SS_INVALID_SRB, "ASPI: Incorrectly parameters in the SCSI request block."},
        {SS_BUFFER_ALIGN, "ASPI: Cannot handle the alignment on the requested buffer."},
        {SS_ASPI_IS_BUSY, "ASPI: Manager is busy."},
        {SS_BUFFER_TO_BIG, "ASPI: Buffer size to big."},
    };
    for (const auto& entry : texts) {
        if (entry.status == status)
            return entry.text;
    }
    return "ASPI: Unknown error.";
}

} // namespace

std::atomic<int> SCSIScannerGeneral::_finishedCommand_win_only{0};

void SCSIScannerGeneral::_WinSCSIPostProcedure()
{
    Completion& c = completion();
    // Sequentially consistent with the waiter's flag: either it sees the completion before it
    // sleeps, or this routine sees it sleeping and wakes it.
    _finishedCommand_win_only.store(1, std::memory_order_seq_cst);
    if (c.waiterSleeping.load(std::memory_order_seq_cst)) {
        // Through the mutex, so that the waiter cannot miss the change between its check and its sleep.
        {
            std::lock_guard lock(c.mutex);
        }
        c.changed.notify_all();
    }
    _finishedCommand_win_only.notify_all();
}

SCSIScannerGeneral::SCSIScannerGeneral()
    : time_out(defaultTimeOut), m_adapterTimeOut(AspiLayer::defaultTimeoutSeconds)
{}

SCSIScannerGeneral::~SCSIScannerGeneral() = default;

bool SCSIScannerGeneral::init()
{
    time_out = defaultTimeOut;
    autoRequestSense = true;
    m_adapterTimeOut = AspiLayer::timeoutSetting();

    const std::uint32_t info = GetASPI32SupportInfo();
    const int adapterCount = int(info & supportCountMask);
    const auto supportStatus = std::uint8_t((info >> supportStatusShift) & statusMask);
    if (supportStatus == SS_NO_ASPI || supportStatus == SS_FAILED_INIT) {
        qWarning("SCSI: No ASPI-Driver detected.");
        return false;
    }
    if (adapterCount == 0) {
        qWarning("SCSI: No SCSI-Controller found.");
        return false;
    }

    const Bundle* main = Bundle::mainBundle();
    const QString number =
        main ? main->localizedStringForKeyValueTable(hostAdapterKey, hostAdapterDefault, scsiTable)
             : hostAdapterDefault;
    int adapter = NumberText::leadingInt(number);
    if (adapter < 0 || adapter >= adapterCount) {
        qWarning("SCSI: Adapter No.%d not found, using 0 instead.", adapter);
        adapter = 0;
    }
    theFileDesc.adapter_nr = std::uint16_t(adapter);

    std::memset(&haInquiryBuffer, 0, sizeof haInquiryBuffer);
    haInquiryBuffer.SRB_Cmd = SC_HA_INQUIRY;
    haInquiryBuffer.SRB_HaId = std::uint8_t(adapter);
    scsiCommandStatus = std::uint8_t(SendASPI32Command(&haInquiryBuffer) & statusMask);
    if (scsiCommandStatus != SS_COMP) {
        logSCSICommandStatus();
        return false;
    }
    sense_buffer_lenght = defaultSenseBufferLenght;
    inquiry_buffer_lenght = defaultInquiryBufferLenght;
    return true;
}

int SCSIScannerGeneral::setTargetAndLun(std::uint8_t target, std::uint8_t lun)
{
    theFileDesc.target = target;
    theFileDesc.lun = lun;
    SRB_GDEVBlock block;
    std::memset(&block, 0, sizeof block);
    block.SRB_Cmd = SC_GET_DEV_TYPE;
    block.SRB_HaId = std::uint8_t(theFileDesc.adapter_nr);
    block.SRB_Target = target;
    block.SRB_Lun = lun;
    const std::uint32_t answer = SendASPI32Command(&block);
    return answer == SS_COMP && block.SRB_Status == SS_COMP ? 0 : -1;
}

void SCSIScannerGeneral::prepareRequest(int direction, void* data, int length)
{
    std::memset(&screq, 0, sizeof screq);
    screq.sr_dma_dir = direction;
    screq.sr_addr = static_cast<std::uint8_t*>(data);
    screq.sr_dma_max = length;
    screq.sr_ioto = time_out;
}

int SCSIScannerGeneral::build6(std::uint8_t cmd, int direction, void* data, int length)
{
    prepareRequest(direction, data, length);
    screq.sr_cdb.cdb_6.c6_opcode = cmd;
    screq.sr_cdb.cdb_6.c6_len = std::uint8_t(length & byteMask);
    curr_cdb_length = cdbLength6;
    return doWriteIOCTLForReqPrintErrorObserveTO(&screq, true, false);
}

int SCSIScannerGeneral::build10(std::uint8_t cmd, int direction, void* data, int length)
{
    prepareRequest(direction, data, length);
    screq.sr_cdb.cdb_10.c10_opcode = cmd;
    // Only the read form carries the high byte (see the header).
    if (direction == SR_DMA_RD)
        screq.sr_cdb.cdb_10.c10_len_high = std::uint8_t((length >> byteShift) & byteMask);
    screq.sr_cdb.cdb_10.c10_len_low = std::uint8_t(length & byteMask);
    curr_cdb_length = cdbLength10;
    return direction == SR_DMA_RD ? doReadIOCTLForReqPrintErrorObserveTO(&screq, true, false)
                                  : doWriteIOCTLForReqPrintErrorObserveTO(&screq, true, false);
}

int SCSIScannerGeneral::send6ByteCmdDataLenght(std::uint8_t cmd, void* data, int length)
{
    return build6(cmd, SR_DMA_WR, data, length);
}

int SCSIScannerGeneral::read6ByteCmdDataLenght(std::uint8_t cmd, void* data, int length)
{
    // A status, not a byte count: the write completion form.
    return build6(cmd, SR_DMA_RD, data, length);
}

int SCSIScannerGeneral::send10ByteCmdDataLenght(std::uint8_t cmd, void* data, int length)
{
    return build10(cmd, SR_DMA_WR, data, length);
}

int SCSIScannerGeneral::read10ByteCmdDataLenght(std::uint8_t cmd, void* data, int length)
{
    return build10(cmd, SR_DMA_RD, data, length);
}

int SCSIScannerGeneral::testUnitReady()
{
    return send6ByteCmdDataLenght(opTestUnitReady, nullptr, 0);
}

int SCSIScannerGeneral::requestSense(void* buffer)
{
    if (sense_buffer_lenght < 0 || (!buffer && sense_buffer_lenght > 0))
        return failedRequest;
    if (sense_buffer_lenght == 0)
        return autoRequestSense ? 0 : read6ByteCmdDataLenght(opRequestSense, buffer, 0);
    std::memset(buffer, 0, std::size_t(sense_buffer_lenght));
    if (autoRequestSense) {
        std::memcpy(buffer, screq.sr_esense,
                    std::min<std::size_t>(SCSI_ESENSE_LEN, std::size_t(sense_buffer_lenght)));
        return 0;
    }
    return read6ByteCmdDataLenght(opRequestSense, buffer, sense_buffer_lenght);
}

int SCSIScannerGeneral::reserveUnit()
{
    return send6ByteCmdDataLenght(opReserveUnit, nullptr, 0);
}

int SCSIScannerGeneral::releaseUnit()
{
    return send6ByteCmdDataLenght(opReleaseUnit, nullptr, 0);
}

int SCSIScannerGeneral::inquiry(void* buffer)
{
    if (inquiry_buffer_lenght < 0 || (!buffer && inquiry_buffer_lenght > 0))
        return failedRequest;
    if (inquiry_buffer_lenght > 0)
        std::memset(buffer, 0, std::size_t(inquiry_buffer_lenght));
    prepareRequest(SR_DMA_RD, buffer, inquiry_buffer_lenght);
    screq.sr_cdb.cdb_6.c6_opcode = opInquiry;
    screq.sr_cdb.cdb_6.c6_len = std::uint8_t(inquiry_buffer_lenght & byteMask);
    curr_cdb_length = cdbLength6;
    // Through the repeat rules for a BUSY target; INQUIRY is never held up by a unit attention.
    if (!runObserving(&screq, false, false))
        return failedRequest;
    if (screq.sr_io_status == HASTAT_SEL_TO)
        return selectionTimedOut;
    return screq.sr_scsi_status;
}

int SCSIScannerGeneral::startScan()
{
    return send6ByteCmdDataLenght(opStartScan, &scanWindowIdentifier, scanWindowListLength);
}

int SCSIScannerGeneral::sendDiagnostics()
{
    prepareRequest(SR_DMA_WR, nullptr, 0);
    screq.sr_cdb.cdb_6.c6_opcode = opSendDiagnostic;
    screq.sr_cdb.cdb_6.c6_lba_high = selfTestBit;
    curr_cdb_length = cdbLength6;
    return doWriteIOCTLForReqPrintErrorObserveTO(&screq, true, false);
}

int SCSIScannerGeneral::defineWindowParameterLength(void* data, int length)
{
    return send10ByteCmdDataLenght(opSetWindow, data, length);
}

int SCSIScannerGeneral::readWindowParameterLength(void* data, int length)
{
    return read10ByteCmdDataLenght(opGetWindow, data, length);
}

int SCSIScannerGeneral::ioctl(scsi_req* req)
{
    if (!req)
        return -1;
    std::lock_guard requestLock(requestMutex());

    if (abandonedBlock) {
        // The request given up on last time still belongs to the ASPI layer.
        if (_finishedCommand_win_only.load(std::memory_order_acquire) != 1) {
            scsiCommandStatus = SS_ASPI_IS_BUSY;
            return -1;
        }
        delete abandonedBlock;
        abandonedBlock = nullptr;
    }
    if (req->sr_dma_max < 0 || (req->sr_dma_max > 0 && !req->sr_addr)) {
        scsiCommandStatus = SS_INVALID_SRB;
        return -1;
    }

    // On the heap rather than the stack: a block that has to be abandoned must outlive this call.
    // Otherwise it is used again by the next request.
    if (!requestBlock)
        requestBlock = std::make_unique<SRB_ExecSCSICmd>();
    SRB_ExecSCSICmd* block = requestBlock.get();
    std::memset(block, 0, sizeof(SRB_ExecSCSICmd));
    if (curr_cdb_length != cdbLength10 && curr_cdb_length != cdbLength12)
        curr_cdb_length = cdbLength6;
    std::memcpy(block->CDBByte, &req->sr_cdb, curr_cdb_length);
    block->SRB_Cmd = SC_EXEC_SCSI_CMD;
    block->SRB_HaId = std::uint8_t(theFileDesc.adapter_nr);
    block->SRB_Flags = req->sr_dma_dir == SR_DMA_RD ? execFlagsIn : execFlagsOut;
    block->SRB_Target = theFileDesc.target;
    block->SRB_Lun = theFileDesc.lun;
    block->SRB_BufLen = std::uint32_t(req->sr_dma_max);
    block->SRB_BufPointer = req->sr_addr;
    block->SRB_SenseLen = std::uint8_t(SENSE_LEN);
    block->SRB_CDBLen = curr_cdb_length;
    block->SRB_PostProc = &_WinSCSIPostProcedure;

    _finishedCommand_win_only.store(0, std::memory_order_release);
    const std::uint32_t answer = SendASPI32Command(block);
    if (answer == SS_PENDING) {
        // Sleep until the post routine has run. The bound only catches an ASPI layer that never
        // completes: every request it accepts ends within the adapter's own time-out.
        const auto finished = [] { return _finishedCommand_win_only.load(std::memory_order_seq_cst) == 1; };
        Completion& c = completion();
        const auto started = std::chrono::steady_clock::now();
        bool done = c.recent.worthSpinning() ? BriefSpin::until(finished) : finished();
        if (!done) {
            std::unique_lock lock(c.mutex);
            c.waiterSleeping.store(true, std::memory_order_seq_cst);
            done = c.changed.wait_for(lock, completionWaitLimit(), finished);
            c.waiterSleeping.store(false, std::memory_order_relaxed);
        }
        c.recent.waited(std::chrono::steady_clock::now() - started);
        if (!done) {
            const auto limit = std::chrono::duration_cast<std::chrono::seconds>(completionWaitLimit());
            qWarning("SCSI: the ASPI layer did not complete a request to target %d within %lld seconds; "
                     "request given up.",
                     int(theFileDesc.target), static_cast<long long>(limit.count()));
            abandonedBlock = requestBlock.release();
            scsiCommandStatus = SS_PENDING;
            return -1;
        }
    }

    req->sr_io_status = block->SRB_HaStat;
    if (haInquiryBuffer.HA_Residual) {
        const std::uint32_t residual = block->SRB_BufLen;
        req->sr_dma_xfr = req->sr_dma_max - int(std::min(residual, std::uint32_t(req->sr_dma_max)));
    }
    std::memcpy(req->sr_esense, block->SenseArea, SCSI_ESENSE_LEN);
    req->sr_scsi_status = block->SRB_TargStat;
    scsiCommandStatus = block->SRB_Status;
    return answer == SS_PENDING && scsiCommandStatus == SS_COMP ? 0 : -1;
}

bool SCSIScannerGeneral::runObserving(scsi_req* req, bool print, bool observe)
{
    int counter = 0;
    int busyTries = 0;
    bool repeatedAfterReset = false;
    for (;;) {
        if (ioctl(req) != 0) {
            if (print)
                logSCSICommandStatus();
            return false;
        }
        if (req->sr_io_status == HASTAT_SEL_TO) {
            if (!observe || counter >= time_out)
                return true;
            sleepOneSecond();
            ++counter;
            continue;
        }
        if (!m_retries)
            return true;
        if (req->sr_scsi_status == statusBusy) {
            if (busyTries >= busyRetryCount) {
                if (print && busyRetryCount > 0)
                    qWarning("SCSI: Target %d still busy after %d tries.", int(theFileDesc.target),
                             busyTries + 1);
                return true;
            }
            ++busyTries;
            pauseBeforeRetry(busyPauseMS);
            continue;
        }
        // REQUEST SENSE hands a unit attention over as its data, it is never repeated for one.
        const bool requestSenseCommand = req->sr_cdb.cdb_6.c6_opcode == opRequestSense;
        if (req->sr_scsi_status == statusCheckCondition && !repeatedAfterReset && !requestSenseCommand &&
            senseSaysUnitAttention(req->sr_esense)) {
            repeatedAfterReset = true;
            ++m_unitAttentions;
            // The hook may send commands of its own; the request is rebuilt from a copy.
            const scsi_req again = *req;
            const std::uint8_t cdbLength = curr_cdb_length;
            deviceWasReset();
            *req = again;
            curr_cdb_length = cdbLength;
            std::memset(req->sr_esense, 0, sizeof req->sr_esense);
            req->sr_dma_xfr = 0;
            continue;
        }
        return true;
    }
}

bool SCSIScannerGeneral::lastSenseIsUnitAttention() const
{
    return senseSaysUnitAttention(screq.sr_esense);
}

bool SCSIScannerGeneral::senseSaysUnitAttention(const std::uint8_t* sense)
{
    // Fixed format (70h/71h): the key in byte 2; descriptor format (72h/73h): in byte 1.
    constexpr std::uint8_t responseCodeMask = 0x7F;
    constexpr std::uint8_t fixedCurrent = 0x70;
    constexpr std::uint8_t fixedDeferred = 0x71;
    constexpr std::uint8_t descriptorCurrent = 0x72;
    constexpr std::uint8_t descriptorDeferred = 0x73;
    constexpr int fixedKeyByte = 2;
    constexpr int descriptorKeyByte = 1;
    constexpr std::uint8_t keyMask = 0x0F;
    const std::uint8_t code = sense[0] & responseCodeMask;
    int keyByte = -1;
    if (code == fixedCurrent || code == fixedDeferred)
        keyByte = fixedKeyByte;
    else if (code == descriptorCurrent || code == descriptorDeferred)
        keyByte = descriptorKeyByte;
    return keyByte >= 0 && (sense[keyByte] & keyMask) == senseKeyUnitAttention;
}

void SCSIScannerGeneral::deviceWasReset() {}

void SCSIScannerGeneral::pauseBeforeRetry(int milliseconds)
{
    // At most a frame at a time on the main thread: painting and posted calls go on, user input
    // and socket notifiers wait.
    constexpr qint64 longestSliceMS = 16;
    const QDeadlineTimer deadline(std::max(0, milliseconds), Qt::PreciseTimer);
    QCoreApplication* app = QCoreApplication::instance();
    const bool mainThread = app && QThread::currentThread() == app->thread();
    do {
        const int slice = int(std::clamp<qint64>(deadline.remainingTime(), 0, longestSliceMS));
        if (mainThread) {
            QEventLoop loop;
            QTimer::singleShot(slice, Qt::PreciseTimer, &loop, &QEventLoop::quit);
            loop.exec(QEventLoop::ExcludeUserInputEvents | QEventLoop::ExcludeSocketNotifiers);
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(slice));
        }
    } while (!deadline.hasExpired());
}

void SCSIScannerGeneral::setBusyRetry(int retries, int pauseMS)
{
    busyRetryCount = std::max(0, retries);
    busyPauseMS = std::max(0, pauseMS);
}

int SCSIScannerGeneral::busyRetries()
{
    return busyRetryCount;
}

int SCSIScannerGeneral::busyRetryPause()
{
    return busyPauseMS;
}

int SCSIScannerGeneral::finishWrite(scsi_req* req, bool print)
{
    // Nothing answered selection: the command never reached a target, so there is no status.
    if (req->sr_io_status == HASTAT_SEL_TO) {
        if (print)
            qWarning("SCSI: Target %d does not answer (selection time-out).", int(theFileDesc.target));
        return failedRequest;
    }
    return req->sr_scsi_status;
}

int SCSIScannerGeneral::finishRead(scsi_req* req, bool print)
{
    const int status = finishWrite(req, print);
    if (status != 0)
        return status == failedRequest ? failedRequest : -status;
    return req->sr_dma_xfr;
}

int SCSIScannerGeneral::doWriteIOCTLForReqPrintErrorObserveTO(scsi_req* req, bool print, bool observe)
{
    if (!req || !runObserving(req, print, observe))
        return failedRequest;
    return finishWrite(req, print);
}

int SCSIScannerGeneral::doReadIOCTLForReqPrintErrorObserveTO(scsi_req* req, bool print, bool observe)
{
    if (!req || !runObserving(req, print, observe))
        return failedRequest;
    return finishRead(req, print);
}

void SCSIScannerGeneral::logSCSICommandStatus() const
{
    const QByteArray manager = nameField(haInquiryBuffer.HA_ManagerId, sizeof haInquiryBuffer.HA_ManagerId);
    const QByteArray identifier =
        nameField(haInquiryBuffer.HA_Identifier, sizeof haInquiryBuffer.HA_Identifier);
    qWarning("Adapter: %s (%s)", manager.constData(), identifier.constData());
    qWarning("%s", statusText(scsiCommandStatus));
}

void SCSIScannerGeneral::sleepOneSecond()
{
    // The same sliced wait: a second is far longer than a frame.
    constexpr int oneSecondMS = 1000;
    SCSIScannerGeneral::pauseBeforeRetry(oneSecondMS);
}

std::chrono::milliseconds SCSIScannerGeneral::completionWaitLimit() const
{
    return std::chrono::seconds(std::max(0, m_adapterTimeOut) + std::max(0, time_out));
}
