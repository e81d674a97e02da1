#pragma once

#include <QRectF>
#include <QSizeF>

class QImage;
class QPainter;

// The abstract base of an image's representations: a picture with a pixel size and a physical size
// in points (1/72 inch). Images hold their representations as std::shared_ptr<ImageRep>, so one
// representation can be a page of several images. The kind of a representation is found with
// dynamic_cast (BitmapImageRep, CachedImageRep).
class ImageRep {
public:
    virtual ~ImageRep();

    ImageRep(const ImageRep&) = delete;
    ImageRep& operator=(const ImageRep&) = delete;

    QSizeF size() const { return m_size; }
    void setSize(QSizeF size) { m_size = size; }

    virtual int pixelsWide() const = 0;
    virtual int pixelsHigh() const = 0;

    // Draws the whole picture, upright, into rect (the painter's user coordinates). Works on painters
    // whose y axis points up as well as on ordinary ones. Answers false when there is nothing to draw.
    virtual bool drawInRect(QPainter& painter, const QRectF& rect) const = 0;

protected:
    ImageRep() = default;

    struct RowRange {
        int first = 0;
        int count = 0;
    };
    // The rows of a picture pixelsHigh rows high drawn into rect that can show on the painter's
    // device (its clip, the paint event's region and the device bounds), with one row to spare on
    // either side for smooth scaling. A large scan then only converts what is exposed.
    static RowRange visibleRows(const QPainter& painter, const QRectF& rect, int pixelsHigh);

    // Draws rows range of a picture pixelsHigh rows high into their share of rect, turning them
    // upright on a painter whose y axis points up. The rows are those of image from row sourceTop.
    static void drawBand(QPainter& painter, const QRectF& rect, int pixelsHigh, RowRange range,
                         const QImage& image, int sourceTop);

private:
    QSizeF m_size;
};
