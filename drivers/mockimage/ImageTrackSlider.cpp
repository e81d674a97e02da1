/*
 * Paints an optional picture behind an otherwise ordinary slider, at half opacity while the slider
 * is disabled.
 */
#include "drivers/mockimage/ImageTrackSlider.h"

#include "platform/image/Image.h"

#include <QPainter>
#include <utility>

ImageTrackSlider::ImageTrackSlider(QWidget* parent) : QSlider(Qt::Horizontal, parent) {}

ImageTrackSlider::~ImageTrackSlider() = default;

void ImageTrackSlider::setImage(std::shared_ptr<Image> image)
{
    m_image = std::move(image);
    update();
}

void ImageTrackSlider::paintEvent(QPaintEvent* event)
{
    if (m_image) {
        const QSizeF size = m_image->size();
        QRectF target(QPointF(0, 0), size);
        target.moveCenter(QRectF(rect()).center());
        // Lives only inside this block, so it has ended before the base class paints the same
        // widget.
        QPainter painter(this);
        if (!isEnabled())
            painter.setOpacity(0.5);
        m_image->drawInRect(painter, target);
    }
    QSlider::paintEvent(event);
}
