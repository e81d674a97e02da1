/*
 * Turns Qt's top-down widget coordinates into bottom-up ones for drawing, mouse input, frames and
 * scrolling. Qt's event handlers convert the location or the dirty rectangle and pass it to the
 * matching virtual method, which a subclass overrides. Painting also transforms the painter and
 * records view and painter in two file-wide pointers for the length of drawRect(). The point and
 * rectangle conversions mirror y about the current height and change nothing for a flipped view.
 */
#include "platform/ui/View.h"

#include <QAbstractScrollArea>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>

namespace {
// Shared by all views and not locked, so drawing has to stay on one thread.
View* s_focusView = nullptr;
QPainter* s_focusPainter = nullptr;

// Keeps the focus on a view for one drawRect() and gives it back afterwards, so that a view drawn
// from inside another's drawRect() (a grab, a print) leaves the outer focus intact.
class FocusScope {
public:
    // The initializers save the outer focus before the body overwrites it; nested scopes therefore
    // unwind in reverse order.
    FocusScope(View* view, QPainter* painter) : m_view(s_focusView), m_painter(s_focusPainter)
    {
        s_focusView = view;
        s_focusPainter = painter;
    }
    ~FocusScope()
    {
        s_focusView = m_view;
        s_focusPainter = m_painter;
    }
    FocusScope(const FocusScope&) = delete;
    FocusScope& operator=(const FocusScope&) = delete;

private:
    View* m_view;
    QPainter* m_painter;
};
} // namespace

View::View(QWidget* parent) : QWidget(parent) {}

View::~View() = default;

QRectF View::frame() const
{
    const QRect g = geometry();
    const QWidget* super = parentWidget();
    if (!super || isWindow())
        return QRectF(g);
    // In a superview 100 high, a widget at top 10 with height 20 gets y = 100 - 10 - 20 = 70.
    return QRectF(g.x(), super->height() - g.y() - g.height(), g.width(), g.height());
}

void View::setFrame(const QRectF& frame)
{
    const QWidget* super = parentWidget();
    QRectF g = frame;
    // The inverse of frame(), using the superview's present height. A later resize of the
    // superview changes what frame() answers for the same geometry.
    if (super && !isWindow())
        g.moveTop(super->height() - frame.y() - frame.height());
    setGeometry(g.toRect());
}

QRectF View::bounds() const
{
    return QRectF(0, 0, width(), height());
}

void View::display()
{
    repaint();
}

void View::setNeedsDisplay(bool flag)
{
    if (flag)
        update();
}

void View::setNeedsDisplayInRect(const QRectF& rect)
{
    // Rounds outwards to whole pixels, so that edges with fractions are redrawn too.
    update(convertRectToWidget(rect).toAlignedRect());
}

QAbstractScrollArea* View::enclosingScrollArea() const
{
    for (QWidget* ancestor = parentWidget(); ancestor; ancestor = ancestor->parentWidget()) {
        auto* area = qobject_cast<QAbstractScrollArea*>(ancestor);
        // Scroll bars and corner widgets are children of the area too, outside its viewport.
        if (area && area->viewport() && area->viewport()->isAncestorOf(this))
            return area;
        // A scroll area beyond the view's own window does not scroll it, so the search ends there.
        if (ancestor->isWindow())
            break;
    }
    return nullptr;
}

void View::scrollPoint(QPointF point)
{
    QAbstractScrollArea* area = enclosingScrollArea();
    if (!area)
        return;
    const QWidget* viewport = area->viewport();
    const QPointF inViewport = QPointF(mapTo(viewport, QPoint(0, 0))) + convertToWidget(point);
    // Where the point should land, in viewport coordinates. With a view 1000 high at scroll value
    // 0, a viewport 200 high and point y = 300, the point lies at 700 and the corner at 200, so
    // the bar moves by 500.
    const QPointF corner = isFlipped() ? QPointF(0, 0) : QPointF(0, viewport->height());
    const QPointF delta = inViewport - corner;
    // Scroll bar values count pixels; setValue() keeps them within the range.
    QScrollBar* horizontal = area->horizontalScrollBar();
    QScrollBar* vertical = area->verticalScrollBar();
    horizontal->setValue(horizontal->value() + qRound(delta.x()));
    vertical->setValue(vertical->value() + qRound(delta.y()));
}

QRectF View::visibleRect() const
{
    // Works in widget coordinates throughout, cutting the rectangle down by each ancestor up to
    // the window, and converts to the view's own coordinates once at the end.
    QRect visible = rect();
    const QWidget* child = this;
    while (!child->isWindow() && child->parentWidget()) {
        const QWidget* super = child->parentWidget();
        visible &= QRect(mapFrom(super, QPoint(0, 0)), super->size());
        child = super;
    }
    if (visible.isEmpty())
        return QRectF();
    return convertRectFromWidget(QRectF(visible));
}

QPointF View::convertFromWidget(const QPointF& point) const
{
    return isFlipped() ? point : QPointF(point.x(), height() - point.y());
}

QPointF View::convertToWidget(const QPointF& point) const
{
    // The flip is its own inverse.
    return convertFromWidget(point);
}

QRectF View::convertRectFromWidget(const QRectF& rect) const
{
    if (isFlipped())
        return rect;
    // The rectangle's far edge becomes its origin, hence the height is subtracted as well; like
    // the point conversion, this is its own inverse.
    return QRectF(rect.x(), height() - rect.y() - rect.height(), rect.width(), rect.height());
}

QRectF View::convertRectToWidget(const QRectF& rect) const
{
    return convertRectFromWidget(rect);
}

View* View::focusView()
{
    return s_focusView;
}

QPainter* View::currentPainter()
{
    return s_focusPainter;
}

void View::drawRect(QPainter&, const QRectF&) {}

void View::mouseDown(QMouseEvent* event, const QPointF&)
{
    QWidget::mousePressEvent(event);
}

void View::mouseDragged(QMouseEvent* event, const QPointF&)
{
    QWidget::mouseMoveEvent(event);
}

void View::mouseMoved(QMouseEvent* event, const QPointF&)
{
    QWidget::mouseMoveEvent(event);
}

void View::mouseUp(QMouseEvent* event, const QPointF&)
{
    QWidget::mouseReleaseEvent(event);
}

void View::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    if (!isFlipped()) {
        // The order matters: the origin moves to the bottom edge first, then y is mirrored. In a
        // view 100 high, y = 10 is drawn at widget y = 90.
        painter.translate(0, height());
        painter.scale(1, -1);
    }
    const QRectF dirty = convertRectFromWidget(QRectF(event->rect()));
    // Declared after the painter, so the focus is given back before the painter is destroyed.
    FocusScope focus(this, &painter);
    drawRect(painter, dirty);
}

void View::mousePressEvent(QMouseEvent* event)
{
    mouseDown(event, convertFromWidget(event->position()));
}

void View::mouseMoveEvent(QMouseEvent* event)
{
    const QPointF location = convertFromWidget(event->position());
    // Uses the buttons held during the move; button() is empty for move events.
    if (event->buttons() != Qt::NoButton)
        mouseDragged(event, location);
    else
        mouseMoved(event, location);
}

void View::mouseReleaseEvent(QMouseEvent* event)
{
    mouseUp(event, convertFromWidget(event->position()));
}
