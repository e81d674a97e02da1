/*
 * Equalizes 8-bit bitmaps by turning the histogram between two limits into a look-up table for
 * each channel. filterRep() checks the format and hands over to the base class; convertData()
 * counts all rows first and maps them in a second pass, since no table can be built before the
 * last row is counted. setValuesForToView() does its own count of luminance for the diagram and
 * leaves the tables of the last run alone. Both ways use the limits kept by setMinAndMaxValue()
 * and the same equalizationMap().
 */
#include "filters/equalization/FilterHistogramEqua.h"

#include "filters/equalization/DiagramView.h"
#include "platform/image/BitmapImageRep.h"

#include <algorithm>
#include <cstring>
#include <mutex>

namespace {
using Histogram = std::array<qint64, 256>;
} // namespace

FilterHistogramEqua::FilterHistogramEqua() = default;
FilterHistogramEqua::~FilterHistogramEqua() = default;

// Keeps 0 <= minVal <= maxVal <= 255, which equalizationMap() needs because it indexes 256 entries
// without checking. The lower limit is settled first, as the upper is compared with it: (200, 100)
// gives 200 and 200, (300, 100) gives 0 and 100.
void FilterHistogramEqua::setMinAndMaxValue(int lower, int upper)
{
    if (lower < 0 || lower > 255)
        lower = 0;
    if (upper < lower)
        upper = lower;
    if (upper > 255)
        upper = 255;
    minVal = lower;
    maxVal = upper;
}

bool FilterHistogramEqua::acceptsRep(const BitmapImageRep* rep)
{
    if (!rep || rep->bitsPerSample() != 8)
        return false;
    const int samples = rep->samplesPerPixel();
    if (samples == 1)
        return rep->colorSamples() == 1;
    // Two samples, such as grey with alpha, end here and are refused, and so are four samples that
    // are all colour.
    return rep->colorSamples() == 3 && (samples == 3 || samples == 4);
}

std::array<uint8_t, 256> FilterHistogramEqua::equalizationMap(const qint64* h, int lower, int upper)
{
    // Starts at zero, so tones below the lower limit need no loop of their own.
    std::array<uint8_t, 256> map{};
    float total = 0.0f;
    for (int k = lower; k <= upper; ++k)
        total += float(h[k]);
    for (int k = upper + 1; k < 256; ++k)
        map[size_t(k)] = 255;
    // With no pixel between the limits there is nothing to divide by; the tones in the range then
    // stay 0.
    if (total > 0.0f) {
        float sum = 0.0f;
        for (int k = lower; k <= upper; ++k) {
            // The tone's own count is included, so the upper limit always reaches 255. With limits
            // 0 and 2 and counts 1, 1, 2 the shares are 0.25, 0.5 and 1, which give 64, 128 and
            // 255.
            sum += float(h[k]);
            const float value = sum / total * 255.0f + 0.5f;
            map[size_t(k)] = uint8_t(std::min(255, int(value)));
        }
    }
    return map;
}

std::shared_ptr<BitmapImageRep> FilterHistogramEqua::filterRep(const BitmapImageRep* rep)
{
    if (!acceptsRep(rep))
        return nullptr;
    return Filter::filterRep(rep);
}

bool FilterHistogramEqua::convertData(const unsigned char* src, unsigned char* dst, int width, int height, int code,
                                      int bytesPerRow)
{
    // channels is how many samples are counted and mapped, stride how many bytes a pixel takes;
    // they differ for code 32, whose fourth byte is stepped over.
    int channels;
    int stride;
    switch (code) {
    case 8: channels = 1; stride = 1; break;
    case 24: channels = 3; stride = 3; break;
    case 32: channels = 3; stride = 4; break;
    default: return false;
    }
    const int used = width * stride;

    // First pass: each band counts into its own histograms, added up under a lock; integer sums
    // do not depend on how the rows were split.
    std::array<Histogram, 3> hist{};
    std::mutex merge;
    const bool counted = runBands(height, bytesPerRow, [&](int first, int end) {
        std::array<Histogram, 3> local{};
        for (int y = first; y < end; ++y) {
            const unsigned char* s = src + qsizetype(y) * bytesPerRow;
            if (channels == 1) {
                for (int x = 0; x < width; ++x)
                    ++local[0][s[x]];
            } else {
                for (int i = 0; i < used; i += stride) {
                    ++local[0][s[i]];
                    ++local[1][s[i + 1]];
                    ++local[2][s[i + 2]];
                }
            }
        }
        std::lock_guard<std::mutex> lock(merge);
        for (int c = 0; c < channels; ++c)
            for (int k = 0; k < 256; ++k)
                hist[size_t(c)][size_t(k)] += local[size_t(c)][size_t(k)];
    }, 0.0f, 0.5f);
    // Leaving here keeps dst unwritten and the tables as the previous run left them.
    if (!counted)
        return false;

    // Grey fills the first table only; clearing all three keeps table(1) and table(2) from showing
    // an earlier RGB run.
    for (auto& lut : eightBitLut)
        lut.fill(0);
    for (int c = 0; c < channels; ++c)
        eightBitLut[size_t(c)] = equalizationMap(hist[size_t(c)].data(), minVal, maxVal);

    // Second pass: every sample through its channel's table; padding is copied so that the new
    // bitmap holds no undefined bytes.
    const auto& l0 = eightBitLut[0];
    const auto& l1 = eightBitLut[1];
    const auto& l2 = eightBitLut[2];
    // The tables are only read from here on and each row is written at its own offset, so this
    // pass needs no lock.
    return runBands(height, bytesPerRow, [&](int first, int end) {
        for (int y = first; y < end; ++y) {
            const unsigned char* s = src + qsizetype(y) * bytesPerRow;
            unsigned char* d = dst + qsizetype(y) * bytesPerRow;
            if (stride == 1) {
                for (int x = 0; x < width; ++x)
                    d[x] = l0[s[x]];
            } else if (stride == 3) {
                for (int i = 0; i < used; i += 3) {
                    d[i] = l0[s[i]];
                    d[i + 1] = l1[s[i + 1]];
                    d[i + 2] = l2[s[i + 2]];
                }
            } else {
                for (int i = 0; i < used; i += 4) {
                    d[i] = l0[s[i]];
                    d[i + 1] = l1[s[i + 1]];
                    d[i + 2] = l2[s[i + 2]];
                    d[i + 3] = s[i + 3];
                }
            }
            // bytesPerRow must be at least used, or the difference would turn into a huge size_t.
            std::memcpy(d + used, s + used, size_t(bytesPerRow - used));
        }
    }, 0.5f, 1.0f);
}

bool FilterHistogramEqua::setValuesForToView(const BitmapImageRep* rep, DiagramView* view)
{
    if (!rep)
        return false;
    if (!acceptsRep(rep)) {
        if (view)
            view->clearValues();
        return false;
    }
    const int width = rep->pixelsWide();
    const int height = rep->pixelsHigh();
    const int samples = rep->samplesPerPixel();
    const int bytesPerRow = rep->bytesPerRow();
    const qsizetype plane = rep->bytesPerPlane();
    const unsigned char* data = rep->bitmapData();
    Histogram h1{};
    for (int y = 0; y < height; ++y) {
        const qsizetype row = qsizetype(y) * bytesPerRow;
        if (samples == 1) {
            for (int x = 0; x < width; ++x)
                ++h1[data[row + x]];
        } else if (rep->isPlanar()) {
            // All three pointers stand at the same row, each one plane further on, so one x reads
            // the three samples of a pixel.
            const unsigned char* r = data + row;
            const unsigned char* g = r + plane;
            const unsigned char* b = g + plane;
            // The weights add up to 100 and the 50 rounds to nearest: white gives 25550 / 100 =
            // 255, the last valid index, and pure red 7700 / 100 = 77.
            for (int x = 0; x < width; ++x)
                ++h1[size_t((30 * r[x] + 59 * g[x] + 11 * b[x] + 50) / 100)];
        } else {
            const unsigned char* s = data + row;
            for (int x = 0; x < width; ++x, s += samples)
                ++h1[size_t((30 * s[0] + 59 * s[1] + 11 * s[2] + 50) / 100)];
        }
    }
    // One map is made from the luminance counts, whereas convertData() makes a separate one for
    // each RGB channel.
    const std::array<uint8_t, 256> map = equalizationMap(h1.data(), minVal, maxVal);
    Histogram h2{};
    // Several tones can land on the same output value, so counts are added, not assigned; the
    // total number of pixels stays the same.
    for (int k = 0; k < 256; ++k)
        h2[map[size_t(k)]] += h1[size_t(k)];
    if (view)
        view->setValuesAndCount(h1.data(), h2.data(), 256);
    return true;
}
