#include "drivers/mockimage/RowConverter.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {

constexpr int rgbBytes = 3;
constexpr int bitsPerByte = 8;
constexpr int redWeight = 30;
constexpr int greenWeight = 59;
constexpr int blueWeight = 11;

inline int levelOf(const unsigned char* pixel)
{
    return redWeight * pixel[0] + greenWeight * pixel[1] + blueWeight * pixel[2];
}

#ifdef __SSE2__

// Pixels a vector step handles: 96 bytes of RGB in six registers.
constexpr int blockPixels = 32;
// Three rounds of pairwise byte unpacking sort 32 meshed RGB pixels into half registers of one
// sample of every fourth pixel; two rounds on the results put the pixels back in order.
constexpr int levelsPerBlock = 4;
// The quotient by 100 in 16 bits: the high half of L × 5243, then the last 3 of the 19 shift bits.
constexpr int reciprocalShiftAfterHighHalf = 3;
// A movemask of 16 byte lanes gives 16 bits.
constexpr int bitsPerMask = 16;
constexpr std::uint32_t invertInEveryByte = 0x01010101u;

// One round: v[2j] and v[2j + 1] become the low and high unpack of v[j] and v[j + 3].
inline void unpackRound(__m128i& v0, __m128i& v1, __m128i& v2, __m128i& v3, __m128i& v4, __m128i& v5)
{
    const __m128i n0 = _mm_unpacklo_epi8(v0, v3);
    const __m128i n1 = _mm_unpackhi_epi8(v0, v3);
    const __m128i n2 = _mm_unpacklo_epi8(v1, v4);
    const __m128i n3 = _mm_unpackhi_epi8(v1, v4);
    const __m128i n4 = _mm_unpacklo_epi8(v2, v5);
    const __m128i n5 = _mm_unpackhi_epi8(v2, v5);
    v0 = n0;
    v1 = n1;
    v2 = n2;
    v3 = n3;
    v4 = n4;
    v5 = n5;
}

// The weights, one in every 16-bit lane. GCC turns a multiplication by a known constant into
// five shifts and adds, far slower here than the one pmullw; hiding the values keeps the multiply.
struct LaneWeights {
    __m128i red;
    __m128i green;
    __m128i blue;
};

inline __m128i hiddenFromTheOptimiser(__m128i value)
{
#if defined(__GNUC__)
    __asm__("" : "+x"(value));
#endif
    return value;
}

inline LaneWeights laneWeights()
{
    return {hiddenFromTheOptimiser(_mm_set1_epi16(redWeight)),
            hiddenFromTheOptimiser(_mm_set1_epi16(greenWeight)),
            hiddenFromTheOptimiser(_mm_set1_epi16(blueWeight))};
}

// The 16-bit levels (at most 25500, so signed too) of 8 pixels from their samples.
inline __m128i levelOfSamples(const LaneWeights& w, __m128i r, __m128i g, __m128i b)
{
    return _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(r, w.red), _mm_mullo_epi16(g, w.green)),
                         _mm_mullo_epi16(b, w.blue));
}

// The levels of 32 pixels, levels[c] those of pixels c, c + 4, … c + 28.
inline void levelsOfBlock(const LaneWeights& w, const unsigned char* rgb, __m128i levels[levelsPerBlock])
{
    const auto* in = reinterpret_cast<const __m128i*>(rgb);
    __m128i v0 = _mm_loadu_si128(in);
    __m128i v1 = _mm_loadu_si128(in + 1);
    __m128i v2 = _mm_loadu_si128(in + 2);
    __m128i v3 = _mm_loadu_si128(in + 3);
    __m128i v4 = _mm_loadu_si128(in + 4);
    __m128i v5 = _mm_loadu_si128(in + 5);
    // Now, with "R0" for R of pixels 0, 4, … 28:
    //   v0 = R0 G0, v1 = B0 R1, v2 = G1 B1, v3 = R2 G2, v4 = B2 R3, v5 = G3 B3.
    unpackRound(v0, v1, v2, v3, v4, v5);
    unpackRound(v0, v1, v2, v3, v4, v5);
    unpackRound(v0, v1, v2, v3, v4, v5);
    const __m128i zero = _mm_setzero_si128();
    levels[0] = levelOfSamples(w, _mm_unpacklo_epi8(v0, zero), _mm_unpackhi_epi8(v0, zero),
                               _mm_unpacklo_epi8(v1, zero));
    levels[1] = levelOfSamples(w, _mm_unpackhi_epi8(v1, zero), _mm_unpacklo_epi8(v2, zero),
                               _mm_unpackhi_epi8(v2, zero));
    levels[2] = levelOfSamples(w, _mm_unpacklo_epi8(v3, zero), _mm_unpackhi_epi8(v3, zero),
                               _mm_unpacklo_epi8(v4, zero));
    levels[3] = levelOfSamples(w, _mm_unpackhi_epi8(v4, zero), _mm_unpacklo_epi8(v5, zero),
                               _mm_unpackhi_epi8(v5, zero));
}

// From pack(class 0, class 1) and pack(class 2, class 3) of the 32 results of a block, the
// results of pixels 0-15 and 16-31.
inline void inPixelOrder(__m128i first01, __m128i then23, __m128i& pixels0to15, __m128i& pixels16to31)
{
    const __m128i even = _mm_unpacklo_epi8(first01, then23);
    const __m128i odd = _mm_unpackhi_epi8(first01, then23);
    pixels0to15 = _mm_unpacklo_epi8(even, odd);
    pixels16to31 = _mm_unpackhi_epi8(even, odd);
}

// movemask puts the first of 8 pixels in bit 0; line art wants it in bit 7. Reverses the bytes in
// each half: the words, then the two bytes of every word.
inline __m128i reversedInEachHalf(__m128i v)
{
    constexpr int reverseWords = _MM_SHUFFLE(0, 1, 2, 3);
    constexpr int bitsPerSample = 8;
    v = _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, reverseWords), reverseWords);
    return _mm_or_si128(_mm_slli_epi16(v, bitsPerSample), _mm_srli_epi16(v, bitsPerSample));
}

#endif

} // namespace

void RowConverter::toGreyPortable(const unsigned char* rgb, unsigned char* grey, int width,
                                  unsigned char invert)
{
    for (int x = 0; x < width; ++x, rgb += rgbBytes)
        grey[x] = static_cast<unsigned char>(greyOfLevel(unsigned(levelOf(rgb)))) ^ invert;
}

void RowConverter::toLineArtPortable(const unsigned char* rgb, unsigned char* bits, int width, int level,
                                     unsigned char invert)
{
    const int wholeBytes = width / bitsPerByte;
    const int restBits = width % bitsPerByte;
    for (int b = 0; b < wholeBytes; ++b, rgb += bitsPerByte * rgbBytes) {
        unsigned int byte = 0;
        for (int k = 0; k < bitsPerByte; ++k)
            byte = (byte << 1) | unsigned(levelOf(rgb + k * rgbBytes) > level);
        bits[b] = static_cast<unsigned char>(byte) ^ invert;
    }
    if (restBits > 0) {
        unsigned int byte = 0;
        for (int k = 0; k < restBits; ++k)
            byte = (byte << 1) | unsigned(levelOf(rgb + k * rgbBytes) > level);
        byte <<= bitsPerByte - restBits;
        bits[wholeBytes] = static_cast<unsigned char>(byte) ^ invert;
    }
}

#ifdef __SSE2__

void RowConverter::toGrey(const unsigned char* rgb, unsigned char* grey, int width, unsigned char invert)
{
    const __m128i reciprocal = _mm_set1_epi16(static_cast<short>(reciprocalOf100));
    const __m128i flip = _mm_set1_epi8(static_cast<char>(invert));
    const LaneWeights weights = laneWeights();
    const auto block = [&](int x) {
        __m128i levels[levelsPerBlock];
        levelsOfBlock(weights, rgb + std::ptrdiff_t(rgbBytes) * x, levels);
        const auto quotient = [&](__m128i level) {
            return _mm_srli_epi16(_mm_mulhi_epu16(level, reciprocal), reciprocalShiftAfterHighHalf);
        };
        __m128i low;
        __m128i high;
        inPixelOrder(_mm_packus_epi16(quotient(levels[0]), quotient(levels[1])),
                     _mm_packus_epi16(quotient(levels[2]), quotient(levels[3])), low, high);
        auto* out = reinterpret_cast<__m128i*>(grey + x);
        _mm_storeu_si128(out, _mm_xor_si128(low, flip));
        _mm_storeu_si128(out + 1, _mm_xor_si128(high, flip));
    };
    if (width < blockPixels) {
        toGreyPortable(rgb, grey, width, invert);
        return;
    }
    // The last block ends with the row and may overlap the one before: it writes the same bytes
    // again. One call of block keeps it inlined.
    const int last = width - blockPixels;
    for (int x = 0;; x = std::min(x + blockPixels, last)) {
        block(x);
        if (x == last)
            break;
    }
}

void RowConverter::toLineArt(const unsigned char* rgb, unsigned char* bits, int width, int level,
                             unsigned char invert)
{
    // Levels are 0 … maximumLevel, so clamping the threshold to -1 … maximumLevel keeps every
    // comparison as it was and fits a signed 16-bit lane.
    const int clamped = std::clamp(level, -1, maximumLevel);
    const __m128i threshold = _mm_set1_epi16(static_cast<short>(clamped));
    const std::uint32_t invertWord = invert * invertInEveryByte;
    const LaneWeights weights = laneWeights();
    // x is a multiple of 8, so that the block starts at a byte of bits.
    const auto block = [&](int x) {
        __m128i levels[levelsPerBlock];
        levelsOfBlock(weights, rgb + std::ptrdiff_t(rgbBytes) * x, levels);
        const auto isWhite = [&](__m128i level) { return _mm_cmpgt_epi16(level, threshold); };
        __m128i low;
        __m128i high;
        inPixelOrder(_mm_packs_epi16(isWhite(levels[0]), isWhite(levels[1])),
                     _mm_packs_epi16(isWhite(levels[2]), isWhite(levels[3])), low, high);
        const auto first = std::uint32_t(_mm_movemask_epi8(reversedInEachHalf(low)));
        const auto second = std::uint32_t(_mm_movemask_epi8(reversedInEachHalf(high)));
        // x86 is little-endian: the low byte of the word is the first byte of the block.
        const std::uint32_t word = (first | (second << bitsPerMask)) ^ invertWord;
        std::memcpy(bits + x / bitsPerByte, &word, sizeof word);
    };
    int x = 0;
    if (width >= blockPixels) {
        // The last block starts at the last byte boundary that leaves room for it and may overlap
        // the one before: it writes the same bytes again. One call of block keeps it inlined.
        const int last = (width - blockPixels) / bitsPerByte * bitsPerByte;
        for (;; x = std::min(x + blockPixels, last)) {
            block(x);
            if (x == last)
                break;
        }
        x += blockPixels;
    }
    toLineArtPortable(rgb + std::ptrdiff_t(rgbBytes) * x, bits + x / bitsPerByte, width - x, level, invert);
}

#else

void RowConverter::toGrey(const unsigned char* rgb, unsigned char* grey, int width, unsigned char invert)
{
    toGreyPortable(rgb, grey, width, invert);
}

void RowConverter::toLineArt(const unsigned char* rgb, unsigned char* bits, int width, int level,
                             unsigned char invert)
{
    toLineArtPortable(rgb, bits, width, level, invert);
}

#endif
