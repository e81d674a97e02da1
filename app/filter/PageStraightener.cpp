/*
 * Measures the slant of the lines on a bitmap page and makes a turned copy that cancels it.
 * Measuring boils the page down once to a list of inked row segments; the trial angles then work
 * on that list and no longer touch the pixels. Turning goes the other way round: for each
 * destination pixel it works out the source position and blends the four pixels there, with one
 * routine per sample layout. straightenRep() chains the two and gives each its share of the
 * progress bar. Both halves report through progress(), which also records a Stop in m_stopped.
 */
#include "app/filter/PageStraightener.h"

#include "app/filter/ParallelBands.h"
#include "app/foundation/BarController.h"
#include "platform/image/BitmapImageRep.h"
#include "platform/image/ColorSpaceNames.h"

#include <QtGlobal>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <numbers>
#include <vector>

namespace {

constexpr int BitsPerByte = 8;
constexpr int MaximumSample = 255;

// --- Measuring ---

// Rows are cut into about this many segments; a segment is a whole number of bytes of 1-bit data.
constexpr int SegmentsPerRow = 160;
// One byte of 1-bit data. Narrow pages fall back to it, since a segment of zero width would divide
// by zero in countInk().
constexpr int SmallestSegment = 8;
// Rows sampled for the dark/light threshold: every this many.
constexpr int ThresholdRowStep = 8;
// A page with fewer dark pixels than this, or a larger share of them, has nothing to measure by.
constexpr qint64 LeastInk = 500;
constexpr double MostInk = 0.6;
// The trial directions: coarse steps over the whole range, then two rounds of finer ones around
// the best so far, each spanning one step of the round before on either side.
constexpr double CoarseStep = 0.5;
// With these steps the first round tries 11 angles over ±0.5° and the second 11 over ±0.1°, unless
// the end of the range cuts some off.
constexpr double FineSteps[] = {0.1, 0.02};
// The best coarse trial must stand this much above the average of them all: pages without lines
// (photographs, noise) give a flat curve, while pages of text stand 8 to 25 times above it.
constexpr double LeastPeakRatio = 3.0;
// The share of the progress bar measuring takes in straightenRep().
constexpr double MeasureShare = 0.15;

// Pixels of a row scaled to 0 … 255 per sample, read wherever the layout puts them.
class SampleReader {
public:
    // Keeps a reference to the bitmap and a pointer to its data, so the bitmap must outlive the
    // reader and keep its buffer.
    explicit SampleReader(const BitmapImageRep& rep)
        : m_rep(rep)
        , m_data(rep.bitmapData())
        , m_bits(rep.bitsPerSample())
        , m_max((1 << m_bits) - 1)
        , m_samples(rep.samplesPerPixel())
    {
    }

    // Coordinates are not checked; the caller must stay inside the page and below
    // samplesPerPixel().
    int sample(int x, int y, int s) const
    {
        const unsigned char* row;
        qint64 index;
        if (m_rep.isPlanar()) {
            row = m_data + s * m_rep.bytesPerPlane() + qsizetype(y) * m_rep.bytesPerRow();
            index = x;
        } else {
            row = m_data + qsizetype(y) * m_rep.bytesPerRow();
            index = qint64(x) * m_samples + s;
        }
        // Bytes already span 0 … 255 and need neither shifting nor scaling.
        if (m_bits == BitsPerByte)
            return row[index];
        // Samples are packed from the high bit down. With 2-bit samples, index 5 starts at bit 10:
        // byte 1, offset 2, so the shift is 8 − 2 − 2 = 4. A value of 2 then scales to 2 · 255 / 3
        // = 170.
        const qint64 bit = index * m_bits;
        const int value = (row[bit / BitsPerByte] >> (BitsPerByte - m_bits - int(bit % BitsPerByte))) & m_max;
        return value * MaximumSample / m_max;
    }

private:
    const BitmapImageRep& m_rep;
    const unsigned char* m_data;
    int m_bits;
    int m_max;
    int m_samples;
};

inline int luminance(int r, int g, int b)
{
    // The weights add up to 256, so white (255, 255, 255) comes out as exactly 255 and the result
    // never leaves the byte range.
    return (77 * r + 150 * g + 29 * b) >> 8;
}

// Darkness of row y: 0 for paper up to 255 for full ink, whatever the colour space; a page with
// alpha is taken as lying on white paper.
void darknessRow(const BitmapImageRep& rep, const SampleReader& reader, int y, unsigned char* out)
{
    const int width = rep.pixelsWide();
    const bool black = rep.colorSpaceName() == NSCalibratedBlackColorSpace;
    const bool rgb = rep.colorSamples() == 3;
    const bool alpha = rep.hasAlpha();
    const int alphaSample = rep.samplesPerPixel() - 1;
    const int spp = rep.samplesPerPixel();

    // Shortcut for meshed bytes without alpha, where the row can be walked with a pointer.
    // Stepping by spp rather than 1 or 3 skips further samples a pixel may carry.
    if (rep.bitsPerSample() == BitsPerByte && !rep.isPlanar() && !alpha) {
        const unsigned char* row = rep.bitmapData() + qsizetype(y) * rep.bytesPerRow();
        if (!rgb) {
            for (int x = 0; x < width; ++x, row += spp)
                out[x] = static_cast<unsigned char>(black ? *row : MaximumSample - *row);
        } else {
            for (int x = 0; x < width; ++x, row += spp)
                out[x] = static_cast<unsigned char>(MaximumSample - luminance(row[0], row[1], row[2]));
        }
        return;
    }
    // Separate colour planes lie one after another, bytesPerPlane() apart, so the same row offset
    // serves all three.
    if (rep.bitsPerSample() == BitsPerByte && rep.isPlanar() && rgb && !alpha) {
        const unsigned char* r = rep.bitmapData() + qsizetype(y) * rep.bytesPerRow();
        const unsigned char* g = r + rep.bytesPerPlane();
        const unsigned char* b = g + rep.bytesPerPlane();
        for (int x = 0; x < width; ++x)
            out[x] = static_cast<unsigned char>(MaximumSample - luminance(r[x], g[x], b[x]));
        return;
    }
    // The remaining layouts go through the reader, which hides bit depth and plane order at the
    // cost of a call per sample.
    for (int x = 0; x < width; ++x) {
        // Alpha is taken from the last sample of the pixel; without alpha the pixel counts as
        // opaque.
        const int a = alpha ? reader.sample(x, y, alphaSample) : MaximumSample;
        int dark;
        if (rgb) {
            // Premultiplied colour over white: lightness is colour + (1 − alpha).
            const int lum = luminance(reader.sample(x, y, 0), reader.sample(x, y, 1), reader.sample(x, y, 2));
            // With alpha 128 and luminance 100 the lightness is 100 + 127 = 227 and the darkness
            // 28. The cap at 255 keeps colour brighter than its alpha from giving a negative
            // darkness.
            dark = MaximumSample - std::min(lum + MaximumSample - a, MaximumSample);
        } else if (black) {
            // The sample is itself the amount of ink, and clear areas hold none, so alpha needs no
            // part in it.
            dark = reader.sample(x, y, 0);
        } else {
            // The same white-paper sum as for colour, shortened: alpha 128 and grey 100 give 28.
            // Limiting grey to alpha keeps the result from going below zero.
            dark = a - std::min(reader.sample(x, y, 0), a);
        }
        out[x] = static_cast<unsigned char>(std::clamp(dark, 0, MaximumSample));
    }
}

// The threshold between paper and ink by Otsu's method: the cut that best separates the two
// groups of a histogram of darkness.
int otsuThreshold(const std::array<qint64, 256>& histogram)
{
    qint64 total = 0;
    double sum = 0;
    for (int v = 0; v < 256; ++v) {
        total += histogram[size_t(v)];
        sum += double(v) * double(histogram[size_t(v)]);
    }
    // An empty histogram has no means to compare; the middle value stands in.
    if (total == 0)
        return 128;
    qint64 below = 0;
    double sumBelow = 0;
    // Lower than any real score, so the first cut with pixels on both sides is always taken.
    double best = -1;
    int threshold = 128;
    // A cut at t puts darkness 0 … t with the paper and the rest with the ink, which is why the
    // callers compare with > threshold. A cut at 255 would leave no ink group and is not tried.
    for (int t = 0; t < 255; ++t) {
        below += histogram[size_t(t)];
        sumBelow += double(t) * double(histogram[size_t(t)]);
        const qint64 above = total - below;
        // A cut with one side empty has no mean there and would divide by zero. If the whole
        // histogram sits in one value, every cut is skipped and 128 remains.
        if (below == 0 || above == 0)
            continue;
        const double meanBelow = sumBelow / double(below);
        const double meanAbove = (sum - sumBelow) / double(above);
        // The variance between the groups, without the division by the squared total: that factor
        // is the same for every cut and does not move the maximum.
        const double between = double(below) * double(above) * (meanBelow - meanAbove) * (meanBelow - meanAbove);
        // Ties keep the lowest cut. For a page holding only the values 10 and 240, all cuts from
        // 10 to 239 score alike and the result is 10.
        if (between > best) {
            best = between;
            threshold = t;
        }
    }
    return threshold;
}

// A segment of a row with dark pixels in it.
struct Cell {
    // The narrow fields keep a cell at eight bytes, as a page can yield very many; countInk()
    // turns away pages whose segment index or count would not fit in 16 bits.
    std::int32_t y;
    std::uint16_t segment;
    std::uint16_t count;
};

// The page reduced to its inked segments, with the geometry needed to project them. Once
// countInk() has filled it, it is only read, so the trial angles can share it between threads.
struct Cells {
    int width = 0;
    int height = 0;
    int segmentWidth = 0;
    int segments = 0;
    qint64 ink = 0;
    std::vector<Cell> cells;

    // The last segment may be cut short by the page's edge, and its centre moves accordingly: at
    // width 100 and segment width 8, segment 12 covers 96 … 100 and has its centre at 98.
    double centre(int segment) const
    {
        const int first = segment * segmentWidth;
        const int end = std::min(width, first + segmentWidth);
        return 0.5 * (first + end);
    }
};

inline int popcount8(unsigned char byte)
{
    return __builtin_popcount(byte);
}

// The dark pixels of every row, counted per segment, in bands of rows side by side.
bool countInk(const BitmapImageRep& rep, Cells& result)
{
    const int width = rep.pixelsWide();
    const int height = rep.pixelsHigh();
    result.width = width;
    result.height = height;
    // The width is rounded up to whole bytes: 2480 pixels give 2480 / 160 = 15, rounded up to 16,
    // and so 155 segments. Whole bytes let the 1-bit branch count bits without splitting a byte
    // between two segments.
    result.segmentWidth = std::max(SmallestSegment, (width / SegmentsPerRow + 7) / 8 * 8);
    result.segments = (width + result.segmentWidth - 1) / result.segmentWidth;
    // Segment index and pixel count are stored in 16 bits, and a count can be as large as the
    // segment width.
    if (result.segments > 0xFFFF || result.segmentWidth > 0xFFFF)
        return false;

    // One bit per pixel is already ink or paper, so this format needs no threshold and skips the
    // histogram pass.
    const bool bilevel = rep.bitsPerSample() == 1 && rep.samplesPerPixel() == 1;
    const bool setIsInk = rep.colorSpaceName() == NSCalibratedBlackColorSpace;
    const bool plainGrey = rep.bitsPerSample() == BitsPerByte && rep.samplesPerPixel() == 1;
    const SampleReader reader(rep);
    int threshold = 0;
    if (!bilevel) {
        std::mutex mutex;
        std::array<qint64, 256> histogram{};
        // Rounded up so that a short page still gives a row: 20 rows give samples at 0, 8 and 16,
        // all inside the page.
        const int sampled = (height + ThresholdRowStep - 1) / ThresholdRowStep;
        ParallelBands::run(sampled, 64, [&](int first, int end) {
            // Each band counts into its own histogram and takes the lock once at its end; locking
            // for each pixel would cost more than the counting. Addition does not depend on the
            // order in which the bands finish.
            std::array<qint64, 256> local{};
            std::vector<unsigned char> dark(static_cast<size_t>(width));
            for (int i = first; i < end; ++i) {
                darknessRow(rep, reader, i * ThresholdRowStep, dark.data());
                for (const unsigned char d : dark)
                    ++local[d];
            }
            std::lock_guard lock(mutex);
            for (size_t v = 0; v < local.size(); ++v)
                histogram[v] += local[v];
        });
        threshold = otsuThreshold(histogram);
    }

    constexpr int RowsPerChunk = 64;
    const int chunks = (height + RowsPerChunk - 1) / RowsPerChunk;
    // One slot per chunk lets the threads store their cells without a lock. This holds only while
    // a band starts at a multiple of RowsPerChunk and is no longer than that, because the slot is
    // found from its first row.
    std::vector<std::vector<Cell>> found(static_cast<size_t>(chunks));
    std::vector<qint64> ink(static_cast<size_t>(chunks), 0);
    const int segmentWidth = result.segmentWidth;
    const int segments = result.segments;
    ParallelBands::run(height, RowsPerChunk, [&](int first, int end) {
        std::vector<Cell>& cells = found[size_t(first / RowsPerChunk)];
        qint64 dark = 0;
        std::vector<unsigned char> row(bilevel ? 0 : size_t(width));
        for (int y = first; y < end; ++y) {
            if (bilevel) {
                const unsigned char* bits = rep.bitmapData() + qsizetype(y) * rep.bytesPerRow();
                const int segmentBytes = segmentWidth / BitsPerByte;
                for (int s = 0; s < segments; ++s) {
                    const int x0 = s * segmentWidth;
                    // The last segment holds only the pixels left in the row; counting it at full
                    // width would turn the missing ones into ink when clear bits are dark.
                    const int pixels = std::min(width - x0, segmentWidth);
                    const int fullBytes = pixels / BitsPerByte;
                    const unsigned char* p = bits + s * segmentBytes;
                    int set = 0;
                    for (int i = 0; i < fullBytes; ++i)
                        set += popcount8(p[i]);
                    // Only the leading bits of the last byte belong to the page. With 3 pixels
                    // left the mask is 0xE0, so padding bits are not counted.
                    if (const int rest = pixels % BitsPerByte)
                        set += popcount8(static_cast<unsigned char>(p[fullBytes] & (0xFF << (BitsPerByte - rest))));
                    const int count = setIsInk ? set : pixels - set;
                    // Segments without ink leave no cell, so the cost of each trial angle follows
                    // the amount of print and not the page area.
                    if (count > 0) {
                        cells.push_back({y, std::uint16_t(s), std::uint16_t(count)});
                        dark += count;
                    }
                }
            } else if (plainGrey) {
                // Grey bytes compared as they are: darker than the threshold is below its mirror
                // for white-is-light data, above it for black-is-dark data.
                const unsigned char* grey = rep.bitmapData() + qsizetype(y) * rep.bytesPerRow();
                // This gives the same counts as the darknessRow() branch below but saves the copy
                // into a row buffer. The colour space is tested outside the pixel loops to keep
                // them simple.
                for (int s = 0; s < segments; ++s) {
                    const int x0 = s * segmentWidth;
                    const int x1 = std::min(width, x0 + segmentWidth);
                    int count = 0;
                    if (setIsInk)
                        for (int x = x0; x < x1; ++x)
                            count += grey[x] > threshold;
                    else
                        for (int x = x0; x < x1; ++x)
                            count += grey[x] < MaximumSample - threshold;
                    if (count > 0) {
                        cells.push_back({y, std::uint16_t(s), std::uint16_t(count)});
                        dark += count;
                    }
                }
            } else {
                darknessRow(rep, reader, y, row.data());
                for (int s = 0; s < segments; ++s) {
                    const int x0 = s * segmentWidth;
                    const int x1 = std::min(width, x0 + segmentWidth);
                    int count = 0;
                    for (int x = x0; x < x1; ++x)
                        count += row[size_t(x)] > threshold;
                    if (count > 0) {
                        cells.push_back({y, std::uint16_t(s), std::uint16_t(count)});
                        dark += count;
                    }
                }
            }
        }
        ink[size_t(first / RowsPerChunk)] = dark;
    });

    size_t total = 0;
    for (const std::vector<Cell>& cells : found)
        total += cells.size();
    result.cells.reserve(total);
    // The chunks are joined in page order, whichever thread finished first. Swapping with an empty
    // vector frees each chunk right after it is copied, which clear() would not do.
    for (std::vector<Cell>& cells : found) {
        result.cells.insert(result.cells.end(), cells.begin(), cells.end());
        std::vector<Cell>().swap(cells);
    }
    for (const qint64 dark : ink)
        result.ink += dark;
    return true;
}

// How sharply the ink piles up when projected along the direction at `degrees`: bin y + x · tan
// collects the segments of one line of that direction; the sum of the squared steps between
// neighbouring bins is large when the lines' rows fall into few bins.
double sharpness(const Cells& cells, double degrees, std::vector<std::int32_t>& profile,
                 std::vector<std::int32_t>& offsets)
{
    const double t = std::tan(degrees * std::numbers::pi / 180.0);
    // The largest shift a segment can get, plus one spare bin. It is added to the offsets so that
    // negative angles do not lead to negative bins. At width 1000 and 10° the shift is at most
    // 176.3, so reach is 177 + 1 = 178.
    const int reach = int(std::ceil(cells.width * std::abs(t))) + 1;
    offsets.resize(size_t(cells.segments));
    // A whole segment moves by the shift of its centre. Computing this once per segment leaves
    // only an addition for each cell.
    for (int s = 0; s < cells.segments; ++s)
        offsets[size_t(s)] = int(std::lround(cells.centre(s) * t)) + reach;
    // Offsets lie between 1 and 2 · reach − 1, so each index fits and at least one bin at either
    // end stays empty. The rise into the first inked bin and the fall after the last are therefore
    // counted too.
    profile.assign(size_t(cells.height + 2 * reach + 2), 0);
    std::int32_t* bins = profile.data();
    const std::int32_t* offset = offsets.data();
    for (const Cell& cell : cells.cells)
        bins[cell.y + offset[cell.segment]] += cell.count;
    double sum = 0;
    // 100 dark pixels in a single bin between empty ones score 100² + 100² = 20000; spread evenly
    // over two bins they score only 50² + 50² = 5000.
    for (size_t b = 1; b < profile.size(); ++b) {
        const double step = double(profile[b] - profile[b - 1]);
        sum += step * step;
    }
    return sum;
}

// The sharpness at each angle, the angles side by side on the cores.
std::vector<double> sharpnessAt(const Cells& cells, const std::vector<double>& angles)
{
    std::vector<double> scores(angles.size());
    ParallelBands::run(int(angles.size()), 1, [&](int first, int end) {
        // The buffers live as long as the band, so several angles in one band reuse their memory.
        // Each thread writes only the scores of its own angles.
        std::vector<std::int32_t> profile;
        std::vector<std::int32_t> offsets;
        for (int i = first; i < end; ++i)
            scores[size_t(i)] = sharpness(cells, angles[size_t(i)], profile, offsets);
    });
    return scores;
}

// The angles come in ascending order, evenly spaced, which the parabola in measureSlant() relies
// on. Those beyond ±MaximumSlant are dropped, so near the limit the list is lopsided and the
// centre is not in its middle.
std::vector<double> anglesAround(double centre, double halfSpan, double step)
{
    std::vector<double> angles;
    // Rounded rather than cut off, because a quotient such as 0.1 / 0.02 may land just below 5 and
    // would lose a step on each side.
    const int n = int(std::lround(halfSpan / step));
    for (int i = -n; i <= n; ++i) {
        const double a = centre + i * step;
        // The small allowance keeps the limit itself when adding up the steps lands a hair above
        // it.
        if (std::abs(a) <= PageStraightener::MaximumSlant + 1e-9)
            angles.push_back(a);
    }
    return angles;
}

// --- Turning ---

// Bilinear interpolation weights and positions are kept in fixed point with this many fraction
// bits, enough that stepping along a row of any width drifts by far less than a pixel.
constexpr int FixedBits = 32;
// Weights run from 0 to 255 out of 256. Two of them multiplied with an 8-bit sample stay below
// 2^24, so the blending fits in an int.
constexpr int WeightBits = 8;
constexpr int WeightOne = 1 << WeightBits;
// Rows turned between two looks at the Stop button.
constexpr int ProgressRounds = 20;

// What the turning routines share. The bands only read it and write to separate rows of dst, so no
// lock is needed; both bitmaps are borrowed and must outlive it.
struct Turn {
    const BitmapImageRep& src;
    BitmapImageRep& dst;
    double cosine;
    double sine;
    // The fill for each sample where the turn uncovers the page's corners.
    std::array<int, BitmapImageRep::MaximumPlanes> paper;
};

// The source position of destination pixel 0 of row y, and its step along the row, in fixed point.
inline void rowStart(const Turn& t, int y, std::int64_t& u, std::int64_t& v, std::int64_t& du, std::int64_t& dv)
{
    const double cx = t.src.pixelsWide() / 2.0;
    const double cy = t.src.pixelsHigh() / 2.0;
    // Pixel centres lie at half positions: 0.5 is added before turning and taken off afterwards.
    // At 0° this gives u = 0 and v = y exactly, so the page is copied unblurred.
    const double dx = 0.5 - cx;
    const double dy = y + 0.5 - cy;
    const double scale = double(std::int64_t(1) << FixedBits);
    // At 90° a point one pixel above the centre (dy = −1) reads from one pixel to the right of it:
    // the right side moves to the top, which is counter-clockwise. Starting each row afresh keeps
    // rounding from building up down the page and lets bands start at any row.
    u = std::llround((cx + dx * t.cosine - dy * t.sine - 0.5) * scale);
    v = std::llround((cy + dx * t.sine + dy * t.cosine - 0.5) * scale);
    du = std::llround(t.cosine * scale);
    dv = std::llround(t.sine * scale);
}

// The four weights add up to 65536, and half of that is added for rounding. Between 0 and 255 with
// fu = 128 and fv = 0 the result is 128. Four equal values come back unchanged, so plain paper
// stays plain.
inline int lerp2(int p00, int p01, int p10, int p11, int fu, int fv)
{
    const int top = p00 * (WeightOne - fu) + p01 * fu;
    const int bottom = p10 * (WeightOne - fu) + p11 * fu;
    return (top * (WeightOne - fv) + bottom * fv + (1 << (2 * WeightBits - 1))) >> (2 * WeightBits);
}

// 8-bit samples, n to a pixel (meshed), or one plane of planar data (n = 1).
template <int N>
void turnBytes(const Turn& t, const unsigned char* src, unsigned char* dst, int n, const int* paper, int first,
               int end)
{
    // A fixed N lets the compiler unroll the loops over the samples; N = 0 takes the count from n
    // at run time.
    const int samples = N > 0 ? N : n;
    const int width = t.src.pixelsWide();
    const int height = t.src.pixelsHigh();
    const qsizetype srcStride = t.src.bytesPerRow();
    const qsizetype dstStride = t.dst.bytesPerRow();
    for (int y = first; y < end; ++y) {
        std::int64_t u, v, du, dv;
        rowStart(t, y, u, v, du, dv);
        unsigned char* out = dst + qsizetype(y) * dstStride;
        for (int x = 0; x < width; ++x, u += du, v += dv, out += samples) {
            // The shift rounds down for negative positions as well: −0.25 becomes pixel −1 with a
            // weight of 192, three quarters of the way to pixel 0. A division would round towards
            // zero and misplace the left and top edges.
            const std::int64_t iu = u >> FixedBits;
            const std::int64_t iv = v >> FixedBits;
            const int fu = int((u >> (FixedBits - WeightBits)) & (WeightOne - 1));
            const int fv = int((v >> (FixedBits - WeightBits)) & (WeightOne - 1));
            // Cast to unsigned, a negative position becomes huge, so one comparison covers both
            // ends. The limit is width − 1 because the right and lower neighbours are read too. A
            // page one pixel wide or high never passes and takes the edge route.
            if (std::uint64_t(iu) < std::uint64_t(width - 1) && std::uint64_t(iv) < std::uint64_t(height - 1)) {
                const unsigned char* p = src + iv * srcStride + iu * samples;
                const unsigned char* q = p + srcStride;
                for (int k = 0; k < samples; ++k)
                    out[k] = static_cast<unsigned char>(lerp2(p[k], p[k + samples], q[k], q[k + samples], fu, fv));
                continue;
            }
            // At the page's edges: the neighbours that lie outside count as paper.
            const auto at = [&](std::int64_t xx, std::int64_t yy, int k) {
                if (xx < 0 || yy < 0 || xx >= width || yy >= height)
                    return paper[k];
                return int(src[yy * srcStride + xx * samples + k]);
            };
            // Mixing in paper for missing neighbours gives the page's border a soft edge. Far
            // outside, all four are paper and the pixel becomes plain paper.
            for (int k = 0; k < samples; ++k)
                out[k] = static_cast<unsigned char>(
                    lerp2(at(iu, iv, k), at(iu + 1, iv, k), at(iu, iv + 1, k), at(iu + 1, iv + 1, k), fu, fv));
        }
    }
}

// 1-bit pages: the coverage of the four neighbours, set when at least half.
void turnBits(const Turn& t, int paperBit, int first, int end)
{
    // Works on raw bits, whichever of the two values stands for ink; only paperBit depends on the
    // colour space.
    const int width = t.src.pixelsWide();
    const int height = t.src.pixelsHigh();
    const qsizetype srcStride = t.src.bytesPerRow();
    const qsizetype dstStride = t.dst.bytesPerRow();
    const unsigned char* src = t.src.bitmapData();
    const auto bit = [&](std::int64_t x, std::int64_t y) {
        if (x < 0 || y < 0 || x >= width || y >= height)
            return paperBit;
        return (src[y * srcStride + (x >> 3)] >> (7 - (x & 7))) & 1;
    };
    // Half of the full weight of 65536. A tie sets the bit: a set and a clear neighbour at fu =
    // 128 and fv = 0 give 128 · 256 = 32768.
    constexpr int Half = 1 << (2 * WeightBits - 1);
    for (int y = first; y < end; ++y) {
        std::int64_t u, v, du, dv;
        rowStart(t, y, u, v, du, dv);
        unsigned char* out = t.dst.bitmapData() + qsizetype(y) * dstStride;
        // The loop writes only the bytes that hold pixels; clearing the row first gives the
        // padding behind them a defined value.
        std::memset(out, 0, size_t(dstStride));
        unsigned byte = 0;
        for (int x = 0; x < width; ++x, u += du, v += dv) {
            const std::int64_t iu = u >> FixedBits;
            const std::int64_t iv = v >> FixedBits;
            const int fu = int((u >> (FixedBits - WeightBits)) & (WeightOne - 1));
            const int fv = int((v >> (FixedBits - WeightBits)) & (WeightOne - 1));
            int b00, b01, b10, b11;
            // Away from the edges the four bits can be read without a range check for each.
            if (std::uint64_t(iu) < std::uint64_t(width - 1) && std::uint64_t(iv) < std::uint64_t(height - 1)) {
                const unsigned char* row = src + iv * srcStride;
                b00 = (row[iu >> 3] >> (7 - (iu & 7))) & 1;
                b01 = (row[(iu + 1) >> 3] >> (7 - ((iu + 1) & 7))) & 1;
                row += srcStride;
                b10 = (row[iu >> 3] >> (7 - (iu & 7))) & 1;
                b11 = (row[(iu + 1) >> 3] >> (7 - ((iu + 1) & 7))) & 1;
            } else {
                b00 = bit(iu, iv);
                b01 = bit(iu + 1, iv);
                b10 = bit(iu, iv + 1);
                b11 = bit(iu + 1, iv + 1);
            }
            const int top = b00 * (WeightOne - fu) + b01 * fu;
            const int bottom = b10 * (WeightOne - fu) + b11 * fu;
            byte = (byte << 1) | unsigned(top * (WeightOne - fv) + bottom * fv >= Half);
            if ((x & 7) == 7) {
                out[x >> 3] = static_cast<unsigned char>(byte);
                byte = 0;
            }
        }
        // A width that is no multiple of 8 leaves bits waiting. For width 10 the last two are
        // moved up by 6 into the high bits of byte 1, where the first pixels of a byte belong.
        if (const int rest = width & 7)
            out[width >> 3] = static_cast<unsigned char>(byte << (BitsPerByte - rest));
    }
}

// Any other format (2- and 4-bit samples, 1-bit with more than one sample): sample by sample.
void turnSamples(const Turn& t, int first, int end)
{
    const BitmapImageRep& s = t.src;
    const int width = s.pixelsWide();
    const int height = s.pixelsHigh();
    const int bits = s.bitsPerSample();
    const int max = (1 << bits) - 1;
    const int spp = s.samplesPerPixel();
    const bool planar = s.isPlanar();
    // Returns the byte offset of the row and sets bit to the sample's position within it. It takes
    // the bitmap as an argument because source and destination may differ in row and plane size,
    // though both share one layout.
    const auto address = [&](const BitmapImageRep& rep, int x, int y, int k, qint64& bit) {
        if (planar) {
            bit = qint64(x) * bits;
            return qsizetype(k) * rep.bytesPerPlane() + qsizetype(y) * rep.bytesPerRow();
        }
        bit = (qint64(x) * spp + k) * bits;
        return qsizetype(y) * rep.bytesPerRow();
    };
    const auto get = [&](std::int64_t x, std::int64_t y, int k) {
        // Paper is kept in the range of the raw samples, so it mixes with the unscaled values read
        // below.
        if (x < 0 || y < 0 || x >= width || y >= height)
            return t.paper[size_t(k)];
        qint64 bit = 0;
        const qsizetype row = address(s, int(x), int(y), k, bit);
        const unsigned char byte = s.bitmapData()[row + qsizetype(bit / BitsPerByte)];
        return (byte >> (BitsPerByte - bits - int(bit % BitsPerByte))) & max;
    };
    unsigned char* out = t.dst.bitmapData();
    for (int y = first; y < end; ++y) {
        // The samples are put in with |=, so the row must start out as zeros, in each plane when
        // the data is planar.
        for (int k = 0; k < (planar ? spp : 1); ++k)
            std::memset(out + qsizetype(k) * t.dst.bytesPerPlane() + qsizetype(y) * t.dst.bytesPerRow(), 0,
                        size_t(t.dst.bytesPerRow()));
        std::int64_t u, v, du, dv;
        rowStart(t, y, u, v, du, dv);
        for (int x = 0; x < width; ++x, u += du, v += dv) {
            const std::int64_t iu = u >> FixedBits;
            const std::int64_t iv = v >> FixedBits;
            const int fu = int((u >> (FixedBits - WeightBits)) & (WeightOne - 1));
            const int fv = int((v >> (FixedBits - WeightBits)) & (WeightOne - 1));
            for (int k = 0; k < spp; ++k) {
                // A weighted mean never exceeds its largest input, so the value still fits in its
                // bits and cannot spill into the neighbouring sample when shifted.
                const int value =
                    lerp2(get(iu, iv, k), get(iu + 1, iv, k), get(iu, iv + 1, k), get(iu + 1, iv + 1, k), fu, fv);
                qint64 bit = 0;
                const qsizetype row = address(t.dst, x, y, k, bit);
                out[row + qsizetype(bit / BitsPerByte)] |=
                    static_cast<unsigned char>(value << (BitsPerByte - bits - int(bit % BitsPerByte)));
            }
        }
    }
}

} // namespace

PageStraightener::PageStraightener() = default;

PageStraightener::~PageStraightener() = default;

bool PageStraightener::progress(double done)
{
    // Without a panel nothing can stop the work and the callers simply carry on.
    if (!m_bar)
        return false;
    // The fraction is mapped into the current stage: measuring within straightenRep() covers 0 …
    // 0.15, so progress(0.4) shows 0.06.
    m_bar->setFloatValue(float(m_stageFrom + (m_stageTo - m_stageFrom) * std::clamp(done, 0.0, 1.0)));
    // A Stop counts only while the panel's session is running. Once noted it stays in m_stopped
    // until the next measurement or turn begins.
    if (m_bar->isRunning() && m_bar->hasStopped())
        m_stopped = true;
    return m_stopped;
}

std::optional<double> PageStraightener::measureSlant(const BitmapImageRep* rep)
{
    // Cleared first, so that an early return does not leave the result of an earlier page behind.
    m_stopped = false;
    m_lastSlant.reset();
    if (!rep || rep->pixelsWide() < 2 || rep->pixelsHigh() < 2 || rep->colorSamples() == 0)
        return std::nullopt;

    Cells cells;
    if (!countInk(*rep, cells) || progress(0.4))
        return std::nullopt;
    // Widened before multiplying, as the pixel count of a large scan can exceed an int.
    const qint64 pixels = qint64(rep->pixelsWide()) * rep->pixelsHigh();
    if (cells.ink < LeastInk || double(cells.ink) > MostInk * double(pixels))
        return std::nullopt;

    // 41 trials, from −10° to 10°.
    std::vector<double> angles = anglesAround(0, MaximumSlant, CoarseStep);
    std::vector<double> scores = sharpnessAt(cells, angles);
    double mean = 0;
    for (const double s : scores)
        mean += s / double(scores.size());
    auto best = size_t(std::max_element(scores.begin(), scores.end()) - scores.begin());
    // Written as a negated > so that a score merely equal to the limit is turned away as well.
    if (!(scores[best] > LeastPeakRatio * mean) || progress(0.7))
        return std::nullopt;

    double step = CoarseStep;
    for (const double fine : FineSteps) {
        // The best angle of the last round becomes the new centre. angles, scores and best belong
        // together and must be renewed in this order, since best is an index into both lists.
        angles = anglesAround(angles[best], step, fine);
        scores = sharpnessAt(cells, angles);
        best = size_t(std::max_element(scores.begin(), scores.end()) - scores.begin());
        step = fine;
    }
    double slant = angles[best];
    // The peak between the best trial and its neighbours.
    if (best > 0 && best + 1 < scores.size()) {
        // The parabola needs a neighbour on both sides, so a best trial at either end of the list
        // is taken as it is.
        const double before = scores[best - 1];
        const double here = scores[best];
        const double after = scores[best + 1];
        const double curve = before - 2 * here + after;
        // The curve is negative only at a real peak; three equal scores would divide by zero.
        // Scores of 6, 10 and 8 give −2 / −6 · 0.5, a sixth of a step towards the higher
        // neighbour, or about 0.003°. The shift never exceeds half a step.
        if (curve < 0)
            slant += step * 0.5 * (before - after) / curve;
    }
    // The direction found is that of the projection's bins; lines that rise to the right (y falls
    // as x grows) have y + x · tan constant for a positive angle.
    slant = std::clamp(slant, -MaximumSlant, MaximumSlant);
    if (progress(1.0))
        return std::nullopt;
    // Stored only after the last look at Stop, so a stopped measurement leaves no slant.
    m_lastSlant = slant;
    return slant;
}

std::shared_ptr<BitmapImageRep> PageStraightener::rotateRep(const BitmapImageRep* rep, double degrees)
{
    m_stopped = false;
    // An infinite or undefined angle would give positions that cannot be turned into fixed point.
    if (!rep || !std::isfinite(degrees) || rep->colorSamples() == 0)
        return nullptr;
    std::shared_ptr<BitmapImageRep> result =
        BitmapImageRep::create(rep->pixelsWide(), rep->pixelsHigh(), rep->bitsPerSample(), rep->samplesPerPixel(),
                               rep->hasAlpha(), rep->isPlanar(), rep->colorSpaceName(), 0, rep->bitsPerPixel());
    if (!result) {
        qWarning("Straighten: Not enough memory for the turned bitmap!");
        return nullptr;
    }
    result->setSize(rep->size());

    // Counter-clockwise on the page, whose rows run downwards: the source of a destination point
    // is the point turned back clockwise.
    const double radians = degrees * std::numbers::pi / 180.0;
    Turn turn{*rep, *result, std::cos(radians), std::sin(radians), {}};
    // The highest raw sample value: 1 for 1-bit and 255 for 8-bit data. It means white except in
    // the black colour space, where white is the absence of ink, 0.
    const int max = (1 << rep->bitsPerSample()) - 1;
    for (int k = 0; k < rep->samplesPerPixel(); ++k) {
        if (rep->hasAlpha())
            turn.paper[size_t(k)] = 0; // transparent, premultiplied
        else if (k < rep->colorSamples())
            turn.paper[size_t(k)] = rep->colorSpaceName() == NSCalibratedBlackColorSpace ? 0 : max;
        else
            turn.paper[size_t(k)] = 0;
    }

    const int height = rep->pixelsHigh();
    const int spp = rep->samplesPerPixel();
    const bool bytes = rep->bitsPerSample() == BitsPerByte;
    const bool bilevel = rep->bitsPerSample() == 1 && spp == 1;
    // About 256 KB of source rows per chunk: at 2480 bytes a row that is 105 rows. The inner max
    // avoids dividing by zero, the outer one keeps at least one row when a single row is larger
    // than that.
    const int rowsPerChunk = std::max(1, int((256 * 1024) / std::max<qsizetype>(rep->bytesPerRow(), 1)));
    const auto runRows = [&](int first, int end) {
        if (bilevel) {
            turnBits(turn, turn.paper[0], first, end);
        } else if (bytes && rep->isPlanar()) {
            // Each plane is turned as if it were a picture with one sample per pixel, with its own
            // entry of the paper table.
            for (int k = 0; k < spp; ++k)
                turnBytes<1>(turn, rep->bitmapData() + k * rep->bytesPerPlane(),
                             result->bitmapData() + k * result->bytesPerPlane(), 1, &turn.paper[size_t(k)], first, end);
        } else if (bytes) {
            unsigned char* dst = result->bitmapData();
            const unsigned char* src = rep->bitmapData();
            // The common sample counts get their own compiled loop; others share the general one.
            switch (spp) {
            case 1:
                turnBytes<1>(turn, src, dst, 1, turn.paper.data(), first, end);
                break;
            case 3:
                turnBytes<3>(turn, src, dst, 3, turn.paper.data(), first, end);
                break;
            case 4:
                turnBytes<4>(turn, src, dst, 4, turn.paper.data(), first, end);
                break;
            default:
                turnBytes<0>(turn, src, dst, spp, turn.paper.data(), first, end);
                break;
            }
        } else {
            turnSamples(turn, first, end);
        }
    };

    // Without a panel there is nothing to report, and a single round spares the threads from
    // waiting for each other between rounds.
    const int rounds = m_bar ? ProgressRounds : 1;
    for (int r = 0; r < rounds; ++r) {
        // Each round begins where the one before ended, so no row is missed or done twice: 50 rows
        // split as 0 … 2, 2 … 5 and so on. With fewer rows than rounds some rounds are empty.
        const int first = int(qint64(height) * r / rounds);
        const int end = int(qint64(height) * (r + 1) / rounds);
        ParallelBands::run(end - first, rowsPerChunk,
                           [&](int from, int to) { runRows(first + from, first + to); });
        // The panel is touched only here, between the parallel runs and never from within a band.
        // On Stop the half-filled bitmap is dropped.
        if (r + 1 < rounds && progress(double(r + 1) / rounds))
            return nullptr;
    }
    // Done: a Stop pressed now comes too late to matter.
    if (m_bar)
        m_bar->setFloatValue(float(m_stageTo));
    return result;
}

std::shared_ptr<BitmapImageRep> PageStraightener::straightenRep(const BitmapImageRep* rep)
{
    m_stageFrom = 0;
    m_stageTo = MeasureShare;
    const std::optional<double> slant = measureSlant(rep);
    m_stageFrom = MeasureShare;
    m_stageTo = 1;
    std::shared_ptr<BitmapImageRep> result;
    // The measured slant is positive for lines rising to the right, and rotateRep() turns
    // counter-clockwise for positive angles, so the sign is reversed: a slant of 2° is undone by a
    // turn of −2°.
    if (slant && std::abs(*slant) >= SmallestCorrection && !m_stopped)
        result = rotateRep(rep, -*slant);
    const bool stopped = m_stopped;
    // The full range is restored so that a later direct call of measureSlant() or rotateRep() uses
    // the whole bar.
    m_stageFrom = 0;
    m_stageTo = 1;
    m_lastSlant = slant;
    m_stopped = stopped;
    return result;
}
