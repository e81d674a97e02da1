#pragma once

#include "platform/image/ImageRep.h"

#include <QImage>

// An off-screen representation: a QImage that is drawn into and shown as it is (the preview keeps
// its picture of the scanner bed in one). Its size defaults to the pixel size at 72 dpi.
class CachedImageRep : public ImageRep {
public:
    explicit CachedImageRep(QImage image);
    CachedImageRep(QImage image, QSizeF size);
    ~CachedImageRep() override;

    int pixelsWide() const override { return m_image.width(); }
    int pixelsHigh() const override { return m_image.height(); }

    const QImage& image() const { return m_image; }
    // For painting into the picture in place.
    QImage& image() { return m_image; }
    void setImage(QImage image) { m_image = std::move(image); }

    bool drawInRect(QPainter& painter, const QRectF& rect) const override;

private:
    QImage m_image;
};
