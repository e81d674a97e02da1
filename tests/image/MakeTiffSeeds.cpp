// Writes the seed corpus of the TIFF fuzzer: small pages of every format we write and of the
// formats other programs write. Run: MakeTiffSeeds <folder>.

#include "TiffFixture.h"
#include "platform/image/ColorSpaceNames.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

using fixture::ForeignPage;

namespace {

// An empty byte array counts as a failure, and it is tested before the file is opened, so a format
// that could not be encoded leaves no zero-length seed behind. Comparing the count from write with
// the size turns a short write into a failure too.
bool save(const QDir& dir, const QString& name, const QByteArray& bytes)
{
    QFile file(dir.filePath(name + QStringLiteral(".tif")));
    return !bytes.isEmpty() && file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Fills one interleaved page of 24 × 20 pixels. Callers set tiles, orientation, extra samples and
// the like on the returned value.
ForeignPage foreign(uint16_t bits, uint16_t spp, uint16_t photometric, uint16_t compression)
{
    ForeignPage p;
    p.width = 24;
    p.height = 20;
    p.bitsPerSample = bits;
    p.samplesPerPixel = spp;
    p.photometric = photometric;
    p.compression = compression;
    // Each row is rounded up to whole bytes: one bit and one sample give (24 + 7) / 8 = 3 bytes,
    // or 60 for the page, while 8-bit RGB gives 72 a row and 1440 in all.
    p.data.resize(size_t((p.width * bits * spp + 7) / 8) * p.height);
    for (size_t i = 0; i < p.data.size(); ++i)
        p.data[i] = uint8_t(i * 7 + i / 24);
    return p;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Exit code 2 means a wrong call; 1 means that the folder, a bitmap or a seed failed.
    if (argc != 2)
        return 2;
    QDir dir(QString::fromLocal8Bit(argv[1]));
    // Making the path "." creates the folder itself with its missing parents, and succeeds if it
    // is already there.
    if (!dir.mkpath(QStringLiteral(".")))
        return 1;

    const struct {
        const char* name;
        int bits, samples;
        bool alpha, planar;
        QString space;
    } formats[] = {{"bw-black", 1, 1, false, false, NSCalibratedBlackColorSpace},
                   {"bw-white", 1, 1, false, false, NSCalibratedWhiteColorSpace},
                   {"grey", 8, 1, false, false, NSCalibratedWhiteColorSpace},
                   {"rgb", 8, 3, false, false, NSCalibratedRGBColorSpace},
                   {"rgb-planar", 8, 3, false, true, NSCalibratedRGBColorSpace},
                   {"rgba", 8, 4, true, false, NSCalibratedRGBColorSpace}};
    bool ok = true;
    // Names join format and compression, as in rgb-5.tif. The &= still runs save after an earlier
    // failure, so one bad seed does not stop the others but does show in the exit code.
    for (const auto& f : formats) {
        auto rep = BitmapImageRep::create(24, 20, f.bits, f.samples, f.alpha, f.planar, f.space);
        if (!rep)
            return 1;
        fixture::fillGradient(*rep);
        for (const int compression : {1, 5, 6})
            ok &= save(dir, QStringLiteral("%1-%2").arg(QLatin1String(f.name)).arg(compression),
                       rep->TIFFRepresentationUsingCompressionFactor(compression, 10));
        // Only the "rgb" entry meets this condition, so pages.tif is written once, with the same
        // bitmap as both of its pages.
        if (f.samples == 3 && !f.planar)
            ok &= save(
                dir, QStringLiteral("pages"),
                BitmapImageRep::TIFFRepresentationOfImageRepsInArrayUsingCompressionFactor({rep, rep}, 5, 0));
    }

    ForeignPage palette = foreign(4, 1, PHOTOMETRIC_PALETTE, COMPRESSION_PACKBITS);
    // Four bits give 16 palette entries, and the map holds 16 reds, then 16 greens, then 16 blues:
    // 48 values. The largest, 47 × 1300 = 61100, still fits 16 bits.
    for (int i = 0; i < 48; ++i)
        palette.colormap.push_back(uint16_t(i * 1300));
    ForeignPage tiles = foreign(8, 3, PHOTOMETRIC_RGB, COMPRESSION_ADOBE_DEFLATE);
    // TIFF wants tile sides in multiples of 16. A 24 × 20 page then needs 2 × 2 tiles, with the
    // right and bottom ones only partly covered.
    tiles.tileWidth = tiles.tileHeight = 16;
    ForeignPage ycbcr = foreign(8, 3, PHOTOMETRIC_YCBCR, COMPRESSION_JPEG);
    ycbcr.jpegFromRGB = true;
    ycbcr.rowsPerStrip = 16;
    ForeignPage greyAlpha = foreign(8, 2, PHOTOMETRIC_MINISBLACK, COMPRESSION_NONE);
    greyAlpha.extraSamples = {EXTRASAMPLE_ASSOCALPHA};
    ForeignPage rgbaUnassociated = foreign(8, 4, PHOTOMETRIC_RGB, COMPRESSION_LZW);
    rgbaUnassociated.extraSamples = {EXTRASAMPLE_UNASSALPHA};
    ForeignPage greyUnassociated = foreign(8, 2, PHOTOMETRIC_MINISWHITE, COMPRESSION_ADOBE_DEFLATE);
    greyUnassociated.extraSamples = {EXTRASAMPLE_UNASSALPHA};
    // The data needs no resizing for separate planes: at 8 bits, two planes of 480 bytes take the
    // same 960 bytes as interleaved pairs.
    greyUnassociated.planarConfig = PLANARCONFIG_SEPARATE;
    ForeignPage turnedTiles = tiles;
    turnedTiles.planarConfig = PLANARCONFIG_SEPARATE;
    // The seed names carry the tag's number: RIGHTTOP is 6, LEFTBOT is 8 and BOTRIGHT is 3.
    turnedTiles.orientation = ORIENTATION_RIGHTTOP;
    ForeignPage turnedFax = foreign(1, 1, PHOTOMETRIC_MINISWHITE, COMPRESSION_CCITTFAX4);
    turnedFax.orientation = ORIENTATION_LEFTBOT;
    // Copied after the JPEG settings are made, so the turned page keeps them.
    ForeignPage mirroredYCbCr = ycbcr;
    mirroredYCbCr.orientation = ORIENTATION_BOTRIGHT;
    const struct {
        const char* name;
        ForeignPage page;
    } others[] = {{"grey-alpha-unassociated", greyUnassociated},
                  {"orientation-6-tiles", turnedTiles},
                  {"orientation-8-fax", turnedFax},
                  {"orientation-3-ycbcr", mirroredYCbCr},
                  {"palette", palette},
                  {"fax-g3", foreign(1, 1, PHOTOMETRIC_MINISWHITE, COMPRESSION_CCITTFAX3)},
                  {"fax-g4", foreign(1, 1, PHOTOMETRIC_MINISWHITE, COMPRESSION_CCITTFAX4)},
                  {"tiles", tiles},
                  {"ycbcr-jpeg", ycbcr},
                  {"cmyk", foreign(8, 4, PHOTOMETRIC_SEPARATED, COMPRESSION_NONE)},
                  {"grey16", foreign(16, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_LZW)},
                  {"grey4", foreign(4, 1, PHOTOMETRIC_MINISWHITE, COMPRESSION_NONE)},
                  {"grey-alpha", greyAlpha},
                  {"rgba-unassociated", rgbaUnassociated}};
    for (const auto& o : others)
        ok &= save(dir, QString::fromLatin1(o.name), fixture::writeForeign({o.page}));
    return ok ? 0 : 1;
}
