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
//
// Line order (one-pass colour on a model whose colorOrdering is not pixel order): the same
// pixels, sent as lines of one colour, `pixels` bytes each, 3 × rows lines in all (as many bytes
// as pixel order). The carriage holds three colour rows of the CCD, d base lines apart (the
// model's line distance × base / optical resolution; 0 without CCD distance): the leading row
// sees base line t of the window at step t, the second row line t - d, the last line t - 2d.
// At each step, 0 ... N + 2d - 1 for N base lines, every row that lies over the window sends
// its line, in the arrangement's step order, unless the resolution drops that line. So every
// colour delivers exactly the window's rows and nothing outside it: the first d lines are the
// leading colour's alone and the last d the last colour's, and a row is complete once its last
// colour came, 2d steps after its first. Arrangements (inquiry byte 155), leading row first:
//    1  green, blue, red; step order blue, red, green (also any unknown code)
//    2  blue, green, red; step order green, red, blue
//    3  red, blue, green; step order blue, green, red
//    4  red, green, blue; step order green, red, blue
//   32  green, blue, red; step order green, red, blue (Astra 600S)
//   33  red, blue, green; step order red, green, blue
// Line order without CCD distance sends red, green, blue lines of each row.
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

    bool deliversColorLines() const { return m_lineOrder; }
    // Line order: row × 3 + plane (0 red, 1 green, 2 blue) of each line of the data, in order.
    const std::vector<std::uint32_t>& lineSequence() const { return m_lineSequence; }

private:
    void makeRow(int row);
    // Line order.
    void planLines(const UmaxScannerModel& model, int baseLines, int distance, const std::vector<int>& kept);
    const std::uint8_t* madeRow(int row);
    void makeLine(std::int64_t line);
    void readLines(char* out, std::uint32_t count);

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
    // Line order: the plan, the rows made (kept while a later colour of them is still to come)
    // and the line being sent.
    bool m_lineOrder = false;
    std::vector<std::uint32_t> m_lineSequence;
    std::vector<std::uint8_t> m_rowRing;
    std::vector<int> m_ringRows;
    std::vector<std::uint8_t> m_line;
    std::int64_t m_lineMade = -1;
};
