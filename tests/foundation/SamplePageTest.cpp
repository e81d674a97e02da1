// The sample bed page shipped in Resources/: its format and the flat areas that
// resources/sample-page.txt documents for other tests.

#include "platform/bundle/Bundle.h"
#include "platform/image/BitmapImageRep.h"
#include "platform/image/ColorSpaceNames.h"

#include <QFileInfo>
#include <array>
#include <cmath>
#include <gtest/gtest.h>

namespace {

// A4 is 210 x 297 mm; at 150 pixels per inch that is 1240.2 x 1753.9, rounded to whole pixels.
constexpr int PageWidth = 1240;
constexpr int PageHeight = 1754;
constexpr double Dpi = 150.0;
constexpr double PointsPerInch = 72.0;

// One expected pixel. x and y count from the top left, with y growing downwards, and the text only
// names the area in a failure message.
struct Pixel {
    const char* what;
    int x;
    int y;
    std::array<int, 3> rgb;
};

// The page is read once for the whole suite and shared, because decoding more than two million
// pixels for each test would be wasted work. Tests must only read it, or they would depend on the
// order they run in.
class SamplePageTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        const QString path = Bundle::mainBundle()->pathForResourceOfType(QStringLiteral("sample-page"),
                                                                         QStringLiteral("tiff"));
        // A fatal failure in this function returns at once and leaves the list empty. That is why
        // each test checks the number of pages before it calls first().
        ASSERT_TRUE(QFileInfo::exists(path)) << "sample-page.tiff is not in Resources/";
        BitmapImageRep::ReadError error = BitmapImageRep::ReadError::None;
        s_pages = BitmapImageRep::imageRepsWithContentsOfFile(path, &error);
        ASSERT_EQ(error, BitmapImageRep::ReadError::None);
    }
    // Frees the bitmaps when the suite ends, so they don't stay until the static list is destroyed
    // at program exit.
    static void TearDownTestSuite() { s_pages.clear(); }

    static std::array<int, 3> pixelAt(const BitmapImageRep& page, int x, int y)
    {
        // Valid only for three 8-bit samples side by side, as the format test checks, and for x
        // and y inside the page, since nothing is checked here. Pixel (150, 15) starts at byte 15
        // * 3720 + 3 * 150 = 56250.
        const unsigned char* p = page.bitmapData() + qsizetype(y) * page.bytesPerRow() + 3 * x;
        return {p[0], p[1], p[2]};
    }

    static QList<std::shared_ptr<BitmapImageRep>> s_pages;
};

QList<std::shared_ptr<BitmapImageRep>> SamplePageTest::s_pages;

TEST_F(SamplePageTest, IsOneA4PageOfMeshedRgbAt150Dpi)
{
    ASSERT_EQ(s_pages.size(), 1);
    const BitmapImageRep& page = *s_pages.first();
    EXPECT_EQ(page.pixelsWide(), PageWidth);
    EXPECT_EQ(page.pixelsHigh(), PageHeight);
    EXPECT_EQ(page.bitsPerSample(), 8);
    EXPECT_EQ(page.samplesPerPixel(), 3);
    EXPECT_FALSE(page.hasAlpha());
    EXPECT_FALSE(page.isPlanar());
    EXPECT_EQ(page.colorSpaceName(), NSCalibratedRGBColorSpace);
    // 3720 bytes, so rows follow each other without padding.
    EXPECT_EQ(page.bytesPerRow(), 3 * PageWidth);
    // 1240 * 72 / 150 = 595.2 points wide and, below, 841.92 points high.
    EXPECT_DOUBLE_EQ(page.size().width(), PageWidth * PointsPerInch / Dpi);
    EXPECT_DOUBLE_EQ(page.size().height(), PageHeight * PointsPerInch / Dpi);
    // The image-file scanner takes the source resolution as the whole part of pixels × 72 / size.
    EXPECT_EQ(int(PointsPerInch * page.pixelsWide() / page.size().width()), 150);
    EXPECT_EQ(int(PointsPerInch * page.pixelsHigh() / page.size().height()), 150);
}

TEST_F(SamplePageTest, DocumentedAreasHoldTheirValues)
{
    ASSERT_EQ(s_pages.size(), 1);
    const BitmapImageRep& page = *s_pages.first();
    // Areas are probed at or near their first and last pixels, so a shift by one shows up. The
    // corner marks are 48 pixels square and 24 from the edges: the right ones start at 1240 - 24 -
    // 48 = 1168, the lower ones at 1754 - 24 - 48 = 1682. Their four colours differ, which exposes
    // a flipped page or swapped channels. Ramp step n starts at x = 108 + 64 * n with value 17 *
    // n; the fine ramp gives each value 4 columns, so value 100 ends at 108 + 400 + 3 = 511.
    const Pixel pixels[] = {
        // Corner marks, at their outermost and innermost pixels.
        {"top left mark", 24, 24, {0, 0, 0}},
        {"top left mark", 71, 71, {0, 0, 0}},
        {"outside top left mark", 72, 72, {255, 255, 255}},
        {"top right mark", 1168, 24, {255, 0, 0}},
        {"top right mark", 1215, 71, {255, 0, 0}},
        {"bottom left mark", 24, 1682, {0, 255, 0}},
        {"bottom left mark", 71, 1729, {0, 255, 0}},
        {"bottom right mark", 1168, 1682, {0, 0, 255}},
        {"bottom right mark", 1215, 1729, {0, 0, 255}},
        {"outside bottom right mark", 1216, 1730, {255, 255, 255}},
        // Edge ticks.
        {"inch tick on top", 150, 15, {0, 0, 0}},
        {"below inch tick", 150, 16, {255, 255, 255}},
        {"half-inch tick on the left", 7, 76, {0, 0, 0}},
        // Colour patches, first and last pixels of each row.
        {"red", 100, 240, {255, 0, 0}},
        {"red", 259, 359, {255, 0, 0}},
        {"green", 300, 300, {0, 255, 0}},
        {"blue", 500, 300, {0, 0, 255}},
        {"cyan", 700, 300, {0, 255, 255}},
        {"magenta", 900, 300, {255, 0, 255}},
        {"yellow", 1139, 359, {255, 255, 0}},
        {"black", 100, 376, {0, 0, 0}},
        {"white", 276, 376, {255, 255, 255}},
        {"white patch frame", 274, 374, {0, 0, 0}},
        {"grey", 500, 430, {128, 128, 128}},
        {"brown", 700, 430, {160, 96, 48}},
        {"sky", 900, 430, {96, 160, 224}},
        {"pink", 1139, 495, {240, 160, 192}},
        // Grey ramp steps and the fine ramp.
        {"ramp step 0", 108, 536, {0, 0, 0}},
        {"ramp step 1", 172, 600, {17, 17, 17}},
        {"ramp step 7", 108 + 64 * 7 + 63, 635, {119, 119, 119}},
        {"ramp step 8", 108 + 64 * 8, 600, {136, 136, 136}},
        {"ramp step 15", 1131, 600, {255, 255, 255}},
        {"ramp frame", 1134, 600, {0, 0, 0}},
        {"fine ramp 0", 108, 680, {0, 0, 0}},
        {"fine ramp 100", 108 + 4 * 100 + 3, 700, {100, 100, 100}},
        {"fine ramp 255", 108 + 4 * 255, 727, {255, 255, 255}},
        // Line groups: line, gap.
        {"1-pixel line", 100, 1400, {0, 0, 0}},
        {"1-pixel gap", 101, 1400, {255, 255, 255}},
        {"4-pixel line", 313, 1400, {0, 0, 0}},
        {"4-pixel gap", 314, 1400, {255, 255, 255}},
        {"horizontal 2-pixel line", 500, 1326, {0, 0, 0}},
        {"horizontal 2-pixel gap", 500, 1327, {255, 255, 255}},
    };
    // EXPECT, not ASSERT, so one run names every area that is off.
    for (const Pixel& pixel : pixels)
        EXPECT_EQ(pixelAt(page, pixel.x, pixel.y), pixel.rgb)
            << pixel.what << " at " << pixel.x << ", " << pixel.y;
}

TEST_F(SamplePageTest, GreyRampStepsAreFlat)
{
    ASSERT_EQ(s_pages.size(), 1);
    const BitmapImageRep& page = *s_pages.first();
    // Sixteen steps of 64 end at 108 + 1024 = 1132, which makes 1131 the last ramp column, as in
    // the table above.
    constexpr int RampLeft = 108, RampTop = 536, StepWidth = 64, StepHeight = 100, Steps = 16;
    for (int i = 0; i < Steps; ++i) {
        // 17 * 15 = 255, so the sixteen steps span black to white exactly.
        const int v = 17 * i;
        // The stride of 99 visits just two rows, the first (536) and the last (635) of the step.
        // Each is checked over all 64 columns.
        for (int y = RampTop; y < RampTop + StepHeight; y += StepHeight - 1) {
            for (int x = RampLeft + i * StepWidth; x < RampLeft + (i + 1) * StepWidth; ++x)
                ASSERT_EQ(pixelAt(page, x, y), (std::array<int, 3>{v, v, v})) << "step " << i << " at " << x;
        }
    }
}

} // namespace
