/*
 * Checks the raw window block a host sends and turns it into edges and a halftone flag. The length
 * is tested first, then the flags, then the edges, and the first fault found is the one reported.
 * The edges are judged against the bed size the caller passes in, so the result holds only for
 * that bed.
 */
#include "emulator/AgfaWindow.h"

namespace {

// Comes to 0xF6, the bits other than 0x01 and 0x08.
constexpr std::uint8_t reservedFlags = std::uint8_t(~(AgfaWindow::halftoneBit | AgfaWindow::inchUnitsBit));
constexpr int inchUnitsBitNumber = 3;

// Each byte goes through an unsigned type because char may be signed: 0x13 0xEC must give 5100,
// and a negative 0xEC would spoil the upper bits.
std::uint32_t get16(const QByteArray& b, int at)
{
    return (std::uint32_t(std::uint8_t(b[at])) << 8) | std::uint8_t(b[at + 1]);
}

SenseData invalidField(int byte, int bit = -1)
{
    return SenseData(SenseData::IllegalRequest, SenseData::InvalidFieldInParameterList)
        .pointingAt(false, byte, bit);
}

// Gives 5 for 0x24. Zero would give 0 just as bit 0 does, so the caller must pass at least one set
// bit.
int highestBit(std::uint8_t bits)
{
    int bit = 7;
    while (bit > 0 && !(bits & (1u << bit)))
        --bit;
    return bit;
}

} // namespace

std::optional<SenseData> AgfaWindow::parse(const QByteArray& block, std::uint32_t bedWidth,
                                           std::uint32_t bedLength, bool canHalftone, AgfaWindow* out)
{
    if (block.size() != length)
        return SenseData(SenseData::IllegalRequest, SenseData::ParameterListLengthError);
    const std::uint8_t flags = std::uint8_t(block[flagsByte]);
    if (flags & reservedFlags)
        return invalidField(flagsByte, highestBit(flags & reservedFlags));
    if (!(flags & inchUnitsBit))
        return invalidField(flagsByte, inchUnitsBitNumber);
    if ((flags & halftoneBit) && !canHalftone)
        return invalidField(flagsByte, 0);
    // Filled as a local first, so a refused block leaves the caller's window untouched.
    AgfaWindow w;
    w.halftone = flags & halftoneBit;
    w.left = get16(block, leftByte);
    w.top = get16(block, topByte);
    w.right = get16(block, rightByte);
    w.bottom = get16(block, bottomByte);
    if (w.left >= bedWidth)
        return invalidField(leftByte);
    if (w.top >= bedLength)
        return invalidField(topByte);
    // Once this and the matching test of the bottom edge pass, width() and height() are at least 1
    // and their unsigned subtractions cannot wrap.
    if (w.right <= w.left || w.right > bedWidth)
        return invalidField(rightByte);
    if (w.bottom <= w.top || w.bottom > bedLength)
        return invalidField(bottomByte);
    *out = w;
    return std::nullopt;
}
