/*
 * Drives the slider widget with simulated mouse and key events, then compares the value it ends on
 * with the action signals it sent. The fixture gives each test a new, visible slider and a spy
 * that records every action from then on. Setting the value from code sends no action, so tests
 * can position the slider freely and count only what the simulated user caused. The last tests
 * grab the widget as an image and compare pixels, so they install a fixed style first.
 */
#include "app/foundation/TGSlider.h"
#include "platform/image/BitmapImageRep.h"
#include "platform/image/ColorSpaceNames.h"
#include "platform/image/Image.h"

#include <QApplication>
#include <QImage>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleFactory>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

namespace {

// The spy keeps one argument list per emission, oldest first; the first argument is the value
// sent, so the result is the sequence of values as a receiver saw it.
QList<double> sentValues(const QSignalSpy& spy)
{
    QList<double> values;
    for (const QList<QVariant>& args : spy)
        values << args.at(0).toDouble();
    return values;
}

class TGSliderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Wide, so a pixel of the knob is a thousandth of the range.
        slider.resize(1031, 20);
        // The shortest repeat times let a held arrow run through the whole range quickly. Tests
        // that need a quiet moment after the press raise the delay again.
        slider.setAutoRepeatDelay(1);
        slider.setAutoRepeatInterval(1);
        slider.show();
    }
    // Asked afresh on each call, so the point stays right after a test resizes the slider.
    QPoint decrementButton() const { return slider.decrementButtonRect().center(); }
    QPoint incrementButton() const { return slider.incrementButtonRect().center(); }

    // Declared before the slider so that it outlives it: a widget does not own the style it is given.
    std::unique_ptr<QStyle> style;
    TGSlider slider;
    // Must stay below the slider: members are built in the order of declaration, and the spy
    // connects to the slider when it is built.
    QSignalSpy spy{&slider, &TGSlider::action};
};

} // namespace

TEST_F(TGSliderTest, ArrowClickStepsAndSendsOnce)
{
    // A click is a press and a release, yet it gives one action in all.
    QTest::mouseClick(&slider, Qt::LeftButton, {}, incrementButton());
    EXPECT_EQ(sentValues(spy), QList<double>{0.6});
    EXPECT_DOUBLE_EQ(slider.value(), 0.6);
    QTest::mouseClick(&slider, Qt::LeftButton, {}, decrementButton());
    QTest::mouseClick(&slider, Qt::LeftButton, {}, decrementButton());
    ASSERT_EQ(spy.count(), 3);
    EXPECT_DOUBLE_EQ(slider.value(), 0.4);

    // Nothing changes at the end, so nothing is sent.
    slider.setValue(1.0);
    spy.clear();
    // The value already is the maximum, so the step changes nothing.
    QTest::mouseClick(&slider, Qt::LeftButton, {}, incrementButton());
    EXPECT_EQ(spy.count(), 0);
    EXPECT_EQ(slider.value(), 1.0);
}

TEST_F(TGSliderTest, HeldArrowRepeatsUntilTheEndAndPausesOutside)
{
    slider.setValue(0.0);
    QTest::mousePress(&slider, Qt::LeftButton, {}, incrementButton());
    // qWaitFor runs the event loop, without which the repeat would not fire, and gives up after
    // 5000 ms.
    EXPECT_TRUE(QTest::qWaitFor([&] { return slider.value() == 1.0; }, 5000));
    QTest::mouseRelease(&slider, Qt::LeftButton, {}, incrementButton());
    const QList<double> expected{0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9, 1.0};
    const QList<double> got = sentValues(spy);
    // One step comes from the press itself and nine from repeats. The exact count also shows that
    // neither reaching the end nor the release sends anything extra.
    ASSERT_EQ(got.size(), expected.size());
    for (int i = 0; i < got.size(); ++i)
        EXPECT_NEAR(got[i], expected[i], 1e-12);

    // Leaving the button while holding stops the repeat; coming back resumes it.
    slider.setAutoRepeatDelay(30);
    spy.clear();
    // The value is 1.0 from the first half, which leaves ten steps down for the repeats.
    QTest::mousePress(&slider, Qt::LeftButton, {}, decrementButton());
    QTest::mouseMove(&slider, slider.trackRect().center());
    // Waits well beyond the delay of 30, so a repeat that had not paused would show up in the
    // count.
    QTest::qWait(100);
    EXPECT_EQ(spy.count(), 1);
    QTest::mouseMove(&slider, decrementButton());
    // At least three: the step from the press and two or more repeats. Further ones may arrive
    // before the condition is looked at again.
    EXPECT_TRUE(QTest::qWaitFor([&] { return spy.count() >= 3; }, 5000));
    QTest::mouseRelease(&slider, Qt::LeftButton, {}, decrementButton());
}

TEST_F(TGSliderTest, NonContinuousArrowSendsOnceOnRelease)
{
    slider.setContinuous(false);
    slider.setValue(0.0);
    QTest::mousePress(&slider, Qt::LeftButton, {}, incrementButton());
    // The repeat may run past 0.3 before the loop notices, so the value sent is compared below
    // with the slider's own value, not with a fixed number.
    EXPECT_TRUE(QTest::qWaitFor([&] { return slider.value() >= 0.3; }, 5000));
    EXPECT_EQ(spy.count(), 0);
    QTest::mouseRelease(&slider, Qt::LeftButton, {}, incrementButton());
    ASSERT_EQ(spy.count(), 1);
    EXPECT_DOUBLE_EQ(spy.at(0).at(0).toDouble(), slider.value());
}

TEST_F(TGSliderTest, CtrlClickJumpsToTheStartThenTheEnd)
{
    slider.setValue(0.8);
    QTest::mouseClick(&slider, Qt::LeftButton, Qt::ControlModifier, decrementButton());
    EXPECT_DOUBLE_EQ(slider.value(), 0.5);
    QTest::mouseClick(&slider, Qt::LeftButton, Qt::ControlModifier, decrementButton());
    EXPECT_DOUBLE_EQ(slider.value(), 0.0);
    // The third click finds the slider at its minimum and sends nothing, which is why only two
    // values are listed.
    QTest::mouseClick(&slider, Qt::LeftButton, Qt::ControlModifier, decrementButton());
    EXPECT_EQ(sentValues(spy), (QList<double>{0.5, 0.0}));

    QTest::mouseClick(&slider, Qt::LeftButton, Qt::ControlModifier, incrementButton());
    QTest::mouseClick(&slider, Qt::LeftButton, Qt::ControlModifier, incrementButton());
    EXPECT_DOUBLE_EQ(slider.value(), 1.0);
    EXPECT_EQ(spy.count(), 4);
}

TEST_F(TGSliderTest, DragSendsOnlySnappedChangesAndSettlesOnAStep)
{
    // Pressing at the knob's present centre keeps the value at 0.5, so whatever follows comes from
    // the moves.
    const QPoint start = slider.knobCenterFor(0.5);
    QTest::mousePress(&slider, Qt::LeftButton, {}, start);
    QTest::mouseMove(&slider, slider.knobCenterFor(0.52));
    QTest::mouseMove(&slider, slider.knobCenterFor(0.54));
    EXPECT_EQ(spy.count(), 0);
    // A mouse position is a whole pixel, about a thousandth of the range here, so the value can
    // only be near 0.54.
    EXPECT_NEAR(slider.value(), 0.54, 0.002); // the knob follows the mouse
    // 0.56 and not the exact halfway point 0.55, where rounding to a pixel could fall on either
    // side.
    QTest::mouseMove(&slider, slider.knobCenterFor(0.56));
    EXPECT_EQ(sentValues(spy), QList<double>{0.6});
    QTest::mouseMove(&slider, slider.knobCenterFor(0.62));
    QTest::mouseRelease(&slider, Qt::LeftButton, {}, slider.knobCenterFor(0.62));
    EXPECT_EQ(spy.count(), 1);
    EXPECT_DOUBLE_EQ(slider.value(), 0.6);

    // Beyond the bar the value stays at the end of the range.
    spy.clear();
    QTest::mousePress(&slider, Qt::LeftButton, {}, slider.knobCenterFor(0.6));
    // One move goes straight from 0.6 to beyond the right edge, so a single action carries 1.0 and
    // the steps in between are not sent.
    QTest::mouseMove(&slider, QPoint(slider.width() + 200, 10));
    QTest::mouseRelease(&slider, Qt::LeftButton, {}, QPoint(slider.width() + 200, 10));
    EXPECT_EQ(slider.value(), 1.0);
    EXPECT_EQ(sentValues(spy), QList<double>{1.0});
}

TEST_F(TGSliderTest, NonContinuousDragSendsOnceOnRelease)
{
    slider.setContinuous(false);
    QTest::mousePress(&slider, Qt::LeftButton, {}, slider.knobCenterFor(0.5));
    // 0.66 snaps to 0.7 and 0.78 to 0.8. Both are changes, but they are held back, and the release
    // sends just the last.
    QTest::mouseMove(&slider, slider.knobCenterFor(0.66));
    QTest::mouseMove(&slider, slider.knobCenterFor(0.78));
    EXPECT_EQ(spy.count(), 0);
    QTest::mouseRelease(&slider, Qt::LeftButton, {}, slider.knobCenterFor(0.78));
    EXPECT_EQ(sentValues(spy), QList<double>{0.8});

    // A drag that comes back to where it began changes nothing and sends nothing.
    spy.clear();
    QTest::mousePress(&slider, Qt::LeftButton, {}, slider.knobCenterFor(0.8));
    QTest::mouseMove(&slider, slider.knobCenterFor(0.3));
    // 0.81 snaps to 0.8, the value at the press. The release compares with that value, not with
    // the detour to 0.3.
    QTest::mouseMove(&slider, slider.knobCenterFor(0.81));
    QTest::mouseRelease(&slider, Qt::LeftButton, {}, slider.knobCenterFor(0.81));
    EXPECT_EQ(spy.count(), 0);
}

TEST_F(TGSliderTest, Keyboard)
{
    struct Case {
        double from;
        int key;
        Qt::KeyboardModifiers modifiers;
        double to;
    };
    const Case cases[] = {
        {0.5, Qt::Key_Right, {}, 0.6},
        {0.5, Qt::Key_Up, {}, 0.6},
        {0.5, Qt::Key_Left, {}, 0.4},
        {0.5, Qt::Key_Down, {}, 0.4},
        {0.8, Qt::Key_Left, Qt::ControlModifier, 0.5},
        {0.5, Qt::Key_Left, Qt::ControlModifier, 0.0},
        {0.2, Qt::Key_Right, Qt::ControlModifier, 0.5},
        {0.3, Qt::Key_Home, {}, 0.0},
        {0.3, Qt::Key_End, {}, 1.0},
        {0.3, Qt::Key_PageUp, {}, 1.0},
        {0.3, Qt::Key_PageDown, {}, 0.0},
        {1.0, Qt::Key_Right, {}, 1.0},
        {0.0, Qt::Key_Home, {}, 0.0},
    };
    for (const Case& c : cases) {
        slider.setValue(c.from);
        spy.clear();
        QTest::keyClick(&slider, Qt::Key(c.key), c.modifiers);
        SCOPED_TRACE(testing::Message() << "key " << c.key << " from " << c.from);
        EXPECT_NEAR(slider.value(), c.to, 1e-12);
        // Comparing the doubles directly is sound because both are literals from the same row.
        // Rows that start at the end they aim for expect no action.
        EXPECT_EQ(spy.count(), c.from == c.to ? 0 : 1);
    }
}

TEST_F(TGSliderTest, DesignerPropertiesAndOrientation)
{
    // uic sets a promoted widget's dynamic properties through setProperty.
    TGSlider fromForm;
    // setProperty returns true only for a property declared in the class; an unknown name would
    // become a dynamic property and return false. The maximum comes first because a starting
    // position of 128 lies outside the default range of 0 to 1.
    EXPECT_TRUE(fromForm.setProperty("maximum", 255.0));
    EXPECT_TRUE(fromForm.setProperty("stepSize", 1.0));
    EXPECT_TRUE(fromForm.setProperty("startingPos", 128.0));
    EXPECT_TRUE(fromForm.setProperty("buttonLocation", 0));
    EXPECT_TRUE(fromForm.setProperty("snapping", true));
    EXPECT_DOUBLE_EQ(fromForm.value(), 128.0);
    EXPECT_DOUBLE_EQ(fromForm.stepSize(), 1.0);
    EXPECT_EQ(fromForm.buttonLocation(), 0);

    // Placed by geometry alone, a slider higher than wide is vertical, with its maximum at the top.
    fromForm.resize(20, 200);
    fromForm.show();
    EXPECT_EQ(fromForm.orientation(), Qt::Vertical);
    // Widget coordinates grow downwards, so a smaller y is higher up.
    EXPECT_LT(fromForm.knobCenterFor(255.0).y(), fromForm.knobCenterFor(0.0).y());
    EXPECT_LT(fromForm.incrementButtonRect().y(), fromForm.decrementButtonRect().y());

    // An orientation set explicitly wins over the shape: 20 by 200 would otherwise turn vertical.
    TGSlider fixed;
    fixed.setOrientation(Qt::Horizontal);
    fixed.resize(20, 200);
    EXPECT_EQ(fixed.orientation(), Qt::Horizontal);
}

TEST_F(TGSliderTest, DrawsKnobAndPressedButtonInTheStyle)
{
    style.reset(QStyleFactory::create("Fusion"));
    slider.setStyle(style.get());
    slider.resize(200, 20);
    // Renders the widget into an image; one common pixel format makes two grabs directly
    // comparable.
    auto draw = [&] { return slider.grab().toImage().convertToFormat(QImage::Format_RGB32); };
    const QRect bar = slider.trackRect();
    slider.setValue(0.0);
    const QImage low = draw();
    slider.setValue(1.0);
    const QImage high = draw();
    EXPECT_NE(low.copy(bar), high.copy(bar));
    EXPECT_EQ(low.copy(slider.decrementButtonRect()).size(), QSize(18, 18));

    // Keeps the repeat from firing while the button is held for the second picture.
    slider.setAutoRepeatDelay(100000);
    slider.setValue(0.5);
    const QImage up = draw();
    QTest::mousePress(&slider, Qt::LeftButton, {}, decrementButton());
    // The press has moved the value one step down. Putting it back leaves the pressed button as
    // the intended difference between the two pictures.
    slider.setValue(0.5);
    const QImage down = draw();
    QTest::mouseRelease(&slider, Qt::LeftButton, {}, decrementButton());
    EXPECT_NE(up.copy(slider.decrementButtonRect()), down.copy(slider.decrementButtonRect()));

    // Disabled: drawn differently and deaf to the mouse.
    slider.setEnabled(false);
    const QImage off = draw();
    EXPECT_NE(off, up);
    spy.clear();
    QTest::mouseClick(&slider, Qt::LeftButton, {}, incrementButton());
    EXPECT_EQ(spy.count(), 0);
}

TEST_F(TGSliderTest, TrackPictureRunsUnderTheKnobFromMinimumToMaximum)
{
    style.reset(QStyleFactory::create("Fusion"));
    slider.setStyle(style.get());
    slider.resize(300, 22);
    slider.setRange(-50, 50);
    // Puts the knob at the right end, out of the way of the pixels examined below.
    slider.setValue(50);
    // Left half pure red, right half pure blue.
    auto rep = BitmapImageRep::create(100, 8, 8, 3, false, false, NSCalibratedRGBColorSpace);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 100; ++x) {
            // Rows are found through bytesPerRow, which may exceed 100 x 3 bytes if rows are
            // padded.
            unsigned char* p = rep->bitmapData() + y * rep->bytesPerRow() + x * 3;
            p[0] = x < 50 ? 255 : 0;
            p[1] = 0;
            p[2] = x < 50 ? 0 : 255;
        }
    auto image = std::make_shared<Image>(rep->size());
    image->addRepresentation(rep);
    EXPECT_TRUE(slider.imageRect().isEmpty());
    slider.setImage(image);

    const QRect picture = slider.imageRect();
    // The picture spans the knob's centre positions, not the whole bar, so the colour under the
    // knob's centre belongs to its value.
    EXPECT_EQ(picture.left(), slider.knobCenterFor(-50).x());
    EXPECT_EQ(picture.right(), slider.knobCenterFor(50).x());
    EXPECT_TRUE(slider.trackRect().contains(picture));
    const QImage drawn = slider.grab().toImage().convertToFormat(QImage::Format_RGB32);
    // The knob sits at the right end: the left of the picture shows, the style's groove does not.
    EXPECT_EQ(drawn.pixelColor(picture.left() + 10, picture.center().y()), QColor(255, 0, 0));
    // Ten pixels right of the middle keeps clear of the seam between red and blue.
    EXPECT_EQ(drawn.pixelColor(picture.center().x() + 10, picture.center().y()), QColor(0, 0, 255));

    slider.setImage(nullptr);
    EXPECT_TRUE(slider.imageRect().isEmpty());
    EXPECT_NE(slider.grab().toImage().convertToFormat(QImage::Format_RGB32), drawn);
}
