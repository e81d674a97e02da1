#pragma once

#include "app/scsi/SCSIScannerGeneral.h"

#include <cstdint>
#include <functional>
#include <utility>

// The SCSI commands of the UMAX-family scanners beyond the generic ones: the long inquiry, a real
// REQUEST SENSE, OBJECT POSITION, SCAN with the preview flag, GET DATA BUFFER STATUS and READ.
// Results as in SCSIScannerGeneral: a status, or the bytes received (negated status on failure),
// or failedRequest; a buffer that does not fit the command is refused with failedRequest before
// anything is sent.
class SCSIKrennScanner : public SCSIScannerGeneral {
public:
    SCSIKrennScanner();
    ~SCSIKrennScanner() override;

    // The base set-up, then 20 sense bytes and 36 inquiry bytes.
    bool init() override;

    // INQUIRY of `length` bytes (at most 255) into the buffer, which is cleared first; the bytes
    // received.
    int inquiryLenght(void* buffer, int length);
    // A REQUEST SENSE sent to the scanner even though the adapter returns sense automatically
    // (senseBufferLenght() bytes).
    int forceRequestSense(void* buffer);
    // OBJECT POSITION: the carriage goes home (and a document feeder puts its sheet out).
    int setMediumPosition();
    // OBJECT POSITION of another position type (byte 1 bits 0-2): positionUnload, positionLoad.
    int objectPosition(std::uint8_t positionType);
    // SCAN of window 0; with preview, the scanner's fast preview flag.
    int startScan(bool preview);
    // The same from the document feeder when `feeder` (control byte bit 6, with window 0 listed).
    int startScan(bool preview, bool feeder);
    using SCSIScannerGeneral::startScan;
    // GET DATA BUFFER STATUS into `length` bytes (at most 65535); with wait, the scanner answers
    // once data is there. The bytes received.
    int getBufferStatusLenghtWait(void* buffer, int length, bool wait);
    // READ of image data, at most 2^24 - 1 bytes; the bytes received.
    int readScanDataLenght(void* buffer, int length);
    // The same for another data type (byte 2 of the command).
    int readScanDataLenghtForMode(void* buffer, int length, std::uint8_t dataType);
    // After a READ that ended CHECK CONDITION: when its sense says the picture ended (NO SENSE
    // with end of medium or incorrect length: fewer bytes were left than asked for), the bytes
    // that reached the buffer; else -1.
    int bytesBeforeEndOfData() const;

    // Who waits between the tries of a command whose target does not answer or is busy
    // (milliseconds); the current thread, or the base's sliced wait for a busy target, when
    // unset. The scan controller routes it through its own sleeping.
    void setSleeper(std::function<void(int)> sleeper) { m_sleeper = std::move(sleeper); }
    // Who is told that the scanner was reset (a unit attention) before the command that met it,
    // whose operation code it is given, is repeated. Commands sent meanwhile are the handler's
    // own; the command itself is repeated as it was.
    void setResetHandler(std::function<void(std::uint8_t)> handler) { m_resetHandler = std::move(handler); }

    static constexpr int krennSenseLenght = 20;
    static constexpr int krennInquiryLenght = 36;

    // Operation codes the generic layer does not have.
    static constexpr std::uint8_t opInquiry = 0x12;
    static constexpr std::uint8_t opScan = 0x1B;
    static constexpr std::uint8_t opRead = 0x28;
    static constexpr std::uint8_t opObjectPosition = 0x31;
    static constexpr std::uint8_t opGetDataBufferStatus = 0x34;

    // SCAN with preview: one window in the list, the vendor's preview bit in the control byte.
    static constexpr std::uint8_t scanWindowCount = 1;
    static constexpr std::uint8_t scanPreviewFlag = 0x80;
    static constexpr std::uint8_t scanFeederFlag = 0x40;
    // OBJECT POSITION types: unload (carriage home, the feeder's sheet out), load (the next sheet in).
    static constexpr std::uint8_t positionUnload = 0;
    static constexpr std::uint8_t positionLoad = 1;
    static constexpr std::uint8_t positionTypeMask = 0x07;
    // GET DATA BUFFER STATUS byte 1: wait until data is there.
    static constexpr std::uint8_t bufferStatusWaitBit = 0x01;
    static constexpr int maxLength6 = 0xFF;
    static constexpr int maxLength16 = 0xFFFF;
    static constexpr int maxLength24 = 0xFFFFFF;

protected:
    void sleepOneSecond() override;
    void pauseBeforeRetry(int milliseconds) override;
    void deviceWasReset() override;

private:
    std::function<void(int)> m_sleeper;
    std::function<void(std::uint8_t)> m_resetHandler;
    bool m_inResetHandler = false; // a reset met by the handler's own commands is not handed on
    static bool fits(const void* buffer, int length, int largest);
};
