/*
 * Renders the given image once into m_track, and paints from that copy. A null m_track, whether
 * from no image, an empty size or a failed draw, makes paintEvent hand over to QSlider. Otherwise
 * the picture goes down first and the style adds the rest on top.
 */
#include "app/foundation/TrackSlider.h"

#include "platform/image/Image.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOptionSlider>
#include <utility>

namespace {

// A disabled slider shows its picture faded.
constexpr qreal disabledOpacity = 0.4;

} // namespace

TrackSlider::TrackSlider(QWidget* parent) : QSlider(Qt::Horizontal, parent) {}

TrackSlider::~TrackSlider() = default;

void TrackSlider::setImage(std::shared_ptr<Image> image)
{
    m_image = std::move(image);
    m_track = QImage();
    const QSize size = m_image ? m_image->size().toSize() : QSize();
    if (!size.isEmpty()) {
        m_track = QImage(size, QImage::Format_ARGB32_Premultiplied);
        m_track.fill(Qt::transparent);
        QPainter painter(&m_track);
        if (!m_image->drawInRect(painter, QRectF(QPointF(0, 0), QSizeF(size))))
            m_track = QImage();
    }
    update();
}

void TrackSlider::paintEvent(QPaintEvent* event)
{
    if (m_track.isNull()) {
        QSlider::paintEvent(event);
        return;
    }
    QPainter painter(this);
    QRectF track(QPointF(0, 0), QSizeF(m_track.size()));
    track.moveCenter(QRectF(rect()).center());
    if (!isEnabled())
        painter.setOpacity(disabledOpacity);
    painter.drawImage(track, m_track);
    // Only the picture is faded by hand; the knob that follows is drawn at full opacity, with the
    // style told of the disabled state through the option.
    painter.setOpacity(1.0);

    // The knob (and tick marks, if any) over the picture; the picture is the groove.
    QStyleOptionSlider option;
    initStyleOption(&option);
    // Naming the handle alone keeps the style from drawing its groove over the picture.
    option.subControls = QStyle::SC_SliderHandle;
    if (tickPosition() != NoTicks)
        option.subControls |= QStyle::SC_SliderTickmarks;
    style()->drawComplexControl(QStyle::CC_Slider, &option, &painter, this);
}
