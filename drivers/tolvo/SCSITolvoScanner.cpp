/*
 * Builds the scanner's six-byte commands and hands them to the base class, which holds the request
 * (screq) and sends it. A command takes one of three shapes: a single value carried inside the CDB
 * with no data, a parameter block of fixed length written out, or a read. Null pointers and counts
 * out of range are answered with failedRequest before the request is filled in. Waiting and the
 * news of a reset go to the installed handlers; without a sleeper the base class does the waiting.
 */
#include "drivers/tolvo/SCSITolvoScanner.h"

#include <cstring>

namespace {

constexpr std::uint8_t cdbLength6 = 6;
constexpr int byteMask = 0xFF;
constexpr int byteShift = 8;
constexpr int twoByteShift = 16;

} // namespace

SCSITolvoScanner::SCSITolvoScanner() = default;

SCSITolvoScanner::~SCSITolvoScanner() = default;

bool SCSITolvoScanner::init()
{
    // The buffer lengths are set only after the base set-up has succeeded.
    if (!SCSIScannerGeneral::init())
        return false;
    setSenseBufferLenght(tolvoSenseLenght);
    setInquiryBufferLenght(tolvoInquiryLenght);
    return true;
}

void SCSITolvoScanner::sleepOneSecond()
{
    constexpr int oneSecondMS = 1000;
    if (m_sleeper)
        m_sleeper(oneSecondMS);
    else
        SCSIScannerGeneral::sleepOneSecond();
}

void SCSITolvoScanner::pauseBeforeRetry(int milliseconds)
{
    if (m_sleeper)
        m_sleeper(milliseconds);
    else
        SCSIScannerGeneral::pauseBeforeRetry(milliseconds);
}

void SCSITolvoScanner::deviceWasReset()
{
    if (m_resetHandler)
        m_resetHandler();
}

int SCSITolvoScanner::sendByteInCdb(std::uint8_t opcode, std::uint8_t value)
{
    // A write with no buffer and length 0: all the scanner gets is the CDB.
    prepareRequest(SR_DMA_WR, nullptr, 0);
    screq.sr_cdb.cdb_6.c6_opcode = opcode;
    screq.sr_cdb.cdb_6.c6_len = value; // byte 4
    curr_cdb_length = cdbLength6;
    return doWriteIOCTLForReqPrintErrorObserveTO(&screq, true, false);
}

int SCSITolvoScanner::startScan(const std::uint8_t* flags)
{
    if (!flags)
        return failedRequest;
    return sendByteInCdb(opScan, *flags);
}

int SCSITolvoScanner::defineWindowParameter(const std::uint8_t* block)
{
    if (!block)
        return failedRequest;
    // The adapter only reads the buffer.
    return send6ByteCmdDataLenght(opDefineWindow, const_cast<std::uint8_t*>(block), windowBlockLenght);
}

int SCSITolvoScanner::setModeSelectParameterCanDoMidtone(const std::uint8_t* block, bool canDoMidtone)
{
    if (!block)
        return failedRequest;
    // The short form drops the last byte, index 10, which is where the option controller puts the
    // midtone.
    return send6ByteCmdDataLenght(opModeSelect, const_cast<std::uint8_t*>(block),
                                  canDoMidtone ? modeBlockLenght : modeBlockWithoutMidtone);
}

int SCSITolvoScanner::setModeSelectOneParameter(const std::uint8_t* block)
{
    if (!block)
        return failedRequest;
    return send6ByteCmdDataLenght(opModeSelectOne, const_cast<std::uint8_t*>(block), modeOneBlockLenght);
}

int SCSITolvoScanner::setAccessoryParameter(const std::uint8_t* accessory)
{
    if (!accessory)
        return failedRequest;
    return sendByteInCdb(opAccessory, *accessory);
}

int SCSITolvoScanner::getBufferStatus(std::uint8_t* buffer)
{
    if (!buffer)
        return failedRequest;
    // If the transfer ends short, the rest of the buffer holds zeros, not the counts of an earlier
    // call.
    std::memset(buffer, 0, bufferStatusLenght);
    return read6ByteCmdDataLenght(opBufferStatus, buffer, bufferStatusLenght);
}

int SCSITolvoScanner::readScanDataLinesLenght(void* buffer, int lines, int length)
{
    // A null buffer passes only with length 0. The line limit is what three CDB bytes can hold.
    if (lines < 0 || lines > maxLines || length < 0 || (!buffer && length > 0))
        return failedRequest;
    prepareRequest(SR_DMA_RD, buffer, length);
    scsi_cdb6& cdb = screq.sr_cdb.cdb_6;
    cdb.c6_opcode = opRead;
    // The line count is split high byte first: 70000 lines are 0x011170 and go out as 0x01, 0x11,
    // 0x70.
    cdb.c6_lba_mid = std::uint8_t((lines >> twoByteShift) & byteMask); // byte 2
    cdb.c6_lba_low = std::uint8_t((lines >> byteShift) & byteMask);    // byte 3
    cdb.c6_len = std::uint8_t(lines & byteMask);                       // byte 4
    curr_cdb_length = cdbLength6;
    return doReadIOCTLForReqPrintErrorObserveTO(&screq, true, true);
}
