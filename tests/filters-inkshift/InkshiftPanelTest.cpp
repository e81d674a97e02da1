// The real Inkshift bundle from Resources/ in the filter panel: its stepping sliders, Apply on an
// image window, the alert for a grey picture, Stop, and the sliders across a restart.

#include "tests/filters/FilterPanelFixture.h"

#include <QLabel>

namespace {

// Builds an 8-bit picture in which all pixels hold the same samples. One sample gives a grey
// picture in the white colour space, any other count an RGB one, so pixel must point to at least
// samples bytes.
std::shared_ptr<Image> imageOf(int wide, int high, int samples, const unsigned char* pixel)
{
    auto rep = BitmapImageRep::create(wide, high, 8, samples, false, false,
                                      samples == 1 ? NSCalibratedWhiteColorSpace : NSCalibratedRGBColorSpace);
    // The inner loop counts samples, not pixels, so x % samples picks the channel: with three
    // samples, x = 4 is the green of the second pixel. Rows are stepped by bytesPerRow, which may
    // be larger than wide * samples.
    for (int y = 0; y < high; ++y)
        for (int x = 0; x < wide * samples; ++x)
            rep->bitmapData()[qsizetype(y) * rep->bytesPerRow() + x] = pixel[x % samples];
    return imageWith(rep);
}

// The order matters: the restart test pairs each name with the entry of values at the same index,
// so sliderYellow at index 2 gets 33.
const char* const sliderNames[4] = {"sliderCyan", "sliderMagenta", "sliderYellow", "sliderBlack"};

class InkshiftPanelTest : public FilterPanelFixture {
protected:
    GeneralFilterControl* showInkshift(FilterControl& panel) { return showFilter(panel, QStringLiteral("Inkshift")); }
};

TEST_F(InkshiftPanelTest, TheBundleShowsItsSlidersAndAppliesThem)
{
    FilterControl panel(&output);
    GeneralFilterControl* filter = showInkshift(panel);
    ASSERT_TRUE(filter);
    EXPECT_EQ(panel.nameField()->text(), QStringLiteral("Inkshift Filter"));
    EXPECT_TRUE(filter->filterIcon());
    EXPECT_EQ(filter->progressTitle(), QStringLiteral("Applying Inkshift Filter"));
    for (const char* name : sliderNames) {
        TGSlider* slider = child<TGSlider>(filter, name);
        ASSERT_TRUE(slider) << name;
        EXPECT_EQ(slider->stepSize(), 1.0) << name;
        EXPECT_EQ(slider->startingPos(), 0.0) << name;
        EXPECT_TRUE(slider->image()) << name << ": the bundle's track picture";
    }
    TGSlider* cyan = child<TGSlider>(filter, "sliderCyan");
    userSets(cyan, 9);
    // One click on the increment button adds the step size of 1 to the 9 just set. The 10 checked
    // next therefore covers both ways of moving the slider, and the Apply below runs with cyan at
    // 10.
    QTest::mouseClick(cyan, Qt::LeftButton, {}, cyan->incrementButtonRect().center());
    // The field follows its slider.
    EXPECT_EQ(child<QLabel>(filter, "textCyan")->text(), QStringLiteral("10"));

    const unsigned char white[3] = {255, 255, 255};
    ASSERT_TRUE(open(imageOf(16, 8, 3, white)));
    const auto result = apply(panel);
    ASSERT_TRUE(result);
    // Cyan acts on red alone: at 10 it takes white's red from 255 down to 243, while green and
    // blue stay at 255. The index has no row term, so this reads the 16 pixels of the top row.
    for (int x = 0; x < 16; ++x) {
        EXPECT_EQ(result->bitmapData()[x * 3], 243);
        EXPECT_EQ(result->bitmapData()[x * 3 + 1], 255);
        EXPECT_EQ(result->bitmapData()[x * 3 + 2], 255);
    }
}

TEST_F(InkshiftPanelTest, AGreyPictureIsAnAlertAndNoWindow)
{
    FilterControl panel(&output);
    ASSERT_TRUE(showInkshift(panel));
    const unsigned char grey[1] = {100};
    auto image = imageOf(16, 16, 1, grey);
    ASSERT_TRUE(open(image));
    expectRefused(panel, image->pages().first().get());
}

TEST_F(InkshiftPanelTest, StopDuringApplyLeavesNoWindow)
{
    FilterControl panel(&output);
    GeneralFilterControl* filter = showInkshift(panel);
    ASSERT_TRUE(filter);
    userSets(child<TGSlider>(filter, "sliderBlack"), 20);
    const unsigned char colour[3] = {30, 200, 120};
    // 4000 x 6000 pixels of three samples make 72 million bytes of work. A small picture could be
    // finished before Stop arrives, and then a result would be there.
    auto source = imageOf(4000, 6000, 3, colour);
    ASSERT_TRUE(open(source));
    expectStopLeavesNoWindow(panel, source->pages().first().get());
}

TEST_F(InkshiftPanelTest, TheSlidersSurviveARestart)
{
    const int values[4] = {12, -7, 33, -50};
    {
        // The inner block destroys this panel before the second one is built, so the values found
        // later must come from stored settings and not from live sliders.
        FilterControl panel(&output);
        GeneralFilterControl* filter = showInkshift(panel);
        ASSERT_TRUE(filter);
        for (int i = 0; i < 4; ++i) {
            // This check has to come before userSets in the same turn, since it looks at the
            // slider as it stands with nothing stored yet.
            EXPECT_EQ(child<TGSlider>(filter, sliderNames[i])->value(), 0) << "a missing key is no change";
            userSets(child<TGSlider>(filter, sliderNames[i]), values[i]);
        }
        quit();
    }
    FilterControl again(&output);
    GeneralFilterControl* filter = showInkshift(again);
    ASSERT_TRUE(filter);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(child<TGSlider>(filter, sliderNames[i])->value(), values[i]) << sliderNames[i];
    // The label must be filled when the settings are loaded too, as no slider has been moved in
    // this second panel.
    EXPECT_EQ(child<QLabel>(filter, "textYellow")->text(), QStringLiteral("33"));
}

} // namespace
