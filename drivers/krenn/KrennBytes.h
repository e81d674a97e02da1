#pragma once

#include <cstdint>

// Big-endian numbers in the scanner's inquiry data, window descriptors and status blocks. The
// callers check that the bytes lie inside their buffer.

inline int CHARS2SHORT(const std::uint8_t* bytes)
{
    return int(bytes[0]) << 8 | int(bytes[1]);
}

// Three bytes (the buffer status counts).
inline int CHARS2SINT(const std::uint8_t* bytes)
{
    return int(bytes[0]) << 16 | int(bytes[1]) << 8 | int(bytes[2]);
}

// Four bytes, read as unsigned and answered in an int as the scanner's fields are used.
inline int CHARS2INT(const std::uint8_t* bytes)
{
    return int(std::uint32_t(bytes[0]) << 24 | std::uint32_t(bytes[1]) << 16 | std::uint32_t(bytes[2]) << 8 |
               std::uint32_t(bytes[3]));
}

inline void SHORT2CHARS(int value, std::uint8_t* bytes)
{
    bytes[0] = std::uint8_t((value >> 8) & 0xFF);
    bytes[1] = std::uint8_t(value & 0xFF);
}

inline void INT2CHARS(int value, std::uint8_t* bytes)
{
    const auto v = std::uint32_t(value);
    bytes[0] = std::uint8_t((v >> 24) & 0xFF);
    bytes[1] = std::uint8_t((v >> 16) & 0xFF);
    bytes[2] = std::uint8_t((v >> 8) & 0xFF);
    bytes[3] = std::uint8_t(v & 0xFF);
}
