/*
 * Collects the parts of one sense report and lays them out as 18 fixed-format bytes. The setters
 * only record values and return the object, so calls can be chained in any order. Nothing is
 * encoded until bytes() runs, which leaves the object unchanged.
 */
#include "emulator/SenseData.h"

namespace {

constexpr std::uint8_t keySpecificValid = 0x80; // SKSV
constexpr std::uint8_t commandData = 0x40;      // C/D: the pointer is into the CDB
constexpr std::uint8_t bitPointerValid = 0x08;  // BPV
constexpr std::uint8_t bitPointerMask = 0x07;
constexpr std::uint8_t validBit = 0x80;           // the information field holds a value
constexpr std::uint8_t endOfMediumBit = 0x40;     // EOM, beside the sense key
constexpr std::uint8_t incorrectLengthBit = 0x20; // ILI

} // namespace

SenseData::SenseData(Key key, Code code) : m_key(key), m_code(code) {}

SenseData& SenseData::pointingAt(bool inCdb, int byte, int bit)
{
    m_pointerValid = true;
    m_inCdb = inCdb;
    m_byte = byte;
    m_bit = bit;
    return *this;
}

SenseData& SenseData::withInformation(std::uint32_t information)
{
    m_informationValid = true;
    m_information = information;
    return *this;
}

SenseData& SenseData::atEndOfMedium()
{
    // OR-ed in, so that EOM and ILI can stand together: with NoSense both give 0x60 in byte 2.
    m_keyFlags |= endOfMediumBit;
    return *this;
}

SenseData& SenseData::withIncorrectLength()
{
    m_keyFlags |= incorrectLengthBit;
    return *this;
}

QByteArray SenseData::bytes() const
{
    QByteArray sense(fixedLength, '\0');
    sense[0] = char(currentErrors | (m_informationValid ? validBit : 0));
    sense[keyOffset] = char(m_key | m_keyFlags);
    if (m_informationValid) {
        // Most significant byte first: 0x00000200 is stored as 00 00 02 00.
        for (int i = 0; i < 4; ++i)
            sense[informationOffset + i] = char((m_information >> (24 - 8 * i)) & 0xFF);
    }
    // Counts only the bytes after byte 7 itself: 18 - 8 = 10.
    sense[additionalLengthOffset] = char(fixedLength - (additionalLengthOffset + 1));
    sense[ascOffset] = char(m_code.asc);
    sense[ascqOffset] = char(m_code.ascq);
    if (m_pointerValid) {
        std::uint8_t first = keySpecificValid;
        if (m_inCdb)
            first |= commandData;
        // The default bit of -1 leaves BPV clear, so the pointer names a whole byte. Bit 5 of a
        // CDB byte gives 0x80 | 0x40 | 0x08 | 5 = 0xCD.
        if (m_bit >= 0 && m_bit <= 7)
            first |= bitPointerValid | (std::uint8_t(m_bit) & bitPointerMask);
        sense[keySpecificOffset] = char(first);
        sense[keySpecificOffset + 1] = char((m_byte >> 8) & 0xFF);
        sense[keySpecificOffset + 2] = char(m_byte & 0xFF);
    }
    return sense;
}
