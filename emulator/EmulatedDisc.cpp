/*
 * Serves a disc whose blocks read as zeros, so no content is stored: a block count and a block
 * length describe it. configure sets both after the base class has read its own keys. READ (6) and
 * READ (10) decode address and count in their own ways and meet in readBlocks, which checks the
 * range, while READ CAPACITY reports the same two numbers.
 */
#include "emulator/EmulatedDisc.h"

#include "emulator/BusFileValue.h"
#include "emulator/ScsiOpcode.h"

namespace {

constexpr std::uint8_t relativeAddressBit = 0x01;
constexpr std::uint8_t partialMediumIndicator = 0x01;
constexpr std::uint8_t read6AddressMask = 0x1F;
constexpr std::uint8_t read10Reserved = 0x06; // DPO (4) and FUA (3) are accepted
constexpr int read6ZeroMeans = 256;
constexpr int capacityLength = 8;

// Writes the high byte first: 512 becomes 00 00 02 00. `data` must hold four bytes from `offset`.
void putBigEndian(QByteArray& data, int offset, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        data[offset + i] = char((value >> (24 - 8 * i)) & 0xFF);
}

} // namespace

EmulatedDisc::EmulatedDisc() : EmulatedDevice(peripheralTypeDisc)
{
    setIdentification(QStringLiteral("PICTORIN"), QStringLiteral("EMULATED DISC"), QStringLiteral("1.0"));
    setCommandHandler(ScsiOpcode::ReadCapacity, [this](EmulatedCommand& c) { readCapacity(c); });
    setCommandHandler(ScsiOpcode::Read6, [this](EmulatedCommand& c) { read6(c); });
    setCommandHandler(ScsiOpcode::Read10, [this](EmulatedCommand& c) { read10(c); });
}

bool EmulatedDisc::configure(const QVariantMap& description, const QString& folder, QString* reason)
{
    if (!EmulatedDevice::configure(description, folder, reason))
        return false;
    QString why;
    int value = 0;
    // A missing key keeps the default. The minimum of 1 matters because readCapacity reports
    // m_blocks - 1, which would wrap for 0.
    if (description.contains(QStringLiteral("Blocks"))) {
        if (!BusFileValue::toInt(description.value(QStringLiteral("Blocks")), 1, maximumBlocks, &value,
                                 &why)) {
            *reason = QStringLiteral("Blocks: ") + why;
            return false;
        }
        m_blocks = std::uint32_t(value);
    }
    if (description.contains(QStringLiteral("BlockLength"))) {
        if (!BusFileValue::toInt(description.value(QStringLiteral("BlockLength")), 1, maximumBlockLength,
                                 &value, &why)) {
            *reason = QStringLiteral("BlockLength: ") + why;
            return false;
        }
        m_blockLength = std::uint32_t(value);
    }
    return true;
}

QStringList EmulatedDisc::configurationKeys() const
{
    return EmulatedDevice::configurationKeys() << QStringLiteral("Blocks") << QStringLiteral("BlockLength");
}

void EmulatedDisc::readCapacity(EmulatedCommand& command)
{
    if (!command.requireZero(1, 0x1E) || !command.requireZero(6, 0xFF) || !command.requireZero(7, 0xFF) ||
        !command.requireZero(8, 0xFE))
        return;
    if (command.byte(1) & relativeAddressBit) {
        command.invalidFieldInCdb(1, 0);
        return;
    }
    // Without the partial medium indicator the address must be zero.
    if (!(command.byte(8) & partialMediumIndicator) && command.field(2, 4) != 0) {
        command.invalidFieldInCdb(2);
        return;
    }
    QByteArray data(capacityLength, '\0');
    // This is the address of the last block, not the count: the defaults give 2047 and then 512.
    putBigEndian(data, 0, m_blocks - 1);
    putBigEndian(data, 4, m_blockLength);
    command.sendData(data);
}

void EmulatedDisc::read6(EmulatedCommand& command)
{
    // A 21-bit address: bytes 1 to 3 of 01 00 10 give 0x10000 | 0x0010 = 0x10010.
    const std::uint32_t address =
        (std::uint32_t(command.byte(1) & read6AddressMask) << 16) | command.field(2, 2);
    std::uint32_t count = command.byte(4);
    if (count == 0)
        count = read6ZeroMeans;
    readBlocks(command, address, count);
}

void EmulatedDisc::read10(EmulatedCommand& command)
{
    if (!command.requireZero(1, read10Reserved) || !command.requireZero(6, 0xFF))
        return;
    if (command.byte(1) & relativeAddressBit) {
        command.invalidFieldInCdb(1, 0);
        return;
    }
    // A count of 0 stays 0 here and asks for no blocks, unlike in READ (6).
    readBlocks(command, command.field(2, 4), command.field(7, 2));
}

void EmulatedDisc::readBlocks(EmulatedCommand& command, std::uint32_t address, std::uint32_t count)
{
    // The sum is made in 64 bits because 0xFFFFFFFF + 1 would wrap to 0 and pass. With 2048
    // blocks, address 2047 with count 1 still fits and count 2 does not.
    if (std::uint64_t(address) + count > m_blocks) {
        command.checkCondition(
            SenseData(SenseData::IllegalRequest, SenseData::LogicalBlockAddressOutOfRange));
        return;
    }
    // The product fits 32 bits: at most 65535 blocks of 4096 bytes.
    command.sendFill(0, count * m_blockLength);
}
