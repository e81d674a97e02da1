#pragma once

#include "platform/ui/View.h"

#include <QElapsedTimer>
#include <functional>

class QDoubleSpinBox;

// The bar of the progress panel: a bezel whose inside fills from the left with the fraction done,
// with white ticks every tenth. A value change that lights other pixels draws at once, so the bar
// moves while the main thread is busy and the event loop does not run; at most one drawing is made
// per frame interval, and a step that comes sooner is drawn by the next value or displayIfDue()
// after the interval.
class BarView : public View {
    Q_OBJECT
public:
    explicit BarView(QWidget* parent = nullptr);
    ~BarView() override;

    // Clamped to 0.0 … 1.0 (NaN counts as 0.0), stored, and drawn when due (displayIfDue()).
    void setFloatValue(float value);
    // Draws the bar at once if its value lights other pixels than the last drawing and the last
    // drawing is a frame interval old.
    void displayIfDue();
    void setDoubleValue(double value);
    // The value of another control; a null control or function changes nothing.
    void takeFloatValueFrom(const QDoubleSpinBox* sender);
    void takeFloatValueFrom(const std::function<float()>& floatValue);
    float floatValue() const { return actValue; }

    // Each component clamped to 0.0 … 1.0; used from the next drawing on.
    void setBarRGBColor(float red, float green, float blue);
    void setBarGray(float gray);

    // The colour the bar is filled with: the RGB colour on colour screens, else the gray.
    QColor barColor() const;
    bool isColorScreen() const { return isColor; }

    QSize sizeHint() const override;

    // The shortest time between two drawings made at once (a screen shows about 60 frames a
    // second; a fast scan reports a few hundred visible steps a second). 0 draws every step.
    static void setFrameInterval(qint64 microseconds);
    static qint64 frameInterval();

protected:
    void drawRect(QPainter& painter, const QRectF& rect) override;

private:
    // The right edge of the fill in device pixels for a value (0: nothing filled).
    int fillEdge(float value) const;

    float actValue = 0.0f;
    // fillEdge of the value last drawn; -1 before the first drawing.
    int m_drawnEdge = -1;
    // The device pixel ratio of the last drawing.
    qreal m_drawnPixelRatio = 1.0;
    // When the bar was last drawn.
    QElapsedTimer m_lastDisplay;
    float rVal = 0.2f;
    float gVal = 0.266666f;
    float bVal = 0.5f;
    float grayVal = 1.0f / 3.0f; // dark gray
    bool isColor = true;
};
