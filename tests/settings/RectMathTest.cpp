// The rectangle helpers of the settings controller.

#include "app/mainwindow/RectMath.h"

#include <gtest/gtest.h>
#include <limits>

namespace {

TEST(RectMathTest, RoundsEachValueToHundredths)
{
    struct Case {
        float value;
        float rounded;
    };
    // 1.236 becomes 123.6 hundredths, then 124.1 with the 0.5, which truncates to 124 and gives
    // 1.24. For -1.237 the sum is -123.2, which truncates to -123 and gives -1.23.
    const Case cases[] = {
        {1.234f, 1.23f},
        {1.236f, 1.24f},
        {8.2677f, 8.27f},
        {0.0f, 0.0f},
        // Negative values: 0.5 is added before the truncation toward zero.
        {-1.237f, -1.23f},
        {-0.004f, 0.0f},
    };
    for (const Case& c : cases) {
        // The same value goes into all four fields, so a field left unrounded fails its own check.
        QRectF rect(c.value, c.value, c.value, c.value);
        rectRound(rect);
        EXPECT_FLOAT_EQ(float(rect.x()), c.rounded) << c.value;
        EXPECT_FLOAT_EQ(float(rect.y()), c.rounded) << c.value;
        EXPECT_FLOAT_EQ(float(rect.width()), c.rounded) << c.value;
        EXPECT_FLOAT_EQ(float(rect.height()), c.rounded) << c.value;
    }
}

TEST(RectMathTest, HugeValuesStayHuge)
{
    // Neither value fits an integer type, so rounding through an integer without a range check
    // would lose them.
    QRectF rect(1e30, std::numeric_limits<float>::infinity(), 1.0, 1.0);
    rectRound(rect);
    EXPECT_GT(rect.x(), 1e29);
    EXPECT_EQ(rect.y(), std::numeric_limits<float>::infinity());
}

TEST(RectMathTest, MultipliesEveryValue)
{
    // Four different magnitudes and one negative sign reveal a swapped or skipped field.
    QRectF rect(1.0, -2.0, 3.0, 4.0);
    rectMul(rect, 2.54f);
    EXPECT_FLOAT_EQ(float(rect.x()), 2.54f);
    EXPECT_FLOAT_EQ(float(rect.y()), -5.08f);
    EXPECT_FLOAT_EQ(float(rect.width()), 7.62f);
    EXPECT_FLOAT_EQ(float(rect.height()), 10.16f);
}

} // namespace
