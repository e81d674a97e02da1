#pragma once

#include "emulator/AgfaModeParameters.h"
#include "emulator/AgfaScannerModel.h"

#include <array>
#include <cstdint>
#include <vector>

// What the firmware of an AGFA-family scanner does to the levels it reads, as one 256-entry
// table built when a pass starts, and the halftone screens.
//
// A level v (0-255: the plane of a colour pass, else the grey (299 R + 587 G + 114 B + 500) /
// 1000) goes through, each step rounded to the nearest level and clamped to 0-255:
//   1. exposure step e:   v = v × (100 + 3 (e − 7)) / 100       (every mode)
//   2. brightness b:      v = v + b                              (every mode; offset option only)
//   3. contrast step c:   v = 128 + (v − 128) × (100 + 7 (c − 7)) / 100   (not in line art)
//   4. shadow S, midtone M, highlight H (grey and colour; models with shadow and highlight):
//      v <= S gives 0, v >= H gives 255, S < v <= M gives 127 (v − S) / (M − S),
//      M < v < H gives 127 + 128 (v − M) / (H − M)
// At the neutral values (7, 0, 7, and 0, 127, 255) every step leaves v as it is.
// Line art is black (bit 1) where v < 128; halftone is black where v is below the pattern's
// threshold at (x mod N, y mod N) (x the pixel, y the row of the pass).
class AgfaToneMap {
public:
    enum class Kind { LineArt, Halftone, Levels };

    AgfaToneMap(const AgfaModeParameters& parameters, const AgfaScannerModel& model, Kind kind);

    const std::uint8_t* table() const { return m_table.data(); }
    bool isIdentity() const { return m_identity; }

    // The halftone screens, 0-11: sizes N = 2, 4, 8 (pattern mod 3) of four shapes (pattern / 3):
    // 0 dispersed (ordered, Bayer), 1 clustered dot, 2 horizontal lines, 3 diagonal lines. A
    // screen ranks its N × N cells (dispersed: the Bayer index; the others: farthest from the
    // cell's centre first, by distance of the point, of the row, or of the diagonal (x + y) mod N
    // from the centre, ties in row order); the cell of rank r has the threshold
    // (2r + 1) × 128 / N² (integer division).
    struct Screen {
        int size = 0;
        std::vector<std::uint8_t> thresholds; // size × size, row by row
        int threshold(int x, int y) const { return thresholds[std::size_t((y % size) * size + x % size)]; }
    };
    static const Screen& screen(int pattern);

    static constexpr int patterns = 12;
    static constexpr int lineArtThreshold = 128;

private:
    std::array<std::uint8_t, 256> m_table{};
    bool m_identity = true;
};
