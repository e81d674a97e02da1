/*
 * Draws and operates a slider with optional step buttons and an optional picture in place of its
 * groove, while theCell holds the value and the range and does the stepping. Geometry comes from
 * the widget style: initStyleOption turns the value into a position for the style, and valueAt
 * turns a knob centre back into a value. A left press starts either a button press (pressedButton
 * with repeatTimer) or a knob drag (dragging), never both, and move and release follow whichever
 * is set. The action signal reports changes made by the user; setValue only repaints.
 */
#include "TGSlider.h"

#include "platform/image/Image.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <utility>

namespace {
// The style draws an integer slider; this many positions make its knob move smoothly.
constexpr int kResolution = 10000;
// A disabled slider shows its picture faded.
constexpr qreal kDisabledOpacity = 0.4;
// The picture keeps this far from the bar's top and bottom, so the knob stands out over it.
constexpr int kImageMargin = 3;
}

TGSlider::TGSlider(QWidget* parent)
    : QWidget(parent)
    , theCell(std::make_unique<TGSliderCell>(true))
{
    // Focus by Tab and by click, which keyPressEvent needs to receive keys.
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAttribute(Qt::WA_Hover);
    repeatTimer.setSingleShot(false);
    connect(&repeatTimer, &QTimer::timeout, this, &TGSlider::repeatStep);
}

TGSlider::~TGSlider() = default;

void TGSlider::setMinimum(double v)
{
    // The other end gives way so that the range never turns round: setMinimum(5) on 0 … 3 makes it
    // 5 … 5.
    setRange(v, std::max(v, maximum()));
}

void TGSlider::setMaximum(double v)
{
    setRange(std::min(v, minimum()), v);
}

void TGSlider::setRange(double lo, double hi)
{
    theCell->setRange(lo, hi);
    update();
}

void TGSlider::setValue(double v)
{
    theCell->setValue(v);
    update();
}

void TGSlider::setStartingPos(double pos)
{
    theCell->setStartingPos(pos);
    update();
}

void TGSlider::setImage(std::shared_ptr<Image> image)
{
    trackImage = std::move(image);
    // Dropped first, so a null or empty image brings the style's own groove back. A usable image
    // is rendered once here, and painting then only scales these pixels.
    trackPixels = QImage();
    const QSize size = trackImage ? trackImage->size().toSize() : QSize();
    if (!size.isEmpty()) {
        trackPixels = QImage(size, QImage::Format_ARGB32_Premultiplied);
        trackPixels.fill(Qt::transparent);
        QPainter painter(&trackPixels);
        if (!trackImage->drawInRect(painter, QRectF(QPointF(0, 0), QSizeF(size))))
            trackPixels = QImage();
    }
    update();
}

// Where the picture goes: along the bar it runs from the knob's centre at the minimum to its
// centre at the maximum, so the knob's middle points at the part of the picture that belongs to
// the value. Empty without a picture.
QRect TGSlider::imageRect() const
{
    if (trackPixels.isNull())
        return QRect();
    const QRect bar = trackRect();
    const QPoint from = knobCenterFor(minimum());
    const QPoint to = knobCenterFor(maximum());
    if (orientation() == Qt::Horizontal) {
        // In a bar 22 high, at most 22 - 2 * 3 = 16 remain, so a picture 40 high is squeezed to 16
        // and one 10 high keeps its height. The inner max keeps the upper bound at 1 or more,
        // since std::clamp needs its bounds in order.
        const int high = std::clamp(trackPixels.height(), 1, std::max(1, bar.height() - 2 * kImageMargin));
        return QRect(from.x(), bar.center().y() - high / 2, std::max(1, to.x() - from.x() + 1), high);
    }
    // Vertical: the picture's width across the bar, its length from the maximum at the top.
    const int wide = std::clamp(trackPixels.height(), 1, std::max(1, bar.width() - 2 * kImageMargin));
    return QRect(bar.center().x() - wide / 2, to.y(), wide, std::max(1, from.y() - to.y() + 1));
}

void TGSlider::setHasButtons(bool on)
{
    theCell->setHasButtons(on);
    updateGeometry();
    update();
}

void TGSlider::setButtonLocation(int location)
{
    theCell->setButtonLocation(location);
    update();
}

void TGSlider::setOrientation(Qt::Orientation o)
{
    // Set before the early return: asking for the orientation the slider already has also counts
    // as a choice and stops resizeEvent from turning it.
    orientationSet = true;
    if (orientation() == o)
        return;
    theCell->setHorizontal(o == Qt::Horizontal);
    // The slider stretches along its length and keeps its thickness, so the two policies swap with
    // the orientation.
    setSizePolicy(o == Qt::Horizontal ? QSizePolicy::Expanding : QSizePolicy::Fixed,
                  o == Qt::Horizontal ? QSizePolicy::Fixed : QSizePolicy::Expanding);
    updateGeometry();
    update();
}

void TGSlider::resizeEvent(QResizeEvent* event)
{
    // A slider placed by geometry alone takes its orientation from its shape.
    if (!orientationSet && height() > width() && orientation() == Qt::Horizontal) {
        setOrientation(Qt::Vertical);
        // setOrientation has just marked the orientation as chosen by a caller; here it came from
        // the shape, so the mark is taken back.
        orientationSet = false;
    }
    QWidget::resizeEvent(event);
}

void TGSlider::changeEvent(QEvent* event)
{
    // A disabled widget handles no mouse release, so a press or drag under way is ended here;
    // otherwise the timer would go on stepping the value.
    if (event->type() == QEvent::EnabledChange && !isEnabled()) {
        repeatTimer.stop();
        pressedButton = Button::None;
        dragging = false;
    }
    QWidget::changeEvent(event);
}

QSize TGSlider::sizeHint() const
{
    QStyleOptionSlider opt;
    initStyleOption(&opt);
    const int thick = std::max(style()->pixelMetric(QStyle::PM_SliderThickness, &opt, this), 16);
    const int len = 160;
    return orientation() == Qt::Horizontal ? QSize(len, thick) : QSize(thick, len);
}

QSize TGSlider::minimumSizeHint() const
{
    const QSize hint = sizeHint();
    // The smaller side of the hint is the thickness in either orientation. With a thickness of 20
    // the least length is 3 * 20 + 16 = 76 with buttons and 20 + 16 = 36 without.
    const int len = (hasButtons() ? 3 : 1) * std::min(hint.width(), hint.height()) + 16;
    return orientation() == Qt::Horizontal ? QSize(len, hint.height()) : QSize(hint.width(), len);
}

void TGSlider::initStyleOption(QStyleOptionSlider* opt) const
{
    opt->initFrom(this);
    opt->rect = trackRect();
    opt->orientation = orientation();
    opt->minimum = 0;
    opt->maximum = kResolution;
    const double span = maximum() - minimum();
    // A value of 2.5 in 0 … 10 gives position 2500 of 10000. An empty range puts the knob at 0
    // instead of dividing by zero.
    const int pos = span > 0 ? int(std::lround((value() - minimum()) / span * kResolution)) : 0;
    opt->sliderPosition = pos;
    opt->sliderValue = pos;
    opt->singleStep = 1;
    opt->pageStep = kResolution / 10;
    // Vertical sliders have their maximum at the top, as elsewhere in Qt.
    opt->upsideDown = orientation() == Qt::Vertical;
    opt->tickPosition = QSlider::NoTicks;
    opt->subControls = QStyle::SC_SliderGroove | QStyle::SC_SliderHandle;
    if (dragging) {
        opt->activeSubControls = QStyle::SC_SliderHandle;
        opt->state |= QStyle::State_Sunken;
    }
}

QRect TGSlider::knobRect() const
{
    QStyleOptionSlider opt;
    initStyleOption(&opt);
    return style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, this);
}

// The style can only place the knob for the current value, so v is put into the cell, the knob
// measured and the old value put back. No signal or repaint comes of it, but the cell does change
// for a moment although the method is const.
QPoint TGSlider::knobCenterFor(double v) const
{
    const double saved = value();
    theCell->setValue(v);
    const QPoint c = knobRect().center();
    theCell->setValue(saved);
    return c;
}

// The inverse of the style's knob placement, for a knob centre in widget coordinates. The centre
// can only travel the groove's length less one knob. With a groove from 0 to 110 and a knob 10
// wide, span is 100; a centre at 30 gives pos 25 and fraction 0.25, which is 50 in a range of 0 …
// 200. Positions past either end are clamped to that end.
double TGSlider::valueAt(QPoint center) const
{
    QStyleOptionSlider opt;
    initStyleOption(&opt);
    const QRect groove = style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderGroove, this);
    const QRect knob = style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, this);
    int from, span, pos;
    if (orientation() == Qt::Horizontal) {
        from = groove.x();
        span = groove.width() - knob.width();
        pos = center.x() - knob.width() / 2 - from;
    } else {
        from = groove.y();
        span = groove.height() - knob.height();
        pos = center.y() - knob.height() / 2 - from;
    }
    // No room for the knob to move: answering the minimum avoids a division by zero.
    if (span <= 0)
        return minimum();
    double fraction = std::clamp(double(pos) / span, 0.0, 1.0);
    // y grows downwards but the maximum is at the top, so the top's fraction 0 has to become 1.
    if (opt.upsideDown)
        fraction = 1.0 - fraction;
    return minimum() + fraction * (maximum() - minimum());
}

TGSlider::Button TGSlider::buttonAt(QPoint p) const
{
    if (!hasButtons())
        return Button::None;
    // Grown by a point so the thin gap between the buttons still counts; the increment wins.
    if (incrementButtonRect().adjusted(-1, -1, 1, 1).contains(p))
        return Button::Increment;
    if (decrementButtonRect().adjusted(-1, -1, 1, 1).contains(p))
        return Button::Decrement;
    return Button::None;
}

QRect TGSlider::buttonRect(Button b) const
{
    return b == Button::Increment ? incrementButtonRect() : decrementButtonRect();
}

// One step of a held button. The answer tells repeatStep whether the value still moved; at the end
// of the range it is false and the repeating stops. A slider that is not continuous stays silent
// here, and mouseReleaseEvent sends the final value.
bool TGSlider::stepOnce(Button b)
{
    const bool changed = b == Button::Increment ? theCell->incrementValue(stepSize())
                                                : theCell->decrementValue(stepSize());
    if (changed) {
        update();
        if (isContinuous())
            Q_EMIT action(value());
    }
    return changed;
}

void TGSlider::repeatStep()
{
    if (pressedButton == Button::None || !buttonArmed) {
        repeatTimer.stop();
        return;
    }
    // The timer was started with the longer or shorter first delay; from its first timeout on it
    // runs at the repeat interval.
    if (repeatTimer.interval() != repeatInterval)
        repeatTimer.setInterval(repeatInterval);
    if (!stepOnce(pressedButton))
        repeatTimer.stop();
}

// Ends a change made in one go: a control-click on a button, a key or the wheel. No release
// follows that could report it, so the signal is sent whether the slider is continuous or not, but
// only if the value differs from before.
void TGSlider::userChanged(double before)
{
    update();
    if (std::fabs(value() - before) > 0.0)
        Q_EMIT action(value());
}

void TGSlider::mousePressEvent(QMouseEvent* event)
{
    // One gesture at a time: a further press during a button press or a drag is left to the
    // parent.
    if (event->button() != Qt::LeftButton || pressedButton != Button::None || dragging) {
        event->ignore();
        return;
    }
    const QPoint p = event->position().toPoint();
    // Kept for the release, which on a slider that is not continuous reports only a value that
    // differs from this one.
    valueAtPress = value();
    const Button b = buttonAt(p);
    if (b != Button::None) {
        // A jump to the end is complete at once. pressedButton stays None, so the coming release
        // finds nothing to finish and sends no second signal.
        if (event->modifiers() & Qt::ControlModifier) {
            b == Button::Increment ? theCell->jumpUp() : theCell->jumpDown();
            userChanged(valueAtPress);
            return;
        }
        pressedButton = b;
        buttonArmed = true;
        // The first step comes with the press itself; the timer adds further ones only if the
        // button is held past repeatDelay.
        stepOnce(b);
        repeatTimer.start(repeatDelay);
        update();
        return;
    }
    if (!trackRect().contains(p))
        return;
    const QRect knob = knobRect();
    const bool horizontal = orientation() == Qt::Horizontal;
    theCell->startTracking();
    dragging = true;
    if (knob.contains(p)) {
        // Keeps the grabbed point under the pointer. With the knob's centre at 50 and a press at
        // 53 the offset is 3, so moving to 60 puts the centre at 57, and the press alone does not
        // shift the knob.
        dragOffset = horizontal ? p.x() - knob.center().x() : p.y() - knob.center().y();
    } else {
        // A click beside the knob brings the knob there, and the drag goes on from it.
        dragOffset = 0;
        if (auto sent = theCell->trackValue(valueAt(p)); sent && isContinuous())
            Q_EMIT action(*sent);
    }
    update();
}

void TGSlider::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint p = event->position().toPoint();
    if (pressedButton != Button::None) {
        // The same one-point margin as in buttonAt, so a press accepted at the rim is not taken as
        // having left the button. While outside, the press stays alive but disarmed: no steps are
        // made and the button is drawn raised.
        const bool inside = buttonRect(pressedButton).adjusted(-1, -1, 1, 1).contains(p);
        if (inside != buttonArmed) {
            buttonArmed = inside;
            // Back on the button: the repeat picks up again after the first delay.
            if (inside)
                repeatTimer.start(repeatDelay);
            else
                repeatTimer.stop();
            update();
        }
        return;
    }
    if (!dragging)
        return;
    // Only the coordinate along the bar matters to valueAt, so the drag goes on when the pointer
    // strays sideways off the slider.
    const QPoint center = orientation() == Qt::Horizontal ? QPoint(p.x() - dragOffset, p.y())
                                                          : QPoint(p.x(), p.y() - dragOffset);
    if (auto sent = theCell->trackValue(valueAt(center)); sent && isContinuous())
        Q_EMIT action(*sent);
    update();
}

void TGSlider::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    if (pressedButton != Button::None) {
        repeatTimer.stop();
        pressedButton = Button::None;
        buttonArmed = false;
        update();
        // A continuous slider has already sent each step. Any other sends once per press, and
        // nothing if the value came back to where it started.
        if (!isContinuous() && value() != valueAtPress)
            Q_EMIT action(value());
        return;
    }
    if (!dragging)
        return;
    dragging = false;
    // The settled step is the one already sent while dragging, so a continuous slider sends
    // nothing more here.
    theCell->stopTracking();
    update();
    if (!isContinuous() && value() != valueAtPress)
        Q_EMIT action(value());
}

void TGSlider::keyPressEvent(QKeyEvent* event)
{
    const double before = value();
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Down:
        if (ctrl)
            theCell->jumpDown();
        else
            theCell->decrementValue(stepSize());
        break;
    case Qt::Key_Right:
    case Qt::Key_Up:
        if (ctrl)
            theCell->jumpUp();
        else
            theCell->incrementValue(stepSize());
        break;
    case Qt::Key_PageDown:
        theCell->decrementValue(10 * stepSize());
        break;
    case Qt::Key_PageUp:
        theCell->incrementValue(10 * stepSize());
        break;
    case Qt::Key_Home:
        theCell->setValue(minimum());
        break;
    case Qt::Key_End:
        theCell->setValue(maximum());
        break;
    default:
        // Keys that are not handled go to the base class, and the return skips userChanged because
        // nothing was changed.
        QWidget::keyPressEvent(event);
        return;
    }
    userChanged(before);
}

void TGSlider::wheelEvent(QWheelEvent* event)
{
    // One wheel notch is 120 units: a delta of 240 makes two steps, while 100 divides to 0 and the
    // event is left to the parent.
    const int notches = event->angleDelta().y() / 120;
    if (notches == 0) {
        event->ignore();
        return;
    }
    const double before = value();
    // Steps one by one, but userChanged reports them as a single change with the final value.
    for (int i = 0; i < std::abs(notches); ++i)
        notches > 0 ? theCell->incrementValue(stepSize()) : theCell->decrementValue(stepSize());
    userChanged(before);
}

void TGSlider::drawButton(QPainter& painter, Button b)
{
    const QRect r = buttonRect(b);
    QStyleOption opt;
    opt.initFrom(this);
    opt.rect = r;
    // The state was copied from the whole slider. Focus belongs to the slider and not to a button,
    // so it is taken out.
    opt.state &= ~QStyle::State_HasFocus;
    const bool down = pressedButton == b && buttonArmed;
    // A button that can move the value no further is drawn disabled; this is looks only, and the
    // button still takes clicks.
    const bool atEnd = b == Button::Increment ? value() >= maximum() : value() <= minimum();
    if (atEnd)
        opt.state &= ~QStyle::State_Enabled;
    opt.state |= down ? QStyle::State_Sunken : QStyle::State_Raised;
    // The hover state also covers the whole slider, so it is kept only for the button that is
    // really under the pointer.
    if (!r.contains(mapFromGlobal(QCursor::pos())))
        opt.state &= ~QStyle::State_MouseOver;
    style()->drawPrimitive(QStyle::PE_PanelButtonBevel, &opt, &painter, this);
    const bool horizontal = orientation() == Qt::Horizontal;
    QStyle::PrimitiveElement arrow;
    if (b == Button::Increment)
        arrow = horizontal ? QStyle::PE_IndicatorArrowRight : QStyle::PE_IndicatorArrowUp;
    else
        arrow = horizontal ? QStyle::PE_IndicatorArrowLeft : QStyle::PE_IndicatorArrowDown;
    // The arrow keeps a fifth of the button's width free on each side, at least 2 points: 4 for a
    // width of 20, 2 for a width of 8.
    const int inset = std::max(2, r.width() / 5);
    opt.rect = r.adjusted(inset, inset, -inset, -inset);
    if (down)
        opt.rect.translate(style()->pixelMetric(QStyle::PM_ButtonShiftHorizontal, &opt, this),
                           style()->pixelMetric(QStyle::PM_ButtonShiftVertical, &opt, this));
    style()->drawPrimitive(arrow, &opt, &painter, this);
}

void TGSlider::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    QStyleOptionSlider opt;
    initStyleOption(&opt);
    if (!trackPixels.isNull()) {
        // The picture is the groove: drawn first, the knob alone over it.
        const QRect target = imageRect();
        painter.save();
        // Keeps the picture and its frame inside the bar, away from the buttons. The outer save
        // and restore end this clip and the faded opacity before the knob is drawn.
        painter.setClipRect(trackRect());
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        if (!isEnabled())
            painter.setOpacity(kDisabledOpacity);
        painter.save();
        if (orientation() == Qt::Horizontal) {
            painter.drawImage(target, trackPixels);
        } else {
            // Turned a quarter to the left, so its left end (the minimum) comes to the bottom.
            painter.translate(target.bottomLeft() + QPoint(0, 1));
            painter.rotate(-90);
            // In the turned coordinates x runs up the bar, so the target's height is the picture's
            // length and its width the picture's height.
            painter.drawImage(QRect(0, 0, target.height(), target.width()), trackPixels);
        }
        painter.restore();
        // A thin frame, as the style's groove has, so a light picture stands out from the panel.
        painter.setPen(palette().color(QPalette::Mid));
        painter.setBrush(Qt::NoBrush);
        // The rotation is undone by now, so this is in widget coordinates. A one-point outline
        // takes one point more than its rectangle, so it lies just outside the picture on all four
        // sides.
        painter.drawRect(target.adjusted(-1, -1, 0, 0));
        painter.restore();
        // The style must draw the knob alone now, or its groove would cover the picture.
        opt.subControls = QStyle::SC_SliderHandle;
    }
    // Some styles fill the groove up to the knob in coordinates of their own rectangle, so the bar
    // is drawn at the origin.
    painter.save();
    // The translation has to come before moveTo, which clears the corner it reads.
    painter.translate(opt.rect.topLeft());
    opt.rect.moveTo(0, 0);
    style()->drawComplexControl(QStyle::CC_Slider, &opt, &painter, this);
    painter.restore();
    if (hasButtons()) {
        drawButton(painter, Button::Decrement);
        drawButton(painter, Button::Increment);
    }
}
