/*
 * Acts as a SCSI device whose replies come from a byte string instead of from device state. The
 * command handlers draw on one shared cursor, m_at, through next() and take(), so what a script
 * byte means depends on the commands that came before it. A handler goes on to its data only when
 * status() returns Answer::Good; SCAN and SET WINDOW accept their data before asking it. INQUIRY
 * uses a record of its own and leaves the cursor alone. Once the cursor reaches the end, fixed
 * closing answers take over.
 */
#include "tests/krenn/HostileScanner.h"

#include "emulator/EmulatedCommand.h"
#include "emulator/EmulatedDeviceFactory.h"
#include "emulator/ScsiStatus.h"
#include "emulator/SenseData.h"

#include <algorithm>

namespace {

const QString inquiryKey = QStringLiteral("Inquiry");
const QString scriptKey = QStringLiteral("Script");

constexpr std::uint8_t opScan = 0x1B;
constexpr std::uint8_t opSetWindow = 0x24;
constexpr std::uint8_t opRead10 = 0x28;
constexpr std::uint8_t opObjectPosition = 0x31;
constexpr std::uint8_t opGetDataBufferStatus = 0x34;

// Taking the status byte modulo 8 gives every byte value a meaning, so arbitrary input needs no
// filtering: 0xFF is 255, and 255 % 8 = 7 is a unit attention.
constexpr int answerKinds = 8;
constexpr int lastGood = 4;
constexpr int busy = 5;
constexpr int checkCondition = 6;

// REQUEST SENSE once the script is over: current error, no sense, ten additional bytes.
const QByteArray noSense = QByteArray::fromHex("700000000000000a000000000000000000000000");

// The transfer length of a 6-byte CDB (byte 4) or of the 10-byte ones here (bytes 6-8).
std::uint32_t transferLength(const EmulatedCommand& command)
{
    return command.cdbLength() == 6 ? command.byte(4) : command.field(6, 3);
}

} // namespace

HostileScanner::HostileScanner() : EmulatedDevice(peripheralTypeScanner)
{
    setCommandHandler(opRead10, [this](EmulatedCommand& c) { read(c); });
    setCommandHandler(opGetDataBufferStatus, [this](EmulatedCommand& c) {
        if (status(c) == Answer::Good)
            sendCounted(c);
    });
    for (std::uint8_t opcode : {opScan, opSetWindow}) {
        setCommandHandler(opcode, [this](EmulatedCommand& c) {
            // The data-out phase comes before the script is consulted; a transfer that fails
            // leaves the script byte for the next command.
            takeData(c, transferLength(c));
            if (!c.failed())
                status(c);
        });
    }
    setCommandHandler(opObjectPosition, [this](EmulatedCommand& c) { status(c); });
}

void HostileScanner::registerKind()
{
    EmulatedDeviceFactory::registerKind(QStringLiteral("HostileScanner"),
                                        [] { return std::make_unique<HostileScanner>(); });
}

bool HostileScanner::configure(const QVariantMap& description, const QString& folder, QString* reason)
{
    if (!EmulatedDevice::configure(description, folder, reason))
        return false;
    m_inquiry = description.value(inquiryKey).toByteArray();
    m_script = description.value(scriptKey).toByteArray();
    m_at = 0;
    return true;
}

QStringList HostileScanner::configurationKeys() const
{
    return EmulatedDevice::configurationKeys() << inquiryKey << scriptKey;
}

int HostileScanner::next()
{
    // The cast keeps a script byte of 0xFF at 255, so that -1 stands for the end of the script
    // alone.
    return m_at < m_script.size() ? std::uint8_t(m_script.at(m_at++)) : -1;
}

QByteArray HostileScanner::take(int count)
{
    // A count of -1, passed on from next() at the end, becomes 0, and a larger count is cut to
    // what remains: 200 asked with 5 left takes 5. So m_at cannot run past the script's size.
    const qsizetype n = std::min<qsizetype>(std::max(0, count), m_script.size() - m_at);
    const QByteArray bytes = m_script.mid(m_at, n);
    m_at += n;
    return bytes;
}

HostileScanner::Answer HostileScanner::status(EmulatedCommand& command)
{
    const int s = next();
    if (s < 0 || s % answerKinds <= lastGood)
        return Answer::Good;
    if (s % answerKinds == busy) {
        command.setStatus(ScsiStatus::Busy);
    } else if (s % answerKinds == checkCondition) {
        command.checkCondition(take(next()));
    } else {
        command.checkCondition(SenseData(SenseData::UnitAttention, SenseData::PowerOnResetOccurred));
    }
    return Answer::Done;
}

void HostileScanner::sendCounted(EmulatedCommand& command)
{
    const int n = next();
    // A scripted length of 0 gives empty data, while -1 means there was no length byte; the buffer
    // status below treats the two differently.
    QByteArray data = n < 0 ? QByteArray() : take(n);
    // Once the script is over the buffer status says "everything ready", so that the READ that
    // follows (with nothing to send) ends the scan at once rather than after many polls.
    if (n < 0 && command.opcode() == opGetDataBufferStatus)
        data = QByteArray::fromHex("000000000000000000ffffff");
    // take() has already moved the cursor over the bytes, so cutting here does not shift the
    // meaning of later script bytes.
    data.truncate(qsizetype(std::min<std::uint32_t>(command.bufferLength(), transferLength(command))));
    command.sendData(data);
}

void HostileScanner::read(EmulatedCommand& command)
{
    if (status(command) != Answer::Good)
        return;
    const QByteArray count = take(3);
    if (count.size() < 3)
        return; // the script is over: nothing more to send
    std::uint32_t n = std::uint32_t(std::uint8_t(count[0])) << 16 |
                      std::uint32_t(std::uint8_t(count[1])) << 8 | std::uint8_t(count[2]);
    // The smallest of offer, buffer and requested length wins: 0xFFFFFF offered for a READ of
    // 10000 bytes sends at most 10000.
    n = std::min({n, command.bufferLength(), transferLength(command)});
    const int fill = next();
    command.sendFill(std::uint8_t(std::max(0, fill)), n);
}

void HostileScanner::takeData(EmulatedCommand& command, std::uint32_t length)
{
    QByteArray ignored;
    command.receiveData(std::min(length, command.bufferLength()), &ignored);
}

void HostileScanner::testUnitReady(EmulatedCommand& command)
{
    status(command);
}

void HostileScanner::requestSense(EmulatedCommand& command)
{
    if (status(command) != Answer::Good)
        return;
    // status() may just have used the last byte, so the end is tested after it.
    if (m_at >= m_script.size()) {
        QByteArray data = noSense;
        data.truncate(qsizetype(std::min<std::uint32_t>(command.bufferLength(), command.byte(4))));
        command.sendData(data);
        return;
    }
    sendCounted(command);
}

void HostileScanner::inquiry(EmulatedCommand& command)
{
    QByteArray data = m_inquiry;
    data.truncate(qsizetype(std::min<std::uint32_t>(command.bufferLength(), command.byte(4))));
    command.sendData(data);
}

void HostileScanner::reserveUnit(EmulatedCommand& command)
{
    status(command);
}

void HostileScanner::releaseUnit(EmulatedCommand& command)
{
    status(command);
}

void HostileScanner::sendDiagnostic(EmulatedCommand& command)
{
    status(command);
}
