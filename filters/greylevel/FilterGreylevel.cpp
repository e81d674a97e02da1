/*
 * Stretches the tones of 8-bit grey or RGB bitmaps between a black and a white point, using one
 * table for all colour channels. The points come from setMinAndMaxValue() or are measured by
 * calcValuesFor(); neither rebuilds the table, which convertData() does at the start of each run.
 * filterRep() creates the result, passes what convertData() cannot see in raw bytes (premultiplied
 * alpha, black polarity) through two members, and clears them afterwards. Because points, table
 * and these members belong to the object, one object can serve only one run at a time.
 */
#include "filters/greylevel/FilterGreylevel.h"

#include "platform/image/BitmapImageRep.h"
#include "platform/image/ColorSpaceNames.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

namespace {
bool validPoint(int v)
{
    return v >= 0 && v <= 255;
}

// A premultiplied colour sample through the table: unpremultiplied, looked up, premultiplied again.
inline uint8_t mapAssociated(const std::array<uint8_t, 256>& lut, unsigned value, unsigned alpha)
{
    // Opaque pixels need no division, and alpha 0 must be caught before it becomes the divisor.
    if (alpha == 255)
        return lut[value];
    if (alpha == 0)
        return 0;
    // Both divisions round to nearest. Value 64 at alpha 128 gives 16384 / 128 = 128; if the table
    // turns that into 200, the stored result is 25727 / 255 = 100. The min keeps the index inside
    // the table when a sample is larger than its alpha: 200 at alpha 100 would give 510.
    const unsigned straight = std::min(255u, (value * 255 + alpha / 2) / alpha);
    return uint8_t((lut[straight] * alpha + 127) / 255);
}
} // namespace

FilterGreylevel::FilterGreylevel()
{
    // With the default points 0 and 255 this gives the identity table, so table() is usable before
    // the first run.
    updateLuts();
}

FilterGreylevel::~FilterGreylevel() = default;

// Only stores the points, with 0 <= minVal <= maxVal <= 255; table() shows them after updateLuts()
// or the next convertData(). White is compared with the corrected black: (200, 100) gives 200 and
// 200, (300, 100) gives 0 and 100.
void FilterGreylevel::setMinAndMaxValue(int black, int white)
{
    minVal = validPoint(black) ? black : 0;
    if (white < minVal)
        maxVal = minVal;
    else
        maxVal = validPoint(white) ? white : 255;
}

void FilterGreylevel::updateLuts()
{
    const int b = minVal;
    const int w = maxVal;
    // Equal points would divide by zero below; the table becomes a hard step instead, with the
    // point itself already at 255.
    if (b == w) {
        for (int k = 0; k < 256; ++k)
            monoLut[size_t(k)] = k < b ? 0 : 255;
        return;
    }
    // With points 50 and 200 the slope is 1.7: tone 100 gives 170 - 85 + 0.5 = 85.5, stored as 85.
    // Tones outside the points run below 0 or above 255 and are clamped.
    const float s = 255.0f / float(w - b);
    for (int k = 0; k < 256; ++k) {
        const float v = s * float(k) - s * float(b) + 0.5f;
        monoLut[size_t(k)] = uint8_t(std::clamp(int(std::floor(v)), 0, 255));
    }
}

bool FilterGreylevel::takesFormat(const BitmapImageRep* rep)
{
    if (!rep || rep->bitsPerSample() != 8)
        return false;
    const int samples = rep->samplesPerPixel();
    // The single sample has to be a grey tone; one marked as alpha is refused.
    if (samples == 1)
        return !rep->hasAlpha() && (rep->colorSpaceName() == NSCalibratedWhiteColorSpace ||
                                    rep->colorSpaceName() == NSCalibratedBlackColorSpace);
    return rep->colorSpaceName() == NSCalibratedRGBColorSpace && (samples == 3 || samples == 4) &&
           rep->colorSamples() == 3;
}

std::shared_ptr<BitmapImageRep> FilterGreylevel::filterRep(const BitmapImageRep* rep)
{
    // A refused format is no stopped run, whatever the last run was.
    runBands(0, 1, [](int, int) {});
    if (!takesFormat(rep))
        return nullptr;
    // The result is requested with the source's layout and row length, because convertData() walks
    // both buffers with the same bytesPerRow and plane offsets.
    std::shared_ptr<BitmapImageRep> result = BitmapImageRep::create(
        rep->pixelsWide(), rep->pixelsHigh(), 8, rep->samplesPerPixel(), rep->hasAlpha(), rep->isPlanar(),
        rep->colorSpaceName(), rep->bytesPerRow(), rep->bitsPerPixel());
    if (!result)
        return nullptr;
    m_associatedAlpha = rep->hasAlpha();
    m_inverted = rep->colorSpaceName() == NSCalibratedBlackColorSpace;
    int code = rep->samplesPerPixel() * 8;
    // One-sample bitmaps keep code 8 even when planar, since a single plane is laid out just like
    // meshed grey.
    if (rep->isPlanar() && code > 8)
        ++code; // 25, 33: the planes one after another
    const bool ok = convertData(rep->bitmapData(), result->bitmapData(), rep->pixelsWide(), rep->pixelsHigh(),
                                code, rep->bytesPerRow());
    // Reset on success and failure alike, so that a direct call of convertData() takes the fourth
    // sample as plain data and grey as white-based.
    m_associatedAlpha = false;
    m_inverted = false;
    // The partly written result is dropped here; the caller never sees it.
    if (!ok)
        return nullptr;
    result->setSize(rep->size());
    return result;
}

bool FilterGreylevel::convertData(const unsigned char* src, unsigned char* dst, int width, int height,
                                  int code, int bytesPerRow)
{
    if (code != 8 && code != 24 && code != 25 && code != 32 && code != 33)
        return false;
    // The points may have changed since the table was last built, so it is rebuilt before use.
    updateLuts();
    std::array<uint8_t, 256> lut = monoLut;
    // With points 50 and 200, a stored 155 is tone 100, which maps to 85 and is stored as 170. The
    // turned table is a local copy, so table() still shows tones.
    if (m_inverted) // a larger value is darker: the points are tones
        for (int k = 0; k < 256; ++k)
            lut[size_t(k)] = uint8_t(255 - monoLut[size_t(255 - k)]);
    const qsizetype plane = qsizetype(bytesPerRow) * height;

    if (code == 25 || code == 33) {
        // Alpha is read from the source at the same row and column as the colour sample; the
        // fourth plane of dst is not filled until all colour planes are done.
        const unsigned char* alpha = code == 33 && m_associatedAlpha ? src + 3 * plane : nullptr;
        for (int k = 0; k < 3; ++k) {
            const unsigned char* s = src + k * plane;
            unsigned char* d = dst + k * plane;
            // Each plane is a run of its own and covers a third of the progress; a failed one ends
            // the whole conversion.
            const bool ok = runBands(
                height, bytesPerRow,
                [&](int first, int end) {
                    for (int y = first; y < end; ++y) {
                        const qsizetype row = qsizetype(y) * bytesPerRow;
                        if (alpha) {
                            for (int x = 0; x < width; ++x)
                                d[row + x] = mapAssociated(lut, s[row + x], alpha[row + x]);
                        } else {
                            for (int x = 0; x < width; ++x)
                                d[row + x] = lut[s[row + x]];
                        }
                        std::memcpy(d + row + width, s + row + width, size_t(bytesPerRow - width));
                    }
                },
                float(k) / 3.0f, float(k + 1) / 3.0f);
            if (!ok)
                return false;
        }
        // The whole plane is copied in one go, row padding included.
        if (code == 33)
            std::memcpy(dst + 3 * plane, src + 3 * plane, size_t(plane));
        return true;
    }

    const int samples = code / 8;
    const int used = width * samples;
    const bool associated = samples == 4 && m_associatedAlpha;
    return runBands(height, bytesPerRow, [&](int first, int end) {
        for (int y = first; y < end; ++y) {
            const unsigned char* s = src + qsizetype(y) * bytesPerRow;
            unsigned char* d = dst + qsizetype(y) * bytesPerRow;
            if (samples != 4) {
                // One table for every channel: the row is one run of samples.
                for (int i = 0; i < used; ++i)
                    d[i] = lut[s[i]];
            } else if (associated) {
                for (int i = 0; i < used; i += 4) {
                    const unsigned a = s[i + 3];
                    d[i] = mapAssociated(lut, s[i], a);
                    d[i + 1] = mapAssociated(lut, s[i + 1], a);
                    d[i + 2] = mapAssociated(lut, s[i + 2], a);
                    d[i + 3] = uint8_t(a);
                }
            } else {
                for (int i = 0; i < used; i += 4) {
                    d[i] = lut[s[i]];
                    d[i + 1] = lut[s[i + 1]];
                    d[i + 2] = lut[s[i + 2]];
                    d[i + 3] = s[i + 3];
                }
            }
            std::memcpy(d + used, s + used, size_t(bytesPerRow - used));
        }
    });
}

bool FilterGreylevel::calcValuesFor(const BitmapImageRep* rep)
{
    if (!rep)
        return false;
    minVal = 255;
    maxVal = 0;
    if (!takesFormat(rep))
        return false;
    const int width = rep->pixelsWide();
    const int samples = rep->samplesPerPixel();
    // A single-sample bitmap is read as plain rows whatever its planar flag says.
    const bool planar = rep->isPlanar() && samples > 1;
    const bool inverted = rep->colorSpaceName() == NSCalibratedBlackColorSpace;
    const int bytesPerRow = rep->bytesPerRow();
    const qsizetype plane = rep->bytesPerPlane();
    const unsigned char* data = rep->bitmapData();
    int darkest = 255;
    int brightest = 0;
    std::mutex merge;
    // Measuring is never stopped: it reads and changes nothing.
    BarController* bar = barController;
    barController = nullptr;
    runBands(rep->pixelsHigh(), qsizetype(bytesPerRow) * (planar ? 3 : 1), [&](int first, int end) {
        // The extremes start reversed, so the first pixel sets both, and a band without pixels
        // changes nothing when merged.
        int lo = 255;
        int hi = 0;
        for (int y = first; y < end; ++y) {
            const unsigned char* row = data + qsizetype(y) * bytesPerRow;
            if (samples == 1) {
                for (int x = 0; x < width; ++x) {
                    lo = std::min<int>(lo, row[x]);
                    hi = std::max<int>(hi, row[x]);
                }
                continue;
            }
            for (int x = 0; x < width; ++x) {
                const int r = planar ? row[x] : row[x * samples];
                const int g = planar ? row[plane + x] : row[x * samples + 1];
                const int b = planar ? row[2 * plane + x] : row[x * samples + 2];
                // Weighted and rounded in integers: (10, 20, 30) gives 1860 / 100 = 18. The points
                // are thus luminances, although the table is later applied to each channel: pure
                // blue counts as only 28.
                const int luminance = (30 * r + 59 * g + 11 * b + 50) / 100;
                lo = std::min(lo, luminance);
                hi = std::max(hi, luminance);
            }
        }
        // Taken once per band, after its pixels are done, so bands do not wait for each other
        // while measuring.
        std::lock_guard<std::mutex> lock(merge);
        darkest = std::min(darkest, lo);
        brightest = std::max(brightest, hi);
    });
    barController = bar;
    // Without pixels there is no darkest or brightest tone; the points stay at the 255 and 0 set
    // above.
    if (rep->pixelsWide() <= 0 || rep->pixelsHigh() <= 0)
        return false;
    // In a black colour space the largest stored value is the darkest tone, so the ends swap:
    // stored values 30 to 180 become points 75 and 225.
    if (inverted) {
        minVal = 255 - brightest;
        maxVal = 255 - darkest;
    } else {
        minVal = darkest;
        maxVal = brightest;
    }
    return true;
}
