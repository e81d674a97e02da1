/*
 * Turns scan windows and a bed picture into the byte stream of one scan pass. The constructor
 * fixes everything up front: which base pixels survive the requested resolution, which picture
 * pixel each one samples, and, for line-ordered colour, the full sequence of lines. After that,
 * read() is driven only by the running count of delivered bytes, from which it derives the row or
 * line and the offset within it. Rows are rendered on demand by makeRow() into one shared buffer.
 * Line order adds a ring of finished rows on top, because the colours of one row leave at
 * different times.
 */
#include "emulator/UmaxScanJob.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int resolutionUnit = 100;
constexpr int white = 0xFF;
constexpr int bitsPerByte = 8;
constexpr int colorSamples = 3;
// Grey from R, G, B in thousandths.
constexpr int redWeight = 299;
constexpr int greenWeight = 587;
constexpr int blueWeight = 114;
// Must equal the sum of the three weights, so that a white pixel still gives a grey of 255.
constexpr int weightSum = 1000;

// Line order: the colour rows of the CCD from the leading one on, and the order in which the
// rows send their lines at one step of the carriage (planes 0 red, 1 green, 2 blue).
struct LineArrangement {
    int code;
    int leading[colorSamples];
    int step[colorSamples];
};
// These numbers also serve as the byte offset of a colour within a pixel and as the remainder in
// the line sequence codes, so they cannot be renumbered on their own.
constexpr int red = 0, green = 1, blue = 2;
constexpr LineArrangement arrangements[] = {
    {1, {green, blue, red}, {blue, red, green}},  {2, {blue, green, red}, {green, red, blue}},
    {3, {red, blue, green}, {blue, green, red}},  {4, {red, green, blue}, {green, red, blue}},
    {32, {green, blue, red}, {green, red, blue}}, {33, {red, blue, green}, {red, green, blue}},
};
// Without CCD distance every row sends red, green, blue.
constexpr LineArrangement withoutDistance = {0, {red, green, blue}, {red, green, blue}};

// The returned reference points to a constant table entry and stays valid for the whole run.
const LineArrangement& arrangementOf(const UmaxScannerModel& model)
{
    if (model.colorOrdering != UmaxScannerModel::lineDistanceOrdering)
        return withoutDistance;
    for (const LineArrangement& a : arrangements) {
        if (a.code == model.lineArrangement)
            return a;
    }
    return arrangements[0];
}

// Picture coordinates of the kept base pixels' centres, -1 where the bed is bare.
std::vector<int> pictureIndexes(const std::vector<int>& kept, std::uint32_t origin,
                                std::uint32_t pictureOrigin, int base, double dpi, int limit)
{
    std::vector<int> indexes;
    indexes.reserve(kept.size());
    // Each origin becomes a double before the subtraction; as unsigned numbers, a window starting
    // before the picture would wrap to a huge offset.
    const double start = (double(origin) - double(pictureOrigin)) / UmaxWindow::unitsPerInch;
    for (int j : kept) {
        const double inches = start + (j + 0.5) / base;
        const double position = inches * dpi;
        // The sign is tested before the conversion because int() truncates towards zero and would
        // turn -0.4 into picture pixel 0. For example, with equal origins, base 300 and a 150 dpi
        // picture, base pixel 4 has its centre at 4.5 / 300 = 0.015 inch, position 2.25, index 2.
        const int index = position < 0 ? -1 : int(position);
        indexes.push_back(index >= 0 && index < limit ? index : -1);
    }
    return indexes;
}

} // namespace

// With optical 6 and largest 12, a request for 600 gives base 600 and one for 601 gives base 1200.
int UmaxScanJob::baseResolution(int resolution, int optical, int largest)
{
    return resolution <= resolutionUnit * optical ? resolutionUnit * optical : resolutionUnit * largest;
}

std::vector<int> UmaxScanJob::keptBasePixels(std::uint32_t size, int resolution, int base)
{
    // The product is formed in 64 bits because size × base can exceed 32 bits.
    const int count = int(std::uint64_t(size) * std::uint64_t(base) / UmaxWindow::unitsPerInch);
    std::vector<int> kept;
    kept.reserve(std::size_t(count));
    // At base 300 and resolution 200, d is 100 and the dropped numbers are 3, 6, 9 and so on,
    // leaving indexes 0, 1, 3, 4, 6, 7. When the resolution equals or exceeds the base, drop
    // starts beyond count, so every pixel stays and there is no division by d.
    const int d = base - resolution;
    std::int64_t i = 1;
    std::int64_t drop = d > 0 ? std::int64_t(base) / d : std::int64_t(count) + 1;
    for (int n = 1; n <= count; ++n) {
        if (n == drop) {
            // Several i may give the same number when d > base / 2; drop it once.
            while (drop <= n) {
                ++i;
                drop = std::int64_t(base) * i / d;
            }
            continue;
        }
        kept.push_back(n - 1);
    }
    return kept;
}

// Needs at least one window; geometry, composition and reverse come from the first alone. The
// picture is held by pointer and must outlive the job, whereas the tone map is copied.
UmaxScanJob::UmaxScanJob(const std::vector<UmaxWindow>& windows, const UmaxScannerModel& model,
                         const BedPicture* picture, const UmaxToneMap* tones)
    : m_picture(picture)
{
    const UmaxWindow& w = windows.front();
    const bool onePass = windows.size() > 1;
    m_composition = w.composition;
    m_plane = onePass ? -1 : UmaxWindow::planeOf(w.colorSelection);
    m_reverse = w.reverse;
    const UmaxToneMap neutral(windows, model, false, false, {}, {});
    m_threshold = tones ? tones->threshold() : neutral.threshold();
    // An identity map is still kept for halftone, because makeRow() takes the dither levels from
    // it.
    if (tones && (!tones->isIdentity() || m_composition == UmaxWindow::halftone))
        m_tones = *tones;

    const int baseX = baseResolution(w.xResolution, model.opticalResolution, model.maxXResolution);
    const int baseY = baseResolution(w.yResolution, model.opticalResolution, model.maxYResolution);
    const std::vector<int> columns = keptBasePixels(w.width, w.xResolution, baseX);
    const std::vector<int> lines = keptBasePixels(w.height, w.yResolution, baseY);
    m_pixels = int(columns.size());
    m_rows = int(lines.size());
    switch (m_composition) {
    case UmaxWindow::lineArt:
    case UmaxWindow::halftone:
        // Fewer than eight pixels give zero bytes per row. totalBytes() is then 0 too, and read()
        // leaves before it divides by this value.
        m_bytesPerRow = m_pixels / bitsPerByte;
        break;
    case UmaxWindow::color:
        m_bytesPerRow = onePass ? colorSamples * m_pixels : m_pixels;
        break;
    default:
        m_bytesPerRow = m_pixels;
        break;
    }
    if (m_picture) {
        m_columns = pictureIndexes(columns, w.left, m_picture->originX(), baseX, m_picture->dotsPerInchX(),
                                   m_picture->pixelsWide());
        m_lines = pictureIndexes(lines, w.top, m_picture->originY(), baseY, m_picture->dotsPerInchY(),
                                 m_picture->pixelsHigh());
    } else {
        m_columns.assign(columns.size(), -1);
        m_lines.assign(lines.size(), -1);
    }
    m_row.resize(m_bytesPerRow);

    if (onePass && m_composition == UmaxWindow::color && model.deliversColorLines()) {
        // Same formula as the count in keptBasePixels(), so every kept index stays below baseLines
        // when planLines() uses it as a subscript.
        const int baseLines = int(std::uint64_t(w.height) * std::uint64_t(baseY) / UmaxWindow::unitsPerInch);
        const int optical = resolutionUnit * std::max<int>(1, model.opticalResolution);
        // Converts the distance from optical lines to base lines: 8 lines at optical 300 become 16
        // at base 600.
        const int distance = model.colorOrdering == UmaxScannerModel::lineDistanceOrdering
                                 ? int(model.lineDistance) * baseY / optical
                                 : 0;
        // Runs last because the plan sizes its buffers from m_rows, m_pixels and m_bytesPerRow.
        planLines(model, baseLines, distance, lines);
    }
}

void UmaxScanJob::planLines(const UmaxScannerModel& model, int baseLines, int distance,
                            const std::vector<int>& kept)
{
    m_lineOrder = true;
    const LineArrangement& a = arrangementOf(model);
    int lag[colorSamples] = {};
    for (int k = 0; k < colorSamples; ++k)
        lag[a.leading[k]] = k * distance;
    // The delivered row of each base line, -1 for the lines the resolution drops.
    std::vector<int> rowOf(std::size_t(std::max(baseLines, 0)), -1);
    for (std::size_t r = 0; r < kept.size(); ++r)
        rowOf[std::size_t(kept[r])] = int(r);
    m_lineSequence.reserve(std::size_t(colorSamples) * kept.size());
    // Worked example with distance 1, two base lines, none dropped, and arrangement 2: the lags
    // are blue 0, green 1, red 2. Step 0 sends code 2, step 1 sends 1 and 5, step 2 sends 4 and 0,
    // step 3 sends 3. The extra 2 × distance steps let the last colour finish.
    for (int t = 0; t < baseLines + 2 * distance; ++t) {
        for (const int plane : a.step) {
            const int line = t - lag[plane];
            if (line >= 0 && line < baseLines && rowOf[std::size_t(line)] >= 0)
                m_lineSequence.push_back(std::uint32_t(rowOf[std::size_t(line)] * colorSamples + plane));
        }
    }
    // A row is needed again at most 2d steps after its first colour.
    const int ring = std::clamp(2 * distance + 2, 1, std::max(m_rows, 1));
    m_rowRing.resize(std::size_t(ring) * std::size_t(m_bytesPerRow));
    m_ringRows.assign(std::size_t(ring), -1);
    m_line.resize(std::size_t(m_pixels));
}

// The pointer is good only until another row with the same remainder takes the slot.
const std::uint8_t* UmaxScanJob::madeRow(int row)
{
    const std::size_t slot = std::size_t(row) % m_ringRows.size();
    std::uint8_t* place = m_rowRing.data() + slot * std::size_t(m_bytesPerRow);
    if (m_ringRows[slot] != row) {
        makeRow(row);
        std::memcpy(place, m_row.constData(), std::size_t(m_bytesPerRow));
        m_ringRows[slot] = row;
    }
    return place;
}

void UmaxScanJob::makeLine(std::int64_t line)
{
    const std::uint32_t code = m_lineSequence[std::size_t(line)];
    const std::uint8_t* row = madeRow(int(code / colorSamples));
    const int plane = int(code % colorSamples);
    for (int x = 0; x < m_pixels; ++x)
        m_line[std::size_t(x)] = row[colorSamples * x + plane];
    m_lineMade = line;
}

void UmaxScanJob::readLines(char* out, std::uint32_t count)
{
    // The minimum is taken in 64 bits, before narrowing, so a remainder above 4 GB is not cut to
    // its low half.
    count = std::uint32_t(std::min<std::uint64_t>(count, bytesLeft()));
    while (count > 0) {
        const auto line = std::int64_t(m_delivered / std::uint64_t(m_pixels));
        const int offset = int(m_delivered % std::uint64_t(m_pixels));
        if (line != m_lineMade)
            makeLine(line);
        const std::uint32_t n = std::min<std::uint32_t>(count, std::uint32_t(m_pixels - offset));
        std::memcpy(out, m_line.data() + offset, n);
        out += n;
        count -= n;
        m_delivered += n;
    }
}

void UmaxScanJob::makeRow(int row)
{
    auto* out = reinterpret_cast<std::uint8_t*>(m_row.data());
    const int line = m_lines[std::size_t(row)];
    // Without a picture every entry of m_lines is -1, so the null pointer is never dereferenced
    // here.
    const std::uint8_t* source = line >= 0 ? m_picture->row(line) : nullptr;
    const int* columns = m_columns.data();
    static const std::uint8_t bare[colorSamples] = {white, white, white};
    auto pixel = [&](int x) -> const std::uint8_t* {
        const int c = columns[x];
        return source && c >= 0 ? source + c * BedPicture::bytesPerPixel : bare;
    };
    const int plane = m_plane;
    // The level the sensor reads: the lamp's colour, or the grey of the three.
    auto level = [&](int x) -> int {
        const std::uint8_t* p = pixel(x);
        if (plane >= 0)
            return p[plane];
        // Half the divisor is added to round to nearest: 200, 100, 50 gives 124700 / 1000 = 124.
        return (redWeight * p[0] + greenWeight * p[1] + blueWeight * p[2] + weightSum / 2) / weightSum;
    };
    const UmaxToneMap* tones = m_tones ? &*m_tones : nullptr;

    if (m_composition == UmaxWindow::color && plane < 0) {
        if (!tones) {
            for (int x = 0; x < m_pixels; ++x)
                std::memcpy(out + colorSamples * x, pixel(x), colorSamples);
        } else {
            const std::uint8_t* t[colorSamples] = {tones->table(0), tones->table(1), tones->table(2)};
            for (int x = 0; x < m_pixels; ++x) {
                const std::uint8_t* p = pixel(x);
                for (int k = 0; k < colorSamples; ++k)
                    out[colorSamples * x + k] = t[k][p[k]];
            }
        }
    } else if (m_composition == UmaxWindow::color || m_composition == UmaxWindow::gray) {
        const std::uint8_t* t = tones ? (plane >= 0 ? tones->table(plane) : tones->greyTable()) : nullptr;
        for (int x = 0; x < m_pixels; ++x) {
            const int v = level(x);
            out[x] = t ? t[v] : std::uint8_t(v);
        }
    } else {
        const std::uint8_t* t = tones ? (plane >= 0 ? tones->table(plane) : tones->greyTable()) : nullptr;
        const bool lineArt = m_composition == UmaxWindow::lineArt;
        // Counting bytes rather than pixels leaves out the remainder that does not fill a byte.
        for (int b = 0; b < m_bytesPerRow; ++b) {
            std::uint8_t bits = 0;
            for (int k = 0; k < bitsPerByte; ++k) {
                const int x = b * bitsPerByte + k;
                const int v = t ? t[level(x)] : level(x);
                const int threshold = lineArt ? m_threshold
                                      : tones ? tones->ditherLevel(x, row)
                                              : UmaxToneMap::builtInDitherLevel(x, row);
                // A level equal to the threshold stays white. Pixel 10 lands in byte 1 as bit
                // 0x20.
                if (v < threshold)
                    bits |= std::uint8_t(0x80u >> k);
            }
            out[b] = bits;
        }
    }
    // Inversion comes after tones and thresholding, so it flips finished bits in line art and
    // dither, and turns v into 255 - v elsewhere.
    if (m_reverse) {
        for (int b = 0; b < m_bytesPerRow; ++b)
            out[b] = std::uint8_t(~out[b]);
    }
    m_rowMade = row;
}

void UmaxScanJob::read(char* out, std::uint32_t count)
{
    if (m_lineOrder) {
        readLines(out, count);
        return;
    }
    count = std::uint32_t(std::min<std::uint64_t>(count, bytesLeft()));
    while (count > 0) {
        const int row = int(m_delivered / std::uint64_t(m_bytesPerRow));
        const int offset = int(m_delivered % std::uint64_t(m_bytesPerRow));
        // A call that ends mid-row leaves the row in m_row, and the next call continues from it
        // without rendering again.
        if (row != m_rowMade)
            makeRow(row);
        const std::uint32_t n = std::min<std::uint32_t>(count, std::uint32_t(m_bytesPerRow - offset));
        std::memcpy(out, m_row.constData() + offset, n);
        out += n;
        count -= n;
        m_delivered += n;
    }
}
