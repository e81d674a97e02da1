// The real Greylevel bundle from Resources/ in the filter panel: measuring the active image's
// selection, the sliders keeping black at or below white, Apply, Stop, and the points across a
// restart.

#include "tests/filters/FilterPanelFixture.h"
#include "app/mainwindow/RectSelectView.h"
#include "platform/app/Application.h"

#include <QLineEdit>
#include <cmath>
#include <cstring>

namespace {

// Grey between 40 and 139, but for one black and one white pixel in the top-left corner.
std::shared_ptr<Image> greyImage(int wide, int high)
{
    auto rep = BitmapImageRep::create(wide, high, 8, 1, false, false, NSCalibratedWhiteColorSpace);
    unsigned char* data = rep->bitmapData();
    // The diagonal ramp gives 40 + (x + y) % 100, so a small area away from the corner holds
    // several tones but not the full range.
    for (int y = 0; y < high; ++y)
        for (int x = 0; x < wide; ++x)
            data[y * rep->bytesPerRow() + x] = uint8_t(40 + (x + y) % 100);
    // Written after the ramp, which would otherwise overwrite them. They make the whole image span
    // 0..255, while a selection that avoids the corner spans less. The width must be at least two.
    data[0] = 0;
    data[1] = 255;
    return imageWith(rep);
}

class GreylevelPanelTest : public FilterPanelFixture {
protected:
    // The panel showing Greylevel; its controls.
    bool showGreylevel(FilterControl& panel)
    {
        // The fields are filled only when the filter came up, and the result is true only if every
        // control was found, so one assertion in the test covers all the pointers.
        GeneralFilterControl* filter = showFilter(panel, QStringLiteral("Greylevel"));
        if (!filter)
            return false;
        black = child<TGSlider>(filter, "sliderMinVal");
        white = child<TGSlider>(filter, "sliderMaxVal");
        blackText = child<QLineEdit>(filter, "textMinVal");
        whiteText = child<QLineEdit>(filter, "textMaxVal");
        measure = child<QPushButton>(filter, "updateButton");
        line = child<QWidget>(filter, "lineView");
        return black && white && blackText && whiteText && measure && line;
    }

    // These point to controls of the panel last shown and do not own them. Once that panel is gone
    // they dangle until showGreylevel() runs for another one.
    TGSlider* black = nullptr;
    TGSlider* white = nullptr;
    QLineEdit* blackText = nullptr;
    QLineEdit* whiteText = nullptr;
    QPushButton* measure = nullptr;
    // The bundle's own view class: read through its properties.
    QWidget* line = nullptr;
};

TEST_F(GreylevelPanelTest, MeasuresTheSelectionAndAppliesThePoints)
{
    FilterControl panel(&output);
    ASSERT_TRUE(showGreylevel(panel));
    EXPECT_EQ(panel.currentFilter()->progressTitle(), QStringLiteral("Applying Greylevel Filter"));
    EXPECT_EQ(panel.currentFilter()->filterName(), QStringLiteral("Greylevel Filter"));
    EXPECT_TRUE(panel.currentFilter()->filterIcon());
    EXPECT_EQ(black->value(), 0);
    EXPECT_EQ(white->value(), 255);

    // Without an image window Measure is off.
    EXPECT_FALSE(measure->isEnabled());
    // Taken before any measuring and compared after both clicks, to show that measuring a
    // supported format makes no beep.
    const int beeps = Application::shared()->beepCount();

    auto source = greyImage(60, 50);
    OutputControl* window = open(source);
    ASSERT_TRUE(window);
    EXPECT_TRUE(measure->isEnabled());
    QTest::mouseClick(measure, Qt::LeftButton);
    EXPECT_EQ(black->value(), 0);
    EXPECT_EQ(white->value(), 255);

    // The rectangle starts ten pixels from the corner, so the single black and white pixels stay
    // outside the crop.
    window->selectionView()->setSelectionRect(QRectF(10, 10, 20, 15));
    window->selectionDidEnd();
    ASSERT_TRUE(window->hasSelection());
    const std::shared_ptr<Image> crop = window->getSelectedImage();
    auto cropRep = crop->pages().first();
    // Starting at opposite ends lets the first pixel set both values. The extremes are read from
    // the crop, so the test does not depend on how the rectangle is rounded to pixels.
    int lo = 255, hi = 0;
    for (int y = 0; y < cropRep->pixelsHigh(); ++y)
        for (int x = 0; x < cropRep->pixelsWide(); ++x) {
            lo = std::min<int>(lo, cropRep->bitmapData()[y * cropRep->bytesPerRow() + x]);
            hi = std::max<int>(hi, cropRep->bitmapData()[y * cropRep->bytesPerRow() + x]);
        }
    // With the full range the measured points would equal those of the whole image, and the checks
    // below could not tell whether the selection was used.
    ASSERT_LT(hi - lo, 255);
    QTest::mouseClick(measure, Qt::LeftButton);
    EXPECT_EQ(black->value(), lo);
    EXPECT_EQ(white->value(), hi);
    EXPECT_EQ(blackText->text(), QString::number(lo));
    EXPECT_EQ(whiteText->text(), QString::number(hi));
    EXPECT_EQ(line->property("minValue").toFloat(), float(lo));
    EXPECT_EQ(line->property("maxValue").toFloat(), float(hi));
    EXPECT_EQ(Application::shared()->beepCount(), beeps);

    const auto result = apply(panel);
    ASSERT_TRUE(result);
    // If the crop held 60..93, s would be 255 / 33, about 7.73: 60 goes to 0, 70 to 77 and 93 to
    // 255. The ramp keeps lo and hi apart, so the divisor is not zero.
    const float s = 255.0f / float(hi - lo);
    for (int y = 0; y < result->pixelsHigh(); ++y)
        for (int x = 0; x < result->pixelsWide(); ++x) {
            const int v = cropRep->bitmapData()[y * cropRep->bytesPerRow() + x];
            // Adding 0.5 before floor rounds to the nearest tone, and the clamp catches float
            // error at the ends. Rewriting the two products as s × (v − lo) could round
            // differently for some tones.
            const int expected = std::clamp(int(std::floor(s * float(v) - s * float(lo) + 0.5f)), 0, 255);
            ASSERT_EQ(result->bitmapData()[y * result->bytesPerRow() + x], expected) << x << "," << y;
        }
}

TEST_F(GreylevelPanelTest, MeasuringAFormatItCannotTakeBeeps)
{
    FilterControl panel(&output);
    ASSERT_TRUE(showGreylevel(panel));
    auto rep = BitmapImageRep::create(16, 16, 1, 1, false, false, NSCalibratedWhiteColorSpace);
    ASSERT_TRUE(open(imageWith(rep)));
    // Read after the image is open, so only the click is counted. The points must then still be at
    // 0 and 255: a failed measurement leaves them alone.
    const int beeps = Application::shared()->beepCount();
    QTest::mouseClick(measure, Qt::LeftButton);
    EXPECT_EQ(Application::shared()->beepCount(), beeps + 1);
    EXPECT_EQ(black->value(), 0);
    EXPECT_EQ(white->value(), 255);
    // Apply refuses it with the panel's alert and no new window.
    expectRefused(panel, rep.get());
}

TEST_F(GreylevelPanelTest, PointsNeverCrossAndSurviveARestart)
{
    {
        FilterControl panel(&output);
        ASSERT_TRUE(showGreylevel(panel));
        EXPECT_EQ(black->stepSize(), 1.0);
        EXPECT_TRUE(black->image() && white->image()) << "the shadow and highlight track pictures";
        // The moved slider keeps its value and the other follows to the same tone. Black and white
        // may be equal here, unlike the limits of the Equalization panel, which stay one apart.
        userSets(white, 150);
        userSets(black, 180); // above white: white follows
        EXPECT_EQ(white->value(), 180);
        EXPECT_EQ(whiteText->text(), QStringLiteral("180"));
        userSets(white, 40); // below black: black follows
        EXPECT_EQ(black->value(), 40);
        // Moves white away from black again, so that two different values are stored and a mix-up
        // after the restart would show.
        userSets(white, 200);
        EXPECT_EQ(line->property("minValue").toFloat(), 40.0f);
        EXPECT_EQ(line->property("maxValue").toFloat(), 200.0f);
        quit();
    }
    FilterControl again(&output);
    // Has to run before any control is read, as the fields still point into the first panel,
    // destroyed at the end of the block above.
    ASSERT_TRUE(showGreylevel(again));
    EXPECT_EQ(black->value(), 40);
    EXPECT_EQ(white->value(), 200);
    EXPECT_EQ(blackText->text(), QStringLiteral("40"));
}

TEST_F(GreylevelPanelTest, StopDuringApplyLeavesNoWindow)
{
    FilterControl panel(&output);
    ASSERT_TRUE(showGreylevel(panel));
    userSets(black, 64);
    userSets(white, 192);
    auto rep = BitmapImageRep::create(4000, 6000, 8, 3, false, false, NSCalibratedRGBColorSpace);
    // One tone is enough, since only the running time matters: at least 72 million bytes give the
    // stop time to arrive during the run.
    std::memset(rep->bitmapData(), 77, size_t(rep->totalBytes()));
    ASSERT_TRUE(open(imageWith(rep)));
    expectStopLeavesNoWindow(panel, rep.get());

    // The next run, not stopped, gives its window.
    panel.doFilter(panel.applyButton());
    EXPECT_FALSE(panel.currentFilter()->runStopped());
    // The opened source and the result of the second run; the stopped run added nothing.
    EXPECT_EQ(output.imageList().size(), 2);
}

} // namespace
