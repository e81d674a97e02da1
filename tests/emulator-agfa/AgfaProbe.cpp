/*
 * Turns each call into one six-byte command in screq and sends it through the base class. Commands
 * that read data return the bytes moved or a negated status, the others the plain status. The
 * sense of the last command stays in screq until lastSense() copies it, so ask for it before
 * sending another.
 */
#include "AgfaProbe.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int fixedSenseLength = 18;

} // namespace

int AgfaProbe::sendList(std::uint8_t opcode, const QByteArray& list)
{
    // The send call takes a writable pointer, and the caller's list is const.
    QByteArray copy = list;
    return send6ByteCmdDataLenght(opcode, copy.data(), int(copy.size()));
}

int AgfaProbe::byteCommand(std::uint8_t opcode, std::uint8_t value)
{
    prepareRequest(SR_DMA_WR, nullptr, 0);
    std::uint8_t* cdb = reinterpret_cast<std::uint8_t*>(&screq.sr_cdb);
    cdb[0] = opcode;
    cdb[4] = value;
    curr_cdb_length = 6;
    return doWriteIOCTLForReqPrintErrorObserveTO(&screq, true, false);
}

int AgfaProbe::bufferStatus(void* buffer, int length)
{
    return read6ByteCmdDataLenght(0x0F, buffer, length);
}

AgfaProbe::Status AgfaProbe::status()
{
    // Zeroed first, so bytes that a failed command does not fill count as zero. The line count has
    // three bytes, high byte first.
    std::uint8_t b[6] = {};
    Status s;
    s.result = bufferStatus(b, 6);
    s.bytesPerLine = (b[1] << 8) | b[2];
    s.lines = (b[3] << 16) | (b[4] << 8) | b[5];
    return s;
}

int AgfaProbe::read(void* buffer, int lines, int length)
{
    prepareRequest(SR_DMA_RD, buffer, length);
    std::uint8_t* cdb = reinterpret_cast<std::uint8_t*>(&screq.sr_cdb);
    cdb[0] = 0x08;
    // The CDB carries lines, not bytes; length only sizes the buffer, so the caller must keep the
    // two in step.
    cdb[2] = std::uint8_t(lines >> 16);
    cdb[3] = std::uint8_t(lines >> 8);
    cdb[4] = std::uint8_t(lines);
    curr_cdb_length = 6;
    return doReadIOCTLForReqPrintErrorObserveTO(&screq, true, true);
}

int AgfaProbe::inquiryBytes(void* buffer, int length)
{
    prepareRequest(SR_DMA_RD, buffer, length);
    std::uint8_t* cdb = reinterpret_cast<std::uint8_t*>(&screq.sr_cdb);
    cdb[0] = 0x12;
    cdb[4] = std::uint8_t(length);
    curr_cdb_length = 6;
    return doReadIOCTLForReqPrintErrorObserveTO(&screq, true, true);
}

int AgfaProbe::raw(const QByteArray& cdb, int direction, void* data, int length)
{
    prepareRequest(direction, data, length);
    // The copy is limited to the room in the request.
    std::memcpy(&screq.sr_cdb, cdb.constData(), std::min<std::size_t>(cdb.size(), sizeof screq.sr_cdb));
    curr_cdb_length = std::uint8_t(cdb.size());
    return doWriteIOCTLForReqPrintErrorObserveTO(&screq, true, false);
}

QByteArray AgfaProbe::lastSense() const
{
    return QByteArray(reinterpret_cast<const char*>(screq.sr_esense), fixedSenseLength);
}
