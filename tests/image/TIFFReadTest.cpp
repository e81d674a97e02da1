// Reading TIFFs other programs write, and refusing what the system cannot hold.

#include "TiffFixture.h"
#include "platform/image/ColorSpaceNames.h"
#include "platform/image/Image.h"

#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <cmath>
#include <gtest/gtest.h>

using fixture::ForeignPage;
using ReadError = BitmapImageRep::ReadError;

namespace {

// Expected names for the two grey directions: min-is-white pages come back in the black space and
// min-is-black pages in the white one. The sample values stay as stored; only the name tells which
// end is dark.
const QString Black = NSCalibratedBlackColorSpace;
const QString White = NSCalibratedWhiteColorSpace;
const QString RGB = NSCalibratedRGBColorSpace;

// Scanline-sized rows of a pattern every format can hold.
std::vector<uint8_t> pattern(size_t bytes)
{
    std::vector<uint8_t> data(bytes);
    // Without the i / 7 term the bytes would repeat every 256, and a row taken from the wrong
    // place could still match. With it byte 0 is 0 but byte 256 is 36.
    for (size_t i = 0; i < bytes; ++i)
        data[i] = uint8_t((i * 37 + i / 7) & 0xff);
    return data;
}

// Smooth RGB rows for the lossy case.
std::vector<uint8_t> smoothRGB(uint32_t width, uint32_t height)
{
    // Neighbouring pixels differ by 3 and rows by 2, which JPEG keeps well. At 48 × 32 the largest
    // value is 141 + 62 + 40 = 243, so nothing wraps round. A 64-pixel width reaches 291, which
    // wraps to 35 and makes a hard edge, so a test that compares pixels should stay with small
    // sizes.
    std::vector<uint8_t> data(size_t(width) * height * 3);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
            for (int s = 0; s < 3; ++s)
                data[(size_t(y) * width + x) * 3 + s] = uint8_t(x * 3 + y * 2 + s * 20);
    return data;
}

// Writes the page and reads it back. Null means any result other than exactly one page, so callers
// must assert on it before use; the error tells them why the reader refused.
std::shared_ptr<BitmapImageRep> readOne(const ForeignPage& page, ReadError* error = nullptr)
{
    const auto pages = BitmapImageRep::imageRepsWithData(fixture::writeForeign({page}), error);
    return pages.size() == 1 ? pages.first() : nullptr;
}

// Lossless sources whose bytes come back as they were written.
TEST(TIFFRead, ForeignLosslessFiles)
{
    // The page is both the input and the source of the expected bytes; the other fields say how
    // the reader should describe it.
    struct Case {
        const char* name;
        ForeignPage page;
        QString colorSpace;
        int samples;
        bool planar;
    };
    auto page = [](uint32_t w, uint32_t h, uint16_t bits, uint16_t spp, uint16_t photometric,
                   uint16_t compression, uint16_t planar = PLANARCONFIG_CONTIG) {
        ForeignPage p;
        p.width = w;
        p.height = h;
        p.bitsPerSample = bits;
        p.samplesPerPixel = spp;
        p.photometric = photometric;
        p.compression = compression;
        p.planarConfig = planar;
        // Separate planes multiply the number of rows, interleaved samples the length of each. RGB
        // at 37 × 11 gives 33 rows of 37 bytes or 11 rows of 111, 1221 bytes either way. Rounding
        // matters below 8 bits: 37 one-bit pixels take 5 bytes and 37 four-bit pixels take 19.
        const size_t planes = planar == PLANARCONFIG_SEPARATE ? spp : 1;
        const size_t perPlane = planar == PLANARCONFIG_SEPARATE ? 1 : spp;
        p.data = pattern(planes * h * ((size_t(w) * bits * perPlane + 7) / 8));
        return p;
    };
    // Works on its own copy and changes only the tile size; the data stays in plain rows, which is
    // how the comparison below reads it. At 40 × 24 the page needs 3 × 2 tiles, and those at the
    // right and bottom edges are half used.
    auto tiled = [](ForeignPage p) {
        p.tileWidth = 16;
        p.tileHeight = 16;
        return p;
    };
    const Case cases[] = {
        {"8-bit min-is-white PackBits", page(37, 11, 8, 1, PHOTOMETRIC_MINISWHITE, COMPRESSION_PACKBITS),
         Black, 1, false},
        {"8-bit min-is-black Deflate", page(37, 11, 8, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_ADOBE_DEFLATE),
         White, 1, false},
        {"4-bit grey", page(37, 11, 4, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_NONE), White, 1, false},
        {"1-bit min-is-black", page(37, 11, 1, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_NONE), White, 1, false},
        {"1-bit fax G3", page(37, 11, 1, 1, PHOTOMETRIC_MINISWHITE, COMPRESSION_CCITTFAX3), Black, 1, false},
        {"1-bit fax G4", page(37, 11, 1, 1, PHOTOMETRIC_MINISWHITE, COMPRESSION_CCITTFAX4), Black, 1, false},
        {"RGB Deflate", page(37, 11, 8, 3, PHOTOMETRIC_RGB, COMPRESSION_ADOBE_DEFLATE), RGB, 3, false},
        {"RGB separate LZW", page(37, 11, 8, 3, PHOTOMETRIC_RGB, COMPRESSION_LZW, PLANARCONFIG_SEPARATE), RGB,
         3, true},
        {"RGB tiles", tiled(page(40, 24, 8, 3, PHOTOMETRIC_RGB, COMPRESSION_LZW)), RGB, 3, false},
        {"RGB separate tiles",
         tiled(page(40, 24, 8, 3, PHOTOMETRIC_RGB, COMPRESSION_NONE, PLANARCONFIG_SEPARATE)), RGB, 3, true},
        {"1-bit tiles", tiled(page(40, 24, 1, 1, PHOTOMETRIC_MINISWHITE, COMPRESSION_PACKBITS)), Black, 1,
         false},
    };
    for (const Case& c : cases) {
        ReadError error;
        const auto rep = readOne(c.page, &error);
        // The assertion comes first because every check after it uses the bitmap; the error number
        // is printed to show what the reader objected to.
        ASSERT_TRUE(rep) << c.name << " error " << int(error);
        EXPECT_EQ(rep->colorSpaceName(), c.colorSpace) << c.name;
        EXPECT_EQ(rep->bitsPerSample(), c.page.bitsPerSample) << c.name;
        EXPECT_EQ(rep->samplesPerPixel(), c.samples) << c.name;
        EXPECT_EQ(rep->isPlanar(), c.planar) << c.name;
        EXPECT_FALSE(rep->hasAlpha()) << c.name;
        // This works for both layouts because bitsPerPixel has to count one plane only in a planar
        // bitmap: 8 bits give 37 bytes a row, against 24 bits and 111 bytes when the samples are
        // interleaved.
        const qsizetype rowBytes = (qsizetype(c.page.width) * rep->bitsPerPixel() + 7) / 8;
        for (int p = 0; p < rep->numberOfPlanes(); ++p)
            for (uint32_t y = 0; y < c.page.height; ++y) {
                // The source holds its planes one after another, so plane 1, row 2 of an 11-row
                // page starts at (11 + 2) × 37 = 481. The last byte is then masked for any format
                // with spare bits: 37 one-bit pixels use 5 bits of it and the mask is 0xf8, 37
                // four-bit pixels use 4 and it is 0xf0.
                QByteArray expected(reinterpret_cast<const char*>(c.page.data.data()) +
                                        (p * c.page.height + y) * rowBytes,
                                    rowBytes);
                // A fax coder keeps no bits past the last pixel.
                if (const int used = int(c.page.width * rep->bitsPerPixel() % 8))
                    expected[rowBytes - 1] = char(expected[rowBytes - 1] & (0xff << (8 - used)));
                // Rows are compared one at a time, so padding between the bitmap's rows does not
                // matter. The spare bits of the row read back have to be zero, as they are in the
                // expected row.
                ASSERT_EQ(fixture::rowBytes(*rep, p, int(y)), expected)
                    << c.name << " plane " << p << " row " << y;
            }
    }
}

TEST(TIFFRead, PalettesBecomeRGB)
{
    // Two rounds: 8-bit indexes with a 16-bit map of 256 entries, and 4-bit indexes with a map of
    // 16 entries that holds only 8-bit values.
    for (const bool eightBitMap : {false, true}) {
        ForeignPage p;
        p.width = 16;
        p.height = 4;
        p.bitsPerSample = eightBitMap ? 4 : 8;
        p.photometric = PHOTOMETRIC_PALETTE;
        const int entries = 1 << p.bitsPerSample;
        // The map is three runs of equal length, reds, greens, then blues, hence the offsets of
        // entries and 2 × entries below.
        p.colormap.resize(size_t(entries) * 3);
        for (int i = 0; i < entries; ++i) {
            // Multiplying by 257 spreads 0..255 over the full 16 bits: 255 becomes 65535 and 77
            // becomes 19789, whose high byte is 77 again. The reader has only the values to tell
            // the two kinds of map apart: in the unscaled one none is above 255.
            const int scale = eightBitMap ? 1 : 257; // some writers put 8-bit values in the map
            // Red rises with the index while green falls and blue stays at 77, so swapped channels
            // show. Entry 5 of 16 is red 85, green 170.
            p.colormap[size_t(i)] = uint16_t((i * 255 / (entries - 1)) * scale);
            p.colormap[size_t(entries + i)] = uint16_t((255 - i * 255 / (entries - 1)) * scale);
            p.colormap[size_t(2 * entries + i)] = uint16_t(77 * scale);
        }
        // Sixteen pixels fill whole bytes at both depths, 8 or 16 a row, so no rounding is needed
        // here. The 64 pixels can reach at most 64 of the 256 entries in the 8-bit round.
        p.data = pattern(size_t(p.width) * p.height * p.bitsPerSample / 8);
        const auto rep = readOne(p);
        ASSERT_TRUE(rep) << eightBitMap;
        EXPECT_EQ(rep->colorSpaceName(), RGB);
        EXPECT_EQ(rep->samplesPerPixel(), 3);
        for (uint32_t y = 0; y < p.height; ++y)
            for (uint32_t x = 0; x < p.width; ++x) {
                // Counting bits straight through the page is right only because its rows have no
                // padding. With 4-bit indexes, pixel 0 is shifted down by 8 - 4 - 0 = 4 and pixel
                // 1 by 8 - 4 - 4 = 0, so the left pixel is in the high half of the byte.
                const size_t bit = (size_t(y) * p.width + x) * p.bitsPerSample;
                const int index = (p.data[bit / 8] >> (8 - p.bitsPerSample - bit % 8)) & (entries - 1);
                const unsigned char* px = rep->bitmapData() + y * rep->bytesPerRow() + x * 3;
                ASSERT_EQ(px[0], index * 255 / (entries - 1)) << x << "," << y;
                ASSERT_EQ(px[1], 255 - index * 255 / (entries - 1));
                ASSERT_EQ(px[2], 77);
            }
    }
}

TEST(TIFFRead, ConvertedColourModels)
{
    // YCbCr JPEG, as libtiff's tools write RGB JPEG: back as RGB, close to the source.
    ForeignPage jpeg;
    jpeg.width = 48;
    jpeg.height = 32;
    jpeg.samplesPerPixel = 3;
    jpeg.photometric = PHOTOMETRIC_YCBCR;
    jpeg.compression = COMPRESSION_JPEG;
    jpeg.jpegFromRGB = true;
    // Strips of 16 rows hold whole 8-row JPEG blocks even when the colour is halved vertically; 32
    // rows make two strips, so the join between strips is read as well.
    jpeg.rowsPerStrip = 16;
    jpeg.data = smoothRGB(jpeg.width, jpeg.height);
    auto rep = readOne(jpeg);
    ASSERT_TRUE(rep);
    EXPECT_EQ(rep->colorSpaceName(), RGB);
    double difference = 0;
    // Compares the two buffers byte by byte, which needs a bitmap without padding after its
    // 144-byte rows. JPEG does not return exact values, so only the mean counts: under 4 per
    // sample, or 18432 in total over the 4608 samples.
    for (size_t i = 0; i < jpeg.data.size(); ++i)
        difference += std::abs(int(rep->bitmapData()[i]) - int(jpeg.data[i]));
    EXPECT_LT(difference / double(jpeg.data.size()), 4.0);

    // CMYK through libtiff's RGBA conversion: pure cyan.
    ForeignPage cmyk;
    cmyk.width = 5;
    cmyk.height = 3;
    cmyk.samplesPerPixel = 4;
    cmyk.photometric = PHOTOMETRIC_SEPARATED;
    // Full cyan and no other ink: red is 255 - 255 = 0, while green and blue stay at 255. The
    // fourth ink does not become a fourth sample.
    for (int i = 0; i < 15; ++i)
        cmyk.data.insert(cmyk.data.end(), {255, 0, 0, 0});
    rep = readOne(cmyk);
    ASSERT_TRUE(rep);
    EXPECT_EQ(rep->samplesPerPixel(), 3);
    EXPECT_EQ(rep->bitmapData()[0], 0);
    EXPECT_EQ(rep->bitmapData()[1], 255);
    EXPECT_EQ(rep->bitmapData()[2], 255);

    // Unassociated alpha is premultiplied into the associated alpha the store holds.
    ForeignPage rgba;
    rgba.width = 4;
    rgba.height = 2;
    rgba.samplesPerPixel = 4;
    rgba.photometric = PHOTOMETRIC_RGB;
    rgba.extraSamples = {EXTRASAMPLE_UNASSALPHA};
    for (int i = 0; i < 8; ++i)
        rgba.data.insert(rgba.data.end(), {200, 100, 50, 128});
    rep = readOne(rgba);
    ASSERT_TRUE(rep);
    EXPECT_TRUE(rep->hasAlpha());
    // With alpha 128, 200 becomes 100.4, 100 becomes 50.2 and 50 becomes 25.1, while alpha itself
    // is kept. Rounding and truncation agree on these numbers; the exhaustive tests further down
    // tell them apart.
    const unsigned char expected[] = {100, 50, 25, 128};
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(rep->bitmapData()), 4),
              QByteArray(reinterpret_cast<const char*>(expected), 4));
}

TEST(TIFFRead, ResolutionGivesTheSize)
{
    ForeignPage p;
    p.width = 300;
    p.height = 150;
    p.data = pattern(300 * 150);
    // 300 dots per inch across and 150 down, given per centimetre. 300 × 150 pixels are then one
    // inch each way, or 72 points. The tolerance covers the loss from storing the resolution as
    // float.
    p.xResolution = 300 / 2.54f;
    p.yResolution = 150 / 2.54f;
    p.resolutionUnit = RESUNIT_CENTIMETER;
    auto rep = readOne(p);
    ASSERT_TRUE(rep);
    EXPECT_NEAR(rep->size().width(), 72, 1e-3);
    EXPECT_NEAR(rep->size().height(), 72, 1e-3);

    // The two resolution values are still set from above, so this also shows that the reader
    // leaves them out of the size when they have no unit.
    p.resolutionUnit = RESUNIT_NONE; // an aspect ratio only: one pixel per point
    rep = readOne(p);
    ASSERT_TRUE(rep);
    EXPECT_EQ(rep->size(), QSizeF(300, 150));
}

TEST(TIFFRead, RefusesWhatCannotBeHeld)
{
    auto page = [](uint16_t bits, uint16_t spp, uint16_t photometric, uint16_t format = SAMPLEFORMAT_UINT) {
        ForeignPage p;
        p.bitsPerSample = bits;
        p.samplesPerPixel = spp;
        p.photometric = photometric;
        p.sampleFormat = format;
        // Samples beyond the colour ones have to be declared as extra: one for grey with 2
        // samples, two for grey with 3. RGB with 3 samples has none.
        if (spp == 2 || (spp == 3 && photometric == PHOTOMETRIC_MINISBLACK))
            p.extraSamples.assign(spp - 1, EXTRASAMPLE_ASSOCALPHA);
        p.data = pattern(size_t(p.width) * p.height * spp * bits / 8);
        return p;
    };
    const struct {
        const char* name;
        QList<ForeignPage> pages;
    } cases[] = {
        {"16-bit grey", {page(16, 1, PHOTOMETRIC_MINISBLACK)}},
        {"48-bit RGB", {page(16, 3, PHOTOMETRIC_RGB)}},
        {"float grey", {page(32, 1, PHOTOMETRIC_MINISBLACK, SAMPLEFORMAT_IEEEFP)}},
        {"signed 8-bit", {page(8, 1, PHOTOMETRIC_MINISBLACK, SAMPLEFORMAT_INT)}},
        {"4-bit grey with alpha", {page(4, 2, PHOTOMETRIC_MINISBLACK)}},
        {"grey with two extra samples", {page(8, 3, PHOTOMETRIC_MINISBLACK)}},
        {"one bad page of two", {page(8, 1, PHOTOMETRIC_MINISBLACK), page(16, 1, PHOTOMETRIC_MINISBLACK)}},
    };
    for (const auto& c : cases) {
        const QByteArray tiff = fixture::writeForeign(c.pages);
        // The fixture must have produced a file, because an empty array would be refused as well
        // and the case would prove nothing.
        ASSERT_FALSE(tiff.isEmpty()) << c.name;
        // Starts as None, so the check below fails if the reader refuses without giving a reason.
        ReadError error = ReadError::None;
        // The unsupported page is the last in every case, so the number of pages is also its
        // number, counted from 1: the last case expects "Page 2 has ".
        QString detail;
        // A single bad page refuses the whole file: the good first page of the last case is not
        // returned on its own.
        EXPECT_TRUE(BitmapImageRep::imageRepsWithData(tiff, &error, &detail).isEmpty()) << c.name;
        EXPECT_EQ(error, ReadError::UnsupportedFormat) << c.name;
        // Which page, for the user's message.
        EXPECT_TRUE(detail.startsWith(QStringLiteral("Page %1 has ").arg(c.pages.size())))
            << qPrintable(detail);
        EXPECT_FALSE(Image::imageWithData(tiff)) << c.name;
    }
}

TEST(TIFFRead, RefusesBrokenFiles)
{
    auto rep = BitmapImageRep::create(64, 64, 8, 3, false, false, RGB);
    ASSERT_TRUE(rep);
    fixture::fillGradient(*rep);
    const QByteArray whole =
        BitmapImageRep::TIFFRepresentationOfImageRepsInArrayUsingCompressionFactor({rep, rep}, 5, 0);
    // The uncut file must read as two pages, or the failures below would say nothing about the
    // cuts.
    ASSERT_EQ(BitmapImageRep::imageRepsWithData(whole).size(), 2);

    // The cuts leave an empty file, part of the 4-byte signature, the 8-byte header alone, and
    // then ever more of the contents. Even a file one byte short is refused as a whole, without
    // handing back the pages that might still decode.
    for (const qsizetype cut : {qsizetype(0), qsizetype(3), qsizetype(8), qsizetype(100), whole.size() / 3,
                                whole.size() / 2, whole.size() - 40, whole.size() - 1}) {
        ReadError error = ReadError::None;
        EXPECT_TRUE(BitmapImageRep::imageRepsWithData(whole.left(cut), &error).isEmpty()) << cut;
        EXPECT_EQ(error, ReadError::Unreadable) << cut;
    }

    QByteArray garbage(4096, Qt::Uninitialized);
    // The fixed seed gives the same bytes in every run, so a failure can be repeated.
    QRandomGenerator random(7);
    for (char& c : garbage)
        c = char(random.bounded(256));
    // A valid little-endian header whose directory offset is 0x7fffffff, far past the end of these
    // 8 bytes. The length is given because the literal contains a zero byte that would otherwise
    // end it.
    QByteArray badOffset("II*\0\xff\xff\xff\x7f", 8);
    // Plain garbage should fail at the signature. The same bytes behind "II*" and a zero get past
    // it, so the directory code has to refuse them.
    for (const QByteArray& bytes : {garbage, QByteArray("II*\0", 4) + garbage, badOffset, QByteArray()}) {
        ReadError error = ReadError::None;
        EXPECT_TRUE(BitmapImageRep::imageRepsWithData(bytes, &error).isEmpty());
        EXPECT_EQ(error, ReadError::Unreadable);
    }

    QTemporaryDir dir;
    EXPECT_TRUE(
        BitmapImageRep::imageRepsWithContentsOfFile(dir.filePath(QStringLiteral("missing.tif"))).isEmpty());
    // The path of an existing folder, not of a file: it must yield no image either.
    EXPECT_FALSE(Image::imageWithContentsOfFile(dir.path()));
}

TEST(TIFFRead, RefusesAbsurdDimensions)
{
    // 100000 × 100000 RGB claimed with a few bytes of data: refused before any allocation.
    QTemporaryDir dir;
    const QByteArray path = QFile::encodeName(dir.filePath(QStringLiteral("huge.tif")));
    // Written with libtiff directly, because the tags here have to claim far more than the data
    // that follows.
    TIFF* tif = TIFFOpen(path.constData(), "w");
    ASSERT_TRUE(tif);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, 100000u);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 100000u);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
    // One strip covers the whole height, so the single write below is all the file needs.
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 100000u);
    char raw[4] = {};
    // A raw write bypasses the LZW coder and stores the 4 bytes as they are, for a page that
    // claims 100000 × 100000 × 3 = 30,000,000,000 bytes. It comes before the directory is written
    // because the directory records where the strip lies and how long it is.
    TIFFWriteRawStrip(tif, 0, raw, sizeof raw);
    TIFFWriteDirectory(tif);
    // Closing finishes the file on disk, so it has to happen before the reader opens it.
    TIFFClose(tif);
    ReadError error = ReadError::None;
    EXPECT_TRUE(BitmapImageRep::imageRepsWithContentsOfFile(QString::fromLocal8Bit(path), &error).isEmpty());
    EXPECT_EQ(error, ReadError::TooLarge);

    // The limit is a setting.
    auto rep = BitmapImageRep::create(100, 100, 8, 3, false, false, RGB);
    const QByteArray tiff = rep->TIFFRepresentation();
    // The page decodes to 30000 bytes and the limit is 29999, so this tests the boundary itself.
    // The setting belongs to the class, not to one call, and would also apply to tests that run
    // later.
    BitmapImageRep::setMaximumDecodedBytes(100 * 100 * 3 - 1);
    // These two checks are EXPECT rather than ASSERT on purpose of the reset below: an ASSERT that
    // fails leaves the test at once, and the tiny limit would stay in force.
    EXPECT_TRUE(BitmapImageRep::imageRepsWithData(tiff, &error).isEmpty());
    EXPECT_EQ(error, ReadError::TooLarge);
    BitmapImageRep::setMaximumDecodedBytes(0); // back to the default
    EXPECT_EQ(BitmapImageRep::imageRepsWithData(tiff).size(), 1);
}

} // namespace

namespace {

// Rounded c × a ÷ 255, the store's associated alpha, computed apart from the reader's integers.
int premultiplied(int c, int a)
{
    // 119 × 119 / 255 is 55.53 and gives 56, where cutting off would give 55. No product lands
    // exactly on a half, because 255 is odd, so the way ties are rounded does not matter.
    return int(std::lround(c * a / 255.0));
}

} // namespace

TEST(TIFFRead, GreyWithAlpha)
{
    // 16 × 16 pixels: grey x × 17, alpha y × 17, so every grey meets every alpha of the steps.
    struct Case {
        const char* name;
        uint16_t photometric;
        uint16_t extra;
        uint16_t planar;
        uint16_t compression;
        uint32_t tile;
    };
    // The cases vary what the second sample means, the direction of grey, the layout and the
    // compression. A tile size of 0 leaves the page in strips.
    const Case cases[] = {
        {"unassociated", PHOTOMETRIC_MINISBLACK, EXTRASAMPLE_UNASSALPHA, PLANARCONFIG_CONTIG,
         COMPRESSION_NONE, 0},
        {"unassociated Deflate tiles", PHOTOMETRIC_MINISBLACK, EXTRASAMPLE_UNASSALPHA, PLANARCONFIG_CONTIG,
         COMPRESSION_ADOBE_DEFLATE, 16},
        {"unassociated min-is-white planes", PHOTOMETRIC_MINISWHITE, EXTRASAMPLE_UNASSALPHA,
         PLANARCONFIG_SEPARATE, COMPRESSION_LZW, 0},
        {"associated", PHOTOMETRIC_MINISBLACK, EXTRASAMPLE_ASSOCALPHA, PLANARCONFIG_CONTIG, COMPRESSION_LZW,
         0},
        {"unspecified extra sample", PHOTOMETRIC_MINISBLACK, EXTRASAMPLE_UNSPECIFIED, PLANARCONFIG_CONTIG,
         COMPRESSION_NONE, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ForeignPage p;
        p.width = p.height = 16;
        p.samplesPerPixel = 2;
        p.photometric = c.photometric;
        p.extraSamples = {c.extra};
        p.planarConfig = c.planar;
        p.compression = c.compression;
        p.tileWidth = p.tileHeight = c.tile;
        const bool separate = c.planar == PLANARCONFIG_SEPARATE;
        // Two samples for each of the 256 pixels. As planes, the greys take bytes 0..255 and the
        // alphas 256..511; interleaved, they alternate.
        p.data.resize(16 * 16 * 2);
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) {
                // Pixel x = 3, y = 2 has index 35: its grey 51 and alpha 34 go to bytes 70 and 71
                // when interleaved, or to bytes 35 and 291 as planes.
                const size_t i = size_t(y) * 16 + size_t(x);
                p.data[separate ? i : 2 * i] = uint8_t(x * 17);
                p.data[separate ? 256 + i : 2 * i + 1] = uint8_t(y * 17);
            }
        const auto rep = readOne(p);
        ASSERT_TRUE(rep);
        EXPECT_EQ(rep->colorSpaceName(), c.photometric == PHOTOMETRIC_MINISWHITE ? Black : White);
        EXPECT_EQ(rep->bitsPerSample(), 8);
        EXPECT_EQ(rep->samplesPerPixel(), 2);
        EXPECT_EQ(rep->isPlanar(), separate);
        // An unspecified extra sample is kept as a second sample but is not reported as alpha.
        EXPECT_EQ(rep->hasAlpha(), c.extra != EXTRASAMPLE_UNSPECIFIED);
        // The second pointer is used below only for separate planes; an interleaved bitmap has its
        // two samples side by side in the first.
        unsigned char* planes[BitmapImageRep::MaximumPlanes];
        rep->getBitmapDataPlanes(planes);
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) {
                const int grey = separate ? planes[0][y * rep->bytesPerRow() + x]
                                          : planes[0][y * rep->bytesPerRow() + 2 * x];
                const int alpha = separate ? planes[1][y * rep->bytesPerRow() + x]
                                           : planes[0][y * rep->bytesPerRow() + 2 * x + 1];
                // Only unassociated alpha changes the grey. White at alpha 0 becomes 0 there,
                // while the associated page keeps its stored 255, as does the unspecified one.
                // Min-is-white values are multiplied as they stand, without being inverted first.
                const int expected =
                    c.extra == EXTRASAMPLE_UNASSALPHA ? premultiplied(x * 17, y * 17) : x * 17;
                ASSERT_EQ(grey, expected) << x << "," << y;
                ASSERT_EQ(alpha, y * 17) << x << "," << y;
            }
        // Our own writer keeps such a page as it is.
        const auto again =
            BitmapImageRep::imageRepsWithData(rep->TIFFRepresentationUsingCompressionFactor(5, 0));
        ASSERT_EQ(again.size(), 1);
        EXPECT_EQ(again.first()->hasAlpha(), rep->hasAlpha());
        EXPECT_EQ(again.first()->isPlanar(), rep->isPlanar());
        EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(again.first()->bitmapData()),
                             again.first()->totalBytes()),
                  QByteArray(reinterpret_cast<const char*>(rep->bitmapData()), rep->totalBytes()));
    }
}

TEST(TIFFRead, UnassociatedRGBAlphaIsPremultipliedExactly)
{
    // Every colour value against every alpha: x is the colour, y the alpha.
    const auto sample = [](int x, int s) { return s == 0 ? x : s == 1 ? 255 - x : (x * 7) & 255; };
    // Red is x, green 255 - x and blue 7x modulo 256. As 7 is odd, each of them takes every value
    // from 0 to 255 along a row, so every colour sample meets all 65536 pairs of colour and alpha.
    // The differing formulas also reveal swapped channels.
    for (const uint16_t planar : {PLANARCONFIG_CONTIG, PLANARCONFIG_SEPARATE}) {
        // Tile size 0 keeps the strips of 64 rows set below; 64 uses tiles instead. With the two
        // layouts that makes four combinations.
        for (const uint32_t tile : {0u, 64u}) {
            SCOPED_TRACE(testing::Message() << "planar " << planar << " tile " << tile);
            ForeignPage p;
            p.width = p.height = 256;
            p.samplesPerPixel = 4;
            p.photometric = PHOTOMETRIC_RGB;
            p.extraSamples = {EXTRASAMPLE_UNASSALPHA};
            p.planarConfig = planar;
            p.compression = COMPRESSION_LZW;
            p.tileWidth = p.tileHeight = tile;
            p.rowsPerStrip = 64;
            const bool separate = planar == PLANARCONFIG_SEPARATE;
            p.data.resize(256 * 256 * 4);
            for (int y = 0; y < 256; ++y)
                for (int x = 0; x < 256; ++x)
                    for (int s = 0; s < 4; ++s) {
                        // As planes, each sample has a block of 65536 bytes; interleaved, each
                        // pixel has 4 bytes. The green of pixel x = 1, y = 0 is at 65537 or at 5.
                        const size_t i = size_t(y) * 256 + size_t(x);
                        p.data[separate ? size_t(s) * 65536 + i : 4 * i + size_t(s)] =
                            uint8_t(s == 3 ? y : sample(x, s));
                    }
            const auto rep = readOne(p);
            ASSERT_TRUE(rep);
            ASSERT_TRUE(rep->hasAlpha());
            ASSERT_EQ(rep->isPlanar(), separate);
            unsigned char* planes[BitmapImageRep::MaximumPlanes];
            rep->getBitmapDataPlanes(planes);
            for (int y = 0; y < 256; ++y)
                for (int x = 0; x < 256; ++x)
                    for (int s = 0; s < 4; ++s) {
                        const int got = separate ? planes[s][y * rep->bytesPerRow() + x]
                                                 : planes[0][y * rep->bytesPerRow() + 4 * x + s];
                        // Alpha must come back as written, and colour rounded to the nearest
                        // value: 128 at alpha 3 is 1.506 and gives 2, where truncation would give
                        // 1.
                        const int expected = s == 3 ? y : premultiplied(sample(x, s), y);
                        ASSERT_EQ(got, expected) << x << "," << y << " sample " << s;
                    }
        }
    }
}

TEST(TIFFRead, OrientationTurnsThePictureUpright)
{
    // Where stored pixel (row r, column c) of a W × H page is shown, for each Orientation value,
    // as the tag's definition words it (1: row 0 at the top, column 0 at the left; 6: row 0 at
    // the right, column 0 at the top; and so on).
    const auto shownAt = [](int o, int r, int c, int W, int H) -> std::pair<int, int> {
        // The pairs are x, then y. For values 5 to 8 x comes from the stored row, so the shown
        // picture is H wide and W high. With W = 21 and H = 5, the first stored pixel under
        // orientation 6 goes to (4, 0), the top right corner.
        switch (o) {
        case 2:
            return {W - 1 - c, r};
        case 3:
            return {W - 1 - c, H - 1 - r};
        case 4:
            return {c, H - 1 - r};
        case 5:
            return {r, c};
        case 6:
            return {H - 1 - r, c};
        case 7:
            return {H - 1 - r, W - 1 - c};
        case 8:
            return {r, W - 1 - c};
        default:
            return {c, r};
        }
    };
    struct Format {
        const char* name;
        uint16_t bits, samples, photometric, planar;
        uint32_t tile;
    };
    const Format formats[] = {
        {"8-bit grey", 8, 1, PHOTOMETRIC_MINISBLACK, PLANARCONFIG_CONTIG, 0},
        {"1-bit", 1, 1, PHOTOMETRIC_MINISWHITE, PLANARCONFIG_CONTIG, 0},
        {"4-bit", 4, 1, PHOTOMETRIC_MINISBLACK, PLANARCONFIG_CONTIG, 0},
        {"RGB", 8, 3, PHOTOMETRIC_RGB, PLANARCONFIG_CONTIG, 0},
        {"RGB planes in tiles", 8, 3, PHOTOMETRIC_RGB, PLANARCONFIG_SEPARATE, 16},
    };
    // Unequal sides make a missing swap show up. A width of 21 also leaves spare bits in the last
    // byte: 3 with one-bit pixels, which take 3 bytes a row, and 4 with four-bit pixels, which
    // take 11.
    const int W = 21, H = 5;
    for (const Format& f : formats) {
        // Sample s of stored pixel (r, c), within the format's range.
        const int max = (1 << f.bits) - 1;
        // The remainder fits the value to the sample's depth: row 1, column 2, sample 0 is 45,
        // which stays 45 in 8 bits and becomes 13 in 4 bits and 1 in 1 bit.
        const auto value = [&](int r, int c, int s) { return (r * 31 + c * 7 + s * 50) % (max + 1); };
        const bool separate = f.planar == PLANARCONFIG_SEPARATE;
        const int planes = separate ? f.samples : 1;
        const int perPlane = separate ? 1 : f.samples;
        const size_t storedRow = (size_t(W) * f.bits * perPlane + 7) / 8;
        // The buffer has to start at zero, because the samples are put in with OR and several may
        // share a byte.
        std::vector<uint8_t> data(storedRow * H * planes, 0);
        for (int p = 0; p < planes; ++p)
            for (int r = 0; r < H; ++r)
                for (int c = 0; c < W; ++c)
                    for (int k = 0; k < perPlane; ++k) {
                        // Samples are packed from the high bit down. One-bit column 10 is bit 10:
                        // byte 1, shifted left by 8 - 1 - 2 = 5. Either p or k is 0, depending on
                        // the layout, so p + k below is the sample's number.
                        const size_t bit = (size_t(c) * perPlane + k) * f.bits;
                        data[(size_t(p) * H + r) * storedRow + bit / 8] |=
                            uint8_t(value(r, c, p + k) << (8 - f.bits - bit % 8));
                    }
        // The stored data is the same for all eight values; only the tag changes, so any
        // difference in the result comes from the reader's turning.
        for (uint16_t o = 1; o <= 8; ++o) {
            SCOPED_TRACE(testing::Message() << f.name << ", orientation " << o);
            ForeignPage page;
            page.width = W;
            page.height = H;
            page.bitsPerSample = f.bits;
            page.samplesPerPixel = f.samples;
            page.photometric = f.photometric;
            page.planarConfig = f.planar;
            page.compression = COMPRESSION_LZW;
            page.tileWidth = page.tileHeight = f.tile;
            page.orientation = o;
            page.xResolution = 100; // stored rows run 100 dpi, stored columns 50 dpi
            page.yResolution = 50;
            page.data = data;
            const auto rep = readOne(page);
            ASSERT_TRUE(rep);
            const bool turned = o >= 5;
            // Checked with ASSERT because the loops below index the bitmap by these dimensions.
            ASSERT_EQ(rep->pixelsWide(), turned ? H : W);
            ASSERT_EQ(rep->pixelsHigh(), turned ? W : H);
            // The stored page is 21 × 72 / 100 = 15.12 points wide and 5 × 72 / 50 = 7.2 high. A
            // quarter turn must swap the two resolutions along with the pixels, giving 7.2 by
            // 15.12.
            const QSizeF stored(W * 72 / 100.0, H * 72 / 50.0);
            EXPECT_NEAR(rep->size().width(), turned ? stored.height() : stored.width(), 1e-3);
            EXPECT_NEAR(rep->size().height(), turned ? stored.width() : stored.height(), 1e-3);
            unsigned char* planePtrs[BitmapImageRep::MaximumPlanes];
            rep->getBitmapDataPlanes(planePtrs);
            for (int r = 0; r < H; ++r)
                for (int c = 0; c < W; ++c) {
                    // Walks the stored pixels and looks each one up where it should be shown. As
                    // the two pictures have the same number of pixels and no two stored ones share
                    // a place, this covers the whole result.
                    const auto [x, y] = shownAt(o, r, c, W, H);
                    for (int s = 0; s < f.samples; ++s) {
                        const int p = separate ? s : 0;
                        const int k = separate ? 0 : s;
                        const size_t bit = (size_t(x) * perPlane + k) * f.bits;
                        // Undoes the packing above, but with the bitmap's own row length, which
                        // differs from the stored one once the picture is turned.
                        const int got = (planePtrs[p][size_t(y) * rep->bytesPerRow() + bit / 8] >>
                                         (8 - f.bits - bit % 8)) &
                                        max;
                        ASSERT_EQ(got, value(r, c, s)) << "stored " << r << "," << c << " sample " << s;
                    }
                }
        }
    }
}

// One file of pages in every format other programs write, as a scanner's batch or a fax might be.
TEST(TIFFRead, MixedPagesComeInFileOrder)
{
    auto page = [](uint16_t bits, uint16_t spp, uint16_t photometric, uint16_t compression) {
        ForeignPage p;
        p.width = 32;
        p.height = 16;
        p.bitsPerSample = bits;
        p.samplesPerPixel = spp;
        p.photometric = photometric;
        p.compression = compression;
        // A width of 32 fills whole bytes at every depth used here, so this needs no rounding per
        // row.
        p.data = pattern(size_t(p.width) * p.height * spp * bits / 8);
        return p;
    };
    ForeignPage greyAlpha = page(8, 2, PHOTOMETRIC_MINISBLACK, COMPRESSION_ADOBE_DEFLATE);
    greyAlpha.extraSamples = {EXTRASAMPLE_UNASSALPHA};
    ForeignPage jpeg = page(8, 3, PHOTOMETRIC_YCBCR, COMPRESSION_JPEG);
    jpeg.jpegFromRGB = true;
    jpeg.rowsPerStrip = 16;
    // Smooth colours replace the pattern, as JPEG would not keep the latter well.
    jpeg.data = smoothRGB(32, 16);
    ForeignPage palette = page(4, 1, PHOTOMETRIC_PALETTE, COMPRESSION_PACKBITS);
    for (int i = 0; i < 48; ++i)
        palette.colormap.push_back(uint16_t(i * 1300));
    ForeignPage tiles = page(8, 3, PHOTOMETRIC_RGB, COMPRESSION_ADOBE_DEFLATE);
    tiles.tileWidth = tiles.tileHeight = 16;
    ForeignPage planes = page(8, 3, PHOTOMETRIC_RGB, COMPRESSION_LZW);
    planes.planarConfig = PLANARCONFIG_SEPARATE;
    ForeignPage fax = page(1, 1, PHOTOMETRIC_MINISWHITE, COMPRESSION_CCITTFAX4);
    // The one turned page of the file: 32 × 16 stored, so 16 pixels wide when read.
    fax.orientation = ORIENTATION_LEFTBOT;
    const QByteArray tiff = fixture::writeForeign({greyAlpha, jpeg, palette, tiles, planes,
                                                   page(8, 4, PHOTOMETRIC_SEPARATED, COMPRESSION_LZW), fax,
                                                   page(8, 1, PHOTOMETRIC_MINISWHITE, COMPRESSION_NONE)});
    ReadError error = ReadError::None;
    const auto reps = BitmapImageRep::imageRepsWithData(tiff, &error);
    // Must hold before the loop indexes eight pages; the error is printed because a refusal gives
    // an empty list.
    ASSERT_EQ(reps.size(), 8) << int(error);
    // In the order of the pages written above. The JPEG, palette and CMYK pages all come out as
    // 8-bit RGB, and only the page written as planes stays planar, so the reader has to settle the
    // format anew for each page.
    const struct {
        int bits, samples;
        bool alpha, planar;
        QString space;
        int width;
    } expected[] = {{8, 2, true, false, White, 32},  {8, 3, false, false, RGB, 32},
                    {8, 3, false, false, RGB, 32},   {8, 3, false, false, RGB, 32},
                    {8, 3, false, true, RGB, 32},    {8, 3, false, false, RGB, 32},
                    {1, 1, false, false, Black, 16}, {8, 1, false, false, Black, 32}};
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE(i + 1);
        EXPECT_EQ(reps[i]->bitsPerSample(), expected[i].bits);
        EXPECT_EQ(reps[i]->samplesPerPixel(), expected[i].samples);
        EXPECT_EQ(reps[i]->hasAlpha(), expected[i].alpha);
        EXPECT_EQ(reps[i]->isPlanar(), expected[i].planar);
        EXPECT_EQ(reps[i]->colorSpaceName(), expected[i].space);
        EXPECT_EQ(reps[i]->pixelsWide(), expected[i].width);
    }
    // The last page as it was written, untouched by the pages before it.
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(reps[7]->bitmapData()), 32 * 16),
              QByteArray(reinterpret_cast<const char*>(pattern(32 * 16).data()), 32 * 16));
    const auto image = Image::imageWithData(tiff);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->pageCount(), 8);
    // Two samples mark the grey page with alpha, the only such page here, so the image keeps the
    // file's order too.
    EXPECT_EQ(image->pages().first()->samplesPerPixel(), 2);
}

namespace {

// Sets the inline value of a one-value SHORT or LONG entry of the first directory of a classic
// little-endian TIFF: header bytes 4..7 hold the directory's offset; the directory is a 2-byte
// entry count and 12-byte entries of tag (2), type (2), count (4) and value (4).
bool patchFirstDirectory(QByteArray& tiff, uint16_t tag, uint32_t value)
{
    constexpr int HeaderBytes = 8, EntryBytes = 12, CountBytes = 2;
    constexpr uint16_t Short = 3, Long = 4;
    // Going through uint8_t matters where char is signed: a byte such as 0xff would otherwise
    // widen to a negative number and set the upper bits as well.
    const auto u16 = [&](qsizetype at) { return uint16_t(uint8_t(tiff[at]) | uint8_t(tiff[at + 1]) << 8); };
    // Big-endian files and BigTIFF have other signatures and are turned away here. On every path
    // that returns false the bytes are left unchanged.
    if (tiff.size() < HeaderBytes || !tiff.startsWith("II*"))
        return false;
    // The 32-bit offset is put together from two 16-bit halves, the low one first.
    const qsizetype directory = qsizetype(u16(4)) | qsizetype(u16(6)) << 16;
    if (directory + CountBytes > tiff.size())
        return false;
    const int entries = u16(directory);
    for (int i = 0; i < entries; ++i) {
        const qsizetype entry = directory + CountBytes + qsizetype(i) * EntryBytes;
        if (entry + EntryBytes > tiff.size())
            return false;
        if (u16(entry) != tag)
            continue;
        // The entry's count is not looked at, so the caller has to make sure that it is one. With
        // more values that do not fit in 4 bytes, the field holds an offset to them, and this
        // would overwrite it.
        const uint16_t type = u16(entry + 2);
        if (type != Short && type != Long)
            return false;
        // A SHORT takes only the low 16 bits of the value, which fill the first 2 bytes of the
        // field; the other 2 stay as they are. The field begins 8 bytes into the entry, after tag,
        // type and count.
        for (int b = 0; b < (type == Short ? 2 : 4); ++b)
            tiff[entry + 8 + b] = char((value >> (8 * b)) & 0xff);
        return true;
    }
    return false;
}

} // namespace

// Compressed strips that end before their data does: refused, never a picture whose lower part
// the decoder made up.
TEST(TIFFRead, RefusesCutStrips)
{
    ForeignPage jpeg;
    jpeg.width = 64;
    jpeg.height = 32;
    jpeg.samplesPerPixel = 3;
    jpeg.photometric = PHOTOMETRIC_YCBCR;
    jpeg.compression = COMPRESSION_JPEG;
    jpeg.jpegFromRGB = true;
    // As many rows as the page has, so there is one strip and its byte count is a single inline
    // value, as patchFirstDirectory needs.
    jpeg.rowsPerStrip = 32;
    jpeg.data = smoothRGB(64, 32);
    ForeignPage deflate;
    deflate.width = 64;
    deflate.height = 32;
    deflate.compression = COMPRESSION_ADOBE_DEFLATE;
    deflate.rowsPerStrip = 32;
    deflate.data = pattern(64 * 32);
    for (const auto& [name, page] : {std::pair{"JPEG", jpeg}, {"Deflate", deflate}}) {
        SCOPED_TRACE(name);
        QByteArray tiff = fixture::writeForeign({page});
        // The file must read before it is changed, so that the refusal below can only come from
        // the shortened count.
        ASSERT_EQ(BitmapImageRep::imageRepsWithData(tiff).size(), 1);
        // The directory says the strip has half of its bytes.
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("strip.tif"));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(tiff);
        // Closed before libtiff opens the path, so that buffered bytes have reached the file.
        file.close();
        TIFF* tif = TIFFOpen(QFile::encodeName(path).constData(), "r");
        ASSERT_TRUE(tif);
        // The length depends on the coder, so it is read back from the file. The copy on disk
        // serves only for this; the patch goes into the bytes in memory.
        const uint64_t bytes = TIFFGetStrileByteCount(tif, 0);
        TIFFClose(tif);
        ASSERT_GT(bytes, 16u);
        // The strip's data is still there in full, but the reader may use only the first half of
        // it. A JPEG or Deflate decoder then runs out of input partway down the page.
        ASSERT_TRUE(patchFirstDirectory(tiff, TIFFTAG_STRIPBYTECOUNTS, uint32_t(bytes / 2)));
        ReadError error = ReadError::None;
        EXPECT_TRUE(BitmapImageRep::imageRepsWithData(tiff, &error).isEmpty());
        EXPECT_EQ(error, ReadError::Unreadable);
    }
}

// Thumbnails, previews and transparency masks that other programs store beside the pages are no
// pages; every full-resolution directory is one, and a file of nothing else still opens.
TEST(TIFFRead, ThumbnailsAndMasksAreNoPages)
{
    auto grey = [](uint32_t width, uint32_t height, uint32_t subfileType) {
        ForeignPage p;
        p.width = width;
        p.height = height;
        p.subfileType = subfileType;
        // Makes one row more than needed and drops the first, which shifts the pattern by the
        // width. A page 32 wide therefore begins with 164 and one 48 wide with 246, so rows of
        // different pages can be told apart.
        p.data = pattern(size_t(width) * height + width);
        p.data.erase(p.data.begin(), p.data.begin() + width); // rows unlike those of other pages
        return p;
    };
    auto thumbnail = [](uint32_t subfileType = FILETYPE_REDUCEDIMAGE) {
        ForeignPage p;
        // No page below is 4 pixels wide, so a thumbnail taken for a page shows in the widths.
        p.width = 4;
        p.height = 2;
        p.samplesPerPixel = 3;
        p.photometric = PHOTOMETRIC_RGB;
        p.subfileType = subfileType;
        p.data = pattern(4 * 2 * 3);
        return p;
    };
    ForeignPage mask;
    mask.width = 24;
    mask.height = 8;
    mask.bitsPerSample = 1;
    mask.photometric = PHOTOMETRIC_MASK;
    mask.subfileType = FILETYPE_MASK;
    mask.data = pattern(3 * 8);
    // A thumbnail in a format no page could have: left alone, it costs nothing.
    ForeignPage deepThumbnail = thumbnail();
    // Three 16-bit samples are a format the reader refuses for a page, so this directory must be
    // skipped before its format is judged.
    deepThumbnail.bitsPerSample = 16;
    deepThumbnail.data = pattern(4 * 2 * 3 * 2);
    ForeignPage withSubIFDs = grey(40, 6, FILETYPE_PAGE);
    // The two directories that follow this one in the list are stored as its SubIFDs, outside the
    // main chain; the probe below confirms it by counting 2 directories where 4 were given.
    withSubIFDs.subIFDs = 2;

    // Widths identify the pages. The last two cases are the fallback: with no full page in the
    // file one directory is still read, and two thumbnails yield one page, not two.
    const struct {
        const char* name;
        QList<ForeignPage> directories;
        QList<int> widths; // of the pages read
    } cases[] = {
        {"page and thumbnail", {grey(32, 6, 0), thumbnail()}, {32}},
        {"thumbnail first", {thumbnail(), grey(32, 6, 0)}, {32}},
        {"pages with thumbnails between",
         {grey(32, 6, FILETYPE_PAGE), thumbnail(FILETYPE_REDUCEDIMAGE | FILETYPE_PAGE),
          grey(48, 6, FILETYPE_PAGE), thumbnail(FILETYPE_REDUCEDIMAGE | FILETYPE_PAGE)},
         {32, 48}},
        {"page and mask", {grey(24, 8, 0), mask}, {24}},
        {"unreadable thumbnail", {grey(32, 6, 0), deepThumbnail}, {32}},
        // Not followed at all, whatever they say they are.
        {"SubIFDs", {withSubIFDs, thumbnail(0), thumbnail(0), grey(16, 6, FILETYPE_PAGE)}, {40, 16}},
        {"only a thumbnail", {thumbnail(), thumbnail()}, {4}},
        {"only a mask", {mask}, {24}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray tiff = fixture::writeForeign(c.directories);
        ASSERT_FALSE(tiff.isEmpty());
        // Without this check the case could pass for the wrong reason, if the fixture had put the
        // small pictures in the main chain or left them out.
        if (c.directories.first().subIFDs) {
            ASSERT_EQ(fixture::probe(tiff).directories, 2);
        }
        // Starts as an error, so the reader has to set None itself when it succeeds.
        ReadError error = ReadError::Unreadable;
        const auto reps = BitmapImageRep::imageRepsWithData(tiff, &error);
        EXPECT_EQ(error, ReadError::None);
        ASSERT_EQ(reps.size(), c.widths.size());
        for (int i = 0; i < reps.size(); ++i) {
            EXPECT_EQ(reps[i]->pixelsWide(), c.widths[i]);
            // The page's own rows, not a neighbour's.
            const ForeignPage* source = nullptr;
            // Takes the first directory of that width. In "page and mask" both are 24 wide and the
            // grey page comes first, so the row compared below must be grey data and not the
            // mask's bits.
            for (const ForeignPage& d : c.directories)
                if (int(d.width) == c.widths[i] && !source)
                    source = &d;
            ASSERT_TRUE(source);
            // The length of a stored row, 3 bytes for the mask and 12 for a thumbnail; it is also
            // the offset of row 1, the one compared.
            const qsizetype rowBytes =
                (qsizetype(source->width) * source->bitsPerSample * source->samplesPerPixel + 7) / 8;
            EXPECT_EQ(fixture::rowBytes(*reps[i], 0, 1),
                      QByteArray(reinterpret_cast<const char*>(source->data.data()) + rowBytes, rowBytes));
        }
    }

    // An image file opened from the disk, and the mask on its own in black and white.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("pages.tif"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Four directories in one file, of which only the two grey ones may count as pages.
    file.write(
        fixture::writeForeign({grey(32, 6, FILETYPE_PAGE), thumbnail(), grey(48, 6, FILETYPE_PAGE), mask}));
    file.close();
    const auto image = Image::imageWithContentsOfFile(path);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->pageCount(), 2);
    const auto maskOnly = BitmapImageRep::imageRepsWithData(fixture::writeForeign({mask}));
    ASSERT_EQ(maskOnly.size(), 1);
    // A mask read for want of a page keeps its single bit and gets the same colour space as a
    // min-is-white page.
    EXPECT_EQ(maskOnly[0]->bitsPerSample(), 1);
    EXPECT_EQ(maskOnly[0]->colorSpaceName(), Black);
}
