/*
 * Shows one of four tone curves and lets the user redraw or reshape it. All four share
 * m_valueCount, and m_drawType picks the one that painting, mouse strokes and button operations
 * work on. A stroke begins with a press, which sets m_last and m_stroking, continues through
 * strokeTo and ends on release. Listeners get valuesDragged while it runs and valuesChanged once
 * at its end. The reshaping itself is done by static functions on plain arrays of 256 values.
 */
#include "filters/curvetone/CurveView.h"

#include <QDateTime>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {
constexpr int curvePoints = 256;

int clampTone(int v)
{
    return std::clamp(v, 0, 255);
}
} // namespace

CurveView::CurveView(QWidget* parent)
    : QWidget(parent)
{
    int identity[curvePoints];
    for (int k = 0; k < curvePoints; ++k)
        identity[k] = k;
    // Start with straight curves, so the view is usable before the owner supplies any.
    setValuesRedGreenBlueMasterCount(identity, identity, identity, identity, curvePoints);
    // Seeds the process-wide generator that diffuseTheValues draws from.
    std::srand(unsigned(QDateTime::currentSecsSinceEpoch()));
    // Qt no longer clears the background with this set, so paintEvent has to cover the whole
    // widget itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMinimumSize(200, 150);
    setCursor(Qt::CrossCursor);
}

CurveView::~CurveView() = default;

// Each pointer that is not null must have count readable values. A count of 0 or less leaves every
// curve absent. No signal is sent, since the change does not come from the user.
void CurveView::setValuesRedGreenBlueMasterCount(const int* red, const int* green, const int* blue,
                                                 const int* master, int count)
{
    const int* given[4] = {red, green, blue, master};
    m_valueCount = std::max(0, count);
    for (int k = 0; k < 4; ++k)
        m_values[size_t(k)] = given[k] ? std::vector<int>(given[k], given[k] + m_valueCount) : std::vector<int>();
    update();
}

// The pointer stays good only until the curves are next set or cleared.
int* CurveView::values(int type)
{
    if (type < 0 || type > 3 || m_values[size_t(type)].empty())
        return nullptr;
    return m_values[size_t(type)].data();
}

// The count is kept, so the axes still show their labels while no curve is drawn.
void CurveView::clearValues()
{
    for (std::vector<int>& v : m_values)
        v.clear();
    update();
}

void CurveView::setDrawType(int type)
{
    // Keeps the type usable as an index, which paintEvent relies on without a check of its own.
    m_drawType = std::clamp(type, 0, 3);
    update();
}

// Like the four operations after it, does nothing and sends no signal if the shown curve is absent
// or has other than 256 values, because the static functions always touch 256.
void CurveView::resetValues()
{
    if (int* v = values(m_drawType); v && m_valueCount == curvePoints) {
        resetTheValues(v);
        update();
        Q_EMIT valuesChanged();
    }
}

void CurveView::slipperyValues()
{
    if (int* v = values(m_drawType); v && m_valueCount == curvePoints) {
        slipperyTheValues(v);
        update();
        Q_EMIT valuesChanged();
    }
}

void CurveView::diffuseValues()
{
    if (int* v = values(m_drawType); v && m_valueCount == curvePoints) {
        diffuseTheValues(v);
        update();
        Q_EMIT valuesChanged();
    }
}

void CurveView::brightenValues(bool up)
{
    if (int* v = values(m_drawType); v && m_valueCount == curvePoints) {
        brightenTheValues(v, up);
        update();
        Q_EMIT valuesChanged();
    }
}

void CurveView::contrastValues(bool up)
{
    if (int* v = values(m_drawType); v && m_valueCount == curvePoints) {
        contrastTheValues(v, up);
        update();
        Q_EMIT valuesChanged();
    }
}

void CurveView::resetTheValues(int* v)
{
    for (int k = 0; k < curvePoints; ++k)
        v[k] = k;
}

// Clamping loses detail at the ends: 254 goes up to 255, and a step back down gives 253.
void CurveView::brightenTheValues(int* v, bool up)
{
    for (int k = 0; k < curvePoints; ++k)
        v[k] = clampTone(v[k] + (up ? 2 : -2));
}

void CurveView::diffuseTheValues(int* v)
{
    for (int k = 0; k < curvePoints; ++k) {
        // Each value moves by 0 to 9 in a random direction, independent of its neighbours.
        // Repeated calls add up, since they start from the current values.
        const bool add = (std::rand() & 1) != 0;
        const int d = (std::rand() % 256) % 10;
        v[k] = clampTone(v[k] + (add ? d : -d));
    }
}

// Averages five neighbours with weights that sum to 2.5: a lone 100 among zeros becomes 40, with
// 20 and 10 beside it. Results go to a copy, so that points already smoothed don't feed into later
// ones. The first and last values stay as they are.
void CurveView::slipperyTheValues(int* v)
{
    int smoothed[curvePoints];
    std::copy(v, v + curvePoints, smoothed);
    for (int k = 2; k <= 253; ++k)
        smoothed[k] = int((0.25 * v[k - 2] + 0.5 * v[k - 1] + v[k] + 0.5 * v[k + 1] + 0.25 * v[k + 2]) / 2.5 + 0.5);
    // Next to the ends only three neighbours exist, so the weights sum to 2.
    smoothed[1] = int((0.5 * v[0] + v[1] + 0.5 * v[2]) / 2 + 0.5);
    smoothed[254] = int((0.5 * v[253] + v[254] + 0.5 * v[255]) / 2 + 0.5);
    std::copy(smoothed, smoothed + curvePoints, v);
}

void CurveView::contrastTheValues(int* v, bool up)
{
    long sum = 0;
    int smallest = v[0];
    int largest = v[0];
    for (int k = 0; k < curvePoints; ++k) {
        sum += v[k];
        smallest = std::min(smallest, v[k]);
        largest = std::max(largest, v[k]);
    }
    // A flat curve has no spread to widen or narrow.
    if (largest == smallest)
        return;
    const float mean = float(double(sum) / 256.0);
    const int c = int((largest - smallest) / 2.0 + 0.6);
    // The factor shrinks as the spread grows: a spread of 1 gives 2.0, and the full 0-255 gives c
    // = 128 and about 1.107. With that, 200 on the identity curve (mean 127.5) rises to 208.
    // Lowering divides by the same factor, but rounding and clamping keep it from being an exact
    // undo.
    float f = float(2.00703125 - 0.00703125 * c);
    if (!up)
        f = 1.0f / f;
    for (int k = 0; k < curvePoints; ++k)
        v[k] = clampTone(int((float(v[k]) - mean) * f + mean + 0.5f));
}

QRectF CurveView::innerRect() const
{
    return QRectF(LeftMargin, 0, width() - LeftMargin, height() - BottomMargin);
}

// Needs a count of at least 1, or the clamp bounds would cross. In a view of 281 by 271 the curve
// area is 256 by 256, so with 256 values the point (125, 171) gives index 100 and value 85.
QPoint CurveView::convertPointToInner(QPointF point) const
{
    const int bw = int(width() - LeftMargin + 0.5);
    const int bh = int(height() - BottomMargin + 0.5);
    // The curve's origin is the bottom-left corner of the curve area.
    const double yUp = height() - point.y();
    const int ix = int(point.x() - LeftMargin + 0.5);
    const int iy = int(yUp - BottomMargin + 0.5);
    const double n = m_valueCount - 1;
    double x = bw > 1 ? n * ix / (bw - 1) + 0.5 : 0;
    double y = bh > 1 ? n * iy / (bh - 1) + 0.5 : 0;
    // A drag may leave the view. The upper bound truncates to count − 1, so the result remains a
    // valid index.
    x = std::clamp(x, 0.0, m_valueCount - 0.5);
    y = std::clamp(y, 0.0, m_valueCount - 0.5);
    return {int(x), int(y)};
}

void CurveView::strokeTo(QPointF point)
{
    int* c = values(m_drawType);
    if (!c || m_valueCount < 2)
        return;
    const QPoint p = convertPointToInner(point);
    // Movement within the same cell changes nothing and sends no signal.
    if (p == m_last)
        return;
    c[p.x()] = p.y();
    const int d = p.x() - m_last.x();
    if (d != 0) {
        // Going from (10, 20) to (14, 40) the slope is 5, which sets inputs 11, 12 and 13 to 25,
        // 30 and 35. Leftward strokes work the same way with k negative. Both end points are
        // already written.
        const double slope = double(p.y() - m_last.y()) / d;
        const int step = d > 0 ? 1 : -1;
        for (int k = step; k != d; k += step)
            c[m_last.x() + k] = int(slope * k + m_last.y());
    }
    m_last = p;
    update();
    Q_EMIT valuesDragged();
}

void CurveView::mousePressEvent(QMouseEvent* event)
{
    int* c = values(m_drawType);
    if (event->button() != Qt::LeftButton || !c || m_valueCount < 2)
        return;
    // The first point is written directly, as there is no earlier one to join it to.
    m_last = convertPointToInner(event->position());
    c[m_last.x()] = m_last.y();
    m_stroking = true;
    update();
    Q_EMIT valuesDragged();
}

void CurveView::mouseMoveEvent(QMouseEvent* event)
{
    if (m_stroking)
        strokeTo(event->position());
}

void CurveView::mouseReleaseEvent(QMouseEvent* event)
{
    if (!m_stroking || event->button() != Qt::LeftButton)
        return;
    // Draws the last stretch up to the release point. valuesChanged follows even if that added
    // nothing, so each finished stroke reports once.
    strokeTo(event->position());
    m_stroking = false;
    Q_EMIT valuesChanged();
}

void CurveView::paintEvent(QPaintEvent* event)
{
    Q_UNUSED(event);
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0xaa, 0xaa, 0xaa));
    const QRectF inner = innerRect();
    painter.fillRect(inner, Qt::white);

    // Axes with five ticks each, labelled with the tone.
    painter.setPen(Qt::black);
    QFont font = painter.font();
    font.setPointSizeF(7.5);
    painter.setFont(font);
    // The axes run one point outside the white area, so the curve never covers them.
    const qreal x0 = inner.left() - 1;
    const qreal y0 = inner.bottom() + 1;
    painter.drawLine(QPointF(x0, y0), QPointF(x0, inner.top()));
    painter.drawLine(QPointF(x0, y0), QPointF(inner.right(), y0));
    if (m_valueCount > 0) {
        const QFontMetricsF metrics(font);
        for (int i = 0; i <= 4; ++i) {
            const QString label = QString::number((m_valueCount / 4) * i);
            const qreal tx = x0 + (inner.width() / 4) * i;
            painter.drawLine(QPointF(tx, y0), QPointF(tx, y0 + 3));
            const qreal lw = metrics.horizontalAdvance(label);
            // The limits here and on the vertical labels keep the last ones inside the right and
            // top edges.
            painter.drawText(QPointF(std::min(tx - lw / 2, width() - lw - 1), y0 + 3 + metrics.ascent()), label);
            const qreal ty = y0 - (inner.height() / 4) * i;
            painter.drawLine(QPointF(x0, ty), QPointF(x0 - 3, ty));
            painter.drawText(QPointF(x0 - 4 - lw, std::max(ty + metrics.ascent() / 2, metrics.ascent())), label);
        }
    }

    // A light diagonal: the identity, for reference.
    painter.setPen(QPen(QColor(0xd0, 0xd0, 0xd0), 1, Qt::DashLine));
    painter.drawLine(inner.bottomLeft(), inner.topRight());

    const std::vector<int>& curve = m_values[size_t(m_drawType)];
    // Also keeps count − 1, the divisor below, from being 0.
    if (m_valueCount < 2 || curve.empty())
        return;
    // In the order of Red, Green, Blue and Master, as m_drawType indexes it.
    static const QColor colours[4] = {Qt::red, QColor(0, 150, 0), Qt::blue, Qt::black};
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(colours[m_drawType], 1.5));
    QPainterPath path;
    for (int i = 0; i < m_valueCount; ++i) {
        // The reverse of convertPointToInner apart from rounding: index and value count − 1 land
        // one point short of the right and top edges.
        const QPointF p(inner.left() + i * (inner.width() - 1) / (m_valueCount - 1),
                        inner.bottom() - (inner.height() - 1) * curve[size_t(i)] / (m_valueCount - 1));
        if (i == 0)
            path.moveTo(p);
        else
            path.lineTo(p);
    }
    painter.drawPath(path);
}
