/*
 * Tests a BarView from two sides: the float value it keeps and the pixels it paints. The fixture
 * gives each test a new view of one fixed size. A test sets a value or colour, grabs the widget
 * into an image and sorts pixels into bar colour, white or neither. The expected columns and
 * counts follow from that size, so changing it in SetUp changes the numbers in the tests.
 */
#include "app/foundation/BarView.h"

#include <QDoubleSpinBox>
#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace {

// A bar of 104 x 20 points: the inside is 100 x 16 at (2, 2), ticks every 10 points.
class BarViewTest : public ::testing::Test {
protected:
    void SetUp() override { view.resize(104, 20); }
    // RGB32 makes every pixel opaque, as QColor::rgb() and qRgb() are, so whole pixel values can
    // be compared.
    QImage draw() { return view.grab().toImage().convertToFormat(QImage::Format_RGB32); }
    // Asks the view for its colour at the time of the call, so grab the image again after a colour
    // change.
    bool isBar(const QImage& image, int x, int y) const { return image.pixel(x, y) == view.barColor().rgb(); }
    bool isWhite(const QImage& image, int x, int y) const { return image.pixel(x, y) == qRgb(255, 255, 255); }
    int filledColumns(const QImage& image, int row) const
    {
        int count = 0;
        for (int x = 0; x < image.width(); ++x)
            count += isBar(image, x, row) ? 1 : 0;
        return count;
    }

    BarView view;
};

} // namespace

TEST_F(BarViewTest, ValuesAreClamped)
{
    struct Case {
        double in;
        float out;
    };
    const Case cases[] = {{1.5, 1.0f},
                          {-0.2, 0.0f},
                          {0.5, 0.5f},
                          {1.0, 1.0f},
                          {1e300, 1.0f},
                          {-1e300, 0.0f},
                          {std::numeric_limits<double>::quiet_NaN(), 0.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        view.setDoubleValue(c.in);
        EXPECT_EQ(view.floatValue(), c.out);
        view.setFloatValue(float(c.in));
        EXPECT_EQ(view.floatValue(), c.out);
    }

    QDoubleSpinBox spin;
    spin.setValue(0.25);
    // 0.25 fits the spin box's default two decimals and range, and is exact as a float, so
    // EXPECT_EQ can be strict.
    view.takeFloatValueFrom(&spin);
    EXPECT_EQ(view.floatValue(), 0.25f);
    view.takeFloatValueFrom([] { return 0.75f; });
    EXPECT_EQ(view.floatValue(), 0.75f);
    view.takeFloatValueFrom(static_cast<const QDoubleSpinBox*>(nullptr));
    EXPECT_EQ(view.floatValue(), 0.75f);
}

TEST_F(BarViewTest, TheFillFollowsTheValue)
{
    const int row = 10; // in the middle of the inside, above the ticks
    view.setFloatValue(1.5f);
    QImage image = draw();
    EXPECT_EQ(filledColumns(image, row), 100);
    EXPECT_TRUE(isBar(image, 2, row));
    EXPECT_TRUE(isBar(image, 101, row));
    EXPECT_FALSE(isBar(image, 1, row)) << "the bezel stays";
    EXPECT_FALSE(isBar(image, 102, row));

    // Half of the 100 inside columns: x = 2 to 51, which leaves x = 60 empty.
    view.setFloatValue(0.5f);
    image = draw();
    EXPECT_EQ(filledColumns(image, row), 50);
    EXPECT_TRUE(isBar(image, 2, row)) << "filled from the left";
    EXPECT_FALSE(isBar(image, 60, row));

    view.setFloatValue(-0.2f);
    image = draw();
    for (int y = 0; y < image.height(); ++y)
        EXPECT_EQ(filledColumns(image, y), 0) << "row " << y;
}

TEST_F(BarViewTest, WhiteTicksStandOnTheBottomEveryTenth)
{
    view.setFloatValue(1.0f);
    const QImage image = draw();
    // y up: the ticks start at y = 2 and are 16 / 3 high, so they fill the rows just above the
    // bottom bezel in the image (rows 13 to 17 counted from the top).
    const int tickRow = image.height() - 1 - 3;
    int ticks = 0;
    for (int x = 2; x < 102; ++x) {
        // Counts left edges, white with a non-white pixel before it, so a tick several pixels wide
        // still counts once.
        if (isWhite(image, x, tickRow) && !isWhite(image, x - 1, tickRow))
            ++ticks;
    }
    EXPECT_EQ(ticks, 9) << "at x = 12, 22, ... 92; none at 102";
    for (int x = 3; x < 101; ++x)
        EXPECT_FALSE(isWhite(image, x, 5)) << "tick reaching the top half at x " << x;
}

TEST_F(BarViewTest, ColoursAreClampedAndDoNotRedraw)
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    // Only a screen of depth 2 counts as gray; with no screen at all the view reports colour.
    EXPECT_EQ(view.isColorScreen(), !(screen && screen->depth() == 2));
    EXPECT_EQ(view.barColor(), QColor::fromRgbF(0.2f, 0.266666f, 0.5f));

    view.setBarRGBColor(2.0f, -1.0f, 0.5f);
    EXPECT_EQ(view.barColor(), QColor::fromRgbF(1.0f, 0.0f, 0.5f));
    view.setFloatValue(1.0f);
    EXPECT_EQ(draw().pixel(50, 10), QColor::fromRgbF(1.0f, 0.0f, 0.5f).rgb());

    view.setBarGray(3.0f);
    // On a gray screen the last call wins and -1 is clamped to 0, hence black. On a colour screen
    // barColor() keeps the RGB set above.
    view.setBarGray(-1.0f); // stored for gray screens only
    EXPECT_EQ(view.barColor(), view.isColorScreen() ? QColor::fromRgbF(1.0f, 0.0f, 0.5f) : QColor(Qt::black));
}
