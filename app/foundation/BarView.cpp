#include "app/foundation/BarView.h"

#include <QDoubleSpinBox>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <cmath>
#include <vector>

namespace {
// About one frame of a 60 Hz screen.
qint64 s_frameIntervalMicroseconds = 16'000;

float clampUnit(double value)
{
    if (!(value > 0.0)) // also NaN
        return 0.0f;
    return value > 1.0 ? 1.0f : float(value);
}

// A sunken two-point bezel in gray shades around `r`, in y-up coordinates.
void drawGrayBezel(QPainter& painter, const QRectF& r)
{
    const QColor dark = QColor::fromRgbF(1.0f / 3, 1.0f / 3, 1.0f / 3);
    const QColor light = QColor::fromRgbF(2.0f / 3, 2.0f / 3, 2.0f / 3);
    const qreal l = r.left(), b = r.top(), w = r.width(), h = r.height();
    // Outer ring: dark at the top and left, white at the bottom and right.
    painter.fillRect(QRectF(l, b, w, 1), Qt::white);
    painter.fillRect(QRectF(l + w - 1, b, 1, h), Qt::white);
    painter.fillRect(QRectF(l, b + h - 1, w, 1), dark);
    painter.fillRect(QRectF(l, b, 1, h), dark);
    // Inner ring: black at the top and left, light gray at the bottom and right.
    painter.fillRect(QRectF(l + 1, b + 1, w - 2, 1), light);
    painter.fillRect(QRectF(l + w - 2, b + 1, 1, h - 2), light);
    painter.fillRect(QRectF(l + 1, b + h - 2, w - 2, 1), Qt::black);
    painter.fillRect(QRectF(l + 1, b + 1, 1, h - 2), Qt::black);
}
} // namespace

BarView::BarView(QWidget* parent) : View(parent)
{
    // drawRect fills the whole bar: nothing behind it needs drawing first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // A 2-bit gray screen shows no colour; every other depth does.
    const QScreen* screen = QGuiApplication::primaryScreen();
    isColor = !(screen && screen->depth() == 2);
}

BarView::~BarView() = default;

void BarView::setFloatValue(float value)
{
    actValue = clampUnit(value);
    displayIfDue();
}

void BarView::displayIfDue()
{
    // A scan reports after every block, thousands of times: a value that lights no further device
    // pixel would draw the same bar again, so only a visible change is drawn, and at most once a
    // frame. Each drawing at once goes all the way to the window system.
    if (fillEdge(actValue) == m_drawnEdge)
        return;
    if (m_lastDisplay.isValid() && m_lastDisplay.nsecsElapsed() < s_frameIntervalMicroseconds * 1000)
        return;
    display();
}

void BarView::setFrameInterval(qint64 microseconds)
{
    s_frameIntervalMicroseconds = qMax<qint64>(0, microseconds);
}

qint64 BarView::frameInterval()
{
    return s_frameIntervalMicroseconds;
}

int BarView::fillEdge(float value) const
{
    const float w = float(width()) - 4.0f;
    if (!(value > 0.0f) || !(w > 0.0f))
        return 0;
    // The ratio of the last drawing: asking the screen for it on every value costs more than the
    // rest of a block's bookkeeping, and a new screen redraws the bar anyway.
    return int(std::lround((2.0f + w * value) * m_drawnPixelRatio));
}

void BarView::setDoubleValue(double value)
{
    // Clamped while still a double: a huge double does not fit a float.
    setFloatValue(clampUnit(value));
}

void BarView::takeFloatValueFrom(const QDoubleSpinBox* sender)
{
    if (sender)
        setDoubleValue(sender->value());
}

void BarView::takeFloatValueFrom(const std::function<float()>& floatValue)
{
    if (floatValue)
        setFloatValue(floatValue());
}

void BarView::setBarRGBColor(float red, float green, float blue)
{
    rVal = clampUnit(red);
    gVal = clampUnit(green);
    bVal = clampUnit(blue);
}

void BarView::setBarGray(float gray)
{
    grayVal = clampUnit(gray);
}

QColor BarView::barColor() const
{
    if (isColor)
        return QColor::fromRgbF(rVal, gVal, bVal);
    return QColor::fromRgbF(grayVal, grayVal, grayVal);
}

QSize BarView::sizeHint() const
{
    return QSize(204, 16);
}

void BarView::drawRect(QPainter& painter, const QRectF&)
{
    // The bezel goes round the whole bar: Qt may ask for part of it only.
    const QRectF all = bounds();
    painter.fillRect(all, palette().window());
    drawGrayBezel(painter, all);

    const float w = float(all.width()) - 4.0f;
    const float h = float(all.height()) - 4.0f;
    m_drawnPixelRatio = devicePixelRatioF();
    m_drawnEdge = fillEdge(actValue);
    m_lastDisplay.start();
    if (actValue > 0.0f)
        painter.fillRect(QRectF(2, 2, w * actValue, h), barColor());

    const float step = w / 10.0f;
    const float tick = h / 3.0f;
    if (!(step > 0.0f))
        return;
    std::vector<QLineF> ticks;
    for (int i = 1;; ++i) {
        const float x = 2.0f + float(i) * step;
        if (!(x < w))
            break;
        ticks.emplace_back(x, 2.0, x, 2.0 + tick);
    }
    painter.setPen(QPen(Qt::white, 1));
    painter.drawLines(ticks.data(), int(ticks.size()));
}
