#include "platform/image/ImageRep.h"

#include <QImage>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace {

// A y axis that points up on the device: drawing a picture as it is would show it upside down.
bool isFlipped(const QPainter& painter)
{
    return painter.deviceTransform().determinant() < 0;
}

// The painter's user coordinates of rect's mirror image about rect's horizontal centre line.
QTransform flipInside(const QRectF& rect)
{
    return QTransform(1, 0, 0, -1, 0, rect.top() + rect.bottom());
}

} // namespace

ImageRep::~ImageRep() = default;

ImageRep::RowRange ImageRep::visibleRows(const QPainter& painter, const QRectF& rect, int pixelsHigh)
{
    const RowRange all{0, pixelsHigh};
    const QPaintDevice* device = painter.device();
    bool invertible = false;
    const QTransform toUser = painter.deviceTransform().inverted(&invertible);
    if (device == nullptr || !invertible || rect.height() <= 0 || pixelsHigh <= 0)
        return all;

    // A widget paints through the window's backing store: its device transform then includes
    // the widget's place in the window, and the system clip (in the same device coordinates)
    // bounds what it may touch. The widget's own size, at the device origin, would be the wrong
    // part of the window.
    const qreal ratio = device->devicePixelRatioF();
    QRectF deviceArea(0, 0, device->width() * ratio, device->height() * ratio);
    if (const QPaintEngine* engine = painter.paintEngine()) {
        const QRegion systemClip = engine->systemClip();
        if (!systemClip.isEmpty())
            deviceArea = QRectF(systemClip.boundingRect());
    }
    QRectF visible = toUser.mapRect(deviceArea);
    if (painter.hasClipping())
        visible &= painter.clipBoundingRect();
    if (isFlipped(painter))
        visible = flipInside(rect).mapRect(visible);

    const qreal rowsPerUnit = pixelsHigh / rect.height();
    const double top = std::floor((visible.top() - rect.top()) * rowsPerUnit) - 1;
    const double bottom = std::ceil((visible.bottom() - rect.top()) * rowsPerUnit) + 1;
    if (!std::isfinite(top) || !std::isfinite(bottom))
        return all;
    const int first = int(std::clamp(top, 0.0, double(pixelsHigh)));
    const int end = int(std::clamp(bottom, 0.0, double(pixelsHigh)));
    if (visible.isEmpty() || end <= first)
        return {first, 0};
    return {first, end - first};
}

void ImageRep::drawBand(QPainter& painter, const QRectF& rect, int pixelsHigh, RowRange range,
                        const QImage& image, int sourceTop)
{
    if (image.isNull() || range.count <= 0 || pixelsHigh <= 0)
        return;
    const qreal unitsPerRow = rect.height() / pixelsHigh;
    const QRectF target(rect.left(), rect.top() + range.first * unitsPerRow, rect.width(),
                        range.count * unitsPerRow);
    const bool flipped = isFlipped(painter);
    if (flipped) {
        painter.save();
        painter.setTransform(flipInside(rect), true);
    }
    painter.drawImage(target, image, QRectF(0, sourceTop, image.width(), range.count));
    if (flipped)
        painter.restore();
}
