/*
 * Draws a held QImage through a painter, passing on only the rows that visibleRows() finds in
 * view.
 */
#include "platform/image/CachedImageRep.h"

#include <QPainter>

// The image is copied, not moved, since a move might empty it before size() is read.
CachedImageRep::CachedImageRep(QImage image) : CachedImageRep(image, QSizeF(image.size())) {}

CachedImageRep::CachedImageRep(QImage image, QSizeF size) : m_image(std::move(image))
{
    setSize(size);
}

CachedImageRep::~CachedImageRep() = default;

bool CachedImageRep::drawInRect(QPainter& painter, const QRectF& rect) const
{
    if (!painter.isActive() || m_image.isNull() || rect.isEmpty())
        return false;
    const RowRange rows = visibleRows(painter, rect, m_image.height());
    if (rows.count > 0)
        drawBand(painter, rect, m_image.height(), rows, m_image, rows.first);
    return true;
}
