/*
 * Tests whether a window frame touches a screen and places a panel next to its anchor window. Both
 * work with the available area, which leaves out space reserved by the desktop.
 */
#include "platform/ui/WindowPlacement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <algorithm>

bool WindowPlacement::isOnScreen(const QRect& frame)
{
    if (frame.width() <= 0 || frame.height() <= 0)
        return false;
    const QList<QScreen*> screens = QGuiApplication::screens();
    return std::any_of(screens.begin(), screens.end(), [&frame](const QScreen* screen) {
        return screen->availableGeometry().intersects(frame);
    });
}

void WindowPlacement::placeBeside(QWidget* panel, const QWidget* anchor, int gap)
{
    if (!panel || !anchor)
        return;
    const QRect beside = anchor->frameGeometry();
    // A panel not shown yet has no frame of its own: count the anchor's window decoration.
    const QSize decoration = beside.size() - anchor->geometry().size();
    // Takes the largest of current, hinted and minimum size, plus the decoration, never counted as
    // negative.
    const QSize size = panel->size().expandedTo(panel->sizeHint()).expandedTo(panel->minimumSize()) +
                       decoration.expandedTo({0, 0});
    QPoint place(beside.right() + 1 + gap, beside.top());
    if (const QScreen* screen = anchor->screen()) {
        const QRect area = screen->availableGeometry();
        // On an area 1920 wide, an anchor spanning 1000 to 1499 and a panel 500 wide with gap 8
        // would end at 2008, so it goes left, to 492.
        if (place.x() + size.width() > area.right() + 1) {
            const int left = beside.left() - gap - size.width();
            place.setX(left >= area.left() ? left : area.right() + 1 - size.width());
        }
        place.setX(std::max(place.x(), area.left()));
        // The inner max keeps the clamp's bounds in order when the panel is taller than the area;
        // its top then stays visible.
        place.setY(
            std::clamp(place.y(), area.top(), std::max(area.top(), area.bottom() + 1 - size.height())));
    }
    panel->move(place);
}
