/*
 * Checks the store behind BitmapImageRep: which parameters create() refuses with null, how it
 * works out row length and bits per pixel, how planes lie in memory, and what a new bitmap starts
 * with. Refusals run as a parameterized suite with one named row per bad combination; the other
 * tests create valid bitmaps and compare their accessors and raw pointers with computed numbers.
 * The mapping from JPEG factor to quality is checked on its own, without a bitmap.
 */
#include "platform/image/BitmapImageRep.h"

#include "platform/image/ColorSpaceNames.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
// Clang reports the sanitizer through __has_feature and GCC through __SANITIZE_ADDRESS__. The test
// is nested because a compiler without __has_feature could not parse the call in the same
// condition.
#define PICTORIN_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(PICTORIN_ASAN)
// A refused allocation must come back as null here, as it does without the sanitizer.
extern "C" const char* __asan_default_options()
{
    return "allocator_may_return_null=1";
}
#endif

namespace {

// The arguments of create() in its own order, after a label that is printed when a row fails.
struct Params {
    const char* what;
    int width, height, bits, samples;
    bool alpha, planar;
    QString colorSpace;
    // Zero leaves the value for create() to work out; anything else is a demand that must fit the
    // other parameters.
    int bytesPerRow, bitsPerPixel;
};

class RefusedParameters : public testing::TestWithParam<Params> {};

TEST_P(RefusedParameters, GiveNull)
{
    const Params& p = GetParam();
    EXPECT_FALSE(BitmapImageRep::create(p.width, p.height, p.bits, p.samples, p.alpha, p.planar, p.colorSpace,
                                        p.bytesPerRow, p.bitsPerPixel))
        << p.what;
}

const QString Black = NSCalibratedBlackColorSpace;
const QString White = NSCalibratedWhiteColorSpace;
const QString RGB = NSCalibratedRGBColorSpace;
constexpr int IntMax = std::numeric_limits<int>::max();

// The limits in numbers: ten meshed RGB pixels need 30 bytes, so 29 is refused; 17 one-bit pixels
// need 3 bytes, so 2 is refused; a planar pixel takes 8 bits in its plane, not 24. IntMax * 3
// overflows an int row, and IntMax * IntMax * 5 exceeds even 64 signed bits. The last row
// overflows nothing but asks for 3 TiB, so there the allocation itself has to fail cleanly.
INSTANTIATE_TEST_SUITE_P(
    BitmapImageRep, RefusedParameters,
    testing::Values(Params{"zero width", 0, 10, 8, 1, false, false, White, 0, 0},
                    Params{"negative height", 10, -1, 8, 1, false, false, White, 0, 0},
                    Params{"3 bits per sample", 10, 10, 3, 1, false, false, White, 0, 0},
                    Params{"16 bits per sample", 10, 10, 16, 1, false, false, White, 0, 0},
                    Params{"no samples", 10, 10, 8, 0, false, false, White, 0, 0},
                    Params{"six samples", 10, 10, 8, 6, false, false, RGB, 0, 0},
                    Params{"RGB with one sample", 10, 10, 8, 1, false, false, RGB, 0, 0},
                    Params{"RGB alpha without its sample", 10, 10, 8, 3, true, false, RGB, 0, 0},
                    Params{"grey alpha without its sample", 10, 10, 8, 1, true, false, White, 0, 0},
                    Params{"unknown colour space", 10, 10, 8, 1, false, false, QStringLiteral("Lab"), 0, 0},
                    Params{"row too short", 10, 10, 8, 3, false, false, RGB, 29, 0},
                    Params{"1-bit row too short", 17, 10, 1, 1, false, false, Black, 2, 0},
                    Params{"wrong bits per pixel", 10, 10, 8, 3, false, false, RGB, 0, 32},
                    Params{"planar bits per pixel as meshed", 10, 10, 8, 3, false, true, RGB, 0, 24},
                    Params{"row overflows int", IntMax, 1, 8, 3, false, false, RGB, 0, 0},
                    Params{"block overflows", IntMax, IntMax, 8, 5, false, true, RGB, 0, 0},
                    Params{"more memory than there is", 1 << 20, 1 << 20, 8, 3, false, false, RGB, 0, 0}));

TEST(BitmapImageRep, ComputesRowsAndPixels)
{
    struct Case {
        int width, bits, samples;
        bool planar;
        QString colorSpace;
        // A bytesPerRow of 0 expects the tightest whole number of bytes, as in ten 4-bit pixels =
        // 40 bits = 5 bytes; a larger value given by the caller must be kept as it is.
        int bytesPerRow, expectedBytesPerRow, expectedBitsPerPixel;
    } cases[] = {
        {601, 1, 1, false, Black, 0, 76, 1},  // (601 + 7) / 8
        {600, 1, 1, false, Black, 0, 75, 1},  // a width rounded to whole bytes
        {600, 1, 1, false, Black, 80, 80, 1}, // a scanner line longer than the pixels
        {10, 4, 1, false, White, 0, 5, 4},    //
        {100, 8, 3, false, RGB, 0, 300, 24},  // meshed
        {100, 8, 3, true, RGB, 0, 100, 8},    // planar
        {100, 8, 4, false, RGB, 0, 400, 32},  //
        {7, 8, 1, false, White, 12, 12, 8},   // padded
    };
    for (const Case& c : cases) {
        // Alpha is false throughout, so the four-sample RGB case also shows that an extra sample
        // is accepted without being alpha, and still counts towards the 32 bits.
        auto rep = BitmapImageRep::create(c.width, 3, c.bits, c.samples, false, c.planar, c.colorSpace,
                                          c.bytesPerRow);
        ASSERT_TRUE(rep) << c.width;
        EXPECT_EQ(rep->bytesPerRow(), c.expectedBytesPerRow) << c.width;
        EXPECT_EQ(rep->bitsPerPixel(), c.expectedBitsPerPixel) << c.width;
        EXPECT_EQ(rep->colorSpaceName(), c.colorSpace);
    }
}

TEST(BitmapImageRep, PlanarDataIsOneBlockInPlaneOrder)
{
    auto rep = BitmapImageRep::create(100, 50, 8, 3, false, true, RGB, 100);
    ASSERT_TRUE(rep);
    // Left uninitialized on purpose of the checks below: the null entries can only come from
    // getBitmapDataPlanes, which has to fill the unused slots too.
    unsigned char* planes[BitmapImageRep::MaximumPlanes];
    rep->getBitmapDataPlanes(planes);
    EXPECT_EQ(planes[0], rep->bitmapData());
    // One plane is 100 bytes * 50 rows = 5000 bytes, and the next begins directly after it with no
    // gap.
    EXPECT_EQ(planes[1] - rep->bitmapData(), 5000);
    EXPECT_EQ(planes[2] - rep->bitmapData(), 10000);
    EXPECT_EQ(planes[3], nullptr);
    EXPECT_EQ(planes[4], nullptr);
    EXPECT_EQ(rep->numberOfPlanes(), 3);
    EXPECT_EQ(rep->bytesPerPlane(), 5000);
    EXPECT_EQ(rep->totalBytes(), 15000);

    auto meshed = BitmapImageRep::create(100, 50, 8, 3, false, false, RGB);
    ASSERT_TRUE(meshed);
    // The array still holds the planar pointers, so planes[1] is null afterwards only if the call
    // overwrites old entries.
    meshed->getBitmapDataPlanes(planes);
    EXPECT_EQ(planes[0], meshed->bitmapData());
    EXPECT_EQ(planes[1], nullptr);
    EXPECT_EQ(meshed->numberOfPlanes(), 1);
}

TEST(BitmapImageRep, NewStoreIsZeroedAndSizedAt72Dpi)
{
    auto rep = BitmapImageRep::create(33, 21, 8, 4, true, true, RGB);
    ASSERT_TRUE(rep);
    EXPECT_TRUE(rep->hasAlpha());
    EXPECT_TRUE(rep->isPlanar());
    // Four samples less the alpha one.
    EXPECT_EQ(rep->colorSamples(), 3);
    for (qsizetype i = 0; i < rep->totalBytes(); ++i)
        ASSERT_EQ(rep->bitmapData()[i], 0) << i;
    // With no size set, a pixel is one point, which is 72 dpi.
    EXPECT_EQ(rep->size(), QSizeF(33, 21));
    // The size of the same pixels at 300 dpi: 33 * 72 / 300 = 7.92 and 21 * 72 / 300 = 5.04. Only
    // the size in points changes.
    rep->setSize(QSizeF(7.92, 5.04));
    EXPECT_EQ(rep->size(), QSizeF(7.92, 5.04));
}

TEST(BitmapImageRep, MapsTheJPEGFactorToAQuality)
{
    // The factor runs backwards from 0, the best, to 255. The values fit 100 - factor * 100 / 255:
    // 10 gives 96.08, so 96, and 127.5 gives 50. The result is held between 1 and 100, so 254
    // (0.39) and 1000 both give 1 and -3 gives 100.
    struct Case {
        float factor;
        int quality;
    } cases[] = {{0, 100}, {10, 96}, {127.5f, 50}, {255, 1}, {254, 1}, {-3, 100}, {1000, 1}, {2.55f, 99}};
    for (const Case& c : cases)
        EXPECT_EQ(BitmapImageRep::JPEGQualityForFactor(c.factor), c.quality) << c.factor;
    // NaN compares false with everything, so plain range checks may let it through; it has to end
    // at full quality.
    EXPECT_EQ(BitmapImageRep::JPEGQualityForFactor(std::nanf("")), 100);
}

} // namespace
