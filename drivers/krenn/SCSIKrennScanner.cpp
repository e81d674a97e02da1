/*
 * Builds the scanner's command blocks and runs them through the base class. A command with a
 * buffer first has its length checked against the width of its length field; then prepareRequest()
 * sets up the shared request screq, the operation code and fields are filled in, curr_cdb_length
 * is set and the request is run. Because the request is shared, bytesBeforeEndOfData() must be
 * asked right after the READ it concerns, before another command is sent. Waits and reset notices
 * are passed to the functions the owner has set.
 */
#include "drivers/krenn/SCSIKrennScanner.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr std::uint8_t cdbLength6 = 6;
constexpr std::uint8_t cdbLength10 = 10;
constexpr int byteMask = 0xFF;
constexpr int byteShift = 8;
constexpr int twoByteShift = 16;

// Fixed-format sense data: byte 0 bit 7 VALID and the response code, byte 2 the filemark, EOM
// and ILI bits over the sense key, bytes 3-6 the information field (for READ the residue: bytes
// asked for and not sent).
constexpr std::uint8_t senseValidBit = 0x80;
constexpr std::uint8_t responseCodeMask = 0x7F;
constexpr std::uint8_t fixedCurrent = 0x70;
constexpr std::uint8_t fixedDeferred = 0x71;
constexpr int senseFlagsByte = 2;
constexpr std::uint8_t endOfMediumBit = 0x40;
constexpr std::uint8_t incorrectLengthBit = 0x20;
constexpr std::uint8_t senseKeyMask = 0x0F;
constexpr std::uint8_t noSense = 0x00;
constexpr int informationByte = 3;
constexpr int informationLength = 4;

// The window list of a preview SCAN: window 0. Only ever read by the adapter.
std::uint8_t previewWindowList[SCSIKrennScanner::scanWindowCount] = {0};

} // namespace

SCSIKrennScanner::SCSIKrennScanner() = default;

SCSIKrennScanner::~SCSIKrennScanner() = default;

bool SCSIKrennScanner::init()
{
    if (!SCSIScannerGeneral::init())
        return false;
    setSenseBufferLenght(krennSenseLenght);
    setInquiryBufferLenght(krennInquiryLenght);
    return true;
}

void SCSIKrennScanner::sleepOneSecond()
{
    // The base's fixed wait reaches the sleeper as 1000 ms, so both kinds of wait end up in the
    // same function when one is set.
    constexpr int oneSecondMS = 1000;
    if (m_sleeper)
        m_sleeper(oneSecondMS);
    else
        SCSIScannerGeneral::sleepOneSecond();
}

void SCSIKrennScanner::pauseBeforeRetry(int milliseconds)
{
    if (m_sleeper)
        m_sleeper(milliseconds);
    else
        SCSIScannerGeneral::pauseBeforeRetry(milliseconds);
}

void SCSIKrennScanner::deviceWasReset()
{
    // Without the flag, a reset met by a command the handler sends would call the handler again
    // from within itself.
    if (!m_resetHandler || m_inResetHandler)
        return;
    m_inResetHandler = true;
    // The operation code is passed by value, since commands sent by the handler fill the same
    // screq.
    m_resetHandler(screq.sr_cdb.cdb_6.c6_opcode);
    m_inResetHandler = false;
}

bool SCSIKrennScanner::fits(const void* buffer, int length, int largest)
{
    // A null buffer passes only with length 0, which asks for no data. Negative lengths are
    // refused here, before they are split into unsigned command bytes.
    return length >= 0 && length <= largest && (buffer || length == 0);
}

int SCSIKrennScanner::inquiryLenght(void* buffer, int length)
{
    if (!fits(buffer, length, maxLength6))
        return failedRequest;
    // After a short answer the rest of the buffer reads as zeros instead of leftovers from earlier
    // use.
    if (length > 0)
        std::memset(buffer, 0, std::size_t(length));
    prepareRequest(SR_DMA_RD, buffer, length);
    screq.sr_cdb.cdb_6.c6_opcode = opInquiry;
    screq.sr_cdb.cdb_6.c6_len = std::uint8_t(length & byteMask);
    curr_cdb_length = cdbLength6;
    return doReadIOCTLForReqPrintErrorObserveTO(&screq, true, false);
}

int SCSIKrennScanner::forceRequestSense(void* buffer)
{
    // Automatic sense is switched off for this one request and then put back to its former state,
    // not simply switched on, so a caller that had it off keeps it off.
    const bool saved = autoRequestSense;
    autoRequestSense = false;
    const int status = requestSense(buffer);
    autoRequestSense = saved;
    return status;
}

int SCSIKrennScanner::setMediumPosition()
{
    return send10ByteCmdDataLenght(opObjectPosition, nullptr, 0);
}

int SCSIKrennScanner::objectPosition(std::uint8_t positionType)
{
    prepareRequest(SR_DMA_WR, nullptr, 0);
    screq.sr_cdb.cdb_10.c10_opcode = opObjectPosition;
    // Byte 1 bits 0-2: the position type (LUN bits 5-7 stay 0).
    constexpr int positionTypeByte = 1;
    // The mask keeps a larger value out of the neighbouring bits: 0x09 is sent as 1.
    screq.sr_cdb.bytes[positionTypeByte] = std::uint8_t(positionType & positionTypeMask);
    curr_cdb_length = cdbLength10;
    return doWriteIOCTLForReqPrintErrorObserveTO(&screq, true, false);
}

int SCSIKrennScanner::startScan(bool preview)
{
    return startScan(preview, false);
}

int SCSIKrennScanner::startScan(bool preview, bool feeder)
{
    // The plain scan uses the base's command. The flagged forms send a one-byte window list as
    // data, and with both flags the control byte is 0x80 | 0x40 = 0xC0.
    if (!preview && !feeder)
        return SCSIScannerGeneral::startScan();
    prepareRequest(SR_DMA_WR, previewWindowList, scanWindowCount);
    screq.sr_cdb.cdb_6.c6_opcode = opScan;
    screq.sr_cdb.cdb_6.c6_len = scanWindowCount;
    screq.sr_cdb.cdb_6.c6_ctrl = std::uint8_t((preview ? scanPreviewFlag : 0) | (feeder ? scanFeederFlag : 0));
    curr_cdb_length = cdbLength6;
    return doWriteIOCTLForReqPrintErrorObserveTO(&screq, true, false);
}

int SCSIKrennScanner::getBufferStatusLenghtWait(void* buffer, int length, bool wait)
{
    if (!fits(buffer, length, maxLength16))
        return failedRequest;
    prepareRequest(SR_DMA_RD, buffer, length);
    scsi_cdb10& cdb = screq.sr_cdb.cdb_10;
    cdb.c10_opcode = opGetDataBufferStatus;
    // Byte 1 bit 0 is the wait bit (the relative-address position of the generic view).
    cdb.c10_reladr = wait ? bufferStatusWaitBit : 0;
    // The length goes high byte first: 0x1234 is sent as 0x12, then 0x34.
    cdb.c10_len_high = std::uint8_t((length >> byteShift) & byteMask);
    cdb.c10_len_low = std::uint8_t(length & byteMask);
    curr_cdb_length = cdbLength10;
    return doReadIOCTLForReqPrintErrorObserveTO(&screq, true, true);
}

int SCSIKrennScanner::readScanDataLenght(void* buffer, int length)
{
    return readScanDataLenghtForMode(buffer, length, 0);
}

int SCSIKrennScanner::readScanDataLenghtForMode(void* buffer, int length, std::uint8_t dataType)
{
    if (!fits(buffer, length, maxLength24))
        return failedRequest;
    prepareRequest(SR_DMA_RD, buffer, length);
    scsi_cdb10& cdb = screq.sr_cdb.cdb_10;
    cdb.c10_opcode = opRead;
    cdb.c10_lba[0] = dataType; // byte 2: the data type code
    // READ has a three-byte length, whose top byte sits in the field the generic layout calls
    // reserved. For 100000 bytes (0x0186A0) the three fields get 0x01, 0x86 and 0xA0.
    cdb.c10_rsvd6 = std::uint8_t((length >> twoByteShift) & byteMask);
    cdb.c10_len_high = std::uint8_t((length >> byteShift) & byteMask);
    cdb.c10_len_low = std::uint8_t(length & byteMask);
    curr_cdb_length = cdbLength10;
    return doReadIOCTLForReqPrintErrorObserveTO(&screq, true, true);
}

// Tells a picture that ended early from a real failure. The answer 0 is valid and means that the
// picture ended with no bytes in this block, so callers must test for -1 and not for zero.
int SCSIKrennScanner::bytesBeforeEndOfData() const
{
    const scsi_req& req = request();
    if (req.sr_cdb.cdb_10.c10_opcode != opRead || req.sr_scsi_status != statusCheckCondition)
        return -1;
    const std::uint8_t* sense = req.sr_esense;
    // The top bit is the VALID flag and has to be masked off before comparing: 0xF0 becomes 0x70,
    // current fixed-format sense.
    const std::uint8_t code = sense[0] & responseCodeMask;
    if (code != fixedCurrent && code != fixedDeferred)
        return -1;
    const std::uint8_t flags = sense[senseFlagsByte];
    if ((flags & senseKeyMask) != noSense || !(flags & (endOfMediumBit | incorrectLengthBit)))
        return -1;
    const int asked = std::max(req.sr_dma_max, 0);
    // What the adapter moved is all there is; a residue from the scanner can only lower it.
    int moved = std::clamp(req.sr_dma_xfr, 0, asked);
    if (sense[0] & senseValidBit) {
        std::uint32_t residue = 0;
        // The residue is stored most significant byte first: 00 00 02 17 gives 0x217 = 535. With
        // 65535 bytes asked for, that leaves 65000 sent.
        for (int i = 0; i < informationLength; ++i)
            residue = residue << byteShift | sense[informationByte + i];
        // The comparison is made unsigned and before subtracting, so a residue as large as the
        // request or larger gives 0 and not a negative count.
        const int sent = residue >= std::uint32_t(asked) ? 0 : asked - int(residue);
        moved = std::min(moved, sent);
    }
    return moved;
}
