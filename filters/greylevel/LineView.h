#pragma once

#include <QWidget>

// The Greylevel transfer graph: input tone across, output tone up; flat at 0 up to the black
// point, rising to 255 at the white point, flat at the top after it. The graph area is the view
// less 25 points on the left and 15 at the bottom, where the axes and their labels go.
class LineView : public QWidget {
    Q_OBJECT
    Q_PROPERTY(float minValue READ minValue)
    Q_PROPERTY(float maxValue READ maxValue)
public:
    static constexpr int LeftMargin = 25;
    static constexpr int BottomMargin = 15;

    explicit LineView(QWidget* parent = nullptr);
    ~LineView() override;

    // A black point outside 0..255 becomes 0; a white point below the black point becomes the
    // black point, one outside 0..255 becomes 255. Redraws.
    void setMinAndMaxValue(int black, int white);
    float minValue() const { return m_minValue; }
    float maxValue() const { return m_maxValue; }

    QSize sizeHint() const override { return {220, 150}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void drawAxisForInnerRect(QPainter& painter, const QRectF& inner);
    void drawValuesInRect(QPainter& painter, const QRectF& inner);

    float m_maxValue = 255.0f;
    float m_minValue = 0.0f;
};
