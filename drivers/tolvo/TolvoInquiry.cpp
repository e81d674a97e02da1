/*
 * Reads and writes the fields of the inquiry record through descriptors that give a bit position
 * or a byte range. The descriptor is checked against the record before the bytes are touched, so
 * one that lies outside reads as 0 or as an empty text and writes nothing.
 */
#include "drivers/tolvo/TolvoInquiry.h"

#include <algorithm>
#include <cstring>

namespace {

bool inside(int offset, int size)
{
    return offset >= 0 && size >= 0 && offset + size <= TolvoInquiry::length;
}

} // namespace

TolvoInquiry::TolvoInquiry() = default;

int TolvoInquiry::get(Bits field) const
{
    if (!inside(field.byte, 1))
        return 0;
    // With 0x53 in byte 61, the low nibble (shift 0) reads as 3 and the high one (shift 4) as 5.
    return (m_bytes[std::size_t(field.byte)] >> field.shift) & field.mask();
}

void TolvoInquiry::set(Bits field, int value)
{
    if (!inside(field.byte, 1))
        return;
    std::uint8_t& byte = m_bytes[std::size_t(field.byte)];
    // Only the field's own bits are replaced: setting can_do_color (bit 3) in a byte of 0x05 gives
    // 0x0D.
    const auto shiftedMask = std::uint8_t(field.mask() << field.shift);
    byte = std::uint8_t((byte & ~shiftedMask) | ((std::uint8_t(value) & field.mask()) << field.shift));
}

int TolvoInquiry::get(Range field) const
{
    if (field.size != 1 || !inside(field.offset, 1))
        return 0;
    return m_bytes[std::size_t(field.offset)];
}

void TolvoInquiry::set(Range field, int value)
{
    if (field.size != 1 || !inside(field.offset, 1))
        return;
    m_bytes[std::size_t(field.offset)] = std::uint8_t(value & 0xFF);
}

QByteArray TolvoInquiry::text(Range field) const
{
    if (!inside(field.offset, field.size))
        return QByteArray();
    const auto* begin = reinterpret_cast<const char*>(m_bytes.data() + field.offset);
    // A text that fills its range has no zero byte; the search then ends at the range's end.
    const char* end = std::find(begin, begin + field.size, '\0');
    return QByteArray(begin, qsizetype(end - begin));
}

void TolvoInquiry::cutText(Range field, int at)
{
    if (!inside(field.offset, field.size) || at < 0 || at >= field.size)
        return;
    m_bytes[std::size_t(field.offset + at)] = 0;
}

void TolvoInquiry::clear()
{
    m_bytes.fill(0);
}

void TolvoInquiry::keepReceived(int received)
{
    // A negative count, such as a failure status, clears the whole record; a count above 96 clears
    // nothing.
    const int from = std::clamp(received, 0, length);
    std::memset(m_bytes.data() + from, 0, std::size_t(length - from));
}

QByteArray TolvoInquiry::bytes() const
{
    return QByteArray(reinterpret_cast<const char*>(m_bytes.data()), length);
}
