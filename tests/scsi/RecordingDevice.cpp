/*
 * Keeps a record of the commands its handlers are given and answers those with a data phase.
 * Commands reach it either through the handlers set in the constructor or through the overridden
 * generic ones, which record first and then leave the work to the base class. The list of records
 * is shared between the thread that runs commands and the test, so every access to it takes
 * m_mutex.
 */
#include "RecordingDevice.h"

#include "emulator/BusFileValue.h"

namespace {

const QString replyLengthKey = QStringLiteral("ReplyLength");
constexpr int largestReply = 1 << 20;

constexpr std::uint8_t opDataIn6 = 0x0F;
constexpr std::uint8_t opGetWindow = 0x25;
constexpr std::uint8_t opRead10 = 0x28;
constexpr std::uint8_t opDataOut6 = 0x15;
constexpr std::uint8_t opScan = 0x1B;
constexpr std::uint8_t opSetWindow = 0x24;
constexpr std::uint8_t opSend10 = 0x2A;

// The transfer length of the commands above: byte 4 of a 6-byte CDB, bytes 6-8 of a 10-byte one.
std::uint32_t transferLength(const EmulatedCommand& command)
{
    // Bytes 6-8 of 00 01 00 mean 256 bytes.
    return command.cdbLength() == 6 ? command.byte(4) : command.field(6, 3);
}

} // namespace

RecordingDevice::RecordingDevice() : EmulatedDevice(peripheralTypeScanner)
{
    setIdentification(QStringLiteral("PICTORIN"), QStringLiteral("RECORDER"), QStringLiteral("1.0"));
    for (std::uint8_t opcode : {opDataIn6, opGetWindow, opRead10}) {
        // Recorded before the answer is sent, and with the length the CDB asked for, not the
        // shortened one.
        setCommandHandler(opcode, [this](EmulatedCommand& c) {
            record(c);
            sendPattern(c, transferLength(c));
        });
    }
    for (std::uint8_t opcode : {opDataOut6, opScan, opSetWindow, opSend10})
        setCommandHandler(opcode, [this](EmulatedCommand& c) { takeData(c, transferLength(c)); });
}

bool RecordingDevice::configure(const QVariantMap& description, const QString& folder, QString* reason)
{
    if (!EmulatedDevice::configure(description, folder, reason))
        return false;
    QString why;
    // Without the key m_replyLength stays -1, which means no limit; 0 is allowed and gives an
    // empty answer.
    if (description.contains(replyLengthKey) &&
        !BusFileValue::toInt(description.value(replyLengthKey), 0, largestReply, &m_replyLength, &why)) {
        *reason = replyLengthKey + QStringLiteral(": ") + why;
        return false;
    }
    return true;
}

QStringList RecordingDevice::configurationKeys() const
{
    return EmulatedDevice::configurationKeys() << replyLengthKey;
}

QList<RecordingDevice::Record> RecordingDevice::records() const
{
    std::lock_guard lock(m_mutex);
    // A copy, so the test can read it without the lock while commands go on.
    return m_records;
}

void RecordingDevice::clearRecords()
{
    std::lock_guard lock(m_mutex);
    m_records.clear();
}

void RecordingDevice::record(const EmulatedCommand& command, const QByteArray& dataOut)
{
    Record r;
    for (int i = 0; i < command.cdbLength(); ++i)
        r.cdb.append(char(command.byte(i)));
    r.lun = command.lun();
    r.direction = command.direction();
    r.bufferLength = command.bufferLength();
    r.dataOut = dataOut;
    // Locked only for the append; the record is put together before that.
    std::lock_guard lock(m_mutex);
    m_records.append(r);
}

void RecordingDevice::sendPattern(EmulatedCommand& command, std::uint32_t length)
{
    // Shortens but never lengthens: with a limit of 10, a request for 36 bytes gets 10 and one for
    // 4 gets 4.
    if (m_replyLength >= 0)
        length = std::min(length, std::uint32_t(m_replyLength));
    QByteArray data(qsizetype(length), '\0');
    // The pattern starts again after 255, so byte 256 is 0.
    for (qsizetype i = 0; i < data.size(); ++i)
        data[i] = char(i & 0xFF);
    command.sendData(data);
}

void RecordingDevice::takeData(EmulatedCommand& command, std::uint32_t length)
{
    QByteArray data;
    // Must come before record, which stores the bytes received.
    command.receiveData(length, &data);
    record(command, data);
}

void RecordingDevice::testUnitReady(EmulatedCommand& command)
{
    // Recorded first, so the command is kept whatever the base class makes of it.
    record(command);
    EmulatedDevice::testUnitReady(command);
}

void RecordingDevice::requestSense(EmulatedCommand& command)
{
    record(command);
    EmulatedDevice::requestSense(command);
}

void RecordingDevice::inquiry(EmulatedCommand& command)
{
    record(command);
    EmulatedDevice::inquiry(command);
}

void RecordingDevice::reserveUnit(EmulatedCommand& command)
{
    record(command);
    EmulatedDevice::reserveUnit(command);
}

void RecordingDevice::releaseUnit(EmulatedCommand& command)
{
    record(command);
    EmulatedDevice::releaseUnit(command);
}

void RecordingDevice::sendDiagnostic(EmulatedCommand& command)
{
    record(command);
    EmulatedDevice::sendDiagnostic(command);
}
