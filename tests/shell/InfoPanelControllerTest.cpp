#include "app/shell/InfoPanelController.h"

#include <QWidget>
#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

struct DisplayCase {
    std::chrono::milliseconds search; // how long the bus search took
    int minimum;                      // seconds given to startup()
    int sleeps;                       // one-second waits of stopStartup
};

class StartupPanelTest : public ::testing::TestWithParam<DisplayCase> {};

TEST_P(StartupPanelTest, StaysUpForTheMinimumTime)
{
    const DisplayCase& c = GetParam();
    InfoPanelController::TimePoint now{};
    int sleeps = 0;
    InfoPanelController panel;
    panel.setClock([&now] { return now; });
    panel.setSleep([&] {
        ++sleeps;
        now += 1s;
    });

    QWidget* content = panel.infoPanel()->findChild<QWidget*>("contentView");
    ASSERT_NE(content, nullptr);
    panel.initForStartup();
    QWidget* startup = panel.startupPanel();
    ASSERT_NE(startup, nullptr);
    EXPECT_EQ(content->window(), startup);

    panel.startup(c.minimum);
    EXPECT_TRUE(startup->isVisible());
    ASSERT_TRUE(panel.endDate().has_value());
    EXPECT_EQ(*panel.endDate(), InfoPanelController::TimePoint{} + std::chrono::seconds(c.minimum));

    now += c.search;
    panel.redisplayWindow();
    panel.stopStartup();
    EXPECT_EQ(sleeps, c.sleeps);
    EXPECT_EQ(panel.startupPanel(), nullptr);
    if (c.sleeps > 0) {
        // waited: closed at most a second after the minimum time
        EXPECT_GE(now, *panel.endDate());
        EXPECT_LT(now, *panel.endDate() + 1s);
    }
    EXPECT_EQ(content->window(), panel.infoPanel());
}

INSTANTIATE_TEST_SUITE_P(Times, StartupPanelTest,
                         ::testing::Values(DisplayCase{2s, 5, 3}, DisplayCase{2500ms, 5, 3},
                                           DisplayCase{8s, 5, 0}, DisplayCase{5s, 5, 0},
                                           DisplayCase{0s, 0, 0}));

TEST(InfoPanelControllerTest, ShowsTheRelease)
{
    InfoPanelController info;
    EXPECT_EQ(info.versionText(), "3.0beta1");
    EXPECT_EQ(info.startupPanel(), nullptr);
    info.makeKeyAndOrderFront(nullptr);
    EXPECT_TRUE(info.infoPanel()->isVisible());
}

} // namespace
