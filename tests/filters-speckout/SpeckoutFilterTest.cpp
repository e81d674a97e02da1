// The salt and pepper filter against a plain per-pixel count of each neighbourhood: single specks
// at every corner, edge and the middle, both neighbourhoods and both 1-bit colour spaces, random
// pages split into many bands, and the formats it refuses.

#include "filters/speckout/FilterSaltAndPepper.h"
#include "platform/image/BitmapImageRep.h"
#include "platform/image/ColorSpaceNames.h"

#include <gtest/gtest.h>
#include <random>

namespace {

bool bitAt(const BitmapImageRep& rep, int x, int y)
{
    return (rep.bitmapData()[qsizetype(y) * rep.bytesPerRow() + x / 8] >> (7 - x % 8)) & 1;
}

void setBit(BitmapImageRep& rep, int x, int y, bool on)
{
    unsigned char& b = rep.bitmapData()[qsizetype(y) * rep.bytesPerRow() + x / 8];
    const unsigned char mask = uint8_t(0x80 >> (x % 8));
    b = on ? uint8_t(b | mask) : uint8_t(b & ~mask);
}

// What the filter must give, straight from its definition: count the set bits of the clipped
// square, then flip a set pixel with count ≤ pepper and a clear one with n² − count ≤ salt.
std::vector<bool> expected(const BitmapImageRep& rep, int side, int salt, int pepper)
{
    const int w = rep.pixelsWide(), h = rep.pixelsHigh(), r = side / 2, n2 = side * side;
    if (rep.colorSpaceName() == NSCalibratedWhiteColorSpace)
        std::swap(salt, pepper);
    std::vector<bool> out(size_t(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            int count = 0;
            for (int yy = std::max(0, y - r); yy <= std::min(h - 1, y + r); ++yy)
                for (int xx = std::max(0, x - r); xx <= std::min(w - 1, x + r); ++xx)
                    count += bitAt(rep, xx, yy);
            const bool bit = bitAt(rep, x, y);
            out[size_t(y) * w + x] = bit ? count > pepper : (salt > 0 && count >= n2 - salt);
        }
    return out;
}

void expectMatches(const BitmapImageRep& result, const std::vector<bool>& want, const char* what)
{
    int wrong = 0;
    for (int y = 0; y < result.pixelsHigh(); ++y)
        for (int x = 0; x < result.pixelsWide(); ++x)
            if (bitAt(result, x, y) != want[size_t(y) * result.pixelsWide() + x] && ++wrong < 5)
                ADD_FAILURE() << what << ": pixel " << x << "," << y;
    EXPECT_EQ(wrong, 0) << what;
}

std::shared_ptr<BitmapImageRep> run(const BitmapImageRep& rep, int side, int salt, int pepper)
{
    FilterSaltAndPepper filter;
    filter.init();
    filter.setIsRastert(side == 5);
    filter.setSaltValue(salt);
    filter.setPepperValue(pepper);
    return filter.filterRep(&rep);
}

class SpeckoutTest : public ::testing::Test {
protected:
    void SetUp() override { Filter::setMinimumBandBytes(1); }
    void TearDown() override
    {
        Filter::setMinimumBandBytes(0);
        Filter::setThreadCount(0);
    }
};

// A lone black pixel on white and a lone white pixel on black, at each corner, on each edge and in
// the middle; in the black colour space black is a set bit, in the white one a clear bit. An odd
// width (not a whole byte, not a whole word) and rows padded with set garbage bits.
TEST_F(SpeckoutTest, LoneSpecksEverywhere)
{
    const int w = 71, h = 13;
    const int xs[] = {0, 1, 35, w - 2, w - 1};
    const int ys[] = {0, 1, 6, h - 2, h - 1};
    for (const QLatin1String space : {NSCalibratedBlackColorSpace, NSCalibratedWhiteColorSpace})
        for (const bool blackSpeck : {true, false})
            for (const int side : {3, 5}) {
                const int strength = side == 3 ? 1 : 3;
                for (const int sx : xs)
                    for (const int sy : ys) {
                        auto rep = BitmapImageRep::create(w, h, 1, 1, false, false, space, 12);
                        ASSERT_TRUE(rep);
                        const bool setIsBlack = space == NSCalibratedBlackColorSpace;
                        const bool ground = blackSpeck ? !setIsBlack : setIsBlack; // ground white or black
                        for (int y = 0; y < h; ++y) {
                            for (int x = 0; x < w; ++x)
                                setBit(*rep, x, y, ground);
                            rep->bitmapData()[y * 12 + 9] |= 0x01; // padding past pixel 70
                            rep->bitmapData()[y * 12 + 10] = 0xff;
                        }
                        setBit(*rep, sx, sy, !ground);
                        // Pepper removes black dots, salt white ones, whichever bit stands for black.
                        const int salt = blackSpeck ? 0 : strength, pepper = blackSpeck ? strength : 0;
                        auto result = run(*rep, side, salt, pepper);
                        ASSERT_TRUE(result);
                        const std::string what = std::string(space.data()) + (blackSpeck ? " black" : " white") +
                                                 " speck " + std::to_string(side) + " at " + std::to_string(sx) +
                                                 "," + std::to_string(sy);
                        expectMatches(*result, expected(*rep, side, salt, pepper), what.c_str());
                        // Away from the edges a lone speck is gone and the ground stays. (At the
                        // edges the clipped count favours removing set bits, as expected() says.)
                        const int r = side / 2;
                        if (sx >= r && sx < w - r && sy >= r && sy < h - r) {
                            for (int y = 0; y < h; ++y)
                                for (int x = 0; x < w; ++x)
                                    ASSERT_EQ(bitAt(*result, x, y), ground) << what << " at " << x << "," << y;
                        }
                        EXPECT_EQ(result->bitmapData()[10], 0) << "padding comes out clear";
                    }
            }
}

// Thresholds at their limits: two touching pixels stay with pepper 1; a black pixel with three
// black neighbours goes with pepper 4 and stays with four; strength 0 copies.
TEST_F(SpeckoutTest, Thresholds)
{
    struct Case {
        const char* name;
        std::vector<std::pair<int, int>> black; // set bits besides the pixel at 4,4
        int pepper;
        bool stays;
    };
    const Case cases[] = {
        {"two touching, pepper 1", {{5, 4}}, 1, true},
        {"three neighbours, pepper 4", {{3, 3}, {5, 5}, {4, 5}}, 4, false},
        {"four neighbours, pepper 4", {{3, 3}, {5, 5}, {4, 5}, {3, 4}}, 4, true},
        {"alone, pepper 0", {}, 0, true},
    };
    for (const Case& c : cases) {
        auto rep = BitmapImageRep::create(9, 9, 1, 1, false, false, NSCalibratedBlackColorSpace);
        setBit(*rep, 4, 4, true);
        for (auto [x, y] : c.black)
            setBit(*rep, x, y, true);
        auto result = run(*rep, 3, 0, c.pepper);
        ASSERT_TRUE(result);
        EXPECT_EQ(bitAt(*result, 4, 4), c.stays) << c.name;
        expectMatches(*result, expected(*rep, 3, 0, c.pepper), c.name);
    }
}

// Random pages of every strength (and stored ones past the sliders' limits), split into many
// bands on several threads, against the plain count; the same bits on one thread.
TEST_F(SpeckoutTest, RandomPagesMatchPlainCountOnAnyCores)
{
    std::mt19937 random(7);
    auto rep = BitmapImageRep::create(203, 61, 1, 1, false, false, NSCalibratedBlackColorSpace);
    for (qsizetype i = 0; i < rep->totalBytes(); ++i)
        rep->bitmapData()[i] = uint8_t(random() & random()); // mostly white with black dots
    for (const int side : {3, 5})
        for (const int strength : {0, 1, 2, 4, 7, 12, 30, -3}) {
            const int salt = std::clamp(strength, 0, side * side - 1);
            const int pepper = std::clamp(strength, 0, side * side);
            Filter::setThreadCount(4);
            auto many = run(*rep, side, strength, strength);
            Filter::setThreadCount(1);
            auto one = run(*rep, side, strength, strength);
            ASSERT_TRUE(many && one);
            const std::string what = std::to_string(side) + " strength " + std::to_string(strength);
            expectMatches(*many, expected(*rep, side, salt, pepper), what.c_str());
            EXPECT_EQ(0, std::memcmp(many->bitmapData(), one->bitmapData(), size_t(rep->totalBytes()))) << what;
        }
}

TEST_F(SpeckoutTest, TinyImagesSmallerThanTheNeighbourhood)
{
    for (const int side : {3, 5})
        for (const QSize size : {QSize(1, 1), QSize(2, 3), QSize(1, 7), QSize(9, 1)}) {
            auto rep = BitmapImageRep::create(size.width(), size.height(), 1, 1, false, false,
                                              NSCalibratedBlackColorSpace);
            setBit(*rep, 0, 0, true);
            auto result = run(*rep, side, 5, 1);
            ASSERT_TRUE(result);
            expectMatches(*result, expected(*rep, side, 5, 1), "tiny");
        }
}

// Only one 1-bit sample per pixel is taken; the source is untouched.
TEST_F(SpeckoutTest, OtherFormatsGiveNull)
{
    struct Format {
        int bits, samples;
        bool alpha, planar;
        QLatin1String space;
    };
    const Format formats[] = {
        {2, 1, false, false, NSCalibratedBlackColorSpace}, {8, 1, false, false, NSCalibratedWhiteColorSpace},
        {8, 3, false, false, NSCalibratedRGBColorSpace},   {8, 3, false, true, NSCalibratedRGBColorSpace},
        {8, 4, true, false, NSCalibratedRGBColorSpace},    {8, 2, true, false, NSCalibratedWhiteColorSpace},
    };
    for (const Format& f : formats) {
        auto rep = BitmapImageRep::create(10, 10, f.bits, f.samples, f.alpha, f.planar, f.space);
        ASSERT_TRUE(rep) << f.bits << "/" << f.samples;
        std::memset(rep->bitmapData(), 0x5a, size_t(rep->totalBytes()));
        EXPECT_EQ(run(*rep, 3, 2, 2), nullptr) << f.bits << "/" << f.samples;
        for (qsizetype i = 0; i < rep->totalBytes(); ++i)
            ASSERT_EQ(rep->bitmapData()[i], 0x5a);
    }
    EXPECT_EQ(run(*BitmapImageRep::create(4, 4, 1, 1, false, false, NSCalibratedBlackColorSpace), 3, 0, 0) ==
                  nullptr,
              false);
}

} // namespace
