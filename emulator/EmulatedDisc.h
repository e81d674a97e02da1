#pragma once

#include "emulator/EmulatedDevice.h"

// A direct-access device (type 0) of zero-filled blocks: READ CAPACITY, READ (6) and READ (10)
// besides the generic commands. Bus file keys: Blocks (default 2048), BlockLength (default 512).
class EmulatedDisc : public EmulatedDevice {
public:
    EmulatedDisc();

    bool configure(const QVariantMap& description, const QString& folder, QString* reason) override;
    QStringList configurationKeys() const override;

    std::uint32_t blocks() const { return m_blocks; }
    std::uint32_t blockLength() const { return m_blockLength; }

    static constexpr int peripheralTypeDisc = 0x00;
    static constexpr int maximumBlocks = 1 << 21; // what READ (6) can address
    static constexpr int maximumBlockLength = 4096;

private:
    void readCapacity(EmulatedCommand& command);
    void read6(EmulatedCommand& command);
    void read10(EmulatedCommand& command);
    void readBlocks(EmulatedCommand& command, std::uint32_t address, std::uint32_t count);

    std::uint32_t m_blocks = 2048;
    std::uint32_t m_blockLength = 512;
};
