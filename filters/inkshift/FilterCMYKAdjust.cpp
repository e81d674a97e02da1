/*
 * Converts RGB pixels to four inks, shifts each ink and converts back, without storing the ink
 * values. filterRep() accepts 8-bit bitmaps of three or four samples, records whether the fourth
 * is alpha, and passes convertData() a code that also tells meshed from planar. convertData()
 * turns the tables into add and subtract amounts and runs over the rows in bands. Where SSE2 is
 * compiled in, blocks of sixteen pixels go through vector code and the scalar code finishes the
 * row; premultiplied pixels take the scalar path throughout.
 */
#include "filters/inkshift/FilterCMYKAdjust.h"

#include "platform/image/BitmapImageRep.h"

#include <algorithm>
#include <cstring>
#include <vector>
#if defined(__SSE2__)
#include <emmintrin.h>
#include <tmmintrin.h>
#endif

FilterCMYKAdjust::FilterCMYKAdjust()
{
    createLuts();
}

FilterCMYKAdjust::~FilterCMYKAdjust() = default;

void FilterCMYKAdjust::setValueCyanMagentaYellowBlack(float cyan, float magenta, float yellow, float black)
{
    filterValC = cyan;
    filterValM = magenta;
    filterValY = yellow;
    filterValK = black;
}

// A parameter of 0.6 gives an offset of 12, so entry 0 is 12 and entry 255 stays 255; 0.4 gives
// −12, so entry 0 stays 0 and entry 255 is 243. The Inks constructor depends on this shape and
// reads only those two entries.
void FilterCMYKAdjust::createLuts()
{
    const float values[4] = {filterValC, filterValM, filterValY, filterValK};
    for (int ink = 0; ink < 4; ++ink) {
        const int offset = int((values[ink] - 0.5f) * 127.0f); // truncated toward zero
        for (int k = 0; k < 256; ++k)
            eightBitLut[size_t(ink)][size_t(k)] = uint8_t(std::clamp(k + offset, 0, 255));
    }
}

std::shared_ptr<BitmapImageRep> FilterCMYKAdjust::filterRep(const BitmapImageRep* rep)
{
    if (!rep)
        return nullptr;
    const int code = rep->bitsPerSample() * rep->samplesPerPixel();
    // Only 8-bit samples: 3 × 8 and 4 × 8 (never, say, 24 one-bit samples).
    if (rep->bitsPerSample() != 8 || (code != 24 && code != 32))
        return nullptr;
    std::shared_ptr<BitmapImageRep> result =
        BitmapImageRep::create(rep->pixelsWide(), rep->pixelsHigh(), 8, rep->samplesPerPixel(), rep->hasAlpha(),
                               rep->isPlanar(), rep->colorSpaceName(), rep->bytesPerRow(), rep->bitsPerPixel());
    if (!result)
        return nullptr;
    // Has to come before the conversion, which reads the flag. It stays set afterwards, so a
    // direct convertData() call on the same object sees the value of the last bitmap.
    setAssociatedAlpha(rep->hasAlpha());
    // Adding 1 marks the planar layouts: 24 becomes 25 and 32 becomes 33.
    if (!convertData(rep->bitmapData(), result->bitmapData(), rep->pixelsWide(), rep->pixelsHigh(),
                     rep->isPlanar() ? code + 1 : code, rep->bytesPerRow()))
        return nullptr;
    result->setSize(rep->size());
    return result;
}

namespace {
// Every ink table is k + offset clamped to 0..255, which is k plus `add` then minus `sub` in
// saturating byte arithmetic (one of them 0): the tables' end entries give both. A pixel then
// needs no look-up at all, and sixteen pixels go at once in vector registers.
struct Inks {
    unsigned add[4];
    unsigned sub[4];

    explicit Inks(const std::array<std::array<uint8_t, 256>, 4>& tables)
    {
        for (size_t ink = 0; ink < 4; ++ink) {
            // For an offset of 12 the end entries are 12 and 255, giving add 12 and sub 0. For −12
            // they are 0 and 243, giving add 0 and sub 12. A table that is not a clamped constant
            // shift could not be expressed this way.
            add[ink] = tables[ink][0];
            sub[ink] = 255u - tables[ink][255];
        }
    }

    static unsigned shifted(unsigned v, unsigned add, unsigned sub)
    {
        // Capping after the addition and stopping at 0 in the subtraction match the saturating
        // byte instructions in VectorInks, so both paths give the same result.
        v = std::min(v + add, 255u);
        return v > sub ? v - sub : 0u;
    }

    // With mx the largest of R, G and B: K = 255 − mx and each ink less K is mx − sample.
    inline void shift(unsigned r, unsigned g, unsigned b, uint8_t& outR, uint8_t& outG, uint8_t& outB) const
    {
        // Take (200, 150, 100) with cyan up by 12 and the other inks unchanged: mx is 200, black
        // 55, and the inks are 12, 50 and 100. Adding black and inverting gives (188, 150, 100).
        // With no shifts the terms cancel and the pixel comes back exactly.
        const unsigned mx = std::max(r, std::max(g, b));
        const unsigned k = shifted(255u - mx, add[3], sub[3]);
        // A shifted ink plus shifted black can pass 255, so the sum is capped before it is
        // inverted.
        outR = uint8_t(255u - std::min(shifted(mx - r, add[0], sub[0]) + k, 255u));
        outG = uint8_t(255u - std::min(shifted(mx - g, add[1], sub[1]) + k, 255u));
        outB = uint8_t(255u - std::min(shifted(mx - b, add[2], sub[2]) + k, 255u));
    }

    // A premultiplied pixel: the straight colour is shifted and premultiplied again.
    inline void shiftAssociated(unsigned r, unsigned g, unsigned b, unsigned a, uint8_t& outR, uint8_t& outG,
                                uint8_t& outB) const
    {
        if (a == 255) {
            shift(r, g, b, outR, outG, outB);
            return;
        }
        // A fully transparent pixel has no colour to recover, and dividing by its alpha would be a
        // division by zero.
        if (a == 0) {
            outR = outG = outB = 0;
            return;
        }
        // Both steps round: with alpha 128 a stored 64 becomes 128 and returns as 64. The cap
        // covers a sample larger than its alpha, and as the shifted value is at most 255, the
        // colour stored again never exceeds alpha.
        auto straight = [a](unsigned v) { return std::min(255u, (v * 255 + a / 2) / a); };
        auto associate = [a](unsigned v) { return uint8_t((v * a + 127) / 255); };
        uint8_t sr, sg, sb;
        shift(straight(r), straight(g), straight(b), sr, sg, sb);
        outR = associate(sr);
        outG = associate(sg);
        outB = associate(sb);
    }
};

#if defined(__SSE2__)
constexpr int VectorPixels = 16;

// The amounts of Inks, each repeated in all sixteen bytes of a register. The cast to char only
// suits the intrinsic's signature; the bits stay the same and are used as unsigned.
struct VectorInks {
    __m128i add[4];
    __m128i sub[4];

    explicit VectorInks(const Inks& inks)
    {
        for (int ink = 0; ink < 4; ++ink) {
            add[ink] = _mm_set1_epi8(char(inks.add[ink]));
            sub[ink] = _mm_set1_epi8(char(inks.sub[ink]));
        }
    }

    // Sixteen pixels of red, green and blue, in place.
    inline void shift(__m128i& r, __m128i& g, __m128i& b) const
    {
        // Exclusive-or with all ones gives 255 − v in each byte.
        const __m128i ones = _mm_set1_epi8(char(0xFF));
        const __m128i mx = _mm_max_epu8(r, _mm_max_epu8(g, b));
        const __m128i k = _mm_subs_epu8(_mm_adds_epu8(_mm_xor_si128(mx, ones), add[3]), sub[3]);
        const auto back = [&](__m128i v, int ink) {
            // The plain subtraction cannot wrap, because mx is at least as large as each sample.
            // The additions and the subtraction of sub do need saturation.
            const __m128i ink8 = _mm_subs_epu8(_mm_adds_epu8(_mm_sub_epi8(mx, v), add[ink]), sub[ink]);
            return _mm_xor_si128(_mm_adds_epu8(ink8, k), ones);
        };
        // mx and k are already computed from all three inputs, so overwriting r here does not
        // disturb g and b.
        r = back(r, 0);
        g = back(g, 1);
        b = back(b, 2);
    }
};

// Planar rows: sixteen pixels from each plane at a time; answers the pixels done.
int shiftPlanarRow(const VectorInks& inks, const unsigned char* sr, const unsigned char* sg, const unsigned char* sb,
                   unsigned char* dr, unsigned char* dg, unsigned char* db, int width)
{
    int x = 0;
    // Only whole blocks are taken, so nothing is read or written past the row's pixels. A width of
    // 37 returns 32 and leaves five pixels to the caller's scalar loop.
    for (; x + VectorPixels <= width; x += VectorPixels) {
        __m128i r = _mm_loadu_si128(reinterpret_cast<const __m128i*>(sr + x));
        __m128i g = _mm_loadu_si128(reinterpret_cast<const __m128i*>(sg + x));
        __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(sb + x));
        inks.shift(r, g, b);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dr + x), r);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dg + x), g);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(db + x), b);
    }
    return x;
}

// Byte shuffles that gather sample `channel` of sixteen meshed pixels of N samples from register
// `reg` of the N loaded (−128: no byte from there), and the reverse for the store.
template <int N>
struct MeshMasks {
    // Aligned to 16 bytes because the masks are read with the aligned load.
    alignas(16) signed char gather[N][N][16];
    alignas(16) signed char scatter[N][N][16];

    constexpr MeshMasks() : gather{}, scatter{}
    {
        for (int channel = 0; channel < N; ++channel)
            for (int reg = 0; reg < N; ++reg)
                for (int i = 0; i < 16; ++i) {
                    // For N = 3, green (channel 1) of pixel 5 is byte 16, which is byte 0 of
                    // register 1. So gather[1][1][5] is 0, while registers 0 and 2 have −128
                    // there.
                    const int from = N * i + channel; // gathered byte i
                    gather[channel][reg][i] = static_cast<signed char>(from / 16 == reg ? from % 16 : -128);
                    // The same example in reverse: byte 0 of register 1 is stored byte 16; 16 % 3
                    // is channel 1 and 16 / 3 is pixel 5, so scatter[1][1][0] is 5.
                    const int to = 16 * reg + i; // stored byte i of register reg
                    scatter[channel][reg][i] = static_cast<signed char>(to % N == channel ? to / N : -128);
                }
    }
};

template <int N>
constexpr MeshMasks<N> meshMasks{};

// Meshed rows of N samples (3, or 4 with the fourth carried): answers the pixels done.
template <int N>
__attribute__((target("ssse3"))) int shiftMeshedRow(const VectorInks& inks, const unsigned char* s,
                                                    unsigned char* d, int width)
{
    const MeshMasks<N>& masks = meshMasks<N>;
    int x = 0;
    for (; x + VectorPixels <= width; x += VectorPixels) {
        // Sixteen pixels of N samples fill exactly N registers: 48 bytes for three samples, 64 for
        // four.
        __m128i in[N];
        for (int reg = 0; reg < N; ++reg)
            in[reg] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + qsizetype(N) * x + 16 * reg));
        __m128i ch[N];
        for (int c = 0; c < N; ++c) {
            // The shuffle writes 0 wherever the mask's high bit is set, and each output byte comes
            // from just one register, so OR joins the parts without mixing them.
            ch[c] = _mm_setzero_si128();
            for (int reg = 0; reg < N; ++reg)
                ch[c] = _mm_or_si128(ch[c], _mm_shuffle_epi8(in[reg], _mm_load_si128(reinterpret_cast<const __m128i*>(
                                                                          masks.gather[c][reg]))));
        }
        // With N = 4 the fourth channel is not passed in, so it is scattered back unchanged.
        inks.shift(ch[0], ch[1], ch[2]);
        for (int reg = 0; reg < N; ++reg) {
            __m128i out = _mm_setzero_si128();
            for (int c = 0; c < N; ++c)
                out = _mm_or_si128(out, _mm_shuffle_epi8(ch[c], _mm_load_si128(reinterpret_cast<const __m128i*>(
                                                                    masks.scatter[c][reg]))));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d + qsizetype(N) * x + 16 * reg), out);
        }
    }
    return x;
}

// shiftMeshedRow() is compiled for SSSE3 even when the rest of the build assumes only SSE2, so it
// must be called only when this answers true. The static keeps the answer after the first query.
bool haveByteShuffle()
{
    static const bool have = __builtin_cpu_supports("ssse3");
    return have;
}
#endif
} // namespace

bool FilterCMYKAdjust::convertData(const unsigned char* src, unsigned char* dst, int width, int height, int code,
                                   int bytesPerRow)
{
    if (code != 24 && code != 25 && code != 32 && code != 33)
        return false;
    // A meshed row holds all samples of its pixels, a planar row just one byte per pixel. The
    // padding copies below rely on bytesPerRow being no smaller than this.
    const int samplesPerRow = code == 24 || code == 32 ? width * (code / 8) : width;
    if (!src || !dst || width < 0 || height < 0 || bytesPerRow < samplesPerRow)
        return false;
    // Rebuilt here, so parameters set since the last run take effect. Inks then copies the amounts
    // it needs, and the bands read only that copy.
    createLuts();
    const Inks inks(eightBitLut);
#if defined(__SSE2__)
    const VectorInks vectorInks(inks);
    const bool shuffle = haveByteShuffle();
#endif
    // The three-sample codes have no alpha to read, whatever the flag says.
    const bool alpha = associatedAlpha && (code == 32 || code == 33);
    // Planes follow one another with no gap, each of height rows including their padding.
    const qsizetype plane = qsizetype(bytesPerRow) * height;

    if (code == 25 || code == 33) {
        const int planes = code == 25 ? 3 : 4;
        const bool ok = runBands(height, qsizetype(bytesPerRow) * planes, [&](int first, int end) {
            for (int y = first; y < end; ++y) {
                const qsizetype row = qsizetype(y) * bytesPerRow;
                const unsigned char* sr = src + row;
                const unsigned char* sg = sr + plane;
                const unsigned char* sb = sg + plane;
                unsigned char* dr = dst + row;
                unsigned char* dg = dr + plane;
                unsigned char* db = dg + plane;
                if (alpha) {
                    const unsigned char* sa = sb + plane;
                    for (int x = 0; x < width; ++x)
                        inks.shiftAssociated(sr[x], sg[x], sb[x], sa[x], dr[x], dg[x], db[x]);
                } else {
                    int x = 0;
#if defined(__SSE2__)
                    // Continues from the pixels already done; without SSE2 the scalar loop covers
                    // the whole row.
                    x = shiftPlanarRow(vectorInks, sr, sg, sb, dr, dg, db, width);
#endif
                    for (; x < width; ++x)
                        inks.shift(sr[x], sg[x], sb[x], dr[x], dg[x], db[x]);
                }
                // The padding after the last pixel keeps what the source had.
                const size_t rest = size_t(bytesPerRow - width);
                std::memcpy(dr + width, sr + width, rest);
                std::memcpy(dg + width, sg + width, rest);
                std::memcpy(db + width, sb + width, rest);
            }
        });
        if (!ok)
            return false;
        // The bands write only the three colour planes. The fourth is copied whole, padding
        // included, once they have succeeded.
        if (code == 33)
            std::memcpy(dst + 3 * plane, src + 3 * plane, size_t(plane));
        return true;
    }

    const int samples = code / 8;
    const int used = width * samples;
    return runBands(height, bytesPerRow, [&](int first, int end) {
        for (int y = first; y < end; ++y) {
            const unsigned char* s = src + qsizetype(y) * bytesPerRow;
            unsigned char* d = dst + qsizetype(y) * bytesPerRow;
            if (samples == 3) {
                int i = 0;
#if defined(__SSE2__)
                // The function answers pixels, while i counts bytes, hence the factor. Without the
                // shuffle instruction i stays 0 and the loop below does the whole row.
                if (shuffle)
                    i = 3 * shiftMeshedRow<3>(vectorInks, s, d, width);
#endif
                for (; i < used; i += 3)
                    inks.shift(s[i], s[i + 1], s[i + 2], d[i], d[i + 1], d[i + 2]);
            } else if (alpha) {
                for (int i = 0; i < used; i += 4) {
                    inks.shiftAssociated(s[i], s[i + 1], s[i + 2], s[i + 3], d[i], d[i + 1], d[i + 2]);
                    // The shift writes only three bytes per pixel, so alpha has to be copied
                    // separately.
                    d[i + 3] = s[i + 3];
                }
            } else {
                int i = 0;
#if defined(__SSE2__)
                if (shuffle)
                    i = 4 * shiftMeshedRow<4>(vectorInks, s, d, width);
#endif
                for (; i < used; i += 4) {
                    inks.shift(s[i], s[i + 1], s[i + 2], d[i], d[i + 1], d[i + 2]);
                    d[i + 3] = s[i + 3];
                }
            }
            // Copies the row's padding from the source; the count is 0 when rows are tightly
            // packed.
            std::memcpy(d + used, s + used, size_t(bytesPerRow - used));
        }
    });
}
