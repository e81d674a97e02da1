// The Greylevel filter against tables and pixels worked out here from the definition: a ramp
// through black point 64 and white point 192 on every format it takes, the formats it refuses,
// measuring the points from fixtures with known extremes, and the transfer line's corrections.

#include "filters/greylevel/FilterGreylevel.h"
#include "filters/greylevel/LineView.h"
#include "platform/image/BitmapImageRep.h"
#include "platform/image/ColorSpaceNames.h"

#include <cmath>
#include <gtest/gtest.h>

namespace {

// The expected table entry: tones stretched linearly from black b..white w over 0..255.
int stretched(int k, int b, int w)
{
    // Equal points leave no slope, and the division below would be by zero, so the line becomes a
    // step: with both at 100, 99 gives 0 and 100 gives 255.
    if (b == w)
        return k < b ? 0 : 255;
    // Slope of the line, then rounding to the nearest integer with halves going up. For 64 and 192
    // the slope is 1.9921875, so tone 128 gives 255 - 127.5 + 0.5 = 128. Tones outside the points
    // land below 0 or above 255 and are clamped.
    const float s = 255.0f / float(w - b);
    return std::clamp(int(std::floor(s * float(k) - s * float(b) + 0.5f)), 0, 255);
}

// The expected values are written out as literals and do not come from stretched(), so this test
// pins the table independently of the helper that the format tests rely on.
TEST(GreylevelTable, KnownPoints)
{
    FilterGreylevel filter;
    filter.init();
    struct {
        int b, w, k, expected;
    } cases[] = {
        {0, 255, 0, 0},      {0, 255, 77, 77},     {0, 255, 255, 255}, // identity
        {50, 200, 50, 0},    {50, 200, 125, 128},  {50, 200, 200, 255},
        {50, 200, 30, 0},    {50, 200, 230, 255},  // clamped
        {100, 100, 99, 0},   {100, 100, 100, 255}, // a hard threshold
        {64, 192, 128, 128}, {64, 192, 64, 0},     {64, 192, 192, 255},
    };
    for (const auto& c : cases) {
        // Setting the points is followed by an explicit updateLuts() because the table is read
        // directly here. The format tests leave that call out and expect filterRep() alone to use
        // the new points.
        filter.setMinAndMaxValue(c.b, c.w);
        filter.updateLuts();
        EXPECT_EQ(filter.table()[size_t(c.k)], c.expected) << c.b << ".." << c.w << " at " << c.k;
    }
}

TEST(GreylevelTable, PointsAreCorrected)
{
    FilterGreylevel filter;
    filter.init();
    struct {
        // The four corrections: a black point above 255 falls back to 0, a negative one is raised
        // to 0, a white point below black is raised to black (120, 80 becomes 120, 120), and a
        // white point above 255 is cut to 255.
        int b, w, black, white;
    } cases[] = {{300, 255, 0, 255}, {-4, 100, 0, 100}, {120, 80, 120, 120}, {10, 400, 10, 255}};
    for (const auto& c : cases) {
        filter.setMinAndMaxValue(c.b, c.w);
        EXPECT_EQ(filter.minFilterValue(), c.black);
        EXPECT_EQ(filter.maxFilterValue(), c.white);
    }
    // The line view must correct its points by the same rules as the filter, so that both agree on
    // the values: black 300 becomes 0, and white 20 under black 90 becomes 90.
    LineView view;
    view.setMinAndMaxValue(300, 40);
    EXPECT_EQ(view.minValue(), 0.0f);
    EXPECT_EQ(view.maxValue(), 40.0f);
    view.setMinAndMaxValue(90, 20);
    EXPECT_EQ(view.maxValue(), 90.0f);
}

// samples counts the fourth sample too. Four samples with alpha false mean a carried extra byte,
// which the filter has to copy unchanged. The name also becomes the test name, so it holds only
// letters.
struct Format {
    const char* name;
    int samples;
    bool alpha;
    bool planar;
    QLatin1String space;
};

// A ramp: every sample of row y, column x, sample s holds (x + 37 s + 11 y) mod 256; opaque
// alpha where there is alpha, so the expected result is the table alone.
std::shared_ptr<BitmapImageRep> ramp(const Format& f, int wide, int high)
{
    auto rep = BitmapImageRep::create(wide, high, 8, f.samples, f.alpha, f.planar, f.space);
    unsigned char* data = rep->bitmapData();
    // The offsets below use the row and plane sizes the rep reports, not sizes computed from the
    // width, so they hold whatever padding create() chose.
    const qsizetype plane = rep->bytesPerPlane();
    for (int y = 0; y < high; ++y)
        for (int x = 0; x < wide; ++x)
            for (int s = 0; s < f.samples; ++s) {
                // In planar data the sample picks the plane and x moves one byte; in meshed data x
                // moves a whole pixel and the sample is added.
                const qsizetype at = f.planar ? s * plane + qsizetype(y) * rep->bytesPerRow() + x
                                              : qsizetype(y) * rep->bytesPerRow() + x * f.samples + s;
                // For example x 10, y 2, sample 1 holds 10 + 37 + 22 = 69. The sum runs past 255
                // and is wrapped by the modulo.
                data[at] = f.alpha && s == f.samples - 1 ? 255 : uint8_t((x + 37 * s + 11 * y) % 256);
            }
    return rep;
}

class GreylevelFormats : public ::testing::TestWithParam<Format> {};

// Each byte of the result is compared with the value the definition gives for the source byte at
// the same offset, for every format in the list at the end of the suite.
TEST_P(GreylevelFormats, RampThroughBlack64White192)
{
    const Format f = GetParam();
    Filter::setMinimumBandBytes(64); // many bands, even on a small fixture
    // 300 columns are more than the 256 tones, so each colour sample passes through every possible
    // value within a single row.
    constexpr int wide = 300, high = 19;
    auto source = ramp(f, wide, high);
    // The byte array takes its own copy of the pixels, so the comparison after filtering shows
    // whether filterRep() wrote into its input.
    const QByteArray before(reinterpret_cast<const char*>(source->bitmapData()), source->totalBytes());
    FilterGreylevel filter;
    filter.init();
    filter.setMinAndMaxValue(64, 192);
    auto result = filter.filterRep(source.get());
    ASSERT_TRUE(result) << f.name;
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(source->bitmapData()), source->totalBytes()), before);
    // In the black colour space 0 is white, so the sample is turned round, stretched and turned
    // back: a stored 191 is tone 64, which goes to 0, and is stored as 255.
    const bool inverted = f.space == NSCalibratedBlackColorSpace;
    const qsizetype plane = source->bytesPerPlane();
    // Only grey or the three colours pass through the table. A fourth sample, alpha or carried, is
    // expected back as it was.
    const int colours = f.samples == 1 ? 1 : 3;
    for (int y = 0; y < high; ++y)
        for (int x = 0; x < wide; ++x)
            for (int s = 0; s < f.samples; ++s) {
                // The same offset reads both source and result, so the result must keep the row
                // bytes and plane size of the source.
                const qsizetype at = f.planar ? s * plane + qsizetype(y) * source->bytesPerRow() + x
                                              : qsizetype(y) * source->bytesPerRow() + x * f.samples + s;
                const int v = source->bitmapData()[at];
                int expected = v;
                if (s < colours)
                    expected = inverted ? 255 - stretched(255 - v, 64, 192) : stretched(v, 64, 192);
                // The assertion ends the test at the first wrong byte, where a plain expectation
                // could print thousands of lines.
                ASSERT_EQ(result->bitmapData()[at], expected)
                    << f.name << " x " << x << " y " << y << " s " << s;
            }
    // The band size is a static setting shared by all filters, so it is put back to 0 for the
    // tests that follow.
    Filter::setMinimumBandBytes(0);
}

INSTANTIATE_TEST_SUITE_P(Every, GreylevelFormats,
                         ::testing::Values(Format{"grey", 1, false, false, NSCalibratedWhiteColorSpace},
                                           Format{"black", 1, false, false, NSCalibratedBlackColorSpace},
                                           Format{"rgb", 3, false, false, NSCalibratedRGBColorSpace},
                                           Format{"rgbPlanar", 3, false, true, NSCalibratedRGBColorSpace},
                                           Format{"rgba", 4, true, false, NSCalibratedRGBColorSpace},
                                           Format{"rgbaPlanar", 4, true, true, NSCalibratedRGBColorSpace},
                                           Format{"rgbCarried", 4, false, false, NSCalibratedRGBColorSpace},
                                           Format{"rgbCarriedPlanar", 4, false, true,
                                                  NSCalibratedRGBColorSpace}),
                         [](const auto& info) { return std::string(info.param.name); });

// The table has to work on straight colour. Red 64 at alpha 128 is straight 128, which stays 128
// and is stored as (128 * 128 + 127) / 255 = 64. Looking up the stored 64 directly would give 0.
TEST(GreylevelFormats, PremultipliedColourStaysWithinAlpha)
{
    auto rep = BitmapImageRep::create(1, 1, 8, 4, true, false, NSCalibratedRGBColorSpace);
    unsigned char* d = rep->bitmapData();
    d[0] = 64;
    d[1] = 32;
    d[2] = 0;
    d[3] = 128; // straight 128, 64, 0 at half cover
    FilterGreylevel filter;
    filter.init();
    filter.setMinAndMaxValue(64, 192);
    auto result = filter.filterRep(rep.get());
    ASSERT_TRUE(result);
    const int straight[3] = {128, 64, 0};
    for (int s = 0; s < 3; ++s)
        EXPECT_EQ(result->bitmapData()[s], (stretched(straight[s], 64, 192) * 128 + 127) / 255);
    EXPECT_EQ(result->bitmapData()[3], 128);
}

TEST(GreylevelFormats, OthersAreRefused)
{
    struct {
        int bits, samples;
        bool alpha;
        QLatin1String space;
    } refused[] = {{1, 1, false, NSCalibratedWhiteColorSpace},
                   {4, 1, false, NSCalibratedBlackColorSpace},
                   {2, 1, false, NSCalibratedWhiteColorSpace},
                   {8, 2, true, NSCalibratedWhiteColorSpace}};
    FilterGreylevel filter;
    filter.init();
    for (const auto& r : refused) {
        // The rep must exist before the filter is asked, so that a false answer is the filter's
        // own refusal.
        auto rep = BitmapImageRep::create(8, 4, r.bits, r.samples, r.alpha, false, r.space);
        ASSERT_TRUE(rep) << r.bits << " bits " << r.samples << " samples";
        EXPECT_FALSE(filter.filterRep(rep.get())) << r.bits << " bits " << r.samples << " samples";
        EXPECT_FALSE(filter.calcValuesFor(rep.get()));
        // A refused measurement leaves the points crossed, 255 and 0, as in a search that has seen
        // no tone. The same filter is used for every case, so each refusal must leave this pair.
        EXPECT_EQ(filter.minFilterValue(), 255);
        EXPECT_EQ(filter.maxFilterValue(), 0);
    }
    // Null input has to be answered with false, both for measuring and for converting.
    EXPECT_FALSE(filter.calcValuesFor(nullptr));
    EXPECT_FALSE(filter.convertData(nullptr, nullptr, 1, 1, 16, 1));
}

TEST(GreylevelMeasure, KnownExtremes)
{
    Filter::setMinimumBandBytes(64);
    FilterGreylevel filter;
    filter.init();
    // Grey between 40 and 180, with padding bytes beyond the row that must not count.
    auto grey = BitmapImageRep::create(50, 30, 8, 1, false, false, NSCalibratedWhiteColorSpace, 64);
    // Rows are 64 bytes for 50 pixels, and the 14 spare bytes stay 0. If they were measured, the
    // minimum would come out as 0 and not 40.
    std::memset(grey->bitmapData(), 0, size_t(grey->totalBytes()));
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 50; ++x)
            grey->bitmapData()[y * 64 + x] = uint8_t(40 + (x * 7 + y * 3) % 141);
    // The pattern stays within 40..180; both ends are also written outright, so the expected
    // extremes do not depend on which values it happens to reach.
    grey->bitmapData()[17 * 64 + 3] = 40;
    grey->bitmapData()[29 * 64 + 49] = 180;
    ASSERT_TRUE(filter.calcValuesFor(grey.get()));
    EXPECT_EQ(filter.minFilterValue(), 40);
    EXPECT_EQ(filter.maxFilterValue(), 180);

    // One constant value.
    std::memset(grey->bitmapData(), 99, size_t(grey->totalBytes()));
    // The second measurement on the same filter must replace 40 and 180 completely. Equal points
    // are a valid outcome and are not pulled apart.
    ASSERT_TRUE(filter.calcValuesFor(grey.get()));
    EXPECT_EQ(filter.minFilterValue(), 99);
    EXPECT_EQ(filter.maxFilterValue(), 99);

    // RGB: the luminance (30 R + 59 G + 11 B + 50) div 100; a mid-grey field with one pure red
    // (30) and one pure white (255) pixel, meshed and planar, with and without a fourth sample.
    for (int samples : {3, 4})
        for (bool planar : {false, true}) {
            auto rgb = BitmapImageRep::create(40, 20, 8, samples, false, planar, NSCalibratedRGBColorSpace);
            std::memset(rgb->bitmapData(), 128, size_t(rgb->totalBytes()));
            // Writes one sample by pixel position in either layout, so the same three special
            // pixels can be placed in all four variants.
            auto set = [&](int x, int y, int s, int v) {
                const qsizetype at = planar ? s * rgb->bytesPerPlane() + y * rgb->bytesPerRow() + x
                                            : qsizetype(y) * rgb->bytesPerRow() + x * samples + s;
                rgb->bitmapData()[at] = uint8_t(v);
            };
            set(5, 18, 0, 255), set(5, 18, 1, 0), set(5, 18, 2, 0);
            set(39, 0, 0, 255), set(39, 0, 1, 255), set(39, 0, 2, 255);
            // This 0 is lower than any luminance in the image, so counting the fourth sample as a
            // tone would show up as a wrong minimum.
            if (samples == 4)
                set(7, 7, 3, 0); // the fourth sample is no tone
            ASSERT_TRUE(filter.calcValuesFor(rgb.get()));
            // Pure red gives (7650 + 50) / 100 = 77, the darkest tone here, since the field gives
            // 128 and white 255. Taking the minimum per channel would give 0.
            EXPECT_EQ(filter.minFilterValue(), (30 * 255 + 50) / 100) << samples << planar;
            EXPECT_EQ(filter.maxFilterValue(), 255) << samples << planar;
        }
    Filter::setMinimumBandBytes(0);
}

} // namespace
