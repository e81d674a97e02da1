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
constexpr int weightSum = 1000;

// Picture coordinates of the kept base pixels' centres, -1 where the bed is bare.
std::vector<int> pictureIndexes(const std::vector<int>& kept, std::uint32_t origin,
                                std::uint32_t pictureOrigin, int base, double dpi, int limit)
{
    std::vector<int> indexes;
    indexes.reserve(kept.size());
    const double start = (double(origin) - double(pictureOrigin)) / UmaxWindow::unitsPerInch;
    for (int j : kept) {
        const double inches = start + (j + 0.5) / base;
        const double position = inches * dpi;
        const int index = position < 0 ? -1 : int(position);
        indexes.push_back(index >= 0 && index < limit ? index : -1);
    }
    return indexes;
}

} // namespace

int UmaxScanJob::baseResolution(int resolution, int optical, int largest)
{
    return resolution <= resolutionUnit * optical ? resolutionUnit * optical : resolutionUnit * largest;
}

std::vector<int> UmaxScanJob::keptBasePixels(std::uint32_t size, int resolution, int base)
{
    const int count = int(std::uint64_t(size) * std::uint64_t(base) / UmaxWindow::unitsPerInch);
    std::vector<int> kept;
    kept.reserve(std::size_t(count));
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
}

void UmaxScanJob::makeRow(int row)
{
    auto* out = reinterpret_cast<std::uint8_t*>(m_row.data());
    const int line = m_lines[std::size_t(row)];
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
        for (int b = 0; b < m_bytesPerRow; ++b) {
            std::uint8_t bits = 0;
            for (int k = 0; k < bitsPerByte; ++k) {
                const int x = b * bitsPerByte + k;
                const int v = t ? t[level(x)] : level(x);
                const int threshold = lineArt ? m_threshold
                                      : tones ? tones->ditherLevel(x, row)
                                              : UmaxToneMap::builtInDitherLevel(x, row);
                if (v < threshold)
                    bits |= std::uint8_t(0x80u >> k);
            }
            out[b] = bits;
        }
    }
    if (m_reverse) {
        for (int b = 0; b < m_bytesPerRow; ++b)
            out[b] = std::uint8_t(~out[b]);
    }
    m_rowMade = row;
}

void UmaxScanJob::read(char* out, std::uint32_t count)
{
    count = std::uint32_t(std::min<std::uint64_t>(count, bytesLeft()));
    while (count > 0) {
        const int row = int(m_delivered / std::uint64_t(m_bytesPerRow));
        const int offset = int(m_delivered % std::uint64_t(m_bytesPerRow));
        if (row != m_rowMade)
            makeRow(row);
        const std::uint32_t n = std::min<std::uint32_t>(count, std::uint32_t(m_bytesPerRow - offset));
        std::memcpy(out, m_row.constData() + offset, n);
        out += n;
        count -= n;
        m_delivered += n;
    }
}
