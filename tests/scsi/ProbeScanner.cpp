/*
 * Builds CDBs by hand on the inherited request and sends them through the base class, with print
 * and observe switches chosen per method.
 */
#include "ProbeScanner.h"

#include <cstring>

namespace {
constexpr std::uint8_t opRead10 = 0x28;
}

int ProbeScanner::readScanData(void* buffer, int length)
{
    prepareRequest(SR_DMA_RD, buffer, length);
    scsi_cdb10& cdb = screq.sr_cdb.cdb_10;
    cdb.c10_opcode = opRead10;
    // The length is split high byte first: 0x012345 becomes 01, 23, 45.
    cdb.c10_rsvd6 = std::uint8_t(length >> 16);
    cdb.c10_len_high = std::uint8_t(length >> 8);
    cdb.c10_len_low = std::uint8_t(length);
    curr_cdb_length = 10;
    return doReadIOCTLForReqPrintErrorObserveTO(&screq, true, true);
}

int ProbeScanner::testUnitReadyObserving(bool observe)
{
    prepareRequest(SR_DMA_WR, nullptr, 0);
    // TEST UNIT READY has opcode 0, so no CDB byte is set here.
    curr_cdb_length = 6;
    return doWriteIOCTLForReqPrintErrorObserveTO(&screq, true, observe);
}

int ProbeScanner::sendRawCdb(const QByteArray& cdb, int direction, void* data, int length)
{
    prepareRequest(direction, data, length);
    std::memcpy(&screq.sr_cdb, cdb.constData(), std::min<std::size_t>(cdb.size(), sizeof screq.sr_cdb));
    curr_cdb_length = std::uint8_t(cdb.size());
    return doWriteIOCTLForReqPrintErrorObserveTO(&screq, true, false);
}
