/*
 * Shifts colour bytes through three 256-entry tables, one per channel. filterRep() checks the
 * bitmap's layout, allocates a result with the same layout and calls convertData(), once for a
 * meshed bitmap or once per colour plane for a planar one. The plane number and the alpha
 * arrangement pass between the two in member fields, so one object handles one filterRep() run at
 * a time. convertData() rebuilds the tables from the current parameters and then works through the
 * rows in bands.
 */
#include "filters/huebalance/FilterRGBAdjust.h"

#include "platform/image/BitmapImageRep.h"

#include <algorithm>
#include <cmath>
#include <cstring>

FilterRGBAdjust::FilterRGBAdjust()
{
    createLuts();
}

FilterRGBAdjust::~FilterRGBAdjust() = default;

void FilterRGBAdjust::setValueRedGreenBlue(float red, float green, float blue)
{
    filterValR = red;
    filterValG = green;
    filterValB = blue;
}

// Truncating toward zero keeps the shift symmetric: 0 gives −63, 1 gives 63, and 0.6 gives 12.7,
// hence 12.
int FilterRGBAdjust::offsetFor(float value)
{
    return int(std::trunc((value - 0.5f) * 127.0f));
}

// Clamping holds the ends: with an offset of 12 entry 250 becomes 255, and with −12 entry 5
// becomes 0. New parameters show in table() only after this has run.
void FilterRGBAdjust::createLuts()
{
    const float values[3] = {filterValR, filterValG, filterValB};
    for (int c = 0; c < 3; ++c) {
        const int offset = offsetFor(values[c]);
        for (int k = 0; k < 256; ++k)
            eightBitLut[size_t(c)][size_t(k)] = uint8_t(std::clamp(k + offset, 0, 255));
    }
}

std::shared_ptr<BitmapImageRep> FilterRGBAdjust::filterRep(const BitmapImageRep* rep)
{
    if (!rep)
        return nullptr;
    const int code = rep->bitsPerSample() * rep->samplesPerPixel();
    // 8-bit RGB only: 1-, 2- and 4-bit colour and grey of any depth are not shifted.
    if ((code != 24 && code != 32) || rep->bitsPerSample() != 8 || rep->colorSamples() != 3)
        return nullptr;
    std::shared_ptr<BitmapImageRep> result =
        BitmapImageRep::create(rep->pixelsWide(), rep->pixelsHigh(), rep->bitsPerSample(), rep->samplesPerPixel(),
                               rep->hasAlpha(), rep->isPlanar(), rep->colorSpaceName(), rep->bytesPerRow(),
                               rep->bitsPerPixel());
    if (!result)
        return nullptr;
    createLuts();
    const int width = rep->pixelsWide();
    const int height = rep->pixelsHigh();
    const int bytesPerRow = rep->bytesPerRow();
    const qsizetype plane = rep->bytesPerPlane();
    const unsigned char* src = rep->bitmapData();
    unsigned char* dst = result->bitmapData();
    bool ok = true;
    if (rep->isPlanar()) {
        // The alpha plane follows the three colour planes. A fourth plane that is not alpha leaves
        // the pointer null, so the colour is shifted without any division.
        alphaPlane = rep->hasAlpha() ? src + 3 * plane : nullptr;
        meshedAlpha = false;
        // Each plane is a run of its own, reporting from 0 again.
        for (int k = 0; k < 3 && ok; ++k) {
            currentColor = k;
            ok = convertData(src + k * plane, dst + k * plane, width, height, 8, bytesPerRow);
        }
        if (ok && code == 32)
            std::memcpy(dst + 3 * plane, src + 3 * plane, size_t(plane));
    } else {
        alphaPlane = nullptr;
        meshedAlpha = rep->hasAlpha();
        ok = convertData(src, dst, width, height, code, bytesPerRow);
    }
    // Cleared so that a later direct call of convertData() neither reads this bitmap's alpha nor
    // takes a fourth sample for alpha.
    alphaPlane = nullptr;
    meshedAlpha = false;
    if (!ok)
        return nullptr;
    result->setSize(rep->size());
    return result;
}

namespace {
// A premultiplied colour sample through a table: unpremultiplied, shifted, premultiplied again.
inline uint8_t mapAssociated(const uint8_t* lut, unsigned value, unsigned alpha)
{
    if (alpha == 255)
        return lut[value];
    // Also keeps the division below from dividing by zero.
    if (alpha == 0)
        return 0;
    // Rounded division, capped in case a sample is larger than its alpha. With value 64, alpha 128
    // and an offset of 12, the straight value is 128, the shifted one 140 and the stored one 70.
    const unsigned straight = std::min(255u, (value * 255 + alpha / 2) / alpha);
    return uint8_t((lut[straight] * alpha + 127) / 255);
}
} // namespace

bool FilterRGBAdjust::convertData(const unsigned char* src, unsigned char* dst, int width, int height, int code,
                                  int bytesPerRow)
{
    if (code != 8 && code != 24 && code != 32)
        return false;
    const int samples = code / 8;
    const int used = width * samples;
    // The padding copy that ends each row relies on used being no larger than bytesPerRow.
    if (width < 0 || height < 0 || used > bytesPerRow)
        return false;
    // Built before the bands start, so that they only read the tables.
    createLuts();
    const uint8_t* l0 = eightBitLut[0].data();
    const uint8_t* l1 = eightBitLut[1].data();
    const uint8_t* l2 = eightBitLut[2].data();
    const uint8_t* plane = eightBitLut[size_t(std::clamp(currentColor, 0, 2))].data();
    const unsigned char* alpha = alphaPlane;
    const bool associated = meshedAlpha && code == 32;
    return runBands(height, bytesPerRow, [&](int first, int end) {
        for (int y = first; y < end; ++y) {
            // Widened before multiplying, because the byte offset in a large bitmap can exceed an
            // int.
            const qsizetype row = qsizetype(y) * bytesPerRow;
            const unsigned char* s = src + row;
            unsigned char* d = dst + row;
            if (code == 8) {
                if (alpha) {
                    // Alpha rows have the same stride as colour rows, so one offset finds both.
                    const unsigned char* a = alpha + row;
                    for (int x = 0; x < width; ++x)
                        d[x] = mapAssociated(plane, s[x], a[x]);
                } else {
                    for (int x = 0; x < width; ++x)
                        d[x] = plane[s[x]];
                }
            } else if (code == 24) {
                for (int i = 0; i < used; i += 3) {
                    d[i] = l0[s[i]];
                    d[i + 1] = l1[s[i + 1]];
                    d[i + 2] = l2[s[i + 2]];
                }
            } else if (associated) {
                for (int i = 0; i < used; i += 4) {
                    const unsigned a = s[i + 3];
                    d[i] = mapAssociated(l0, s[i], a);
                    d[i + 1] = mapAssociated(l1, s[i + 1], a);
                    d[i + 2] = mapAssociated(l2, s[i + 2], a);
                    d[i + 3] = uint8_t(a);
                }
            } else {
                for (int i = 0; i < used; i += 4) {
                    d[i] = l0[s[i]];
                    d[i + 1] = l1[s[i + 1]];
                    d[i + 2] = l2[s[i + 2]];
                    d[i + 3] = s[i + 3];
                }
            }
            // Row padding keeps what the source had.
            std::memcpy(d + used, s + used, size_t(bytesPerRow - used));
        }
    });
}
