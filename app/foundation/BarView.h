#pragma once

#include "platform/ui/View.h"

#include <functional>

class QDoubleSpinBox;

// The bar of the progress panel: a bezel whose inside fills from the left with the fraction done,
// with white ticks every tenth. Every value change draws at once, so the bar moves while the main
// thread is busy and the event loop does not run.
class BarView : public View {
    Q_OBJECT
public:
    explicit BarView(QWidget* parent = nullptr);
    ~BarView() override;

    // Clamped to 0.0 … 1.0 (NaN counts as 0.0), stored and drawn at once.
    void setFloatValue(float value);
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

protected:
    void drawRect(QPainter& painter, const QRectF& rect) override;

private:
    // The right edge of the fill in device pixels for a value (0: nothing filled).
    int fillEdge(float value) const;

    float actValue = 0.0f;
    // fillEdge of the value last drawn; -1 before the first drawing.
    int m_drawnEdge = -1;
    float rVal = 0.2f;
    float gVal = 0.266666f;
    float bVal = 0.5f;
    float grayVal = 1.0f / 3.0f; // dark gray
    bool isColor = true;
};
