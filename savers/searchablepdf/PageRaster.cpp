/*
 * Brings a page's bitmap into one of three compact row layouts and compresses those rows on
 * request. prepare() first tries to use the bitmap's own memory, then a direct copy for 1-bit and
 * 8-bit grey, and at last a detour through QImage. Whichever way is taken, m_rows is set as the
 * last step before success, so a null m_rows means that there is nothing to read. It points either
 * into the bitmap held by m_source or into m_converted.
 */
#include "savers/searchablepdf/PageRaster.h"

#include "platform/image/BitmapImageRep.h"
#include "platform/image/ColorSpaceNames.h"

#include <QImage>
#include <QPainter>
#include <cmath>
#include <cstring>

bool PageRaster::prepare(const std::shared_ptr<BitmapImageRep>& page)
{
    *this = PageRaster();
    if (!page || page->pixelsWide() <= 0 || page->pixelsHigh() <= 0 || !page->bitmapData())
        return false;
    m_width = page->pixelsWide();
    m_height = page->pixelsHigh();
    m_points = page->size();
    // Written as a negation so that a NaN size also falls back to one point per pixel, which gives
    // 72 pixels per inch.
    if (!(m_points.width() > 0 && m_points.height() > 0))
        m_points = QSizeF(m_width, m_height);
    // 2550 pixels across 612 points give 300. The lower limit of 1 keeps a very wide point size
    // from rounding to 0.
    m_resolution = std::max(1, int(std::lround(m_width * 72.0 / m_points.width())));

    const bool grey = page->colorSamples() == 1;
    const bool blackIsSet = page->colorSpaceName() == NSCalibratedBlackColorSpace;
    // Meshed samples of colour only: no alpha, no carried fourth sample.
    const bool plain = !page->hasAlpha() && !page->isPlanar() && page->samplesPerPixel() == page->colorSamples();
    const int bits = page->bitsPerSample();

    if (grey && plain && (bits == 1 || bits == 8)) {
        m_kind = bits == 1 ? Kind::LineArt : Kind::Grey;
        m_rowBytes = bits == 1 ? (m_width + 7) / 8 : m_width;
        const unsigned char* data = page->bitmapData();
        if (!blackIsSet && page->bytesPerRow() == m_rowBytes) {
            // Sharing ownership keeps the bitmap alive for as long as m_rows points into it.
            m_source = page;
            m_rows = data;
            return true;
        }
        // Padded rows or the other polarity: one compact copy, white-is-set.
        m_converted.resize(qsizetype(m_rowBytes) * m_height);
        if (m_converted.size() != qsizetype(m_rowBytes) * m_height)
            return false;
        auto* out = reinterpret_cast<unsigned char*>(m_converted.data());
        for (int y = 0; y < m_height; ++y) {
            const unsigned char* in = data + qsizetype(y) * page->bytesPerRow();
            unsigned char* row = out + qsizetype(y) * m_rowBytes;
            if (blackIsSet) {
                // Whole bytes are inverted, so in 1-bit rows the unused bits after the last pixel
                // flip too.
                for (int x = 0; x < m_rowBytes; ++x)
                    row[x] = static_cast<unsigned char>(~in[x]);
            } else {
                std::memcpy(row, in, size_t(m_rowBytes));
            }
        }
        m_rows = out;
        return true;
    }
    if (!grey && plain && bits == 8 && page->bytesPerRow() == m_width * 3) {
        m_kind = Kind::Colour;
        m_rowBytes = m_width * 3;
        m_source = page;
        m_rows = page->bitmapData();
        return true;
    }

    // Everything else through the drawing form, which knows every layout; alpha over white paper.
    QImage picture = page->toQImage();
    if (picture.isNull())
        return false;
    // Grey without alpha stays at one byte per pixel, whatever its depth was; the rest becomes
    // RGB, grey with alpha included.
    if (grey && !page->hasAlpha()) {
        picture = picture.convertToFormat(QImage::Format_Grayscale8);
        m_kind = Kind::Grey;
    } else {
        QImage paper(m_width, m_height, QImage::Format_RGB888);
        if (paper.isNull())
            return false;
        paper.fill(Qt::white);
        QPainter painter(&paper);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        painter.drawImage(0, 0, picture);
        painter.end();
        picture = paper;
        m_kind = Kind::Colour;
    }
    if (picture.isNull())
        return false;
    m_rowBytes = m_width * components();
    m_converted.resize(qsizetype(m_rowBytes) * m_height);
    if (m_converted.size() != qsizetype(m_rowBytes) * m_height)
        return false;
    // Copied row by row because QImage aligns its scan lines to 4 bytes: 5 RGB pixels use 15 bytes
    // of a 16-byte line.
    for (int y = 0; y < m_height; ++y)
        std::memcpy(m_converted.data() + qsizetype(y) * m_rowBytes, picture.constScanLine(y), size_t(m_rowBytes));
    m_rows = reinterpret_cast<const unsigned char*>(m_converted.constData());
    return true;
}

QByteArray PageRaster::flateCompressed(int level) const
{
    // Also the case after a failed prepare(), which leaves m_rows null.
    if (!m_rows)
        return QByteArray();
    QByteArray packed = qCompress(m_rows, qsizetype(m_rowBytes) * m_height, level);
    // qCompress puts the length in front of the zlib stream.
    if (packed.size() <= 4)
        return QByteArray();
    packed.remove(0, 4);
    return packed;
}
