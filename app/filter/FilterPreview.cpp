/*
 * Holds a reduced copy of an image and paints it centred in the widget. Setting an image works out
 * the fitted size, has the sizer sample the page once and keeps the result, so repainting only
 * draws the stored copy.
 */
#include "app/filter/FilterPreview.h"

#include "app/foundation/GeneralMethods.h"
#include "platform/image/Image.h"

#include <QPainter>

FilterPreview::FilterPreview(QWidget* parent)
    : QWidget(parent)
{
}

FilterPreview::~FilterPreview() = default;

void FilterPreview::setTheImage(const Image* image)
{
    myImage = createMiniImageForImage(image);
    update();
}

std::unique_ptr<Image> FilterPreview::createMiniImageForImage(const Image* image) const
{
    std::shared_ptr<BitmapImageRep> page = GeneralMethods::getBitmapRepOfImage(image);
    if (!page)
        return nullptr;
    QSizeF size = page->size();
    const qreal W = width();
    const qreal H = height();
    if (size.height() <= 0 || size.width() <= 0)
        return nullptr;
    // A page that fits keeps its size; otherwise the tighter direction decides. In a 100 × 80 view
    // a 400 × 200 page has aspect 2, above 1.25, and becomes 100 × 50, while 200 × 400 becomes 40
    // × 80.
    if (W < size.width() || H < size.height()) {
        const qreal aspect = size.width() / size.height();
        size = aspect > W / H ? QSizeF(W, W / aspect) : QSizeF(H * aspect, H);
        if (int(size.width()) <= 1)
            size.setWidth(2);
        if (int(size.height()) <= 1)
            size.setHeight(2);
    }
    std::unique_ptr<Image> mini = theSizer.sizeImageDownTo(image, size);
    if (mini)
        mini->setDataRetained(true);
    return mini;
}

void FilterPreview::paintEvent(QPaintEvent* event)
{
    Q_UNUSED(event);
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Window).darker(110));
    if (!myImage)
        return;
    const QSizeF size = myImage->size();
    const QRectF target((width() - size.width()) / 2, (height() - size.height()) / 2, size.width(), size.height());
    myImage->drawInRect(painter, target);
}
