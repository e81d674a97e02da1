#pragma once

#include <QByteArray>
#include <cstdint>

// Big-endian numbers in SCSI data (inquiry records, sense, status and parameter lists).
class BigEndian {
public:
    // Writes the low `count` bytes of `value` at `offset`, most significant first.
    static void put(QByteArray& data, int offset, int count, std::uint32_t value)
    {
        for (int i = 0; i < count; ++i)
            data[offset + i] = char((value >> (8 * (count - 1 - i))) & 0xFF);
    }
    static void put16(QByteArray& data, int offset, std::uint32_t value) { put(data, offset, 2, value); }
    static void put24(QByteArray& data, int offset, std::uint32_t value) { put(data, offset, 3, value); }
    static void put32(QByteArray& data, int offset, std::uint32_t value) { put(data, offset, 4, value); }
};
