#pragma once

#include <QObject>
#include <QString>

class Image;

// What a converter class of an image-converter bundle ("Name.ImageConverter") implements: it
// writes a whole image, every page, to a file in its format. The bundle's class table lists the
// class under the name its "ImageConverter.dictionary" gives as "ClassName"; the program makes
// one instance on the first save in that format and keeps it.
class XLDImageConverter : public QObject {
    Q_OBJECT
public:
    ~XLDImageConverter() override;

    // Called once after construction; false: the instance is not usable and is discarded.
    virtual bool init() { return true; }

    // Writes image to path (a full file path). True only when the file was written; on failure
    // an existing file at path must be left as it was.
    virtual bool saveImageToFile(const Image* image, const QString& path) = 0;
    // The same for a format whose files carry a document title: the program passes the name the
    // image window has once saved (the file's name), as path may be a temporary file's. A
    // converter without titles writes as saveImageToFile().
    virtual bool saveImageToFileWithTitle(const Image* image, const QString& path, const QString& title);

protected:
    XLDImageConverter() = default;
};
