#pragma once

#include "app/scsi/SCSIScannerGeneral.h"

#include <cstdint>
#include <functional>
#include <utility>

// The SCSI commands of the AGFA-family scanners. The family gives several group-0 operation
// codes meanings of its own (0x04 the window, 0x16 with a parameter list the second mode page,
// 0x08 READ counted in lines), so of the generic commands only TEST UNIT READY, REQUEST SENSE,
// INQUIRY and RESERVE / RELEASE UNIT (without a list) are sent to it. Results as in SCSIScannerGeneral: a status, or for READ the bytes received (negated
// status on failure), or failedRequest; a buffer that does not fit the command is refused with
// failedRequest before anything is sent.
class SCSITolvoScanner : public SCSIScannerGeneral {
public:
    SCSITolvoScanner();
    ~SCSITolvoScanner() override;

    // The base set-up, then 4 sense bytes and 96 inquiry bytes.
    bool init() override;

    // SCAN with the scan flags byte in byte 4 (bit 0 set starts, cleared stops); no data.
    int startScan(const std::uint8_t* flags);
    using SCSIScannerGeneral::startScan;
    // The 9-byte window block (operation 0x04).
    int defineWindowParameter(const std::uint8_t* block);
    // The mode block (MODE SELECT, 0x15): 11 bytes with midtone, else its first 10.
    int setModeSelectParameterCanDoMidtone(const std::uint8_t* block, bool canDoMidtone);
    // The second mode block (0x16), 10 bytes.
    int setModeSelectOneParameter(const std::uint8_t* block);
    // The accessory byte in byte 4 (operation 0x10); no data.
    int setAccessoryParameter(const std::uint8_t* accessory);
    // Six bytes of buffer status (operation 0x0F) into the buffer, cleared first; a status.
    int getBufferStatus(std::uint8_t* buffer);
    // READ of `lines` lines (24 bits, CDB bytes 2-4) into `length` bytes; the bytes received.
    int readScanDataLinesLenght(void* buffer, int lines, int length);

    // Whether the last command ended in CHECK CONDITION with UNIT ATTENTION.
    bool lastCommandMetUnitAttention() const { return lastSenseIsUnitAttention(); }

    // Who waits between the tries of a command whose target does not answer or is busy
    // (milliseconds); the base's waiting when unset. The scan controller routes it through its
    // own sleeping.
    void setSleeper(std::function<void(int)> sleeper) { m_sleeper = std::move(sleeper); }
    // Who is told that the scanner was reset (a unit attention) before the command that met it is
    // repeated.
    void setResetHandler(std::function<void()> handler) { m_resetHandler = std::move(handler); }

    static constexpr int tolvoSenseLenght = 4;
    static constexpr int tolvoInquiryLenght = 96;

    static constexpr std::uint8_t opDefineWindow = 0x04;
    static constexpr std::uint8_t opRead = 0x08;
    static constexpr std::uint8_t opBufferStatus = 0x0F;
    static constexpr std::uint8_t opAccessory = 0x10;
    static constexpr std::uint8_t opModeSelect = 0x15;
    static constexpr std::uint8_t opModeSelectOne = 0x16;
    static constexpr std::uint8_t opScan = 0x1B;

    static constexpr int windowBlockLenght = 9;
    static constexpr int modeBlockLenght = 11;
    static constexpr int modeBlockWithoutMidtone = 10;
    static constexpr int modeOneBlockLenght = 10;
    static constexpr int bufferStatusLenght = 6;
    static constexpr int maxLines = 0xFFFFFF;

protected:
    void sleepOneSecond() override;
    void pauseBeforeRetry(int milliseconds) override;
    void deviceWasReset() override;

private:
    std::function<void(int)> m_sleeper;
    std::function<void()> m_resetHandler;
    int sendByteInCdb(std::uint8_t opcode, std::uint8_t value);
};
