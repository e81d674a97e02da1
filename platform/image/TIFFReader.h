#pragma once

#include "platform/image/BitmapImageRep.h"

#include <QList>
#include <memory>
#include <tiffio.h>

class TIFFSession;

// Reads the pages of a TIFF (the directories of its main chain, thumbnails and transparency masks
// left out; a file of nothing else gives its first directory) into bitmaps the system can hold:
// 1-, 2-, 4- and 8-bit grey of either polarity, 8-bit grey and RGB meshed or planar with or
// without alpha (unassociated alpha premultiplied), palette images (as RGB), JPEG YCbCr (decoded to
// RGB), 1-bit masks and, through libtiff's RGBA conversion, CMYK and other 8-bit colour models (as
// RGB). Strips or tiles, any codec libtiff has.
// Each page is turned upright as its Orientation tag says. 16-bit, signed and floating-point
// data give UnsupportedFormat; broken files Unreadable; nothing of such a file is taken.
class TIFFReader {
public:
    using ReadError = BitmapImageRep::ReadError;
    using Page = std::shared_ptr<BitmapImageRep>;

    // detail, when given: for UnsupportedFormat, which page has what ("Page 2 has 16 bits per
    // sample; ..."), in English; empty otherwise.
    static QList<Page> read(const QByteArray& data, ReadError* error, QString* detail = nullptr);
    static QList<Page> readFile(const QString& path, ReadError* error, QString* detail = nullptr);

private:
    explicit TIFFReader(TIFF* tiff);

    QList<Page> readAllDirectories(TIFFSession& session, ReadError* error, QString* detail);
    bool isAuxiliaryDirectory() const;
    Page readDirectory();
    Page makePage(int width, int height, int bitsPerSample, int samplesPerPixel, bool hasAlpha, bool isPlanar,
                  const QString& colorSpaceName);
    bool decode(BitmapImageRep& page);
    bool decodeStrips(BitmapImageRep& page, int planes, qsizetype rowBytes);
    bool decodeTiles(BitmapImageRep& page, int planes, qsizetype rowBytes, int bitsPerPixel);
    Page readThroughRGBA(int width, int height);
    Page expandPalette(const BitmapImageRep& indices);
    Page orient(Page page, uint16_t orientation);
    QSizeF sizeInPoints(int width, int height) const;
    Page fail(ReadError error);
    Page unsupported(const QString& what);

    TIFF* m_tiff;
    ReadError m_error = ReadError::None;
    QString m_detail;
    int m_pageNumber = 0;
};
