#pragma once

#include "emulator/SenseData.h"

#include <QByteArray>
#include <cstdint>
#include <optional>

// The window of an AGFA-family scanner: the 9-byte block of DEFINE WINDOW PARAMETERS (0x04).
//   0      bit 0 halftone (the line art is screened by the halftone pattern), bit 3 positions in
//          1/600 inch (the one unit these models take); bits 1-2 and 4-7 reserved
//   1-2    left edge     } 1/600 inch from the bed's top-left corner (with the transparency
//   3-4    top edge      } adapter switched on, from the corner of the area it lights),
//   5-6    right edge    } big-endian; left < right <= bed width, top < bottom <= bed length
//   7-8    bottom edge   }
class AgfaWindow {
public:
    // The block read, or the sense that refuses it (INVALID FIELD IN PARAMETER LIST with the
    // field pointer, PARAMETER LIST LENGTH ERROR for another length than 9). bedWidth and bedLength
    // in 1/600 inch.
    static std::optional<SenseData> parse(const QByteArray& block, std::uint32_t bedWidth,
                                          std::uint32_t bedLength, bool canHalftone, AgfaWindow* out);

    std::uint32_t left = 0;
    std::uint32_t top = 0;
    std::uint32_t right = 0;
    std::uint32_t bottom = 0;
    bool halftone = false;

    std::uint32_t width() const { return right - left; }
    std::uint32_t height() const { return bottom - top; }

    static constexpr int length = 9;
    static constexpr int unitsPerInch = 600;
    static constexpr int flagsByte = 0;
    static constexpr int leftByte = 1;
    static constexpr int topByte = 3;
    static constexpr int rightByte = 5;
    static constexpr int bottomByte = 7;
    static constexpr std::uint8_t halftoneBit = 0x01;
    static constexpr std::uint8_t inchUnitsBit = 0x08;
};
