#include "app/mainwindow/RulerView.h"

#include <QDoubleSpinBox>
#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QSpinBox>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

// Points of the bed per unit at scale 1, and the number a ruler writes per unit.
constexpr float PointsPerUnit[RulerView::UnitCount] = {72.0f, 28.346f, 100.0f, 306.0f};
constexpr float ValuePerUnit[RulerView::UnitCount] = {1.0f, 1.0f, 100.0f, 1.0f};

// With bounds drawn, the bevel takes two units on every side.
constexpr qreal BoundsMargin = 2;
// Ticks start this far in from the edge that borders the preview.
constexpr qreal TickStart = 2;
constexpr qreal MajorTickShare = 0.75;
constexpr qreal MinorTickShare = 1.0 / 6.0;
// Horizontal labels stand beside their tick; vertical ones below it, past the minor ticks, with
// these gaps between the label's glyphs and the ticks.
constexpr qreal HorizontalLabelGap = 2;
constexpr qreal VerticalLabelGap = 3;
constexpr qreal VerticalLabelDrop = 2;
// Room a label may need beyond its tick, for redrawing only the intervals asked for.
constexpr qreal LabelExtent = 60;

constexpr qreal TallHorizontalRuler = 25;
constexpr qreal WideVerticalRuler = 40;
constexpr int LargeFont = 12;
constexpr int MediumFont = 10;
constexpr int SmallFont = 8;
// A vertical label too wide for its ruler shrinks down to this size at the least.
constexpr int SmallestFont = 6;
constexpr qreal LargeFontOffset = 6;
constexpr qreal MediumFontOffset = 5;

// Lines half a point wide, with stroke adjustment: one crisp device pixel.
constexpr qreal LineWidth = 0;

const QColor DarkGray = QColor::fromRgbF(1.0f / 3, 1.0f / 3, 1.0f / 3);
const QColor LightGray = QColor::fromRgbF(2.0f / 3, 2.0f / 3, 2.0f / 3);

QFont rulerFont(int size)
{
    QFont font(QStringLiteral("Helvetica"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(size); // one view unit is one point of the original drawing
    return font;
}

// Text drawn upright at `baseline` on a painter whose y axis points up.
void drawLabel(QPainter& painter, QPointF baseline, const QString& text)
{
    painter.save();
    painter.translate(baseline);
    painter.scale(1, -1);
    painter.drawText(QPointF(0, 0), text);
    painter.restore();
}

// The box a label's glyphs cover, in the ruler's coordinates (y up), drawn at `baseline`.
QRectF glyphBox(const QFontMetricsF& metrics, QPointF baseline, const QString& text)
{
    const QRectF glyphs = metrics.tightBoundingRect(text); // y down from the baseline
    return QRectF(baseline.x() + glyphs.left(), baseline.y() - glyphs.bottom(), glyphs.width(),
                  glyphs.height());
}

bool isValidUnit(int unit)
{
    return unit >= 0 && unit < RulerView::UnitCount;
}

} // namespace

RulerView::RulerView(QWidget* parent) : View(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
}

RulerView::~RulerView() = default;

void RulerView::setScale(float scale)
{
    // Infinity would make the tick distance 0, which no doubling can lift.
    m_scale = (scale > 0.0f && std::isfinite(scale)) ? scale : 1.0f;
    setNeedsDisplay();
}

void RulerView::setUnit(int unit)
{
    m_unit = isValidUnit(unit) ? unit : Inch;
    setNeedsDisplay();
}

void RulerView::takeScaleValueFrom(QDoubleSpinBox* sender)
{
    if (!sender)
        return;
    setScale(float(sender->value()));
    sender->setValue(m_scale);
}

void RulerView::takeUnitValueFrom(QSpinBox* sender)
{
    if (!sender)
        return;
    setUnit(sender->value());
    sender->setValue(m_unit);
}

void RulerView::setShouldDrawBounds(bool flag)
{
    m_shouldDrawBounds = flag;
    setNeedsDisplay();
}

void RulerView::unitPointsForMinDistance(int minimumDistance, float& points, float& value) const
{
    // Halving towards a distance below 1 would never end for a negative one.
    const float distance = float(minimumDistance < 1 ? 1 : minimumDistance);
    points = PointsPerUnit[m_unit] / m_scale;
    value = ValuePerUnit[m_unit];
    if (points < distance) {
        while (points < distance) {
            points *= 2.0f;
            value *= 2.0f;
        }
    } else {
        while (points / 2.0f > distance) {
            points /= 2.0f;
            value /= 2.0f;
        }
    }
}

QString RulerView::labelForMajorTick(float value, int index)
{
    char text[64];
    if (value < 0.5f)
        std::snprintf(text, sizeof text, "%.2f", double(value * float(index)));
    else if (value < 1.0f)
        std::snprintf(text, sizeof text, "%.1f", double(value * float(index)));
    else
        std::snprintf(text, sizeof text, "%d", int(value + 0.5f) * index);
    return QString::fromLatin1(text);
}

int RulerView::horizontalFontSize(qreal height)
{
    return height > TallHorizontalRuler ? LargeFont : MediumFont;
}

int RulerView::verticalFontSize(qreal width, float value)
{
    if (width > WideVerticalRuler || (value >= 1.0f && value < 10.0f))
        return LargeFont;
    if ((value >= 10.0f && value < 100.0f) || (value >= 0.5f && value < 1.0f))
        return MediumFont;
    return SmallFont;
}

void RulerView::drawRect(QPainter& painter, const QRectF& rect)
{
    painter.fillRect(rect, DarkGray);
    painter.setRenderHint(QPainter::Antialiasing, false);
    if (usesVerticalRuler())
        drawVertRuler(painter, rect);
    else
        drawHorRuler(painter, rect);
    if (m_shouldDrawBounds)
        drawBevel(painter);
}

RulerView::Marks RulerView::marksInRect(const QRectF& rect) const
{
    return usesVerticalRuler() ? verticalMarks(rect) : horizontalMarks(rect);
}

void RulerView::drawHorRuler(QPainter& painter, const QRectF& rect)
{
    drawMarks(painter, horizontalMarks(rect));
}

void RulerView::drawVertRuler(QPainter& painter, const QRectF& rect)
{
    drawMarks(painter, verticalMarks(rect));
}

void RulerView::drawMarks(QPainter& painter, const Marks& marks) const
{
    painter.setPen(QPen(Qt::white, LineWidth));
    for (const Label& label : marks.labels) {
        painter.setFont(label.font);
        drawLabel(painter, label.baseline, label.text);
    }
    painter.drawLines(marks.ticks.data(), int(marks.ticks.size()));
}

RulerView::Marks RulerView::horizontalMarks(const QRectF& rect) const
{
    float step = 0, value = 0;
    unitPointsForMinDistance(MinimumTickDistance, step, value);
    const qreal margin = m_shouldDrawBounds ? BoundsMargin : 0;
    const qreal w = bounds().width() - 2 * margin;
    const qreal h = bounds().height() - 2 * margin;
    const int fontSize = horizontalFontSize(bounds().height());
    const qreal textOffset = fontSize == LargeFont ? LargeFontOffset : MediumFontOffset;
    const qreal major = MajorTickShare * h;
    const qreal minor = MinorTickShare * h;
    const qreal p = step;
    const QFont font = rulerFont(fontSize);
    const QFontMetricsF metrics(font);

    Marks marks;
    for (int k = 0;; ++k) {
        const qreal x = margin + k * p;
        if (!(x < w) || x > rect.right())
            break;
        if (x + std::max(p, LabelExtent) < rect.left())
            continue;
        marks.ticks.emplace_back(x, TickStart, x, TickStart + major);
        // Beside its tick, above the minor ticks.
        const QString text = labelForMajorTick(value, k);
        const QPointF baseline(x + HorizontalLabelGap, major - textOffset);
        marks.labels.push_back({text, font, baseline, glyphBox(metrics, baseline, text)});
        for (int i = 1; i < MinorDivisions; ++i) {
            const qreal xm = x + i * p / MinorDivisions;
            marks.ticks.emplace_back(xm, TickStart, xm, TickStart + minor);
        }
    }
    return marks;
}

RulerView::Marks RulerView::verticalMarks(const QRectF& rect) const
{
    float step = 0, value = 0;
    unitPointsForMinDistance(MinimumTickDistance, step, value);
    const qreal margin = m_shouldDrawBounds ? BoundsMargin : 0;
    const qreal w = bounds().width() - 2 * margin;
    const qreal h = bounds().height() - 2 * margin;
    const qreal major = MajorTickShare * w;
    const qreal minor = MinorTickShare * w;
    const qreal p = step;
    const int fontSize = verticalFontSize(bounds().width(), value);
    // Labels stand right of the minor ticks and below their major tick, each a gap clear of them;
    // one too wide for what is left of the ruler gets a smaller font.
    const qreal labelLeft = TickStart + minor + VerticalLabelGap;
    const qreal labelRoom = margin + w - labelLeft;

    Marks marks;
    // From the top down: the bed's origin is its top-left corner.
    for (int k = 0;; ++k) {
        const qreal y = margin + h - k * p;
        if (!(y > -p) || y + p < rect.top() - LabelExtent)
            break;
        if (y - LabelExtent > rect.bottom())
            continue;
        marks.ticks.emplace_back(TickStart, y, TickStart + major, y);
        const QString text = labelForMajorTick(value, k);
        QFont font = rulerFont(fontSize);
        for (int size = fontSize; size > SmallestFont; --size) {
            if (QFontMetricsF(font).tightBoundingRect(text).right() <= labelRoom)
                break;
            font = rulerFont(size - 1);
        }
        const QFontMetricsF metrics(font);
        // The glyphs' top (above the baseline, so negative y down) a gap below the tick.
        const QPointF baseline(labelLeft, y - VerticalLabelDrop + metrics.tightBoundingRect(text).top());
        const QRectF box = glyphBox(metrics, baseline, text);
        marks.labels.push_back({text, font, baseline, box});
        // The minor ticks below the label: one beside its glyphs would read as a minus sign.
        for (int i = 0; i < MinorDivisions; ++i) {
            const qreal ym = y - i * p / MinorDivisions;
            if (i > 0 && ym >= box.top() - VerticalLabelDrop)
                continue;
            marks.ticks.emplace_back(TickStart, ym, TickStart + minor, ym);
        }
    }
    return marks;
}

void RulerView::drawBevel(QPainter& painter) const
{
    // Strips one unit wide, each taken off the rectangle that is left: outer ring white at the
    // bottom and right, black at the top and left; inner ring light gray and dark gray.
    enum Edge { MinY, MaxX, MaxY, MinX };
    static constexpr Edge Sides[] = {MinY, MaxX, MaxY, MinX, MinY, MaxX, MaxY, MinX};
    const QColor grays[] = {Qt::white, Qt::white, Qt::black, Qt::black,
                            LightGray, LightGray, DarkGray,  DarkGray};
    QRectF r = bounds();
    for (int i = 0; i < int(std::size(Sides)); ++i) {
        if (r.width() <= 0 || r.height() <= 0)
            break;
        QRectF strip;
        switch (Sides[i]) {
        case MinY:
            strip = QRectF(r.left(), r.top(), r.width(), 1);
            r.setTop(r.top() + 1);
            break;
        case MaxX:
            strip = QRectF(r.right() - 1, r.top(), 1, r.height());
            r.setRight(r.right() - 1);
            break;
        case MaxY:
            strip = QRectF(r.left(), r.bottom() - 1, r.width(), 1);
            r.setBottom(r.bottom() - 1);
            break;
        case MinX:
            strip = QRectF(r.left(), r.top(), 1, r.height());
            r.setLeft(r.left() + 1);
            break;
        }
        painter.fillRect(strip, grays[i]);
    }
}
