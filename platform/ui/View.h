#pragma once

#include <QPointF>
#include <QRectF>
#include <QWidget>

class QAbstractScrollArea;
class QMouseEvent;
class QPainter;

// A widget whose drawing and event coordinates have their origin at the bottom-left corner, with
// y growing upwards, as the program's view code expects. One unit is one point (a logical pixel
// of Qt).
//
// Contract for subclasses:
// - Draw in drawRect(). The painter is already transformed to the view's own coordinates (y up,
//   unless isFlipped() answers true); Qt clips it to the area to redraw, which `rect` gives in
//   the same coordinates. Text drawn through a y-up painter comes out upside down: un-flip locally
//   (painter.save(); translate; scale(1, -1)) around text.
// - While drawRect() runs, currentPainter() and focusView() answer the painter and the view, so
//   helpers that draw "into the current view" need no painter argument.
// - Mouse input arrives in mouseDown() / mouseDragged() / mouseMoved() / mouseUp() with the
//   location in the view's coordinates. The defaults ignore the event, so it goes on to the
//   parent as in QWidget. mouseMoved() needs mouse tracking (QWidget::setMouseTracking).
// - display() draws at once (QWidget::repaint); setNeedsDisplay() schedules a redraw for the next
//   turn of the event loop (QWidget::update).
// - frame() is the view's rectangle in its superview's coordinates, with y counted up from the
//   superview's bottom edge; a view without a superview answers its size at its position.
//   bounds() is the view's own rectangle, origin (0, 0).
// - A view inside a scroll area (QAbstractScrollArea, any depth below its viewport) is its
//   document: scrollPoint() scrolls the area, visibleRect() tells what of the view shows.
class View : public QWidget {
    Q_OBJECT
public:
    explicit View(QWidget* parent = nullptr);
    ~View() override;

    QRectF frame() const;
    void setFrame(const QRectF& frame);
    QRectF bounds() const;

    // False: y grows upwards (the default). A subclass answering true draws and receives events in
    // Qt's own top-down coordinates.
    virtual bool isFlipped() const { return false; }

    void display();
    void setNeedsDisplay(bool flag = true);
    void setNeedsDisplayInRect(const QRectF& rect);

    // Scrolls the nearest enclosing scroll area so that `point` (view coordinates) becomes the
    // corner of the visible area nearest the view's origin: bottom-left, or top-left for a flipped
    // view. The scroll range limits how far it goes. Nothing without an enclosing scroll area.
    void scrollPoint(QPointF point);
    // The part of bounds() not clipped away by the superviews (the viewport of an enclosing
    // scroll area among them); empty when nothing of the view shows.
    QRectF visibleRect() const;

    // Between Qt's widget coordinates and the view's own.
    QPointF convertFromWidget(const QPointF& point) const;
    QPointF convertToWidget(const QPointF& point) const;
    QRectF convertRectFromWidget(const QRectF& rect) const;
    QRectF convertRectToWidget(const QRectF& rect) const;

    // The view that is drawing now and its painter; null outside drawRect().
    static View* focusView();
    static QPainter* currentPainter();

    // The scroll area whose viewport holds this view, or null.
    QAbstractScrollArea* enclosingScrollArea() const;

protected:
    virtual void drawRect(QPainter& painter, const QRectF& rect);

    virtual void mouseDown(QMouseEvent* event, const QPointF& location);
    virtual void mouseDragged(QMouseEvent* event, const QPointF& location);
    virtual void mouseMoved(QMouseEvent* event, const QPointF& location);
    virtual void mouseUp(QMouseEvent* event, const QPointF& location);

    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
};
