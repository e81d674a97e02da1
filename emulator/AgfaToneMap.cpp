/*
 * Turns a scanner's mode settings into a lookup table over the 256 levels and builds the threshold
 * screens for halftone. The constructor sends each possible input level through the chain of steps
 * once, the rounded result of one step feeding the next, and notes whether the table changes
 * anything. The screens depend on the pattern number alone, so they are built once and shared by
 * all tone maps.
 */
#include "emulator/AgfaToneMap.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace {

constexpr int levels = 256;
constexpr int darkest = 0;
constexpr int lightest = 255;
constexpr int middle = 128;
constexpr int midtoneLevel = 127;
constexpr double exposurePercentPerStep = 3.0;
constexpr double contrastPercentPerStep = 7.0;
constexpr double hundred = 100.0;

// Halves go up, and the clamp makes the result fit a byte: 84.67 gives 85, -3 gives 0 and 300
// gives 255.
int level(double v)
{
    return std::clamp(int(std::floor(v + 0.5)), darkest, lightest);
}

// 0 dispersed, 1 clustered dot, 2 horizontal lines, 3 diagonal lines.
AgfaToneMap::Screen makeScreen(int pattern)
{
    constexpr int sizes[] = {2, 4, 8};
    const int n = sizes[pattern % 3];
    const int shape = pattern / 3;
    const int cells = n * n;
    std::vector<int> rank(std::size_t(cells), 0);
    if (shape == 0) {
        // Bayer: B(2n) = (4 B(n), 4 B(n) + 2; 4 B(n) + 3, 4 B(n) + 1).
        for (int y = 0; y < n; ++y) {
            for (int x = 0; x < n; ++x) {
                int value = 0;
                // The lowest coordinate bit is the most significant digit of the index.
                for (int bit = 1; bit < n; bit *= 2) {
                    const int qx = (x & bit) ? 1 : 0;
                    const int qy = (y & bit) ? 1 : 0;
                    const int quadrant = qy == 0 ? (qx == 0 ? 0 : 2) : (qx == 0 ? 3 : 1);
                    // With n = 4, the cell x = 1, y = 0 has the quadrants 2 then 0, so its index
                    // is 2 × 4 + 0 = 8; x = 2, y = 0 has 0 then 2, so its index is 2.
                    value = value * 4 + quadrant;
                }
                rank[std::size_t(y * n + x)] = value;
            }
        }
    } else {
        // The cells nearest the centre end up with the highest thresholds, so they turn black
        // first as the level falls, and the dot or line grows outward from there.
        const double centre = (n - 1) / 2.0;
        auto distance = [&](int x, int y) {
            const double dx = x - centre;
            const double dy = y - centre;
            if (shape == 1)
                return dx * dx + dy * dy;
            if (shape == 2)
                return dy * dy;
            const double d = ((x + y) % n) - centre;
            return d * d;
        };
        std::vector<int> order(static_cast<std::size_t>(cells));
        std::iota(order.begin(), order.end(), 0);
        // Many cells lie equally far from the centre; the stable sort keeps those in the row order
        // that iota gave them, so the ranks are fully determined.
        std::stable_sort(order.begin(), order.end(),
                         [&](int a, int b) { return distance(a % n, a / n) > distance(b % n, b / n); });
        for (int r = 0; r < cells; ++r)
            rank[std::size_t(order[std::size_t(r)])] = r;
    }
    AgfaToneMap::Screen screen;
    screen.size = n;
    screen.thresholds.resize(std::size_t(cells));
    // A screen of size 2 gets 32, 96, 160 and 224. Over the three sizes the thresholds stay within
    // 2 to 254, so level 0 is black in each cell and level 255 in none.
    for (int i = 0; i < cells; ++i)
        screen.thresholds[std::size_t(i)] = std::uint8_t((2 * rank[std::size_t(i)] + 1) * middle / cells);
    return screen;
}

} // namespace

AgfaToneMap::AgfaToneMap(const AgfaModeParameters& p, const AgfaScannerModel& model, Kind kind)
{
    const int brightness = model.offsetOption ? p.brightness : 0;
    const bool tones = kind == Kind::Levels && model.shadowHighlight;
    const int s = p.shadow;
    const int h = p.highlight;
    // Without a midtone setting the point halfway between shadow and highlight is used; 0 and 255
    // give 127, which leaves the levels as they are.
    const int m = model.midtone ? p.midtone : (s + h) / 2;
    for (int v0 = 0; v0 < levels; ++v0) {
        int v =
            level(v0 * (hundred + exposurePercentPerStep * (p.exposure - AgfaModeParameters::neutralStep)) /
                  hundred);
        v = level(v + brightness);
        if (kind != Kind::LineArt)
            v = level(middle + (v - middle) *
                                   (hundred +
                                    contrastPercentPerStep * (p.contrast - AgfaModeParameters::neutralStep)) /
                                   hundred);
        // Neither divisor below can be zero: dividing by m - s needs s < v <= m, and dividing by h
        // - m needs m < v < h. With s = 50, m = 125 and h = 200, level 100 gives 127 × 50 / 75,
        // rounded to 85.
        if (tones) {
            if (v <= s)
                v = darkest;
            else if (v >= h)
                v = lightest;
            else if (v <= m)
                v = level(double(midtoneLevel) * (v - s) / (m - s));
            else
                v = level(midtoneLevel + double(lightest - midtoneLevel) * (v - m) / (h - m));
        }
        m_table[std::size_t(v0)] = std::uint8_t(v);
        if (v != v0)
            m_identity = false;
    }
}

// A number outside the range is clamped to the first or last pattern. The list is built on the
// first call and lives until the program ends, so the returned reference stays valid.
const AgfaToneMap::Screen& AgfaToneMap::screen(int pattern)
{
    static const std::vector<Screen> screens = [] {
        std::vector<Screen> all;
        for (int i = 0; i < patterns; ++i)
            all.push_back(makeScreen(i));
        return all;
    }();
    return screens[std::size_t(std::clamp(pattern, 0, patterns - 1))];
}
