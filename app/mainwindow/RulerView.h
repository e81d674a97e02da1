#pragma once

#include "platform/ui/View.h"

#include <QFont>
#include <QLineF>
#include <QRectF>
#include <QString>
#include <vector>

class QDoubleSpinBox;
class QSpinBox;

// One ruler beside the preview, in one of four units, with labelled major ticks and seven minor
// ticks between them. The tick spacing follows the preview's scale factor so that major ticks
// stay at least MinimumTickDistance units apart. A ruler at least as high as it is wide draws
// itself vertically, its values counting down from the top as the scanner bed does.
class RulerView : public View {
    Q_OBJECT
public:
    enum Unit { Inch = 0, Centimetre = 1, Point = 2, FourthUnit = 3 };
    static constexpr int UnitCount = 4;
    // Both rulers keep their major ticks this far apart at the least.
    static constexpr int MinimumTickDistance = 30;
    // Minor ticks per major tick interval (seven drawn between two major ticks).
    static constexpr int MinorDivisions = 8;

    explicit RulerView(QWidget* parent = nullptr);
    ~RulerView() override;

    // Points of the bed per view unit; a value <= 0 (or NaN) becomes 1.0. Redisplays.
    void setScale(float scale);
    float scale() const { return m_scale; }
    // Unit outside 0...3 becomes 0 (inch). Redisplays.
    void setUnit(int unit);
    int unit() const { return m_unit; }
    // Through setScale() / setUnit(); the value taken is written back into the sender. A null
    // sender changes nothing.
    void takeScaleValueFrom(QDoubleSpinBox* sender);
    void takeUnitValueFrom(QSpinBox* sender);

    // A bevelled frame round the bounds, with a 2-unit margin kept inside it.
    void setShouldDrawBounds(bool flag);
    bool shouldDrawBounds() const { return m_shouldDrawBounds; }
    // True when the view is at least as high as wide.
    bool usesVerticalRuler() const { return !(width() > height()); }

    // Major tick distance `points` (view units) and the value written per major tick, the first
    // distance of the unit's doubling or halving series that is at least minimumDistance.
    void unitPointsForMinDistance(int minimumDistance, float& points, float& value) const;

    // The label of the major tick `index` (0, 1, 2, ...) when each major tick counts `value`:
    // two decimals below 0.5, one below 1, else whole numbers.
    static QString labelForMajorTick(float value, int index);
    // Font sizes of the labels: the horizontal ruler's by its height, the vertical ruler's by its
    // width and the value per major tick.
    static int horizontalFontSize(qreal height);
    static int verticalFontSize(qreal width, float value);

    // What the ruler draws in a rectangle of its bounds (y up): the tick lines and the labels,
    // each label with the box its glyphs cover, which stays clear of every tick.
    struct Label {
        QString text;
        QFont font;
        QPointF baseline;
        QRectF box;
    };
    struct Marks {
        std::vector<QLineF> ticks;
        std::vector<Label> labels;
    };
    Marks marksInRect(const QRectF& rect) const;

protected:
    void drawRect(QPainter& painter, const QRectF& rect) override;

private:
    void drawHorRuler(QPainter& painter, const QRectF& rect);
    void drawVertRuler(QPainter& painter, const QRectF& rect);
    void drawMarks(QPainter& painter, const Marks& marks) const;
    Marks horizontalMarks(const QRectF& rect) const;
    Marks verticalMarks(const QRectF& rect) const;
    void drawBevel(QPainter& painter) const;

    float m_scale = 1.0f;
    int m_unit = Inch;
    bool m_shouldDrawBounds = false;
};
