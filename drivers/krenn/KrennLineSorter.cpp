/*
 * Turns one-pass colour data that arrives line by line into meshed RGB rows of a bitmap. The
 * static functions read the line order and the CCD distance from the inquiry, and the constructor
 * works them into a plan that names the row and colour of each incoming line. The caller then
 * alternates space and received; received cuts the bytes into lines, and place files each line
 * under a pending row by the plan. A row reaches the image when its colours are complete, when
 * another row needs its slot, or at destruction, so the image must outlive the sorter.
 */
#include "drivers/krenn/KrennLineSorter.h"

#include "drivers/krenn/KrennInquiry.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace {

using I = KrennInquiry;

constexpr int red = 0, green = 1, blue = 2;
constexpr int hundred = 100; // the inquiry's resolutions are in hundreds of dpi
// A line the bitmap has no row for (a scanner that sends more rows than it announced).
constexpr std::uint32_t nowhere = std::numeric_limits<std::uint32_t>::max();

// Line arrangements of the family (inquiry byte 155): the leading CCD row first, then the step
// order. 32 is the Astra 600S's own; an unknown code is taken for 1.
struct Arrangement {
    int code;
    KrennLineSorter::Order order;
};
constexpr Arrangement arrangements[] = {
    {1, {{green, blue, red}, {blue, red, green}}},  {2, {{blue, green, red}, {green, red, blue}}},
    {3, {{red, blue, green}, {blue, green, red}}},  {4, {{red, green, blue}, {green, red, blue}}},
    {32, {{green, blue, red}, {green, red, blue}}}, {33, {{red, blue, green}, {red, green, blue}}},
};

// Colour sequences of line order without distance (inquiry byte 109 bits 5-7); others are RGB.
constexpr int sequences[][KrennLineSorter::colors] = {
    {red, green, blue}, {red, blue, green}, {green, blue, red},
    {green, red, blue}, {blue, red, green}, {blue, green, red},
};

// Plain line order wins when the inquiry sets both bits: such a scanner counts as having no
// distance.
bool withDistance(const KrennInquiry& inquiry)
{
    const int ordering = inquiry.get(I::color_ordering);
    return !(ordering & I::lineOrdering) && (ordering & I::lineDistanceOrdering);
}

} // namespace

// Pixel order takes precedence: a scanner that reports it beside a line order gives false here.
bool KrennLineSorter::sendsLines(const KrennInquiry& inquiry)
{
    const int ordering = inquiry.get(I::color_ordering);
    return !(ordering & I::pixelOrdering) && (ordering & (I::lineOrdering | I::lineDistanceOrdering));
}

KrennLineSorter::Order KrennLineSorter::orderFor(const KrennInquiry& inquiry)
{
    if (withDistance(inquiry)) {
        const int code = inquiry.get(I::fb_line_arrangement);
        for (const Arrangement& a : arrangements) {
            if (a.code == code)
                return a.order;
        }
        return arrangements[0].order;
    }
    // Without distance the lags are all 0, so the step order alone decides where a line goes. A
    // sequence number past the table falls back to its first entry, RGB.
    const int sequence = inquiry.get(I::color_sequence);
    const int* colours = sequences[sequence < int(std::size(sequences)) ? sequence : 0];
    Order order{};
    std::copy_n(colours, colors, order.leading);
    std::copy_n(colours, colors, order.step);
    return order;
}

int KrennLineSorter::distanceFor(const KrennInquiry& inquiry, int base)
{
    if (!withDistance(inquiry))
        return 0;
    // Rescales the distance from optical to base lines: 8 lines at 600 dpi become 8 × 300 / 600 =
    // 4 at base 300, with any fraction cut off. The lower bound of 1 keeps the divisor from being
    // zero.
    const int optical = hundred * std::max(1, inquiry.get(I::max_optical_res));
    return inquiry.get(I::ccd_line_distance) * std::max(base, 0) / optical;
}

KrennLineSorter::KrennLineSorter(std::uint8_t* image, const Geometry& g, const Order& order)
    : m_image(image), m_pixels(std::max(g.pixels, 1)), m_bytesPerRow(g.bytesPerRow)
{
    const int baseLines = std::max(g.baseLines, 0);
    const int distance = std::max(g.distance, 0);
    // The row of each base line; the scanner drops base lines numbered base × i / (base −
    // resolution), counted from 1, as it drops pixels.
    std::vector<int> rowOf(std::size_t(baseLines), 0);
    // With base 300 and resolution 200, d is 100 and n runs 3, 6, 9: each third base line is
    // marked -1 and the other two get rows. As base / d is above 1, n grows at each turn, so no
    // line is dropped twice and the loop ends.
    if (g.resolution > 0 && g.resolution < g.base) {
        const std::int64_t d = g.base - g.resolution;
        for (std::int64_t i = 1;; ++i) {
            const std::int64_t n = std::int64_t(g.base) * i / d;
            if (n > baseLines)
                break;
            rowOf[std::size_t(n - 1)] = -1;
        }
    }
    int row = 0;
    for (int& r : rowOf)
        r = r < 0 ? -1 : row++;

    int lag[colors] = {};
    // With distance 4 and green, blue, red from the leading row on, green lags 0 steps, blue 4 and
    // red 8.
    for (int k = 0; k < colors; ++k)
        lag[order.leading[k]] = k * distance;
    m_plan.reserve(std::size_t(colors) * std::size_t(row));
    // The 2 × distance extra steps let the last colour row finish the window after the leading one
    // has left it.
    for (std::int64_t t = 0; t < std::int64_t(baseLines) + 2 * std::int64_t(distance); ++t) {
        for (const int plane : order.step) {
            const std::int64_t line = t - lag[plane];
            if (line < 0 || line >= baseLines || rowOf[std::size_t(line)] < 0)
                continue;
            const int r = rowOf[std::size_t(line)];
            // Row 5, blue is stored as 5 × 3 + 2 = 17, which place splits again. A line without a
            // row still takes an entry, or the lines after it would be filed one place off.
            m_plan.push_back(r < g.rows ? std::uint32_t(r * colors + plane) : nowhere);
        }
    }
    // A row's colours come within 2d steps; a row pushed out early is written with what came.
    const std::size_t slots = std::size_t(std::clamp(2 * distance + 2, 1, std::max(g.rows, 1)));
    m_pending.resize(slots * std::size_t(colors) * std::size_t(m_pixels));
    // -1 marks a free slot; row numbers start at 0.
    m_pendingRow.assign(slots, -1);
    m_pendingColors.assign(slots, 0);
}

KrennLineSorter::~KrennLineSorter()
{
    for (std::size_t slot = 0; slot < m_pendingRow.size(); ++slot) {
        if (m_pendingRow[slot] >= 0)
            write(slot);
    }
}

// The pointer lies behind the part line left from the last read. It holds only until the next
// call, since growing the buffer may move it.
std::uint8_t* KrennLineSorter::space(int bytes)
{
    const std::size_t need = std::size_t(m_filled) + std::size_t(std::max(bytes, 0));
    if (m_staging.size() < need)
        m_staging.resize(need);
    return m_staging.data() + m_filled;
}

void KrennLineSorter::received(int bytes)
{
    m_filled = std::min(m_filled + std::max(bytes, 0), int(m_staging.size()));
    const std::uint8_t* line = m_staging.data();
    int left = m_filled;
    while (left >= m_pixels) {
        place(line);
        line += m_pixels;
        left -= m_pixels;
    }
    // The start of a line that the next read completes.
    if (left > 0 && line != m_staging.data())
        std::memmove(m_staging.data(), line, std::size_t(left));
    m_filled = left;
}

void KrennLineSorter::place(const std::uint8_t* line)
{
    if (m_next >= m_plan.size())
        return; // more than the window holds: nowhere to go
    // Lines that go nowhere advance the plan too, which keeps it in step with the data.
    const std::uint32_t code = m_plan[m_next++];
    if (code == nowhere)
        return;
    const int row = int(code / colors);
    const int plane = int(code % colors);
    m_rowsReached = std::max(m_rowsReached, row + 1);
    // The slots form a ring: with 10 of them, rows 3 and 13 share slot 3, and row 3 must be
    // written out before row 13 moves in.
    const std::size_t slot = std::size_t(row) % m_pendingRow.size();
    if (m_pendingRow[slot] != row) {
        if (m_pendingRow[slot] >= 0)
            write(slot);
        m_pendingRow[slot] = row;
    }
    std::uint8_t* lines = m_pending.data() + slot * std::size_t(colors) * std::size_t(m_pixels);
    std::memcpy(lines + std::size_t(plane) * std::size_t(m_pixels), line, std::size_t(m_pixels));
    m_pendingColors[slot] |= std::uint8_t(1u << plane);
    if (m_pendingColors[slot] == (1u << colors) - 1)
        write(slot);
}

void KrennLineSorter::write(std::size_t slot)
{
    const std::size_t n = std::size_t(m_pixels);
    const std::uint8_t* r = m_pending.data() + slot * colors * n;
    const std::uint8_t* g = r + n;
    const std::uint8_t* b = g + n;
    std::uint8_t* out = m_image + std::size_t(m_pendingRow[slot]) * std::size_t(m_bytesPerRow);
    const std::uint8_t came = m_pendingColors[slot];
    if (came == (1u << colors) - 1) {
        for (std::size_t x = 0; x < n; ++x) {
            out[colors * x] = r[x];
            out[colors * x + 1] = g[x];
            out[colors * x + 2] = b[x];
        }
    } else {
        // Only colours that came are copied and the image's other bytes stay, so a colour that
        // arrives after its row was pushed out adds to that row instead of erasing it.
        for (int plane = 0; plane < colors; ++plane) {
            if (!(came & (1u << plane)))
                continue;
            const std::uint8_t* in = r + std::size_t(plane) * n;
            for (std::size_t x = 0; x < n; ++x)
                out[colors * x + std::size_t(plane)] = in[x];
        }
    }
    m_pendingRow[slot] = -1;
    m_pendingColors[slot] = 0;
}
