#pragma once

#include "app/saving/XLDImageConverter.h"

#include <QList>
#include <memory>

class BitmapImageRep;
class QIODevice;

// Writes an image as a PDF document: one page per page of the image, in order, each as large as
// that page (its size in points) and holding its pixels unscaled and losslessly, so each page
// keeps its own resolution. The file is written beside the target and renamed over it.
class PDFImageConverter : public XLDImageConverter {
    Q_OBJECT
public:
    PDFImageConverter();
    ~PDFImageConverter() override;

    // The document's title is the file's name.
    bool saveImageToFile(const Image* image, const QString& path) override;
    bool saveImageToFileWithTitle(const Image* image, const QString& path, const QString& title) override;

private:
    static bool writePages(const QList<std::shared_ptr<BitmapImageRep>>& pages, QIODevice* device,
                           const QString& title);
};
