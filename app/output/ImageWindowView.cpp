/*
 * Paints an image over white in a widget whose fixed size is taken from the image at construction.
 */
#include "app/output/ImageWindowView.h"

#include "platform/image/Image.h"

#include <QPaintEvent>
#include <QPainter>
#include <cmath>

ImageWindowView::ImageWindowView(std::shared_ptr<Image> image, QWidget* parent)
    : QWidget(parent), m_image(std::move(image))
{
    // Qt then skips erasing the background, so paintEvent() must fill the exposed area itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFixedSize(sizeHint());
}

ImageWindowView::~ImageWindowView() = default;

QSize ImageWindowView::sizeHint() const
{
    // Rounded up to keep a fractional edge, at least 1: 99.2 x 0 gives 100 x 1.
    const QSizeF size = m_image ? m_image->size() : QSizeF();
    return QSize(std::max(1, int(std::ceil(size.width()))), std::max(1, int(std::ceil(size.height()))));
}

void ImageWindowView::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    painter.fillRect(event->rect(), Qt::white);
    if (!m_image)
        return;
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    m_image->drawInRect(painter, QRectF(QPointF(0, 0), m_image->size()));
}
