/*
 * Builds the scanner's SCSI commands in the request inherited from the base class and sends them
 * through its read and write calls. The methods that fill a CDB keep one order: prepareRequest
 * with direction and buffer, then opcode and fields, then curr_cdb_length, then the call that
 * sends. Callers take the read form's result as a byte count or a negated status, and the write
 * form's as the plain status. Window setting, object position and sense polling leave their CDBs
 * to base-class helpers.
 */
#include "UmaxProbe.h"

#include <cstring>

namespace {

constexpr std::uint8_t opInquiry = 0x12;
constexpr std::uint8_t opScan = 0x1B;
constexpr std::uint8_t opRead10 = 0x28;
constexpr std::uint8_t opObjectPosition = 0x31;
constexpr std::uint8_t opGetDataBufferStatus = 0x34;
constexpr std::uint8_t previewBit = 0x80;
constexpr int fixedSenseLength = 18;

} // namespace

int UmaxProbe::setWindow(const QByteArray& list)
{
    // The non-const data() of a copy gives the base class a writable buffer and leaves the
    // caller's list untouched.
    QByteArray copy = list;
    return defineWindowParameterLength(copy.data(), int(copy.size()));
}

int UmaxProbe::scan(bool preview)
{
    std::uint8_t window = 0;
    prepareRequest(SR_DMA_WR, &window, 1);
    std::uint8_t* cdb = reinterpret_cast<std::uint8_t*>(&screq.sr_cdb);
    cdb[0] = opScan;
    cdb[4] = 1;
    cdb[5] = preview ? previewBit : 0;
    curr_cdb_length = 6;
    return doWriteIOCTLForReqPrintErrorObserveTO(&screq, true, false);
}

int UmaxProbe::scanWindows(const QByteArray& ids)
{
    QByteArray copy = ids;
    prepareRequest(SR_DMA_WR, copy.data(), int(copy.size()));
    std::uint8_t* cdb = reinterpret_cast<std::uint8_t*>(&screq.sr_cdb);
    cdb[0] = opScan;
    cdb[4] = std::uint8_t(copy.size());
    curr_cdb_length = 6;
    return doWriteIOCTLForReqPrintErrorObserveTO(&screq, true, false);
}

int UmaxProbe::read(void* buffer, int length, std::uint8_t dataType)
{
    prepareRequest(SR_DMA_RD, buffer, length);
    std::uint8_t* cdb = reinterpret_cast<std::uint8_t*>(&screq.sr_cdb);
    cdb[0] = opRead10;
    cdb[2] = dataType;
    // The length goes out big-endian, so 65535 becomes 00 FF FF.
    cdb[6] = std::uint8_t(length >> 16);
    cdb[7] = std::uint8_t(length >> 8);
    cdb[8] = std::uint8_t(length);
    curr_cdb_length = 10;
    return doReadIOCTLForReqPrintErrorObserveTO(&screq, true, true);
}

int UmaxProbe::inquiryBytes(void* buffer, int length)
{
    prepareRequest(SR_DMA_RD, buffer, length);
    std::uint8_t* cdb = reinterpret_cast<std::uint8_t*>(&screq.sr_cdb);
    cdb[0] = opInquiry;
    cdb[4] = std::uint8_t(length);
    curr_cdb_length = 6;
    return doReadIOCTLForReqPrintErrorObserveTO(&screq, true, true);
}

int UmaxProbe::bufferStatus(void* buffer, int length, bool wait)
{
    prepareRequest(SR_DMA_RD, buffer, length);
    std::uint8_t* cdb = reinterpret_cast<std::uint8_t*>(&screq.sr_cdb);
    cdb[0] = opGetDataBufferStatus;
    cdb[1] = wait ? 1 : 0;
    cdb[7] = std::uint8_t(length >> 8);
    cdb[8] = std::uint8_t(length);
    curr_cdb_length = 10;
    return doReadIOCTLForReqPrintErrorObserveTO(&screq, true, true);
}

int UmaxProbe::objectPosition()
{
    return send10ByteCmdDataLenght(opObjectPosition, nullptr, 0);
}

int UmaxProbe::raw(const QByteArray& cdb, int direction, void* data, int length)
{
    prepareRequest(direction, data, length);
    std::memcpy(&screq.sr_cdb, cdb.constData(), std::min<std::size_t>(cdb.size(), sizeof screq.sr_cdb));
    curr_cdb_length = std::uint8_t(cdb.size());
    // The write form is used even for data-in, so callers get a status such as 0, not a byte
    // count.
    return doWriteIOCTLForReqPrintErrorObserveTO(&screq, true, false);
}

QByteArray UmaxProbe::pollSense()
{
    QByteArray sense(fixedSenseLength, '\0');
    // Both settings are put back after the poll, so later commands keep the sense handling they
    // had.
    const bool automatic = autoRequestSense;
    const int length = sense_buffer_lenght;
    autoRequestSense = false;
    sense_buffer_lenght = fixedSenseLength;
    requestSense(sense.data());
    autoRequestSense = automatic;
    sense_buffer_lenght = length;
    return sense;
}

QByteArray UmaxProbe::lastSense() const
{
    return QByteArray(reinterpret_cast<const char*>(screq.sr_esense), fixedSenseLength);
}
