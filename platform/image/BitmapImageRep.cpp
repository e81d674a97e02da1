/*
 * Holds a raster in one zeroed block, packed or split into planes, and turns it into QImages for
 * drawing. create checks the format and the sizes before it allocates, and the conversion code
 * relies on those checks. toQImageRows has direct paths for pictures of a single grey sample and
 * for 8-bit RGB, and falls back to reading sample by sample; drawInRect asks it for just the
 * visible rows. TIFF reading and writing are handed to TIFFReader and TIFFWriter. The limit on
 * decoded bytes is one atomic value for the whole process.
 */
#include "platform/image/BitmapImageRep.h"

#include "platform/image/ColorSpaceNames.h"
#include "platform/image/HugePages.h"
#include "platform/image/TIFFReader.h"
#include "platform/image/TIFFWriter.h"

#include <QPainter>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace {

// 2 GiB, or 2147483648 bytes; the shift is done in 64 bits because the result does not fit an int.
constexpr qint64 DefaultMaximumDecodedBytes = qint64(1) << 31;
std::atomic<qint64> s_maximumDecodedBytes{DefaultMaximumDecodedBytes};

constexpr float DefaultFactor = 0.0f;

int colorSamplesOf(const QString& colorSpaceName)
{
    if (colorSpaceName == NSCalibratedBlackColorSpace || colorSpaceName == NSCalibratedWhiteColorSpace)
        return 1;
    if (colorSpaceName == NSCalibratedRGBColorSpace)
        return 3;
    return 0;
}

// Sample number index of a row of packed samples of bits bits each, scaled to 0..255.
inline int packedSample(const unsigned char* row, qsizetype index, int bits)
{
    if (bits == 8)
        return row[index];
    // Samples are packed from the high bit down. With bits 2 and index 5, bit is 10, which lies in
    // byte 1; shift is 8 - 2 - 2 = 4 and max is 3, so a stored 2 gives 2 * 255 / 3 = 170. This
    // relies on create accepting just 1, 2, 4 and 8 bits, sizes at which no sample crosses a byte.
    const qsizetype bit = index * bits;
    const int shift = 8 - bits - int(bit & 7);
    const int max = (1 << bits) - 1;
    return ((row[bit >> 3] >> shift) & max) * 255 / max;
}

void freeImageData(void* data)
{
    std::free(data);
}

// A QImage in memory of our own: a scan-sized picture then comes in huge pages (a few dozen page
// faults instead of tens of thousands), which makes up most of the conversion's time.
QImage newImage(int width, int height, QImage::Format format)
{
    const int depth = QImage::toPixelFormat(format).bitsPerPixel();
    // For 10 pixels of 24 bits: (240 + 31) / 32 = 8 words, times 4 = 32 bytes.
    const qint64 bytesPerLine = (qint64(width) * depth + 31) / 32 * 4; // Qt's 32-bit aligned rows
    // Dividing by height keeps the product below from overflowing; height must not be 0.
    if (bytesPerLine > std::numeric_limits<int>::max() / 2 ||
        bytesPerLine > std::numeric_limits<qsizetype>::max() / height)
        return {};
    const size_t bytes = size_t(bytesPerLine) * size_t(height);
    // The memory is not cleared, so the caller has to write every pixel.
    void* data = std::malloc(bytes);
    if (data == nullptr)
        return {};
    adviseHugePages(data, bytes);
    return QImage(static_cast<uchar*>(data), width, height, qsizetype(bytesPerLine), format, freeImageData,
                  data);
}

} // namespace

BitmapImageRep::~BitmapImageRep() = default;

std::shared_ptr<BitmapImageRep> BitmapImageRep::create(int pixelsWide, int pixelsHigh, int bitsPerSample,
                                                       int samplesPerPixel, bool hasAlpha, bool isPlanar,
                                                       const QString& colorSpaceName, int bytesPerRow,
                                                       int bitsPerPixel)
{
    if (pixelsWide <= 0 || pixelsHigh <= 0)
        return nullptr;
    if (bitsPerSample != 1 && bitsPerSample != 2 && bitsPerSample != 4 && bitsPerSample != 8)
        return nullptr;
    if (samplesPerPixel < 1 || samplesPerPixel > MaximumPlanes)
        return nullptr;
    const int colorSamples = colorSamplesOf(colorSpaceName);
    // Extra samples are allowed: RGB without alpha may have four, and the conversion then ignores
    // the fourth.
    if (colorSamples == 0 || samplesPerPixel < colorSamples + (hasAlpha ? 1 : 0))
        return nullptr;

    const int computedBitsPerPixel = isPlanar ? bitsPerSample : bitsPerSample * samplesPerPixel;
    if (bitsPerPixel != 0 && bitsPerPixel != computedBitsPerPixel)
        return nullptr;

    // All sizes in 64 bits first: a row must fit an int, the block a qsizetype.
    const qint64 minimumBytesPerRow = (qint64(pixelsWide) * computedBitsPerPixel + 7) / 8;
    if (minimumBytesPerRow > std::numeric_limits<int>::max())
        return nullptr;
    if (bytesPerRow == 0)
        bytesPerRow = int(minimumBytesPerRow);
    if (bytesPerRow < minimumBytesPerRow)
        return nullptr;
    const int planes = isPlanar ? samplesPerPixel : 1;
    // The limit is divided rather than the sizes multiplied, so the check itself cannot overflow.
    const qint64 limit = std::numeric_limits<qsizetype>::max() / planes;
    if (qint64(bytesPerRow) > limit / pixelsHigh)
        return nullptr;
    const size_t total = size_t(bytesPerRow) * size_t(pixelsHigh) * size_t(planes);

    // calloc: no exception when a large scan does not fit, and zeroed pages cost nothing until used.
    auto* data = static_cast<unsigned char*>(std::calloc(total, 1));
    if (data == nullptr)
        return nullptr;
    adviseHugePages(data, total);

    std::shared_ptr<BitmapImageRep> rep(new (std::nothrow) BitmapImageRep);
    if (!rep) {
        std::free(data);
        return nullptr;
    }
    // From here on the rep owns the block; until now a failure had to free it by hand.
    rep->m_data.reset(data);
    rep->m_pixelsWide = pixelsWide;
    rep->m_pixelsHigh = pixelsHigh;
    rep->m_bitsPerSample = bitsPerSample;
    rep->m_samplesPerPixel = samplesPerPixel;
    rep->m_hasAlpha = hasAlpha;
    rep->m_isPlanar = isPlanar;
    rep->m_colorSpaceName = colorSpaceName;
    rep->m_bytesPerRow = bytesPerRow;
    rep->m_bitsPerPixel = computedBitsPerPixel;
    rep->setSize(QSizeF(pixelsWide, pixelsHigh));
    return rep;
}

int BitmapImageRep::colorSamples() const
{
    return colorSamplesOf(m_colorSpaceName);
}

void BitmapImageRep::getBitmapDataPlanes(unsigned char* planes[MaximumPlanes])
{
    // Entries past the last plane become null, so the caller's array holds no stale pointers.
    for (int k = 0; k < MaximumPlanes; ++k)
        planes[k] = k < numberOfPlanes() ? m_data.get() + k * bytesPerPlane() : nullptr;
}

QImage BitmapImageRep::toQImage() const
{
    return toQImageRows(0, m_pixelsHigh);
}

QImage BitmapImageRep::toQImageRows(int firstRow, int rowCount) const
{
    const int w = m_pixelsWide;
    const int h = rowCount;
    const qsizetype stride = m_bytesPerRow;
    const qsizetype plane = bytesPerPlane();
    // The start of firstRow in the first plane. The planes follow one another with the same
    // layout, so adding k * plane reaches the same row of plane k. firstRow and rowCount must lie
    // within the picture.
    const unsigned char* base = m_data.get() + firstRow * stride;
    const bool black = m_colorSpaceName == NSCalibratedBlackColorSpace;
    const int colors = colorSamples();

    // create counts alpha as a sample of its own, so a single sample means there is no alpha, and
    // planar and packed data look the same.
    if (colors == 1 && m_samplesPerPixel == 1) {
        if (m_bitsPerSample == 1) {
            QImage image = newImage(w, h, QImage::Format_Mono);
            if (image.isNull())
                return {};
            const QRgb ink = qRgb(0, 0, 0), paper = qRgb(255, 255, 255);
            // The bits are copied unchanged and the table gives them their meaning: a 1 is black
            // in the black space and white in the white space.
            image.setColorTable(black ? QList<QRgb>{paper, ink} : QList<QRgb>{ink, paper});
            const size_t rowBytes = (size_t(w) + 7) / 8;
            // Copied row by row, since the stride of the store may differ from QImage's aligned
            // rows.
            for (int y = 0; y < h; ++y)
                std::memcpy(image.scanLine(y), base + y * stride, rowBytes);
            return image;
        }
        QImage image = newImage(w, h, QImage::Format_Grayscale8);
        if (image.isNull())
            return {};
        if (m_bitsPerSample == 8) {
            for (int y = 0; y < h; ++y) {
                const unsigned char* src = base + y * stride;
                unsigned char* dst = image.scanLine(y);
                if (black) {
                    for (int x = 0; x < w; ++x)
                        dst[x] = 255 - src[x];
                } else {
                    std::memcpy(dst, src, size_t(w));
                }
            }
            return image;
        }
        // 2- and 4-bit grey through a table of the few values there are.
        const int bits = m_bitsPerSample;
        // For 4 bits max is 15, so v = 3 gives 3 * 255 / 15 = 51, or 204 in the black space, where
        // 0 is paper. The 4-bit case fills the 16 entries of the table.
        const int max = (1 << bits) - 1;
        unsigned char lut[16];
        for (int v = 0; v <= max; ++v)
            lut[v] = static_cast<unsigned char>(black ? 255 - v * 255 / max : v * 255 / max);
        for (int y = 0; y < h; ++y) {
            const unsigned char* src = base + y * stride;
            unsigned char* dst = image.scanLine(y);
            for (int x = 0; x < w; ++x) {
                const qsizetype bit = qsizetype(x) * bits;
                dst[x] = lut[(src[bit >> 3] >> (8 - bits - int(bit & 7))) & max];
            }
        }
        return image;
    }

    if (colors == 3 && m_bitsPerSample == 8 && m_samplesPerPixel <= 4) {
        const bool alpha = m_hasAlpha && m_samplesPerPixel == 4;
        // Samples are copied as they are, so the stored colours count as already multiplied by
        // alpha. A fourth sample that is not alpha is dropped, which leaves three bytes a pixel.
        QImage image = newImage(w, h, alpha ? QImage::Format_RGBA8888_Premultiplied : QImage::Format_RGB888);
        if (image.isNull())
            return {};
        const int spp = m_samplesPerPixel;
        for (int y = 0; y < h; ++y) {
            const unsigned char* src = base + y * stride;
            unsigned char* dst = image.scanLine(y);
            if (!m_isPlanar && (spp == 3 || alpha)) {
                std::memcpy(dst, src, size_t(w) * size_t(spp));
            } else if (!m_isPlanar) {
                for (int x = 0; x < w; ++x, src += 4, dst += 3) {
                    dst[0] = src[0];
                    dst[1] = src[1];
                    dst[2] = src[2];
                }
            } else {
                const unsigned char* r = src;
                const unsigned char* g = src + plane;
                const unsigned char* b = src + 2 * plane;
                if (alpha) {
                    const unsigned char* a = src + 3 * plane;
                    for (int x = 0; x < w; ++x, dst += 4) {
                        dst[0] = r[x];
                        dst[1] = g[x];
                        dst[2] = b[x];
                        dst[3] = a[x];
                    }
                } else {
                    for (int x = 0; x < w; ++x, dst += 3) {
                        dst[0] = r[x];
                        dst[1] = g[x];
                        dst[2] = b[x];
                    }
                }
            }
        }
        return image;
    }

    // Anything else the store can hold (grey with alpha, packed RGB, five samples): sample by
    // sample. No scan comes this way.
    QImage image = newImage(w, h, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return {};
    const int spp = m_samplesPerPixel;
    const int bits = m_bitsPerSample;
    for (int y = 0; y < h; ++y) {
        const unsigned char* row = base + y * stride;
        auto* dst = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < w; ++x) {
            // Planar data has sample s of pixel x at index x of plane s. In packed data with spp
            // 2, sample 1 of pixel 3 has index 3 * 2 + 1 = 7.
            auto sample = [&](int s) {
                return m_isPlanar ? packedSample(row + s * plane, x, bits)
                                  : packedSample(row, qsizetype(x) * spp + s, bits);
            };
            const int a = m_hasAlpha ? sample(spp - 1) : 255;
            int r, g, b;
            if (colors == 1) {
                // A premultiplied colour may not exceed its alpha, hence the min. In the black
                // space the sample is ink and is taken off the alpha: a = 100 and ink 30 give a
                // grey of 70.
                r = g = b = black ? a - std::min(sample(0), a) : std::min(sample(0), a);
            } else {
                r = std::min(sample(0), a);
                g = std::min(sample(1), a);
                b = std::min(sample(2), a);
            }
            dst[x] = qRgba(r, g, b, a);
        }
    }
    return image;
}

bool BitmapImageRep::drawInRect(QPainter& painter, const QRectF& rect) const
{
    if (!painter.isActive() || rect.isEmpty())
        return false;
    const RowRange rows = visibleRows(painter, rect, m_pixelsHigh);
    // Having nothing visible to draw counts as success; failing to get memory for the band does
    // not.
    if (rows.count == 0)
        return true;
    const QImage band = toQImageRows(rows.first, rows.count);
    if (band.isNull())
        return false;
    drawBand(painter, rect, m_pixelsHigh, rows, band, 0);
    return true;
}

QByteArray BitmapImageRep::TIFFRepresentation() const
{
    return TIFFRepresentationUsingCompressionFactor(TIFFCompressionNone, DefaultFactor);
}

QByteArray BitmapImageRep::TIFFRepresentationUsingCompressionFactor(int compression, float factor) const
{
    return TIFFWriter(compression, factor).toByteArray({this});
}

QByteArray BitmapImageRep::TIFFRepresentationOfImageRepsInArrayUsingCompressionFactor(
    const QList<std::shared_ptr<BitmapImageRep>>& reps, int compression, float factor)
{
    // The raw pointers are borrowed; reps keeps the pages alive until the writer returns.
    QList<const BitmapImageRep*> pages;
    for (const auto& rep : reps)
        pages.append(rep.get());
    return TIFFWriter(compression, factor).toByteArray(pages);
}

bool BitmapImageRep::writeTIFFOfImageRepsInArrayToFile(const QList<std::shared_ptr<BitmapImageRep>>& reps,
                                                       const QString& path, int compression, float factor)
{
    QList<const BitmapImageRep*> pages;
    for (const auto& rep : reps)
        pages.append(rep.get());
    return TIFFWriter(compression, factor).toFile(pages, path);
}

bool BitmapImageRep::writeTIFFToFile(const QString& path, int compression, float factor) const
{
    return TIFFWriter(compression, factor).toFile({this}, path);
}

int BitmapImageRep::JPEGQualityForFactor(float factor)
{
    // NaN is replaced first, since clamp would let it through and rounding it gives no defined
    // result. A factor of 0 gives quality 100, 127.5 gives 50, and 255 gives 0, which is raised to
    // 1.
    const double f = std::isnan(factor) ? 0.0 : std::clamp(double(factor), 0.0, 255.0);
    return int(std::clamp(std::lround(100.0 - f * 100.0 / 255.0), 1L, 100L));
}

QList<std::shared_ptr<BitmapImageRep>> BitmapImageRep::imageRepsWithData(const QByteArray& data,
                                                                         ReadError* error, QString* detail)
{
    return TIFFReader::read(data, error, detail);
}

QList<std::shared_ptr<BitmapImageRep>>
BitmapImageRep::imageRepsWithContentsOfFile(const QString& path, ReadError* error, QString* detail)
{
    return TIFFReader::readFile(path, error, detail);
}

qint64 BitmapImageRep::maximumDecodedBytes()
{
    // Relaxed order is enough: the limit is a lone number that publishes no other data.
    return s_maximumDecodedBytes.load(std::memory_order_relaxed);
}

void BitmapImageRep::setMaximumDecodedBytes(qint64 bytes)
{
    // Zero or a negative value restores the default.
    s_maximumDecodedBytes.store(bytes > 0 ? bytes : DefaultMaximumDecodedBytes, std::memory_order_relaxed);
}
