/*
 * Draws one or two arrays of counts as vertical bars with labelled axes. setValuesAndCount copies
 * the arrays and works out the largest count and the total; barHeight scales by the former and
 * leftLabel uses both. The setters that change the picture store their value and call update(), so
 * the drawing itself is left to paintEvent.
 */
#include "filters/equalization/DiagramView.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>

namespace {
const QColor lightGrey(0xaa, 0xaa, 0xaa);
const QColor darkGrey(0x55, 0x55, 0x55);
} // namespace

DiagramView::DiagramView(QWidget* parent) : QWidget(parent)
{
    // Qt no longer clears the background, so paintEvent has to cover the whole widget, which its
    // first fillRect does.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

DiagramView::~DiagramView() = default;

void DiagramView::setValuesAndCount(const qint64* input, const qint64* output, int count)
{
    // Emptied first so that an absent array leaves an empty vector. paintEvent recognises it by
    // its size differing from m_valueCount.
    freeValues();
    m_valueCount = std::max(0, count);
    m_maxValue = 0;
    if (input)
        values1.assign(input, input + m_valueCount);
    if (output)
        values2.assign(output, output + m_valueCount);
    // One maximum for both arrays keeps their bars on the same scale and therefore comparable.
    for (const auto* v : {&values1, &values2})
        for (qint64 c : *v)
            m_maxValue = std::max(m_maxValue, c);
    const std::vector<qint64>& last = output ? values2 : values1;
    m_total = 0;
    for (qint64 c : last)
        m_total += c;
    update();
}

void DiagramView::clearValues()
{
    freeValues();
    update();
}

void DiagramView::freeValues()
{
    // m_valueCount and the totals stay, so after a clear paintEvent can still label the axes but
    // finds no array of matching size to draw.
    values1.clear();
    values2.clear();
}

void DiagramView::setDrawType(int type)
{
    m_drawType = std::clamp(type, 0, 2);
    update();
}

void DiagramView::setScaleValue(int step)
{
    if (scaleText)
        scaleText->setText(QString::number(step));
    // Step 4 gives 8. The limit of 31 keeps the shift within a positive int, as 2^30 is the
    // largest result; steps outside the range fall back to 1.
    const int value = step >= 1 && step <= 31 ? 1 << (step - 1) : 0;
    m_scaleValue = value > 0 ? value : 1;
    update();
}

QString DiagramView::leftLabel(int i) const
{
    if (m_total == 0 || m_scaleValue == 0)
        return QString();
    // With a maximum of 400, a total of 10000 and a zoom of 2, the top is 4 / 2 = 2 percent, so
    // tick 2 stands for 1 percent. Values under 10 get two decimals, while tick 0 (0.005) falls
    // under the 0.009 limit and prints as 0.0.
    const double top = double(m_maxValue) / double(m_total) * 100.0 / m_scaleValue;
    const double v = top / 4.0 * i + 0.005;
    return v > 0.009 && v < 10.0 ? QString::asprintf("%1.2f", v) : QString::asprintf("%2.1f", v);
}

qreal DiagramView::barHeight(qint64 count, qreal h) const
{
    if (m_maxValue == 0)
        return 0;
    // In a graph 180 high with maximum 400 and zoom 2, a count of 100 gives 90, while 300 gives
    // 270 and is cut to 180.
    return std::min(h, h * double(count) * m_scaleValue / double(m_maxValue));
}

QRectF DiagramView::innerRect() const
{
    return QRectF(LeftMargin, 0, std::max(0, width() - LeftMargin), std::max(0, height() - BottomMargin));
}

void DiagramView::paintEvent(QPaintEvent* event)
{
    Q_UNUSED(event);
    QPainter painter(this);
    painter.fillRect(rect(), lightGrey);
    const QRectF inner = innerRect();
    const bool haveCounts = m_maxValue != 0 && m_valueCount != 0 && m_total != 0;

    painter.setPen(Qt::black);
    QFont font(QStringLiteral("Helvetica"));
    font.setPointSizeF(7.5);
    painter.setFont(font);
    // The axes lie one unit outside the inner rectangle, so the white fill after the labels
    // doesn't cover them.
    const qreal x0 = inner.left() - 1;
    const qreal y0 = inner.bottom() + 1;
    painter.drawLine(QPointF(x0, y0), QPointF(x0, inner.top()));
    painter.drawLine(QPointF(x0, y0), QPointF(inner.right(), y0));
    if (haveCounts) {
        const QFontMetricsF metrics(font);
        for (int i = 0; i <= 4; ++i) {
            // For 256 counts the labels are 0, 63, 127, 191 and 255.
            const QString bottom = QString::asprintf("%d", ((m_valueCount - 1) * i) / 4);
            const qreal tx = x0 + (inner.width() / 4) * i;
            painter.drawLine(QPointF(tx, y0), QPointF(tx, y0 + 3));
            const qreal bw = metrics.horizontalAdvance(bottom);
            // A label is centred on its tick unless it would run past the right edge, where it is
            // moved left.
            painter.drawText(QPointF(std::min(tx - bw / 2, width() - bw - 1), y0 + 3 + metrics.ascent()), bottom);
            const QString left = leftLabel(i);
            const qreal ty = y0 - (inner.height() / 4) * i;
            painter.drawLine(QPointF(x0, ty), QPointF(x0 - 3, ty));
            const qreal lw = metrics.horizontalAdvance(left);
            painter.drawText(QPointF(std::max(0.0, x0 - 4 - lw), std::max(ty + metrics.ascent() / 2, metrics.ascent())),
                             left);
        }
    }
    painter.fillRect(inner, Qt::white);
    if (!haveCounts)
        return;

    const qreal w = inner.width();
    const qreal h = inner.height();
    auto bars = [&](const QColor& colour, auto heightOf) {
        QPainterPath path;
        for (int i = 0; i < m_valueCount; ++i) {
            const qreal bar = heightOf(i);
            if (bar <= 0)
                continue;
            const qreal x = inner.left() + w * i / m_valueCount + 0.5;
            path.moveTo(x, inner.bottom() + 1);
            path.lineTo(x, inner.bottom() + 1 - bar);
        }
        painter.setPen(QPen(colour, 1));
        painter.drawPath(path);
    };
    const bool in = values1.size() == size_t(m_valueCount);
    const bool out = values2.size() == size_t(m_valueCount);
    if (m_drawType == Input && in) {
        bars(darkGrey, [&](int i) { return barHeight(values1[size_t(i)], h); });
    } else if (m_drawType == Output && out) {
        bars(lightGrey, [&](int i) { return barHeight(values2[size_t(i)], h); });
    } else if (m_drawType == Both && in && out) {
        // For input 30 and output 50 the light grey bar reaches 50 and the black one 30. Black has
        // to be drawn last, because it covers the lower part of the longer bar and leaves just the
        // excess visible.
        bars(darkGrey, [&](int i) {
            return values1[size_t(i)] >= values2[size_t(i)] ? barHeight(values1[size_t(i)], h) : 0.0;
        });
        bars(lightGrey, [&](int i) {
            return values2[size_t(i)] > values1[size_t(i)] ? barHeight(values2[size_t(i)], h) : 0.0;
        });
        bars(Qt::black, [&](int i) { return barHeight(std::min(values1[size_t(i)], values2[size_t(i)]), h); });
    }
}
