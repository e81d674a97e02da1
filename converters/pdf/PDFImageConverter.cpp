/*
 * Turns the pages of an image into a PDF and replaces the target only once all of them are
 * written. Both public calls meet in saveImageToFileWithTitle, which checks its input, opens a
 * QSaveFile and hands it to writePages as a plain device. A false from there cancels the file, so
 * an existing target stays as it was.
 */
#include "converters/pdf/PDFImageConverter.h"

#include "platform/image/BitmapImageRep.h"
#include "platform/image/Image.h"

#include <QDebug>
#include <QFileInfo>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>

namespace {

// With this resolution the painter's units are points, the unit of the page sizes.
constexpr int PointsPerInch = 72;

} // namespace

PDFImageConverter::PDFImageConverter() = default;

PDFImageConverter::~PDFImageConverter() = default;

bool PDFImageConverter::saveImageToFile(const Image* image, const QString& path)
{
    return saveImageToFileWithTitle(image, path, QFileInfo(path).fileName());
}

bool PDFImageConverter::saveImageToFileWithTitle(const Image* image, const QString& path,
                                                 const QString& title)
{
    if (!image || path.isEmpty())
        return false;
    const QList<std::shared_ptr<BitmapImageRep>> pages = image->pages();
    if (pages.isEmpty()) {
        qWarning().noquote() << "PDF: the image for" << path << "has no pages";
        return false;
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        qWarning().noquote() << "PDF: cannot write" << path << ":" << file.errorString();
        return false;
    }
    if (!writePages(pages, &file, title)) {
        file.cancelWriting();
        qWarning().noquote() << "PDF: could not write the pages of" << path;
        return false;
    }
    // Earlier write errors surface here too: QSaveFile remembers them and then refuses to rename.
    if (!file.commit()) {
        qWarning().noquote() << "PDF: cannot write" << path << ":" << file.errorString();
        return false;
    }
    return true;
}

bool PDFImageConverter::writePages(const QList<std::shared_ptr<BitmapImageRep>>& pages, QIODevice* device,
                                   const QString& title)
{
    QPdfWriter writer(device);
    writer.setResolution(PointsPerInch);
    writer.setCreator(QStringLiteral("Pictorin"));
    writer.setTitle(title);
    writer.setPageMargins(QMarginsF(), QPageLayout::Point);

    // Declared after the writer, so an early return destroys the painter first, while its paint
    // device still exists.
    QPainter painter;
    for (qsizetype i = 0; i < pages.size(); ++i) {
        const BitmapImageRep* page = pages.at(i).get();
        const QSizeF size = page ? page->size() : QSizeF();
        // The negated test refuses NaN as well; a null page arrives here with the invalid size -1
        // x -1.
        if (!(size.width() > 0 && size.height() > 0))
            return false;
        const QImage picture = page->toQImage();
        if (picture.isNull())
            return false;
        // ExactMatch keeps a size close to a standard one from being snapped to it. The size must
        // be set before begin or newPage opens the page it is meant for.
        const QPageSize pageSize(size, QPageSize::Point, QString(), QPageSize::ExactMatch);
        if (!writer.setPageSize(pageSize))
            return false;
        // begin opens the first page itself; calling newPage for it too would leave a blank page
        // in front.
        if (i == 0) {
            if (!painter.begin(&writer))
                return false;
            // Scans are archived: no JPEG re-compression of their pixels.
            painter.setRenderHint(QPainter::LosslessImageRendering);
        } else if (!writer.newPage()) {
            return false;
        }
        painter.drawImage(QRectF(QPointF(0, 0), size), picture);
    }
    return painter.end();
}
