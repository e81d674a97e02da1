// The real Huebalance bundle from Resources/ in the filter panel: its stepping sliders and their
// fields, Apply on an image window, grey refused with the panel's alert, Stop mid-apply, and the
// sliders across a restart.

#include "tests/filters/FilterPanelFixture.h"

#include <QDoubleSpinBox>
#include <algorithm>

namespace {

// Builds a one-page image without alpha. The i / 13 term keeps the bytes from repeating every 256,
// and the cast wraps the sum into a byte.
std::shared_ptr<Image> imageOf(int wide, int high, int samples, QLatin1String space)
{
    auto rep = BitmapImageRep::create(wide, high, 8, samples, false, false, space);
    unsigned char* data = rep->bitmapData();
    for (qsizetype i = 0; i < rep->totalBytes(); ++i)
        data[i] = uint8_t(i * 7 + i / 13);
    return imageWith(rep);
}

class HuebalancePanelTest : public FilterPanelFixture {
protected:
    // Picks the filter by name through the fixture. The result can be null, so the tests assert it
    // before they use it.
    GeneralFilterControl* showHuebalance(FilterControl& panel) { return showFilter(panel, QStringLiteral("Huebalance")); }
};

// Follows the whole way from the controls to the pixels: one slider is moved, one field is typed
// into, and the new page must show both while the source page keeps its bytes.
TEST_F(HuebalancePanelTest, ApplyShiftsTheChannelsIntoANewWindow)
{
    FilterControl panel(&output);
    GeneralFilterControl* filter = showHuebalance(panel);
    ASSERT_TRUE(filter);
    EXPECT_EQ(filter->progressTitle(), QStringLiteral("Applying Huebalance Filter"));
    EXPECT_EQ(filter->filterName(), QStringLiteral("Huebalance Filter"));
    EXPECT_TRUE(filter->filterIcon());
    auto source = imageOf(40, 30, 3, NSCalibratedRGBColorSpace);
    const QByteArray before = bytesOf(source->pages().first().get());
    ASSERT_TRUE(open(source));
    userSets(child<TGSlider>(filter, "sliderRed"), 10);
    // The number field follows its slider, and the slider its field.
    EXPECT_EQ(child<QDoubleSpinBox>(filter, "textRed")->value(), 10);
    // The blue value goes in through the field and the red one through the slider, so the coupling
    // is checked in both directions before Apply uses the values.
    child<QDoubleSpinBox>(filter, "textBlue")->setValue(-50);
    EXPECT_EQ(child<TGSlider>(filter, "sliderBlue")->value(), -50.0);

    const auto result = apply(panel);
    ASSERT_TRUE(result);
    const QByteArray after = bytesOf(result.get());
    EXPECT_EQ(bytesOf(source->pages().first().get()), before);
    ASSERT_EQ(after.size(), before.size());
    // What sliders 10, 0 and -50 amount to, in the order red, green, blue.
    const int offsets[3] = {12, 0, -63};
    int wrong = 0;
    for (qsizetype i = 0; i < before.size(); ++i) {
        // The index takes rows to be 120 bytes, 40 pixels of three samples without padding: byte
        // 125 is byte 5 of its row and so blue. The casts matter because char may be signed, and
        // 200 would then read as -56.
        const int want = std::clamp(uint8_t(before[i]) + offsets[(i % (40 * 3)) % 3], 0, 255);
        wrong += uint8_t(after[i]) != want;
    }
    EXPECT_EQ(wrong, 0);
}

// The range must match the mapping the filter expects, -50 to 50 in whole steps, and all three
// sliders have to be set up alike.
TEST_F(HuebalancePanelTest, TheSlidersStepByOneAndCarryTheirColourTracks)
{
    FilterControl panel(&output);
    GeneralFilterControl* filter = showHuebalance(panel);
    ASSERT_TRUE(filter);
    for (const char* name : {"sliderRed", "sliderGreen", "sliderBlue"}) {
        TGSlider* slider = child<TGSlider>(filter, name);
        ASSERT_TRUE(slider) << name;
        EXPECT_EQ(slider->minimum(), -50.0) << name;
        EXPECT_EQ(slider->maximum(), 50.0) << name;
        EXPECT_EQ(slider->stepSize(), 1.0) << name;
        EXPECT_TRUE(slider->image()) << name << ": the bundle's track picture";
    }
    TGSlider* green = child<TGSlider>(filter, "sliderGreen");
    // Two clicks on the right arrow move the slider from its start at 0 by one step each, and the
    // field must show 2.
    QTest::mouseClick(green, Qt::LeftButton, {}, green->incrementButtonRect().center());
    QTest::mouseClick(green, Qt::LeftButton, {}, green->incrementButtonRect().center());
    EXPECT_EQ(child<QDoubleSpinBox>(filter, "textGreen")->value(), 2);
    // Ctrl-click on the left arrow: back to the start, 0, then on to the end of the range.
    QTest::mouseClick(green, Qt::LeftButton, Qt::ControlModifier, green->decrementButtonRect().center());
    EXPECT_EQ(child<QDoubleSpinBox>(filter, "textGreen")->value(), 0);
    QTest::mouseClick(green, Qt::LeftButton, Qt::ControlModifier, green->decrementButtonRect().center());
    EXPECT_EQ(child<QDoubleSpinBox>(filter, "textGreen")->value(), -50);
}

TEST_F(HuebalancePanelTest, GreyIsRefusedWithAnAlertAndNoWindow)
{
    FilterControl panel(&output);
    ASSERT_TRUE(showHuebalance(panel));
    auto source = imageOf(16, 16, 1, NSCalibratedWhiteColorSpace);
    ASSERT_TRUE(open(source));
    // The source page is handed over so that the fixture can look at it after the refused Apply.
    expectRefused(panel, source->pages().first().get());
}

TEST_F(HuebalancePanelTest, StopDuringApplyLeavesNoWindow)
{
    FilterControl panel(&output);
    GeneralFilterControl* filter = showHuebalance(panel);
    ASSERT_TRUE(filter);
    userSets(child<TGSlider>(filter, "sliderGreen"), 20);
    // 72 million bytes give the Apply enough work to be still running when Stop arrives; a small
    // image could be finished before that.
    auto source = imageOf(4000, 6000, 3, NSCalibratedRGBColorSpace);
    ASSERT_TRUE(open(source));
    expectStopLeavesNoWindow(panel, source->pages().first().get());
}

TEST_F(HuebalancePanelTest, SlidersSurviveARestart)
{
    {
        // The first panel lives only inside this block, so it is gone before the second one is
        // made and the values can reach that one only through what was saved.
        FilterControl panel(&output);
        GeneralFilterControl* filter = showHuebalance(panel);
        ASSERT_TRUE(filter);
        // All three start at 0, which shows that the values found later come from this test and
        // not from earlier settings.
        for (const char* name : {"sliderRed", "sliderGreen", "sliderBlue"})
            EXPECT_EQ(child<TGSlider>(filter, name)->value(), 0) << name;
        userSets(child<TGSlider>(filter, "sliderRed"), -17);
        userSets(child<TGSlider>(filter, "sliderBlue"), 42);
        quit();
    }
    FilterControl again(&output);
    GeneralFilterControl* filter = showHuebalance(again);
    ASSERT_TRUE(filter);
    EXPECT_EQ(child<TGSlider>(filter, "sliderRed")->value(), -17);
    // Green was never touched and must come back as 0, so a restored value does not spill over to
    // its neighbour.
    EXPECT_EQ(child<TGSlider>(filter, "sliderGreen")->value(), 0);
    EXPECT_EQ(child<TGSlider>(filter, "sliderBlue")->value(), 42);
    // The field has to show the restored value as well, without the slider being moved again.
    EXPECT_EQ(child<QDoubleSpinBox>(filter, "textBlue")->value(), 42);
}

} // namespace
