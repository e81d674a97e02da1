/*
 * Gives the image tests both ends of a TIFF round trip through libtiff: pages described as plain
 * data become file bytes, and TIFF bytes are read back into a struct of tags and RGBA pixels. Both
 * directions pass through a file in a temporary directory that goes away when the function
 * returns, so callers handle byte arrays only. A file that cannot be opened shows as an empty
 * array or as a result whose ok stays false. The bitmap helpers create a rep, fill it with
 * predictable content and cut out the bytes of a row for comparison.
 */
#include "TiffFixture.h"

#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cstring>
#include <gtest/gtest.h>

namespace fixture {

namespace {

QString temporaryPath(QTemporaryDir& dir)
{
    return dir.filePath(QStringLiteral("fixture.tif"));
}

} // namespace

// Writes one directory per page, in list order. A page's data must hold height rows of libtiff's
// scanline size, and with separate planes that many rows for each sample, because rows are
// addressed by that layout alone.
QByteArray writeForeign(const QList<ForeignPage>& pages)
{
    QTemporaryDir dir;
    const QByteArray path = QFile::encodeName(temporaryPath(dir));
    TIFF* tif = TIFFOpen(path.constData(), "w");
    if (!tif)
        return {};
    for (const ForeignPage& p : pages) {
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, p.width);
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, p.height);
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, p.bitsPerSample);
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, p.samplesPerPixel);
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, p.photometric);
        TIFFSetField(tif, TIFFTAG_PLANARCONFIG, p.planarConfig);
        TIFFSetField(tif, TIFFTAG_COMPRESSION, p.compression);
        TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, p.sampleFormat);
        // libtiff checks this count against the samples per pixel, which therefore have to be set
        // before.
        if (!p.extraSamples.empty())
            TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, uint16_t(p.extraSamples.size()), p.extraSamples.data());
        if (!p.colormap.empty()) {
            // libtiff takes 1 << bitsPerSample entries from each of the three pointers, so each
            // third must be that long. With 4 bits the map has 48 entries: red starts at 0, green
            // at 16, blue at 32.
            const size_t n = p.colormap.size() / 3;
            TIFFSetField(tif, TIFFTAG_COLORMAP, p.colormap.data(), p.colormap.data() + n,
                         p.colormap.data() + 2 * n);
        }
        if (p.orientation)
            TIFFSetField(tif, TIFFTAG_ORIENTATION, p.orientation);
        if (p.subfileType)
            TIFFSetField(tif, TIFFTAG_SUBFILETYPE, p.subfileType);
        // libtiff fills the offsets in as it writes the directories that follow.
        std::vector<toff_t> subIFDs(p.subIFDs, 0);
        if (p.subIFDs)
            TIFFSetField(tif, TIFFTAG_SUBIFD, p.subIFDs, subIFDs.data());
        // This pseudo-tag belongs to the JPEG codec and exists only once the compression is set.
        // It also changes the scanline and tile sizes libtiff reports, so it must come before they
        // are asked for below.
        if (p.jpegFromRGB)
            TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
        if (p.xResolution > 0) {
            TIFFSetField(tif, TIFFTAG_XRESOLUTION, p.xResolution);
            TIFFSetField(tif, TIFFTAG_YRESOLUTION, p.yResolution);
            TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, p.resolutionUnit);
        }
        const uint16_t planes = p.planarConfig == PLANARCONFIG_SEPARATE ? p.samplesPerPixel : 1;
        if (p.tileWidth) {
            TIFFSetField(tif, TIFFTAG_TILEWIDTH, p.tileWidth);
            TIFFSetField(tif, TIFFTAG_TILELENGTH, p.tileHeight);
            const tmsize_t scan = TIFFScanlineSize(tif);
            const tmsize_t tileRow = TIFFTileRowSize(tif);
            std::vector<uint8_t> tile(size_t(TIFFTileSize(tif)));
            for (uint16_t s = 0; s < planes; ++s)
                for (uint32_t y = 0; y < p.height; y += p.tileHeight)
                    for (uint32_t x = 0; x < p.width; x += p.tileWidth) {
                        std::fill(tile.begin(), tile.end(), 0);
                        // Byte offset of the tile's left edge within a row. For 8-bit RGB in tiles
                        // 16 wide, tileRow is 48, so the tile at x = 32 starts at byte 96.
                        const size_t offset = size_t(x) * size_t(tileRow) / p.tileWidth;
                        for (uint32_t r = 0; r < p.tileHeight && y + r < p.height; ++r) {
                            // The last tile column may reach past the image. With a 40 pixel RGB
                            // row scan is 120, so the tile at byte 96 copies 24 bytes and the
                            // other 24 keep the zeros filled in above.
                            const size_t n = std::min<size_t>(size_t(tileRow), size_t(scan) - offset);
                            std::memcpy(
                                tile.data() + r * size_t(tileRow),
                                p.data.data() + (size_t(s) * p.height + y + r) * size_t(scan) + offset, n);
                        }
                        TIFFWriteTile(tif, tile.data(), x, y, 0, s);
                    }
        } else {
            // With the default of 3, a page of 8 rows gets strips of 3, 3 and 2 rows, so a short
            // last strip is covered too.
            TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, p.rowsPerStrip ? p.rowsPerStrip : 3u);
            const tmsize_t scan = TIFFScanlineSize(tif);
            for (uint16_t s = 0; s < planes; ++s)
                for (uint32_t y = 0; y < p.height; ++y)
                    TIFFWriteScanline(
                        tif, const_cast<uint8_t*>(p.data.data()) + (size_t(s) * p.height + y) * scan, y, s);
        }
        // Ends the page and resets the tag state to its defaults, so optional tags left out of the
        // next page do not carry over from this one.
        TIFFWriteDirectory(tif);
    }
    // Closing flushes what libtiff still holds, so it has to precede reading the file back.
    TIFFClose(tif);
    QFile file(QString::fromLocal8Bit(path));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

void fillGradient(BitmapImageRep& rep)
{
    unsigned char* planes[BitmapImageRep::MaximumPlanes];
    rep.getBitmapDataPlanes(planes);
    const int w = rep.pixelsWide(), h = rep.pixelsHigh();
    const int spp = rep.samplesPerPixel();
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            for (int s = 0; s < spp; ++s) {
                // The ramps add up to at most 179 + 59 for sample 0; the 25 added per further
                // sample can pass 255, hence the clamp.
                int value = std::min(255, x * 180 / w + y * 60 / h + s * 25);
                // Alpha falls from 255 at the left to no less than 216, and colours are scaled by
                // it. At x = 8 of 16 in the top row, alpha is 235 and the first colour 90 becomes
                // 90 * 235 / 255 = 82.
                if (rep.hasAlpha() && s == spp - 1)
                    value = 255 - (x * 40 / w); // associated alpha: colours stay below it
                else if (rep.hasAlpha())
                    value = value * (255 - (x * 40 / w)) / 255;
                if (rep.bitsPerSample() == 8) {
                    unsigned char* row = rep.isPlanar() ? planes[s] + y * rep.bytesPerRow()
                                                        : planes[0] + y * rep.bytesPerRow();
                    row[rep.isPlanar() ? x : x * spp + s] = static_cast<unsigned char>(value);
                } else {
                    const int bits = rep.bitsPerSample();
                    const int index = rep.isPlanar() ? x : x * spp + s;
                    unsigned char* row = (rep.isPlanar() ? planes[s] : planes[0]) + y * rep.bytesPerRow();
                    const int bit = index * bits;
                    const int max = (1 << bits) - 1;
                    // Packed samples use a small repeating pattern instead of the gradient value,
                    // which would not fit in their range.
                    const int v = ((x / 3 + y + s) % (max + 1));
                    // Replaces only this sample's bits, counted from the high end of the byte.
                    // With 4 bits, index 3 gives bit 12: byte 1, shift 0, the low half. A sample
                    // must not cross a byte boundary, which holds for 1, 2 and 4 bits.
                    row[bit / 8] = static_cast<unsigned char>(
                        (row[bit / 8] & ~(max << (8 - bits - bit % 8))) | (v << (8 - bits - bit % 8)));
                }
            }
        }
    }
}

QByteArray rowBytes(const BitmapImageRep& rep, int plane, int y)
{
    const qsizetype n = (qsizetype(rep.pixelsWide()) * rep.bitsPerPixel() + 7) / 8;
    const auto* start = reinterpret_cast<const char*>(rep.bitmapData()) + plane * rep.bytesPerPlane() +
                        qsizetype(y) * rep.bytesPerRow();
    QByteArray bytes(start, n);
    // Bits past the last pixel of a packed row are not part of the picture.
    const int used = int((qsizetype(rep.pixelsWide()) * rep.bitsPerPixel()) % 8);
    // Ten 1-bit pixels take 2 bytes with 2 bits used in the last, so the mask keeps its top two
    // bits. The array is a copy, so the bitmap itself stays unchanged.
    if (used)
        bytes[n - 1] = char(bytes[n - 1] & (0xff << (8 - used)));
    return bytes;
}

Probe probe(const QByteArray& tiff, int directory)
{
    Probe result;
    QTemporaryDir dir;
    const QString path = temporaryPath(dir);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(tiff) != tiff.size())
        return result;
    file.close();
    TIFF* tif = TIFFOpen(QFile::encodeName(path).constData(), "r");
    if (!tif)
        return result;
    // Counts the main chain of directories only; pages written as SubIFDs are not included. The
    // count is kept even when the requested directory does not exist.
    result.directories = TIFFNumberOfDirectories(tif);
    if (!TIFFSetDirectory(tif, tdir_t(directory))) {
        TIFFClose(tif);
        return result;
    }
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &result.width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &result.height);
    // The defaulted getter supplies the TIFF default for an absent tag, such as 1 bit per sample,
    // while the plain getter leaves the field at its initial 0.
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &result.bitsPerSample);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &result.samplesPerPixel);
    TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &result.photometric);
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &result.compression);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PREDICTOR, &result.predictor);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &result.planarConfig);
    uint16_t count = 0;
    uint16_t* extra = nullptr;
    // The array belongs to libtiff, so it is copied before the file is closed.
    if (TIFFGetField(tif, TIFFTAG_EXTRASAMPLES, &count, &extra))
        result.extraSamples.assign(extra, extra + count);
    TIFFGetField(tif, TIFFTAG_XRESOLUTION, &result.xResolution);
    TIFFGetField(tif, TIFFTAG_YRESOLUTION, &result.yResolution);
    result.rgba.resize(size_t(result.width) * result.height);
    // The buffer must already hold width * height pixels. The final 0 lets decoding go on past
    // read errors instead of stopping at the first.
    result.ok = TIFFReadRGBAImageOriented(tif, result.width, result.height, result.rgba.data(),
                                          ORIENTATION_TOPLEFT, 0) == 1;
    TIFFClose(tif);
    return result;
}

std::shared_ptr<BitmapImageRep> makeRep(int width, int height, int bitsPerSample, int samplesPerPixel,
                                        bool hasAlpha, bool isPlanar, const QString& colorSpace,
                                        int bytesPerRow)
{
    auto rep = BitmapImageRep::create(width, height, bitsPerSample, samplesPerPixel, hasAlpha, isPlanar,
                                      colorSpace, bytesPerRow);
    // This check does not stop the test: a null rep is still returned, and the caller must not use
    // it unchecked.
    EXPECT_TRUE(rep) << "could not create the fixture bitmap";
    return rep;
}

} // namespace fixture
