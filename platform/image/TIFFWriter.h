#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <functional>
#include <tiffio.h>

class BitmapImageRep;

// Writes bitmaps as a TIFF, one directory per bitmap, the first as page 1. Strips of a few hundred
// kilobytes are encoded straight from the pixel store (rows are only repacked when the store pads
// them), so writing needs no copy of the picture besides the encoded output.
class TIFFWriter {
public:
    // compression: a published TIFF code, see BitmapImageRep::TIFFRepresentationUsingCompressionFactor.
    TIFFWriter(int compression, float factor);

    // Whether the code given at construction is one the writer knows.
    bool isValid() const { return m_codec != 0; }

    QByteArray toByteArray(const QList<const BitmapImageRep*>& pages) const;
    // To a temporary file beside path (see SaveTemporary), synced and renamed over path with the
    // permissions of the file it replaces; on failure the temporary is removed and path is left
    // alone.
    bool toFile(const QList<const BitmapImageRep*>& pages, const QString& path) const;

    // Told, after each strip taken straight from a page's pixel store, which bytes of the store
    // the writer is done with.
    using StripWritten = std::function<void(const unsigned char* data, qsizetype bytes)>;
    // To fd, a new, empty file that the caller keeps open (it is not closed here). A caller that
    // needs the page no longer may give its memory back strip by strip through stripWritten.
    bool toFileDescriptor(const QList<const BitmapImageRep*>& pages, int fd,
                          const StripWritten& stripWritten = {}) const;

    // The rows per strip used for a row of rowBytes bytes in an image height rows high; JPEG
    // strips hold whole MCU rows (rowMultiple).
    static uint32_t rowsPerStrip(qsizetype rowBytes, int height, int rowMultiple);

private:
    bool writePages(TIFF* tiff, const QList<const BitmapImageRep*>& pages,
                    const StripWritten& stripWritten = {}) const;
    bool writePage(TIFF* tiff, const BitmapImageRep& page, int index, int count,
                   const StripWritten& stripWritten) const;
    qsizetype estimatedSize(const QList<const BitmapImageRep*>& pages) const;

    uint16_t m_codec = 0; // libtiff's compression code, 0 for an unknown one
    int m_quality = 100;
};
