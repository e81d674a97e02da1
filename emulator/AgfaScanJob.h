#pragma once

#include "emulator/AgfaScannerModel.h"
#include "emulator/AgfaToneMap.h"
#include "emulator/AgfaWindow.h"
#include "emulator/BedPicture.h"

#include <cstdint>
#include <vector>

// One pass of an AGFA-family scanner: the geometry of what it delivers, and its lines, made as
// READ asks for them.
//
// Geometry. At resolution r (dpi) the window gives pixels = width × r / 600 per row and rows =
// height × r / 600 (integer division; width and height in 1/600 inch). Pixel i of a row takes
// the bed picture's pixel under its centre, left / 600 + (i + 0.5) / r inches from the bed's
// edge (nearest sample), rows likewise; the bed is white beyond the picture.
//
// Data, by kind (each line one READ line):
//   line art, halftone   (pixels + 7) / 8 bytes a row, most significant bit first, 1 black; the
//                        last byte padded with white
//   grey                 one byte a pixel
//   colour plane         one byte a pixel of one colour (a pass of three-pass colour)
//   one-pass colour      three colour lines a READ line, each of pixels + 2 bytes: the tag "R",
//                        "G" or "B", the low 8 bits of its row, then the pixels of that colour
// One-pass colour comes as the three colour rows of the sensor see the window: the rows lie
// d = (distance × r + 300) / 600 lines apart (distance from inquiry byte 69 bits 3-6), the
// leading row (byte 69 bits 0-2) ahead. At step t = 0, 1, ... the leading colour sends its row t,
// the second its row t − d, the last its row t − 2d, in that order, each only when the row lies in
// the window. So the first d steps bring the leading colour alone and the last d steps the last
// colour alone; every colour brings each of its rows once, in order: 3 × rows colour lines.
class AgfaScanJob {
public:
    enum class Kind { LineArt, Halftone, Grey, ColorPlane, OnePassColor };

    // plane: 0 red, 1 green, 2 blue, for ColorPlane. picture may be null (a bare bed).
    AgfaScanJob(const AgfaScannerModel& model, const AgfaWindow& window, int resolution, Kind kind, int plane,
                const AgfaToneMap& tones, int halftonePattern, const BedPicture* picture);

    // Pixels of a row and rows (what the window gives at the resolution, before they are made).
    static std::uint64_t pixelsFor(std::uint32_t size, int resolution);

    Kind kind() const { return m_kind; }
    int pixelsPerRow() const { return m_pixels; }
    int rows() const { return m_rows; }
    // What GET DATA BUFFER STATUS reports as bytes a line (one colour line in one-pass colour).
    int bytesPerLine() const { return m_bytesPerLine; }
    // The bytes of one READ line (three colour lines in one-pass colour).
    int bytesPerReadLine() const
    {
        return m_kind == Kind::OnePassColor ? 3 * m_bytesPerLine : m_bytesPerLine;
    }
    std::uint64_t totalBytes() const { return std::uint64_t(bytesPerReadLine()) * std::uint64_t(m_rows); }
    std::uint64_t bytesLeft() const { return totalBytes() - m_delivered; }
    // READ lines not yet delivered, a line begun counting whole.
    std::uint32_t linesLeft() const;
    // One-pass colour: row × 3 + plane (0 red, 1 green, 2 blue) of each colour line, in order.
    const std::vector<std::uint32_t>& colorLines() const { return m_sequence; }
    int lineOffset() const { return m_offset; }

    // Copies the next `count` bytes (at most bytesLeft()) into `out`.
    void read(char* out, std::uint32_t count);

    static constexpr char tags[3] = {'R', 'G', 'B'};
    static constexpr int headerLength = 2;

private:
    void makeUnit(std::uint64_t unit, std::uint8_t* out) const;
    const std::uint8_t* source(int row) const;

    Kind m_kind;
    int m_plane;
    const BedPicture* m_picture;
    std::uint8_t m_table[256];
    const AgfaToneMap::Screen* m_screen = nullptr;
    int m_pixels = 0;
    int m_rows = 0;
    int m_bytesPerLine = 0;
    int m_offset = 0;
    std::vector<int> m_columns; // picture x of each pixel, -1 beyond the picture
    std::vector<int> m_lines;   // picture y of each row, -1 beyond the picture
    std::vector<std::uint32_t> m_sequence;
    std::vector<std::uint8_t> m_unit; // the line being sent, when a READ ends inside it
    std::uint64_t m_unitMade = ~std::uint64_t(0);
    std::uint64_t m_delivered = 0;
};
