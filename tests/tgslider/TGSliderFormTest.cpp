// A form made in Designer with QWidgets promoted to TGSlider, its settings as dynamic properties.
#include "ui_TGSliderForm.h"

#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

TEST(TGSliderFormTest, PromotedWidgetsTakeTheirSettingsFromTheForm)
{
    QWidget form;
    Ui::TGSliderForm ui;
    ui.setupUi(&form);
    form.show();

    TGSlider* level = ui.sliderLevel;
    EXPECT_EQ(level->orientation(), Qt::Horizontal);
    EXPECT_DOUBLE_EQ(level->maximum(), 255.0);
    EXPECT_DOUBLE_EQ(level->stepSize(), 5.0);
    EXPECT_DOUBLE_EQ(level->value(), 128.0);
    EXPECT_FALSE(level->isContinuous());

    // Stepping from 128 lands on the grid of fives; the action goes out once the press is over.
    QSignalSpy spy(level, &TGSlider::action);
    QTest::mouseClick(level, Qt::LeftButton, {}, level->incrementButtonRect().center());
    EXPECT_DOUBLE_EQ(level->value(), 130.0);
    QTest::mouseClick(level, Qt::LeftButton, {}, level->incrementButtonRect().center());
    EXPECT_DOUBLE_EQ(level->value(), 135.0);
    ASSERT_EQ(spy.count(), 2);
    EXPECT_DOUBLE_EQ(spy.at(1).at(0).toDouble(), 135.0);

    // Drawn higher than wide, the second one is vertical with its buttons at the bottom.
    TGSlider* upright = ui.sliderUpright;
    EXPECT_EQ(upright->orientation(), Qt::Vertical);
    EXPECT_EQ(upright->buttonLocation(), 0);
    EXPECT_EQ(upright->trackRect(), QRect(0, 0, 20, 71));
}
