// The ink shifts on every bitmap format the filter takes, against pixels worked out here from the
// definition of the inks; formats it refuses; the same bytes on one core and on many.

#include "filters/inkshift/FilterCMYKAdjust.h"
#include "platform/image/BitmapImageRep.h"
#include "platform/image/ColorSpaceNames.h"

#include <algorithm>
#include <array>
#include <gtest/gtest.h>
#include <random>

namespace {

using Rgb = std::array<int, 3>;

// Four samples with alpha false mean a carried fourth byte, which the filter copies; with alpha
// true the colours are premultiplied by it.
struct Format {
    const char* name;
    int samples;
    bool alpha;
    bool planar;
};

// The worked examples below use the first entry and read the pixel from the first three bytes, so
// plain meshed rgb has to stay at the front.
const Format formats[] = {
    {"rgb", 3, false, false},
    {"rgb planar", 3, false, true},
    {"rgb + carried", 4, false, false},
    {"rgb + carried planar", 4, false, true},
    {"rgba", 4, true, false},
    {"rgba planar", 4, true, true},
};

// The slider's offset for an ink parameter, as the filter defines it.
int offsetOf(int slider)
{
    // The conversion to int cuts toward zero, so up and down are symmetrical: slider 10 gives 12.7
    // and so 12, -10 gives -12, and 50 gives 63.
    return int((float(slider + 50) / 100.0f - 0.5f) * 127.0f);
}

// One pixel through the inks, from first principles.
Rgb expected(const Rgb& rgb, const std::array<int, 4>& sliders)
{
    // Inks are the complements of the colours. The part common to all three is taken out as black,
    // so grey consists of black ink alone.
    int ink[3] = {255 - rgb[0], 255 - rgb[1], 255 - rgb[2]};
    const int black = std::min({ink[0], ink[1], ink[2]});
    // Black is shifted and clamped by itself before the inks are put together again.
    const int blackShifted = std::clamp(black + offsetOf(sliders[3]), 0, 255);
    Rgb out{};
    for (int i = 0; i < 3; ++i) {
        // Each ink is clamped before black is added, so a negative rest cannot eat into the black.
        // For (30, 200, 120) with sliders 25, -30, 40, 12 the black is 55 + 15 = 70; cyan is 170 +
        // 31 = 201, magenta 0 and yellow 80 + 50 = 130.
        const int shifted = std::clamp(ink[i] - black + offsetOf(sliders[size_t(i)]), 0, 255);
        // The sum is capped so that the colour cannot go below 0. In that example cyan and black
        // make 271, cut to 255, and the pixel becomes (0, 185, 55).
        out[size_t(i)] = 255 - std::min(255, shifted + blackShifted);
    }
    return out;
}

// Makes a fresh, initialised filter for each set of sliders, in the order cyan, magenta, yellow,
// black, so nothing carries over from one case to the next.
std::unique_ptr<FilterCMYKAdjust> makeFilter(const std::array<int, 4>& s)
{
    auto filter = std::make_unique<FilterCMYKAdjust>();
    filter->init();
    auto v = [](int slider) { return float(slider + 50) / 100.0f; };
    filter->setValueCyanMagentaYellowBlack(v(s[0]), v(s[1]), v(s[2]), v(s[3]));
    return filter;
}

// Takes the layout from the rep itself, so it works for source and result alike. The reference
// points into the rep's buffer and is good only while the rep lives.
unsigned char& sampleAt(BitmapImageRep* rep, int x, int y, int s)
{
    unsigned char* data = rep->bitmapData();
    return rep->isPlanar() ? data[s * rep->bytesPerPlane() + y * rep->bytesPerRow() + x]
                           : data[y * rep->bytesPerRow() + x * rep->samplesPerPixel() + s];
}

// Rows of the named colours, the fourth sample (when there is one) 255 or a marker, padding filled.
std::shared_ptr<BitmapImageRep> fixture(const Format& f, const std::vector<Rgb>& colours, int wide)
{
    const int high = int(colours.size());
    // A planar row holds one byte per pixel and a meshed one all the samples, so the five extra
    // bytes come on top of either: five rgb pixels make rows of 20 bytes.
    const int bytesPerRow = wide * (f.planar ? 1 : f.samples) + 5; // padding that must be kept
    auto rep = BitmapImageRep::create(wide, high, 8, f.samples, f.alpha, f.planar, NSCalibratedRGBColorSpace,
                                      bytesPerRow);
    if (!rep)
        return nullptr;
    // The whole buffer is filled first and the pixels are written over it, which leaves a
    // recognisable pattern in the padding. In the other order the pixels would be lost.
    for (qsizetype i = 0; i < rep->totalBytes(); ++i)
        rep->bitmapData()[i] = uint8_t(i * 31 + 7);
    for (int y = 0; y < high; ++y)
        for (int x = 0; x < wide; ++x) {
            for (int s = 0; s < 3; ++s)
                sampleAt(rep.get(), x, y, s) = uint8_t(colours[size_t(y)][size_t(s)]);
            // Alpha is kept at 255 so that stored and straight colour are equal here. A carried
            // byte differs from pixel to pixel, so a swapped or constant value would be noticed.
            if (f.samples == 4)
                sampleAt(rep.get(), x, y, 3) = f.alpha ? 255 : uint8_t(x * 11 + y);
        }
    return rep;
}

class InkshiftFormats : public ::testing::TestWithParam<Format> {};

// Cyan, magenta and yellow, grey, white and black, with each ink shifted up and down in turn.
TEST_P(InkshiftFormats, EachInkShiftsTheCmyPrimariesAsWorkedOut)
{
    const Format f = GetParam();
    // Each colour fills one row. The last one has three different inks and some black, so all four
    // parts are at work in the mixed slider case.
    const std::vector<Rgb> colours = {{0, 255, 255}, {255, 0, 255}, {255, 255, 0}, {100, 100, 100},
                                      {255, 255, 255}, {0, 0, 0}, {30, 200, 120}};
    const std::array<int, 4> cases[] = {
        {0, 0, 0, 0},   {10, 0, 0, 0}, {-10, 0, 0, 0}, {0, 10, 0, 0}, {0, -10, 0, 0}, {0, 0, 10, 0},
        {0, 0, -10, 0}, {0, 0, 0, 10}, {0, 0, 0, -10}, {50, 0, 0, 0}, {0, 0, 0, -50}, {25, -30, 40, 12},
    };
    constexpr int wide = 5;
    auto source = fixture(f, colours, wide);
    ASSERT_TRUE(source);
    const QByteArray before(reinterpret_cast<const char*>(source->bitmapData()), source->totalBytes());
    for (const auto& sliders : cases) {
        auto filter = makeFilter(sliders);
        std::shared_ptr<BitmapImageRep> result = filter->filterRep(source.get());
        ASSERT_TRUE(result) << f.name;
        // Layout comes before pixels: the loops below read the result at offsets worked out from
        // the source.
        ASSERT_EQ(result->bytesPerRow(), source->bytesPerRow());
        ASSERT_EQ(result->isPlanar(), source->isPlanar());
        EXPECT_EQ(result->size(), source->size());
        for (int y = 0; y < int(colours.size()); ++y) {
            // A row has a single colour, so one expected value serves for all its pixels.
            const Rgb want = expected(colours[size_t(y)], sliders);
            for (int x = 0; x < wide; ++x) {
                for (int s = 0; s < 3; ++s)
                    ASSERT_EQ(sampleAt(result.get(), x, y, s), want[size_t(s)])
                        << f.name << " colour " << y << " sample " << s << " sliders " << sliders[0] << ","
                        << sliders[1] << "," << sliders[2] << "," << sliders[3];
                // Runs only for four samples: alpha or carried, the byte must equal that of the
                // source.
                for (int s = 3; s < f.samples; ++s)
                    ASSERT_EQ(sampleAt(result.get(), x, y, s), sampleAt(source.get(), x, y, s)) << f.name;
            }
        }
        // The padding after each row's pixels is the source's.
        const int used = wide * (f.planar ? 1 : f.samples);
        for (int p = 0; p < source->numberOfPlanes(); ++p)
            for (int y = 0; y < int(colours.size()); ++y)
                for (int i = used; i < source->bytesPerRow(); ++i) {
                    // Padding is checked in each plane. For meshed rgb that is bytes 15 to 19 of
                    // every 20-byte row.
                    const qsizetype at = p * source->bytesPerPlane() + y * source->bytesPerRow() + i;
                    ASSERT_EQ(result->bitmapData()[at], source->bitmapData()[at]) << f.name;
                }
    }
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(source->bitmapData()), source->totalBytes()), before);
}

INSTANTIATE_TEST_SUITE_P(Formats, InkshiftFormats, ::testing::ValuesIn(formats),
                         [](const auto& info) {
                             std::string name = info.param.name;
                             // Test names allow only letters, digits and underscores, so every
                             // other character is replaced, each by its own underscore.
                             std::replace_if(name.begin(), name.end(), [](char c) { return !std::isalnum(c); }, '_');
                             return name;
                         });

// Results written out by hand, so they hold the filter to the definition even if expected() were
// changed. Grey 100 has 155 of black ink; 12 more make 167, which leaves 88.
TEST(Inkshift, TheWorkedExamplesOfTheInks)
{
    struct Case {
        Rgb in;
        std::array<int, 4> sliders;
        Rgb out;
    } cases[] = {
        {{100, 100, 100}, {0, 0, 0, 10}, {88, 88, 88}},      // grey is all black ink
        {{255, 255, 255}, {10, 0, 0, 0}, {243, 255, 255}},   // cyan onto white paper
        {{255, 255, 255}, {-10, 0, 0, 0}, {255, 255, 255}},  // no ink to take away
        {{0, 255, 255}, {-10, 0, 0, 0}, {12, 255, 255}},     // less cyan
        {{0, 0, 0}, {0, 0, 0, -50}, {63, 63, 63}},           // black lightened by 63
    };
    for (const Case& c : cases) {
        // A single row and column, so the pixel is at the very start of the buffer.
        auto source = fixture(formats[0], {c.in}, 1);
        auto result = makeFilter(c.sliders)->filterRep(source.get());
        ASSERT_TRUE(result);
        for (int s = 0; s < 3; ++s)
            EXPECT_EQ(result->bitmapData()[s], c.out[size_t(s)]) << c.in[0] << " sample " << s;
    }
}

// Premultiplied colour is shifted as its straight colour, the alpha kept.
TEST(Inkshift, PartlyTransparentPixelsShiftTheirStraightColour)
{
    auto rep = BitmapImageRep::create(2, 1, 8, 4, true, false, NSCalibratedRGBColorSpace);
    ASSERT_TRUE(rep);
    const unsigned char pixels[8] = {0, 128, 128, 128, 0, 0, 0, 0}; // half-transparent cyan; clear
    std::copy(pixels, pixels + 8, rep->bitmapData());
    // The filter has to divide the alpha out first: shifting the stored (0, 128, 128) directly
    // would give 12 in red, and not 6. The clear pixel must remain all zero.
    auto result = makeFilter({-10, 0, 0, 0})->filterRep(rep.get());
    ASSERT_TRUE(result);
    // Straight (0, 255, 255) becomes (12, 255, 255); × 128/255 gives (6, 128, 128).
    const unsigned char want[8] = {6, 128, 128, 128, 0, 0, 0, 0};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(result->bitmapData()[i], want[i]) << i;
}

TEST(Inkshift, RefusesEveryOtherFormatWithoutTouchingIt)
{
    const struct {
        int bits, samples;
        bool alpha;
        QLatin1String space;
    } refused[] = {
        {8, 1, false, NSCalibratedWhiteColorSpace}, {8, 2, true, NSCalibratedWhiteColorSpace},
        {1, 1, false, NSCalibratedBlackColorSpace}, {4, 1, false, NSCalibratedWhiteColorSpace},
        {4, 3, false, NSCalibratedRGBColorSpace},   {2, 4, true, NSCalibratedRGBColorSpace},
    };
    for (const auto& r : refused) {
        auto rep = BitmapImageRep::create(9, 4, r.bits, r.samples, r.alpha, false, r.space);
        // Only formats the rep can hold are tried, and the others are passed over.
        if (!rep)
            continue; // not a format the image model holds
        for (qsizetype i = 0; i < rep->totalBytes(); ++i)
            rep->bitmapData()[i] = uint8_t(i);
        const QByteArray before(reinterpret_cast<const char*>(rep->bitmapData()), rep->totalBytes());
        // All four sliders are off neutral, so false means that the format was refused and not
        // that there was no change to make.
        EXPECT_FALSE(makeFilter({10, 10, 10, 10})->filterRep(rep.get())) << r.bits << "×" << r.samples;
        EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(rep->bitmapData()), rep->totalBytes()), before);
    }
    FilterCMYKAdjust filter;
    filter.init();
    unsigned char buffer[8] = {};
    // The return value is all that is checked for these codes; no rep is involved, so
    // convertData() has to turn them down itself.
    for (int code : {1, 8, 16, 26, 48})
        EXPECT_FALSE(filter.convertData(buffer, buffer, 1, 1, code, 8)) << code;
    // Rows shorter than their pixels.
    EXPECT_FALSE(filter.convertData(buffer, buffer, 2, 1, 24, 5));
    // Nine pixels cannot fit in a row of 8 bytes even at one byte each, just as two pixels of
    // three samples need 6 bytes and had 5 above.
    EXPECT_FALSE(filter.convertData(buffer, buffer, 9, 1, 25, 8));
}

TEST(Inkshift, ManyCoresGiveTheBytesOfOne)
{
    for (const Format& f : formats) {
        auto rep = BitmapImageRep::create(301, 203, 8, f.samples, f.alpha, f.planar, NSCalibratedRGBColorSpace);
        ASSERT_TRUE(rep);
        // A fixed seed gives the same bytes on every run, so a failure can be repeated.
        std::mt19937 random(7);
        for (qsizetype i = 0; i < rep->totalBytes(); ++i)
            rep->bitmapData()[i] = uint8_t(random());
        // The remainder by alpha + 1 lies between 0 and alpha, and the + 1 also avoids dividing by
        // zero for clear pixels. Colour 200 at alpha 128 becomes 200 % 129 = 71.
        if (f.alpha) // premultiplied: colour at most alpha
            for (int y = 0; y < 203; ++y)
                for (int x = 0; x < 301; ++x)
                    for (int s = 0; s < 3; ++s)
                        sampleAt(rep.get(), x, y, s) = uint8_t(sampleAt(rep.get(), x, y, s) % (int(sampleAt(rep.get(), x, y, 3)) + 1));
        // One plane alone has 61103 bytes, so a minimum of 512 leaves room for many bands.
        Filter::setMinimumBandBytes(512);
        Filter::setThreadCount(1);
        // The single-thread run is the reference. The second filter is set up alike, so the thread
        // count is the only thing that differs.
        auto one = makeFilter({17, -23, 35, -8})->filterRep(rep.get());
        Filter::setThreadCount(7);
        auto many = makeFilter({17, -23, 35, -8})->filterRep(rep.get());
        Filter::setThreadCount(0);
        Filter::setMinimumBandBytes(0);
        // Checked only after the static settings are back at 0, since a failed assertion leaves
        // the test at once and would skip the reset.
        ASSERT_TRUE(one && many) << f.name;
        EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(one->bitmapData()), one->totalBytes()),
                  QByteArray(reinterpret_cast<const char*>(many->bitmapData()), many->totalBytes()))
            << f.name;
    }
}

} // namespace
