// The real Equalization bundle from Resources/ in the filter panel: apply on an image window,
// the histogram of the selection, the limit sliders, unsupported data, Stop and the settings
// across a restart.

#include "tests/filters/FilterPanelFixture.h"
#include "app/mainwindow/RectSelectView.h"
#include "filters/equalization/DiagramView.h"
#include "platform/app/Application.h"

#include <QLabel>
#include <QRadioButton>

namespace {

// Grey, the left half of the columns at 50 and the right half at 100.
std::shared_ptr<Image> greyImage(int wide, int high)
{
    auto rep = BitmapImageRep::create(wide, high, 8, 1, false, false, NSCalibratedWhiteColorSpace);
    // Rows are addressed through bytesPerRow(), which may exceed the width. An even width makes
    // the halves equal, and the tests rely on that for their counts.
    for (int y = 0; y < high; ++y)
        for (int x = 0; x < wide; ++x)
            rep->bitmapData()[y * rep->bytesPerRow() + x] = uint8_t(x < wide / 2 ? 50 : 100);
    return imageWith(rep);
}

// The panel, window and slider helpers and the shared output come from the base fixture; this
// class only fixes which filter is shown.
class EqualizationPanelTest : public FilterPanelFixture {
protected:
    GeneralFilterControl* showEqualization(FilterControl& panel)
    {
        // The result can be null when the filter does not come up, so each test asserts it before
        // looking for controls inside.
        return showFilter(panel, QStringLiteral("Equalization"));
    }
};

TEST_F(EqualizationPanelTest, TheBundleLoadsAndApplyEqualizesTwoTones)
{
    FilterControl panel(&output);
    GeneralFilterControl* filter = showEqualization(panel);
    ASSERT_TRUE(filter);
    EXPECT_EQ(panel.nameField()->text(), QStringLiteral("Equalization Filter"));
    EXPECT_EQ(filter->progressTitle(), QStringLiteral("Applying Equalization Filter"));
    EXPECT_TRUE(panel.filterBundleAt(panel.currentFilterNumber())->filterIcon());
    auto* update = child<QPushButton>(filter, "updateButton");
    ASSERT_TRUE(update);
    // With no image window open there is nothing to measure, so the button must be off here and
    // come on once open() has succeeded.
    EXPECT_FALSE(update->isEnabled());

    auto source = greyImage(40, 30);
    ASSERT_TRUE(open(source));
    EXPECT_TRUE(update->isEnabled());
    const auto result = apply(panel);
    ASSERT_TRUE(result);
    // Tone 50 fills 20 of 40 columns, a share of one half: 127.5 + 0.5 gives 128. Tone 100
    // completes the count and goes to 255.
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x)
            ASSERT_EQ(result->bitmapData()[y * result->bytesPerRow() + x], x < 20 ? 128 : 255) << x << "," << y;
    // Apply delivers its result as a separate picture; the opened image keeps its tone of 50.
    EXPECT_EQ(source->pages().first()->bitmapData()[0], 50);
}

TEST_F(EqualizationPanelTest, UpdateMeasuresTheSelectionWhenThereIsOne)
{
    FilterControl panel(&output);
    GeneralFilterControl* filter = showEqualization(panel);
    ASSERT_TRUE(filter);
    OutputControl* window = open(greyImage(60, 40));
    ASSERT_TRUE(window);
    auto* view = child<DiagramView>(filter, "diagView");
    auto* update = child<QPushButton>(filter, "updateButton");
    ASSERT_TRUE(view && update);

    QTest::mouseClick(update, Qt::LeftButton);
    ASSERT_EQ(view->inputValues().size(), 256u);
    // Without a selection the whole image is measured: 30 columns of 40 rows, 1200 pixels for each
    // tone.
    EXPECT_EQ(view->inputValues()[50], 30 * 40);
    EXPECT_EQ(view->inputValues()[100], 30 * 40);

    // A selection over the right half only: every pixel measured is 100.
    window->selectionView()->setSelectionRect(QRectF(35, 5, 20, 15));
    // Setting the rectangle from code involves no mouse drag, so the end of the selection is
    // reported by hand before hasSelection() is asked.
    window->selectionDidEnd();
    ASSERT_TRUE(window->hasSelection());
    const std::shared_ptr<Image> crop = window->getSelectedImage();
    ASSERT_TRUE(crop);
    const auto page = crop->pages().first();
    QTest::mouseClick(update, Qt::LeftButton);
    EXPECT_EQ(view->inputValues()[50], 0);
    // The expected count comes from the crop itself and not from 20 × 15, so the test does not
    // depend on how the rectangle is turned into pixels. The rectangle starts at 35, five columns
    // right of the border between the tones, which leaves room for rounding.
    EXPECT_EQ(view->inputValues()[100], qint64(page->pixelsWide()) * page->pixelsHigh());
    // A single tone holds the complete count, so all of its pixels land on 255 in the output
    // histogram.
    EXPECT_EQ(view->outputValues()[255], qint64(page->pixelsWide()) * page->pixelsHigh());
    // Guards the checks above: a crop as wide as the image would mean that the selection had not
    // been used.
    EXPECT_LT(page->pixelsWide(), 60);
}

TEST_F(EqualizationPanelTest, TheLimitSlidersKeepLowerBelowUpper)
{
    FilterControl panel(&output);
    GeneralFilterControl* filter = showEqualization(panel);
    ASSERT_TRUE(filter);
    auto* lower = child<TGSlider>(filter, "sliderMinVal");
    auto* upper = child<TGSlider>(filter, "sliderMaxVal");
    auto* lowerText = child<QLabel>(filter, "textMinVal");
    auto* upperText = child<QLabel>(filter, "textMaxVal");
    ASSERT_TRUE(lower && upper && lowerText && upperText);
    // Whole steps matter because the two limits are kept exactly one tone apart when they meet.
    EXPECT_EQ(lower->stepSize(), 1.0);
    // The order of these calls is part of the test: each one starts from the positions the
    // previous one left, and the slider moved last wins while the other gives way.
    userSets(lower, 100);
    userSets(upper, 150);
    userSets(upper, 100); // down onto the lower one: the lower moves to one below
    EXPECT_EQ(lower->value(), 99);
    EXPECT_EQ(upperText->text(), QStringLiteral("100"));
    userSets(lower, 180); // above the upper one: the upper moves to one above
    EXPECT_EQ(upper->value(), 181);
    EXPECT_EQ(lowerText->text(), QStringLiteral("180"));
    // End asks for 255, which would need an upper limit of 256. The upper slider stops at 255 and
    // the moved one is held back to 254.
    QTest::keyClick(lower, Qt::Key_End); // the upper one cannot go past 255
    EXPECT_EQ(upper->value(), 255);
    EXPECT_EQ(lower->value(), 254);
    EXPECT_EQ(lowerText->text(), QStringLiteral("254"));
    // The mirror case: Home asks for 0, the lower limit cannot go to -1, so it rests at 0 and the
    // upper one is pushed up to 1.
    QTest::keyClick(upper, Qt::Key_Home);
    EXPECT_EQ(lower->value(), 0);
    EXPECT_EQ(upper->value(), 1);

    // The zoom steps one at a time through its six steps.
    auto* scale = child<TGSlider>(filter, "sliderScale");
    // One click on the increment button takes the slider from step 1 to step 2, where step and
    // magnification are both 2. They part at step 3, which magnifies four times.
    QTest::mouseClick(scale, Qt::LeftButton, {}, scale->incrementButtonRect().center());
    EXPECT_EQ(child<DiagramView>(filter, "diagView")->scaleValue(), 2);
    EXPECT_EQ(child<QLabel>(filter, "scaleText")->text(), QStringLiteral("2"));
}

TEST_F(EqualizationPanelTest, UnsupportedDataIsAnAlertAndNoWindow)
{
    FilterControl panel(&output);
    GeneralFilterControl* filter = showEqualization(panel);
    ASSERT_TRUE(filter);
    // One bit per sample is a format the filter refuses, yet the image itself opens normally, so
    // the refusal comes from the filter and not from the window.
    auto rep = BitmapImageRep::create(16, 16, 1, 1, false, false, NSCalibratedWhiteColorSpace);
    ASSERT_TRUE(open(imageWith(rep)));
    expectRefused(panel, rep.get());

    // The histogram says so too, and beeps.
    const int beeps = Application::shared()->beepCount();
    // Both counters are read after the refused Apply, so the one beep and the one alert counted
    // below belong to the click on the histogram button alone.
    const quint64 shown = AlertPanel::shownAlertCount();
    QTest::mouseClick(child<QPushButton>(filter, "updateButton"), Qt::LeftButton);
    EXPECT_EQ(Application::shared()->beepCount(), beeps + 1);
    const QList<AlertRecord> alerts = AlertPanel::alertsShownSince(shown);
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_EQ(alerts.first().message, QStringLiteral("Datatype not supported !"));
    EXPECT_TRUE(child<DiagramView>(filter, "diagView")->inputValues().empty());
}

TEST_F(EqualizationPanelTest, StopDuringApplyLeavesNoWindow)
{
    FilterControl panel(&output);
    GeneralFilterControl* filter = showEqualization(panel);
    ASSERT_TRUE(filter);
    // 4000 × 6000 × 3 is at least 72 million bytes, enough work for the stop to arrive while the
    // filter is still running. A much smaller picture could finish first and make the test
    // unreliable.
    auto rep = BitmapImageRep::create(4000, 6000, 8, 3, false, false, NSCalibratedRGBColorSpace);
    for (qsizetype i = 0; i < rep->totalBytes(); ++i)
        rep->bitmapData()[i] = uint8_t(i * 7 + i / 13);
    ASSERT_TRUE(open(imageWith(rep)));
    expectStopLeavesNoWindow(panel, rep.get());
}

TEST_F(EqualizationPanelTest, SettingsSurviveARestartAndBadOnesAreMended)
{
    {
        // The inner block destroys the first panel before the second is built, so the values found
        // later must come from the stored settings and not from live controls.
        FilterControl panel(&output);
        GeneralFilterControl* filter = showEqualization(panel);
        ASSERT_TRUE(filter);
        // The values differ from those that bad settings are mended to (0, 255, step 1), so a
        // restart that lost them would show.
        userSets(child<TGSlider>(filter, "sliderMinVal"), 30);
        userSets(child<TGSlider>(filter, "sliderMaxVal"), 200);
        userSets(child<TGSlider>(filter, "sliderScale"), 3);
        child<QRadioButton>(filter, "radioBoth")->click();
        EXPECT_EQ(child<DiagramView>(filter, "diagView")->drawType(), DiagramView::Both);
        // Step 3 on the slider is magnification 4 in the view. The label and the stored setting
        // keep the step, which is why the restarted panel shows 3.
        EXPECT_EQ(child<DiagramView>(filter, "diagView")->scaleValue(), 4);
        // Called while the panel still exists, as its controls hold the values to be kept.
        quit();
    }
    {
        FilterControl again(&output);
        GeneralFilterControl* filter = showEqualization(again);
        ASSERT_TRUE(filter);
        EXPECT_EQ(child<TGSlider>(filter, "sliderMinVal")->value(), 30);
        EXPECT_EQ(child<QLabel>(filter, "textMaxVal")->text(), QStringLiteral("200"));
        EXPECT_EQ(child<TGSlider>(filter, "sliderScale")->value(), 3);
        EXPECT_EQ(child<QLabel>(filter, "scaleText")->text(), QStringLiteral("3"));
        EXPECT_TRUE(child<QRadioButton>(filter, "radioBoth")->isChecked());
        EXPECT_EQ(child<DiagramView>(filter, "diagView")->drawType(), DiagramView::Both);

        // Stored values out of their ranges are mended as they are read.
        const struct {
            int inOut, scale, lower, upper;
            int wantInOut, wantScale, wantLower, wantUpper;
        } cases[] = {{1, 6, 90, 80, 1, 6, 90, 91},
                     {3, 0, 255, 300, 0, 1, 0, 255},
                     {-1, 7, -5, -1, 0, 1, 0, 255}};
        for (const auto& c : cases) {
            // Each case sets all four keys in a new table, so nothing is carried over from the
            // case before.
            SettingTable table;
            table.setIntValueForKey(c.inOut, QStringLiteral("HistInOut"));
            table.setIntValueForKey(c.scale, QStringLiteral("HistScale"));
            table.setIntValueForKey(c.lower, QStringLiteral("HistMinVal"));
            table.setIntValueForKey(c.upper, QStringLiteral("HistMaxVal"));
            filter->readSettingsFromTable(&table);
            EXPECT_EQ(child<DiagramView>(filter, "diagView")->drawType(), c.wantInOut);
            EXPECT_EQ(child<TGSlider>(filter, "sliderScale")->value(), c.wantScale);
            EXPECT_EQ(child<QLabel>(filter, "textMinVal")->text().toInt(), c.wantLower);
            EXPECT_EQ(child<QLabel>(filter, "textMaxVal")->text().toInt(), c.wantUpper);
        }
    }
}

} // namespace
