#pragma once

#include "app/scsi/scsi_req.h"
#include "platform/aspi/Aspi.h"

#include <atomic>
#include <chrono>
#include <cstdint>

// One SCSI device (host adapter, target, logical unit) and the generic scanner commands, executed
// synchronously through the ASPI service (platform/aspi/Aspi.h). Driver bundles subclass it for
// their scanner family's own commands; the start-up code uses a plain instance to probe the bus.
//
// Results (int):
//   send forms and generic commands   the target's status byte (0 good, 2 check condition,
//                                     8 busy, ...), or failedRequest (-99) when the request did
//                                     not reach a device (ASPI refused or failed it, or nothing
//                                     answered selection)
//   read forms with byte counts       the bytes moved (0 on adapters without residual counts),
//                                     or the negated status byte, or failedRequest
//   inquiry                           the status byte, selectionTimedOut (-17) when nothing
//                                     answers at the address, or failedRequest
//
// Using it from a driver:
//   class SCSIMyScanner : public SCSIScannerGeneral {
//       bool init() override
//       {
//           if (!SCSIScannerGeneral::init())   // refuse when the base refused
//               return false;
//           setSenseBufferLenght(20);
//           return true;
//       }
//       int readScanData(void* buffer, int length)   // READ (10), 24-bit length in bytes 6-8
//       {
//           prepareRequest(SR_DMA_RD, buffer, length);
//           scsi_cdb10& cdb = screq.sr_cdb.cdb_10;
//           cdb.c10_opcode = 0x28;
//           cdb.c10_rsvd6 = std::uint8_t(length >> 16);
//           cdb.c10_len_high = std::uint8_t(length >> 8);
//           cdb.c10_len_low = std::uint8_t(length);
//           curr_cdb_length = 10;
//           return doReadIOCTLForReqPrintErrorObserveTO(&screq, true, true);
//       }
//   };
// The builders below run their command at once. Overloads of the generic names in a subclass
// (startScan(bool)) hide the base ones: bring them back with `using SCSIScannerGeneral::startScan;`.
//
// Only one request may be outstanding in the whole process (the completion flag is shared), and
// commands come from the main thread; ioctl serialises callers all the same.
class SCSIScannerGeneral {
public:
    // The device address.
    struct FileDesc {
        std::uint16_t adapter_nr = 0;
        std::uint8_t target = 0;
        std::uint8_t lun = 0;
    };

    SCSIScannerGeneral();
    virtual ~SCSIScannerGeneral();
    SCSIScannerGeneral(const SCSIScannerGeneral&) = delete;
    SCSIScannerGeneral& operator=(const SCSIScannerGeneral&) = delete;

    // Finds the ASPI service and the host adapter named by "HostAdapterNumber" of the string
    // table "SCSI" (logged fall-back to adapter 0 when there is no such adapter) and inquires it.
    // False, with a console line, when there is no ASPI service, no adapter, or the adapter
    // inquiry fails; the caller then discards the object.
    virtual bool init();

    // Addresses the device; 0 when a device answers there, -1 otherwise (the address is kept).
    int setTargetAndLun(std::uint8_t target, std::uint8_t lun);
    void setSenseBufferLenght(int length) { sense_buffer_lenght = length; }
    int senseBufferLenght() const { return sense_buffer_lenght; }
    void setInquiryBufferLenght(int length) { inquiry_buffer_lenght = length; }
    int inquiryBufferLenght() const { return inquiry_buffer_lenght; }

    // Generic commands.
    int testUnitReady();
    // Fills senseBufferLenght() bytes of the buffer: with automatic sense the sense that came
    // back with the last command (at most 26 bytes, the rest zero), else a REQUEST SENSE.
    int requestSense(void* buffer);
    int reserveUnit();
    int releaseUnit();
    // INQUIRY of inquiryBufferLenght() bytes into the buffer (cleared first).
    int inquiry(void* buffer);
    int startScan();
    int sendDiagnostics();
    // SET WINDOW (at most 255 parameter bytes, see send10ByteCmdDataLenght) and GET WINDOW.
    int defineWindowParameterLength(void* data, int length);
    int readWindowParameterLength(void* data, int length);

    // Builders: clear screq, write the CDB (opcode, length, everything else 0), run it.
    // send6 / read6 / send10 answer a status; read10 answers the bytes moved. The 10-byte send
    // form carries only the low 8 bits of the length in the CDB (byte 8), while the whole length
    // goes to the adapter: it serves parameter lists of up to 255 bytes.
    int send6ByteCmdDataLenght(std::uint8_t cmd, void* data, int length);
    int read6ByteCmdDataLenght(std::uint8_t cmd, void* data, int length);
    int send10ByteCmdDataLenght(std::uint8_t cmd, void* data, int length);
    int read10ByteCmdDataLenght(std::uint8_t cmd, void* data, int length);

    // Runs one request through ASPI and copies its outcome back into it; 0 when the adapter
    // completed it (SS_COMP), -1 otherwise (scsiCommandStatus says why). A request whose
    // completion has not come after completionWaitLimit() is given up (logged; -1 with
    // scsiCommandStatus SS_PENDING): until its late completion arrives, every further request is
    // refused with SS_ASPI_IS_BUSY, and the adapter may still use the given-up request's buffer.
    int ioctl(scsi_req* req);
    // ioctl with the repeat rules: with observe, a request that ends in a selection time-out is
    // repeated after a one-second wait, at most time_out times. Always: a BUSY target is asked
    // again after busyRetryPause(), at most busyRetries() times, and a command that ends in
    // CHECK CONDITION with UNIT ATTENTION (the device was reset or powered on) is repeated once,
    // after deviceWasReset(). failedRequest when ioctl fails or the device still does not answer
    // (logged when print is true); else the write form answers the status byte, the read form
    // the bytes moved or the negated status byte. What stays BUSY or failed keeps its status and
    // sense for the caller.
    int doWriteIOCTLForReqPrintErrorObserveTO(scsi_req* req, bool print, bool observe);
    int doReadIOCTLForReqPrintErrorObserveTO(scsi_req* req, bool print, bool observe);
    // Two console lines: the adapter's identification and the text of scsiCommandStatus.
    void logSCSICommandStatus() const;

    // The outcome of the last command, for callers that want more than the result.
    const scsi_req& request() const { return screq; }
    std::uint8_t commandStatus() const { return scsiCommandStatus; }
    const FileDesc& fileDesc() const { return theFileDesc; }
    const SRB_HAInquiry& hostAdapterInquiry() const { return haInquiryBuffer; }

    // The process-wide completion flag and the ASPI post routine that sets it to 1 (on the ASPI
    // worker thread) and wakes the waiter. ioctl clears the flag, sends the request and sleeps,
    // without polling, until the routine has run. Waiting on the flag itself
    // (_finishedCommand_win_only.wait(0)) works too: the routine notifies it.
    static std::atomic<int> _finishedCommand_win_only;
    static void _WinSCSIPostProcedure();

    // How BUSY targets are asked again, for every device of the process: up to `retries` more
    // tries, `pauseMS` apart (defaultBusyRetries, defaultBusyPauseMS unless set). Tests make the
    // pause short.
    static void setBusyRetry(int retries, int pauseMS);
    static int busyRetries();
    static int busyRetryPause();
    // Whether this object asks BUSY targets again and repeats a command after a UNIT ATTENTION
    // (on unless switched off; probes that look at a device's own answers switch it off).
    void setRetriesEnabled(bool on) { m_retries = on; }
    bool retriesEnabled() const { return m_retries; }
    // UNIT ATTENTIONs met (and the commands repeated after them) since the object was made.
    int unitAttentionsSeen() const { return m_unitAttentions; }

    static constexpr int failedRequest = -99;
    static constexpr int statusBusy = 8;
    static constexpr int statusCheckCondition = 2;
    static constexpr int defaultBusyRetries = 5;
    static constexpr int defaultBusyPauseMS = 200;
    static constexpr std::uint8_t senseKeyUnitAttention = 0x06;
    static constexpr int selectionTimedOut = -17;
    static constexpr int defaultTimeOut = 30; // seconds, and repeats of the observing forms
    static constexpr int defaultSenseBufferLenght = 8;
    static constexpr int defaultInquiryBufferLenght = 36;

protected:
    // Clears screq and sets the direction, the buffer, its length and sr_ioto; the caller then
    // writes the CDB and curr_cdb_length.
    void prepareRequest(int direction, void* data, int length);
    // The wait between two tries of the repeat rule: one second, waited as pauseBeforeRetry()
    // waits (the main thread's event loop keeps turning).
    virtual void sleepOneSecond();
    // The wait before a BUSY target is asked again. The default lets the main thread's event loop
    // run in slices of at most a frame (painting goes on, user input stays queued); drivers route
    // it through their own waiting.
    virtual void pauseBeforeRetry(int milliseconds);
    // A command ended in UNIT ATTENTION: the device was reset or powered on and has lost what it
    // was told before (a window, a reservation). Called before the command is repeated; nothing
    // in the base.
    virtual void deviceWasReset();
    // Whether the sense of the last command says UNIT ATTENTION (fixed or descriptor format).
    bool lastSenseIsUnitAttention() const;
    // How long ioctl waits for the post routine: the adapter's own request time-out (the user
    // default "SCSITimeout", read at set-up) plus time_out seconds.
    virtual std::chrono::milliseconds completionWaitLimit() const;

    int sense_buffer_lenght = 0;
    int inquiry_buffer_lenght = 0;
    int time_out = 0;
    bool autoRequestSense = false;
    scsi_req screq{};
    std::uint8_t curr_cdb_length = 0;
    FileDesc theFileDesc;
    std::uint8_t scsiCommandStatus = 0;
    SRB_HAInquiry haInquiryBuffer{};

private:
    int build6(std::uint8_t cmd, int direction, void* data, int length);
    int build10(std::uint8_t cmd, int direction, void* data, int length);
    int finishWrite(scsi_req* req, bool print);
    int finishRead(scsi_req* req, bool print);
    bool runObserving(scsi_req* req, bool print, bool observe);
    static bool senseSaysUnitAttention(const std::uint8_t* sense);

    int m_adapterTimeOut = 0; // seconds, the adapter's own request time-out
    int m_unitAttentions = 0;
    bool m_retries = true;
};
