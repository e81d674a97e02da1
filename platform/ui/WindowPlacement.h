#pragma once

#include <QRect>

class QWidget;

// Where panels go on the screen: a stored frame is used only where it can still be seen, and a
// panel without one opens beside the window it belongs to instead of wherever the window
// manager puts a new window.
class WindowPlacement {
public:
    WindowPlacement() = delete;

    // Some screen's available area overlaps the frame.
    static bool isOnScreen(const QRect& frame);
    // Moves the top-level `panel` beside `anchor`: right of it, or left when there is no room on
    // the right, top edges aligned, kept inside the anchor's screen. Nothing without an anchor.
    static void placeBeside(QWidget* panel, const QWidget* anchor, int gap = defaultGap);

    static constexpr int defaultGap = 8;
};
