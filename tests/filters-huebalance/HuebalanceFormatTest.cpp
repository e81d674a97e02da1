// The Huebalance shifts: a grey image and a few colours on every RGB layout, against the shift
// worked out here; the formats it refuses.

#include "filters/huebalance/FilterRGBAdjust.h"
#include "platform/image/BitmapImageRep.h"
#include "platform/image/ColorSpaceNames.h"

#include <algorithm>
#include <gtest/gtest.h>

namespace {

// The table parameter of a slider value, as the controller gives it.
float parameter(int slider)
{
    // Maps -50..50 onto 0..1 with the neutral position at 0.5, so slider 10 becomes 0.6.
    return float(slider + 50) / 100.0f;
}

// Four samples with alpha false stand for a carried byte: the colour is then not premultiplied,
// and the byte has to come through unchanged.
struct Layout {
    const char* name;
    int samples;
    bool alpha;
    bool planar;
};

const Layout layouts[] = {
    {"rgb", 3, false, false},
    {"rgb carried fourth", 4, false, false},
    {"rgba", 4, true, false},
    {"planar rgb", 3, false, true},
    {"planar rgba", 4, true, true},
};

// Returns a reference into the rep's buffer, so it serves for reading and writing. The layout is
// taken from l and not from the rep, so the two must match, also when the result of a filter is
// read.
unsigned char& sampleAt(BitmapImageRep* rep, const Layout& l, int x, int y, int s)
{
    unsigned char* data = rep->bitmapData();
    return l.planar ? data[s * rep->bytesPerPlane() + qsizetype(y) * rep->bytesPerRow() + x]
                    : data[qsizetype(y) * rep->bytesPerRow() + x * l.samples + s];
}

// A mid grey row, then pure and mixed colours at the ends of the range, then random-ish tones;
// alpha (or the carried fourth sample) varies, colour kept at most alpha where alpha is.
std::shared_ptr<BitmapImageRep> fixture(const Layout& l, int wide, int high)
{
    auto rep = BitmapImageRep::create(wide, high, 8, l.samples, l.alpha, l.planar, NSCalibratedRGBColorSpace);
    if (!rep)
        return nullptr;
    // Colours at the ends of the range make both clamps work: 250 shifted up runs into 255, and 5
    // shifted down runs into 0.
    const int colours[][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {250, 5, 128}, {0, 0, 0}, {255, 255, 255}};
    for (int y = 0; y < high; ++y)
        for (int x = 0; x < wide; ++x) {
            int rgb[3];
            for (int c = 0; c < 3; ++c) {
                if (y == 0)
                    rgb[c] = 128;
                else if (y == 1)
                    rgb[c] = colours[x % 6][c];
                else
                    rgb[c] = (x * 37 + y * 11 + c * 91) % 256;
            }
            // Every third column is opaque and the others vary. Fully clear pixels occur too: at x
            // 19, y 17 the sum is 1024, which gives 0, so the zero-alpha case of expected() is
            // reached.
            const int fourth = x % 3 == 0 ? 255 : (x * 53 + y) % 256;
            // With alpha the colour is scaled down and cut to an integer, so it never exceeds the
            // alpha: 250 at alpha 100 is stored as 98.
            for (int c = 0; c < 3; ++c)
                sampleAt(rep.get(), l, x, y, c) = uint8_t(l.alpha ? rgb[c] * fourth / 255 : rgb[c]);
            if (l.samples == 4)
                sampleAt(rep.get(), l, x, y, 3) = uint8_t(fourth);
        }
    return rep;
}

int shifted(int value, int offset)
{
    return std::clamp(value + offset, 0, 255);
}

// One colour sample after the shift, premultiplied colour divided out and back in.
int expected(int value, int offset, bool alpha, int a)
{
    // Without alpha, or at full cover, stored and straight colour are the same, so the shift
    // applies to the byte directly.
    if (!alpha || a == 255)
        return shifted(value, offset);
    // A clear pixel has no straight colour to recover, and the division below would be by zero; it
    // stays 0.
    if (a == 0)
        return 0;
    // Both steps round to nearest. Stored 98 at alpha 100 is straight 250; shifted by 12 and
    // clamped it is 255, and goes back as (25500 + 127) / 255 = 100, which is still within the
    // alpha.
    const int straight = std::min(255, (value * 255 + a / 2) / a);
    return (shifted(straight, offset) * a + 127) / 255;
}

TEST(HuebalanceTables, SliderValuesGiveTheirOffsets)
{
    const struct {
        int slider;
        int offset;
    } cases[] = {{0, 0}, {10, 12}, {-10, -12}, {50, 63}, {-50, -63}, {1, 1}, {-1, -1}, {3, 3}};
    // The pairs fit a span of 127 cut toward zero: slider 10 gives 12.7 and so 12, and -10 gives
    // -12, where rounding down would give -13.
    for (const auto& c : cases)
        EXPECT_EQ(FilterRGBAdjust::offsetFor(parameter(c.slider)), c.offset) << c.slider;
    FilterRGBAdjust filter;
    filter.init();
    filter.setValueRedGreenBlue(parameter(10), parameter(0), parameter(-50));
    // The tables are read directly here, so they have to be built after the values are set. The
    // layout test below skips this step and goes through filterRep() alone.
    filter.createLuts();
    // Red is shifted by 12, so 0 becomes 12 and 250 stops at 255. Green is the identity. Blue is
    // shifted by -63, so 63 becomes 0 and 255 becomes 192.
    EXPECT_EQ(filter.table(0)[0], 12);
    EXPECT_EQ(filter.table(0)[250], 255);
    EXPECT_EQ(filter.table(1)[77], 77);
    EXPECT_EQ(filter.table(2)[63], 0);
    EXPECT_EQ(filter.table(2)[255], 192);
}

class HuebalanceLayouts : public ::testing::TestWithParam<Layout> {};

// Each slider setting is run on one thread and then on seven. Every pixel is checked against
// expected(), and the two results are compared byte for byte.
TEST_P(HuebalanceLayouts, EachChannelShiftsByItsOwnAmount)
{
    const Layout l = GetParam();
    constexpr int wide = 41, high = 19;
    auto source = fixture(l, wide, high);
    ASSERT_TRUE(source) << l.name;
    const QByteArray before(reinterpret_cast<const char*>(source->bitmapData()), source->totalBytes());
    // Red up, green unchanged, blue down by the most.
    const int sliders[][3] = {{0, 0, 0}, {10, 0, -50}, {50, -10, 3}};
    for (const auto& s : sliders) {
        // The offsets come from the filter itself. Their values are pinned by the table test
        // above, so what is checked here is how they are applied to the pixels.
        const int offsets[3] = {FilterRGBAdjust::offsetFor(parameter(s[0])),
                                FilterRGBAdjust::offsetFor(parameter(s[1])),
                                FilterRGBAdjust::offsetFor(parameter(s[2]))};
        QByteArray oneCore;
        // The single-thread run has to come first, because its bytes are the reference for the
        // second one.
        for (int threads : {1, 7}) {
            Filter::setThreadCount(threads);
            // A minimum of one byte lets even this small image be divided among the threads.
            Filter::setMinimumBandBytes(1);
            FilterRGBAdjust filter;
            filter.init();
            filter.setValueRedGreenBlue(parameter(s[0]), parameter(s[1]), parameter(s[2]));
            auto result = filter.filterRep(source.get());
            ASSERT_TRUE(result) << l.name;
            // The layout is compared before any pixel, since sampleAt() reads the result with the
            // layout and row size of the source.
            EXPECT_EQ(result->isPlanar(), source->isPlanar());
            EXPECT_EQ(result->hasAlpha(), source->hasAlpha());
            EXPECT_EQ(result->bytesPerRow(), source->bytesPerRow());
            EXPECT_EQ(result->size(), source->size());
            // Counts all wrong samples but prints only the first five. The counter sits behind the
            // comparison in the condition, so it moves only on a mismatch.
            int wrong = 0;
            for (int y = 0; y < high; ++y)
                for (int x = 0; x < wide; ++x) {
                    // Alpha is read from the source. With three samples 255 stands in for it,
                    // which makes expected() a plain shift.
                    const int a = l.samples == 4 ? sampleAt(source.get(), l, x, y, 3) : 255;
                    for (int c = 0; c < 3; ++c) {
                        const int want = expected(sampleAt(source.get(), l, x, y, c), offsets[c], l.alpha, a);
                        if (sampleAt(result.get(), l, x, y, c) != want && wrong++ < 5)
                            ADD_FAILURE() << l.name << " at " << x << "," << y << " channel " << c;
                    }
                    if (l.samples == 4 && sampleAt(result.get(), l, x, y, 3) != a && wrong++ < 5)
                        ADD_FAILURE() << l.name << " fourth sample changed at " << x << "," << y;
                }
            EXPECT_EQ(wrong, 0) << l.name;
            // The whole buffer is compared here, including any bytes that the pixel loop above did
            // not visit.
            const QByteArray bytes(reinterpret_cast<const char*>(result->bitmapData()), result->totalBytes());
            if (threads == 1)
                oneCore = bytes;
            else
                EXPECT_EQ(bytes, oneCore) << l.name << ": more cores, other bytes";
        }
        // Thread count and band size are static and shared by all filters, so both go back to 0
        // after each setting.
        Filter::setThreadCount(0);
        Filter::setMinimumBandBytes(0);
    }
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(source->bitmapData()), source->totalBytes()), before);
}

INSTANTIATE_TEST_SUITE_P(AllRgb, HuebalanceLayouts, ::testing::ValuesIn(layouts),
                         [](const auto& info) {
                             // Test names may hold only letters, digits and underscores, so the
                             // spaces of the layout names are replaced: planar rgb becomes
                             // planar_rgb.
                             std::string n = info.param.name;
                             std::replace(n.begin(), n.end(), ' ', '_');
                             return n;
                         });

TEST(HuebalanceFormats, GreyAndPackedDataAreRefused)
{
    const struct {
        int bits;
        int samples;
        bool alpha;
        QLatin1String space;
    } refused[] = {
        {8, 1, false, NSCalibratedWhiteColorSpace}, {8, 2, true, NSCalibratedWhiteColorSpace},
        {1, 1, false, NSCalibratedBlackColorSpace}, {4, 1, false, NSCalibratedWhiteColorSpace},
        {4, 3, false, NSCalibratedRGBColorSpace},
    };
    for (const auto& f : refused) {
        auto rep = BitmapImageRep::create(9, 5, f.bits, f.samples, f.alpha, false, f.space);
        if (!rep)
            continue; // a format the image model does not hold at all
        FilterRGBAdjust filter;
        filter.init();
        filter.setValueRedGreenBlue(parameter(10), parameter(10), parameter(10));
        // The sliders are off neutral, so a refusal cannot be confused with a filter that had
        // nothing to do.
        EXPECT_FALSE(filter.filterRep(rep.get())) << f.bits << "x" << f.samples;
    }
    FilterRGBAdjust filter;
    filter.init();
    unsigned char buffer[16] = {};
    // Calling convertData() directly leaves out the rep and its format checks; it has to refuse by
    // its own return value. A null rep is refused in the same way.
    EXPECT_FALSE(filter.convertData(buffer, buffer, 4, 1, 16, 16));
    EXPECT_FALSE(filter.filterRep(nullptr));
}

} // namespace
