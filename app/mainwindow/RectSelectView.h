#pragma once

#include "platform/ui/View.h"

#include <QCursor>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <array>
#include <memory>

class QTimer;
class RectSelectViewDelegate;

// A transparent view laid over another view, on which the user drags a selection rectangle. The
// rectangle is created by dragging on free ground, moved by dragging inside it and reshaped by
// dragging one of its four edges or four corners; each of these nine zones has its own cursor. A
// finished selection is outlined by marching ants: a white solid line with black dashes over it
// whose phase moves on with a timer. Every change goes to the delegate.
//
// Coordinates are the view's own, y up (see View). The view always covers the whole of the view
// it lies on, which is its Qt parent: the view below deletes an attached selection view with
// itself, and whoever detaches one owns it.
class RectSelectView : public View {
    Q_OBJECT
public:
    // The handle zones, in the order a mouse-down tests them.
    enum class Zone { Top, TopRight, Right, BottomRight, Bottom, BottomLeft, Left, TopLeft, Inside };
    static constexpr int ZoneCount = 9;

    // Limits and defaults of the settings, in points and seconds.
    static constexpr float MinStepsize = 1, MaxStepsize = 10, DefaultStepsize = 1;
    static constexpr float MinAnimationPeriod = 0.1f, MaxAnimationPeriod = 5, DefaultAnimationPeriod = 0.1f;
    static constexpr float MinLinewidth = 0, MaxLinewidth = 10, DefaultLinewidth = 3;
    static constexpr float MinRange = 2, MaxRange = 20, DefaultRange = 10;
    static constexpr float MinDashlength = 2, MaxDashlength = 10, DefaultDashlength = 5;

    // The defaults and the nine cursors; not yet lying on a view.
    explicit RectSelectView(QWidget* parent = nullptr);
    ~RectSelectView() override;

    // Lies over `view` as its child and follows its size from then on. False for a null view.
    bool initForView(View* view);
    // Lies over `view` (again); a shown selection starts its animation.
    void attachToView(View* view);
    // Leaves the view below; the animation stops.
    void detach();
    bool attached() const { return m_rectSelFlags.isAttached; }

    // Each setter clamps to the limits above.
    void setStepsize(float stepsize);
    float stepsize() const { return m_stepsize; }
    void setDashlength(float dashlength);
    float dashlength() const { return m_dashlength; }
    // 0 draws the thinnest line the screen shows.
    void setLinewidth(float linewidth);
    float linewidth() const { return m_linewidth; }
    // The largest depth of a handle zone.
    void setRange(float range);
    float range() const { return m_range; }
    void setAnimationPeriod(float seconds);
    float animationPeriod() const { return m_animationPeriod; }
    void setAnimated(bool animated);
    bool animated() const { return m_rectSelFlags.isAnimated; }

    // Not owned.
    void setDelegate(RectSelectViewDelegate* delegate) { m_delegate = delegate; }
    RectSelectViewDelegate* delegate() const { return m_delegate; }

    // Shows `rect` (cut to the bounds) as the selection, even when it is empty. No delegate message.
    void setSelectionRect(const QRectF& rect);
    // The selection with its height one point larger (the width as it is); (0, 0, 0, 1) without one.
    QRectF getSelectedRect() const;
    // No selection any more. No delegate message.
    void clear();
    // A selection exists and is shown (also while it is being dragged).
    bool isActive() const { return m_rectSelFlags.isActive; }

    // Whether a click in an inactive window starts a selection. Off (the default): that click only
    // brings the window to the front and leaves the selection as it is.
    void setAcceptFirstMouse(bool flag) { m_acceptFirstMouse = flag; }
    bool acceptsFirstMouse() const { return m_acceptFirstMouse; }

    // A mouse drag is in progress.
    bool isChanging() const { return m_rectSelFlags.isChanging; }
    // The current dash phase, 0 ≤ phase < 2 × dashlength.
    float dashoffset() const { return m_dashoffset; }
    // One animation tick (the timer's action): the phase moves on by the step and the view redraws.
    void animate();
    // The running animation timer, or null.
    const QTimer* animationTimer() const { return m_timedEntry.get(); }

    // Rebuilds the nine zones from the selection; all empty without a selection or during a drag.
    void resetCursorRects();
    QRectF zoneRect(Zone zone) const { return m_cursors[index(zone)].rect; }
    const QCursor& zoneCursor(Zone zone) const { return m_cursors[index(zone)].cursor; }
    // The depths of the handle zones inside and outside the edges, horizontally (x) and vertically
    // (y), as last computed.
    QPointF innerRange() const { return m_dynaRange.inner; }
    QPointF outerRange() const { return m_dynaRange.outer; }

protected:
    void drawRect(QPainter& painter, const QRectF& rect) override;
    void mouseDown(QMouseEvent* event, const QPointF& location) override;
    void mouseDragged(QMouseEvent* event, const QPointF& location) override;
    void mouseMoved(QMouseEvent* event, const QPointF& location) override;
    void mouseUp(QMouseEvent* event, const QPointF& location) override;

    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct ZoneEntry {
        QCursor cursor;
        QRectF rect; // view coordinates; empty when the zone is not in force
    };
    struct Flags {
        bool isAttached = false;
        bool isActive = false;
        bool isAnimated = true;
        bool isChanging = false;
    };
    struct DynaRange {
        QPointF inner;
        QPointF outer;
    };
    // What a drag does: reshape by one of the zones, or draw a new rectangle.
    static constexpr int NewRectangle = -1;

    static constexpr int index(Zone zone) { return static_cast<int>(zone); }

    void observe(View* view);
    void viewFrameChanged();
    // Becomes a shown child of `view` covering all of it.
    void lieOn(View* view);
    void invalidateCursorRects();
    void computeDynaRange();
    // The zone containing `point`, or NewRectangle.
    int zoneAt(const QPointF& point) const;

    // One pass of the tracking for a mouse event of the drag.
    void trackMouse(const QPointF& location);
    void endTracking();

    void redisplayViewBelow(bool now);
    void startAnimation();
    void stopAnimation();

    // Whether the painter draws into this view's window on the screen (not a printer, a picture,
    // a grab or any other device).
    bool drawsToScreen(const QPainter& painter) const;
    void drawOutline(QPainter& painter) const;

    void sendHasChanged();

    RectSelectViewDelegate* m_delegate = nullptr;
    QRectF m_trackedRect;
    std::array<ZoneEntry, ZoneCount> m_cursors;
    Flags m_rectSelFlags;
    float m_stepsize = DefaultStepsize;
    float m_animationPeriod = DefaultAnimationPeriod;
    float m_linewidth = DefaultLinewidth;
    float m_range = DefaultRange;
    DynaRange m_dynaRange;
    float m_dashlength = DefaultDashlength;
    float m_dashoffset = 0;
    bool m_acceptFirstMouse = false;
    std::unique_ptr<QTimer> m_timedEntry;

    // The view whose size this view follows. A QWidget pointer: it is still read while the view
    // below, being destroyed, deletes this view.
    QPointer<QWidget> m_observedView;

    // The drag in progress: its mode, the mouse-down location, the selection at the mouse-down
    // and the working rectangle, whose size keeps its sign so that an edge dragged across the
    // opposite one flips the selection.
    int m_trackMode = NewRectangle;
    QPointF m_downLocation;
    QRectF m_downRect;
    QRectF m_workRect;
};
