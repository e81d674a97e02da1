/*
 * Checks the slider's value logic with no widget: stepping and jumping, drag tracking, rounding to
 * steps, limits on settings, copying and layout. The tests share no state, but within a test the
 * calls build on the value left by the one before, so their order matters. Plain EXPECT_EQ on a
 * double demands the exact bits, while EXPECT_DOUBLE_EQ forgives a few units in the last place;
 * the exact form is used where rounding residue must not show.
 */
#include "app/foundation/TGSliderCell.h"

#include <gtest/gtest.h>

TEST(TGSliderCellTest, DefaultsAndArrowSteps)
{
    TGSliderCell cell;
    EXPECT_DOUBLE_EQ(cell.value(), 0.5);
    EXPECT_DOUBLE_EQ(cell.stepSize(), 0.1);
    EXPECT_DOUBLE_EQ(cell.startingPos(), 0.5);
    EXPECT_TRUE(cell.hasButtons());
    EXPECT_TRUE(cell.isSnapping());
    EXPECT_EQ(cell.buttonLocation(), 1);

    EXPECT_TRUE(cell.incrementValue(0.1));
    EXPECT_EQ(cell.value(), 0.6); // the double a text field shows as 0.6, not 0.6000000000000001

    // Up to the maximum and no further; every value on the way lies on the grid.
    int steps = 0;
    // incrementValue returns false once the value can't move, and that alone ends the loop. From
    // 0.6 the passes give 0.7, 0.8, 0.9 and 1.0, hence four steps.
    while (cell.incrementValue(0.1))
        EXPECT_DOUBLE_EQ(cell.value(), 0.6 + 0.1 * ++steps) << steps;
    EXPECT_EQ(steps, 4);
    EXPECT_EQ(cell.value(), 1.0);
    EXPECT_FALSE(cell.incrementValue(0.1));
    EXPECT_EQ(cell.value(), 1.0);

    // Down from 0.1 ends exactly on 0, not on a remainder of the sums.
    cell.setValue(0.1);
    EXPECT_TRUE(cell.decrementValue(0.1));
    EXPECT_EQ(cell.value(), 0.0);
    EXPECT_FALSE(cell.decrementValue(0.1));

    // A value off the grid steps to the neighbouring grid points, not past them.
    cell.setRange(0.0, 255.0);
    // With a step of 5, 128 lies between 125 and 130, so a step of 5 in either direction covers
    // only the rest of the way to the next grid point.
    cell.setStepSize(5.0);
    cell.setValue(128.0);
    EXPECT_TRUE(cell.incrementValue(5.0));
    EXPECT_EQ(cell.value(), 130.0);
    cell.setValue(128.0);
    EXPECT_TRUE(cell.decrementValue(5.0));
    EXPECT_EQ(cell.value(), 125.0);
    // 252 plus 50 would be 302, so the result is cut to the maximum of 255 and still counts as a
    // change.
    cell.setValue(252.0);
    EXPECT_TRUE(cell.incrementValue(50.0));
    EXPECT_EQ(cell.value(), 255.0);
    cell.setRange(0.0, 1.0);
    cell.setStepSize(0.1);

    // Without snapping, many steps down from the top still land on exactly 0.
    cell.setSnapping(false);
    cell.setValue(1.0);
    // The body is empty because decrementValue does the work in the condition; its false at the
    // minimum ends the loop.
    while (cell.decrementValue(0.1)) {
    }
    EXPECT_EQ(cell.value(), 0.0);
}

TEST(TGSliderCellTest, CtrlJumpsGoToTheStartThenToTheEnd)
{
    TGSliderCell cell;
    // 0.8 lies above the starting position 0.5, so the first jump down stops there and only the
    // second goes on to the minimum. Jumping up from 0 stops at 0.5 in the same way.
    cell.setValue(0.8);
    cell.jumpDown();
    EXPECT_DOUBLE_EQ(cell.value(), 0.5);
    cell.jumpDown();
    EXPECT_DOUBLE_EQ(cell.value(), 0.0);
    cell.jumpDown();
    EXPECT_DOUBLE_EQ(cell.value(), 0.0);

    cell.jumpUp();
    EXPECT_DOUBLE_EQ(cell.value(), 0.5);
    cell.jumpUp();
    EXPECT_DOUBLE_EQ(cell.value(), 1.0);
}

TEST(TGSliderCellTest, DraggingReportsOnlySnappedChanges)
{
    TGSliderCell cell;
    cell.startTracking();
    // trackValue returns a value only when the snapped value differs from the last one reported.
    // 0.52 and 0.54 both snap to 0.5, so the result is empty.
    EXPECT_FALSE(cell.trackValue(0.52));
    EXPECT_FALSE(cell.trackValue(0.54));
    EXPECT_DOUBLE_EQ(cell.value(), 0.54); // the knob itself follows the mouse
    // 0.55 is halfway between two steps and goes up to 0.6. The later 0.62 and 0.58 snap to that
    // same 0.6 and report nothing.
    auto sent = cell.trackValue(0.55);
    ASSERT_TRUE(sent);
    EXPECT_DOUBLE_EQ(*sent, 0.6);
    EXPECT_FALSE(cell.trackValue(0.62));
    EXPECT_FALSE(cell.trackValue(0.58));
    // Until now the value is the raw 0.58; ending the drag settles it on the step 0.6.
    cell.stopTracking();
    EXPECT_DOUBLE_EQ(cell.value(), 0.6);

    // Back to the value it started from: that is a change of the snapped value too.
    cell.startTracking();
    sent = cell.trackValue(0.44);
    ASSERT_TRUE(sent);
    EXPECT_DOUBLE_EQ(*sent, 0.4);

    // Without snapping every movement counts and release keeps the value.
    cell.setSnapping(false);
    cell.startTracking();
    sent = cell.trackValue(0.123);
    ASSERT_TRUE(sent);
    EXPECT_DOUBLE_EQ(*sent, 0.123);
    EXPECT_FALSE(cell.trackValue(0.123));
    cell.stopTracking();
    EXPECT_DOUBLE_EQ(cell.value(), 0.123);
}

TEST(TGSliderCellTest, NearestStep)
{
    struct Case {
        double lo, hi, step, v, expected;
    };
    // Where the last full step falls short of the maximum, the maximum is a candidate too: with
    // step 0.3, 0.97 is 0.07 from 0.9 but 0.03 from 1.0. A tie goes up, as 127.5 does to 128.
    const Case cases[] = {
        {0.0, 1.0, 0.1, 0.55, 0.6},
        {0.0, 1.0, 0.1, 0.549, 0.5},
        {0.0, 1.0, 0.1, 0.04, 0.0},
        {-1.0, 1.0, 0.1, -0.26, -0.3}, // rounds, not truncates, below zero
        {-1.0, 1.0, 0.1, -0.24, -0.2},
        {0.0, 1.0, 0.3, 0.97, 1.0},    // the end of the range is nearer than the last step
        {0.0, 1.0, 0.3, 0.8, 0.9},
        {0.05, 1.0, 0.1, 0.06, 0.05},  // never below the minimum
        {0.0, 255.0, 1.0, 127.5, 128.0},
    };
    for (const Case& c : cases) {
        TGSliderCell cell;
        cell.setRange(c.lo, c.hi);
        cell.setStepSize(c.step);
        // The tolerance absorbs binary rounding: three times 0.3, for instance, is not exactly the
        // double 0.9.
        EXPECT_NEAR(cell.nearestStep(c.v), c.expected, 1e-12) << c.v << " step " << c.step;
    }
}

TEST(TGSliderCellTest, SettingsAreChecked)
{
    TGSliderCell cell;
    // Zero, negative and NaN steps are ignored and the old step stays. A NaN value is ignored as
    // well, whereas 7.0 is cut to the maximum.
    cell.setStepSize(0.0);
    cell.setStepSize(-1.0);
    cell.setStepSize(std::numeric_limits<double>::quiet_NaN());
    EXPECT_DOUBLE_EQ(cell.stepSize(), 0.1);
    cell.setValue(std::numeric_limits<double>::quiet_NaN());
    EXPECT_DOUBLE_EQ(cell.value(), 0.5);
    cell.setValue(7.0);
    EXPECT_DOUBLE_EQ(cell.value(), 1.0);
    // Neither the value 1.0 nor the starting position 0.5 fits the new range, so both move up to
    // its minimum.
    cell.setRange(10.0, 20.0);
    EXPECT_DOUBLE_EQ(cell.value(), 10.0);
    EXPECT_DOUBLE_EQ(cell.startingPos(), 10.0);
    // Setting the starting position also moves the current value there.
    cell.setStartingPos(15.0);
    EXPECT_DOUBLE_EQ(cell.value(), 15.0);
}

TEST(TGSliderCellTest, CopyKeepsSettingsAndStartsAtTheStartingPosition)
{
    TGSliderCell cell(false);
    cell.setRange(0.0, 10.0);
    cell.setStepSize(0.5);
    cell.setStartingPos(3.0);
    // Must follow setStartingPos, which would overwrite the value. 7.5 differs from 3.0, so the
    // copy shows which of the two it took.
    cell.setValue(7.5);
    cell.setHasButtons(false);
    cell.setButtonLocation(0);
    cell.setSnapping(false);
    cell.setContinuous(false);
    const auto copy = cell.copy();
    EXPECT_FALSE(copy->isHorizontal());
    EXPECT_DOUBLE_EQ(copy->maxValue(), 10.0);
    EXPECT_DOUBLE_EQ(copy->stepSize(), 0.5);
    EXPECT_DOUBLE_EQ(copy->startingPos(), 3.0);
    EXPECT_DOUBLE_EQ(copy->value(), 3.0);
    EXPECT_FALSE(copy->hasButtons());
    EXPECT_EQ(copy->buttonLocation(), 0);
    EXPECT_FALSE(copy->isSnapping());
    EXPECT_FALSE(copy->isContinuous());
}

TEST(TGSliderCellTest, Layout)
{
    struct Case {
        bool horizontal;
        int location;
        QRect frame, bar, area;
    };
    // Location 1 puts the buttons at the left or top, 0 at the right or bottom. Bar and button
    // area overlap by one pixel: 69 + 32 = 101 for a length of 100.
    const Case cases[] = {
        {true, 1, {0, 0, 100, 16}, {31, 0, 69, 16}, {0, 0, 32, 16}},
        {true, 0, {0, 0, 100, 16}, {0, 0, 69, 16}, {68, 0, 32, 16}},
        {false, 1, {0, 0, 16, 100}, {0, 31, 16, 69}, {0, 0, 16, 32}},
        {false, 0, {0, 0, 16, 100}, {0, 0, 16, 69}, {0, 68, 16, 32}},
    };
    for (const Case& c : cases) {
        TGSliderCell cell(c.horizontal);
        cell.setButtonLocation(c.location);
        SCOPED_TRACE(testing::Message() << "horizontal " << c.horizontal << " location " << c.location);
        EXPECT_EQ(cell.barRect(c.frame), c.bar);
        EXPECT_EQ(cell.buttonArea(c.frame), c.area);
        const QRect dec = cell.decrementButtonRect(c.frame);
        const QRect inc = cell.incrementButtonRect(c.frame);
        EXPECT_EQ(dec.size(), QSize(14, 14));
        EXPECT_EQ(inc.size(), QSize(14, 14));
        EXPECT_TRUE(c.area.contains(dec) && c.area.contains(inc));
        EXPECT_FALSE(dec.intersects(inc));
        // Because the area shares a pixel row or column with the bar, lying inside the area does
        // not prove that a button keeps off the bar.
        EXPECT_FALSE(dec.intersects(c.bar) || inc.intersects(c.bar));
        // Left before right; up above down.
        if (c.horizontal)
            EXPECT_LT(dec.x(), inc.x());
        else
            EXPECT_LT(inc.y(), dec.y());
        cell.setHasButtons(false);
        EXPECT_EQ(cell.barRect(c.frame), c.frame);
        EXPECT_TRUE(cell.decrementButtonRect(c.frame).isEmpty());
    }
}
