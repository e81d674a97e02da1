/*
 * Reduces the option bytes of one pass to lookup tables, so that sending a row needs no arithmetic
 * on its samples. The constructor has windowTable build a base table for each plane, then looks
 * every result up in a downloaded curve if there is one. While filling the tables it clears
 * m_identity at the first entry that differs from its index. Nothing changes after construction.
 * ditherLevel chooses between the mask and the built-in pattern for each pixel.
 */
#include "emulator/UmaxToneMap.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int white = 255;
constexpr double middle = 128.0;
// Fine ranges: bytes 1-255 stand for 0-100 %.
constexpr double fineFirst = 1.0;
constexpr double fineSpan = 254.0;
// Coarse ranges.
constexpr double coarseBrightnessFirst = 78.0;
constexpr double coarseBrightnessSpan = 100.0;
constexpr double coarseContrastFirst = 103.0;
constexpr double coarseContrastSpan = 50.0;
constexpr double coarseLevelSpan = 50.0; // highlight and shadow
constexpr int coarseThresholdFirst = 78;
constexpr int percent = 100;
// Contrast steepens or flattens the curve by up to 4 times.
constexpr double contrastBase = 4.0;
constexpr double builtInGamma[UmaxToneMap::curveCount] = {1.4, 1.8, 2.2, 2.6};
// The built-in 4 x 4 ordered pattern, thresholds 16 x entry + 8.
constexpr int patternSize = 4;
// Holds 0-15 once each, so the thresholds run from 8 to 248: level 0 is below all of them and
// level 255 below none.
constexpr int pattern[patternSize][patternSize] = {
    {0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
constexpr int patternStep = 16;
constexpr int patternOffset = 8;

int toLevel(double v)
{
    return std::clamp(int(std::lround(v)), 0, white);
}

} // namespace

UmaxToneMap::Table UmaxToneMap::windowTable(const UmaxWindow& w, const UmaxScannerModel& model,
                                            bool gammaCurves, bool noShadow, bool downloaded)
{
    const bool fine = model.cbhs != 0;
    const auto fraction = [fine](std::uint8_t b, double coarseFirst, double coarseSpan) {
        return fine ? (b - fineFirst) / fineSpan : (b - coarseFirst) / coarseSpan;
    };
    const bool levelsMode = w.composition == UmaxWindow::gray || w.composition == UmaxWindow::color;
    const bool ditherMode = w.composition == UmaxWindow::halftone;
    const auto level = [&](std::uint8_t b) {
        // Highlight and shadow stop at the ends of the range, whereas contrast and brightness
        // below may run past theirs.
        return white * std::clamp(fraction(b, 0, coarseLevelSpan), 0.0, 1.0);
    };
    const double highlight = level(w.highlight);
    const double shadow = noShadow ? 0.0 : level(w.shadow);
    // Requiring highlight above shadow also keeps the divisor below positive. On fine ranges
    // highlight 128 is level 127.5 and shadow 1 is level 0, so v = 64 becomes 128.
    const bool stretch = levelsMode && highlight > shadow;
    const double contrast =
        std::pow(contrastBase, 2 * fraction(w.contrast, coarseContrastFirst, coarseContrastSpan) - 1);
    const double brightness =
        middle * (2 * fraction(w.brightness, coarseBrightnessFirst, coarseBrightnessSpan) - 1);
    // 0 means no built-in curve. Downloaded curves rule it out here, because the constructor
    // applies them to this table's result.
    const int curve = w.gamma >= 1 && w.gamma <= curveCount && gammaCurves && !downloaded ? w.gamma : 0;

    Table table{};
    for (int v = 0; v < levels; ++v) {
        double x = v;
        if (stretch)
            x = (x - shadow) * white / (highlight - shadow);
        if (ditherMode) {
            x = middle + (std::clamp(x, 0.0, double(white)) - middle) * contrast;
            x = x + brightness;
        }
        // Rounded and clamped before the curve, so the power gets a base from 0 to 1. With curve
        // 2, level 64 becomes 118.
        int y = toLevel(x);
        if (curve > 0)
            y = toLevel(white * std::pow(y / double(white), 1.0 / builtInGamma[curve - 1]));
        table[std::size_t(v)] = std::uint8_t(y);
    }
    return table;
}

UmaxToneMap::UmaxToneMap(const std::vector<UmaxWindow>& windows, const UmaxScannerModel& model,
                         bool gammaCurves, bool noShadow, const QByteArray& downloadedCurves,
                         const QByteArray& halftoneMask)
    : m_mask(halftoneMask)
{
    // The list must not be empty. The threshold comes from the first window even when three are
    // given.
    const UmaxWindow& w = windows.front();
    // On coarse ranges byte 128 gives 50 × 255 / 100 = 127, and bytes below 78 clamp to 0.
    m_threshold = model.cbhs != 0
                      ? w.threshold
                      : std::clamp((int(w.threshold) - coarseThresholdFirst) * white / percent, 0, white);
    // Counts whole curves only: under 256 bytes is none. Any count but three uses the first curve
    // for every plane.
    const int downloaded = int(downloadedCurves.size()) / levels;
    for (std::size_t plane = 0; plane < m_tables.size(); ++plane) {
        const UmaxWindow& own = windows.size() == m_tables.size() ? windows[plane] : w;
        const Table base = windowTable(own, model, gammaCurves, noShadow, downloaded > 0);
        auto& table = m_tables[plane];
        const int at = downloaded == 3 ? int(plane) * levels : 0;
        for (int v = 0; v < levels; ++v) {
            const std::uint8_t y = base[std::size_t(v)];
            // The window's settings act first and the downloaded curve second, so the curve is
            // indexed by y and not by v.
            table[std::size_t(v)] = downloaded > 0 ? std::uint8_t(downloadedCurves[at + y]) : y;
            if (table[std::size_t(v)] != v)
                m_identity = false;
        }
    }
}

int UmaxToneMap::ditherLevel(int x, int y) const
{
    // A mask of any size but 64 bytes is passed over. The cast keeps thresholds above 127 from
    // turning negative where char is signed. Both coordinates must be 0 or more.
    if (m_mask.size() == maskSize * maskSize)
        return std::uint8_t(m_mask[(y % maskSize) * maskSize + x % maskSize]);
    return builtInDitherLevel(x, y);
}

int UmaxToneMap::builtInDitherLevel(int x, int y)
{
    return patternStep * pattern[y % patternSize][x % patternSize] + patternOffset;
}
