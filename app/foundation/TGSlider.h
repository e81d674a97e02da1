#pragma once

#include "app/foundation/TGSliderCell.h"

#include <QImage>
#include <QTimer>
#include <QWidget>
#include <memory>

class Image;
class QStyleOptionSlider;

// A slider with two arrow buttons at one end and a value that snaps to multiples of a step.
// The arrows step by one step and repeat while held; Ctrl-clicking an arrow (or Ctrl+arrow key)
// jumps to the starting position and, from there, to the end of the range. `action` is sent only
// when the (snapped) value changes; while the knob is dragged it follows the mouse smoothly and on
// release settles on the nearest step.
//
// In Designer: place a QWidget and promote it to class TGSlider, header "app/foundation/TGSlider.h";
// set minimum, maximum, stepSize, startingPos and the flags as dynamic properties (uic sets them in
// the order of the form, and the value and starting position are kept inside the range set so far,
// so give the range first).
//
// Part of the plug-in interface: filter and driver bundles place it in their forms the same way,
// keep their fields in step through `action`, and may give it a track picture with setImage().
class TGSlider : public QWidget {
    Q_OBJECT
    Q_PROPERTY(double minimum READ minimum WRITE setMinimum)
    Q_PROPERTY(double maximum READ maximum WRITE setMaximum)
    Q_PROPERTY(double value READ value WRITE setValue)
    Q_PROPERTY(double stepSize READ stepSize WRITE setStepSize)
    Q_PROPERTY(double startingPos READ startingPos WRITE setStartingPos)
    Q_PROPERTY(bool snapping READ isSnapping WRITE setSnapping)
    Q_PROPERTY(bool hasButtons READ hasButtons WRITE setHasButtons)
    Q_PROPERTY(int buttonLocation READ buttonLocation WRITE setButtonLocation)
    Q_PROPERTY(bool continuous READ isContinuous WRITE setContinuous)
    Q_PROPERTY(Qt::Orientation orientation READ orientation WRITE setOrientation)
    Q_PROPERTY(int autoRepeatDelay READ autoRepeatDelay WRITE setAutoRepeatDelay)
    Q_PROPERTY(int autoRepeatInterval READ autoRepeatInterval WRITE setAutoRepeatInterval)
public:
    // Horizontal until set otherwise or until the widget is made higher than wide.
    explicit TGSlider(QWidget* parent = nullptr);
    ~TGSlider() override;

    const TGSliderCell& cell() const { return *theCell; }

    double minimum() const { return theCell->minValue(); }
    double maximum() const { return theCell->maxValue(); }
    void setMinimum(double v);
    void setMaximum(double v);
    void setRange(double lo, double hi);
    double value() const { return theCell->value(); }
    double stepSize() const { return theCell->stepSize(); }
    void setStepSize(double size) { theCell->setStepSize(size); }
    double startingPos() const { return theCell->startingPos(); }
    // Also moves the value there, without sending the action.
    void setStartingPos(double pos);
    bool isSnapping() const { return theCell->isSnapping(); }
    void setSnapping(bool on) { theCell->setSnapping(on); }
    bool hasButtons() const { return theCell->hasButtons(); }
    void setHasButtons(bool on);
    int buttonLocation() const { return theCell->buttonLocation(); }
    void setButtonLocation(int location);
    // A continuous slider sends its action while the knob moves and at every arrow step; otherwise
    // once at the end of a drag or an arrow press.
    bool isContinuous() const { return theCell->isContinuous(); }
    void setContinuous(bool on) { theCell->setContinuous(on); }
    Qt::Orientation orientation() const { return theCell->isHorizontal() ? Qt::Horizontal : Qt::Vertical; }
    void setOrientation(Qt::Orientation o);
    int autoRepeatDelay() const { return repeatDelay; }
    void setAutoRepeatDelay(int ms) { repeatDelay = qMax(0, ms); }
    int autoRepeatInterval() const { return repeatInterval; }
    void setAutoRepeatInterval(int ms) { repeatInterval = qMax(1, ms); }

    // A picture of what the slider changes (a ramp of the colour it shifts ...), drawn in place of
    // the style's groove and stretched so that its left and right edges lie under the knob's
    // centre at the minimum and the maximum; the knob is drawn over it. Drawn once into an
    // off-screen image here, so painting only copies pixels. Null gives the style's groove back.
    void setImage(std::shared_ptr<Image> image);
    const std::shared_ptr<Image>& image() const { return trackImage; }
    // Where the picture is drawn, in widget coordinates; empty without one.
    QRect imageRect() const;

    // The bar (without the buttons) and the buttons, in widget coordinates.
    QRect trackRect() const { return theCell->barRect(rect()); }
    QRect decrementButtonRect() const { return theCell->decrementButtonRect(rect()); }
    QRect incrementButtonRect() const { return theCell->incrementButtonRect(rect()); }
    // Where the knob's centre is drawn for a value, and the value a knob centre at pos stands for.
    QPoint knobCenterFor(double v) const;
    double valueAt(QPoint knobCenter) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

public Q_SLOTS:
    // Sets the value as given (kept in range), without sending the action; a form can connect a
    // field's valueChanged(double) here, and action(double) back to the field.
    void setValue(double v);

Q_SIGNALS:
    // The value changed by the user; with snapping, only when the snapped value changed.
    void action(double value);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    enum class Button { None, Decrement, Increment };

    void initStyleOption(QStyleOptionSlider* option) const;
    QRect knobRect() const;
    Button buttonAt(QPoint p) const;
    QRect buttonRect(Button b) const;
    bool stepOnce(Button b);
    void repeatStep();
    void userChanged(double before);
    void drawButton(QPainter& painter, Button b);

    std::unique_ptr<TGSliderCell> theCell;
    std::shared_ptr<Image> trackImage;
    QImage trackPixels; // trackImage drawn once, one pixel per point
    bool orientationSet = false;
    int repeatDelay = 300;
    int repeatInterval = 50;
    QTimer repeatTimer;
    Button pressedButton = Button::None;
    bool buttonArmed = false;
    bool dragging = false;
    int dragOffset = 0;
    double valueAtPress = 0.0;
};
