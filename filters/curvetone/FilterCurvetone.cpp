/*
 * Fills one 256-entry table per colour channel and maps a bitmap's samples through them into a new
 * bitmap of the same layout. filterRep checks the format, allocates the result and passes the
 * pixels to convertPacked or convertEightBit; if either returns false, the result is dropped and
 * the caller gets null. Both converters give runBands a function for a range of rows. That
 * function only reads the source and the tables and only writes its own rows, so no band depends
 * on another.
 */
#include "filters/curvetone/FilterCurvetone.h"

#include "platform/image/BitmapImageRep.h"
#include "platform/image/ColorSpaceNames.h"

#include <algorithm>
#include <cstring>

FilterCurvetone::FilterCurvetone()
{
    // Three nulls turn the zero-filled tables into identities; until then they would map every
    // tone to 0.
    setValuesRedGreenBlue(nullptr, nullptr, nullptr);
}

FilterCurvetone::~FilterCurvetone() = default;

void FilterCurvetone::setValuesRedGreenBlue(const int* red, const int* green, const int* blue)
{
    const int* curves[3] = {red, green, blue};
    // Counting down lets the lowest channel be the last to set lastSetLut: curves for 1 and 2 set
    // it to 2, then to 1. With three nulls it keeps its old value, but all tables are then
    // identical, so the choice makes no difference.
    for (int channel = 2; channel >= 0; --channel) {
        std::array<uint8_t, 256>& lut = eightBitLut[size_t(channel)];
        if (const int* curve = curves[channel]) {
            // Values outside 0..255 wrap and are not clamped: 256 becomes 0 and -1 becomes 255.
            for (int k = 0; k < 256; ++k)
                lut[size_t(k)] = uint8_t(curve[k] & 0xff);
            lastSetLut = channel;
        } else {
            for (int k = 0; k < 256; ++k)
                lut[size_t(k)] = uint8_t(k);
        }
    }
}

std::shared_ptr<BitmapImageRep> FilterCurvetone::filterRep(const BitmapImageRep* rep)
{
    if (!rep)
        return nullptr;
    const int bits = rep->bitsPerSample();
    // convertPacked treats every group of bits in a byte as a grey tone, so depths below 8 are
    // accepted only with a single sample per pixel.
    const bool packedGrey = bits < 8 && rep->samplesPerPixel() == 1;
    if (bits != 8 && !packedGrey)
        return nullptr;
    // The source's row and pixel strides are passed on because both converters use the same
    // offsets for source and result.
    std::shared_ptr<BitmapImageRep> result =
        BitmapImageRep::create(rep->pixelsWide(), rep->pixelsHigh(), bits, rep->samplesPerPixel(), rep->hasAlpha(),
                               rep->isPlanar(), rep->colorSpaceName(), rep->bytesPerRow(), rep->bitsPerPixel());
    if (!result)
        return nullptr;
    const bool ok = packedGrey ? convertPacked(rep, result.get()) : convertEightBit(rep, result.get());
    if (!ok)
        return nullptr;
    // The size is held apart from the pixel dimensions and isn't among the arguments of create, so
    // it has to be copied separately.
    result->setSize(rep->size());
    return result;
}

bool FilterCurvetone::convertPacked(const BitmapImageRep* rep, BitmapImageRep* result)
{
    const int bits = rep->bitsPerSample();
    const int perByte = 8 / bits;
    const int maxValue = (1 << bits) - 1;
    // In the black colour space a larger value is darker.
    const bool inverted = rep->colorSpaceName() == NSCalibratedBlackColorSpace;
    const std::array<uint8_t, 256>& lut = eightBitLut[size_t(lastSetLut)];
    // Sixteen entries hold all tones of a 4-bit pixel.
    uint8_t pixelMap[16];
    for (int p = 0; p <= maxValue; ++p) {
        // For 2 bits the maximum is 3, so pixel 1 has tone 85, and an identity table returns it as
        // (85 * 3 + 127) / 255 = 1. In the inverted case pixel 1 is looked up as 2, tone 170,
        // comes back as 2 and is turned back into 1. The 127 rounds to the nearest step.
        const int tone = (inverted ? maxValue - p : p) * 255 / maxValue;
        const int mapped = (lut[size_t(tone)] * maxValue + 127) / 255;
        pixelMap[p] = uint8_t(inverted ? maxValue - mapped : mapped);
    }
    // Maps all pixels of a byte in one look-up, so the row loop needs no bit shifting.
    uint8_t byteMap[256];
    for (int b = 0; b < 256; ++b) {
        int out = 0;
        for (int i = 0; i < perByte; ++i) {
            // The leftmost pixel sits in the highest bits: with 2 bits per pixel the shifts are 6,
            // 4, 2 and 0.
            const int shift = 8 - bits * (i + 1);
            out |= pixelMap[(b >> shift) & maxValue] << shift;
        }
        byteMap[b] = uint8_t(out);
    }
    const int width = rep->pixelsWide();
    const int bytesPerRow = rep->bytesPerRow();
    const int wholeBytes = width / perByte;
    const int restPixels = width % perByte;
    // The bits after the last pixel of a row keep what the source had.
    const uint8_t restMask = uint8_t(0xff00 >> (restPixels * bits));
    const unsigned char* src = rep->bitmapData();
    unsigned char* dst = result->bitmapData();
    return runBands(rep->pixelsHigh(), bytesPerRow, [&](int first, int end) {
        for (int y = first; y < end; ++y) {
            const unsigned char* s = src + qsizetype(y) * bytesPerRow;
            unsigned char* d = dst + qsizetype(y) * bytesPerRow;
            for (int i = 0; i < wholeBytes; ++i)
                d[i] = byteMap[s[i]];
            int done = wholeBytes;
            if (restPixels) {
                d[done] = uint8_t((byteMap[s[done]] & restMask) | (s[done] & ~restMask));
                ++done;
            }
            // Copies the row's padding, starting after the partly used byte if there was one.
            std::memcpy(d + done, s + done, size_t(bytesPerRow - done));
        }
    });
}

namespace {
// A premultiplied colour sample through a table: unpremultiplied, looked up, premultiplied again.
inline uint8_t mapAssociated(const std::array<uint8_t, 256>& lut, unsigned value, unsigned alpha)
{
    if (alpha == 255)
        return lut[value];
    // A fully transparent pixel has no colour to recover, and the division below would be by zero.
    if (alpha == 0)
        return 0;
    // Value 64 at alpha 128 gives (16320 + 64) / 128 = 128 as the straight tone; an identity table
    // then leads back to (16384 + 127) / 255 = 64. The limit of 255 keeps the index inside the
    // table when a sample is larger than its alpha.
    const unsigned straight = std::min(255u, (value * 255 + alpha / 2) / alpha);
    return uint8_t((lut[straight] * alpha + 127) / 255);
}
} // namespace

bool FilterCurvetone::convertEightBit(const BitmapImageRep* rep, BitmapImageRep* result)
{
    const int width = rep->pixelsWide();
    const int height = rep->pixelsHigh();
    const int samples = rep->samplesPerPixel();
    const int colours = rep->colorSamples();
    const bool alpha = rep->hasAlpha();
    // Alpha follows directly after the colour samples, so its index is 1 for grey and 3 for RGB.
    const int alphaIndex = alpha ? colours : -1;
    const int bytesPerRow = rep->bytesPerRow();
    const qsizetype plane = rep->bytesPerPlane();
    if (colours != 1 && colours != 3)
        return false;
    const std::array<uint8_t, 256>* luts[3];
    // For grey all three pointers refer to the same table, so the loops below need no separate
    // grey case.
    for (int k = 0; k < 3; ++k)
        luts[k] = &eightBitLut[size_t(colours == 1 ? lastSetLut : k)];
    const unsigned char* src = rep->bitmapData();
    unsigned char* dst = result->bitmapData();

    if (rep->isPlanar()) {
        // Each step of y handles one row in every plane, so the row size given to runBands covers
        // all of them.
        const qsizetype rowBytes = qsizetype(bytesPerRow) * samples;
        return runBands(height, rowBytes, [&](int first, int end) {
            for (int y = first; y < end; ++y) {
                const qsizetype row = qsizetype(y) * bytesPerRow;
                const unsigned char* a = alpha ? src + alphaIndex * plane + row : nullptr;
                for (int k = 0; k < samples; ++k) {
                    const unsigned char* s = src + k * plane + row;
                    unsigned char* d = dst + k * plane + row;
                    // Alpha and carried planes are copied by the full row, padding included, so
                    // the tail copy below is skipped for them.
                    if (k >= colours) {
                        std::memcpy(d, s, size_t(bytesPerRow));
                        continue;
                    }
                    const std::array<uint8_t, 256>& lut = *luts[k];
                    if (a) {
                        for (int x = 0; x < width; ++x)
                            d[x] = mapAssociated(lut, s[x], a[x]);
                    } else {
                        for (int x = 0; x < width; ++x)
                            d[x] = lut[s[x]];
                    }
                    std::memcpy(d + width, s + width, size_t(bytesPerRow - width));
                }
            }
        });
    }

    const int used = width * samples;
    return runBands(height, bytesPerRow, [&](int first, int end) {
        const std::array<uint8_t, 256>& l0 = *luts[0];
        const std::array<uint8_t, 256>& l1 = *luts[1];
        const std::array<uint8_t, 256>& l2 = *luts[2];
        for (int y = first; y < end; ++y) {
            const unsigned char* s = src + qsizetype(y) * bytesPerRow;
            unsigned char* d = dst + qsizetype(y) * bytesPerRow;
            // The two common layouts without alpha avoid the per-sample tests of the general loop.
            if (samples == 3 && colours == 3) {
                for (int i = 0; i < used; i += 3) {
                    d[i] = l0[s[i]];
                    d[i + 1] = l1[s[i + 1]];
                    d[i + 2] = l2[s[i + 2]];
                }
            } else if (samples == 1) {
                for (int i = 0; i < used; ++i)
                    d[i] = l0[s[i]];
            } else {
                for (int i = 0; i < used; i += samples) {
                    // Without alpha, 255 makes mapAssociated a plain look-up. With four samples
                    // and i = 8, alpha is read from s[11].
                    const unsigned a = alpha ? s[i + alphaIndex] : 255u;
                    for (int k = 0; k < samples; ++k)
                        d[i + k] = k < colours ? mapAssociated(*luts[k], s[i + k], a) : s[i + k];
                }
            }
            std::memcpy(d + used, s + used, size_t(bytesPerRow - used));
        }
    });
}
