// Measuring the slant of a page of text and turning it straight: the angles a page was drawn at
// come back within a tenth of a degree in every format, pages without lines give nothing, and the
// turn goes the way the angle says, filling the corners with paper.

#include "app/filter/PageStraightener.h"

#include "app/filter/RotateFilter.h"
#include "platform/image/BitmapImageRep.h"
#include "platform/image/ColorSpaceNames.h"
#include "tests/crop/PixelFixture.h"
#include "tests/pagetools/TextPage.h"

#include <gtest/gtest.h>
#include <cmath>
#include <random>

namespace {

// An A5 page at 150 dpi.
constexpr int PageWidth = 874;
constexpr int PageHeight = 1240;
constexpr double Tolerance = 0.1;

TEST(PageStraightenerTest, MeasuresTheSlantOfATextPageInEveryFormat)
{
    const double angles[] = {-7.0, -2.0, 0.5, 4.0, 0.0, 9.3};
    for (const char* format : {"bw1", "grey8", "rgb8", "rgb8Planar"}) {
        for (const double angle : angles) {
            SCOPED_TRACE(::testing::Message() << format << " at " << angle << " degrees");
            const auto page = textPage(QString::fromLatin1(format), PageWidth, PageHeight, angle);
            PageStraightener straightener;
            const std::optional<double> slant = straightener.measureSlant(page.get());
            ASSERT_TRUE(slant);
            EXPECT_NEAR(*slant, angle, Tolerance);
            EXPECT_EQ(straightener.lastSlant(), slant);
        }
    }
}

TEST(PageStraightenerTest, AStraightenedPageMeasuresStraight)
{
    for (const double angle : {-7.0, 4.0}) {
        SCOPED_TRACE(angle);
        const auto page = textPage(QStringLiteral("bw1"), PageWidth, PageHeight, angle, 3);
        page->setSize(QSizeF(PageWidth * 72.0 / 150, PageHeight * 72.0 / 150));
        PageStraightener straightener;
        const auto straight = straightener.straightenRep(page.get());
        ASSERT_TRUE(straight);
        ASSERT_TRUE(straightener.lastSlant());
        EXPECT_NEAR(*straightener.lastSlant(), angle, Tolerance);
        EXPECT_TRUE(sameFormat(*straight, *page));
        EXPECT_EQ(straight->size(), page->size());
        const std::optional<double> after = PageStraightener().measureSlant(straight.get());
        ASSERT_TRUE(after);
        EXPECT_NEAR(*after, 0.0, Tolerance);
    }
}

TEST(PageStraightenerTest, PagesWithoutLinesGiveNothing)
{
    // Blank paper, a black page, and noise.
    auto blank = BitmapImageRep::create(400, 500, 8, 1, false, false, NSCalibratedWhiteColorSpace);
    std::memset(blank->bitmapData(), 255, size_t(blank->totalBytes()));
    auto black = BitmapImageRep::create(400, 500, 1, 1, false, false, NSCalibratedBlackColorSpace);
    std::memset(black->bitmapData(), 0xFF, size_t(black->totalBytes()));
    const PixelFormat grey{"grey8", 8, 1, false, false, NSCalibratedWhiteColorSpace};
    const auto noise = noiseBitmap(grey, 400, 500, 0, 9u);
    for (const auto& page : {blank, black, noise}) {
        PageStraightener straightener;
        EXPECT_FALSE(straightener.measureSlant(page.get()));
        EXPECT_FALSE(straightener.straightenRep(page.get()));
        EXPECT_FALSE(straightener.wasStopped());
    }
    EXPECT_FALSE(PageStraightener().measureSlant(nullptr));
    EXPECT_FALSE(PageStraightener().rotateRep(nullptr, 3));
    // A straight page is left as it is.
    const auto straight = textPage(QStringLiteral("grey8"), PageWidth, PageHeight, 0.0);
    PageStraightener straightener;
    EXPECT_FALSE(straightener.straightenRep(straight.get()));
    ASSERT_TRUE(straightener.lastSlant());
    EXPECT_NEAR(*straightener.lastSlant(), 0.0, Tolerance);
}

// A quarter turn about the centre of a square page moves pixel centres onto pixel centres, so the
// interpolating turn must give exactly what the lossless one gives: counter-clockwise is left.
TEST(PageStraightenerTest, PositiveAnglesTurnCounterClockwise)
{
    const PixelFormat formats[] = {
        {"bw1", 1, 1, false, false, NSCalibratedBlackColorSpace},
        {"grey8", 8, 1, false, false, NSCalibratedWhiteColorSpace},
        {"rgb8", 8, 3, false, false, NSCalibratedRGBColorSpace},
        {"rgba8Planar", 8, 4, true, true, NSCalibratedRGBColorSpace},
        {"grey4", 4, 1, false, false, NSCalibratedWhiteColorSpace},
    };
    for (const PixelFormat& format : formats) {
        SCOPED_TRACE(format.name);
        const auto page = noiseBitmap(format, 41, 41, 1, 4u);
        PageStraightener straightener;
        for (const auto& [degrees, transform] :
             {std::pair{90.0, RotateFilter::RotateLeft}, std::pair{-90.0, RotateFilter::RotateRight},
              std::pair{180.0, RotateFilter::Rotate180}}) {
            const auto turned = straightener.rotateRep(page.get(), degrees);
            const auto exact = RotateFilter::transformRep(page.get(), transform);
            ASSERT_TRUE(turned);
            std::string why;
            EXPECT_TRUE(matchesRegion(*turned, *exact, QPoint(0, 0), &why)) << degrees << ": " << why;
        }
        const auto same = straightener.rotateRep(page.get(), 0.0);
        std::string why;
        EXPECT_TRUE(matchesRegion(*same, *page, QPoint(0, 0), &why)) << why;
        EXPECT_TRUE(rowTailsClear(*same));
    }
}

TEST(PageStraightenerTest, UncoveredCornersBecomePaper)
{
    struct Case {
        const char* name;
        PixelFormat format;
        int fill; // the page's every byte before the turn
        QList<int> paper; // each sample's value at a corner after it
    };
    const Case cases[] = {
        {"white grey", {"g", 8, 1, false, false, NSCalibratedWhiteColorSpace}, 0, {255}},
        {"black 1-bit", {"b", 1, 1, false, false, NSCalibratedBlackColorSpace}, 0xFF, {0}},
        {"white 1-bit", {"w", 1, 1, false, false, NSCalibratedWhiteColorSpace}, 0, {1}},
        {"rgb", {"c", 8, 3, false, true, NSCalibratedRGBColorSpace}, 0, {255, 255, 255}},
        {"rgba: transparent", {"a", 8, 4, true, false, NSCalibratedRGBColorSpace}, 0xFF, {0, 0, 0, 0}},
        {"rgb with a carried sample", {"x", 8, 4, false, false, NSCalibratedRGBColorSpace}, 0, {255, 255, 255, 0}},
        {"grey 2-bit", {"2", 2, 1, false, false, NSCalibratedWhiteColorSpace}, 0, {3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto page = noiseBitmap(c.format, 60, 80, 0, 1u);
        std::memset(page->bitmapData(), c.fill, size_t(page->totalBytes()));
        const auto turned = PageStraightener().rotateRep(page.get(), 10.0);
        ASSERT_TRUE(turned);
        for (int s = 0; s < page->samplesPerPixel(); ++s) {
            EXPECT_EQ(sampleAt(*turned, 0, 0, s), c.paper[s]);
            EXPECT_EQ(sampleAt(*turned, 59, 79, s), c.paper[s]);
            // The middle keeps the page's own value.
            EXPECT_EQ(sampleAt(*turned, 30, 40, s), sampleAt(*page, 30, 40, s));
        }
        EXPECT_TRUE(rowTailsClear(*turned));
    }
}

} // namespace
