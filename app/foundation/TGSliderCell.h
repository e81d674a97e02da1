#pragma once

#include <QRect>
#include <memory>
#include <optional>

// The value, range, step and layout of a stepping slider, apart from any widget, so the arithmetic
// can be checked on its own. The value snaps to multiples of the step (and to the ends of the
// range, which the arrows always reach); while dragging, only changes of the snapped value count.
class TGSliderCell {
public:
    explicit TGSliderCell(bool horizontal = true);
    virtual ~TGSliderCell();

    // A new cell with the same settings; its value is its starting position.
    std::unique_ptr<TGSliderCell> copy() const;

    bool isHorizontal() const { return horizontal; }
    void setHorizontal(bool on) { horizontal = on; }
    bool hasButtons() const { return buttons; }
    void setHasButtons(bool on) { buttons = on; }
    // 1: buttons at the left end (horizontal) or the top (vertical); anything else: the other end.
    int buttonLocation() const { return arrowsLocation; }
    void setButtonLocation(int location) { arrowsLocation = location; }
    double stepSize() const { return step; }
    // Ignored unless positive and finite.
    void setStepSize(double size);
    bool isSnapping() const { return snapping; }
    void setSnapping(bool on) { snapping = on; }
    bool isContinuous() const { return continuous; }
    void setContinuous(bool on) { continuous = on; }
    double startingPos() const { return starting; }
    // Also moves the value there.
    void setStartingPos(double pos);

    double minValue() const { return minimum; }
    double maxValue() const { return maximum; }
    // An empty or reversed range becomes the single value lo; the value and start are kept inside.
    void setRange(double lo, double hi);
    double value() const { return current; }
    // Kept inside the range; NaN is refused.
    void setValue(double v);

    // One step up or down, limited by the range. False (and no change) at the end of the range.
    bool incrementValue(double by);
    bool decrementValue(double by);
    // The Ctrl-click jumps: to the starting position, or from there (or beyond) to the end.
    void jumpDown();
    void jumpUp();

    // The step nearest v, or the end of the range when that is nearer; always inside the range.
    double nearestStep(double v) const;

    // Dragging the knob: the unsnapped value follows the mouse; trackValue answers the value to send
    // with the action, or nothing when the snapped value has not changed since the last one sent.
    void startTracking();
    std::optional<double> trackValue(double v);
    void stopTracking();

    // Layout inside a widget's rectangle (y grows downwards).
    QRect barRect(const QRect& frame) const;
    QRect buttonArea(const QRect& frame) const;
    QRect decrementButtonRect(const QRect& frame) const;
    QRect incrementButtonRect(const QRect& frame) const;

private:
    // The k-th multiple of the step, as exact as a double allows.
    double gridValue(double k) const;

    bool horizontal = true;
    bool buttons = true;
    bool snapping = true;
    bool continuous = true;
    int arrowsLocation = 1;
    double step = 0.1;
    double starting = 0.5;
    double oldValue = 0.5;
    double minimum = 0.0;
    double maximum = 1.0;
    double current = 0.5;
};
