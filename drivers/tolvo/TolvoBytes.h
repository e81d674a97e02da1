#pragma once

#include <cstdint>

// Big-endian numbers in the scanner's inquiry data, mode and window blocks and buffer status.
// The callers check that the bytes lie inside their buffer.

inline int CHARS2SHORT(const std::uint8_t* bytes)
{
    return int(bytes[0]) << 8 | int(bytes[1]);
}

// Three bytes (line counts of the buffer status).
inline int CHARS2SINT(const std::uint8_t* bytes)
{
    return int(bytes[0]) << 16 | int(bytes[1]) << 8 | int(bytes[2]);
}

inline void SHORT2CHARS(int value, std::uint8_t* bytes)
{
    bytes[0] = std::uint8_t((value >> 8) & 0xFF);
    bytes[1] = std::uint8_t(value & 0xFF);
}
