/*
 * Checks a ruler widget at three levels: the plain calculations of tick spacing, label text and
 * font size, the handling of out-of-range scales and units, and the finished drawing. The
 * calculation tests walk tables of inputs and expected results, while the drawing tests resize a
 * ruler, grab it into a picture and look at the colour of chosen pixels. The last test works on
 * geometry instead, comparing tick lines with label boxes from marksInRect without painting. The
 * size is set before the grab or the marks, because it decides whether the ruler runs vertically
 * and how far the marks reach.
 */
#include "app/mainwindow/RulerView.h"

#include <QDoubleSpinBox>
#include <QImage>
#include <QSpinBox>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <vector>

namespace {

bool isWhite(QRgb pixel)
{
    // The cut-off lets slightly blended white lines count, while the ground at 85 and the bevel's
    // light gray at 170 stay out.
    return qRed(pixel) > 200 && qGreen(pixel) > 200 && qBlue(pixel) > 200;
}

// Columns (or rows) along a line of the picture where white starts, as a run of white begins.
std::vector<int> whiteRunStarts(const QImage& picture, bool alongRow, int at)
{
    std::vector<int> starts;
    const int length = alongRow ? picture.width() : picture.height();
    // Only a change from not white to white adds a position, so a line several pixels thick counts
    // once. Starting with false includes a run at the very edge: white at 0, 1 and 36 gives {0,
    // 36}.
    bool inside = false;
    for (int i = 0; i < length; ++i) {
        const bool white = isWhite(alongRow ? picture.pixel(i, at) : picture.pixel(at, i));
        if (white && !inside)
            starts.push_back(i);
        inside = white;
    }
    return starts;
}

} // namespace

TEST(RulerViewTest, TickSpacingAdaptsToUnitAndScale)
{
    // `points` is the distance between major ticks on screen and `value` the same step in the
    // ruler's unit, so points = value × unit size ÷ scale. An inch of 72 points takes 36 at scale
    // 2, hence the step of 1; at scale 0.25 it takes 288, and 36 points are 0.125 inch.
    struct Row {
        int unit;
        float scale;
        float points;
        float value;
    };
    const Row table[] = {
        {RulerView::Inch, 1, 36, 0.5f},       {RulerView::Centimetre, 1, 56.692f, 2},
        {RulerView::Point, 1, 50, 50},        {RulerView::FourthUnit, 1, 38.25f, 0.125f},
        {RulerView::Inch, 2, 36, 1},          {RulerView::Centimetre, 2, 56.692f, 4},
        {RulerView::Point, 2, 50, 100},       {RulerView::FourthUnit, 2, 38.25f, 0.25f},
        {RulerView::Inch, 0.25f, 36, 0.125f}, {RulerView::Point, 8, 50, 400},
    };
    RulerView ruler;
    for (const Row& row : table) {
        ruler.setUnit(row.unit);
        ruler.setScale(row.scale);
        float points = 0, value = 0;
        ruler.unitPointsForMinDistance(RulerView::MinimumTickDistance, points, value);
        EXPECT_NEAR(points, row.points, 1e-3) << "unit " << row.unit << " scale " << row.scale;
        EXPECT_FLOAT_EQ(value, row.value) << "unit " << row.unit << " scale " << row.scale;
    }
}

TEST(RulerViewTest, LabelsAreWrittenByTheSizeOfTheStep)
{
    // The text is value × index, and the step alone sets the decimals: none for 1 and above, one
    // for 0.5, two for 0.25 and 0.125. Index 0 and whole results keep them, as in "0.00" and
    // "1.00".
    struct Row {
        float value;
        int index;
        const char* text;
    };
    const Row table[] = {
        {0.5f, 0, "0.0"},    {0.5f, 1, "0.5"},    {0.5f, 3, "1.5"},   {0.125f, 0, "0.00"},
        {0.125f, 2, "0.25"}, {0.125f, 8, "1.00"}, {0.25f, 3, "0.75"}, {100, 0, "0"},
        {100, 2, "200"},     {2, 5, "10"},        {1, 7, "7"},
    };
    for (const Row& row : table)
        EXPECT_EQ(RulerView::labelForMajorTick(row.value, row.index), QString::fromLatin1(row.text))
            << row.value << " × " << row.index;
}

TEST(RulerViewTest, FontSizesFollowTheRulersSizeAndStep)
{
    EXPECT_EQ(RulerView::horizontalFontSize(26), 12);
    EXPECT_EQ(RulerView::horizontalFontSize(25), 10);
    // Up to width 40 the step picks the size: 8 for 0.25 and 100, 10 for 0.5 and 50, 12 for 1 and
    // 9.5. At 41 even 0.25 and 100 get 12, so the limit lies between 40 and 41.
    struct Row {
        qreal width;
        float value;
        int size;
    };
    const Row table[] = {{30, 50, 10}, {30, 0.25f, 8},  {30, 1, 12},    {30, 9.5f, 12}, {30, 0.5f, 10},
                         {30, 100, 8}, {41, 0.25f, 12}, {40, 0.25f, 8}, {41, 100, 12}};
    for (const Row& row : table)
        EXPECT_EQ(RulerView::verticalFontSize(row.width, row.value), row.size)
            << "width " << row.width << " value " << row.value;
}

TEST(RulerViewTest, OutOfRangeValuesFallBackToTheDefaults)
{
    RulerView ruler;
    EXPECT_FLOAT_EQ(ruler.scale(), 1.0f);
    EXPECT_EQ(ruler.unit(), RulerView::Inch);
    // A valid 4 is set before each bad value, so a result of 1 shows a return to the default and
    // not a value left alone. Infinity would pass a plain test for being positive, and NaN
    // compares false with any number.
    for (const float bad :
         {0.0f, -2.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
        ruler.setScale(4.0f);
        ruler.setScale(bad);
        EXPECT_FLOAT_EQ(ruler.scale(), 1.0f) << bad;
    }
    for (const int bad : {-1, 4, 99}) {
        ruler.setUnit(RulerView::Point);
        ruler.setUnit(bad);
        EXPECT_EQ(ruler.unit(), RulerView::Inch) << bad;
    }
    // Values taken from a control are written back as accepted.
    QDoubleSpinBox scale;
    // The range is widened first because a spin box starts with a minimum of 0 and would turn -3
    // into 0 before the ruler read it.
    scale.setRange(-10, 10);
    scale.setValue(-3);
    ruler.takeScaleValueFrom(&scale);
    EXPECT_FLOAT_EQ(ruler.scale(), 1.0f);
    EXPECT_DOUBLE_EQ(scale.value(), 1.0);
    QSpinBox unit;
    unit.setRange(-10, 10);
    unit.setValue(7);
    ruler.takeUnitValueFrom(&unit);
    EXPECT_EQ(unit.value(), RulerView::Inch);
    // A null control is accepted: these two calls only have to return.
    ruler.takeScaleValueFrom(nullptr);
    ruler.takeUnitValueFrom(nullptr);
}

TEST(RulerViewTest, HorizontalRulerDrawsMajorTicksEveryStepWithSevenMinorBetween)
{
    RulerView ruler;
    ruler.resize(300, 20);
    EXPECT_FALSE(ruler.usesVerticalRuler());
    const QImage picture = ruler.grab().toImage();
    // Rows counted from the top: y 6 from the bottom meets only major ticks (labels sit higher),
    // y 4 also the minor ones (5.3 units long from y 2).
    const std::vector<int> majors = whiteRunStarts(picture, true, 20 - 1 - 6);
    // Major ticks 36 apart across 300 pixels fall at 0, 36 … 288. The test stops if too few are
    // found, because majors[1] and majors[2] are read below.
    ASSERT_GE(majors.size(), 8u);
    for (size_t k = 0; k < majors.size(); ++k)
        EXPECT_NEAR(majors[k], 36.0 * double(k), 1.0) << k;
    const std::vector<int> ticks = whiteRunStarts(picture, true, 20 - 1 - 4);
    // Both bounds are strict, which leaves out the major ticks at 36 and 72. Seven minor ticks cut
    // that step into eight parts of 4.5 and so lie at 40.5, 45 … 67.5.
    const auto between =
        std::count_if(ticks.begin(), ticks.end(), [&](int x) { return x > majors[1] && x < majors[2]; });
    EXPECT_EQ(between, 7);
    EXPECT_EQ(QColor(picture.pixel(20, 0)), QColor(85, 85, 85)) << "dark gray ground";
}

TEST(RulerViewTest, VerticalRulerCountsDownFromTheTop)
{
    RulerView ruler;
    ruler.resize(30, 100); // not a multiple of the step: counting from the bottom would show
    EXPECT_TRUE(ruler.usesVerticalRuler());
    const QImage picture = ruler.grab().toImage();
    // Column 21 lies on the major ticks (2 … 24.5) and beyond the minor ones (2 … 7).
    auto whiteNear = [&](int row) {
        // One row either side is accepted for rounding, and the clamping keeps the search inside
        // the 100 rows of the picture.
        for (int r = std::max(row - 1, 0); r <= std::min(row + 1, 99); ++r)
            if (isWhite(picture.pixel(21, r)))
                return true;
        return false;
    };
    EXPECT_TRUE(whiteNear(0));
    EXPECT_TRUE(whiteNear(36));
    EXPECT_TRUE(whiteNear(72));
    // Rows 18, 54 and 90 lie halfway between major ticks. Rows 27 and 63 are where ticks would
    // fall if counted up from the last row: 99 − 72 and 99 − 36.
    for (const int between : {18, 27, 54, 63, 90})
        EXPECT_FALSE(isWhite(picture.pixel(21, between))) << between;
}

TEST(RulerViewTest, BoundsAreBevelled)
{
    RulerView ruler;
    ruler.setShouldDrawBounds(true);
    ruler.resize(200, 20);
    const QImage picture = ruler.grab().toImage();
    // The bevel is two pixels deep: white outside light gray at the bottom and right, black
    // outside dark gray at the top and left. Samples are taken near the middle of an edge, away
    // from the corners where two edges meet.
    const QColor light(170, 170, 170), dark(85, 85, 85);
    EXPECT_EQ(QColor(picture.pixel(100, 19)), QColor(Qt::white)) << "bottom";
    EXPECT_EQ(QColor(picture.pixel(199, 10)), QColor(Qt::white)) << "right";
    EXPECT_EQ(QColor(picture.pixel(100, 0)), QColor(Qt::black)) << "top";
    EXPECT_EQ(QColor(picture.pixel(0, 10)), QColor(Qt::black)) << "left";
    EXPECT_EQ(QColor(picture.pixel(100, 18)), light);
    EXPECT_EQ(QColor(picture.pixel(198, 10)), light);
    EXPECT_EQ(QColor(picture.pixel(100, 1)), dark);
    EXPECT_EQ(QColor(picture.pixel(1, 10)), dark);
}

TEST(RulerViewTest, LabelsStayClearOfEveryTickInEveryUnitAndScale)
{
    // A label touching a tick reads as another glyph ("0" beside a minor tick reads "-0").
    const auto touches = [](const QLineF& tick, const QRectF& box) {
        // A tick has no width or no height, and QRectF::intersects reports no overlap for such
        // rectangles, so the edges are compared directly with inclusive bounds. Normalizing puts
        // left before right and top before bottom whichever way the line runs.
        const QRectF line = QRectF(tick.p1(), tick.p2()).normalized();
        return line.left() <= box.right() && line.right() >= box.left() && line.top() <= box.bottom() &&
               line.bottom() >= box.top();
    };
    const struct {
        const char* name;
        QSize size;
    } rulers[] = {{"vertical", {30, 1200}}, {"horizontal", {1200, 20}}, {"tall horizontal", {1200, 30}}};
    for (const auto& r : rulers) {
        for (int unit = 0; unit < RulerView::UnitCount; ++unit) {
            for (const float scale : {0.1f, 0.25f, 0.5f, 1.0f, 1.37f, 2.0f, 4.0f, 10.0f}) {
                SCOPED_TRACE(testing::Message() << r.name << " unit " << unit << " scale " << scale);
                RulerView ruler;
                ruler.resize(r.size);
                ruler.setUnit(unit);
                ruler.setScale(scale);
                const RulerView::Marks marks = ruler.marksInRect(ruler.bounds());
                // Without labels the loop below would pass with nothing checked.
                ASSERT_FALSE(marks.labels.empty());
                for (const RulerView::Label& label : marks.labels) {
                    ASSERT_FALSE(label.box.isEmpty()) << label.text.toStdString();
                    const QRectF clear = label.box.adjusted(-1, -1, 1, 1);
                    for (const QLineF& tick : marks.ticks)
                        ASSERT_FALSE(touches(tick, clear))
                            << label.text.toStdString() << " at " << label.box.x() << "," << label.box.y()
                            << ", tick at " << tick.x1() << "," << tick.y1();
                    // Beside a vertical label no tick at all: a minor one there reads as a minus.
                    if (ruler.usesVerticalRuler()) {
                        // Only y is compared, so a tick that ends well short of the text still
                        // counts. One end is enough because ticks on a vertical ruler run level.
                        for (const QLineF& tick : marks.ticks)
                            ASSERT_FALSE(tick.y1() >= clear.top() && tick.y1() <= clear.bottom())
                                << label.text.toStdString() << ", tick at " << tick.y1();
                    }
                    // Across the ruler the label stays inside it.
                    if (ruler.usesVerticalRuler())
                        EXPECT_LE(label.box.right(), ruler.bounds().width()) << label.text.toStdString();
                    else
                        EXPECT_LE(label.box.bottom(), ruler.bounds().height())
                            << label.text.toStdString();
                }
            }
        }
    }
}
