#include "app/output/PageThumbnail.h"

#include "app/filter/FilterPrimitiveSizer.h"
#include "platform/image/BitmapImageRep.h"
#include "platform/image/Image.h"

#include <algorithm>
#include <memory>

namespace {

// The sampled picture is this many times larger than the thumbnail, then smoothed down.
constexpr int Oversampling = 2;

// The page as an image of its own, without owning it: the sizer takes an image's page 1.
std::shared_ptr<BitmapImageRep> borrowed(const BitmapImageRep* page)
{
    return std::shared_ptr<BitmapImageRep>(std::shared_ptr<BitmapImageRep>(),
                                           const_cast<BitmapImageRep*>(page)); // never freed through this
}

} // namespace

QImage PageThumbnail::forPage(const BitmapImageRep* page, QSize box)
{
    if (!page || box.isEmpty() || page->pixelsWide() < 1 || page->pixelsHigh() < 1)
        return QImage();
    QSizeF points = page->size();
    if (!(points.width() > 0) || !(points.height() > 0))
        points = QSizeF(page->pixelsWide(), page->pixelsHigh());
    const QSize fitted = points.scaled(QSizeF(box), Qt::KeepAspectRatio).toSize().expandedTo(QSize(1, 1));

    // Sampled in pixels of the page (the sizer makes one pixel per point of its target); the
    // smoothing afterwards sets the proportions right.
    const QSizeF sampled(std::min(page->pixelsWide(), fitted.width() * Oversampling),
                         std::min(page->pixelsHigh(), fitted.height() * Oversampling));
    Image whole(page->size());
    whole.addRepresentation(borrowed(page));
    QImage picture;
    if (const std::unique_ptr<Image> small =
            FilterPrimitiveSizer().sizeImageDownTo(&whole, sampled))
        picture = small->pages().constFirst()->toQImage();
    // Formats the sizer does not know (2- and 4-bit grey, grey with alpha) go through Qt.
    if (picture.isNull())
        picture = page->toQImage();
    if (picture.isNull())
        return QImage();
    return picture.convertToFormat(QImage::Format_RGB32)
        .scaled(fitted, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}
