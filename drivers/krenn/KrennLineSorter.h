#pragma once

#include <cstdint>
#include <vector>

class KrennInquiry;

// Meshes one-pass colour that a scanner sends line by line into the RGB rows of the bitmap, as
// the data arrives.
//
// Such a scanner's carriage holds three colour rows of the CCD, d base lines apart (the
// inquiry's line distance, given in lines of the optical resolution, at the scan's base
// resolution; 0 for line order without distance). The leading row sees base line t of the window
// at step t, the second line t - d, the last line t - 2d. At each step every row over the window
// sends its line, in the step order of the scanner's line arrangement, unless the resolution
// drops that line (the same lines as in a pixel-ordered scan). So the data holds each colour of
// each row exactly once, 3 × rows lines of `pixels` bytes, as many bytes as pixel order: nothing
// has to be asked for beyond the window. The first d lines are the leading colour's alone, and a
// row is whole 2d steps after its first colour came: the sorter keeps the lines of about 2d rows
// and writes each row, meshed, once its three colours are there (and at the end whatever came of
// the rest, so that data that stops early loses nothing it brought).
class KrennLineSorter {
public:
    static constexpr int colors = 3;
    // The colour rows of the CCD (0 red, 1 green, 2 blue) from the leading one on, and the order
    // in which they send their lines at one step.
    struct Order {
        int leading[colors];
        int step[colors];
    };
    struct Geometry {
        int pixels = 0;      // per line, and per row of the bitmap
        int rows = 0;        // of the bitmap
        int bytesPerRow = 0; // of the bitmap, at least 3 × pixels
        int baseLines = 0;   // the window's height in base lines
        int base = 0;        // base resolution, dpi
        int resolution = 0;  // y resolution, dpi
        int distance = 0;    // between the CCD's colour rows, in base lines
    };

    // Whether the inquiry says one-pass colour comes line by line (and not pixel by pixel).
    static bool sendsLines(const KrennInquiry& inquiry);
    // The order of the scanner's lines: by the line arrangement (inquiry byte 155) for line order
    // with CCD distance, by the colour sequence (byte 109 bits 5-7) without.
    static Order orderFor(const KrennInquiry& inquiry);
    // The distance between the colour rows in base lines.
    static int distanceFor(const KrennInquiry& inquiry, int base);

    // `image` holds geometry.rows rows of geometry.bytesPerRow bytes.
    KrennLineSorter(std::uint8_t* image, const Geometry& geometry, const Order& order);
    // Rows still missing a colour get the colours that came.
    ~KrennLineSorter();

    // Where the next `bytes` bytes of the data go.
    std::uint8_t* space(int bytes);
    // That many bytes arrived there; every complete line goes to its row.
    void received(int bytes);

    // Lines the data holds, and those placed so far.
    int lines() const { return int(m_plan.size()); }
    int linesPlaced() const { return int(m_next); }
    // Rows of the bitmap up to the last one any placed line belongs to.
    int rowsReached() const { return m_rowsReached; }

private:
    void place(const std::uint8_t* line);
    // Writes the colours of the row in a slot to the bitmap and frees the slot.
    void write(std::size_t slot);

    std::uint8_t* m_image;
    int m_pixels;
    int m_bytesPerRow;
    // For each line of the data, row × 3 + colour.
    std::vector<std::uint32_t> m_plan;
    // Rows whose colours are still coming: the lines of each, the row, the colours that came.
    std::vector<std::uint8_t> m_pending;
    std::vector<int> m_pendingRow;
    std::vector<std::uint8_t> m_pendingColors;
    std::size_t m_next = 0;
    // The bytes of the current read, after the part of a line left from the one before.
    std::vector<std::uint8_t> m_staging;
    int m_filled = 0;
    int m_rowsReached = 0;
};
