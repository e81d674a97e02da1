// Panels beside their windows, kept on the screen.

#include "platform/ui/WindowPlacement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <gtest/gtest.h>

namespace {

// The area without task bars and docks. It need not start at 0,0, so the tests add its origin to
// their coordinates.
QRect screenArea()
{
    return QGuiApplication::primaryScreen()->availableGeometry();
}

} // namespace

TEST(WindowPlacement, StoredFramesCountOnlyWhereTheyCanBeSeen)
{
    const QRect area = screenArea();
    EXPECT_TRUE(WindowPlacement::isOnScreen(QRect(area.topLeft(), QSize(100, 100))));
    EXPECT_FALSE(WindowPlacement::isOnScreen(QRect(area.right() + 500, area.top(), 100, 100)));
    // A frame without width shows nothing, even at a visible position.
    EXPECT_FALSE(WindowPlacement::isOnScreen(QRect(area.topLeft(), QSize(0, 100))));
}

TEST(WindowPlacement, PanelGoesRightOfItsWindowThenLeftThenInside)
{
    const QRect area = screenArea();
    ASSERT_GE(area.width(), 600);
    const QSize panelSize(150, 100);
    enum class Side { Right, Left, Inside };
    // In an area 1000 wide, the second anchor spans 780 to 980 and the third 20 to 980. Both leave
    // 20 on the right, too little for a panel of 150, but the second has 780 free on its left.
    const struct {
        const char* name;
        int anchorLeft, anchorWidth;
        Side side;
    } cases[] = {
        {"room on the right", 10, 200, Side::Right},
        {"room on the left only", area.width() - 220, 200, Side::Left},
        {"no room either side", 20, area.width() - 40, Side::Inside},
    };
    for (const auto& c : cases) {
        QWidget anchor;
        anchor.setGeometry(area.left() + c.anchorLeft, area.top() + 40, c.anchorWidth, 200);
        anchor.show();
        const QRect frame = anchor.frameGeometry();
        // The panel's frame is taken to be as thick as the shown anchor's.
        const int panelWidth = panelSize.width() + frame.width() - anchor.width();
        QWidget panel;
        panel.resize(panelSize);
        WindowPlacement::placeBeside(&panel, &anchor);
        const int left = panel.pos().x();
        switch (c.side) {
        case Side::Right:
            // QRect::right() is the last column inside, left + width - 1, hence the added 1.
            EXPECT_EQ(left, frame.right() + 1 + WindowPlacement::defaultGap) << c.name;
            break;
        case Side::Left:
            EXPECT_EQ(left + panelWidth, frame.left() - WindowPlacement::defaultGap) << c.name;
            break;
        case Side::Inside:
            // With no room beside the window, the panel ends flush with the screen area's right
            // edge.
            EXPECT_EQ(left + panelWidth, area.right() + 1) << c.name;
            break;
        }
        EXPECT_EQ(panel.pos().y(), frame.top()) << c.name;
    }
}
