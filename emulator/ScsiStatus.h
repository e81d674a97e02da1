#pragma once

#include <cstdint>

// The status byte a SCSI-2 target ends a command with.
struct ScsiStatus {
    static constexpr std::uint8_t Good = 0x00;
    static constexpr std::uint8_t CheckCondition = 0x02;
    static constexpr std::uint8_t ConditionMet = 0x04;
    static constexpr std::uint8_t Busy = 0x08;
    static constexpr std::uint8_t Intermediate = 0x10;
    static constexpr std::uint8_t ReservationConflict = 0x18;
    static constexpr std::uint8_t CommandTerminated = 0x22;
    static constexpr std::uint8_t QueueFull = 0x28;
};
