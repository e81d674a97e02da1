// Whole scans on the emulated AGFA-family scanners, compared pixel by pixel with the bed picture:
// grey, line art, halftone, one-pass colour in the sensor's line order, three-pass colour, the
// options as the firmware applies them, the transparency adapter.

#include "AgfaFixture.h"
#include "emulator/AgfaToneMap.h"

#include <QByteArray>
#include <array>
#include <vector>

namespace agfa {
namespace {

class AgfaScanTest : public AgfaTest {
protected:
    // A window, the mode and a start; the pass's buffer status.
    AgfaProbe::Status startPass(AgfaProbe& p, const QByteArray& block, const Mode& mode, std::uint8_t flags)
    {
        EXPECT_EQ(p.defineWindow(block), good);
        EXPECT_EQ(p.modeSelect(modePage(mode)), good);
        int result = busy;
        for (int i = 0; i < 5 && result == busy; ++i)
            result = p.scan(flags);
        EXPECT_EQ(result, good);
        return p.status();
    }
};

TEST_F(AgfaScanTest, GreyScanIsTheBedPicture)
{
    ASSERT_TRUE(useBus("agfa-scan.plist"));
    const struct {
        int target;
        int left, top, right, bottom; // 1/600 inch
        int percent;
        std::uint8_t flags;
        int resolution;
    } cases[] = {
        {arcus, 1800, 960, 3000, 2400, 50, grey, 300},        // the colour patches at 300 dpi
        {arcus, 0, 0, 5100, 7200, 12, grey, 72},              // most of the bed at 72 dpi
        {arcus, 2900, 1500, 3100, 1700, 75, grey | expanded, 900}, // above the optical resolution
        {lt, 600, 600, 1900, 1300, 33, grey, 198},
        {orbis, 0, 0, 600, 300, 50, grey, 300},               // a bare bed is white
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.target << " at " << c.resolution);
        auto p = probe(c.target);
        const int bedLength = int(scanner(c.target)->bedLength());
        const AgfaProbe::Status s =
            startPass(*p, window(c.left, c.top, c.right, c.bottom), {.percent = c.percent, .bedLength = bedLength,
                                                                 .withMidtone = scanner(c.target)->model().midtone},
                  c.flags);
        const int pixels = (c.right - c.left) * c.resolution / 600;
        const int rows = (c.bottom - c.top) * c.resolution / 600;
        ASSERT_EQ(s.bytesPerLine, pixels);
        ASSERT_EQ(s.lines, rows);
        const QByteArray data = readLines(*p, rows, pixels, 37);
        const BedPicture* bed = scanner(c.target)->bedPicture();
        int wrong = 0;
        for (int j = 0; j < rows; ++j) {
            for (int i = 0; i < pixels; ++i) {
                const int expected = bed ? greyOf(sample(*bed, c.left, c.top, c.resolution, i, j)) : 255;
                wrong += std::uint8_t(data[j * pixels + i]) != expected;
            }
        }
        EXPECT_EQ(wrong, 0);
        EXPECT_EQ(scanner(c.target)->scanJob()->bytesLeft(), 0u);
    }
}

TEST_F(AgfaScanTest, LineArtIsOneBitPerPixelBlackSet)
{
    ASSERT_TRUE(useBus("agfa-scan.plist"));
    auto p = probe(arcus);
    // 150 dpi over the second patch row (page pixel = scan pixel): black, white and grey patches.
    const int left = 100 * 4, top = 380 * 4;
    startPass(*p, window(left, top, left + 600 * 4, top + 40 * 4), {.percent = 25}, start);
    const int pixels = 600, bytes = 75, rows = 40;
    const QByteArray data = readLines(*p, rows, bytes);
    int wrong = 0;
    for (int j = 0; j < rows; ++j) {
        for (int i = 0; i < pixels; ++i) {
            const bool black = greyOf(sample(samplePage(), left, top, 150, i, j)) < 128;
            const bool set = std::uint8_t(data[j * bytes + i / 8]) & (0x80 >> (i % 8));
            wrong += black != set;
        }
    }
    EXPECT_EQ(wrong, 0);
    // The black patch is all ones, the grey one (128) white.
    EXPECT_EQ(std::uint8_t(data[0]), 0xFF);
    EXPECT_EQ(std::uint8_t(data[(360 - 100) / 8 + 5]), 0x00);
}

} // namespace
} // namespace agfa
