// Where a driver's option panel comes up: beside the main window, never over it.

#include "app/scanner/OptionController.h"

#include <QGuiApplication>
#include <QMainWindow>
#include <QScreen>
#include <QWidget>
#include <gtest/gtest.h>

namespace {

constexpr int Gap = OptionController::PanelGap;

QRect area()
{
    return QGuiApplication::primaryScreen()->availableGeometry();
}

} // namespace

TEST(OptionPanelPlacement, PanelGoesBesideTheMainWindowAndTheWindowMakesRoomWhenThereIsNone)
{
    const QRect screen = area();
    ASSERT_GE(screen.width(), 800) << "the offscreen screen";
    enum Outcome { Right, Left, Moved, Narrowed };
    // On a screen 800 wide and without window frames: 400 at 0 leaves 400 on the right; 400 at 380
    // leaves 20 on the right but 380 on the left; 500 at 150 leaves 150 on either side, yet 500
    // and the panel's 200 fit together; 740 and 200 do not fit, so the window must shrink.
    const struct {
        const char* name;
        // Where the main window's frame starts and how wide the window is.
        int left, width;
        Outcome outcome;
    } cases[] = {
        {"room on the right", 0, 400, Right},
        {"room on the left only", screen.width() - 420, 400, Left},
        {"room by moving over", 150, 500, Moved},
        {"room by growing narrower", 10, screen.width() - 60, Narrowed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QMainWindow main;
        main.setMinimumWidth(300);
        main.resize(c.width, 300);
        main.move(screen.left() + c.left, screen.top() + 40);
        main.show();
        const QRect before = main.frameGeometry();
        // The panel is not shown here, so its frame is taken to be as thick as the main window's,
        // which is known once that is shown.
        const QSize decoration = before.size() - main.size();
        QWidget panel(nullptr, Qt::Tool);
        panel.resize(200, 150);
        const int panelWidth = 200 + decoration.width();

        OptionController::placePanelBeside(&panel, &main);
        const QRect after = main.frameGeometry();
        const QRect placed(panel.pos(), panel.size() + decoration);
        switch (c.outcome) {
        case Right:
            EXPECT_EQ(after, before);
            // QRect::right() is the last pixel inside, left + width - 1, hence the + 1: a window
            // from 0 with width 400 ends at 399, and the panel starts at 400 + Gap.
            EXPECT_EQ(placed.left(), before.right() + 1 + Gap);
            break;
        case Left:
            EXPECT_EQ(after, before);
            EXPECT_EQ(placed.right() + 1, before.left() - Gap);
            break;
        case Moved:
            EXPECT_EQ(after.size(), before.size());
            // Window, gap and panel are centred as one block: with 800, 500 and 200 and no frames,
            // the window starts at (100 - Gap) / 2.
            EXPECT_EQ(after.left() - screen.left(), (screen.width() - before.width() - Gap - panelWidth) / 2);
            EXPECT_EQ(placed.left(), after.right() + 1 + Gap);
            break;
        case Narrowed:
            // The window keeps only what gap and panel leave over, 600 - Gap on 800 pixels without
            // frames, and the pair spans the screen from edge to edge.
            EXPECT_EQ(after.width(), screen.width() - Gap - panelWidth);
            EXPECT_EQ(after.left(), screen.left());
            EXPECT_EQ(placed.right(), screen.right());
            break;
        }
        EXPECT_EQ(after.top(), before.top());
        EXPECT_EQ(placed.top(), after.top());
        EXPECT_FALSE(placed.intersects(after));
        EXPECT_TRUE(screen.contains(placed));
    }
}

TEST(OptionPanelPlacement, APanelPlacedOffTheMainWindowStaysAndOneOverItMoves)
{
    const QRect screen = area();
    QMainWindow main;
    main.resize(400, 300);
    main.move(screen.topLeft());
    main.show();
    QWidget panel(nullptr, Qt::Tool);
    panel.resize(200, 150);
    // Without a frame the main window ends 400 pixels from the screen's left, so the panel is
    // clear of it by 100 and must keep its place, though it is not at Gap.
    panel.move(screen.left() + 500, screen.top() + 200); // a stored frame
    OptionController::placePanelBeside(&panel, &main);
    EXPECT_EQ(panel.pos(), QPoint(screen.left() + 500, screen.top() + 200));

    panel.move(screen.left() + 100, screen.top() + 100);
    OptionController::placePanelBeside(&panel, &main);
    EXPECT_EQ(panel.pos(), QPoint(main.frameGeometry().right() + 1 + Gap, screen.top()));
}

TEST(OptionPanelPlacement, AMaximisedMainWindowKeepsItsPlace)
{
    QMainWindow main;
    // Nearly the whole screen, with room for the panel only by making the window narrower.
    main.resize(area().width() - 120, area().height() - 100);
    main.move(area().topLeft());
    main.showMaximized();
    ASSERT_TRUE(main.isMaximized());
    const QRect before = main.frameGeometry();
    QWidget panel(nullptr, Qt::Tool);
    panel.resize(200, 150);
    OptionController::placePanelBeside(&panel, &main);
    EXPECT_EQ(main.frameGeometry(), before);
    // A maximised window is neither moved nor narrowed, so the panel goes flush with the right
    // edge of the screen, over the window: x is 600 on 800 pixels without frames.
    EXPECT_EQ(panel.x() + 200 + (before.width() - main.width()), area().right() + 1);
}

TEST(OptionPanelPlacement, APanelKeepsClearOfTheOtherPanelsBesideTheMainWindow)
{
    const QRect screen = area();
    QMainWindow main;
    main.resize(400, 500);
    main.move(screen.topLeft());
    main.show();
    // The extension panel, already right of the main window at its top.
    QWidget other(nullptr, Qt::Tool);
    other.resize(200, 120);
    other.move(main.frameGeometry().right() + 1 + Gap, main.frameGeometry().top());
    other.show();

    QWidget panel(nullptr, Qt::Tool);
    panel.resize(200, 150);
    // The offset of 20 keeps it clear of the main window, so only the overlap with the other panel
    // can make it move.
    panel.move(other.pos() + QPoint(20, 20)); // a stored frame over the other panel
    OptionController::placePanelBeside(&panel, &main);
    const QSize decoration = main.frameGeometry().size() - main.size();
    const QRect placed(panel.pos(), panel.size() + decoration);
    EXPECT_EQ(placed.left(), main.frameGeometry().right() + 1 + Gap);
    EXPECT_EQ(placed.top(), other.frameGeometry().bottom() + 1 + Gap) << "below the other panel";
    EXPECT_FALSE(placed.intersects(other.frameGeometry()));
    EXPECT_FALSE(placed.intersects(main.frameGeometry()));
}

// The preferences are a plain window, not a tool panel: the others keep clear of it as well, also
// when the main window has to move over to make room, and image windows do not count.
TEST(OptionPanelPlacement, PlainWindowsCountAsPanelsAndImageWindowsDoNot)
{
    const QRect screen = area();
    for (const bool makeRoom : {false, true}) {
        SCOPED_TRACE(makeRoom ? "the main window makes room" : "room on the right");
        QMainWindow main;
        main.setMinimumWidth(300);
        const int width = makeRoom ? 500 : 400;
        main.resize(width, 500);
        main.move(screen.left() + (makeRoom ? 150 : 0), screen.top());
        main.show();
        // Where the main window's right edge will be after the panel is placed: with room it stays
        // at width; otherwise window, gap and panel are centred as in the Moved case. The other
        // two windows are put in that final column beforehand.
        const int mainRight = makeRoom ? (screen.width() - width - Gap - 200) / 2 + width : width;
        QWidget prefs(nullptr, Qt::Window);
        prefs.resize(200, 120);
        prefs.move(screen.left() + mainRight + Gap, screen.top());
        prefs.show();
        QMainWindow image; // an image window where the panel would go
        image.resize(200, 200);
        // The panel, 150 high, starts at 120 + Gap under the preferences and so reaches past 200,
        // into the image window. If image windows counted, it would have to go elsewhere and the
        // check on its top would fail.
        image.move(screen.left() + mainRight + Gap, screen.top() + 200);
        image.show();

        QWidget panel(nullptr, Qt::Tool);
        panel.resize(200, 150);
        OptionController::placePanelBeside(&panel, &main);
        const QSize decoration = main.frameGeometry().size() - main.size();
        const QRect placed(panel.pos(), panel.size() + decoration);
        EXPECT_EQ(placed.left(), main.frameGeometry().right() + 1 + Gap);
        EXPECT_EQ(placed.top(), prefs.frameGeometry().bottom() + 1 + Gap) << "below the preferences";
        EXPECT_FALSE(placed.intersects(prefs.frameGeometry()));
        EXPECT_FALSE(placed.intersects(main.frameGeometry()));
        EXPECT_TRUE(screen.contains(placed));
    }
}
