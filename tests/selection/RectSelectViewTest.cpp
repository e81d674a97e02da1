// The selection rectangle over a view, driven by real mouse events through the window.

#include "app/mainwindow/RectSelectView.h"

#include "app/mainwindow/RectSelectViewDelegate.h"

#include <QImage>
#include <QPainter>
#include <QPicture>
#include <QPixmap>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using Zone = RectSelectView::Zone;

constexpr int ViewWidth = 400;
constexpr int ViewHeight = 300;
// Keeps the view off the window's origin, so window and view coordinates differ by 10 and cannot
// be mixed up unnoticed.
constexpr int Margin = 10;

// The view below: plain white, so the outline's black dashes are the only black pixels.
class WhiteView : public View {
public:
    using View::View;

protected:
    void drawRect(QPainter& painter, const QRectF& rect) override { painter.fillRect(rect, Qt::white); }
};

// Writes the delegate's messages down in the order they come, and takes the selection at the
// moment of each change. That way the rectangles in the middle of a drag can be checked too, not
// only the final one.
class Recorder : public RectSelectViewDelegate {
public:
    void selectionHasChanged() override
    {
        log.push_back("changed");
        reported.push_back(view->getSelectedRect());
    }
    void selectionDidEnd() override { log.push_back("didEnd"); }
    void selectionHasCleared() override { log.push_back("cleared"); }

    // Has to be set before the first message, since selectionHasChanged reads through it.
    const RectSelectView* view = nullptr;
    std::vector<std::string> log;
    std::vector<QRectF> reported;
};

// The log of a mouse gesture: a run of changes closed by a single other message, so changedThen(3,
// "cleared") is three times "changed" and then "cleared".
std::vector<std::string> changedThen(int changes, const std::string& last)
{
    std::vector<std::string> log(changes, "changed");
    log.push_back(last);
    return log;
}

// Pixels dark enough to be the outline's dashes.
int blackPixels(const QImage& image)
{
    // A margin above pure black, so dashes that are not drawn exactly black still count.
    constexpr int DarkGray = 32;
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qGray(image.pixel(x, y)) < DarkGray)
                ++count;
    return count;
}

// The zone cursors are all bitmaps with the same hot spot, so shape and hot spot alone would make
// any two of them equal. Only the comparison of the pixels tells one zone's cursor from another's.
bool sameCursor(const QCursor& a, const QCursor& b)
{
    if (a.shape() != b.shape() || a.hotSpot() != b.hotSpot())
        return false;
    return a.shape() != Qt::BitmapCursor || a.pixmap().toImage() == b.pixmap().toImage();
}

std::string describe(const QRectF& r)
{
    return "(" + std::to_string(r.x()) + ", " + std::to_string(r.y()) + ", " + std::to_string(r.width()) +
           ", " + std::to_string(r.height()) + ")";
}

// A top-level window holding the view below, with the selection view over it.
class RectSelectViewTest : public ::testing::Test {
protected:
    // The selection view is created without a parent and becomes a child of the view below in
    // initForView. From then on the window owns both through Qt's parent chain, which is why the
    // fixture deletes neither.
    void SetUp() override
    {
        window.resize(ViewWidth + 2 * Margin, ViewHeight + 2 * Margin);
        below = new WhiteView(&window);
        below->setGeometry(Margin, Margin, ViewWidth, ViewHeight);
        selection = new RectSelectView;
        ASSERT_TRUE(selection->initForView(below));
        // Before setDelegate, so that no message can find the recorder without its view.
        recorder.view = selection;
        selection->setDelegate(&recorder);
        window.show();
        // Mouse events and screen grabs need a window that is really on the screen.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    // View coordinates (y up) to the window's.
    QPoint windowPoint(QPointF p) const
    {
        // Flips y and adds the margin: the view point (150, 155) is 300 - 155 = 145 from the top,
        // which is (160, 155) in the window.
        return selection->mapTo(&window, QPoint(qRound(p.x()), ViewHeight - qRound(p.y())));
    }
    // Sent to the window and not to the widget, so Qt's own delivery decides which view gets the
    // event.
    void press(QPointF p) { QTest::mousePress(window.windowHandle(), Qt::LeftButton, {}, windowPoint(p)); }
    void moveTo(QPointF p) { QTest::mouseMove(window.windowHandle(), windowPoint(p)); }
    void release(QPointF p)
    {
        QTest::mouseRelease(window.windowHandle(), Qt::LeftButton, {}, windowPoint(p));
    }
    // The last point is moved to before the button is released there, so even an empty via gives
    // one drag step.
    void drag(QPointF from, const std::vector<QPointF>& via, QPointF to)
    {
        press(from);
        for (QPointF p : via)
            moveTo(p);
        moveTo(to);
        release(to);
    }

    // The selection as it is tracked: getSelectedRect reports one point more height, so 151 there
    // is 150 here.
    QRectF tracked() const
    {
        const QRectF r = selection->getSelectedRect();
        return QRectF(r.x(), r.y(), r.width(), r.height() - 1);
    }

    // Checks every rectangle the delegate was shown, including those reported while an edge
    // crosses the opposite one.
    void expectReportsNonNegative() const
    {
        for (const QRectF& r : recorder.reported)
            EXPECT_TRUE(r.width() >= 0 && r.height() >= 0) << describe(r);
    }

    // What the screen shows, as opposed to render() or grab(), which ask the widgets to paint
    // again.
    QImage screen() const { return window.screen()->grabWindow(window.winId()).toImage(); }

    QWidget window;
    WhiteView* below = nullptr;
    RectSelectView* selection = nullptr;
    Recorder recorder;
};

// Even a click goes through the whole cycle of messages: mouse-down, mouse-up and the end each
// report a change, and the empty result then makes the last message "cleared" instead of "didEnd".
TEST_F(RectSelectViewTest, ClickWithoutMovementLeavesNoSelection)
{
    press({200, 150});
    release({200, 150});

    EXPECT_EQ(recorder.log, changedThen(3, "cleared"));
    EXPECT_FALSE(selection->isActive());
    EXPECT_FALSE(selection->isChanging());
    // The empty rectangle still carries the extra point of height.
    EXPECT_EQ(selection->getSelectedRect(), QRectF(0, 0, 0, 1));
    EXPECT_EQ(selection->animationTimer(), nullptr);
    EXPECT_TRUE(selection->zoneRect(Zone::Inside).isEmpty());
}

// Drags along both diagonals, in both directions, must give one normalized rectangle. The four
// share the midpoint (200, 175).
TEST_F(RectSelectViewTest, NewRectangleIsTheSameInEveryDirection)
{
    const struct {
        QPointF from, to;
    } drags[] = {
        {{100, 100}, {300, 250}},
        {{300, 250}, {100, 100}},
        {{100, 250}, {300, 100}},
        {{300, 100}, {100, 250}},
    };
    for (const auto& d : drags) {
        SCOPED_TRACE(describe(QRectF(d.from, d.to)));
        // The corners of the previous selection are the starting points of the next drag. Without
        // clearing, the press would grab a zone and reshape the old rectangle.
        selection->clear();
        recorder.log.clear();
        drag(d.from, {(d.from + d.to) / 2}, d.to);

        // Mouse-down, two drags, mouse-up, the end.
        EXPECT_EQ(recorder.log, changedThen(5, "didEnd"));
        expectReportsNonNegative();
        // From y 100 to 250 is 150, and the reported height adds one.
        EXPECT_EQ(selection->getSelectedRect(), QRectF(100, 100, 200, 151));
        EXPECT_TRUE(selection->isActive());
        ASSERT_NE(selection->animationTimer(), nullptr);
        EXPECT_TRUE(selection->animationTimer()->isActive());
        // The zones come back after the drag.
        EXPECT_FALSE(selection->zoneRect(Zone::Inside).isEmpty());
    }
}

// The selection (100, 100, 100, 50) has zones 5 (x) and 2 (y) deep inside its edges, 10 and 9 outside.
TEST_F(RectSelectViewTest, DraggingAZoneReshapesTheSelection)
{
    // An edge or corner goes to the mouse itself, whatever the distance at which it was grabbed:
    // Top is pressed at 155 and moved to 200, and the edge ends at 200, not 195. Inside moves by
    // the difference instead, here 20 and 10. In the flip from the left, the edge at 200 stays and
    // the mouse at 250 becomes the right one, which gives (200, 100, 50, 50).
    const struct {
        const char* name;
        Zone zone;
        QPointF down;
        std::vector<QPointF> moves;
        QRectF expected;
    } cases[] = {
        {"Top", Zone::Top, {150, 155}, {{150, 200}}, {100, 100, 100, 100}},
        {"TopRight", Zone::TopRight, {205, 155}, {{250, 200}}, {100, 100, 150, 100}},
        {"Right", Zone::Right, {205, 125}, {{250, 125}}, {100, 100, 150, 50}},
        {"BottomRight", Zone::BottomRight, {205, 95}, {{250, 60}}, {100, 60, 150, 90}},
        {"Bottom", Zone::Bottom, {150, 95}, {{150, 60}}, {100, 60, 100, 90}},
        {"BottomLeft", Zone::BottomLeft, {95, 95}, {{50, 60}}, {50, 60, 150, 90}},
        {"Left", Zone::Left, {95, 125}, {{50, 125}}, {50, 100, 150, 50}},
        {"TopLeft", Zone::TopLeft, {95, 155}, {{50, 200}}, {50, 100, 150, 100}},
        {"Inside", Zone::Inside, {150, 125}, {{170, 135}}, {120, 110, 100, 50}},
        // An edge dragged across the opposite one flips the selection.
        {"Left past Right", Zone::Left, {95, 125}, {{150, 125}, {250, 125}}, {200, 100, 50, 50}},
        {"Top below Bottom", Zone::Top, {150, 155}, {{150, 40}}, {100, 40, 100, 60}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from the same rectangle, since the one before has reshaped it.
        selection->setSelectionRect(QRectF(100, 100, 100, 50));
        recorder.log.clear();
        recorder.reported.clear();

        press(c.down);
        // Checked while the button is down, to show that the press took the intended zone.
        EXPECT_TRUE(sameCursor(selection->cursor(), selection->zoneCursor(c.zone)));
        for (QPointF p : c.moves)
            moveTo(p);
        release(c.moves.back());

        EXPECT_EQ(tracked(), c.expected) << describe(tracked());
        // One change for each move and three more for mouse-down, mouse-up and the end.
        EXPECT_EQ(recorder.log, changedThen(int(c.moves.size()) + 3, "didEnd"));
        expectReportsNonNegative();
    }
}

// The rectangle keeps its size and is held back at the borders, which are not alike: on the right
// and at the bottom one point stays free. To the right the mouse moves 249, which would put x at
// 349; it stops at 299, so that the right edge is 399 of 400. At the bottom a move of -124 would
// give y -24, and 1 is kept.
TEST_F(RectSelectViewTest, MovingStopsAtTheBorders)
{
    const struct {
        const char* name;
        QPointF to;
        QRectF expected;
    } cases[] = {
        {"right: one point short", {399, 125}, {299, 100, 100, 50}},
        {"left: touches", {0, 125}, {0, 100, 100, 50}},
        {"bottom: one point above", {150, 1}, {100, 1, 100, 50}},
        {"top: touches", {150, 300}, {100, 250, 100, 50}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        selection->setSelectionRect(QRectF(100, 100, 100, 50));
        drag({150, 125}, {}, c.to);
        EXPECT_EQ(tracked(), c.expected) << describe(tracked());
    }
}

// A selection as wide as the view has no room to keep one point off the right border: moving
// it must not push it past the left one.
TEST_F(RectSelectViewTest, AFullWidthSelectionStaysOnTheView)
{
    // Keeping the right edge at 399 would put x at 399 - 400 = -1, so the left border has to win
    // and x stays 0.
    selection->setSelectionRect(QRectF(0, 100, ViewWidth, 50));
    drag({150, 125}, {{160, 125}}, {170, 125});
    EXPECT_EQ(tracked(), QRectF(0, 100, ViewWidth, 50)) << describe(tracked());
    expectReportsNonNegative();
    // Positions on the way count as well: a selection that left the view and came back would still
    // end up right.
    for (const QRectF& r : recorder.reported)
        EXPECT_GE(r.x(), 0.0) << describe(r);
}

// The click that only brings the window to the front keeps the selection, unless the view takes
// first clicks.
TEST_F(RectSelectViewTest, FirstClickInAnInactiveWindowKeepsTheSelection)
{
    // Exists only to take the activation away from the window under test.
    QWidget other;
    other.resize(50, 50);
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    // The premise of the test; with an active window the click below would be an ordinary one.
    ASSERT_FALSE(window.isActiveWindow());

    selection->setSelectionRect(QRectF(100, 100, 100, 50));
    recorder.log.clear();
    // Far from the selection and its zones, so a click that is taken starts a new rectangle and
    // ends with nothing selected.
    press({20, 20});
    release({20, 20});
    EXPECT_TRUE(selection->isActive());
    EXPECT_EQ(tracked(), QRectF(100, 100, 100, 50));
    // The ignored click must not reach the delegate either, not even as a change that alters
    // nothing.
    EXPECT_TRUE(recorder.log.empty());

    selection->setAcceptFirstMouse(true);
    press({20, 20});
    release({20, 20});
    EXPECT_FALSE(selection->isActive()) << "a click without movement clears";
}

TEST_F(RectSelectViewTest, ZoneDepthsFollowTheShareOfTheView)
{
    // The inner depths agree with size times share of the view, divided by five: 125 × 125/400 / 5
    // is 7.8, and 100 × 100/300 / 5 is 6.7. Results are kept between 2 and the range, so the 0.2
    // of a width of 20 becomes 2.
    const struct {
        QRectF selection;
        float range;
        QPointF inner, outer;
    } cases[] = {
        // The whole view: inner 80 / 60 limited to the range, outer 0 limited to 2.
        {{0, 0, 400, 300}, 10, {10, 10}, {2, 2}},
        {{0, 0, 400, 300}, 20, {20, 20}, {2, 2}},
        // 7.8 rounds up to 8 across, 6.7 is cut to 6 upwards.
        {{100, 100, 125, 100}, 10, {8, 6}, {10, 10}},
        {{100, 100, 20, 10}, 10, {2, 2}, {4, 2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(describe(c.selection) + " range " + std::to_string(c.range));
        // The range stays with the view from case to case, so each one sets its own.
        selection->setRange(c.range);
        selection->setSelectionRect(c.selection);
        EXPECT_EQ(selection->innerRange(), c.inner);
        EXPECT_EQ(selection->outerRange(), c.outer);
    }
}

TEST_F(RectSelectViewTest, ZonesAreCutToTheVisibleArea)
{
    selection->setSelectionRect(QRectF(0, 0, 400, 300));
    // With 10 inside and 2 outside, the zone would reach from 290 to 302, and the view cuts it at
    // 300. Across, it starts one point past the corner zones: 400 - 2 × 11 = 378.
    EXPECT_EQ(selection->zoneRect(Zone::Top), QRectF(11, 290, 378, 10));
    EXPECT_EQ(selection->zoneRect(Zone::BottomLeft), QRectF(0, 0, 10, 10));
    EXPECT_EQ(selection->zoneRect(Zone::Inside), QRectF(11, 11, 378, 278));
}

// In a scroll area only the part of the view in the viewport counts, and scrolling rebuilds the zones.
TEST(RectSelectViewScrolling, ZonesFollowTheVisiblePart)
{
    // The bars are switched off because they would take space from the viewport and change the
    // numbers below. Their values can still be set to scroll.
    QScrollArea area;
    area.setFrameShape(QFrame::NoFrame);
    area.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* document = new WhiteView;
    document->resize(ViewWidth, ViewHeight);
    // Hands the document to the scroll area, which deletes it.
    area.setWidget(document);
    // Half the view each way, so exactly a quarter of it is visible at a time.
    area.resize(ViewWidth / 2, ViewHeight / 2);
    RectSelectView* selection = new RectSelectView;
    ASSERT_TRUE(selection->initForView(document));
    area.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&area));

    // The top-left quarter shows.
    selection->setSelectionRect(QRectF(0, 0, 400, 300));
    // With y counted upwards, the top-left quarter is x 0 to 200 and y 150 to 300. Top starts at
    // 11 and is cut at 200, which leaves 189.
    EXPECT_EQ(selection->zoneRect(Zone::Top), QRectF(11, 290, 189, 10));
    // The zone spans y 11 to 289, of which 150 to 289 is visible: 139.
    EXPECT_EQ(selection->zoneRect(Zone::Inside), QRectF(11, 150, 189, 139));
    EXPECT_TRUE(selection->zoneRect(Zone::BottomLeft).isEmpty());

    // Scrolled to the bottom-right quarter.
    area.horizontalScrollBar()->setValue(area.horizontalScrollBar()->maximum());
    area.verticalScrollBar()->setValue(area.verticalScrollBar()->maximum());
    // The selection is not set again after scrolling, so the view has to notice the scrolling by
    // itself. Now x 200 to 400 and y 0 to 150 show, and a zone in the upper half is gone.
    EXPECT_TRUE(selection->zoneRect(Zone::Top).isEmpty());
    EXPECT_EQ(selection->zoneRect(Zone::Inside), QRectF(200, 11, 189, 139));
    EXPECT_EQ(selection->zoneRect(Zone::BottomRight), QRectF(390, 0, 10, 10));
}

// On a 2 × 2 selection the four corner zones overlap; the mouse-down and the cursor take the
// first in the order Top, TopRight, Right, BottomRight, Bottom, BottomLeft, Left, TopLeft, Inside.
TEST_F(RectSelectViewTest, OverlappingZonesAreTakenInOrder)
{
    // At this size the zones reach at least 2 points inwards from each edge, so the centre (101,
    // 101) belongs to all four corners.
    selection->setSelectionRect(QRectF(100, 100, 2, 2));
    for (Zone z : {Zone::TopRight, Zone::BottomRight, Zone::BottomLeft, Zone::TopLeft})
        EXPECT_TRUE(selection->zoneRect(z).contains(QPointF(101, 101)));

    moveTo({101, 101});
    EXPECT_TRUE(sameCursor(selection->cursor(), selection->zoneCursor(Zone::TopRight)));
    // As TopRight the drag leaves the corner (100, 100) where it is and gives 50 × 50. Had
    // BottomLeft been taken, (102, 102) would have stayed instead.
    drag({101, 101}, {}, {150, 150});
    EXPECT_EQ(tracked(), QRectF(100, 100, 50, 50));
}

TEST_F(RectSelectViewTest, CursorIsTheZoneUnderTheMouse)
{
    for (int z = 0; z < RectSelectView::ZoneCount; ++z) {
        // The program's cursor images, not the standard shapes that stand in for missing ones.
        EXPECT_EQ(selection->zoneCursor(Zone(z)).shape(), Qt::BitmapCursor) << z;
        EXPECT_EQ(selection->zoneCursor(Zone(z)).hotSpot(), QPoint(8, 8)) << z;
    }
    // Set before any hovering, because the zones exist only with a selection.
    selection->setSelectionRect(QRectF(100, 100, 100, 50));
    const struct {
        Zone zone;
        QPointF at;
    } points[] = {
        {Zone::Top, {150, 155}},        {Zone::TopRight, {205, 155}}, {Zone::Right, {205, 125}},
        {Zone::BottomRight, {205, 95}}, {Zone::Bottom, {150, 95}},    {Zone::BottomLeft, {95, 95}},
        {Zone::Left, {95, 125}},        {Zone::TopLeft, {95, 155}},   {Zone::Inside, {150, 125}},
    };
    for (const auto& p : points) {
        moveTo(p.at);
        EXPECT_TRUE(sameCursor(selection->cursor(), selection->zoneCursor(p.zone))) << int(p.zone);
    }
    // Leaving a zone for free ground keeps its cursor.
    moveTo({300, 250});
    // The last zone visited above was Inside, and (300, 250) lies outside the zones, so nothing
    // replaces its cursor.
    EXPECT_TRUE(sameCursor(selection->cursor(), selection->zoneCursor(Zone::Inside)));
}

TEST_F(RectSelectViewTest, DefaultsAndClampedSettings)
{
    // Never attached to a view: the defaults and limits must hold before there is anything to draw
    // on.
    RectSelectView fresh;
    EXPECT_EQ(fresh.delegate(), nullptr);
    EXPECT_FALSE(fresh.attached());
    EXPECT_FALSE(fresh.isActive());
    EXPECT_TRUE(fresh.animated());
    EXPECT_FLOAT_EQ(fresh.stepsize(), 1);
    EXPECT_FLOAT_EQ(fresh.dashlength(), 5);
    EXPECT_FLOAT_EQ(fresh.animationPeriod(), 0.1f);
    EXPECT_FLOAT_EQ(fresh.linewidth(), 3);
    EXPECT_FLOAT_EQ(fresh.range(), 10);
    EXPECT_FLOAT_EQ(fresh.dashoffset(), 0);
    EXPECT_EQ(fresh.animationTimer(), nullptr);

    using Setter = std::function<void(float)>;
    using Getter = std::function<float()>;
    RectSelectView& v = fresh;
    const struct {
        const char* name;
        Setter set;
        Getter get;
        float value, stored;
    } cases[] = {
        {"dash 20", [&](float f) { v.setDashlength(f); }, [&] { return v.dashlength(); }, 20, 10},
        {"dash 1", [&](float f) { v.setDashlength(f); }, [&] { return v.dashlength(); }, 1, 2},
        {"dash 7.5", [&](float f) { v.setDashlength(f); }, [&] { return v.dashlength(); }, 7.5f, 7.5f},
        {"period 0.01", [&](float f) { v.setAnimationPeriod(f); }, [&] { return v.animationPeriod(); }, 0.01f,
         0.1f},
        {"period 9", [&](float f) { v.setAnimationPeriod(f); }, [&] { return v.animationPeriod(); }, 9, 5},
        {"line -1", [&](float f) { v.setLinewidth(f); }, [&] { return v.linewidth(); }, -1, 0},
        {"line 11", [&](float f) { v.setLinewidth(f); }, [&] { return v.linewidth(); }, 11, 10},
        {"step 0", [&](float f) { v.setStepsize(f); }, [&] { return v.stepsize(); }, 0, 1},
        {"step 12", [&](float f) { v.setStepsize(f); }, [&] { return v.stepsize(); }, 12, 10},
        {"range 1", [&](float f) { v.setRange(f); }, [&] { return v.range(); }, 1, 2},
        {"range 25", [&](float f) { v.setRange(f); }, [&] { return v.range(); }, 25, 20},
        {"range NaN", [&](float f) { v.setRange(f); }, [&] { return v.range(); }, std::nanf(""), 2},
    };
    for (const auto& c : cases) {
        c.set(c.value);
        EXPECT_FLOAT_EQ(c.get(), c.stored) << c.name;
    }
}

TEST_F(RectSelectViewTest, SelectionRectIsCutToTheBoundsWithoutDelegateMessages)
{
    // The rectangle is normalized and then cut to 400 × 300: from x -50 to 50 and y -20 to 30, the
    // part (0, 0, 50, 30) is left. One that lies wholly outside shrinks to an empty rectangle at
    // the nearest corner.
    const struct {
        QRectF given, shown;
    } cases[] = {
        {{10, 20, 100, 50}, {10, 20, 100, 50}},      {{-50, -20, 100, 50}, {0, 0, 50, 30}},
        {{350, 280, 100, 50}, {350, 280, 50, 20}},   {{500, 400, 10, 10}, {400, 300, 0, 0}},
        {{200, 100, -100, -50}, {100, 50, 100, 50}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(describe(c.given));
        selection->setSelectionRect(c.given);
        // True for the empty result too: setting a rectangle activates the selection whatever is
        // left of it.
        EXPECT_TRUE(selection->isActive());
        EXPECT_EQ(tracked(), c.shown) << describe(tracked());
    }
    // The delegate reads one point more height than the selection has.
    selection->setSelectionRect(QRectF(10, 20, 100, 50));
    EXPECT_EQ(selection->getSelectedRect(), QRectF(10, 20, 100, 51));

    selection->clear();
    EXPECT_FALSE(selection->isActive());
    EXPECT_EQ(selection->getSelectedRect(), QRectF(0, 0, 0, 1));
    // Covers all calls above: the delegate hears of the user's changes, not of those made by the
    // program.
    EXPECT_TRUE(recorder.log.empty());
}

// Resizing the view below resizes the selection view and cuts the selection again. In a view of
// 200 × 150 the rectangle from (100, 100) to (250, 200) ends at (200, 150), which leaves 100 × 50.
TEST_F(RectSelectViewTest, FollowsTheSizeOfTheViewBelow)
{
    EXPECT_TRUE(selection->attached());
    EXPECT_EQ(selection->parentWidget(), below);
    EXPECT_EQ(selection->geometry(), below->rect());

    selection->setSelectionRect(QRectF(100, 100, 150, 100));
    below->resize(200, 150);
    EXPECT_EQ(selection->geometry(), QRect(0, 0, 200, 150));
    EXPECT_EQ(tracked(), QRectF(100, 100, 100, 50));
}

TEST_F(RectSelectViewTest, TimerRunsOnlyWhileActiveAndAnimated)
{
    // Asks for the timer anew each time, since there is none before the first selection and the
    // tests change its settings in between.
    auto running = [&] { return selection->animationTimer() && selection->animationTimer()->isActive(); };
    selection->setAnimated(true);
    EXPECT_FALSE(running()) << "no selection";

    selection->setSelectionRect(QRectF(10, 10, 50, 50));
    ASSERT_TRUE(running());
    // The period is in seconds and the timer's interval in milliseconds: 0.1 is 100.
    EXPECT_EQ(selection->animationTimer()->interval(), 100);
    selection->setAnimationPeriod(0.5f);
    ASSERT_TRUE(running());
    EXPECT_EQ(selection->animationTimer()->interval(), 500);

    selection->setAnimated(false);
    EXPECT_FALSE(running());
    selection->setAnimated(true);
    EXPECT_TRUE(running());

    // Detaching stops the timer but keeps the selection, so attaching again starts it without a
    // new rectangle. In between the view has no parent that would delete it.
    selection->detach();
    EXPECT_FALSE(selection->attached());
    EXPECT_EQ(selection->parentWidget(), nullptr);
    EXPECT_FALSE(running());
    selection->attachToView(below);
    EXPECT_TRUE(selection->attached());
    EXPECT_EQ(selection->parentWidget(), below);
    EXPECT_TRUE(running());

    selection->clear();
    EXPECT_FALSE(running());
    selection->setAnimated(false);
    selection->setSelectionRect(QRectF(10, 10, 50, 50));
    EXPECT_FALSE(running()) << "not animated";
}

// Drives animate() by hand, so the phases do not depend on the clock; the timer cannot tick in
// between, because the event loop does not run until qWaitFor at the end.
TEST_F(RectSelectViewTest, PhaseStepsAndWrapsAtTwoDashes)
{
    selection->setSelectionRect(QRectF(10, 10, 50, 50));
    // On reaching two dashes the phase goes back to 0 and drops what is over: with step 3 and dash
    // 5, 9 is followed by 0, not by 12 - 10 = 2.
    const struct {
        float step, dash;
        std::vector<float> phases; // after each tick, from 0
    } cases[] = {
        {1, 5, {1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 1}},
        {3, 5, {3, 6, 9, 0, 3}},
        {4, 2, {0, 0}}, // reaches 2 × 2 at once
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.step) + " / " + std::to_string(c.dash));
        // Runs the phase back to 0 with the old step and dash before the new ones are set. The
        // loop ends because the wrap gives exactly 0.
        while (selection->dashoffset() != 0)
            selection->animate();
        selection->setStepsize(c.step);
        selection->setDashlength(c.dash);
        for (float phase : c.phases) {
            selection->animate();
            EXPECT_FLOAT_EQ(selection->dashoffset(), phase);
        }
    }
    while (selection->dashoffset() != 0)
        selection->animate();

    // Not animated, or during a drag, the phase stands still.
    selection->setStepsize(1);
    selection->setDashlength(5);
    selection->setAnimated(false);
    selection->animate();
    EXPECT_FLOAT_EQ(selection->dashoffset(), 0);
    selection->setAnimated(true);
    // The press alone puts the view into a drag, and the phase must then hold still although
    // animation is on.
    press({30, 30});
    selection->animate();
    EXPECT_FLOAT_EQ(selection->dashoffset(), 0);
    release({30, 30});

    // And the timer itself moves it on.
    selection->setSelectionRect(QRectF(10, 10, 50, 50));
    // Lets the event loop run until the timer has ticked; the five seconds are only the upper
    // limit for a wait that normally takes one period.
    EXPECT_TRUE(QTest::qWaitFor([&] { return selection->dashoffset() > 0; }, 5000));
}

// The same outline has to appear on the screen and stay out of every other way of painting the
// view: into an image, as a grab and into a recorded picture. This is checked at rest and again
// during a drag, when it is drawn by a different route.
TEST_F(RectSelectViewTest, OutlineShowsOnTheScreenButNeverWhenPrinted)
{
    // Holds the dashes still while the pictures are taken.
    selection->setAnimated(false);
    selection->setSelectionRect(QRectF(50, 50, 200, 100));
    window.repaint();
    EXPECT_GT(blackPixels(screen()), 0) << "the outline on the screen";

    QImage image(below->size(), QImage::Format_RGB32);
    image.fill(Qt::white);
    // render() also paints child widgets, so the selection view is asked to draw here and has to
    // hold back.
    below->render(&image);
    EXPECT_EQ(blackPixels(image), 0) << "rendered into an image";

    EXPECT_EQ(blackPixels(below->grab().toImage()), 0) << "grabbed";

    // A picture only records the drawing commands, so it is played into an image to have pixels to
    // count.
    QPicture picture;
    below->render(&picture);
    QImage played(below->size(), QImage::Format_RGB32);
    played.fill(Qt::white);
    QPainter painter(&played);
    picture.play(&painter);
    painter.end();
    EXPECT_EQ(blackPixels(played), 0) << "recorded into a picture";

    // During a drag the outline is drawn over the view below at once.
    selection->clear();
    window.repaint();
    // Makes sure that the old outline is gone, so that black pixels found during the drag come
    // from the drag.
    ASSERT_EQ(blackPixels(screen()), 0);
    press({100, 100});
    moveTo({200, 200});
    EXPECT_TRUE(selection->isChanging());
    // There is no repaint() after the move: the outline must be on the screen by the time the
    // event has been handled.
    EXPECT_GT(blackPixels(screen()), 0) << "the outline during a drag";
    image.fill(Qt::white);
    below->render(&image);
    EXPECT_EQ(blackPixels(image), 0) << "rendered during a drag";
    release({200, 200});
}

} // namespace
