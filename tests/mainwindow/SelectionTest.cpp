// The selection rectangle and the scan window rectangle: drags through the real selection view,
// zooming, clamping.

#include "app/mainwindow/MainWindowController.h"
#include "app/mainwindow/RectSelectView.h"
#include "app/mainwindow/ScanView.h"
#include "app/scanner/GeneralScanController.h"
#include "tests/mainwindow/MainWindowFixture.h"

#include <QTest>

namespace {

// Scan window rectangles agree to this many inches (single-precision arithmetic).
constexpr double tolerance = 1e-4;

class SelectionTest : public MainWindowFixture {
protected:
    void drag(QPointF from, QPointF to)
    {
        RectSelectView* view = window()->selectionView();
        // The user works in the main window: a first click into an inactive one only raises it.
        QWidget* top = view->window();
        top->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(top));
        const QPoint start = view->convertToWidget(from).toPoint();
        const QPoint end = view->convertToWidget(to).toPoint();
        QTest::mousePress(view, Qt::LeftButton, {}, start);
        QTest::mouseMove(view, (start + end) / 2);
        QTest::mouseMove(view, end);
        QTest::mouseRelease(view, Qt::LeftButton, {}, end);
    }
    // The scan window rectangle a selection (view units, as getSelectedRect reports it) stands
    // for at scale factor s: points flipped to the bed's top-left origin with the extra unit.
    QRectF expectedScanRect(const QRectF& selected, float s) const
    {
        const float frameHeight = float(window()->scanView()->frame().height()) * s;
        const float y = frameHeight - float(selected.height()) * s - float(selected.y()) * s + s;
        return QRectF(float(selected.x()) * s / 72, y / 72, float(selected.width()) * s / 72,
                      float(selected.height()) * s / 72);
    }
    static void expectNear(const QRectF& actual, const QRectF& expected)
    {
        EXPECT_NEAR(actual.x(), expected.x(), tolerance);
        EXPECT_NEAR(actual.y(), expected.y(), tolerance);
        EXPECT_NEAR(actual.width(), expected.width(), tolerance);
        EXPECT_NEAR(actual.height(), expected.height(), tolerance);
    }
};

TEST_F(SelectionTest, DragsBecomeScanAreasAndFollowTheZoom)
{
    ASSERT_TRUE(launch());
    ScanView* preview = window()->scanView();
    RectSelectView* selection = window()->selectionView();
    for (const float s : {1.0f, 2.0f, 0.5f}) {
        SCOPED_TRACE(s);
        preview->setScaleFactor(s);
        ASSERT_EQ(selection->bounds().size(), preview->bounds().size());

        // Left to right, bottom to top in view units; then the same area from right to left.
        drag({100, 150}, {250, 250});
        ASSERT_TRUE(selection->isActive());
        const QRectF selected = selection->getSelectedRect();
        EXPECT_NEAR(selected.x(), 100, 1);
        EXPECT_NEAR(selected.width(), 150, 1);
        EXPECT_NEAR(selected.height(), 101, 1); // the selection reports one unit more
        const QRectF rect = scanner()->scanWindowRect();
        expectNear(rect, expectedScanRect(selected, s));

        // On free ground again, or the drag would take the corner of the selection.
        window()->resetSelectionToAll();
        drag({250, 250}, {100, 150});
        EXPECT_EQ(selection->getSelectedRect(), selected);
        EXPECT_EQ(scanner()->scanWindowRect(), rect);

        // Zooming keeps the scan area and moves the selection onto it.
        const float other = s == 1.0f ? 2.0f : 1.0f;
        preview->setScaleFactor(other);
        EXPECT_EQ(scanner()->scanWindowRect(), rect);
        const float toView = 72 / other;
        const float frameHeight = float(preview->frame().height());
        const QRectF shown = selection->getSelectedRect();
        EXPECT_NEAR(shown.x(), rect.x() * toView, tolerance);
        EXPECT_NEAR(shown.width(), rect.width() * toView, tolerance);
        EXPECT_NEAR(shown.height(), rect.height() * toView, tolerance);
        EXPECT_NEAR(shown.y(), frameHeight - rect.height() * toView - rect.y() * toView + 1, 1e-3);
        // The selection shown stands for the scan area exactly: read back it gives the same.
        expectNear(window()->selectionToScanWindowRect(), rect);
        preview->setScaleFactor(s);
        EXPECT_NEAR(selection->getSelectedRect().height(), selected.height(), tolerance);
        EXPECT_NEAR(selection->getSelectedRect().y(), selected.y(), 1e-3);
        window()->resetSelectionToAll();
        EXPECT_FALSE(selection->isActive());
    }
}

// Clicking into the selection without moving (or zooming back and forth) must not creep the scan
// area by the unit the selection adds to its height.
TEST_F(SelectionTest, AClickIntoTheSelectionKeepsTheScanArea)
{
    ASSERT_TRUE(launch());
    QRectF part(1, 2, 3, 4);
    window()->scanWindowRectChanged(part);
    const QRectF rect = scanner()->scanWindowRect();
    const QRectF shown = window()->selectionView()->getSelectedRect();
    for (int i = 0; i < 3; ++i) {
        const QPointF inside = shown.center();
        drag(inside, inside);
        expectNear(scanner()->scanWindowRect(), rect);
    }
    EXPECT_TRUE(window()->selectionView()->isActive());
}

TEST_F(SelectionTest, ASelectionClampedToTheWholeBedShowsNoSelection)
{
    ASSERT_TRUE(launch());
    RectSelectView* selection = window()->selectionView();
    const QSizeF bed = scanner()->getMaxScanSize();
    // A selection over the whole view is one unit higher than the bed; the scanner clamps it.
    selection->setSelectionRect(selection->bounds().adjusted(0, 0, 10, 10));
    window()->selectionDidEnd();
    expectNear(scanner()->scanWindowRect(), QRectF(QPointF(0, 0), bed));
    EXPECT_FALSE(selection->isActive());

    // Sizes from the settings: beyond the bed clamps to it as well; inside it shows.
    QRectF big(0, 0, 40, 40);
    window()->scanWindowRectChanged(big);
    expectNear(big, QRectF(QPointF(0, 0), bed));
    EXPECT_FALSE(selection->isActive());
    QRectF part(1, 1, 2, 3);
    window()->scanWindowRectChanged(part);
    EXPECT_TRUE(selection->isActive());
}

TEST_F(SelectionTest, AClickWithoutDragMeansTheWholeBed)
{
    ASSERT_TRUE(launch());
    QRectF part(1, 1, 2, 3);
    window()->scanWindowRectChanged(part);
    drag({50, 50}, {50, 50});
    EXPECT_FALSE(window()->selectionView()->isActive());
    expectNear(scanner()->scanWindowRect(), QRectF(QPointF(0, 0), scanner()->getMaxScanSize()));
}

} // namespace
