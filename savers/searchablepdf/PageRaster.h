#pragma once

#include <QByteArray>
#include <QSizeF>
#include <memory>

class BitmapImageRep;

// The pixels of one page as both the text recognition and the PDF image take them: rows of
// exactly rowBytes() bytes, top row first, 1-bit (1 is white), 8-bit grey (0 is black) or 8-bit
// RGB. Pages already in one of these forms are used in place (the bitmap is kept alive); others
// (black-is-set, planar, with alpha, 2 or 4 bits, padded rows) are converted once.
class PageRaster {
public:
    enum class Kind { LineArt, Grey, Colour };

    // False for a null or empty page, or when memory for a conversion is short.
    bool prepare(const std::shared_ptr<BitmapImageRep>& page);

    Kind kind() const { return m_kind; }
    int width() const { return m_width; }
    int height() const { return m_height; }
    int rowBytes() const { return m_rowBytes; }
    const unsigned char* rows() const { return m_rows; }
    int bitsPerComponent() const { return m_kind == Kind::LineArt ? 1 : 8; }
    int components() const { return m_kind == Kind::Colour ? 3 : 1; }
    // Tesseract's bytes per pixel: 0 for 1-bit data.
    int bytesPerPixel() const { return m_kind == Kind::LineArt ? 0 : components(); }
    // The page's size in points and its resolution, pixels per inch (rounded; 72 without a size).
    QSizeF sizeInPoints() const { return m_points; }
    int resolution() const { return m_resolution; }

    // The rows compressed for a PDF FlateDecode stream (zlib format). Empty when memory is short.
    QByteArray flateCompressed(int level) const;

private:
    std::shared_ptr<const BitmapImageRep> m_source;
    QByteArray m_converted;
    const unsigned char* m_rows = nullptr;
    Kind m_kind = Kind::Grey;
    int m_width = 0;
    int m_height = 0;
    int m_rowBytes = 0;
    QSizeF m_points;
    int m_resolution = 72;
};
