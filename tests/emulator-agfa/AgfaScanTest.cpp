// Whole scans on the emulated AGFA-family scanners, compared pixel by pixel with the bed picture:
// grey, line art, halftone, one-pass colour in the sensor's line order, three-pass colour, the
// options as the firmware applies them, the transparency adapter.

#include "AgfaFixture.h"
#include "emulator/AgfaToneMap.h"

#include <QByteArray>
#include <array>
#include <bit>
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
        {arcus, 1800, 960, 3000, 2400, 50, grey, 300},             // the colour patches at 300 dpi
        {arcus, 0, 0, 5100, 7200, 12, grey, 72},                   // most of the bed at 72 dpi
        {arcus, 2900, 1500, 3100, 1700, 75, grey | expanded, 900}, // above the optical resolution
        {lt, 600, 600, 1900, 1300, 33, grey, 198},
        {orbis, 0, 0, 600, 300, 50, grey, 300},
        {adapterOn, 0, 0, 600, 300, 50, grey, 300}, // an empty adapter is light
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.target << " at " << c.resolution);
        auto p = probe(c.target);
        const int bedLength = int(scanner(c.target)->bedLength());
        const AgfaProbe::Status s = startPass(
            *p, window(c.left, c.top, c.right, c.bottom),
            {.percent = c.percent, .bedLength = bedLength, .withMidtone = scanner(c.target)->model().midtone},
            c.flags);
        const int pixels = (c.right - c.left) * c.resolution / 600;
        const int rows = (c.bottom - c.top) * c.resolution / 600;
        ASSERT_EQ(s.bytesPerLine, pixels);
        ASSERT_EQ(s.lines, rows);
        const QByteArray data = readLines(*p, rows, pixels, 37);
        const BedPicture* bed = scanner(c.target)->isTransparencyAdapterOn()
                                    ? scanner(c.target)->transparencyBedPicture()
                                    : scanner(c.target)->bedPicture();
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

// The colour lines of a one-pass scan: their tags and rows, and the planes they sort into.
struct ColourLines {
    std::vector<char> tags;
    std::vector<int> rows;
    std::array<QByteArray, 3> planes;
};

ColourLines sortColourLines(const QByteArray& data, int pixels)
{
    ColourLines out;
    const int part = pixels + 2;
    for (int at = 0; at + part <= data.size(); at += part) {
        const char tag = data[at];
        out.tags.push_back(tag);
        out.rows.push_back(std::uint8_t(data[at + 1]));
        const int plane = tag == 'R' ? 0 : tag == 'G' ? 1 : 2;
        out.planes[std::size_t(plane)] += data.mid(at + 2, pixels);
    }
    return out;
}

TEST_F(AgfaScanTest, OnePassColourComesInTheSensorsLineOrder)
{
    ASSERT_TRUE(useBus("agfa-scan.plist"));
    const struct {
        int percent;
        std::uint8_t flags;
        int resolution;
        int offset; // (8 x resolution + 300) / 600
    } cases[] = {{50, onePass, 300, 4},
                 {12, onePass, 72, 1},
                 {100, onePass, 600, 8},
                 {100, onePass | expanded, 1200, 16}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.resolution);
        auto p = probe(arcus);
        // Over the colour patches: 1 x 0.5 inch from page pixel (240, 230).
        const int left = 240 * 4, top = 230 * 4;
        const AgfaProbe::Status s =
            startPass(*p, window(left, top, left + 600, top + 300), {.percent = c.percent}, c.flags);
        const int pixels = c.resolution, rows = c.resolution / 2;
        ASSERT_EQ(s.bytesPerLine, pixels + 2);
        ASSERT_EQ(s.lines, rows);
        const QByteArray data = readLines(*p, rows, 3 * (pixels + 2), 7);
        const ColourLines lines = sortColourLines(data, pixels);
        ASSERT_EQ(int(lines.tags.size()), 3 * rows);

        // Blue leads, green follows `offset` lines behind, red `2 offset`: the expected sequence.
        std::vector<char> tags;
        std::vector<int> rowsSeen;
        const int d = c.offset;
        for (int t = 0; t < rows + 2 * d; ++t) {
            const struct {
                char tag;
                int row;
            } step[] = {{'B', t}, {'G', t - d}, {'R', t - 2 * d}};
            for (const auto& line : step) {
                if (line.row >= 0 && line.row < rows) {
                    tags.push_back(line.tag);
                    rowsSeen.push_back(line.row & 0xFF);
                }
            }
        }
        EXPECT_EQ(lines.tags, tags);
        EXPECT_EQ(lines.rows, rowsSeen);
        // The first lines are blue alone, the last red alone.
        for (int i = 0; i < d; ++i) {
            EXPECT_EQ(lines.tags[std::size_t(i)], 'B');
            EXPECT_EQ(lines.tags[lines.tags.size() - 1 - std::size_t(i)], 'R');
        }
        // Sorted by tag, every plane is the bed picture's.
        int wrong = 0;
        for (int k = 0; k < 3; ++k) {
            ASSERT_EQ(lines.planes[std::size_t(k)].size(), pixels * rows);
            for (int j = 0; j < rows; ++j) {
                for (int i = 0; i < pixels; ++i)
                    wrong += std::uint8_t(lines.planes[std::size_t(k)][j * pixels + i]) !=
                             sample(samplePage(), left, top, c.resolution, i, j)[k];
            }
        }
        EXPECT_EQ(wrong, 0);
    }
}

TEST_F(AgfaScanTest, ThreePassColourScansOnePlanePerPassWithTheCarriageReturningBetween)
{
    ASSERT_TRUE(useBus("agfa-scan.plist"));
    auto p = probe(lt);
    const int left = 100 * 4, top = 230 * 4, resolution = 150;
    ASSERT_EQ(p->defineWindow(window(left, top, left + 1200, top + 600)), good);
    ASSERT_EQ(p->modeSelect(modePage({.percent = 25, .bedLength = 6000, .withMidtone = false})), good);
    const int pixels = 300, rows = 150;
    for (int pass = 1; pass <= 3; ++pass) {
        SCOPED_TRACE(pass);
        int busyAnswers = 0;
        int result = busy;
        while (result == busy && busyAnswers < 5) {
            result = p->scan(plane(pass));
            busyAnswers += result == busy;
        }
        ASSERT_EQ(result, good);
        // Two BUSY starts while the carriage comes back from the pass before.
        EXPECT_EQ(busyAnswers, pass == 1 ? 0 : 2);
        const AgfaProbe::Status s = p->status();
        ASSERT_EQ(s.bytesPerLine, pixels);
        ASSERT_EQ(s.lines, rows);
        const QByteArray data = readLines(*p, rows, pixels, 64);
        int wrong = 0;
        for (int j = 0; j < rows; ++j) {
            for (int i = 0; i < pixels; ++i)
                wrong += std::uint8_t(data[j * pixels + i]) !=
                         sample(samplePage(), left, top, resolution, i, j)[pass - 1];
        }
        EXPECT_EQ(wrong, 0);
    }
}

TEST_F(AgfaScanTest, HalftoneScreensTheLevelsWithThePattern)
{
    ASSERT_TRUE(useBus("agfa-scan.plist"));
    auto p = probe(arcus);
    // 16 x 8 pixels at 150 dpi inside the grey patch (128): the screen itself shows.
    const int left = 480 * 4, top = 400 * 4;
    const QByteArray grey = window(left, top, left + 64, top + 32, true);
    const struct {
        int pattern;
        // Black cells of the first 4 x 4 pixels at level 128, row by row, bit 3 the leftmost.
        std::array<int, 4> black;
    } cases[] = {
        // 2 x 2 Bayer (0 2 / 3 1): thresholds 32, 96, 160, 224.
        {0, {0b0101, 0b1010, 0b0101, 0b1010}},
        // 4 x 4 Bayer (0 8 2 10 / 12 4 14 6 / 3 11 1 9 / 15 7 13 5): black from index 8 up.
        {1, {0b0101, 0b1010, 0b0101, 0b1010}},
        // 2 x 2 horizontal lines: the row farther from the centre ranks first, so both rows
        // tie and row order decides: the first row has the low thresholds.
        {6, {0b0000, 0b1111, 0b0000, 0b1111}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pattern);
        startPass(*p, grey, {.percent = 25, .halftone = c.pattern}, start);
        const QByteArray data = readLines(*p, 8, 2);
        for (int y = 0; y < 4; ++y)
            EXPECT_EQ((std::uint8_t(data[2 * y]) >> 4) & 0x0F, c.black[std::size_t(y)]) << "row " << y;
        // The screen repeats.
        EXPECT_EQ(data.mid(0, 2), data.mid(8, 2));
    }
    // Every pattern leaves black black and white white, and screens mid grey to about half.
    for (int pattern = 0; pattern < 12; ++pattern) {
        SCOPED_TRACE(pattern);
        startPass(*p, window(120 * 4, 400 * 4, 120 * 4 + 64, 400 * 4 + 32, true),
                  {.percent = 25, .halftone = pattern}, start);
        EXPECT_EQ(readLines(*p, 8, 2), QByteArray(16, char(0xFF)));
        startPass(*p, window(290 * 4, 400 * 4, 290 * 4 + 64, 400 * 4 + 32, true),
                  {.percent = 25, .halftone = pattern}, start);
        EXPECT_EQ(readLines(*p, 8, 2), QByteArray(16, '\0'));
        startPass(*p, grey, {.percent = 25, .halftone = pattern}, start);
        int set = 0;
        for (char b : readLines(*p, 8, 2))
            set += std::popcount(unsigned(std::uint8_t(b)));
        EXPECT_EQ(set, 64);
    }
}

TEST_F(AgfaScanTest, OptionsReachThePixelsAsTheFirmwareAppliesThem)
{
    ASSERT_TRUE(useBus("agfa-scan.plist"));
    // 10 x 10 pixels at 150 dpi inside the grey patch (128) and inside the brown one (grey 110).
    const QByteArray greyPatch = window(470 * 4, 400 * 4, 480 * 4, 410 * 4);
    const QByteArray brownPatch = window(700 * 4, 400 * 4, 710 * 4, 410 * 4);
    const struct {
        const char* what;
        int target;
        Mode mode;
        int brightness;
        int grey;  // level of the grey patch
        int brown; // level of the brown patch
    } cases[] = {
        {"neutral", arcus, {}, 0, 128, 110},
        {"longest exposure", arcus, {.exposure = 15}, 0, 159, 136}, // x 1.24
        {"shortest exposure", arcus, {.exposure = 1}, 0, 105, 90},  // x 0.82
        {"brighter", arcus, {}, 20, 148, 130},
        {"darkest brightness", arcus, {}, -100, 28, 10},
        {"most contrast", arcus, {.contrast = 13}, 0, 128, 102}, // x 1.42 about 128
        {"least contrast", arcus, {.contrast = 1}, 0, 128, 118}, // x 0.58
        {"shadow, midtone, highlight", arcus, {.shadow = 100, .highlight = 200, .midtone = 150}, 0, 71, 25},
        {"midtone alone", arcus, {.midtone = 64}, 0, 170, 158},
        {"highlight at the grey", arcus, {.highlight = 128, .midtone = 100}, 0, 255, 173},
        // No midtone byte: half way between shadow and highlight.
        {"three-pass model",
         lt,
         {.shadow = 100, .highlight = 200, .bedLength = 6000, .withMidtone = false},
         0,
         71,
         25},
        // No shadow and highlight: the bytes are taken and not acted on.
        {"grey model",
         orbis,
         {.shadow = 100, .highlight = 200, .bedLength = 6600, .withMidtone = false},
         0,
         128,
         110},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto p = probe(c.target);
        if (scanner(c.target)->model().modeSelectOne)
            ASSERT_EQ(p->modeSelectSecond(secondPage(c.brightness)), good);
        Mode mode = c.mode;
        mode.percent = 25;
        for (const auto& [block, expected] : {std::pair{greyPatch, c.grey}, std::pair{brownPatch, c.brown}}) {
            startPass(*p, block, mode, grey);
            EXPECT_EQ(readLines(*p, 10, 10), QByteArray(100, char(expected)));
        }
    }
    // Line art reads exposure and brightness: the grey patch turns black when darkened.
    auto p = probe(arcus);
    ASSERT_EQ(p->modeSelectSecond(secondPage(-1)), good);
    startPass(*p, greyPatch, {.percent = 25}, start);
    EXPECT_EQ(readLines(*p, 10, 2).at(0), char(0xFF));
    ASSERT_EQ(p->modeSelectSecond(secondPage(0)), good);
    startPass(*p, greyPatch, {.percent = 25}, start);
    EXPECT_EQ(readLines(*p, 10, 2).at(0), char(0x00));
}

TEST_F(AgfaScanTest, TransparencyAdapterScansTheFilmStrip)
{
    ASSERT_TRUE(useBus("agfa-scan.plist"));
    auto p = probe(arcus);
    ASSERT_EQ(p->setAccessory(0x24), good);
    // The strip's first inch and a half at 100 dpi, in colour.
    const int resolution = 102; // 17 %
    const AgfaProbe::Status s =
        startPass(*p, window(0, 0, 600, 900), {.percent = 17, .bedLength = 6000}, onePass);
    ASSERT_EQ(s.bytesPerLine, resolution + 2);
    ASSERT_EQ(s.lines, 153);
    const ColourLines lines = sortColourLines(readLines(*p, 153, 3 * (resolution + 2)), resolution);
    int wrong = 0;
    for (int k = 0; k < 3; ++k) {
        for (int j = 0; j < 153; ++j) {
            for (int i = 0; i < resolution; ++i)
                wrong += std::uint8_t(lines.planes[std::size_t(k)][j * resolution + i]) !=
                         sample(filmStrip(), 0, 0, resolution, i, j)[k];
        }
    }
    EXPECT_EQ(wrong, 0);
    // Off again: the sample page.
    ASSERT_EQ(p->setAccessory(0x20), good);
    startPass(*p, window(96, 96, 96 + 8, 96 + 8), {.percent = 100}, grey); // page pixel 24: black
    EXPECT_EQ(readLines(*p, 8, 8), QByteArray(64, '\0'));
}

} // namespace
} // namespace agfa
