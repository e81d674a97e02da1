/*
 * Turns a TIFF, from memory or from a file, into a list of upright bitmap pages with libtiff; when
 * one page fails, the list comes back empty. read and readFile open a session and lend its handle
 * to a short-lived reader, which walks the directories in file order. readDirectory checks the
 * tags of the current directory and picks a way by its colour model: straight decoding into the
 * page, palette expansion, or libtiff's RGBA conversion; then it sets the physical size and turns
 * the page upright. The tag lookups and decoders work on whichever directory the shared handle
 * stands at, so a page must be finished before the walk moves on. Failures go through fail or
 * unsupported, which keep the first error, so an outer, vaguer error cannot replace an inner one.
 */
#include "platform/image/TIFFReader.h"

#include "platform/image/ColorSpaceNames.h"
#include "platform/image/TIFFSession.h"

#include <QFile>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <limits>

namespace {

// Pages of one file together may take this many times the limit of one page.
constexpr qint64 PagesPerLimit = 4;
// The RGBA conversion works in bands of about this many bytes of 32-bit pixels.
constexpr qint64 RGBABandBytes = 4 << 20;
constexpr double PointsPerInch = 72.0;
constexpr double CentimetresPerInch = 2.54;
// An index has at most 8 bits (readDirectory refuses deeper samples), so 256 entries hold the
// largest colour map.
constexpr int MaximumPaletteEntries = 256;

// For the tile and raster buffers, which come from malloc: sizes taken from a file may not be
// available, and malloc reports that with null, which is tested, where new would throw.
struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};

// Unassociated alpha read from a file is turned into the associated alpha the store holds:
// each colour sample becomes c × a ÷ 255 rounded to the nearest (never a tie: 255 is odd). The
// page has 8-bit samples, alpha last, and rows without padding.
void premultiply(BitmapImageRep& page)
{
    unsigned char* planes[BitmapImageRep::MaximumPlanes];
    page.getBitmapDataPlanes(planes);
    const qsizetype pixels = qsizetype(page.pixelsWide()) * page.pixelsHigh();
    const int spp = page.samplesPerPixel();
    const int colors = spp - 1;
    // The added 127 rounds the division to the nearest: c = 200 with a = 128 gives (25600 + 127) /
    // 255 = 100, the exact value being 100.39. With a = 255 the colour is unchanged, with a = 0 it
    // becomes 0.
    auto mul = [](unsigned char c, unsigned char a) {
        return static_cast<unsigned char>((unsigned(c) * a + 127) / 255);
    };
    // Planar pages have alpha in a plane of its own, the last one; otherwise it is the last sample
    // of each pixel. Alpha itself is not changed in either case, as the inner loops stop before
    // it.
    if (page.isPlanar()) {
        for (qsizetype i = 0; i < pixels; ++i)
            for (int s = 0; s < colors; ++s)
                planes[s][i] = mul(planes[s][i], planes[colors][i]);
    } else {
        unsigned char* p = planes[0];
        for (qsizetype i = 0; i < pixels; ++i, p += spp)
            for (int s = 0; s < colors; ++s)
                p[s] = mul(p[s], p[colors]);
    }
}

// Whether the first extra sample is alpha, and of which kind.
uint16_t alphaKind(uint16_t extraCount, const uint16_t* extraSamples)
{
    // No ExtraSamples tag means the additional sample has no stated meaning. The callers then keep
    // it as an ordinary sample and do not multiply by it.
    if (extraCount == 0 || extraSamples == nullptr)
        return EXTRASAMPLE_UNSPECIFIED;
    // Only the first extra sample counts. In grey pages of 2 samples and RGB pages of 4 it is also
    // the last sample of the pixel, which is where premultiply looks for alpha.
    return extraSamples[0] == EXTRASAMPLE_ASSOCALPHA || extraSamples[0] == EXTRASAMPLE_UNASSALPHA
               ? extraSamples[0]
               : EXTRASAMPLE_UNSPECIFIED;
}

} // namespace

QList<TIFFReader::Page> TIFFReader::read(const QByteArray& data, ReadError* error, QString* detail)
{
    TIFFSession session;
    TIFF* tiff = session.openForReading(data);
    if (tiff == nullptr) {
        if (error)
            *error = ReadError::Unreadable;
        return {};
    }
    // The reader only borrows the handle. The session is a local of this function and so outlives
    // the reader, and readAllDirectories closes it to learn whether the file was sound.
    return TIFFReader(tiff).readAllDirectories(session, error, detail);
}

QList<TIFFReader::Page> TIFFReader::readFile(const QString& path, ReadError* error, QString* detail)
{
    // Read through the descriptor, not a mapping: a file cut short by someone else while we read
    // it gives a read error rather than a bus error.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    TIFFSession session;
    // The "m" in the mode tells libtiff not to map the file into memory.
    TIFF* tiff = fd >= 0 ? session.openFileDescriptor(fd, "rm") : nullptr;
    if (tiff == nullptr) {
        if (error)
            *error = ReadError::Unreadable;
        return {};
    }
    return TIFFReader(tiff).readAllDirectories(session, error, detail);
}

TIFFReader::TIFFReader(TIFF* tiff) : m_tiff(tiff) {}

QList<TIFFReader::Page> TIFFReader::readAllDirectories(TIFFSession& session, ReadError* error,
                                                       QString* detail)
{
    QList<Page> pages;
    // makePage limits each page by itself; this second limit stops a file of many pages that are
    // each acceptable from filling memory together.
    const qint64 totalLimit = BitmapImageRep::maximumDecodedBytes() * PagesPerLimit;
    qint64 total = 0;
    bool skipped = false;
    do {
        // Thumbnails and masks that other programs put beside the pages are not read at all: one
        // in a format this program cannot hold does not cost the file its pages.
        if (isAuxiliaryDirectory()) {
            // The continue goes to the loop's condition, which moves on to the next directory. The
            // page number is not raised, so messages count only the real pages.
            skipped = true;
            continue;
        }
        ++m_pageNumber;
        Page page = readDirectory();
        if (page) {
            // The page is already decoded when it is added up, so the total can pass the limit by
            // up to one page before reading stops.
            total += page->totalBytes();
            if (total > totalLimit)
                page = fail(ReadError::TooLarge);
        }
        // One bad page costs the whole list: a caller gets all the pages or an error, not a
        // shortened document that looks complete.
        if (!page) {
            pages.clear();
            break;
        }
        pages.append(std::move(page));
    } while (TIFFReadDirectory(m_tiff));

    // Nothing but such directories: the first of them is the picture there is.
    if (pages.isEmpty() && skipped && m_error == ReadError::None) {
        // The walk has left the handle at the last directory, so the first one is selected again.
        // It is now the picture, and messages call it page 1.
        m_pageNumber = 1;
        Page page = TIFFSetDirectory(m_tiff, 0) ? readDirectory() : fail(ReadError::Unreadable);
        if (page)
            pages.append(std::move(page));
    }

    // A directory chain that breaks off, or a decoder that complained, means the file is damaged:
    // nothing of it is taken.
    if (!session.close() && m_error == ReadError::None) {
        // close() stands first in the condition so that it runs even after a page has failed. Its
        // verdict only counts when there is no error yet; a more exact one from a page stays.
        m_error = ReadError::Unreadable;
        pages.clear();
    }
    if (error)
        *error = m_error;
    // The detail goes only with UnsupportedFormat, the one error whose text names the page and
    // what it has; for success or another error it is emptied.
    if (detail)
        *detail = m_error == ReadError::UnsupportedFormat ? m_detail : QString();
    return pages;
}

// A reduced-resolution copy of another directory (a thumbnail or preview) or a transparency mask;
// "one page of many" is a page like any other. Files older than NewSubfileType say the same with
// the SubfileType tag.
bool TIFFReader::isAuxiliaryDirectory() const
{
    // The newer tag is a set of bits, so either of the two bits is enough, whatever else is set.
    // When the tag is present it decides alone and the old one is not asked.
    uint32_t subfileType = 0;
    if (TIFFGetField(m_tiff, TIFFTAG_SUBFILETYPE, &subfileType))
        return (subfileType & (FILETYPE_REDUCEDIMAGE | FILETYPE_MASK)) != 0;
    // The old tag is a plain number rather than a set of bits, hence the comparison for equality.
    uint16_t oldSubfileType = 0;
    if (TIFFGetField(m_tiff, TIFFTAG_OSUBFILETYPE, &oldSubfileType))
        return oldSubfileType == OFILETYPE_REDUCEDIMAGE;
    return false;
}

TIFFReader::Page TIFFReader::fail(ReadError error)
{
    // The first error stays. Callers depend on this: they answer a failed makePage or decode alike
    // with fail(Unreadable), and a TooLarge recorded further in still reaches the user. The null
    // result lets a caller return the call itself.
    if (m_error == ReadError::None)
        m_error = error;
    return nullptr;
}

TIFFReader::Page TIFFReader::unsupported(const QString& what)
{
    // The text is written only while no error is recorded, before fail records this one, so that
    // detail and error belong to the same failure.
    if (m_error == ReadError::None)
        m_detail = QStringLiteral("Page %1 has %2.").arg(m_pageNumber).arg(what);
    return fail(ReadError::UnsupportedFormat);
}

// Creates a page after checking its decoded size against the limit for one page. Width, height and
// samplesPerPixel must be above zero, which readDirectory has made sure of; height and the number
// of planes are divisors here.
TIFFReader::Page TIFFReader::makePage(int width, int height, int bitsPerSample, int samplesPerPixel,
                                      bool hasAlpha, bool isPlanar, const QString& colorSpaceName)
{
    // A row is rounded up to whole bytes: 10 pixels of 1 bit take (10 + 7) / 8 = 2 bytes. In a
    // planar page a row holds one sample per pixel, and the planes are counted separately.
    const qint64 bitsPerPixel = isPlanar ? bitsPerSample : qint64(bitsPerSample) * samplesPerPixel;
    const qint64 rowBytes = (qint64(width) * bitsPerPixel + 7) / 8;
    const qint64 planes = isPlanar ? samplesPerPixel : 1;
    const qint64 limit = BitmapImageRep::maximumDecodedBytes();
    // Dividing the limit gives the same answer as comparing rowBytes × height × planes with it,
    // but cannot overflow on huge dimensions.
    if (rowBytes > limit / height / planes)
        return fail(ReadError::TooLarge);
    Page page = BitmapImageRep::create(width, height, bitsPerSample, samplesPerPixel, hasAlpha, isPlanar,
                                       colorSpaceName);
    if (!page)
        return fail(ReadError::TooLarge);
    return page;
}

// Reads the directory the handle stands at. The checks common to all colour models come first, so
// the branches below can count on positive dimensions that fit an int, unsigned samples of 1, 2, 4
// or 8 bits, at least one sample per pixel and a compression that libtiff has a decoder for.
TIFFReader::Page TIFFReader::readDirectory()
{
    uint32_t width = 0, height = 0;
    if (!TIFFGetField(m_tiff, TIFFTAG_IMAGEWIDTH, &width) ||
        !TIFFGetField(m_tiff, TIFFTAG_IMAGELENGTH, &height) || width == 0 || height == 0)
        return fail(ReadError::Unreadable);
    // The bitmap and the loops use int for dimensions, while the tags hold 32 unsigned bits; a
    // larger value would turn negative in the casts below.
    if (width > uint32_t(std::numeric_limits<int>::max()) ||
        height > uint32_t(std::numeric_limits<int>::max()))
        return fail(ReadError::TooLarge);

    uint16_t bitsPerSample = 1, samplesPerPixel = 1, planarConfig = PLANARCONFIG_CONTIG;
    uint16_t sampleFormat = SAMPLEFORMAT_UINT, compression = COMPRESSION_NONE, photometric = 0;
    uint16_t extraCount = 0;
    uint16_t* extraSamples = nullptr;
    TIFFGetFieldDefaulted(m_tiff, TIFFTAG_BITSPERSAMPLE, &bitsPerSample);
    TIFFGetFieldDefaulted(m_tiff, TIFFTAG_SAMPLESPERPIXEL, &samplesPerPixel);
    TIFFGetFieldDefaulted(m_tiff, TIFFTAG_PLANARCONFIG, &planarConfig);
    TIFFGetFieldDefaulted(m_tiff, TIFFTAG_SAMPLEFORMAT, &sampleFormat);
    TIFFGetFieldDefaulted(m_tiff, TIFFTAG_COMPRESSION, &compression);
    TIFFGetFieldDefaulted(m_tiff, TIFFTAG_EXTRASAMPLES, &extraCount, &extraSamples);
    // Without the tag the colour model is guessed from the number of samples: three or more are
    // taken as RGB, fewer as grey with 0 as black.
    if (!TIFFGetField(m_tiff, TIFFTAG_PHOTOMETRIC, &photometric))
        photometric = samplesPerPixel >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;

    if (sampleFormat != SAMPLEFORMAT_UINT && sampleFormat != SAMPLEFORMAT_VOID)
        return unsupported(sampleFormat == SAMPLEFORMAT_IEEEFP ? QStringLiteral("floating-point samples")
                           : sampleFormat == SAMPLEFORMAT_INT
                               ? QStringLiteral("signed samples")
                               : QStringLiteral("complex or undefined samples"));
    if (bitsPerSample != 1 && bitsPerSample != 2 && bitsPerSample != 4 && bitsPerSample != 8)
        return unsupported(QStringLiteral("%1 bits per sample; 1, 2, 4 or 8 can be read").arg(bitsPerSample));
    if (samplesPerPixel == 0)
        return fail(ReadError::Unreadable);
    if (!TIFFIsCODECConfigured(compression))
        return unsupported(
            QStringLiteral("a compression this program cannot read (code %1)").arg(compression));

    // With a single sample, separate planes and packed pixels are the same layout, so such a page
    // is treated as packed.
    const bool planar = planarConfig == PLANARCONFIG_SEPARATE && samplesPerPixel > 1;
    const int w = int(width), h = int(height);
    Page page;

    switch (photometric) {
    case PHOTOMETRIC_MINISWHITE:
    case PHOTOMETRIC_MINISBLACK: {
        // The samples are stored as they are. Where 0 means white, the page gets the black colour
        // space, in which a higher value is darker, instead of having its samples inverted.
        const QString space =
            photometric == PHOTOMETRIC_MINISWHITE ? NSCalibratedBlackColorSpace : NSCalibratedWhiteColorSpace;
        if (samplesPerPixel == 1) {
            page = makePage(w, h, bitsPerSample, 1, false, false, space);
            if (!page || !decode(*page))
                return fail(ReadError::Unreadable);
            break;
        }
        // Grey with alpha (or with one sample carried along): 8-bit samples only, as for RGB.
        if (samplesPerPixel != 2 || bitsPerSample != 8)
            return unsupported(
                QStringLiteral("grey with %1 samples of %2 bits per pixel; grey with alpha is read "
                               "with 8 bits")
                    .arg(samplesPerPixel)
                    .arg(bitsPerSample));
        const uint16_t alpha = alphaKind(extraCount, extraSamples);
        // A second sample that is not marked as alpha still gets its place in the page, but
        // hasAlpha is false and it does not affect the grey.
        page = makePage(w, h, 8, 2, alpha != EXTRASAMPLE_UNSPECIFIED, planar, space);
        if (!page || !decode(*page))
            return fail(ReadError::Unreadable);
        if (alpha == EXTRASAMPLE_UNASSALPHA)
            premultiply(*page);
        break;
    }

    case PHOTOMETRIC_MASK:
        // A transparency mask on its own: its set bits (the parts of the picture it lets through)
        // are shown black.
        if (samplesPerPixel != 1 || bitsPerSample != 1)
            return unsupported(QStringLiteral("a transparency mask of %1 samples of %2 bits")
                                   .arg(samplesPerPixel)
                                   .arg(bitsPerSample));
        page = makePage(w, h, 1, 1, false, false, NSCalibratedBlackColorSpace);
        if (!page || !decode(*page))
            return fail(ReadError::Unreadable);
        break;

    case PHOTOMETRIC_PALETTE: {
        if (samplesPerPixel != 1)
            return unsupported(QStringLiteral("a palette with %1 samples per pixel").arg(samplesPerPixel));
        // The indices are decoded into a page of their own, as if they were grey, so that the
        // strip and tile decoders need not know about palettes. The page is dropped once its
        // colours have been looked up.
        Page indices = makePage(w, h, bitsPerSample, 1, false, false, NSCalibratedWhiteColorSpace);
        if (!indices || !decode(*indices))
            return fail(ReadError::Unreadable);
        // A missing colour map gives null without a recorded error, which the fail below turns
        // into Unreadable. If the RGB page was too large, that error is already recorded and
        // stays.
        page = expandPalette(*indices);
        if (!page)
            return fail(ReadError::Unreadable);
        break;
    }

    case PHOTOMETRIC_RGB: {
        // Old-style JPEG is tested before the sample checks, as libtiff's RGBA conversion deals
        // with its layout itself.
        if (compression == COMPRESSION_OJPEG) {
            page = readThroughRGBA(w, h);
            break;
        }
        if (bitsPerSample != 8 || samplesPerPixel > 4)
            return unsupported(
                QStringLiteral("RGB with %1 samples of %2 bits per pixel; RGB is read with 3 or 4 "
                               "samples of 8 bits")
                    .arg(samplesPerPixel)
                    .arg(bitsPerSample));
        // Fewer than three samples contradict the RGB tag, so the file counts as damaged, not as a
        // format that is merely unsupported.
        if (samplesPerPixel < 3)
            return fail(ReadError::Unreadable);
        const uint16_t extra = alphaKind(extraCount, extraSamples);
        // A fourth sample of unknown meaning is kept in the page but not called alpha, so it
        // neither makes pixels transparent nor changes their colours.
        const bool alpha = samplesPerPixel == 4 && extra != EXTRASAMPLE_UNSPECIFIED;
        page = makePage(w, h, 8, samplesPerPixel, alpha, planar, NSCalibratedRGBColorSpace);
        if (!page || !decode(*page))
            return fail(ReadError::Unreadable);
        if (alpha && extra == EXTRASAMPLE_UNASSALPHA)
            premultiply(*page);
        break;
    }

    case PHOTOMETRIC_YCBCR:
        // The colour mode must be set before decode: libtiff then counts a row as width × 3 bytes,
        // the size that the decoders compare with the page's own row. Without it, subsampled
        // chroma would give another row size.
        if (compression == COMPRESSION_JPEG && bitsPerSample == 8 && samplesPerPixel == 3 && !planar) {
            // libjpeg upsamples and converts to RGB, as libtiff's own tools read such files.
            if (!TIFFSetField(m_tiff, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB))
                return fail(ReadError::Unreadable);
            page = makePage(w, h, 8, 3, false, false, NSCalibratedRGBColorSpace);
            if (!page || !decode(*page))
                return fail(ReadError::Unreadable);
            break;
        }
        // Other YCbCr data may keep one chroma pair for several pixels, which does not fit the
        // page's row layout, so libtiff converts it.
        page = readThroughRGBA(w, h);
        break;

    default:
        // CMYK, CIE L*a*b* and the like: libtiff's RGBA conversion, 8-bit data only.
        if (bitsPerSample != 8)
            return unsupported(
                QStringLiteral("%1 bits per sample in its colour model (%2); it is read with 8")
                    .arg(bitsPerSample)
                    .arg(photometric));
        page = readThroughRGBA(w, h);
        break;
    }

    if (!page)
        return nullptr;
    // The size is set for the stored rows and columns, before orient, which swaps width and height
    // along with the pixels when it turns the page.
    page->setSize(sizeInPoints(w, h));
    uint16_t orientation = ORIENTATION_TOPLEFT;
    TIFFGetFieldDefaulted(m_tiff, TIFFTAG_ORIENTATION, &orientation);
    return orient(std::move(page), orientation);
}

// The picture upright: row 0 at the top, column 0 at the left, as the Orientation tag says the
// stored rows and columns are to be shown. Unknown values are taken as the default, rows as stored.
TIFFReader::Page TIFFReader::orient(Page page, uint16_t orientation)
{
    if (orientation <= ORIENTATION_TOPLEFT || orientation > ORIENTATION_LEFTBOT)
        return page;
    // 5 to 8: stored rows are columns of the picture.
    const bool transposed = orientation >= ORIENTATION_LEFTTOP;
    // Whether the picture's x runs against the stored index it comes from (the column, or for
    // 5 to 8 the row: 6 has stored row 0 at the right), and likewise its y.
    const bool mirrorX = orientation == ORIENTATION_TOPRIGHT || orientation == ORIENTATION_BOTRIGHT ||
                         orientation == ORIENTATION_RIGHTTOP || orientation == ORIENTATION_RIGHTBOT;
    const bool mirrorY = orientation == ORIENTATION_BOTRIGHT || orientation == ORIENTATION_BOTLEFT ||
                         orientation == ORIENTATION_RIGHTBOT || orientation == ORIENTATION_LEFTBOT;
    // For 1-bit grey this is 1, for packed RGB 24. The copy below has one way for pixels of whole
    // bytes and another for pixels that share a byte.
    const int bits = page->bitsPerPixel();
    // Packed pixels never straddle a byte: 1, 2 or 4 bits, or whole bytes.
    if (bits < 8 ? 8 % bits != 0 : bits % 8 != 0)
        return unsupported(QStringLiteral("%1 bits per pixel, which cannot be turned upright").arg(bits));

    const int srcW = page->pixelsWide(), srcH = page->pixelsHigh();
    const int dstW = transposed ? srcH : srcW, dstH = transposed ? srcW : srcH;
    Page upright = BitmapImageRep::create(dstW, dstH, page->bitsPerSample(), page->samplesPerPixel(),
                                          page->hasAlpha(), page->isPlanar(), page->colorSpaceName());
    if (!upright)
        return fail(ReadError::TooLarge);
    const QSizeF size = page->size();
    upright->setSize(transposed ? size.transposed() : size);

    const qsizetype srcStride = page->bytesPerRow(), dstStride = upright->bytesPerRow();
    const int bytes = bits / 8;
    for (int p = 0; p < page->numberOfPlanes(); ++p) {
        const unsigned char* src = page->bitmapData() + p * page->bytesPerPlane();
        unsigned char* dst = upright->bitmapData() + p * upright->bytesPerPlane();
        for (int y = 0; y < dstH; ++y) {
            unsigned char* out = dst + qsizetype(y) * dstStride;
            // The stored position of picture pixel (x, y): column and row, as steps per x.
            const int v = mirrorY ? dstH - 1 - y : y;
            // Goes through the picture's pixels and fetches each from its stored place, so every
            // destination pixel is written once. With orientation 6, a stored page 3 wide and 2
            // high becomes 2 wide and 3 high; picture pixel (0, 0) has u = 2 - 1 - 0 = 1 and v =
            // 0, so it comes from stored row 1, column 0, the lower left corner.
            for (int x = 0; x < dstW; ++x) {
                const int u = mirrorX ? dstW - 1 - x : x;
                const int row = transposed ? u : v;
                const int column = transposed ? v : u;
                const unsigned char* in = src + qsizetype(row) * srcStride;
                if (bytes > 0) {
                    std::memcpy(out + qsizetype(x) * bytes, in + qsizetype(column) * bytes, size_t(bytes));
                } else {
                    // The first pixel of a byte lies in its highest bits. With 2 bits per pixel,
                    // column 5 starts at bit 10: byte 1, shifted right by 8 - 2 - 2 = 4. The value
                    // is then ORed into place, which relies on the new page's bits starting at
                    // zero.
                    const qsizetype from = qsizetype(column) * bits, to = qsizetype(x) * bits;
                    const int mask = (1 << bits) - 1;
                    const int value = (in[from >> 3] >> (8 - bits - int(from & 7))) & mask;
                    out[to >> 3] =
                        static_cast<unsigned char>(out[to >> 3] | (value << (8 - bits - int(to & 7))));
                }
            }
        }
    }
    return upright;
}

// Fills the page from the current directory, in stored order. A false result records no error of
// its own; the callers report it as Unreadable.
bool TIFFReader::decode(BitmapImageRep& page)
{
    const int planes = page.numberOfPlanes();
    const qsizetype rowBytes = page.bytesPerRow();
    return TIFFIsTiled(m_tiff) ? decodeTiles(page, planes, rowBytes, page.bitsPerPixel())
                               : decodeStrips(page, planes, rowBytes);
}

bool TIFFReader::decodeStrips(BitmapImageRep& page, int planes, qsizetype rowBytes)
{
    const uint32_t height = uint32_t(page.pixelsHigh());
    uint32_t rowsPerStrip = 0;
    TIFFGetFieldDefaulted(m_tiff, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
    // libtiff's default for a missing tag is a huge number meaning one strip for the whole
    // picture; cutting it to the height gives just that. Zero is treated alike and would otherwise
    // be a divisor below.
    if (rowsPerStrip == 0 || rowsPerStrip > height)
        rowsPerStrip = height;
    // libtiff's idea of a row must be ours, or the strips would not fit the store.
    if (TIFFScanlineSize64(m_tiff) != uint64_t(rowBytes))
        return false;
    // Rounded up, as the last strip may be short: 100 rows in strips of 32 give 4 strips, the last
    // with 100 - 96 = 4 rows.
    const uint64_t stripsPerPlane = (uint64_t(height) + rowsPerStrip - 1) / rowsPerStrip;
    if (uint64_t(TIFFNumberOfStrips(m_tiff)) < stripsPerPlane * uint64_t(planes))
        return false;

    unsigned char* data = page.bitmapData();
    const qsizetype planeBytes = page.bytesPerPlane();
    for (int p = 0; p < planes; ++p) {
        for (uint64_t s = 0; s < stripsPerPlane; ++s) {
            const uint64_t row = s * rowsPerStrip;
            const uint64_t rows = std::min<uint64_t>(rowsPerStrip, height - row);
            const tmsize_t want = tmsize_t(rows * uint64_t(rowBytes));
            unsigned char* dst = data + p * planeBytes + qsizetype(row) * rowBytes;
            // With separate planes, all strips of the first plane come before those of the second,
            // so strip s of plane p has the number p × stripsPerPlane + s.
            const auto strip = uint32_t(uint64_t(p) * stripsPerPlane + s);
            // libtiff answers the number of bytes decoded, or -1. A strip with too little data
            // fails the page instead of leaving rows unfilled.
            if (TIFFReadEncodedStrip(m_tiff, strip, dst, want) != want)
                return false;
        }
    }
    return true;
}

bool TIFFReader::decodeTiles(BitmapImageRep& page, int planes, qsizetype rowBytes, int bitsPerPixel)
{
    uint32_t tileWidth = 0, tileHeight = 0;
    if (!TIFFGetField(m_tiff, TIFFTAG_TILEWIDTH, &tileWidth) ||
        !TIFFGetField(m_tiff, TIFFTAG_TILELENGTH, &tileHeight) || tileWidth == 0 || tileHeight == 0)
        return false;
    // Tiles must start on whole bytes to be copied row by row.
    const uint64_t tileRowBits = uint64_t(tileWidth) * uint64_t(bitsPerPixel);
    // For example, 1-bit tiles 20 pixels wide are refused, since the second tile would start in
    // the middle of a byte.
    if (tileRowBits % 8 != 0)
        return false;
    const uint64_t tileRowBytes = tileRowBits / 8;
    uint64_t tileBytes = 0;
    // The tile size is worked out here from the page's own pixel size and must match libtiff's,
    // because the row copies below step through the buffer by tileRowBytes. The limit keeps an
    // absurd tile size in the tags from being allocated.
    if (__builtin_mul_overflow(tileRowBytes, uint64_t(tileHeight), &tileBytes) ||
        tileBytes > uint64_t(BitmapImageRep::maximumDecodedBytes()) ||
        TIFFTileRowSize64(m_tiff) != tileRowBytes || TIFFTileSize64(m_tiff) != tileBytes)
        return false;
    std::unique_ptr<unsigned char, FreeDeleter> tile(
        static_cast<unsigned char*>(std::malloc(size_t(tileBytes))));
    if (!tile)
        return false;

    const uint32_t width = uint32_t(page.pixelsWide()), height = uint32_t(page.pixelsHigh());
    unsigned char* data = page.bitmapData();
    const qsizetype planeBytes = page.bytesPerPlane();
    for (int p = 0; p < planes; ++p) {
        for (uint32_t y = 0; y < height; y += tileHeight) {
            const uint32_t rows = std::min(tileHeight, height - y);
            // The step cannot wrap round: x is either 0 or at least tileWidth, and below 2^31, so
            // the sum stays within 32 bits. The same holds for y.
            for (uint32_t x = 0; x < width; x += tileWidth) {
                const uint32_t index = TIFFComputeTile(m_tiff, x, y, 0, uint16_t(p));
                // Tiles at the right and bottom edges are stored at full size, padding included,
                // so each is decoded into the separate buffer and only the part inside the picture
                // is copied.
                if (TIFFReadEncodedTile(m_tiff, index, tile.get(), tmsize_t(tileBytes)) !=
                    tmsize_t(tileBytes))
                    return false;
                const uint64_t columns = std::min(tileWidth, width - x);
                const size_t offset = size_t(uint64_t(x) * uint64_t(bitsPerPixel) / 8);
                // At 1 bit per pixel, a page 100 wide has rows of 13 bytes. Its second 64-wide
                // tile starts at byte 8 and has 36 columns in the picture, 5 bytes, just what is
                // left of the row; the minimum keeps the copy from running into the next row.
                const size_t bytes = std::min<size_t>(size_t((columns * uint64_t(bitsPerPixel) + 7) / 8),
                                                      size_t(rowBytes) - offset);
                for (uint32_t r = 0; r < rows; ++r)
                    std::memcpy(data + p * planeBytes + qsizetype(y + r) * rowBytes + offset,
                                tile.get() + r * tileRowBytes, bytes);
            }
        }
    }
    return true;
}

// Lets libtiff convert the current directory to 32-bit RGBA, band by band, and keeps 8-bit RGB,
// with alpha if the file has it. Only one band is held in 32-bit form beside the page.
TIFFReader::Page TIFFReader::readThroughRGBA(int width, int height)
{
    char message[1024] = {};
    if (!TIFFRGBAImageOK(m_tiff, message))
        return unsupported(QStringLiteral("a colour model that cannot be converted to RGB (%1)")
                               .arg(QString::fromUtf8(message)));
    TIFFRGBAImage image;
    if (!TIFFRGBAImageBegin(&image, m_tiff, 1, message))
        return fail(ReadError::Unreadable);
    // Rows are taken in file order, as the direct decoders take them.
    image.req_orientation = image.orientation;
    const bool alpha = image.alpha != 0;
    Page page = makePage(width, height, 8, alpha ? 4 : 3, alpha, false, NSCalibratedRGBColorSpace);
    // A width of 1000 gives 4194304 / 4000 = 1048 rows in a band. At least one row is taken
    // however wide the page is, and no more than the page has.
    const qint64 bandRows = std::clamp<qint64>(RGBABandBytes / (qint64(width) * 4), 1, height);
    std::unique_ptr<uint32_t, FreeDeleter> raster;
    if (page)
        raster.reset(
            static_cast<uint32_t*>(std::malloc(size_t(bandRows) * size_t(width) * sizeof(uint32_t))));
    bool ok = page && raster;

    for (int y = 0; ok && y < height; y += int(bandRows)) {
        const int rows = int(std::min<qint64>(bandRows, height - y));
        // The offset tells libtiff which row the band starts at; each call fills the raster from
        // its beginning again.
        image.row_offset = y;
        image.col_offset = 0;
        if (!TIFFRGBAImageGet(&image, raster.get(), uint32_t(width), uint32_t(rows))) {
            ok = false;
            break;
        }
        const int spp = page->samplesPerPixel();
        for (int r = 0; r < rows; ++r) {
            const uint32_t* src = raster.get() + qsizetype(r) * width;
            unsigned char* dst = page->bitmapData() + qsizetype(y + r) * page->bytesPerRow();
            for (int x = 0; x < width; ++x, dst += spp) {
                dst[0] = static_cast<unsigned char>(TIFFGetR(src[x]));
                dst[1] = static_cast<unsigned char>(TIFFGetG(src[x]));
                dst[2] = static_cast<unsigned char>(TIFFGetB(src[x]));
                if (alpha)
                    dst[3] = static_cast<unsigned char>(TIFFGetA(src[x]));
            }
        }
    }
    // Every way out after a successful TIFFRGBAImageBegin must pass here to release what it
    // allocated. That is why failures above clear ok instead of returning.
    TIFFRGBAImageEnd(&image);
    if (!ok)
        return fail(page ? ReadError::Unreadable : ReadError::TooLarge);
    return page;
}

TIFFReader::Page TIFFReader::expandPalette(const BitmapImageRep& indices)
{
    uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
    // The three arrays belong to libtiff and have one entry for each possible index, 2 to the
    // power of the bits per sample. They are not to be freed here.
    if (!TIFFGetField(m_tiff, TIFFTAG_COLORMAP, &red, &green, &blue) || !red || !green || !blue)
        return nullptr;
    const int bits = indices.bitsPerSample();
    const int entries = 1 << bits;
    // Some writers store 8-bit values in the 16-bit colour map; libtiff's tools guess it the same way.
    bool eightBit = true;
    // One value of 256 or more in any of the three arrays is enough to take the whole map as
    // 16-bit.
    for (int i = 0; i < entries; ++i)
        eightBit = eightBit && red[i] < 256 && green[i] < 256 && blue[i] < 256;
    // A 16-bit map keeps the high byte, so 65535 becomes 255; an 8-bit map is used as it is, since
    // a shift would turn all of it black.
    const int shift = eightBit ? 0 : 8;
    unsigned char table[MaximumPaletteEntries][3];
    for (int i = 0; i < entries; ++i) {
        table[i][0] = static_cast<unsigned char>(red[i] >> shift);
        table[i][1] = static_cast<unsigned char>(green[i] >> shift);
        table[i][2] = static_cast<unsigned char>(blue[i] >> shift);
    }

    const int w = indices.pixelsWide(), h = indices.pixelsHigh();
    Page rgb = makePage(w, h, 8, 3, false, false, NSCalibratedRGBColorSpace);
    if (!rgb)
        return nullptr;
    const int mask = entries - 1;
    for (int y = 0; y < h; ++y) {
        const unsigned char* src = indices.bitmapData() + qsizetype(y) * indices.bytesPerRow();
        unsigned char* dst = rgb->bitmapData() + qsizetype(y) * rgb->bytesPerRow();
        for (int x = 0; x < w; ++x, dst += 3) {
            const qsizetype bit = qsizetype(x) * bits;
            // With 4 bits, pixel 3 starts at bit 12: byte 1, shifted by 8 - 4 - 4 = 0, its lower
            // half. The mask keeps the index below entries, so the lookup stays within the filled
            // part of the table.
            const int index = (src[bit >> 3] >> (8 - bits - int(bit & 7))) & mask;
            std::memcpy(dst, table[index], 3);
        }
    }
    return rgb;
}

QSizeF TIFFReader::sizeInPoints(int width, int height) const
{
    float x = 0, y = 0;
    uint16_t unit = RESUNIT_INCH;
    const bool hasX = TIFFGetField(m_tiff, TIFFTAG_XRESOLUTION, &x);
    const bool hasY = TIFFGetField(m_tiff, TIFFTAG_YRESOLUTION, &y);
    TIFFGetFieldDefaulted(m_tiff, TIFFTAG_RESOLUTIONUNIT, &unit);
    // 100 pixels per centimetre become 254 per inch, so 2540 pixels measure 2540 × 72 / 254 = 720
    // points. A unit that is neither inch nor centimetre gives 0, which leads to the 72 dpi
    // fallback below.
    const double perInch = unit == RESUNIT_CENTIMETER ? CentimetresPerInch : unit == RESUNIT_INCH ? 1.0 : 0.0;
    // When only one direction has a resolution, it serves for both, as for square pixels.
    double dpiX = (hasX ? x : y) * perInch;
    double dpiY = (hasY ? y : x) * perInch;
    auto points = [](int pixels, double dpi) {
        // An infinite resolution passes the test for being above zero but gives size 0 here; that
        // direction then falls back to one point per pixel.
        const double size = pixels * PointsPerInch / dpi;
        return std::isfinite(size) && size > 0 ? size : double(pixels);
    };
    // No resolution, or only an aspect ratio: 72 dpi, one pixel per point.
    if (!(hasX || hasY) || !(dpiX > 0) || !(dpiY > 0))
        return QSizeF(width, height);
    return QSizeF(points(width, dpiX), points(height, dpiY));
}
