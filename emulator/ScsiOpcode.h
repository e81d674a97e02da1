#pragma once

#include <QString>
#include <cstdint>

// Operation codes of the commands the emulated devices know, and their names in bus files.
struct ScsiOpcode {
    static constexpr std::uint8_t TestUnitReady = 0x00;
    static constexpr std::uint8_t RequestSense = 0x03;
    static constexpr std::uint8_t Read6 = 0x08;
    static constexpr std::uint8_t Inquiry = 0x12;
    static constexpr std::uint8_t ReserveUnit = 0x16;
    static constexpr std::uint8_t ReleaseUnit = 0x17;
    static constexpr std::uint8_t Scan = 0x1B;
    static constexpr std::uint8_t SendDiagnostic = 0x1D;
    static constexpr std::uint8_t SetWindow = 0x24;
    static constexpr std::uint8_t ReadCapacity = 0x25;
    static constexpr std::uint8_t Read10 = 0x28;
    static constexpr std::uint8_t Send10 = 0x2A;
    static constexpr std::uint8_t ObjectPosition = 0x31;
    static constexpr std::uint8_t GetDataBufferStatus = 0x34;

    // The top three bits of an operation code are its group, which fixes the CDB length.
    static constexpr int groupOf(std::uint8_t opcode) { return opcode >> 5; }
    // 6, 10 or 12 for the groups with a standard length; 0 for the reserved groups (3, 4) and the
    // vendor-specific ones (6, 7).
    static constexpr int standardLength(std::uint8_t opcode)
    {
        switch (groupOf(opcode)) {
        case 0:
            return 6;
        case 1:
        case 2:
            return 10;
        case 5:
            return 12;
        default:
            return 0;
        }
    }

    // An operation code written in a bus file: a number ("0x12", "18") or one of the names above
    // ("Inquiry", "TestUnitReady", ...). -1 when it is neither.
    static int fromText(const QString& text);
};
