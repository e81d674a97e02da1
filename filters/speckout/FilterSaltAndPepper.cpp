#include "filters/speckout/FilterSaltAndPepper.h"

#include "platform/image/BitmapImageRep.h"
#include "platform/image/ColorSpaceNames.h"

#include <QtEndian>
#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

namespace {

using Word = uint64_t;
constexpr int wordBits = 64;

// One row of the source as big-endian words (pixel 0 in the top bit of word 0), with a clear
// guard word on either side and every bit past the last pixel clear, so that outside pixels count
// as clear, which is the same as not counting them.
void loadRow(const unsigned char* src, int usedBytes, int width, int words, Word* out)
{
    out[-1] = 0;
    out[words] = 0;
    std::memset(out, 0, size_t(words) * sizeof(Word));
    std::memcpy(out, src, size_t(usedBytes));
    for (int i = 0; i < words; ++i)
        out[i] = qFromBigEndian(out[i]);
    if (const int rest = width % wordBits)
        out[words - 1] &= ~Word(0) << (wordBits - rest);
}

inline void fullAdd(Word a, Word b, Word c, Word& sum, Word& carry)
{
    const Word t = a ^ b;
    sum = t ^ c;
    carry = (a & b) | (c & t);
}

inline void halfAdd(Word a, Word b, Word& sum, Word& carry)
{
    sum = a ^ b;
    carry = a & b;
}

// The horizontal sums of one row: 0..3 (two planes) for R = 1, 0..5 (three planes) for R = 2.
template <int R>
void horizontalSums(const Word* w, int words, Word* planes)
{
    Word* p0 = planes;
    Word* p1 = planes + words;
    for (int i = 0; i < words; ++i) {
        const Word c = w[i];
        // The pixel to the left of a pixel sits one bit higher; to the right, one bit lower.
        const Word l1 = (c >> 1) | (w[i - 1] << 63);
        const Word r1 = (c << 1) | (w[i + 1] >> 63);
        const Word s0 = l1 ^ c ^ r1;
        const Word s1 = (l1 & c) | (r1 & (l1 ^ c));
        if constexpr (R == 1) {
            p0[i] = s0;
            p1[i] = s1;
        } else {
            const Word l2 = (c >> 2) | (w[i - 1] << 62);
            const Word r2 = (c << 2) | (w[i + 1] >> 62);
            const Word t0 = l2 ^ r2 ^ s0;
            const Word t1 = (l2 & r2) | (s0 & (l2 ^ r2));
            p0[i] = t0;
            p1[i] = s1 ^ t1;
            planes[2 * words + i] = s1 & t1;
        }
    }
}

// count ≥ threshold for each pixel, a constant compared against bit planes from the top down.
template <int Planes>
inline Word atLeast(const Word* count, int threshold)
{
    Word greater = 0;
    Word equal = ~Word(0);
    for (int k = Planes - 1; k >= 0; --k) {
        if ((threshold >> k) & 1) {
            equal &= count[k];
        } else {
            greater |= equal & count[k];
            equal &= ~count[k];
        }
    }
    return greater | equal;
}

// Rows first..end−1 of the result. Reads rows first−R..end−1+R of the source (those that exist),
// so bands can run side by side and give the same bits as one pass.
template <int R>
void filterBand(const unsigned char* src, unsigned char* dst, int width, int height, int bytesPerRow, int first,
                int end, int setThreshold, int clearThreshold)
{
    constexpr int rows = 2 * R + 1;
    constexpr int hPlanes = R == 1 ? 2 : 3;
    constexpr int cPlanes = R == 1 ? 4 : 5;
    const int words = (width + wordBits - 1) / wordBits;
    const int usedBytes = (width + 7) / 8;

    std::vector<Word> rowBuffer(size_t(words) + 2);
    Word* row = rowBuffer.data() + 1;
    // A ring of horizontal sums, one slot per row of the neighbourhood; rows outside are zero.
    std::vector<Word> ring(size_t(rows) * hPlanes * words);
    auto slot = [&](int y) { return ring.data() + size_t(((y % rows) + rows) % rows) * hPlanes * words; };
    auto fill = [&](int y) {
        Word* planes = slot(y);
        if (y < 0 || y >= height) {
            std::fill(planes, planes + size_t(hPlanes) * words, Word(0));
            return;
        }
        loadRow(src + qsizetype(y) * bytesPerRow, usedBytes, width, words, row);
        horizontalSums<R>(row, words, planes);
    };
    for (int y = first - R; y < first + R; ++y)
        fill(y);

    std::vector<Word> centreBuffer(size_t(words) + 2);
    Word* centre = centreBuffer.data() + 1;
    std::vector<Word> out(static_cast<size_t>(words));
    for (int y = first; y < end; ++y) {
        fill(y + R);
        const Word* h[rows];
        for (int k = 0; k < rows; ++k)
            h[k] = slot(y - R + k);
        loadRow(src + qsizetype(y) * bytesPerRow, usedBytes, width, words, centre);
        for (int i = 0; i < words; ++i) {
            Word count[cPlanes] = {};
            if constexpr (R == 1) {
                // Three 0..3 sums added with a carry-save tree: weight 1, then 2, then 4.
                const Word a0 = h[0][i], b0 = h[1][i], c0 = h[2][i];
                const Word a1 = h[0][words + i], b1 = h[1][words + i], c1 = h[2][words + i];
                const Word k0 = (a0 & b0) | (c0 & (a0 ^ b0));
                const Word s1 = a1 ^ b1 ^ c1;
                const Word k1 = (a1 & b1) | (c1 & (a1 ^ b1));
                const Word u1 = k0 & s1;
                count[0] = a0 ^ b0 ^ c0;
                count[1] = k0 ^ s1;
                count[2] = k1 ^ u1;
                count[3] = k1 & u1;
            } else {
                // Five 0..5 sums added with a carry-save tree, weight by weight: the carries of
                // one weight join the bits of the next.
                const Word* a = h[0];
                const Word* b = h[1];
                const Word* c = h[2];
                const Word* d = h[3];
                const Word* e = h[4];
                const size_t w1 = size_t(words), w2 = 2 * size_t(words);
                Word s, c1a, c1b;
                fullAdd(a[i], b[i], c[i], s, c1a);
                fullAdd(s, d[i], e[i], count[0], c1b);
                Word s2a, s2b, c2a, c2b, c2c;
                fullAdd(a[w1 + i], b[w1 + i], c[w1 + i], s2a, c2a);
                fullAdd(d[w1 + i], e[w1 + i], c1a, s2b, c2b);
                fullAdd(s2a, s2b, c1b, count[1], c2c);
                Word s4a, s4b, s4c, c4a, c4b, c4c, c4d;
                fullAdd(a[w2 + i], b[w2 + i], c[w2 + i], s4a, c4a);
                fullAdd(d[w2 + i], e[w2 + i], c2a, s4b, c4b);
                fullAdd(s4a, s4b, c2b, s4c, c4c);
                halfAdd(s4c, c2c, count[2], c4d);
                Word s8, c8a, c8b;
                fullAdd(c4a, c4b, c4c, s8, c8a);
                halfAdd(s8, c4d, count[3], c8b);
                // At most 25: the two carries of weight 16 are never set together.
                count[4] = c8a | c8b;
            }
            const Word bit = centre[i];
            out[i] = (bit & atLeast<cPlanes>(count, setThreshold)) | (~bit & atLeast<cPlanes>(count, clearThreshold));
        }
        if (const int rest = width % wordBits)
            out[words - 1] &= ~Word(0) << (wordBits - rest);
        for (int i = 0; i < words; ++i)
            out[i] = qToBigEndian(out[i]);
        unsigned char* d = dst + qsizetype(y) * bytesPerRow;
        std::memcpy(d, out.data(), size_t(usedBytes));
        std::memset(d + usedBytes, 0, size_t(bytesPerRow - usedBytes));
    }
}

} // namespace

FilterSaltAndPepper::FilterSaltAndPepper() = default;

FilterSaltAndPepper::~FilterSaltAndPepper() = default;

void FilterSaltAndPepper::createLut()
{
    const int n2 = nN * nN;
    const int p = std::clamp(pepper, 0, n2);
    const int s = std::clamp(salt, 0, n2 - 1);
    for (auto& entry : oneBitLut)
        entry = {0, 1};
    // A set pixel with at most pepper set bits in its neighbourhood (itself included) is cleared.
    for (int count = 1; count <= p; ++count)
        oneBitLut[size_t(count)][1] = 0;
    // A clear pixel with at most salt − 1 clear neighbours is set.
    for (int count = n2 - s; count <= n2 - 1; ++count)
        oneBitLut[size_t(count)][0] = 1;
}

std::shared_ptr<BitmapImageRep> FilterSaltAndPepper::filterRep(const BitmapImageRep* rep)
{
    if (!rep || rep->bitsPerSample() != 1 || rep->samplesPerPixel() != 1 || rep->bitsPerPixel() != 1)
        return nullptr;
    std::shared_ptr<BitmapImageRep> result =
        BitmapImageRep::create(rep->pixelsWide(), rep->pixelsHigh(), 1, 1, rep->hasAlpha(), rep->isPlanar(),
                               rep->colorSpaceName(), rep->bytesPerRow(), rep->bitsPerPixel());
    if (!result)
        return nullptr;
    // In the white colour space a set bit is white: pepper (black dots) then acts on clear bits.
    const bool whiteIsSet = rep->colorSpaceName() == NSCalibratedWhiteColorSpace;
    if (whiteIsSet)
        std::swap(salt, pepper);
    const bool ok =
        convertData(rep->bitmapData(), result->bitmapData(), rep->pixelsWide(), rep->pixelsHigh(), 1, rep->bytesPerRow());
    if (whiteIsSet)
        std::swap(salt, pepper);
    if (!ok)
        return nullptr;
    result->setSize(rep->size());
    return result;
}

bool FilterSaltAndPepper::convertData(const unsigned char* src, unsigned char* dst, int width, int height, int code,
                                      int bytesPerRow)
{
    createLut();
    if (code != 1 || !src || !dst || width < 0 || height < 0 || bytesPerRow < (width + 7) / 8)
        return false;
    if (width == 0 || height == 0) {
        std::memset(dst, 0, size_t(bytesPerRow) * size_t(height));
        return true;
    }
    // The table is a threshold on each side: a pixel's new bit is set when its count reaches the
    // first count whose entry is 1. A set pixel counts at least itself, a clear one at most n² − 1,
    // so the search starts at 1 for set pixels and a clear pixel never reaches n².
    const int n2 = nN * nN;
    auto threshold = [&](int bit) {
        for (int count = bit; count <= n2 - 1 + bit; ++count)
            if (oneBitLut[size_t(count)][size_t(bit)])
                return count;
        return n2 + 1;
    };
    const int setThreshold = threshold(1);
    const int clearThreshold = threshold(0);
    const bool large = nN == 5;
    return runBands(height, bytesPerRow, [&](int first, int end) {
        if (large)
            filterBand<2>(src, dst, width, height, bytesPerRow, first, end, setThreshold, clearThreshold);
        else
            filterBand<1>(src, dst, width, height, bytesPerRow, first, end, setThreshold, clearThreshold);
    });
}
