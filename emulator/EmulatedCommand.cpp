/*
 * Carries one SCSI request through its execution: it reads the CDB, moves data to or from the
 * initiator's buffer and gathers the outcome. Successive moves continue at m_moved, which the
 * residual is also computed from. A check condition or an adapter error stops further moves, and
 * result() turns the state into the answer, with an adapter error hiding the target's status.
 */
#include "emulator/EmulatedCommand.h"

#include "platform/aspi/Aspi.h"

#include <algorithm>
#include <cstring>
#include <limits>

EmulatedCommand::EmulatedCommand(const ScsiBackend::Request& request) : m_request(request) {}

// Bytes beyond the CDB read as zero, so the reserved-byte checks pass on them.
std::uint8_t EmulatedCommand::byte(int index) const
{
    if (index < 0 || index >= m_request.cdbLength || !m_request.cdb)
        return 0;
    return m_request.cdb[index];
}

// The first byte is the most significant, as SCSI has it: 00 01 2C gives 300. With more than four
// bytes the leading ones are shifted out.
std::uint32_t EmulatedCommand::field(int first, int count) const
{
    std::uint32_t value = 0;
    for (int i = 0; i < count; ++i)
        value = (value << 8) | byte(first + i);
    return value;
}

bool EmulatedCommand::canMove(ScsiBackend::Direction wanted, std::uint32_t count)
{
    if (m_adapterFailed || failed())
        return false;
    // An empty move needs no data phase, so direction and buffer length do not matter.
    if (count == 0)
        return true;
    // The target entered a data phase the initiator did not set up.
    if (m_request.direction != wanted || m_request.length == 0) {
        adapterError(HASTAT_DO_DU);
        return false;
    }
    return true;
}

bool EmulatedCommand::sendData(const QByteArray& bytes)
{
    return sendData(bytes.constData(), std::uint32_t(bytes.size()));
}

std::uint32_t EmulatedCommand::transferLimit() const
{
    return m_limited ? m_limit : std::numeric_limits<std::uint32_t>::max();
}

// With a limit of 100 and 80 bytes moved, a block of 50 is cut to 20. The inner minimum keeps the
// subtraction from wrapping once the limit is passed.
bool EmulatedCommand::sendData(const char* bytes, std::uint32_t count)
{
    // A device that ends its data phase early moves what it may and stops, without an error.
    if (m_limited)
        count = std::min(count, m_limit - std::min(m_limit, m_moved));
    if (!canMove(ScsiBackend::Direction::In, count))
        return false;
    if (count == 0)
        return true;
    // What fits is delivered even on an overrun: with room for 6 of 10 bytes, 6 are copied, then
    // the error is set.
    const std::uint32_t room = m_request.length - m_moved;
    const std::uint32_t n = std::min(count, room);
    std::memcpy(m_request.buffer + m_moved, bytes, n);
    m_moved += n;
    if (count > room) {
        adapterError(HASTAT_DO_DU); // data overrun: the buffer is full
        return false;
    }
    return true;
}

// Lets the caller write straight into the initiator's buffer. The bytes count as moved at once, so
// all of them must be filled in. Null records no error and moves nothing, which leaves sendData
// open as the other way.
char* EmulatedCommand::dataInPlace(std::uint32_t count)
{
    if (count == 0 || m_adapterFailed || failed() || m_request.direction != ScsiBackend::Direction::In ||
        m_request.buffer == nullptr)
        return nullptr;
    // The sum is 64 bits wide because 16 + 0xFFFFFFF8 would wrap to 8 in 32 bits and pass the
    // test.
    const std::uint64_t end = std::uint64_t(m_moved) + count;
    if (end > m_request.length || (m_limited && end > m_limit))
        return nullptr;
    char* place = reinterpret_cast<char*>(m_request.buffer) + m_moved;
    m_moved += count;
    return place;
}

bool EmulatedCommand::sendFill(std::uint8_t value, std::uint32_t count)
{
    if (m_limited)
        count = std::min(count, m_limit - std::min(m_limit, m_moved));
    if (!canMove(ScsiBackend::Direction::In, count))
        return false;
    if (count == 0)
        return true;
    const std::uint32_t room = m_request.length - m_moved;
    const std::uint32_t n = std::min(count, room);
    std::memset(m_request.buffer + m_moved, value, n);
    m_moved += n;
    if (count > room) {
        adapterError(HASTAT_DO_DU);
        return false;
    }
    return true;
}

bool EmulatedCommand::receiveData(std::uint32_t count, QByteArray* bytes)
{
    if (bytes)
        bytes->clear();
    if (!canMove(ScsiBackend::Direction::Out, count))
        return false;
    if (count == 0)
        return true;
    const std::uint32_t available = m_request.length - m_moved;
    // Unlike sending, this is all or nothing: a short buffer gives up none of its bytes.
    if (count > available) {
        adapterError(HASTAT_DO_DU); // data underrun: the initiator has no more to give
        return false;
    }
    if (bytes)
        *bytes = QByteArray(reinterpret_cast<const char*>(m_request.buffer + m_moved), count);
    m_moved += count;
    return true;
}

void EmulatedCommand::checkCondition(const QByteArray& sense)
{
    m_status = ScsiStatus::CheckCondition;
    m_sense = sense;
}

void EmulatedCommand::invalidFieldInCdb(int byte, int bit)
{
    checkCondition(
        SenseData(SenseData::IllegalRequest, SenseData::InvalidFieldInCdb).pointingAt(true, byte, bit));
}

void EmulatedCommand::invalidFieldInParameterList(int byte, int bit)
{
    checkCondition(SenseData(SenseData::IllegalRequest, SenseData::InvalidFieldInParameterList)
                       .pointingAt(false, byte, bit));
}

bool EmulatedCommand::requireZero(int index, std::uint8_t mask)
{
    const std::uint8_t offending = byte(index) & mask;
    if (offending == 0)
        return true;
    // The sense names the highest offending bit: 0x06 gives bit 2. The loop ends because offending
    // is not zero.
    int bit = 7;
    while (!(offending & (1u << bit)))
        --bit;
    invalidFieldInCdb(index, bit);
    return false;
}

bool EmulatedCommand::requireZeroBytes(int first, int last)
{
    for (int i = first; i <= last; ++i) {
        if (!requireZero(i, 0xFF))
            return false;
    }
    return true;
}

void EmulatedCommand::commandSequenceError()
{
    checkCondition(SenseData(SenseData::IllegalRequest, SenseData::CommandSequenceError));
}

// The target status stays as it was, but result() no longer reports it.
void EmulatedCommand::adapterError(std::uint8_t hostStatus)
{
    m_adapterFailed = true;
    m_hostStatus = hostStatus;
}

ScsiBackend::Result EmulatedCommand::result() const
{
    ScsiBackend::Result result;
    // Set before the branch, so a failed command also tells how much was left: 36 of 255 bytes
    // moved gives 219.
    result.residual = m_request.length - m_moved;
    if (m_adapterFailed) {
        result.completion = ScsiBackend::Completion::AdapterError;
        result.hostStatus = m_hostStatus;
        return result;
    }
    result.targetStatus = m_status;
    if (m_status == ScsiStatus::CheckCondition)
        result.sense = m_sense;
    return result;
}
