/*
 * Takes the progress panel through whole runs and checks when it shows, stops and draws. A run
 * lasts from startBar to stopBar, and in between input acts on the panel only through hasStopped.
 * So the tests queue or send clicks and keys first, then poll with hasStopped, and then read what
 * the delegate, another window or a paint counter has counted. The fixture sets the poll interval
 * to 0 so that each poll looks at input. Poll interval and frame interval are static settings that
 * outlast a controller, so whoever changes them has to put them back.
 */
#include "app/foundation/BarController.h"

#include "app/foundation/BarView.h"
#include "platform/app/Application.h"

#include <QApplication>
#include <QCoreApplication>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <gtest/gtest.h>

namespace {

class CountingDelegate : public BarControllerDelegate {
public:
    void userWantsToStop() override { ++stops; }
    int stops = 0;
};

// Counts the paint events a widget gets.
class PaintCounter : public QObject {
public:
    // Counting begins here: paints the widget got earlier are not included.
    explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        // False passes the event on, so the widget still paints itself.
        return false;
    }
};

// Another window of the application: a button and a text field that must see no input while the
// panel runs.
struct OtherWindow {
    OtherWindow()
    {
        window.resize(200, 120);
        button.setGeometry(0, 0, 100, 40);
        field.setGeometry(0, 60, 150, 30);
        QObject::connect(&button, &QPushButton::pressed, [this] { ++presses; });
        QObject::connect(&button, &QPushButton::clicked, [this] { ++clicks; });
        window.show();
        // Shown and settled before use: the tests post events to windowHandle, which is null until
        // the native window exists.
        QCoreApplication::processEvents();
    }
    QWidget window;
    // Declared after window, so button and field are destroyed first and leave their parent's list
    // of children. The other way round, the window would delete members of this struct.
    QPushButton button{QStringLiteral("Scan"), &window};
    QLineEdit field{&window};
    int presses = 0;
    int clicks = 0;
};

// Queues a click as the window system delivers it: to the window, in window coordinates.
void postClick(QWindow* window, const QPointF& at)
{
    // The event queue owns posted events and deletes them, so they are made with new. The release
    // names no button as still held.
    QCoreApplication::postEvent(window, new QMouseEvent(QEvent::MouseButtonPress, at, at, Qt::LeftButton,
                                                        Qt::LeftButton, Qt::NoModifier));
    QCoreApplication::postEvent(window, new QMouseEvent(QEvent::MouseButtonRelease, at, at, Qt::LeftButton,
                                                        Qt::NoButton, Qt::NoModifier));
}

void postKey(QObject* receiver, Qt::Key key, const QString& text)
{
    QCoreApplication::postEvent(receiver, new QKeyEvent(QEvent::KeyPress, key, Qt::NoModifier, text));
    QCoreApplication::postEvent(receiver, new QKeyEvent(QEvent::KeyRelease, key, Qt::NoModifier, text));
}

class BarControllerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        app = Application::shared();
        ASSERT_NE(app, nullptr);
        // These tests post input and poll at once.
        savedPollInterval = BarController::pollInterval();
        BarController::setPollInterval(0);
        bar = std::make_unique<BarController>();
        bar->setDelegate(&delegate);
        bar->setTitle(QStringLiteral("Preparing Scanner"));
    }
    void TearDown() override
    {
        // The panel goes first, while the application and the delegate still exist. Then events
        // left in the queue are worked off, so they do not run into the next test.
        bar.reset();
        QCoreApplication::processEvents();
        Application::resetSharedForTesting();
        BarController::setPollInterval(savedPollInterval);
    }
    // The Stop button's frame in the panel's own (top-down) coordinates.
    QRect stopFrame() const { return bar->stopButtonWidget()->geometry(); }
    QWindow* panelWindow() const { return bar->panel()->windowHandle(); }

    Application* app = nullptr;
    qint64 savedPollInterval = 0;
    CountingDelegate delegate;
    std::unique_ptr<BarController> bar;
};

} // namespace

TEST_F(BarControllerTest, StartBarRunsAnApplicationModalSession)
{
    EXPECT_FALSE(bar->isRunning());
    bar->startBar();
    ASSERT_TRUE(bar->isRunning());
    EXPECT_TRUE(bar->panel()->isVisible());
    EXPECT_EQ(bar->panel()->windowModality(), Qt::ApplicationModal);
    EXPECT_EQ(app->modalWindow(), bar->panel());
    EXPECT_TRUE(bar->stopButtonWidget()->isEnabled());
    EXPECT_EQ(bar->stopButtonWidget()->text(), QStringLiteral("Stop"));
    // Taken in the panel's coordinates with y up.
    const QRect frame = stopFrame();
    // QRect::bottom is y + height - 1, hence the extra 1: in a panel 100 high, a button at y 60
    // and 30 high has bottom 89 and lies 10 above the lower edge.
    EXPECT_EQ(bar->stopButtonRect(),
              QRectF(frame.x(), bar->panel()->height() - frame.bottom() - 1, frame.width(), frame.height()));
    EXPECT_FALSE(bar->hasStopped());

    bar->stopBar();
    EXPECT_FALSE(bar->isRunning());
    EXPECT_FALSE(bar->panel()->isVisible());
    EXPECT_EQ(app->modalWindow(), nullptr);
    EXPECT_TRUE(bar->hasStopped());
}

TEST_F(BarControllerTest, OnlyAClickStrictlyInsideStopStops)
{
    bar->startBar();
    const QRect f = stopFrame();
    // Taken as x plus width, since QRect::right is one less: a button at x 50 and 80 wide has its
    // right edge at 130, so a click at 129 stops and one at 130 does not.
    const qreal left = f.x(), top = f.y(), right = f.x() + f.width(), bottom = f.y() + f.height();
    const qreal midX = left + f.width() / 2.0, midY = top + f.height() / 2.0;
    bar->stopBar();

    struct Case {
        const char* name;
        QPointF at;
        bool stops;
    };
    const Case cases[] = {
        {"left edge", {left, midY}, false},     {"one point inside the left edge", {left + 1, midY}, true},
        {"right edge", {right, midY}, false},   {"one point inside the right edge", {right - 1, midY}, true},
        {"top edge", {midX, top}, false},       {"one point below the top edge", {midX, top + 1}, true},
        {"bottom edge", {midX, bottom}, false}, {"one point above the bottom edge", {midX, bottom - 1}, true},
        {"outside the button", {2, 2}, false},
    };
    // One controller for every run, as a driver reuses its panel.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int stopsBefore = delegate.stops;
        bar->startBar();
        ASSERT_TRUE(bar->isRunning());
        postClick(panelWindow(), c.at);
        // This poll takes the click and tells the delegate, so it has to come before the checks on
        // the count and the button. The count runs on over all cases, hence the difference.
        EXPECT_EQ(bar->hasStopped(), c.stops);
        EXPECT_EQ(delegate.stops - stopsBefore, c.stops ? 1 : 0);
        EXPECT_EQ(bar->stopButtonWidget()->isEnabled(), !c.stops);
        // Stopped, the panel stays up until stopBar.
        EXPECT_TRUE(bar->panel()->isVisible());
        bar->stopBar();
    }
}

TEST_F(BarControllerTest, ARealClickOnTheStopButtonStops)
{
    bar->startBar();
    // Sent straight through the application, as a mouse press and release on the button.
    QTest::mouseClick(bar->stopButtonWidget(), Qt::LeftButton);
    // The click has been sent, yet it is held for the next poll: the run goes on and the delegate
    // hears nothing until hasStopped is called.
    EXPECT_EQ(delegate.stops, 0) << "input reaches the panel only through hasStopped";
    EXPECT_TRUE(bar->isRunning());
    EXPECT_TRUE(bar->hasStopped());
    EXPECT_EQ(delegate.stops, 1);
    bar->stopBar();

    // Queued for the button widget itself.
    bar->startBar();
    const QPointF centre = QRectF(bar->stopButtonWidget()->rect()).center();
    QWidget* button = bar->stopButtonWidget();
    QCoreApplication::postEvent(button,
                                new QMouseEvent(QEvent::MouseButtonPress, centre, button->mapToGlobal(centre),
                                                Qt::LeftButton, Qt::LeftButton, Qt::NoModifier));
    QCoreApplication::postEvent(button, new QMouseEvent(QEvent::MouseButtonRelease, centre,
                                                        button->mapToGlobal(centre), Qt::LeftButton,
                                                        Qt::NoButton, Qt::NoModifier));
    EXPECT_TRUE(bar->hasStopped());
    EXPECT_EQ(delegate.stops, 2);
}

TEST_F(BarControllerTest, PollsWithinTheIntervalLeaveInputPending)
{
    // Written as qint64 because the product, 3,600,000,000, does not fit a 32-bit int. No second
    // poll falls due while the test runs.
    BarController::setPollInterval(qint64(3600) * 1000 * 1000);
    bar->startBar();
    EXPECT_FALSE(bar->hasStopped()); // the first poll of a run always looks
    postKey(panelWindow(), Qt::Key_Space, QStringLiteral(" "));
    EXPECT_FALSE(bar->hasStopped()) << "a poll within the interval looked at input";
    EXPECT_EQ(delegate.stops, 0);
    bar->stopBar();

    // The next run's first poll sees what was left pending.
    bar->startBar();
    EXPECT_TRUE(bar->hasStopped());
    EXPECT_EQ(delegate.stops, 1);
}

TEST_F(BarControllerTest, TheSpaceBarStopsAndOtherKeysAreSwallowed)
{
    bar->startBar();
    postKey(panelWindow(), Qt::Key_A, QStringLiteral("a"));
    postKey(panelWindow(), Qt::Key_Return, QStringLiteral("\r"));
    EXPECT_FALSE(bar->hasStopped());
    EXPECT_EQ(delegate.stops, 0);

    postKey(panelWindow(), Qt::Key_Space, QStringLiteral(" "));
    EXPECT_TRUE(bar->hasStopped());
    EXPECT_EQ(delegate.stops, 1);
    EXPECT_FALSE(bar->stopButtonWidget()->isEnabled());
}

TEST_F(BarControllerTest, InputForOtherWindowsIsTakenAndDropped)
{
    OtherWindow other;
    bar->startBar();
    // The point (10, 10) lies on the other window's button, which covers 100 by 40 from the
    // corner.
    postClick(other.window.windowHandle(), QPointF(10, 10));
    // At the place of the Stop button, but in another window.
    postClick(other.window.windowHandle(), QRectF(stopFrame()).center());
    postKey(&other.field, Qt::Key_A, QStringLiteral("a"));
    QTest::mouseClick(&other.button, Qt::LeftButton);
    QTest::keyClick(&other.field, Qt::Key_B);
    // Elsewhere in the panel.
    QTest::mouseClick(bar->titleField(), Qt::LeftButton);

    // More than one poll, so input left over by the first would show up in a later one.
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(bar->hasStopped());
    EXPECT_EQ(other.presses, 0);
    EXPECT_EQ(other.clicks, 0);
    EXPECT_EQ(other.field.text(), QString());
    EXPECT_EQ(delegate.stops, 0);

    bar->stopBar();
    // With the session ended, input merely held back would arrive here and raise the counts.
    QCoreApplication::processEvents();
    EXPECT_EQ(other.clicks, 0) << "taken input is dropped, not held back";
    EXPECT_EQ(other.field.text(), QString());

    // The session over, the window takes input again.
    QTest::mouseClick(&other.button, Qt::LeftButton);
    EXPECT_EQ(other.clicks, 1);
}

TEST_F(BarControllerTest, HasStoppedLetsOtherEventsPassButHoldsTimersBack)
{
    OtherWindow other;
    bar->startBar();
    bool posted = false;
    // A queued call is an event that is neither input nor a timer, and the poll has to deliver it.
    QMetaObject::invokeMethod(
        &other.window, [&] { posted = true; }, Qt::QueuedConnection);
    QTimer timer;
    timer.setSingleShot(true);
    // A zero interval makes the timer due as soon as it starts, so only the poll's holding back
    // keeps fired at 0. After stopBar the ordinary event loop fires it once.
    timer.setInterval(0);
    int fired = 0;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++fired; });
    timer.start();

    EXPECT_FALSE(bar->hasStopped());
    EXPECT_TRUE(posted);
    EXPECT_EQ(fired, 0);

    bar->stopBar();
    QCoreApplication::processEvents();
    EXPECT_EQ(fired, 1);
}

TEST_F(BarControllerTest, WithStopDisabledNothingIsTakenDuringTheRun)
{
    OtherWindow other;
    bar->setStopEnabled(false);
    bar->startBar();
    ASSERT_TRUE(bar->isRunning());
    EXPECT_FALSE(bar->stopButtonWidget()->isEnabled());
    postKey(panelWindow(), Qt::Key_Space, QStringLiteral(" "));
    postClick(panelWindow(), QRectF(stopFrame()).center());
    postKey(&other.field, Qt::Key_A, QStringLiteral("a"));

    // With Stop disabled the polls leave the queued input where it is: the field is still empty
    // here and gets its "a" from processEvents after stopBar.
    for (int i = 0; i < 5; ++i)
        EXPECT_FALSE(bar->hasStopped());
    EXPECT_EQ(delegate.stops, 0);
    EXPECT_EQ(other.field.text(), QString()) << "still queued";

    bar->stopBar();
    QCoreApplication::processEvents();
    EXPECT_EQ(other.field.text(), QStringLiteral("a")) << "delivered after the run";
    // The space and the click on the panel are delivered by now too, but no run is left for them
    // to stop.
    EXPECT_EQ(delegate.stops, 0);
}

TEST_F(BarControllerTest, AfterStopHasStoppedAnswersTrueWithoutLookingAtEvents)
{
    OtherWindow other;
    bar->startBar();
    postKey(panelWindow(), Qt::Key_Space, QStringLiteral(" "));
    ASSERT_TRUE(bar->hasStopped());

    // Posted after the stop. The answer is already true, so the polls leave the queue alone: the
    // second space is not counted, and "b" reaches the field once the run is over.
    postKey(&other.field, Qt::Key_B, QStringLiteral("b"));
    postKey(panelWindow(), Qt::Key_Space, QStringLiteral(" "));
    EXPECT_TRUE(bar->hasStopped());
    EXPECT_TRUE(bar->hasStopped());
    EXPECT_EQ(other.field.text(), QString()) << "hasStopped processed events";
    EXPECT_EQ(delegate.stops, 1);

    bar->stopBar();
    QCoreApplication::processEvents();
    EXPECT_EQ(other.field.text(), QStringLiteral("b"));
}

TEST_F(BarControllerTest, AHiddenApplicationShowsNothingAndCountsAsStopped)
{
    app->hide();
    // A hidden application gets no panel and no modal session, so code that polls this controller
    // is told to stop at its first question.
    bar->startBar();
    EXPECT_FALSE(bar->isRunning());
    EXPECT_FALSE(bar->panel()->isVisible());
    EXPECT_EQ(app->modalWindow(), nullptr);
    EXPECT_TRUE(bar->hasStopped());
    bar->stopBar();
    app->unhide();
}

TEST_F(BarControllerTest, StopBarOnAControllerThatNeverRan)
{
    BarController fresh;
    fresh.setFloatValue(0.5f); // no panel yet: no effect
    fresh.stopBar();
    EXPECT_EQ(fresh.panel(), nullptr);
    EXPECT_TRUE(fresh.hasStopped());

    // The panel is made on first need: setting a value does not need one, a window title does.
    fresh.setWindowTitle(QStringLiteral("Progress Page 1 of 2"));
    ASSERT_NE(fresh.panel(), nullptr);
    EXPECT_EQ(fresh.panel()->windowTitle(), QStringLiteral("Progress Page 1 of 2"));
    fresh.setFloatValue(0.5f);
    fresh.stopBar();
    EXPECT_FALSE(fresh.panel()->isVisible());
    // stopBar empties the bar even when no run was started.
    EXPECT_EQ(fresh.bar()->floatValue(), 0.0f);
}

TEST_F(BarControllerTest, TitleAndBarDrawAtOnce)
{
    // Every step is due at once (drawing at most once a frame is tested below).
    const qint64 frame = BarView::frameInterval();
    // The frame interval is shared by all bars and TearDown does not restore it, so each drawing
    // test puts the saved value back itself.
    BarView::setFrameInterval(0);
    bar->startBar();
    // Made after startBar, so the drawing of the panel as it comes up is not counted.
    PaintCounter titlePaints(bar->titleField());
    PaintCounter barPaints(bar->bar());

    bar->setTitle(QStringLiteral("Scanning Red"));
    EXPECT_EQ(bar->titleField()->text(), QStringLiteral("Scanning Red"));
    EXPECT_GE(titlePaints.paints, 1) << "drawn without the event loop";

    const float value = 0.25f;
    bar->setFloatPointerValue(&value);
    EXPECT_EQ(bar->bar()->floatValue(), 0.25f);
    EXPECT_GE(barPaints.paints, 1);

    bar->setFloatValue(2.0f);
    EXPECT_EQ(bar->bar()->floatValue(), 1.0f);
    bar->stopBar();
    EXPECT_EQ(bar->bar()->floatValue(), 0.0f);
    BarView::setFrameInterval(frame);
}

// A scan reports its progress after every block: values that light no further pixel of the bar
// are kept without drawing it again, and every visible step is still drawn at once.
TEST_F(BarControllerTest, BarDrawsOnlyVisibleSteps)
{
    const qint64 frame = BarView::frameInterval();
    BarView::setFrameInterval(0);
    bar->startBar();
    BarView* view = bar->bar();
    const double innerWidth = view->width() - 4.0;
    ASSERT_GT(innerWidth, 10.0);
    bar->setFloatValue(0.5f);
    PaintCounter paints(view);

    // The share of one pixel: a bar 204 wide has 200 inside its border, so 0.005. A tenth of that
    // moves the end from 100 to 100.1 and lights nothing new, while two pixels reach 102, a step
    // that float rounding cannot hide.
    const float pixel = float(1.0 / innerWidth);
    bar->setFloatValue(0.5f + pixel / 10.0f);
    EXPECT_EQ(paints.paints, 0);
    EXPECT_FLOAT_EQ(view->floatValue(), 0.5f + pixel / 10.0f);

    bar->setFloatValue(0.5f + 2.0f * pixel);
    EXPECT_EQ(paints.paints, 1) << "a visible step is drawn without the event loop";
    bar->setFloatValue(0.0f);
    EXPECT_EQ(paints.paints, 2);
    bar->stopBar();
    BarView::setFrameInterval(frame);
}

// Visible steps closer together than a frame are not each drawn at once: the last one is drawn
// once the frame has passed, by the next value or by the next poll for Stop.
TEST_F(BarControllerTest, BarDrawsAtMostOnceAFrame)
{
    const qint64 frame = BarView::frameInterval();
    // Longer than this test can take, so no drawing falls due by itself.
    BarView::setFrameInterval(qint64(3600) * 1000 * 1000);
    bar->startBar();
    BarView* view = bar->bar();
    // Counting starts once the panel is up. Its first drawing began the frame that the three steps
    // below fall into.
    PaintCounter paints(view);
    bar->setFloatValue(0.25f);
    bar->setFloatValue(0.5f);
    bar->setFloatValue(0.75f);
    QCoreApplication::processEvents();
    EXPECT_EQ(paints.paints, 0) << "steps within the frame of the panel's first drawing wait";
    EXPECT_FLOAT_EQ(view->floatValue(), 0.75f);

    BarView::setFrameInterval(0);
    EXPECT_FALSE(bar->hasStopped());
    EXPECT_EQ(paints.paints, 1) << "the poll for Stop draws the waiting step";
    // Three waiting steps made one drawing. The count is checked before this grab, because
    // grabbing paints the view again.
    const QImage shown = view->grab().toImage();
    const int row = shown.height() / 2;
    // The last filled column: for a bar 204 wide, 2 + 0.75 * 200 - 1 is 151.
    const int filledTo = int(2 + 0.75 * (view->width() - 4)) - 1;
    EXPECT_EQ(shown.pixel(filledTo, row), view->barColor().rgb()) << "the last value is the one shown";
    bar->stopBar();
    BarView::setFrameInterval(frame);
}

TEST_F(BarControllerTest, PanelComesUpCentredOverTheWindowItWorksFor)
{
    // The main window, and another window the user started the work in.
    QMainWindow main;
    main.setGeometry(60, 80, 500, 400);
    main.show();
    QWidget other;
    // The two centres lie far apart, near (310, 280) and (570, 430), so a panel over the wrong
    // window cannot pass.
    other.setGeometry(420, 300, 300, 260);
    other.show();
    // The second case hides the other window, so it has to come last.
    const struct {
        const char* name;
        QWidget* active;
        QWidget* expected;
    } cases[] = {{"the active window", &other, &other}, {"the main window without one", nullptr, &main}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.active) {
            c.active->activateWindow();
            // Activation arrives through the event loop, so it is waited for before startBar looks
            // for the active window.
            ASSERT_TRUE(QTest::qWaitForWindowActive(c.active));
        } else {
            other.hide();
            QCoreApplication::processEvents();
        }
        bar->startBar();
        ASSERT_TRUE(bar->panel()->isVisible());
        const QPoint offset = bar->panel()->frameGeometry().center() - c.expected->frameGeometry().center();
        // Halves of odd sizes are rounded, so the centres may differ by a pixel in each direction.
        EXPECT_LE(offset.manhattanLength(), 2) << offset.x() << "," << offset.y();
        EXPECT_EQ(bar->panel()->windowHandle()->transientParent(), c.expected->windowHandle());
        bar->stopBar();
    }
}
