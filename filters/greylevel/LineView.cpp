/*
 * Draws a tone curve in a widget. setMinAndMaxValue() stores the two corrected points and asks for
 * a repaint; paintEvent() works out the graph rectangle and hands it first to the axis step, then
 * to the curve step. That order matters, because the axis step ends by filling the graph area
 * white.
 */
#include "filters/greylevel/LineView.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>

LineView::LineView(QWidget* parent) : QWidget(parent)
{
    // Qt then skips erasing the background, so paintEvent() has to cover the whole widget itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

LineView::~LineView() = default;

void LineView::setMinAndMaxValue(int black, int white)
{
    // Black is settled first because white is compared with the corrected value: (300, 100) gives
    // 0 and 100, while (120, 80) gives 120 and 120.
    m_minValue = black < 0 || black > 255 ? 0.0f : float(black);
    if (float(white) < m_minValue)
        m_maxValue = m_minValue;
    else
        m_maxValue = white > 255 || white < 0 ? 255.0f : float(white);
    update();
}

void LineView::paintEvent(QPaintEvent* event)
{
    Q_UNUSED(event);
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0xaa, 0xaa, 0xaa));
    const QRectF inner(LeftMargin, 0, std::max(1, width() - LeftMargin - 4),
                       std::max(1, height() - BottomMargin - 4));
    drawAxisForInnerRect(painter, inner.translated(0, 4));
    drawValuesInRect(painter, inner.translated(0, 4));
}

void LineView::drawAxisForInnerRect(QPainter& painter, const QRectF& inner)
{
    painter.setPen(Qt::black);
    QFont font = painter.font();
    font.setPointSizeF(7.5);
    painter.setFont(font);
    const QFontMetricsF metrics(font);
    const qreal x0 = inner.left() - 1;
    const qreal y0 = inner.bottom() + 1;
    painter.drawLine(QPointF(x0, y0), QPointF(x0, inner.top()));
    painter.drawLine(QPointF(x0, y0), QPointF(inner.right(), y0));
    for (int i = 0; i <= 4; ++i) {
        const QString label = QString::asprintf("%d", (256 / 4) * i);
        const qreal lw = metrics.horizontalAdvance(label);
        const qreal tx = x0 + (inner.width() / 4) * i;
        painter.drawLine(QPointF(tx, y0), QPointF(tx, y0 + 3));
        painter.drawText(QPointF(std::min(tx - lw / 2, width() - lw - 1), y0 + 3 + metrics.ascent()), label);
        const qreal ty = y0 - (inner.height() / 4) * i;
        painter.drawLine(QPointF(x0, ty), QPointF(x0 - 3, ty));
        painter.drawText(QPointF(x0 - 4 - lw, std::max(ty + metrics.ascent() / 2, metrics.ascent())), label);
    }
    // The axes lie one unit outside this area, so the fill leaves them visible.
    painter.fillRect(inner, Qt::white);
}

void LineView::drawValuesInRect(QPainter& painter, const QRectF& inner)
{
    // One tone step is 1/256 of the width: on a graph 256 wide, points 64 and 192 put the bends at
    // 64 and 192, and the line ends at 255.
    const qreal s = inner.width() / 256.0;
    // Qt's y runs down: the line starts at the bottom left.
    QPainterPath path;
    QPointF p(inner.left(), inner.bottom());
    path.moveTo(p);
    p += QPointF(s * m_minValue, 0);
    path.lineTo(p);
    p += QPointF((m_maxValue - m_minValue) * s, -inner.height());
    path.lineTo(p);
    p += QPointF((255.0 - m_maxValue) * s, 0);
    path.lineTo(p);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Qt::darkGray, 1.5));
    painter.drawPath(path);
}
