/*
 * Works out the geometry of a scan once, in the constructor, and makes its lines on demand. The
 * constructor maps each output pixel and row to an index in the picture and, for one-pass colour,
 * lists the colour lines in sending order. read() treats the data as one byte stream, whose
 * position m_delivered tells which line is next and where to go on in it. makeUnit() renders that
 * line, one row or one colour line, through the index and tone tables.
 */
#include "emulator/AgfaScanJob.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int bitsPerByte = 8;
constexpr int colors = 3;
constexpr std::uint8_t white = 0xFF;
// The weights add up to weightSum, so white stays 255 and a grey value never runs past the
// 256-entry tone table.
constexpr int redWeight = 299;
constexpr int greenWeight = 587;
constexpr int blueWeight = 114;
constexpr int weightSum = 1000;
constexpr std::uint8_t lowByte = 0xFF;
constexpr int red = 0, green = 1, blue = 2;
// Inquiry byte 69 bits 0-2: the sensor's colour rows, leading row first.
constexpr int orders[AgfaScannerModel::colorOrders][colors] = {
    {red, green, blue}, {red, blue, green}, {green, red, blue},
    {green, blue, red}, {blue, red, green}, {blue, green, red},
};

// Gives the picture index under the centre of each output sample. At 300 dpi over a 150 dpi
// picture with both edges at 0, samples 0 and 1 fall at 0.25 and 0.75 and take index 0, sample 2
// at 1.25 takes index 1.
std::vector<int> pictureIndexes(int count, std::uint32_t start, int resolution, std::uint32_t pictureOrigin,
                                double dpi, int limit)
{
    // start in 1/600 inch, the picture's origin in 1/1200 inch.
    const double first = double(start) / AgfaWindow::unitsPerInch - double(pictureOrigin) / 1200.0;
    std::vector<int> indexes(std::size_t(std::max(count, 0)), -1);
    for (int i = 0; i < count; ++i) {
        const double position = (first + (i + 0.5) / resolution) * dpi;
        // The sign is tested before the cast, which cuts towards zero: -0.4 would become 0 and
        // repeat the edge pixel outside the picture.
        const int index = position < 0 ? -1 : int(position);
        indexes[std::size_t(i)] = index < limit ? index : -1;
    }
    return indexes;
}

} // namespace

std::uint64_t AgfaScanJob::pixelsFor(std::uint32_t size, int resolution)
{
    // Multiplies in 64 bits before dividing: 5100 units at 300 dpi give 2550 pixels.
    return std::uint64_t(size) * std::uint64_t(std::max(resolution, 0)) / AgfaWindow::unitsPerInch;
}

// The tone table is copied, but the picture is only pointed at and must outlive the reading.
AgfaScanJob::AgfaScanJob(const AgfaScannerModel& model, const AgfaWindow& window, int resolution, Kind kind,
                         int plane, const AgfaToneMap& tones, int halftonePattern, const BedPicture* picture)
    : m_kind(kind), m_plane(std::clamp(plane, 0, colors - 1)), m_picture(picture)
{
    std::memcpy(m_table, tones.table(), sizeof m_table);
    if (kind == Kind::Halftone)
        m_screen = &AgfaToneMap::screen(halftonePattern);
    m_pixels = int(pixelsFor(window.width(), resolution));
    m_rows = int(pixelsFor(window.height(), resolution));
    switch (kind) {
    case Kind::LineArt:
    case Kind::Halftone:
        // Rounds up to whole bytes: 2550 pixels take 319.
        m_bytesPerLine = (m_pixels + bitsPerByte - 1) / bitsPerByte;
        break;
    case Kind::OnePassColor:
        m_bytesPerLine = m_pixels + headerLength;
        break;
    default:
        m_bytesPerLine = m_pixels;
        break;
    }
    if (picture) {
        m_columns = pictureIndexes(m_pixels, window.left, resolution, picture->originX(),
                                   picture->dotsPerInchX(), picture->pixelsWide());
        m_lines = pictureIndexes(m_rows, window.top, resolution, picture->originY(), picture->dotsPerInchY(),
                                 picture->pixelsHigh());
    } else {
        // With every index at -1, source() never touches the null picture.
        m_columns.assign(std::size_t(m_pixels), -1);
        m_lines.assign(std::size_t(m_rows), -1);
    }
    if (kind == Kind::OnePassColor) {
        const int* order = orders[model.colorOrder < AgfaScannerModel::colorOrders ? model.colorOrder : 0];
        // Rounds to the nearest line: a distance of 8 at 100 dpi gives 1100 / 600 = 1.
        m_offset =
            (model.lineDistance * resolution + AgfaWindow::unitsPerInch / 2) / AgfaWindow::unitsPerInch;
        m_sequence.reserve(std::size_t(colors) * std::size_t(m_rows));
        // Runs 2 * m_offset steps past the last row so that the last colour can finish. With 3
        // rows, an offset of 1 and blue, green, red as the order, the steps send B0; B1 G0; B2 G1
        // R0; G2 R1; R2.
        for (int t = 0; t < m_rows + 2 * m_offset; ++t) {
            for (int k = 0; k < colors; ++k) {
                const int row = t - k * m_offset;
                if (row >= 0 && row < m_rows)
                    m_sequence.push_back(std::uint32_t(row * colors + order[k]));
            }
        }
    }
    m_unit.resize(std::size_t(m_bytesPerLine));
}

std::uint32_t AgfaScanJob::linesLeft() const
{
    // The lower bound of 1 keeps the division off zero when the window is narrower than a pixel.
    const std::uint64_t line = std::uint64_t(std::max(bytesPerReadLine(), 1));
    return std::uint32_t((bytesLeft() + line - 1) / line);
}

const std::uint8_t* AgfaScanJob::source(int row) const
{
    const int y = m_lines[std::size_t(row)];
    return y >= 0 ? m_picture->row(y) : nullptr;
}

void AgfaScanJob::makeUnit(std::uint64_t unit, std::uint8_t* out) const
{
    // Stands in for a pixel beyond the picture; it passes through the tone table like the others.
    static const std::uint8_t bare[colors] = {white, white, white};
    int row = int(unit);
    int plane = m_plane;
    if (m_kind == Kind::OnePassColor) {
        const std::uint32_t code = m_sequence[std::size_t(unit)];
        // Undoes row * 3 + plane: code 14 is row 4, blue.
        row = int(code / colors);
        plane = int(code % colors);
        *out++ = std::uint8_t(tags[plane]);
        *out++ = std::uint8_t(row & lowByte);
    }
    const std::uint8_t* line = source(row);
    const int* columns = m_columns.data();
    auto pixel = [&](int x) -> const std::uint8_t* {
        const int c = columns[x];
        return line && c >= 0 ? line + c * BedPicture::bytesPerPixel : bare;
    };
    const std::uint8_t* t = m_table;
    switch (m_kind) {
    case Kind::OnePassColor:
    case Kind::ColorPlane:
        for (int x = 0; x < m_pixels; ++x)
            out[x] = t[pixel(x)[plane]];
        break;
    case Kind::Grey:
        for (int x = 0; x < m_pixels; ++x) {
            const std::uint8_t* p = pixel(x);
            out[x] =
                t[(redWeight * p[0] + greenWeight * p[1] + blueWeight * p[2] + weightSum / 2) / weightSum];
        }
        break;
    case Kind::LineArt:
    case Kind::Halftone:
        // Cleared bits are white, so only black pixels are set below and the padding stays white.
        std::memset(out, 0, std::size_t(m_bytesPerLine));
        for (int x = 0; x < m_pixels; ++x) {
            const std::uint8_t* p = pixel(x);
            const int v =
                t[(redWeight * p[0] + greenWeight * p[1] + blueWeight * p[2] + weightSum / 2) / weightSum];
            // Only a halftone job has a screen; line art uses the fixed threshold.
            const int threshold = m_screen ? m_screen->threshold(x, row) : AgfaToneMap::lineArtThreshold;
            if (v < threshold)
                out[x / bitsPerByte] |= std::uint8_t(0x80u >> (x % bitsPerByte));
        }
        break;
    }
}

void AgfaScanJob::read(char* out, std::uint32_t count)
{
    // A request past the end is cut short and leaves the rest of out untouched. An empty scan
    // skips the loop, so a line length of 0 is never divided by.
    count = std::uint32_t(std::min<std::uint64_t>(count, bytesLeft()));
    const std::uint64_t unitLength = std::uint64_t(m_bytesPerLine);
    auto* to = reinterpret_cast<std::uint8_t*>(out);
    while (count > 0) {
        const std::uint64_t unit = m_delivered / unitLength;
        const std::uint32_t offset = std::uint32_t(m_delivered % unitLength);
        std::uint32_t n;
        if (offset == 0 && count >= unitLength) {
            // A whole line straight into the initiator's buffer.
            makeUnit(unit, to);
            n = std::uint32_t(unitLength);
        } else {
            // A line split over several reads is made once and kept in m_unit; the starting value
            // of m_unitMade matches no line.
            if (unit != m_unitMade) {
                makeUnit(unit, m_unit.data());
                m_unitMade = unit;
            }
            n = std::min<std::uint32_t>(count, std::uint32_t(unitLength) - offset);
            std::memcpy(to, m_unit.data() + offset, n);
        }
        to += n;
        count -= n;
        m_delivered += n;
    }
}
