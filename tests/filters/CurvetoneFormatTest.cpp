// The Curvetone look-up on every bitmap format the image model holds, against tables worked out
// here sample by sample; the curve editor's reshaping operations.

#include "filters/curvetone/CurveView.h"
#include "filters/curvetone/FilterCurvetone.h"
#include "platform/image/BitmapImageRep.h"
#include "platform/image/ColorSpaceNames.h"

#include <gtest/gtest.h>
#include <random>

namespace {

// The samples count includes alpha, which is the last sample when alpha is true. Four samples
// without alpha mean three colours and a carried sample that the filter must pass through
// unchanged.
struct Format {
    const char* name;
    int bits;
    int samples;
    bool alpha;
    bool planar;
    QLatin1String space;
};

// An uneven curve, so that a wrong table or channel shows.
int curveValue(int k)
{
    // The curve climbs from 40 at k = 0 to 254 at k = 234, then wraps to 0 at k = 235 and ends at
    // 39. The remainder keeps every value within 0 to 255 for use as a table entry.
    return (k * k / 255 + 40) % 256;
}

// Random bytes; colour at most alpha where there is alpha, as premultiplied data has it.
std::shared_ptr<BitmapImageRep> fixture(const Format& f, int wide, int high)
{
    auto rep = BitmapImageRep::create(wide, high, f.bits, f.samples, f.alpha, f.planar, f.space);
    if (!rep)
        return nullptr;
    // The fixed seed gives the same bytes on every run, so a failure can be repeated.
    std::mt19937 random(42);
    unsigned char* data = rep->bitmapData();
    for (qsizetype i = 0; i < rep->totalBytes(); ++i)
        data[i] = uint8_t(random());
    if (f.alpha) {
        const qsizetype plane = rep->bytesPerPlane();
        for (int y = 0; y < high; ++y)
            for (int x = 0; x < wide; ++x) {
                // Planar data keeps each sample in a plane of its own, bytesPerPlane apart; meshed
                // data keeps a pixel's samples side by side. Returning a reference lets the code
                // below both read and write through it.
                auto at = [&](int s) -> unsigned char& {
                    return f.planar ? data[s * plane + y * rep->bytesPerRow() + x]
                                    : data[y * rep->bytesPerRow() + x * f.samples + s];
                };
                unsigned char& a = at(f.samples - 1);
                // Alpha must be settled before the colours are reduced, since they are limited by
                // it. Random bytes alone would seldom give 255, and opaque pixels take a separate
                // path in expectedSample.
                if (x % 3 == 0)
                    a = 255; // opaque pixels too
                // The remainder lies in 0 to a: with a = 100, a colour of 150 becomes 49. With a =
                // 0 the divisor is 1, so the colour becomes 0 and no division by zero can occur.
                for (int s = 0; s < f.samples - 1; ++s)
                    at(s) = uint8_t(at(s) % (a + 1));
            }
    }
    return rep;
}

// One sample of the expected result, worked out from the definition of each format.
int expectedSample(const Format& f, const int* lut[3], int value, int sample, int alphaValue)
{
    // Alpha is left out before the colours are counted: RGBA has 4 - 1 = 3 colours, and grey with
    // alpha has 2 - 1 = 1. A single colour uses the first table.
    const int colours = f.samples - (f.alpha ? 1 : 0) >= 3 ? 3 : 1;
    if (sample >= colours)
        return value; // alpha or a carried sample
    const int* table = lut[colours == 1 ? 0 : sample];
    if (!f.alpha || alphaValue == 255)
        return table[value];
    // This has to stand before the division by alpha below.
    if (alphaValue == 0)
        return 0;
    // The table works on straight tones, so the value is divided by alpha, looked up and
    // multiplied back, rounding both times. Value 50 with alpha 100 gives straight 128; the
    // falling table turns that into 127, and (127 * 100 + 127) / 255 gives 50.
    const int straight = std::min(255, (value * 255 + alphaValue / 2) / alphaValue);
    return (table[straight] * alphaValue + 127) / 255;
}

class CurvetoneFormats : public ::testing::TestWithParam<Format> {};

TEST_P(CurvetoneFormats, EverySampleGoesThroughItsTable)
{
    const Format f = GetParam();
    constexpr int wide = 37, high = 23;
    auto source = fixture(f, wide, high);
    ASSERT_TRUE(source) << f.name;
    // A deep copy, compared with the source once both runs are done.
    const QByteArray before(reinterpret_cast<const char*>(source->bitmapData()), source->totalBytes());

    int curve[256], green[256];
    for (int k = 0; k < 256; ++k) {
        curve[k] = curveValue(k);
        green[k] = 255 - k;
    }
    FilterCurvetone filter;
    filter.init();
    // Red off: red keeps its tones, grey takes the lowest channel given a curve (green).
    filter.setValuesRedGreenBlue(nullptr, green, curve);
    // A channel passed as nullptr keeps its tones, so its expected table maps each value to
    // itself.
    int identity[256];
    for (int k = 0; k < 256; ++k)
        identity[k] = k;
    const int* rgb[3] = {identity, green, curve};
    const int* grey[3] = {green, green, green};
    // The same colour count as in expectedSample decides here: three colour samples get a table
    // each, while grey formats get the green table in all three places.
    const int* const* luts = f.samples - (f.alpha ? 1 : 0) >= 3 ? rgb : grey;

    // The picture is only 37 by 23, so the minimum band size is lowered to one byte to let it be
    // split among seven threads. Both runs are held to the same expected samples, so a band edge
    // that went wrong would show.
    for (int threads : {1, 7}) {
        Filter::setThreadCount(threads);
        Filter::setMinimumBandBytes(1);
        auto result = filter.filterRep(source.get());
        ASSERT_TRUE(result) << f.name;
        EXPECT_EQ(result->bytesPerRow(), source->bytesPerRow());
        EXPECT_EQ(result->isPlanar(), source->isPlanar());
        EXPECT_EQ(result->colorSpaceName(), source->colorSpaceName());
        EXPECT_EQ(result->size(), source->size());
        const unsigned char* s = source->bitmapData();
        const unsigned char* d = result->bitmapData();
        const qsizetype plane = source->bytesPerPlane();
        const int bpr = source->bytesPerRow();
        int wrong = 0;
        for (int y = 0; y < high; ++y)
            for (int x = 0; x < wide; ++x) {
                if (f.bits < 8) {
                    const int maxValue = (1 << f.bits) - 1;
                    // Packed pixels start at the high end of the byte. With 2 bits, pixel 5 begins
                    // at bit 10, which is byte 1 with a shift of 8 - 2 - 2 = 4.
                    const int bit = x * f.bits;
                    const int shift = 8 - f.bits - bit % 8;
                    const int p = (s[y * bpr + bit / 8] >> shift) & maxValue;
                    const bool inverted = f.space == NSCalibratedBlackColorSpace;
                    // The pixel is widened to a tone of 0 to 255, looked up and rounded back. A
                    // 2-bit 1 is tone 85, which becomes 170 and then (170 * 3 + 127) / 255 = 2. In
                    // the black space the scale runs the other way, so a clear 1-bit pixel is tone
                    // 255, maps to 0 and must come out set.
                    const int tone = (inverted ? maxValue - p : p) * 255 / maxValue;
                    const int mapped = (green[tone] * maxValue + 127) / 255;
                    const int want = inverted ? maxValue - mapped : mapped;
                    wrong += ((d[y * bpr + bit / 8] >> shift) & maxValue) != want;
                    continue;
                }
                auto at = [&](const unsigned char* base, int k) {
                    return f.planar ? base[k * plane + y * bpr + x] : base[y * bpr + x * f.samples + k];
                };
                // Alpha is read from the source, because the expected value depends on the alpha
                // the colours were premultiplied with.
                const int a = f.alpha ? at(s, f.samples - 1) : 255;
                // The cast only fits the pointer to the parameter type of expectedSample, which
                // reads the tables and writes nothing.
                for (int k = 0; k < f.samples; ++k)
                    wrong += at(d, k) != expectedSample(f, const_cast<const int**>(luts), at(s, k), k, a);
            }
        EXPECT_EQ(wrong, 0) << f.name << " on " << threads << " threads";
        // The bytes after a row's last pixel are the source's.
        const int usedBits = wide * (f.planar ? f.bits : f.bits * f.samples);
        // Rows that end inside a byte are passed over: 37 pixels of 1, 2 or 4 bits take 37, 74 or
        // 148 bits, none of them a multiple of 8.
        if (usedBits % 8 == 0) {
            for (int y = 0; y < high; ++y) {
                for (int i = usedBits / 8; i < bpr; ++i)
                    EXPECT_EQ(d[y * bpr + i], s[y * bpr + i]);
            }
        }
    }
    // Both settings are static and would otherwise carry over into whichever test runs next in the
    // same program.
    Filter::setThreadCount(0);
    Filter::setMinimumBandBytes(0);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(source->bitmapData()), source->totalBytes()), before)
        << "the source is left as it was";
}

// The name of each format becomes part of its test's name, so names must be unique and made of
// letters and digits only, as GoogleTest requires.
INSTANTIATE_TEST_SUITE_P(
    AllFormats, CurvetoneFormats,
    ::testing::Values(Format{"grey8", 8, 1, false, false, NSCalibratedWhiteColorSpace},
                      Format{"grey8black", 8, 1, false, false, NSCalibratedBlackColorSpace},
                      Format{"bw1white", 1, 1, false, false, NSCalibratedWhiteColorSpace},
                      Format{"bw1black", 1, 1, false, false, NSCalibratedBlackColorSpace},
                      Format{"grey2", 2, 1, false, false, NSCalibratedWhiteColorSpace},
                      Format{"grey4", 4, 1, false, false, NSCalibratedWhiteColorSpace},
                      Format{"greyAlpha", 8, 2, true, false, NSCalibratedWhiteColorSpace},
                      Format{"greyAlphaPlanar", 8, 2, true, true, NSCalibratedWhiteColorSpace},
                      Format{"rgb", 8, 3, false, false, NSCalibratedRGBColorSpace},
                      Format{"rgbPlanar", 8, 3, false, true, NSCalibratedRGBColorSpace},
                      Format{"rgba", 8, 4, true, false, NSCalibratedRGBColorSpace},
                      Format{"rgbaPlanar", 8, 4, true, true, NSCalibratedRGBColorSpace},
                      Format{"rgbCarried", 8, 4, false, false, NSCalibratedRGBColorSpace},
                      Format{"rgbCarriedPlanar", 8, 4, false, true, NSCalibratedRGBColorSpace}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Curvetone, PackedColourIsRefused)
{
    // Creating the bitmap succeeds with three 4-bit samples per pixel, so the null result comes
    // from the filter and not from a missing source.
    auto rep = BitmapImageRep::create(8, 8, 4, 3, false, false, NSCalibratedRGBColorSpace);
    ASSERT_TRUE(rep);
    FilterCurvetone filter;
    filter.init();
    EXPECT_EQ(filter.filterRep(rep.get()), nullptr);
    EXPECT_EQ(filter.filterRep(nullptr), nullptr);
}

TEST(Curvetone, GreyTakesTheLowestChannelGivenACurve)
{
    int curve[256];
    for (int k = 0; k < 256; ++k)
        curve[k] = 255 - k;
    FilterCurvetone filter;
    // Red is nullptr, so the first channel with a curve is green, index 1. The second call gives
    // red a curve as well, which must move the index back to 0 and fill that table: 255 - 10 =
    // 245.
    filter.setValuesRedGreenBlue(nullptr, curve, nullptr);
    EXPECT_EQ(filter.lastSetLutIndex(), 1);
    filter.setValuesRedGreenBlue(curve, curve, curve);
    EXPECT_EQ(filter.lastSetLutIndex(), 0);
    EXPECT_EQ(filter.table(0)[10], 245);
}

TEST(CurveViewOperations, ReshapingKeepsItsFixedPoints)
{
    int v[256];
    CurveView::resetTheValues(v);
    CurveView::contrastTheValues(v, true);
    EXPECT_EQ(v[0], 0);
    EXPECT_EQ(v[255], 255);
    EXPECT_EQ(v[100], 97);

    int flat[256];
    // With all values equal, the span between the highest and lowest is 0. Contrast has nothing to
    // stretch then and must leave the 77 alone.
    std::fill(flat, flat + 256, 77);
    CurveView::contrastTheValues(flat, true);
    EXPECT_EQ(flat[0], 77);

    int smooth[256];
    // A zigzag of 20 at even and 220 at odd places, with a mean of 120. Smoothing must lift the 20
    // at place 100 to between 60 and 180 yet leave both ends exactly as they were.
    for (int k = 0; k < 256; ++k)
        smooth[k] = (k % 2) * 200 + 20;
    CurveView::slipperyTheValues(smooth);
    EXPECT_EQ(smooth[0], 20);
    EXPECT_EQ(smooth[255], 220);
    EXPECT_GT(smooth[100], 60);
    EXPECT_LT(smooth[100], 180);

    // The contrast step above changed v, so it is reset before brightening. The low end then rises
    // to 2, while 255 is already the top of the range and must not go past it.
    CurveView::resetTheValues(v);
    CurveView::brightenTheValues(v, true);
    EXPECT_EQ(v[0], 2);
    EXPECT_EQ(v[255], 255);
}

} // namespace
