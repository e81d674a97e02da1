/*
 * Keeps a list of representations in the order they were added and derives pages, TIFF output and
 * drawing from it. The bitmap entries are picked out by their dynamic type each time, so changes
 * to the list show at once in the page order and count. Both TIFF readers end in imageWithPages(),
 * which turns a list of pages into an image, and named images from the bundle are read the same
 * way and then cached.
 */
#include "platform/image/Image.h"

#include "platform/bundle/Bundle.h"

#include <QFileInfo>
#include <QHash>
#include <algorithm>

Image::Image() = default;

Image::Image(QSizeF size) : m_size(size) {}

Image::~Image() = default;

QSizeF Image::size() const
{
    if (m_size)
        return *m_size;
    return m_reps.isEmpty() ? QSizeF() : m_reps.first()->size();
}

QList<std::shared_ptr<ImageRep>> Image::representations() const
{
    QList<std::shared_ptr<ImageRep>> reversed(m_reps.crbegin(), m_reps.crend());
    return reversed;
}

void Image::addRepresentation(std::shared_ptr<ImageRep> rep)
{
    if (rep)
        m_reps.append(std::move(rep));
}

void Image::removeRepresentation(const ImageRep* rep)
{
    // Compares addresses, so a representation that was added twice loses both entries.
    m_reps.removeIf([rep](const std::shared_ptr<ImageRep>& r) { return r.get() == rep; });
}

QList<std::shared_ptr<BitmapImageRep>> Image::pages() const
{
    QList<std::shared_ptr<BitmapImageRep>> pages;
    for (const auto& rep : m_reps) {
        // The cast pointer shares ownership, so a page stays valid after the image drops it or is
        // destroyed.
        if (auto bitmap = std::dynamic_pointer_cast<BitmapImageRep>(rep))
            pages.append(std::move(bitmap));
    }
    return pages;
}

int Image::pageCount() const
{
    // The same type test as in pages(), so the count matches that list without building it.
    return int(std::count_if(m_reps.cbegin(), m_reps.cend(), [](const std::shared_ptr<ImageRep>& rep) {
        return dynamic_cast<const BitmapImageRep*>(rep.get()) != nullptr;
    }));
}

QByteArray Image::TIFFRepresentation() const
{
    return TIFFRepresentationUsingCompressionFactor(BitmapImageRep::TIFFCompressionNone, 0.0f);
}

QByteArray Image::TIFFRepresentationUsingCompressionFactor(int compression, float factor) const
{
    const auto list = pages();
    if (list.isEmpty())
        return {};
    return BitmapImageRep::TIFFRepresentationOfImageRepsInArrayUsingCompressionFactor(list, compression,
                                                                                      factor);
}

bool Image::writeTIFFToFile(const QString& path, int compression, float factor) const
{
    return BitmapImageRep::writeTIFFOfImageRepsInArrayToFile(pages(), path, compression, factor);
}

const ImageRep* Image::representationToDraw() const
{
    for (const auto& rep : m_reps) {
        if (dynamic_cast<const BitmapImageRep*>(rep.get()))
            return rep.get();
    }
    return m_reps.isEmpty() ? nullptr : m_reps.last().get();
}

bool Image::drawInRect(QPainter& painter, const QRectF& rect) const
{
    const ImageRep* rep = representationToDraw();
    return rep && rep->drawInRect(painter, rect);
}

bool Image::compositeToPoint(QPainter& painter, QPointF point, QPainter::CompositionMode mode) const
{
    painter.save();
    painter.setCompositionMode(mode);
    // With point (10, 20) and a size of 100 × 50, the picture covers x 10 to 110 and y 20 to 70.
    const bool drawn = drawInRect(painter, QRectF(point, size()));
    painter.restore();
    return drawn;
}

std::unique_ptr<Image> Image::imageWithPages(const QList<std::shared_ptr<BitmapImageRep>>& pages)
{
    // The readers return an empty list on failure, which becomes null here; first() below also
    // needs at least one page.
    if (pages.isEmpty())
        return nullptr;
    // Setting the size explicitly keeps it at page 1's even if that page is removed later.
    auto image = std::make_unique<Image>(pages.first()->size());
    for (const auto& page : pages)
        image->addRepresentation(page);
    return image;
}

std::unique_ptr<Image> Image::imageWithContentsOfFile(const QString& path, ReadError* error, QString* detail)
{
    return imageWithPages(BitmapImageRep::imageRepsWithContentsOfFile(path, error, detail));
}

std::shared_ptr<Image> Image::imageNamed(const QString& name)
{
    // Entries live until the program ends, and callers share one Image, so a change made by one is
    // seen by all. The key is the name as given: "logo" and "logo.tiff" are cached separately.
    static QHash<QString, std::shared_ptr<Image>> named;
    if (name.isEmpty() || name.contains(QLatin1Char('/')))
        return nullptr;
    if (const auto found = named.constFind(name); found != named.constEnd())
        return found.value();
    const Bundle* bundle = Bundle::mainBundle();
    if (!bundle)
        return nullptr;
    // Only the test ignores case. A name such as "scan.v2" has the suffix "v2", so it is looked up
    // whole with type "tiff", then "tif".
    const QString suffix = QFileInfo(name).suffix().toLower();
    QString path;
    if (suffix == QLatin1String("tiff") || suffix == QLatin1String("tif"))
        path = bundle->pathForResourceOfType(name, QString());
    else
        for (const char* type : {"tiff", "tif"})
            if (path.isEmpty())
                path = bundle->pathForResourceOfType(name, QString::fromLatin1(type));
    std::shared_ptr<Image> image;
    if (!path.isEmpty())
        image = imageWithContentsOfFile(path);
    // Only successes are cached, so a name that failed is looked up again on the next call.
    if (image)
        named.insert(name, image);
    return image;
}

std::unique_ptr<Image> Image::imageWithData(const QByteArray& data, ReadError* error, QString* detail)
{
    return imageWithPages(BitmapImageRep::imageRepsWithData(data, error, detail));
}
