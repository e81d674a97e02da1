// Equalization on every format it takes, against mappings worked out from the pixel counts; the
// formats it refuses; the same result on one core and on many; the displayed histograms.

#include "filters/equalization/DiagramView.h"
#include "filters/equalization/FilterHistogramEqua.h"
#include "platform/image/BitmapImageRep.h"
#include "platform/image/ColorSpaceNames.h"

#include <gtest/gtest.h>
#include <random>

namespace {

// One row of the parameterized suite. The alpha flag is kept apart from the sample count, so four
// samples without alpha describe RGB with an extra sample that is not coverage.
struct Format {
    const char* name;
    int samples;
    bool alpha;
    bool planar;
    QLatin1String space;
};

// Sample s of pixel (x, y), whatever the layout.
unsigned char& at(BitmapImageRep* rep, int x, int y, int s)
{
    // The returned reference points into the rep's own buffer, so assigning to it writes the
    // picture, and it must not outlive the rep. The arithmetic takes one byte per sample and holds
    // for 8-bit reps only; x, y and s are not checked.
    unsigned char* data = rep->bitmapData();
    if (rep->isPlanar())
        return data[s * rep->bytesPerPlane() + qsizetype(y) * rep->bytesPerRow() + x];
    // Meshed samples lie side by side. With three samples and rows of 125 bytes, sample 1 of pixel
    // (2, 1) is at 125 + 2 × 3 + 1 = 132.
    return data[qsizetype(y) * rep->bytesPerRow() + x * rep->samplesPerPixel() + s];
}

// Two tones per channel: in the left quarter of the columns channel c holds low[c], elsewhere
// high[c]. The fourth sample holds a pattern that must come through unchanged. Rows are padded so
// that padding bytes (set to 1, a tone not in the picture) would show if they were counted.
std::shared_ptr<BitmapImageRep> twoTones(const Format& f, int wide, int high, const int low[3], const int high3[3])
{
    // A planar row holds one sample per pixel, a meshed one all of them: at 40 pixels RGB takes 45
    // bytes planar and 125 meshed, the five padding bytes included.
    const int rowBytes = (f.planar ? wide : wide * f.samples) + 5;
    auto rep = BitmapImageRep::create(wide, high, 8, f.samples, f.alpha, f.planar, f.space, rowBytes);
    if (!rep)
        return nullptr;
    // This has to come before the tones are written, as it covers the whole buffer. If padding
    // were counted for grey at 40 pixels a row, tone 50 would reach a share of (5 + 10) / 45 and
    // map to 85 instead of 64.
    std::memset(rep->bitmapData(), 1, size_t(rep->totalBytes()));
    const int colours = f.samples >= 3 ? 3 : 1;
    for (int y = 0; y < high; ++y)
        for (int x = 0; x < wide; ++x) {
            // The division is an integer one, so the share is exactly a quarter only for widths
            // divisible by four; both callers pass 40. The quarter is taken by columns, which
            // makes the share the same for every height.
            for (int c = 0; c < colours; ++c)
                at(rep.get(), x, y, c) = uint8_t(x < wide / 4 ? low[c] : high3[c]);
            // Written for any four-sample format, alpha or not. In a 40 × 9 picture the largest
            // value is 39 × 3 + 8 = 125, so nothing wraps.
            if (f.samples == 4)
                at(rep.get(), x, y, 3) = uint8_t(x * 3 + y);
        }
    return rep;
}

// The mapping of a two-tone channel, worked out by hand: with share p of the pixels at the lower
// tone a and the rest at b (a < b, both inside the limits), a goes to p × 255 rounded and b to 255;
// a tone below the limits to 0, above them to 255; an empty range to 0.
int expectedTone(int tone, int a, int b, double p, int lo, int hi)
{
    // The limits are tested before anything else, because a tone outside them gets its end value
    // whatever the counts are: with limits 100..150, tone 50 goes to 0.
    if (tone < lo)
        return 0;
    if (tone > hi)
        return 255;
    // Both limits are inclusive. With 100..150 a tone of exactly 100 is still counted, and with
    // 0..50 so is a tone of 50.
    const bool aIn = a >= lo && a <= hi;
    const bool bIn = b >= lo && b <= hi;
    if (!aIn && !bIn)
        return 0;
    // The share p holds only when both tones are inside, since pixels outside the limits are left
    // out of the total. For p = 0.25 this is 63.75 + 0.5, cut to 64.
    if (aIn && bIn && tone == a)
        return int(p * 255 + 0.5);
    // Either this is the upper tone, where the running count reaches the total, or it is the only
    // tone inside and holds all the counted pixels by itself. With limits 0..50, tone 50 therefore
    // goes to 255 and not to 64.
    return 255;
}

class EqualizationFormats : public ::testing::TestWithParam<Format> {};

TEST_P(EqualizationFormats, TwoTonesPerChannelMapAsWorkedOut)
{
    const Format f = GetParam();
    constexpr int wide = 40, high = 9; // a quarter of the columns: 10 of 40
    // Each low tone must lie below its high tone, as expectedTone() relies on that order. The
    // pairs differ per channel, so a table used for the wrong channel gives a wrong byte.
    const int low[3] = {50, 10, 120};
    const int highTone[3] = {100, 200, 160};
    // For the first channel (50 and 100) these rows cover both tones inside, only the upper,
    // neither, both again, and only the lower. For the second (10 and 200), limits 100..150 fall
    // between the tones, which go to 0 and 255.
    const struct {
        int lo, hi;
    } limits[] = {{0, 255}, {100, 150}, {200, 255}, {10, 120}, {0, 50}};
    auto source = twoTones(f, wide, high, low, highTone);
    ASSERT_TRUE(source) << f.name;
    // The byte array makes its own copy, padding included, so it still holds the old bytes should
    // the filter write into its source.
    const QByteArray before(reinterpret_cast<const char*>(source->bitmapData()), source->totalBytes());
    const int colours = f.samples >= 3 ? 3 : 1;
    for (const auto& l : limits) {
        // A new filter for each pair of limits keeps tables and limits of the previous round out
        // of this one.
        FilterHistogramEqua filter;
        filter.init();
        filter.setMinAndMaxValue(l.lo, l.hi);
        auto result = filter.filterRep(source.get());
        ASSERT_TRUE(result) << f.name;
        EXPECT_EQ(result->bytesPerRow(), source->bytesPerRow());
        EXPECT_EQ(result->isPlanar(), f.planar);
        for (int y = 0; y < high; ++y)
            for (int x = 0; x < wide; ++x) {
                for (int c = 0; c < colours; ++c) {
                    const int tone = x < wide / 4 ? low[c] : highTone[c];
                    // The assertion ends the test at the first wrong byte; a wrong table would
                    // otherwise report up to 1080 failures per pair of limits (360 pixels × 3
                    // channels).
                    ASSERT_EQ(at(result.get(), x, y, c), expectedTone(tone, low[c], highTone[c], 0.25, l.lo, l.hi))
                        << f.name << " limits " << l.lo << ".." << l.hi << " channel " << c << " at " << x << "," << y;
                }
                if (f.samples == 4) {
                    ASSERT_EQ(at(result.get(), x, y, 3), uint8_t(x * 3 + y)) << f.name;
                }
            }
        // Checked after each run, because the next pair of limits starts from the same source and
        // expects its original tones.
        EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(source->bitmapData()), source->totalBytes()), before);
    }
}

// The expected tones take no account of the colour space, so black-is-set grey must map its stored
// bytes exactly as white-based grey does.
INSTANTIATE_TEST_SUITE_P(
    All, EqualizationFormats,
    ::testing::Values(Format{"grey", 1, false, false, NSCalibratedWhiteColorSpace},
                      Format{"black-is-set grey", 1, false, false, NSCalibratedBlackColorSpace},
                      Format{"rgb", 3, false, false, NSCalibratedRGBColorSpace},
                      Format{"rgb with a carried sample", 4, false, false, NSCalibratedRGBColorSpace},
                      Format{"rgba", 4, true, false, NSCalibratedRGBColorSpace},
                      Format{"planar rgb", 3, false, true, NSCalibratedRGBColorSpace},
                      Format{"planar rgba", 4, true, true, NSCalibratedRGBColorSpace}),
    [](const auto& info) {
        // GoogleTest wants names without spaces or punctuation, and unique ones: "black-is-set
        // grey" becomes "black_is_set_grey". A new format needs a name that stays distinct after
        // this replacement.
        std::string n = info.param.name;
        for (char& c : n)
            if (!isalnum(static_cast<unsigned char>(c)))
                c = '_';
        return n;
    });

// Without setMinAndMaxValue() the whole range counts. Four of the eight pixels are 50, so that
// tone maps to 0.5 × 255 + 0.5 = 128, and 100 reaches the full total and 255.
TEST(Equalization, HalfFiftyHalfHundredGoesTo128And255)
{
    auto rep = BitmapImageRep::create(4, 2, 8, 1, false, false, NSCalibratedWhiteColorSpace);
    const unsigned char tones[8] = {50, 100, 50, 100, 100, 50, 100, 50};
    // No row length was given to create(), so rows are copied one by one at the rep's own stride
    // instead of as one block of eight bytes.
    for (int y = 0; y < 2; ++y)
        std::memcpy(rep->bitmapData() + y * rep->bytesPerRow(), tones + 4 * y, 4);
    FilterHistogramEqua filter;
    filter.init();
    auto result = filter.filterRep(rep.get());
    ASSERT_TRUE(result);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(result->bitmapData()[y * result->bytesPerRow() + x], tones[4 * y + x] == 50 ? 128 : 255);
}

TEST(Equalization, LimitsAreCorrected)
{
    // A lower limit outside 0..255 becomes 0, even when it was too large (300). An upper limit
    // below the lower one is raised to it, so 90 and 80 give the one-tone range 90..90; above 255
    // it becomes 255.
    const struct {
        int lo, hi, wantLo, wantHi;
    } cases[] = {{0, 255, 0, 255}, {-3, 40, 0, 40}, {300, 40, 0, 40}, {90, 80, 90, 90}, {10, 999, 10, 255}};
    for (const auto& c : cases) {
        FilterHistogramEqua filter;
        filter.init();
        filter.setMinAndMaxValue(c.lo, c.hi);
        EXPECT_EQ(filter.minFilterValue(), c.wantLo) << c.lo << " " << c.hi;
        EXPECT_EQ(filter.maxFilterValue(), c.wantHi) << c.lo << " " << c.hi;
    }
}

TEST(Equalization, OtherFormatsAreRefused)
{
    // Grey with alpha is refused for its two samples although it has 8 bits; the other rows have
    // fewer than 8 bits per sample.
    const struct {
        int bits, samples;
        bool alpha;
        QLatin1String space;
    } refused[] = {{1, 1, false, NSCalibratedWhiteColorSpace},
                   {1, 1, false, NSCalibratedBlackColorSpace},
                   {2, 1, false, NSCalibratedWhiteColorSpace},
                   {4, 1, false, NSCalibratedWhiteColorSpace},
                   {8, 2, true, NSCalibratedWhiteColorSpace},
                   {4, 3, false, NSCalibratedRGBColorSpace}};
    for (const auto& r : refused) {
        auto rep = BitmapImageRep::create(9, 5, r.bits, r.samples, r.alpha, false, r.space);
        ASSERT_TRUE(rep) << r.bits << "x" << r.samples;
        FilterHistogramEqua filter;
        filter.init();
        EXPECT_FALSE(filter.filterRep(rep.get())) << r.bits << "x" << r.samples;
        // The empty result has to be distinguishable from that of a stopped run.
        EXPECT_FALSE(filter.wasStopped());
        DiagramView view;
        // The view is filled first, so that finding it empty afterwards shows that the refused
        // call cleared it.
        const qint64 counts[256] = {5};
        view.setValuesAndCount(counts, counts, 256);
        EXPECT_FALSE(filter.setValuesForToView(rep.get(), &view));
        EXPECT_TRUE(view.inputValues().empty());
    }
    FilterHistogramEqua filter;
    EXPECT_FALSE(filter.filterRep(nullptr));
    EXPECT_FALSE(filter.setValuesForToView(nullptr, nullptr));
}

TEST(Equalization, ManyCoresGiveTheBytesOfOne)
{
    // 257 rows divide evenly by neither 7 nor 16, so bands of whole rows cannot all be equally
    // high.
    auto rep = BitmapImageRep::create(301, 257, 8, 3, false, false, NSCalibratedRGBColorSpace);
    // The fixed seed gives the same picture in every run, as the standard defines the sequence of
    // this generator.
    std::mt19937 random(7);
    // Skewed tones, so that the tables are far from the identity.
    for (qsizetype i = 0; i < rep->totalBytes(); ++i)
        rep->bitmapData()[i] = uint8_t((random() % 256) * (random() % 256) / 255);
    auto run = [&](int threads) {
        Filter::setThreadCount(threads);
        // The picture has at least 301 × 3 × 257 = 232071 bytes, about 14504 for each of 16
        // threads, far above this minimum.
        Filter::setMinimumBandBytes(512);
        FilterHistogramEqua filter;
        filter.init();
        filter.setMinAndMaxValue(20, 230);
        auto result = filter.filterRep(rep.get());
        // Both settings are static and would outlast this filter, so they are put to 0 before the
        // lambda returns and later tests do not inherit them.
        Filter::setThreadCount(0);
        Filter::setMinimumBandBytes(0);
        return result ? QByteArray(reinterpret_cast<const char*>(result->bitmapData()), result->totalBytes())
                      : QByteArray();
    };
    const QByteArray one = run(1);
    // A failed run also returns an empty array, and two empty arrays would compare equal below.
    ASSERT_FALSE(one.isEmpty());
    EXPECT_EQ(run(7), one);
    EXPECT_EQ(run(16), one);
}

TEST(EqualizationHistogram, LuminanceBeforeAndTheMappedCountsAfter)
{
    // Meshed and planar RGB with padded rows; the padding is never counted.
    for (bool planar : {false, true}) {
        // The weights are 30, 59 and 11 per cent, and the added 50 rounds. Here the left quarter
        // is the brighter part: low names the columns, not the order of the tones.
        const int low[3] = {200, 100, 0};   // luminance (6000 + 5900 + 0 + 50) / 100 = 119
        const int high3[3] = {10, 20, 250}; // (300 + 1180 + 2750 + 50) / 100 = 42
        auto rep = twoTones(Format{"rgb", 3, false, planar, NSCalibratedRGBColorSpace}, 40, 5, low, high3);
        FilterHistogramEqua filter;
        filter.init();
        DiagramView view;
        ASSERT_TRUE(filter.setValuesForToView(rep.get(), &view));
        ASSERT_EQ(view.inputValues().size(), 256u);
        qint64 sum = 0;
        for (qint64 c : view.inputValues())
            sum += c;
        // 40 × 5 pixels, each counted once; the tone-1 padding would raise the sum.
        EXPECT_EQ(sum, 200);
        EXPECT_EQ(view.inputValues()[119], 50);
        EXPECT_EQ(view.inputValues()[42], 150);
        // 42 holds three quarters: 0.75 × 255 + 0.5 → 191; 119 goes to 255.
        EXPECT_EQ(view.outputValues()[191], 150);
        // The second histogram moves whole counts to their mapped tones: the 50 pixels of
        // luminance 119 arrive at 255 unsplit.
        EXPECT_EQ(view.outputValues()[255], 50);
        EXPECT_EQ(view.maxValue(), 150);
        EXPECT_EQ(view.total(), 200);
    }
}

TEST(EqualizationHistogram, ZoomMagnifiesBarsAndDividesTheAxis)
{
    DiagramView view;
    qint64 counts[256] = {};
    counts[0] = 100;
    counts[1] = 20;
    // The second histogram may be left out; the total and the labels come from the first.
    view.setValuesAndCount(counts, nullptr, 256);
    EXPECT_EQ(view.total(), 120);
    // Full height stands for 100 of 120 pixels: 83.33 %.
    EXPECT_EQ(view.leftLabel(4), QStringLiteral("83.3"));
    EXPECT_EQ(view.leftLabel(1), QStringLiteral("20.8"));
    EXPECT_DOUBLE_EQ(view.barHeight(20, 100), 20);
    // The argument is a step, not a factor: step 3 magnifies four times. The labels keep three
    // significant digits, so 83.33 / 4 reads 20.8 and a quarter of that 5.21.
    view.setScaleValue(3);
    EXPECT_EQ(view.scaleValue(), 4);
    EXPECT_EQ(view.leftLabel(4), QStringLiteral("20.8"));
    EXPECT_EQ(view.leftLabel(1), QStringLiteral("5.21"));
    EXPECT_DOUBLE_EQ(view.barHeight(20, 100), 80);
    EXPECT_DOUBLE_EQ(view.barHeight(100, 100), 100); // cut at the top
    // A step below the first falls back to no magnification.
    view.setScaleValue(0);
    EXPECT_EQ(view.scaleValue(), 1);
    view.clearValues();
    EXPECT_TRUE(view.inputValues().empty());
    EXPECT_EQ(view.maxValue(), 100);
}

} // namespace
