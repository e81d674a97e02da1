#include "app/filter/RotateFilter.h"

#include "app/filter/ParallelBands.h"
#include "platform/image/BitmapImageRep.h"

#include <QtGlobal>
#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstdint>
#include <cstring>
#include <vector>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#endif

namespace {

constexpr int BitsPerByte = 8;
// The widest packed pixel the bit-by-bit copy takes: 4 bits × 5 samples is the model's widest.
constexpr int MaximumPackedBits = 24;
// A square tile of whole-byte pixels: 64 × 64 pixels of up to 4 bytes read plus as many written
// stay within a core's first-level cache.
constexpr int TileSide = 64;
// Rows are handed out to threads in bands of about this many bytes, enough to outweigh the hand-out.
constexpr qsizetype BandBytes = 256 * 1024;

struct Plane {
    const unsigned char* src;
    unsigned char* dst;
    int bitsPerPixel;
    qsizetype srcBytesPerRow;
    qsizetype dstBytesPerRow;
    int width;  // of the source
    int height; // of the source
    RotateFilter::Transform transform;

    int dstWidth() const { return RotateFilter::swapsSides(transform) ? height : width; }
    int dstHeight() const { return RotateFilter::swapsSides(transform) ? width : height; }
    const unsigned char* srcRow(int y) const { return src + qsizetype(y) * srcBytesPerRow; }
    unsigned char* dstRow(int y) const { return dst + qsizetype(y) * dstBytesPerRow; }
};

// The source pixel that lands on destination pixel (x, y).
inline void sourceOf(const Plane& p, int x, int y, int& sx, int& sy)
{
    switch (p.transform) {
    case RotateFilter::RotateRight:
        sx = y;
        sy = p.height - 1 - x;
        break;
    case RotateFilter::RotateLeft:
        sx = p.width - 1 - y;
        sy = x;
        break;
    case RotateFilter::Rotate180:
        sx = p.width - 1 - x;
        sy = p.height - 1 - y;
        break;
    case RotateFilter::FlipHorizontal:
        sx = p.width - 1 - x;
        sy = y;
        break;
    case RotateFilter::FlipVertical:
        sx = x;
        sy = p.height - 1 - y;
        break;
    }
}

// Destination rows per band for rows of rowBytes bytes.
int rowsPerBand(qsizetype rowBytes)
{
    return int(std::clamp<qsizetype>(BandBytes / std::max<qsizetype>(rowBytes, 1), 1, 1 << 20));
}

void clearTail(unsigned char* row, qsizetype used, qsizetype total)
{
    if (total > used)
        std::memset(row + used, 0, size_t(total - used));
}

// --- Whole-byte pixels ---

template <int N>
inline void copyPixel(unsigned char* d, const unsigned char* s, int n)
{
    if constexpr (N > 0)
        std::memcpy(d, s, N);
    else
        std::memcpy(d, s, size_t(n));
}

// Rows mirrored left to right (FlipHorizontal, and Rotate180 from the row at the other end).
template <int N>
void mirrorRows(const Plane& p, int n, int first, int end)
{
    for (int y = first; y < end; ++y) {
        const unsigned char* s = p.srcRow(p.transform == RotateFilter::Rotate180 ? p.height - 1 - y : y) +
                                 qsizetype(p.width - 1) * n;
        unsigned char* d = p.dstRow(y);
        for (int x = 0; x < p.width; ++x, d += n, s -= n)
            copyPixel<N>(d, s, n);
        clearTail(p.dstRow(y), qsizetype(p.width) * n, p.dstBytesPerRow);
    }
}

// Quarter turns, tile by tile: destination rows first … end, in tiles of TileSide columns.
// Destination row y reads source column y (RotateRight) or width − 1 − y (RotateLeft), walking the
// source rows down or up; a tile's source rows stay in the cache for all of its rows. The source
// rows of the next tile are fetched ahead: the processor's own prefetching does not follow a walk
// down a column strip.
template <int N>
void turnRows(const Plane& p, int n, int first, int end)
{
    const unsigned char* const src = p.src;
    unsigned char* const dst = p.dst;
    const qsizetype srcStride = p.srcBytesPerRow;
    const qsizetype dstStride = p.dstBytesPerRow;
    const int width = p.width;
    const int height = p.height;
    const int dstWidth = height;
    const bool right = p.transform == RotateFilter::RotateRight;
    const qsizetype step = right ? -srcStride : srcStride;
    constexpr int CacheLine = 64;
    for (int tileY = first; tileY < end; tileY += TileSide) {
        const int tileEnd = std::min(end, tileY + TileSide);
        // The source columns of these rows, as a strip of bytes.
        const qsizetype stripStart = qsizetype(right ? tileY : width - tileEnd) * n;
        const qsizetype stripBytes = qsizetype(tileEnd - tileY) * n;
        for (int tileX = 0; tileX < dstWidth; tileX += TileSide) {
            const int count = std::min(TileSide, dstWidth - tileX);
            for (int i = tileX + TileSide; i < std::min(dstWidth, tileX + 2 * TileSide); ++i) {
                const unsigned char* line = src + qsizetype(right ? height - 1 - i : i) * srcStride + stripStart;
                for (qsizetype b = 0; b < stripBytes; b += CacheLine)
                    __builtin_prefetch(line + b);
                __builtin_prefetch(line + stripBytes - 1);
            }
            const qsizetype sy = right ? height - 1 - tileX : tileX;
            for (int y = tileY; y < tileEnd; ++y) {
                const qsizetype sx = right ? y : width - 1 - y;
                const unsigned char* s = src + sy * srcStride + sx * n;
                unsigned char* d = dst + qsizetype(y) * dstStride + qsizetype(tileX) * n;
                for (int i = 0; i < count; ++i, d += n, s += step)
                    copyPixel<N>(d, s, n);
            }
        }
        for (int y = tileY; y < tileEnd; ++y)
            clearTail(dst + qsizetype(y) * dstStride, qsizetype(dstWidth) * n, dstStride);
    }
}

template <int N>
void transformBytes(const Plane& p, int n)
{
    const int dstHeight = p.dstHeight();
    const qsizetype rowBytes = qsizetype(p.dstWidth()) * n;
    switch (p.transform) {
    case RotateFilter::FlipVertical:
        ParallelBands::run(dstHeight, rowsPerBand(rowBytes), [&p, rowBytes](int first, int end) {
            for (int y = first; y < end; ++y) {
                std::memcpy(p.dstRow(y), p.srcRow(p.height - 1 - y), size_t(rowBytes));
                clearTail(p.dstRow(y), rowBytes, p.dstBytesPerRow);
            }
        });
        break;
    case RotateFilter::FlipHorizontal:
    case RotateFilter::Rotate180:
        ParallelBands::run(dstHeight, rowsPerBand(rowBytes),
                           [&p, n](int first, int end) { mirrorRows<N>(p, n, first, end); });
        break;
    case RotateFilter::RotateRight:
    case RotateFilter::RotateLeft: {
        // Bands of whole tiles, so that no two threads share a tile.
        const int tiles = (dstHeight + TileSide - 1) / TileSide;
        const int tilesPerBand = std::max(1, rowsPerBand(rowBytes) / TileSide);
        ParallelBands::run(tiles, tilesPerBand, [&p, n, dstHeight](int first, int end) {
            turnRows<N>(p, n, first * TileSide, std::min(dstHeight, end * TileSide));
        });
        break;
    }
    }
}

// --- 1-bit quarter turns: 8 × 8 blocks of bits transposed in a 64-bit word ---

// One round of the 64 × 64 transpose: swaps the off-diagonal J × J quarters of every 2J × 2J
// sub-block. Mask selects the low J bits of each 2J-bit group. With SSE2 two rows go at once.
template <int J, std::uint64_t Mask>
inline void transposeRound(std::uint64_t a[64])
{
#if defined(__SSE2__)
    const __m128i mask = _mm_set1_epi64x(static_cast<long long>(Mask));
    if constexpr (J >= 2) {
        for (int base = 0; base < 64; base += 2 * J) {
            for (int i = 0; i < J; i += 2) {
                auto* px = reinterpret_cast<__m128i*>(a + base + i);
                auto* py = reinterpret_cast<__m128i*>(a + base + i + J);
                __m128i x = _mm_loadu_si128(px);
                __m128i y = _mm_loadu_si128(py);
                const __m128i t = _mm_and_si128(_mm_xor_si128(x, _mm_srli_epi64(y, J)), mask);
                x = _mm_xor_si128(x, t);
                y = _mm_xor_si128(y, _mm_slli_epi64(t, J));
                _mm_storeu_si128(px, x);
                _mm_storeu_si128(py, y);
            }
        }
    } else {
        // Neighbouring rows pair up: the even rows of two pairs in one register, the odd in another.
        for (int k = 0; k < 64; k += 4) {
            auto* p0 = reinterpret_cast<__m128i*>(a + k);
            auto* p1 = reinterpret_cast<__m128i*>(a + k + 2);
            const __m128i v0 = _mm_loadu_si128(p0);
            const __m128i v1 = _mm_loadu_si128(p1);
            __m128i x = _mm_unpacklo_epi64(v0, v1);
            __m128i y = _mm_unpackhi_epi64(v0, v1);
            const __m128i t = _mm_and_si128(_mm_xor_si128(x, _mm_srli_epi64(y, 1)), mask);
            x = _mm_xor_si128(x, t);
            y = _mm_xor_si128(y, _mm_slli_epi64(t, 1));
            _mm_storeu_si128(p0, _mm_unpacklo_epi64(x, y));
            _mm_storeu_si128(p1, _mm_unpackhi_epi64(x, y));
        }
    }
#else
    for (int k = 0; k < 64; k = (k + J + 1) & ~J) {
        const std::uint64_t t = (a[k] ^ (a[k + J] >> J)) & Mask;
        a[k] ^= t;
        a[k + J] ^= t << J;
    }
#endif
}

// Transposes a 64 × 64 block of bits in place: a[r] is row r, its most significant bit column 0.
inline void transpose64(std::uint64_t a[64])
{
    transposeRound<32, 0x00000000FFFFFFFFULL>(a);
    transposeRound<16, 0x0000FFFF0000FFFFULL>(a);
    transposeRound<8, 0x00FF00FF00FF00FFULL>(a);
    transposeRound<4, 0x0F0F0F0F0F0F0F0FULL>(a);
    transposeRound<2, 0x3333333333333333ULL>(a);
    transposeRound<1, 0x5555555555555555ULL>(a);
}

// A 64 × 64 block of bits inside the page: row r of the block (the destination column r) is the
// 8 bytes at in + r × inStep, and block column c goes to the 8 bytes at out + c × outStep (the
// destination row c) as it lies in memory, the first pixel the top bit of the first byte.
using WholeBlockTurn = void (*)(const unsigned char* in, qsizetype inStep, unsigned char* out, qsizetype outStep);

void turnBlockPortable(const unsigned char* in, qsizetype inStep, unsigned char* out, qsizetype outStep)
{
    std::uint64_t a[64];
    for (int r = 0; r < 64; ++r) {
        std::memcpy(&a[r], in + r * inStep, 8);
        if constexpr (std::endian::native == std::endian::little)
            a[r] = __builtin_bswap64(a[r]);
    }
    transpose64(a);
    for (int c = 0; c < 64; ++c) {
        if constexpr (std::endian::native == std::endian::little)
            a[c] = __builtin_bswap64(a[c]);
        std::memcpy(out + c * outStep, &a[c], 8);
    }
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
// The same four rows at a time where the processor has 256-bit integer registers (checked at run
// time): half the instructions of the two-row rounds, and the byte swaps done as shuffles.
template <int J>
__attribute__((target("avx2"))) inline void swapQuarters(__m256i& x, __m256i& y, __m256i mask)
{
    const __m256i t = _mm256_and_si256(_mm256_xor_si256(x, _mm256_srli_epi64(y, J)), mask);
    x = _mm256_xor_si256(x, t);
    y = _mm256_xor_si256(y, _mm256_slli_epi64(t, J));
}

// One round on the block held in sixteen registers (v[q]: rows 4q … 4q + 3).
template <int J, std::uint64_t Mask>
__attribute__((target("avx2"))) inline void transposeRoundWide(__m256i v[16])
{
    const __m256i mask = _mm256_set1_epi64x(static_cast<long long>(Mask));
    if constexpr (J >= 4) {
        constexpr int D = J / 4; // registers between partners
#pragma GCC unroll 16
        for (int base = 0; base < 16; base += 2 * D)
#pragma GCC unroll 16
            for (int i = 0; i < D; ++i)
                swapQuarters<J>(v[base + i], v[base + i + D], mask);
    } else {
        // Eight rows in two registers, regrouped so that each row meets its partner.
#pragma GCC unroll 8
        for (int q = 0; q < 16; q += 2) {
            if constexpr (J == 2) {
                __m256i x = _mm256_permute2x128_si256(v[q], v[q + 1], 0x20); // rows 0, 1, 4, 5 of the eight
                __m256i y = _mm256_permute2x128_si256(v[q], v[q + 1], 0x31); // rows 2, 3, 6, 7
                swapQuarters<J>(x, y, mask);
                v[q] = _mm256_permute2x128_si256(x, y, 0x20);
                v[q + 1] = _mm256_permute2x128_si256(x, y, 0x31);
            } else {
                __m256i x = _mm256_unpacklo_epi64(v[q], v[q + 1]); // rows 0, 4, 2, 6
                __m256i y = _mm256_unpackhi_epi64(v[q], v[q + 1]); // rows 1, 5, 3, 7
                swapQuarters<J>(x, y, mask);
                v[q] = _mm256_unpacklo_epi64(x, y);
                v[q + 1] = _mm256_unpackhi_epi64(x, y);
            }
        }
    }
}

// The block goes from the source rows into registers four rows at a time, byte-swapped by a
// shuffle, through all six rounds without touching memory, and out swapped back.
__attribute__((target("avx2"))) void turnBlockAvx2(const unsigned char* in, qsizetype inStep, unsigned char* out,
                                                 qsizetype outStep)
{
    const __m256i order = _mm256_setr_epi8(7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2,
                                           1, 0, 15, 14, 13, 12, 11, 10, 9, 8);
    const auto word = [in, inStep](int r) {
        long long w;
        std::memcpy(&w, in + r * inStep, 8);
        return w;
    };
    __m256i v[16];
#pragma GCC unroll 16
    for (int q = 0; q < 16; ++q)
        v[q] = _mm256_shuffle_epi8(_mm256_set_epi64x(word(4 * q + 3), word(4 * q + 2), word(4 * q + 1), word(4 * q)),
                                   order);
    transposeRoundWide<32, 0x00000000FFFFFFFFULL>(v);
    transposeRoundWide<16, 0x0000FFFF0000FFFFULL>(v);
    transposeRoundWide<8, 0x00FF00FF00FF00FFULL>(v);
    transposeRoundWide<4, 0x0F0F0F0F0F0F0F0FULL>(v);
    transposeRoundWide<2, 0x3333333333333333ULL>(v);
    transposeRoundWide<1, 0x5555555555555555ULL>(v);
    alignas(32) std::uint64_t a[64];
#pragma GCC unroll 16
    for (int q = 0; q < 16; ++q)
        _mm256_store_si256(reinterpret_cast<__m256i*>(a + 4 * q), _mm256_shuffle_epi8(v[q], order));
    for (int c = 0; c < 64; ++c)
        std::memcpy(out + c * outStep, &a[c], 8);
}

// Where the processor has 512-bit byte permutes and the Galois-field instructions: an affine
// transform with the data as its matrix transposes each 8 × 8 block of bits in one instruction, so
// the block takes three byte and word shuffles instead of six rounds of shifts.
//   1. Eight rows per register; bytes regrouped so that each word holds one 8 × 8 block.
//   2. Each block transposed by the affine transform (the unit vectors, first pixel on top).
//   3. Words exchanged between the eight registers so that register b holds blocks (k, b).
//   4. Bytes regrouped again: word c of register b is destination row 8b + c.
constexpr std::uint64_t UnitVectorsFirstOnTop = 0x0102040810204080ULL; // bytes 0x80, 0x40, … 0x01

// GCC 12's AVX-512 headers start some results from a deliberately undefined register, which its
// own check for uninitialised values then reports.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif

// The eight words of v into eight destination rows, each from its half of a 128-bit lane.
__attribute__((target("avx512f"))) inline void storeEightRows(unsigned char* row, qsizetype step, __m512i v)
{
    const __m128i lanes[4] = {_mm512_castsi512_si128(v), _mm512_extracti32x4_epi32(v, 1),
                              _mm512_extracti32x4_epi32(v, 2), _mm512_extracti32x4_epi32(v, 3)};
    for (const __m128i pair : lanes) {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(row), pair);
        _mm_storeh_pd(reinterpret_cast<double*>(row + step), _mm_castsi128_pd(pair));
        row += 2 * step;
    }
}

__attribute__((target("avx512f,avx512bw,avx512vbmi,gfni"))) void turnBlockGfni(const unsigned char* in,
                                                                               qsizetype inStep, unsigned char* out,
                                                                               qsizetype outStep)
{
    // Byte 8b + r takes byte 8r + b: the 8 × 8 transpose of the bytes of eight words.
    alignas(64) static constexpr auto ByteTranspose = [] {
        std::array<unsigned char, 64> index{};
        for (int b = 0; b < 8; ++b)
            for (int r = 0; r < 8; ++r)
                index[size_t(8 * b + r)] = static_cast<unsigned char>(8 * r + b);
        return index;
    }();
    const __m512i bytes = _mm512_load_si512(ByteTranspose.data());
    const __m512i units = _mm512_set1_epi64(static_cast<long long>(UnitVectorsFirstOnTop));
    const auto word = [inStep](const unsigned char* row, int r) {
        long long w;
        std::memcpy(&w, row + r * inStep, 8);
        return w;
    };

    __m512i g[8];
#pragma GCC unroll 8
    for (int k = 0; k < 8; ++k) {
        // Eight rows: loads into the halves of four 128-bit registers beat a gather.
        const unsigned char* row = in + 8 * k * inStep;
        const __m128i r01 = _mm_insert_epi64(_mm_cvtsi64_si128(word(row, 0)), word(row, 1), 1);
        const __m128i r23 = _mm_insert_epi64(_mm_cvtsi64_si128(word(row, 2)), word(row, 3), 1);
        const __m128i r45 = _mm_insert_epi64(_mm_cvtsi64_si128(word(row, 4)), word(row, 5), 1);
        const __m128i r67 = _mm_insert_epi64(_mm_cvtsi64_si128(word(row, 6)), word(row, 7), 1);
        const __m512i rows = _mm512_inserti64x4(
            _mm512_castsi256_si512(_mm256_inserti128_si256(_mm256_castsi128_si256(r01), r23, 1)),
            _mm256_inserti128_si256(_mm256_castsi128_si256(r45), r67, 1), 1);
        g[k] = _mm512_gf2p8affine_epi64_epi8(units, _mm512_permutexvar_epi8(bytes, rows), 0);
    }

    // Words: h[b] word k = g[k] word b, in three steps of pairs, 128-bit lanes and halves.
    __m512i t[8];
#pragma GCC unroll 4
    for (int k = 0; k < 8; k += 2) {
        t[k] = _mm512_unpacklo_epi64(g[k], g[k + 1]);     // words 0, 2, 4, 6 of the pair
        t[k + 1] = _mm512_unpackhi_epi64(g[k], g[k + 1]); // words 1, 3, 5, 7
    }
    const __m512i lowPairs = _mm512_set_epi64(13, 12, 5, 4, 9, 8, 1, 0);
    const __m512i highPairs = _mm512_set_epi64(15, 14, 7, 6, 11, 10, 3, 2);
    __m512i u[8];
#pragma GCC unroll 2
    for (int k = 0; k < 8; k += 4) {
        u[k] = _mm512_permutex2var_epi64(t[k], lowPairs, t[k + 2]);      // words 0, 4 of four registers
        u[k + 1] = _mm512_permutex2var_epi64(t[k + 1], lowPairs, t[k + 3]); // words 1, 5
        u[k + 2] = _mm512_permutex2var_epi64(t[k], highPairs, t[k + 2]);    // words 2, 6
        u[k + 3] = _mm512_permutex2var_epi64(t[k + 1], highPairs, t[k + 3]); // words 3, 7
    }
#pragma GCC unroll 4
    for (int b = 0; b < 4; ++b) {
        storeEightRows(out + 8 * b * outStep, outStep,
                       _mm512_permutexvar_epi8(bytes, _mm512_shuffle_i64x2(u[b], u[b + 4], 0x44))); // words b
        storeEightRows(out + 8 * (b + 4) * outStep, outStep,
                       _mm512_permutexvar_epi8(bytes, _mm512_shuffle_i64x2(u[b], u[b + 4], 0xEE))); // words b + 4
    }
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#endif

// The fastest block turn the processor runs, unless a test or benchmark chose another.
std::atomic<int> chosenBitKernel{-1};

WholeBlockTurn wholeBlockTurn(RotateFilter::BitKernel kernel)
{
    switch (kernel) {
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    case RotateFilter::BitKernelGaloisField:
        return turnBlockGfni;
    case RotateFilter::BitKernelAvx2:
        return turnBlockAvx2;
#endif
    default:
        return turnBlockPortable;
    }
}

// 64 bits of packed pixels as a word, the first pixel most significant, from a row of `bytes`
// bytes; bytes past the row's end read as zero.
inline std::uint64_t loadBits(const unsigned char* row, qsizetype offset, qsizetype bytes)
{
    std::uint64_t word = 0;
    if (offset + 8 <= bytes) {
        std::memcpy(&word, row + offset, 8);
    } else {
        unsigned char part[8] = {};
        std::memcpy(part, row + offset, size_t(bytes - offset));
        std::memcpy(&word, part, 8);
    }
    if constexpr (std::endian::native == std::endian::little)
        word = __builtin_bswap64(word);
    return word;
}

// Stores the first pixel in the most significant bit; nothing past the row's `bytes` bytes.
inline void storeBits(unsigned char* row, qsizetype offset, qsizetype bytes, std::uint64_t word)
{
    if constexpr (std::endian::native == std::endian::little)
        word = __builtin_bswap64(word);
    if (offset + 8 <= bytes) {
        std::memcpy(row + offset, &word, 8);
    } else {
        unsigned char part[8];
        std::memcpy(part, &word, 8);
        std::memcpy(row + offset, part, size_t(bytes - offset));
    }
}

// 1-bit quarter turns go in tiles of StripGroups × BandWords blocks of 64 × 64 pixels, handed out
// to threads one at a time: a strip of 256 destination rows, which a thread fills 8 bytes at a
// time while reading 64 source rows from left to right, by bands of 2048 source rows (about 80
// tiles for an A4 page at 600 dpi, enough to keep every core busy to the end). Two threads share a
// destination cache line only where bands meet.
constexpr int StripGroups = 4;
constexpr int BandWords = 32;

struct BitTiles {
    int words;  // 64 source rows each
    int groups; // 64 source columns each
    int strips() const { return (groups + StripGroups - 1) / StripGroups; }
    int bands() const { return (words + BandWords - 1) / BandWords; }
    int count() const { return strips() * bands(); }
};

// The whole 64 × 64 block jg, g or one at the page's edges.
inline void turnBitBlock(const Plane& p, WholeBlockTurn turnBlock, int jg, int g)
{
    const qsizetype srcStride = p.srcBytesPerRow;
    const qsizetype dstStride = p.dstBytesPerRow;
    const int width = p.width;
    const int height = p.height;
    const bool right = p.transform == RotateFilter::RotateRight;
    const qsizetype srcBytes = (width + BitsPerByte - 1) / BitsPerByte;
    const qsizetype offset = 8 * qsizetype(g);
    const int rowsHere = std::min(64, width - 64 * g);
    // Destination column x comes from this source row.
    const auto sourceRow = [&](int x) -> const unsigned char* {
        const int sy = right ? height - 1 - x : x;
        return sy >= 0 && sy < height ? p.src + qsizetype(sy) * srcStride : nullptr;
    };
    if (64 * jg + 63 < height && 8 * qsizetype(jg) + 8 <= dstStride && offset + 8 <= srcBytes && rowsHere == 64) {
        unsigned char* out = p.dst + qsizetype(right ? 64 * g : width - 1 - 64 * g) * dstStride + 8 * qsizetype(jg);
        turnBlock(sourceRow(64 * jg) + offset, right ? -srcStride : srcStride, out, right ? dstStride : -dstStride);
        return;
    }
    std::uint64_t block[64];
    for (int r = 0; r < 64; ++r) {
        const unsigned char* row = sourceRow(64 * jg + r);
        block[r] = row ? loadBits(row, offset, srcBytes) : 0;
    }
    transpose64(block);
    for (int c = 0; c < rowsHere; ++c) {
        const int x = 64 * g + c; // the source column
        const int y = right ? x : width - 1 - x;
        storeBits(p.dst + qsizetype(y) * dstStride, 8 * qsizetype(jg), dstStride, block[c]);
    }
}

// 1-bit quarter turns in blocks of 64 × 64 pixels, tiles first … end. Destination column x' comes
// from source row height − 1 − x' (RotateRight) or x' (RotateLeft); source column x becomes
// destination row x (RotateRight) or width − 1 − x (RotateLeft). Rows outside the source read as
// zero, so a destination row's bits after its last pixel are clear; columns past the source's
// width (its padding) have no destination row and are left out.
void turnBits(const Plane& p, const BitTiles& tiles, int first, int end)
{
    const WholeBlockTurn turnBlock = wholeBlockTurn(RotateFilter::bitKernel());
    for (int tile = first; tile < end; ++tile) {
        const int strip = tile / tiles.bands();
        const int band = tile % tiles.bands();
        const int g0 = strip * StripGroups;
        const int g1 = std::min(tiles.groups, g0 + StripGroups);
        const int j0 = band * BandWords;
        const int j1 = std::min(tiles.words, j0 + BandWords);
        for (int jg = j0; jg < j1; ++jg)
            for (int g = g0; g < g1; ++g)
                turnBitBlock(p, turnBlock, jg, g);
        // The padding of these destination rows after their last word, by whoever writes that word.
        if (j1 == tiles.words) {
            const qsizetype used = std::min<qsizetype>(p.dstBytesPerRow, qsizetype(tiles.words) * 8);
            for (int x = 64 * g0; x < std::min(p.width, 64 * g1); ++x) {
                const int y = p.transform == RotateFilter::RotateRight ? x : p.width - 1 - x;
                clearTail(p.dstRow(y), used, p.dstBytesPerRow);
            }
        }
    }
}

// --- Packed pixels of 1, 2 or 4 bits mirrored 64 bits at a time ---

// The fields of `bits` bits in each byte of word put in the opposite order.
inline std::uint64_t reverseFieldsInBytes(std::uint64_t word, int bits)
{
    word = ((word >> 4) & 0x0F0F0F0F0F0F0F0FULL) | ((word & 0x0F0F0F0F0F0F0F0FULL) << 4);
    if (bits <= 2)
        word = ((word >> 2) & 0x3333333333333333ULL) | ((word & 0x3333333333333333ULL) << 2);
    if (bits == 1)
        word = ((word >> 1) & 0x5555555555555555ULL) | ((word & 0x5555555555555555ULL) << 1);
    return word;
}

// Keeps the first `bits` bits of a row of `bytes` bytes, clearing the rest of its last byte.
inline void maskLastByte(unsigned char* row, qsizetype bytes, qint64 bits)
{
    if (const int used = int(bits % BitsPerByte))
        row[bytes - 1] &= static_cast<unsigned char>(0xFF << (BitsPerByte - used));
}

// The row read backwards field by field is the mirrored row moved pad bits too far to the right
// (pad: the unused bits of its last byte). Word k of that reversed row, the first field most
// significant, is the 8 source bytes ending 8k bytes before the row's end, loaded least significant
// byte first with their fields reversed in each byte; bytes before the row's start read as zero.
// Destination word k takes it moved left by pad with the top bits of word k + 1, which also clears
// the bits after the row's last pixel.
void mirrorPackedRows(const Plane& p, int first, int end)
{
    const qint64 bits = qint64(p.width) * p.bitsPerPixel;
    const qsizetype bytes = qsizetype((bits + BitsPerByte - 1) / BitsPerByte);
    const int pad = int(bytes * BitsPerByte - bits);
    const qsizetype words = (bytes + 7) / 8;
    for (int y = first; y < end; ++y) {
        const unsigned char* s = p.srcRow(p.transform == RotateFilter::Rotate180 ? p.height - 1 - y : y);
        unsigned char* d = p.dstRow(y);
        const auto reversedWord = [s, bytes, &p](qsizetype k) -> std::uint64_t {
            const qsizetype endByte = bytes - 8 * k; // exclusive
            std::uint64_t word = 0;
            if (endByte >= 8) {
                std::memcpy(&word, s + endByte - 8, 8);
            } else if (endByte > 0) {
                unsigned char part[8] = {};
                std::memcpy(part + 8 - endByte, s, size_t(endByte));
                std::memcpy(&word, part, 8);
            }
            if constexpr (std::endian::native == std::endian::big)
                word = __builtin_bswap64(word);
            return reverseFieldsInBytes(word, p.bitsPerPixel);
        };
        const auto word = [pad](std::uint64_t here, std::uint64_t next) {
            return pad == 0 ? here : (here << pad) | (next >> (64 - pad));
        };
        if (p.transform == RotateFilter::Rotate180) {
            // Source rows upwards and each from its end: one stream down through memory.
            std::uint64_t here = reversedWord(0);
            for (qsizetype k = 0; k < words; ++k) {
                const std::uint64_t next = reversedWord(k + 1);
                storeBits(d, 8 * k, bytes, word(here, next));
                here = next;
            }
        } else {
            // Rows downwards: each read from its start, so that the reads are one stream up.
            std::uint64_t next = reversedWord(words);
            for (qsizetype k = words - 1; k >= 0; --k) {
                const std::uint64_t here = reversedWord(k);
                storeBits(d, 8 * k, bytes, word(here, next));
                next = here;
            }
        }
        clearTail(d, bytes, p.dstBytesPerRow);
    }
}

// --- Any packed pixel, one at a time ---

inline std::uint32_t packedPixel(const unsigned char* row, qsizetype rowBytes, qint64 bit, int bits)
{
    const qsizetype byte = qsizetype(bit / BitsPerByte);
    std::uint32_t word = 0;
    for (int k = 0; k < 4; ++k)
        word = (word << BitsPerByte) | (byte + k < rowBytes ? row[byte + k] : 0u);
    const int shift = 32 - int(bit % BitsPerByte) - bits;
    return (word >> shift) & ((1u << bits) - 1);
}

// ORs value into the row, whose bits there are clear.
inline void putPackedPixel(unsigned char* row, qsizetype rowBytes, qint64 bit, int bits, std::uint32_t value)
{
    const qsizetype byte = qsizetype(bit / BitsPerByte);
    const int shift = 32 - int(bit % BitsPerByte) - bits;
    const std::uint32_t word = value << shift;
    for (int k = 0; k < 4 && byte + k < rowBytes; ++k)
        row[byte + k] |= static_cast<unsigned char>(word >> (24 - BitsPerByte * k));
}

void transformPackedRows(const Plane& p, int first, int end)
{
    const int bits = p.bitsPerPixel;
    const int dstWidth = p.dstWidth();
    for (int y = first; y < end; ++y) {
        unsigned char* d = p.dstRow(y);
        std::memset(d, 0, size_t(p.dstBytesPerRow));
        for (int x = 0; x < dstWidth; ++x) {
            int sx = 0;
            int sy = 0;
            sourceOf(p, x, y, sx, sy);
            putPackedPixel(d, p.dstBytesPerRow, qint64(x) * bits, bits,
                           packedPixel(p.srcRow(sy), p.srcBytesPerRow, qint64(sx) * bits, bits));
        }
    }
}

void transformPacked(const Plane& p)
{
    const int dstHeight = p.dstHeight();
    const qsizetype rowBytes = (qint64(p.dstWidth()) * p.bitsPerPixel + BitsPerByte - 1) / BitsPerByte;
    const int band = rowsPerBand(rowBytes);
    const bool byteFields = p.bitsPerPixel == 1 || p.bitsPerPixel == 2 || p.bitsPerPixel == 4;

    if (p.transform == RotateFilter::FlipVertical) {
        ParallelBands::run(dstHeight, band, [&p, rowBytes](int first, int end) {
            for (int y = first; y < end; ++y) {
                std::memcpy(p.dstRow(y), p.srcRow(p.height - 1 - y), size_t(rowBytes));
                maskLastByte(p.dstRow(y), rowBytes, qint64(p.width) * p.bitsPerPixel);
                clearTail(p.dstRow(y), rowBytes, p.dstBytesPerRow);
            }
        });
    } else if (byteFields && (p.transform == RotateFilter::FlipHorizontal || p.transform == RotateFilter::Rotate180)) {
        ParallelBands::run(dstHeight, band, [&p](int first, int end) { mirrorPackedRows(p, first, end); });
    } else if (p.bitsPerPixel == 1) {
        const BitTiles tiles{(p.height + 63) / 64, (p.width + 63) / 64};
        ParallelBands::run(tiles.count(), 1, [&p, &tiles](int first, int end) { turnBits(p, tiles, first, end); });
    } else {
        ParallelBands::run(dstHeight, band, [&p](int first, int end) { transformPackedRows(p, first, end); });
    }
}

} // namespace

RotateFilter::Transform RotateFilter::inverse(Transform transform)
{
    switch (transform) {
    case RotateRight:
        return RotateLeft;
    case RotateLeft:
        return RotateRight;
    default:
        return transform; // a half turn and the mirrors undo themselves
    }
}

std::vector<RotateFilter::BitKernel> RotateFilter::availableBitKernels()
{
    std::vector<BitKernel> kernels{BitKernelPortable};
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    if (__builtin_cpu_supports("avx2"))
        kernels.push_back(BitKernelAvx2);
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
        __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("gfni"))
        kernels.push_back(BitKernelGaloisField);
#endif
    return kernels;
}

RotateFilter::BitKernel RotateFilter::bitKernel()
{
    int kernel = chosenBitKernel.load(std::memory_order_relaxed);
    if (kernel < 0) {
        kernel = availableBitKernels().back();
        chosenBitKernel.store(kernel, std::memory_order_relaxed);
    }
    return static_cast<BitKernel>(kernel);
}

void RotateFilter::setBitKernel(BitKernel kernel)
{
    const std::vector<BitKernel> kernels = availableBitKernels();
    if (std::find(kernels.begin(), kernels.end(), kernel) != kernels.end())
        chosenBitKernel.store(kernel, std::memory_order_relaxed);
}

bool RotateFilter::swapsSides(Transform transform)
{
    return transform == RotateRight || transform == RotateLeft;
}

std::shared_ptr<BitmapImageRep> RotateFilter::transformRep(const BitmapImageRep* rep, Transform transform)
{
    if (!rep) {
        qWarning("Rotate: No bitmap given!");
        return nullptr;
    }
    const bool swap = swapsSides(transform);
    // Bitmaps of more than a band are worked on several threads; small ones stay on this one.
    if (rep->totalBytes() > BandBytes)
        ParallelBands::wakeHelpers();
    std::shared_ptr<BitmapImageRep> result = BitmapImageRep::create(
        swap ? rep->pixelsHigh() : rep->pixelsWide(), swap ? rep->pixelsWide() : rep->pixelsHigh(),
        rep->bitsPerSample(), rep->samplesPerPixel(), rep->hasAlpha(), rep->isPlanar(), rep->colorSpaceName(), 0,
        rep->bitsPerPixel());
    if (!result) {
        qWarning("Rotate: Not enough memory for the turned bitmap!");
        return nullptr;
    }
    for (int k = 0; k < rep->numberOfPlanes(); ++k) {
        if (!convertData(rep->bitmapData() + k * rep->bytesPerPlane(), result->bitmapData() + k * result->bytesPerPlane(),
                         rep->bitsPerPixel(), rep->bytesPerRow(), result->bytesPerRow(), rep->pixelsWide(),
                         rep->pixelsHigh(), transform)) {
            qWarning("Rotate: Datatype not supported !");
            return nullptr;
        }
    }
    const QSizeF size = rep->size();
    result->setSize(swap ? size.transposed() : size);
    return result;
}

bool RotateFilter::convertData(const unsigned char* src, unsigned char* dst, int bitsPerPixel, int srcBytesPerRow,
                               int dstBytesPerRow, int width, int height, Transform transform)
{
    if (!src || !dst || width < 1 || height < 1 || bitsPerPixel < 1)
        return false;
    if (transform < RotateRight || transform > FlipVertical)
        return false;
    if (bitsPerPixel % BitsPerByte != 0 && bitsPerPixel > MaximumPackedBits)
        return false;
    const Plane plane{src, dst, bitsPerPixel, srcBytesPerRow, dstBytesPerRow, width, height, transform};
    if (qint64(srcBytesPerRow) * BitsPerByte < qint64(width) * bitsPerPixel ||
        qint64(dstBytesPerRow) * BitsPerByte < qint64(plane.dstWidth()) * bitsPerPixel)
        return false;

    if (bitsPerPixel % BitsPerByte != 0) {
        transformPacked(plane);
        return true;
    }
    const int n = bitsPerPixel / BitsPerByte;
    switch (n) {
    case 1:
        transformBytes<1>(plane, n);
        break;
    case 2:
        transformBytes<2>(plane, n);
        break;
    case 3:
        transformBytes<3>(plane, n);
        break;
    case 4:
        transformBytes<4>(plane, n);
        break;
    default:
        transformBytes<0>(plane, n);
        break;
    }
    return true;
}
