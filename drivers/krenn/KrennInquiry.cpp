/*
 * Gives access by descriptor to the fields of one fixed buffer of 158 bytes. The field calls first
 * check the descriptor against that buffer: a read outside it yields 0 or an empty text, a write
 * does nothing. The remaining calls clear the buffer, measure the record or copy it out.
 */
#include "drivers/krenn/KrennInquiry.h"

#include "drivers/krenn/KrennBytes.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int byteBits = 8;
constexpr int byteMask = 0xFF;

bool inside(int offset, int size)
{
    return offset >= 0 && size >= 0 && offset + size <= KrennInquiry::extendedLength;
}

} // namespace

KrennInquiry::KrennInquiry() = default;

int KrennInquiry::get(Bits field) const
{
    if (!inside(field.byte, 1))
        return 0;
    return (m_bytes[std::size_t(field.byte)] >> field.shift) & field.mask();
}

void KrennInquiry::set(Bits field, int value)
{
    if (!inside(field.byte, 1))
        return;
    std::uint8_t& byte = m_bytes[std::size_t(field.byte)];
    const auto shiftedMask = std::uint8_t(field.mask() << field.shift);
    // Neighbouring bits survive. With shift 3 and width 2 the shifted mask is 0x18, and a value of
    // 5 is cut to 1 and stored as 0x08.
    byte = std::uint8_t((byte & ~shiftedMask) | ((std::uint8_t(value) & field.mask()) << field.shift));
}

int KrennInquiry::get(Number field) const
{
    if (!inside(field.offset, field.size))
        return 0;
    const std::uint8_t* at = m_bytes.data() + field.offset;
    switch (field.size) {
    case 1:
        return at[0];
    case 2:
        return CHARS2SHORT(at);
    case 3:
        return CHARS2SINT(at);
    case 4:
        return CHARS2INT(at);
    default:
        return 0;
    }
}

void KrennInquiry::set(Number field, int value)
{
    if (!inside(field.offset, field.size) || field.size > int(sizeof(int)))
        return;
    // Filled from the last byte backwards, which gives big-endian order: 300 in two bytes becomes
    // 0x01 0x2C. Bits beyond the field are dropped.
    for (int i = field.size - 1; i >= 0; --i) {
        m_bytes[std::size_t(field.offset + i)] = std::uint8_t(value & byteMask);
        value >>= byteBits;
    }
}

QByteArray KrennInquiry::text(Range field) const
{
    if (!inside(field.offset, field.size))
        return QByteArray();
    const auto* begin = reinterpret_cast<const char*>(m_bytes.data() + field.offset);
    const char* end = std::find(begin, begin + field.size, '\0');
    return QByteArray(begin, qsizetype(end - begin));
}

void KrennInquiry::cutText(Range field, int at)
{
    // A position equal to the size is refused because it belongs to the next field: 8 in vendor_id
    // would hit byte 16, the start of product_id.
    if (!inside(field.offset, field.size) || at < 0 || at >= field.size)
        return;
    m_bytes[std::size_t(field.offset + at)] = 0;
}

void KrennInquiry::clear()
{
    m_bytes.fill(0);
}

void KrennInquiry::keepReceived(int received)
{
    // With 36 bytes received, bytes 36 to 157 are cleared; a count of 158 or more clears nothing.
    const int from = std::clamp(received, 0, extendedLength);
    std::memset(m_bytes.data() + from, 0, std::size_t(extendedLength - from));
}

int KrennInquiry::announcedLength() const
{
    // Bytes 0 to 4 are not part of the additional length: 143 gives 148, while 255 would give 260
    // and is capped at 158.
    constexpr int headBeforeAdditional = 5;
    return std::min(get(add_lenght) + headBeforeAdditional, extendedLength);
}

QByteArray KrennInquiry::bytes() const
{
    return QByteArray(reinterpret_cast<const char*>(m_bytes.data()), length);
}

QByteArray KrennInquiry::extendedBytes() const
{
    return QByteArray(reinterpret_cast<const char*>(m_bytes.data()), extendedLength);
}
