#pragma once

#include "emulator/BedPicture.h"
#include "emulator/UmaxScannerModel.h"
#include "emulator/UmaxToneMap.h"
#include "emulator/UmaxWindow.h"

#include <QByteArray>
#include <cstdint>
#include <optional>
#include <vector>

// One scan (one pass) of a UMAX-family scanner: the geometry of what it delivers and its rows,
// made one at a time as READ asks for them.
//
// Geometry. The scanner moves at a base resolution: 100 × the optical resolution when the
// requested one is at most that, else 100 × the largest resolution of that axis. The window
// holds N = size × base / 1200 base pixels (integer division); at a lower resolution r the
// scanner drops the base pixels numbered base × i / (base − r) (i = 1, 2, ..., numbered from 1),
// which leaves N − k pixels, k being how many of those numbers are at most N. Bytes per row:
// pixels / 8 (truncating; the last pixels of the row are not sent) for line art and dither, the
// pixels for grey and for one colour plane, three times that for one-pass colour.
//
// Pixels. Each kept base pixel takes the bed picture's pixel under its centre (nearest sample);
// beyond the picture the bed is white. The level of a pixel is the plane its window's colour
// selection names (0x80 red, 0x40 green, 0x20 blue: the lamp of a three-pass pass, whatever the
// composition), else the grey (299 R + 587 G + 114 B + 500) / 1000. The levels pass the tone map
// (UmaxToneMap: the option bytes; nothing changes at their neutral values). Line art is 1 bit per
// pixel, most significant bit first, 1 black: black where the level is below the threshold; dither
// compares it with the dither pattern instead. One-pass colour interleaves R, G, B per pixel.
// Reverse image inverts every delivered byte.
class UmaxScanJob {
public:
    // windows: one, or three for one-pass colour (all over the same area). picture may be null
    // (an empty bed).
    // tones: the tone map of the pass; null for none (the levels as they lie on the bed).
    UmaxScanJob(const std::vector<UmaxWindow>& windows, const UmaxScannerModel& model,
                const BedPicture* picture, const UmaxToneMap* tones = nullptr);

    int pixelsPerRow() const { return m_pixels; }
    int rows() const { return m_rows; }
    int bytesPerRow() const { return m_bytesPerRow; }
    std::uint64_t totalBytes() const { return std::uint64_t(m_bytesPerRow) * std::uint64_t(m_rows); }
    std::uint64_t bytesDelivered() const { return m_delivered; }
    std::uint64_t bytesLeft() const { return totalBytes() - m_delivered; }

    // Copies the next `count` bytes (at most bytesLeft()) of the scan into `out`.
    void read(char* out, std::uint32_t count);

    // The base resolution for a requested one, and the kept base pixels of a window side
    // (0-based indexes among the size × base / 1200 base pixels).
    static int baseResolution(int resolution, int optical, int largest);
    static std::vector<int> keptBasePixels(std::uint32_t size, int resolution, int base);

private:
    void makeRow(int row);

    const BedPicture* m_picture;
    std::uint8_t m_composition;
    int m_plane; // -1: all three interleaved
    bool m_reverse;
    int m_threshold;
    std::optional<UmaxToneMap> m_tones; // only when it changes something
    int m_pixels = 0;
    int m_rows = 0;
    int m_bytesPerRow = 0;
    std::vector<int> m_columns; // picture x of each delivered pixel, -1 beyond the picture
    std::vector<int> m_lines;   // picture y of each row, -1 beyond the picture
    QByteArray m_row;
    int m_rowMade = -1;
    std::uint64_t m_delivered = 0;
};
