/*
 * Drives the start-up panel and the info panel through their public calls and checks what is
 * shown. The parameterised test puts in its own clock and a scheduler that only records the delay,
 * so no time really passes; a later one lets the real timer run. The start-up calls have an order:
 * initForStartup() makes the panel, startup() shows it for a minimum time, and stopStartup()
 * closes it or leaves the close pending.
 */
#include "app/shell/InfoPanelController.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QKeySequence>
#include <QMouseEvent>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <optional>
#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

// The wait is the minimum less the search, and is empty when nothing is left: 5 s less 2 s gives
// 3000 ms, 5 s less 8 s gives none.
struct DisplayCase {
    std::chrono::milliseconds search; // how long the bus search took
    int minimum;                      // seconds given to startup()
    std::optional<std::chrono::milliseconds> wait; // the rest of the minimum time, if any
};

class StartupPanelTest : public ::testing::TestWithParam<DisplayCase> {};

// The rest of the minimum time is left to a timer; stopStartup itself never waits.
TEST_P(StartupPanelTest, StaysUpForTheMinimumTimeWithoutBlocking)
{
    const DisplayCase& c = GetParam();
    // The panel's callbacks hold references to these variables, so they are declared before it and
    // outlive it.
    InfoPanelController::TimePoint now{};
    std::optional<std::chrono::milliseconds> scheduled;
    int closedSignals = 0;
    InfoPanelController panel;
    panel.setClock([&now] { return now; });
    panel.setSchedule([&scheduled](std::chrono::milliseconds delay) { scheduled = delay; });
    QObject::connect(&panel, &InfoPanelController::startupPanelClosed, [&] { ++closedSignals; });

    // Looked up before initForStartup(), which moves it out of the info panel and into the
    // start-up window.
    QWidget* content = panel.infoPanel()->findChild<QWidget*>("contentView");
    ASSERT_NE(content, nullptr);
    panel.initForStartup();
    QWidget* startup = panel.startupPanel();
    ASSERT_NE(startup, nullptr);
    EXPECT_EQ(content->window(), startup);

    panel.startup(c.minimum);
    EXPECT_TRUE(startup->isVisible());
    EXPECT_TRUE(startup->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    ASSERT_TRUE(panel.endDate().has_value());
    EXPECT_EQ(*panel.endDate(), InfoPanelController::TimePoint{} + std::chrono::seconds(c.minimum));

    now += c.search;
    panel.redisplayWindow();
    panel.stopStartup();
    // Two empty optionals are equal, so this also checks that nothing was scheduled when no wait
    // is expected.
    EXPECT_EQ(scheduled, c.wait);
    if (c.wait) {
        // Still up, in front, until the timer fires.
        EXPECT_TRUE(panel.isClosePending());
        ASSERT_EQ(panel.startupPanel(), startup);
        EXPECT_TRUE(startup->isVisible());
        EXPECT_EQ(closedSignals, 0);
        // Stands in for the timer, which the recording scheduler never starts.
        panel.closeStartupPanel();
    }
    // Both ways meet here: closed by stopStartup() itself or by the call above, the panel is gone,
    // one signal was sent and the content is back in the info panel.
    EXPECT_FALSE(panel.isClosePending());
    EXPECT_EQ(panel.startupPanel(), nullptr);
    EXPECT_EQ(closedSignals, 1);
    EXPECT_EQ(content->window(), panel.infoPanel());
}

// Besides plain remainders, these cover a search longer than the minimum, one exactly as long, and
// no minimum at all.
INSTANTIATE_TEST_SUITE_P(Times, StartupPanelTest,
                         ::testing::Values(DisplayCase{2s, 5, 3000ms}, DisplayCase{2500ms, 5, 2500ms},
                                           DisplayCase{8s, 5, std::nullopt},
                                           DisplayCase{5s, 5, std::nullopt},
                                           DisplayCase{0s, 0, std::nullopt}));

TEST(StartupPanelTest, ClosesOnAClickAndByItsOwnTimer)
{
    InfoPanelController panel;
    panel.initForStartup();
    // A minute on the real clock keeps the close pending, so it is the click that must end it.
    panel.startup(60);
    panel.stopStartup();
    ASSERT_TRUE(panel.isClosePending());
    QWidget* startup = panel.startupPanel();
    ASSERT_NE(startup, nullptr);
    QWidget* name = startup->findChild<QWidget*>("nameLabel");
    ASSERT_NE(name, nullptr);
    // Sent to a label inside the panel, so a click on a child has to work too.
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(2, 2), name->mapToGlobal(QPointF(2, 2)),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(name, &press);
    QCoreApplication::processEvents();
    EXPECT_EQ(panel.startupPanel(), nullptr);

    // The real timer: a minimum time that is over at once.
    InfoPanelController timed;
    timed.setClock([] { return InfoPanelController::TimePoint{}; });
    timed.initForStartup();
    timed.startup(1);
    // The panel is due at 1 s and the clock now says 999 ms, which leaves 1 ms for the real timer.
    timed.setClock([] { return InfoPanelController::TimePoint{} + 999ms; });
    timed.stopStartup();
    ASSERT_NE(timed.startupPanel(), nullptr);
    QEventLoop loop;
    QObject::connect(&timed, &InfoPanelController::startupPanelClosed, &loop, &QEventLoop::quit);
    // Ends the loop if the signal never comes, so that the test fails instead of hanging.
    QTimer::singleShot(5000, &loop, &QEventLoop::quit);
    loop.exec();
    EXPECT_EQ(timed.startupPanel(), nullptr);
}

TEST(StartupPanelTest, ShowsAStatusLine)
{
    InfoPanelController panel;
    panel.initForStartup();
    // A child widget counts as visible only while its window is shown, so the panel must be up
    // before the status line is checked.
    panel.startup(0);
    auto* status = panel.startupPanel()->findChild<QWidget*>("statusLabel");
    ASSERT_NE(status, nullptr);
    EXPECT_FALSE(status->isVisible());
    panel.setStatusText("The scanner is warming up.");
    EXPECT_TRUE(status->isVisible());
    EXPECT_EQ(panel.statusText(), "The scanner is warming up.");
    panel.setStatusText(QString());
    EXPECT_FALSE(status->isVisible());
}

TEST(InfoPanelControllerTest, ShowsTheRelease)
{
    InfoPanelController info;
    EXPECT_EQ(info.versionText(), "3.0beta1");
    EXPECT_EQ(info.startupPanel(), nullptr);
    info.makeKeyAndOrderFront(nullptr);
    EXPECT_TRUE(info.infoPanel()->isVisible());
}

// The About panel goes away with Escape or Ctrl+W, as the other panels do, and comes back.
TEST(InfoPanelControllerTest, EscapeAndCloseKeysPutThePanelAway)
{
    InfoPanelController info;
    // One panel serves both rounds, so the second also shows that it comes back after Escape.
    for (const QKeySequence& keys : {QKeySequence(Qt::Key_Escape), QKeySequence(QKeySequence::Close)}) {
        SCOPED_TRACE(keys.toString().toStdString());
        info.makeKeyAndOrderFront(nullptr);
        // Shortcuts work in the active window, so the keys wait until the panel is that.
        ASSERT_TRUE(QTest::qWaitForWindowActive(info.infoPanel()));
        QTest::keySequence(info.infoPanel(), keys);
        EXPECT_FALSE(info.infoPanel()->isVisible());
    }
}

} // namespace
