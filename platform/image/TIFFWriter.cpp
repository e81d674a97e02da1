#include "platform/image/TIFFWriter.h"

#include "platform/image/BitmapImageRep.h"
#include "platform/image/ColorSpaceNames.h"
#include "platform/image/HugePages.h"
#include "platform/image/SaveTemporary.h"
#include "platform/image/TIFFSession.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

namespace {

// The published codes callers pass.
constexpr int CodeNone = 1;
constexpr int CodeLZW = 5;
constexpr int CodeOldJPEG = 6; // written as new-style JPEG: libtiff cannot write the old form
constexpr int CodeJPEG = 7;
constexpr int CodeDeflate = 8;
constexpr int CodePackBits = 32773;
constexpr int CodeOldDeflate = 32946;

// Strips of about this size keep libtiff's per-strip work small against the encoding itself while
// the encoder's buffers stay in the cache.
constexpr qsizetype TargetStripBytes = 256 * 1024;
// Rows of one JPEG MCU: 8, or 16 with the 2 × 2 chroma subsampling of YCbCr.
constexpr int JPEGBlockRows = 8;
constexpr int JPEGYCbCrBlockRows = 16;
constexpr double PointsPerInch = 72.0;
// Room for the header and directory of each page in the first guess of the output size.
constexpr qsizetype DirectoryReserve = 4096;

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};

uint16_t codecFor(int compression)
{
    switch (compression) {
    case CodeNone:
        return COMPRESSION_NONE;
    case CodeLZW:
        return COMPRESSION_LZW;
    case CodeOldJPEG:
    case CodeJPEG:
        return COMPRESSION_JPEG;
    case CodeDeflate:
    case CodeOldDeflate:
        return COMPRESSION_ADOBE_DEFLATE;
    case CodePackBits:
        return COMPRESSION_PACKBITS;
    default:
        return 0;
    }
}

float resolution(int pixels, qreal points)
{
    const double dpi = pixels * PointsPerInch / points;
    return std::isfinite(dpi) && dpi > 0 ? float(dpi) : float(PointsPerInch);
}

} // namespace

TIFFWriter::TIFFWriter(int compression, float factor)
    : m_codec(codecFor(compression)), m_quality(BitmapImageRep::JPEGQualityForFactor(factor))
{}

uint32_t TIFFWriter::rowsPerStrip(qsizetype rowBytes, int height, int rowMultiple)
{
    qsizetype rows = std::max<qsizetype>(1, TargetStripBytes / std::max<qsizetype>(rowBytes, 1));
    if (rowMultiple > 1)
        rows = (rows + rowMultiple - 1) / rowMultiple * rowMultiple;
    return uint32_t(std::min<qsizetype>(rows, height));
}

qsizetype TIFFWriter::estimatedSize(const QList<const BitmapImageRep*>& pages) const
{
    qsizetype raw = 0;
    for (const BitmapImageRep* page : pages)
        raw += page->totalBytes() + DirectoryReserve;
    // Typical ratios for scans; the output grows past the guess when needed.
    switch (m_codec) {
    case COMPRESSION_NONE:
    case COMPRESSION_PACKBITS:
        return raw;
    case COMPRESSION_JPEG:
        return raw / 8;
    default:
        return raw / 2;
    }
}

QByteArray TIFFWriter::toByteArray(const QList<const BitmapImageRep*>& pages) const
{
    if (!isValid() || pages.isEmpty())
        return {};
    QByteArray out;
    TIFFSession session;
    TIFF* tiff = session.openForWriting(&out, estimatedSize(pages));
    // Uncompressed output has a known size and never moves; a growing buffer is better left in
    // small pages, which the kernel moves without copying.
    if (tiff && m_codec == COMPRESSION_NONE)
        adviseHugePages(out.data(), size_t(out.capacity()));
    const bool written = tiff && writePages(tiff, pages);
    if (!session.close() || !written)
        return {};
    // Give back a reserve the compression did not need.
    if (out.capacity() - out.size() > out.size() / 8)
        out.squeeze();
    return out;
}

bool TIFFWriter::toFile(const QList<const BitmapImageRep*>& pages, const QString& path) const
{
    if (!isValid() || pages.isEmpty() || path.isEmpty())
        return false;
    SaveTemporary temporary(path);
    if (!temporary.open())
        return false;
    // The session closes its own descriptor; the temporary keeps its lock until the rename.
    const int fd = ::fcntl(temporary.handle(), F_DUPFD_CLOEXEC, 0);
    if (fd < 0)
        return false;
    TIFFSession session;
    TIFF* tiff = session.openFileForWriting(fd);
    bool ok = tiff && writePages(tiff, pages);
    ok = ok && session.syncFile();
    ok = session.close() && ok;
    return ok && temporary.commit();
}

bool TIFFWriter::toFileDescriptor(const QList<const BitmapImageRep*>& pages, int fd,
                                  const StripWritten& stripWritten) const
{
    if (!isValid() || pages.isEmpty() || fd < 0)
        return false;
    // The session closes the descriptor it is given: it gets a duplicate.
    const int own = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (own < 0)
        return false;
    TIFFSession session;
    TIFF* tiff = session.openFileForWriting(own);
    const bool written = tiff && writePages(tiff, pages, stripWritten);
    return session.close() && written;
}

bool TIFFWriter::writePages(TIFF* tiff, const QList<const BitmapImageRep*>& pages,
                            const StripWritten& stripWritten) const
{
    for (int i = 0; i < pages.size(); ++i) {
        if (pages[i] == nullptr || !writePage(tiff, *pages[i], i, int(pages.size()), stripWritten))
            return false;
    }
    return true;
}

bool TIFFWriter::writePage(TIFF* tiff, const BitmapImageRep& page, int index, int count,
                           const StripWritten& stripWritten) const
{
    const int width = page.pixelsWide(), height = page.pixelsHigh();
    const int spp = page.samplesPerPixel();
    const int colors = page.colorSamples();
    const bool planar = page.isPlanar() && spp > 1;
    // JPEG needs 8-bit samples: packed pages are written with LZW instead.
    const uint16_t codec =
        m_codec == COMPRESSION_JPEG && page.bitsPerSample() != 8 ? COMPRESSION_LZW : m_codec;
    const bool jpeg = codec == COMPRESSION_JPEG;

    uint16_t photometric = PHOTOMETRIC_RGB;
    if (colors == 1)
        photometric = page.colorSpaceName() == NSCalibratedBlackColorSpace ? PHOTOMETRIC_MINISWHITE
                                                                           : PHOTOMETRIC_MINISBLACK;
    // RGB JPEG as YCbCr with libjpeg converting, as libtiff's tools write it; planes and a fourth
    // sample are encoded as they are.
    const bool ycbcr = jpeg && colors == 3 && spp == 3 && !planar;
    if (ycbcr)
        photometric = PHOTOMETRIC_YCBCR;

    bool ok =
        TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, uint32_t(width)) &&
        TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, uint32_t(height)) &&
        TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, uint16_t(page.bitsPerSample())) &&
        TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, uint16_t(spp)) &&
        TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, planar ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG) &&
        TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, photometric) &&
        TIFFSetField(tiff, TIFFTAG_COMPRESSION, codec) &&
        TIFFSetField(tiff, TIFFTAG_XRESOLUTION, resolution(width, page.size().width())) &&
        TIFFSetField(tiff, TIFFTAG_YRESOLUTION, resolution(height, page.size().height())) &&
        TIFFSetField(tiff, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    // Scans change little from one pixel to the next: LZW codes the differences far better than
    // the samples (about half the size for a colour page). Every reader decodes the predictor;
    // it is defined for whole-byte samples only.
    if (ok && codec == COMPRESSION_LZW && page.bitsPerSample() == 8)
        ok = TIFFSetField(tiff, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
    if (ok && jpeg)
        ok = TIFFSetField(tiff, TIFFTAG_JPEGQUALITY, m_quality) &&
             (!ycbcr || TIFFSetField(tiff, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB));
    if (ok && spp > colors) {
        uint16_t extra[BitmapImageRep::MaximumPlanes] = {};
        const int extraCount = spp - colors;
        for (int i = 0; i < extraCount; ++i)
            extra[i] = EXTRASAMPLE_UNSPECIFIED;
        if (page.hasAlpha())
            extra[extraCount - 1] = EXTRASAMPLE_ASSOCALPHA;
        ok = TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, uint16_t(extraCount), extra);
    }
    if (ok && count > 1)
        ok = TIFFSetField(tiff, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE) &&
             TIFFSetField(tiff, TIFFTAG_PAGENUMBER, uint16_t(index), uint16_t(count));

    const qsizetype rowBytes = (qsizetype(width) * page.bitsPerPixel() + 7) / 8;
    const int blockRows = !jpeg ? 1 : ycbcr ? JPEGYCbCrBlockRows : JPEGBlockRows;
    const uint32_t stripRows = rowsPerStrip(rowBytes, height, blockRows);
    ok = ok && TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, stripRows);
    if (!ok)
        return false;

    // Padded rows are packed strip by strip into one buffer; unpadded strips go from the store.
    const bool padded = page.bytesPerRow() != rowBytes;
    std::unique_ptr<unsigned char, FreeDeleter> packed;
    if (padded) {
        packed.reset(static_cast<unsigned char*>(std::malloc(size_t(rowBytes) * stripRows)));
        if (!packed)
            return false;
    }
    // libtiff leaves the data it is handed alone: 8-bit and packed samples need no byte swapping,
    // and the predictor differences a copy of each strip. So the store is passed as it is.
    auto* data = const_cast<unsigned char*>(page.bitmapData());
    const qsizetype stride = page.bytesPerRow();
    const int planes = planar ? spp : 1;
    const uint32_t stripsPerPlane = (uint32_t(height) + stripRows - 1) / stripRows;
    for (int p = 0; p < planes; ++p) {
        unsigned char* plane = data + p * page.bytesPerPlane();
        for (uint32_t s = 0; s < stripsPerPlane; ++s) {
            const uint32_t row = s * stripRows;
            const uint32_t rows = std::min(stripRows, uint32_t(height) - row);
            unsigned char* strip = plane + qsizetype(row) * stride;
            const unsigned char* const stored = strip;
            if (padded) {
                for (uint32_t r = 0; r < rows; ++r)
                    std::memcpy(packed.get() + qsizetype(r) * rowBytes, strip + qsizetype(r) * stride,
                                size_t(rowBytes));
                strip = packed.get();
            }
            const uint32_t index = uint32_t(p) * stripsPerPlane + s;
            const tmsize_t bytes = tmsize_t(rows) * rowBytes;
            // Uncompressed strips are their own encoding: handed to the output without the copy
            // into libtiff's buffer.
            const tmsize_t done = codec == COMPRESSION_NONE
                                      ? TIFFWriteRawStrip(tiff, index, strip, bytes)
                                      : TIFFWriteEncodedStrip(tiff, index, strip, bytes);
            if (done != bytes)
                return false;
            if (stripWritten)
                stripWritten(stored, qsizetype(rows) * stride);
        }
    }
    return TIFFWriteDirectory(tiff) == 1;
}
