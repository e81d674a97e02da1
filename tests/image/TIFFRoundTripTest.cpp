// Writing every pixel format the system produces and reading it back, ours and libtiff's way.

#include "TiffFixture.h"
#include "platform/image/ColorSpaceNames.h"
#include "platform/image/Image.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <cmath>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/resource.h>

using fixture::makeRep;

namespace {

// Grey polarity hangs on the first two: the table below expects MINISWHITE in the file for Black
// and MINISBLACK for White, so the same sample value means opposite shades in them.
const QString Black = NSCalibratedBlackColorSpace;
const QString White = NSCalibratedWhiteColorSpace;
const QString RGB = NSCalibratedRGBColorSpace;

// The codes handed to the writer. None and LZW have the same numbers as libtiff's constants, but 6
// does not: the tests expect a file written with it to say COMPRESSION_JPEG, which is 7.
constexpr int None = 1, LZW = 5, JPEG = 6;

struct Format {
    const char* name;
    int width, height, bits, samples;
    // With four samples, alpha decides how the file must label the fourth: associated alpha when
    // true, unspecified when false.
    bool alpha, planar;
    QString colorSpace;
    // 0 asks for no particular stride. Other values are at least what a row needs: 45 one-bit
    // pixels fill 6 bytes, so 8 leaves 2 spare, and 41 RGB pixels fill 123, so 128 leaves 5.
    int bytesPerRow;
    uint16_t photometric;     // what the file must say
    // Differs from photometric only for three meshed 8-bit samples, which become YCbCr. Planar and
    // four-sample pictures stay RGB.
    uint16_t jpegPhotometric; // ... when written with JPEG
};

const Format Formats[] = {
    {"1-bit black, whole bytes", 48, 20, 1, 1, false, false, Black, 6, PHOTOMETRIC_MINISWHITE,
     PHOTOMETRIC_MINISWHITE},
    {"1-bit black, long scanner line", 45, 20, 1, 1, false, false, Black, 8, PHOTOMETRIC_MINISWHITE,
     PHOTOMETRIC_MINISWHITE},
    {"1-bit white, odd width", 45, 20, 1, 1, false, false, White, 0, PHOTOMETRIC_MINISBLACK,
     PHOTOMETRIC_MINISBLACK},
    {"8-bit white grey", 41, 23, 8, 1, false, false, White, 0, PHOTOMETRIC_MINISBLACK,
     PHOTOMETRIC_MINISBLACK},
    {"8-bit black grey", 41, 23, 8, 1, false, false, Black, 0, PHOTOMETRIC_MINISWHITE,
     PHOTOMETRIC_MINISWHITE},
    {"RGB meshed", 41, 23, 8, 3, false, false, RGB, 0, PHOTOMETRIC_RGB, PHOTOMETRIC_YCBCR},
    {"RGB meshed, padded rows", 41, 23, 8, 3, false, false, RGB, 128, PHOTOMETRIC_RGB, PHOTOMETRIC_YCBCR},
    {"RGB planar", 41, 23, 8, 3, false, true, RGB, 0, PHOTOMETRIC_RGB, PHOTOMETRIC_RGB},
    {"RGBA meshed", 41, 23, 8, 4, true, false, RGB, 0, PHOTOMETRIC_RGB, PHOTOMETRIC_RGB},
    {"RGB with a carried sample", 41, 23, 8, 4, false, false, RGB, 0, PHOTOMETRIC_RGB, PHOTOMETRIC_RGB},
    {"RGBA planar", 41, 23, 8, 4, true, true, RGB, 0, PHOTOMETRIC_RGB, PHOTOMETRIC_RGB},
};

struct RoundTrip {
    Format format;
    int compression;
};

// GoogleTest accepts only letters, digits and underscores in parameter names, and they must be
// unique, hence the code at the end. "1-bit black, whole bytes" with LZW becomes
// 1_bit_black__whole_bytes_5.
std::string nameOf(const testing::TestParamInfo<RoundTrip>& info)
{
    std::string name = info.param.format.name;
    for (char& c : name)
        if (!isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return name + "_" + std::to_string(info.param.compression);
}

std::vector<RoundTrip> allRoundTrips()
{
    std::vector<RoundTrip> all;
    for (const Format& f : Formats)
        for (int c : {None, LZW, JPEG})
            all.push_back({f, c});
    return all;
}

class TIFFRoundTrip : public testing::TestWithParam<RoundTrip> {};

TEST_P(TIFFRoundTrip, KeepsFormatPixelsAndSize)
{
    const Format& f = GetParam().format;
    const int compression = GetParam().compression;
    auto rep = makeRep(f.width, f.height, f.bits, f.samples, f.alpha, f.planar, f.colorSpace, f.bytesPerRow);
    ASSERT_TRUE(rep);
    fixture::fillGradient(*rep);
    // Different resolutions across and down, so that swapped axes show. A 41-pixel width becomes
    // 41 * 72 / 300 = 9.84 points, a 20-pixel height 20 * 72 / 150 = 9.6.
    rep->setSize(QSizeF(f.width * 72.0 / 300, f.height * 72.0 / 150));

    // This constructor copies the bytes, so a change made to the bitmap in place during encoding
    // shows in the comparison below.
    const QByteArray before(reinterpret_cast<const char*>(rep->bitmapData()), rep->totalBytes());
    const QByteArray tiff = rep->TIFFRepresentationUsingCompressionFactor(compression, 10);
    ASSERT_FALSE(tiff.isEmpty());
    // The encoder (the predictor's differencing above all) works on copies, never on the picture.
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(rep->bitmapData()), rep->totalBytes()), before);

    // libtiff alone: the tags.
    const bool lossy = compression == JPEG && f.bits == 8;
    const fixture::Probe probe = fixture::probe(tiff);
    ASSERT_TRUE(probe.ok);
    // One-bit pages are not lossy even when JPEG is asked for, so they are held to the ordinary
    // photometric value.
    EXPECT_EQ(probe.photometric, lossy ? f.jpegPhotometric : f.photometric);
    // The last branch is reached only by JPEG requests for 1-bit pages: those must come out as
    // LZW, and without a predictor, since the check after this one also wants 8 bits.
    const uint16_t expectedCompression = compression == None  ? COMPRESSION_NONE
                                         : compression == LZW ? COMPRESSION_LZW
                                         : lossy              ? COMPRESSION_JPEG
                                                              : COMPRESSION_LZW; // 1-bit pages
    EXPECT_EQ(probe.compression, expectedCompression);
    // Horizontal differencing for whole-byte samples under LZW; bilevel pages have none.
    EXPECT_EQ(probe.predictor == PREDICTOR_HORIZONTAL, expectedCompression == COMPRESSION_LZW && f.bits == 8);
    EXPECT_EQ(probe.planarConfig, f.planar ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG);
    if (f.samples == 4) {
        EXPECT_EQ(probe.extraSamples, std::vector<uint16_t>{uint16_t(f.alpha ? EXTRASAMPLE_ASSOCALPHA
                                                                             : EXTRASAMPLE_UNSPECIFIED)});
    }
    // The resolution is not set anywhere in this test. It has to follow from pixels and points: 41
    // pixels over 9.84 points is 41 * 72 / 9.84 = 300 per inch.
    EXPECT_NEAR(probe.xResolution, 300, 0.01);
    EXPECT_NEAR(probe.yResolution, 150, 0.01);

    // Ours: the same bitmap back.
    BitmapImageRep::ReadError error;
    const auto pages = BitmapImageRep::imageRepsWithData(tiff, &error);
    // Must stop here on a mismatch, because first() below needs a non-empty list. The error code
    // is printed to tell why reading failed.
    ASSERT_EQ(pages.size(), 1) << int(error);
    const BitmapImageRep& back = *pages.first();
    EXPECT_EQ(error, BitmapImageRep::ReadError::None);
    EXPECT_EQ(back.pixelsWide(), f.width);
    EXPECT_EQ(back.pixelsHigh(), f.height);
    EXPECT_EQ(back.bitsPerSample(), f.bits);
    EXPECT_EQ(back.samplesPerPixel(), f.samples);
    EXPECT_EQ(back.hasAlpha(), f.alpha);
    EXPECT_EQ(back.isPlanar(), f.planar);
    EXPECT_EQ(back.colorSpaceName(), f.colorSpace);
    // TIFF stores pixels and resolution, not points, so the size is worked out again on reading
    // and may differ by a rounding error.
    EXPECT_NEAR(back.size().width(), rep->size().width(), 1e-3);
    EXPECT_NEAR(back.size().height(), rep->size().height(), 1e-3);

    double differences = 0;
    qsizetype samples = 0;
    for (int p = 0; p < rep->numberOfPlanes(); ++p) {
        for (int y = 0; y < f.height; ++y) {
            // Rows are compared one at a time, plane by plane. The stride of the bitmap read back
            // is not among the things checked above, so comparing whole buffers would ask for more
            // than the test promises.
            const QByteArray expected = fixture::rowBytes(*rep, p, y);
            const QByteArray actual = fixture::rowBytes(back, p, y);
            // Everything but 8-bit JPEG must match exactly. The first wrong row ends the test, and
            // the totals below stay at zero.
            if (!lossy) {
                ASSERT_EQ(actual, expected) << "plane " << p << " row " << y;
                continue;
            }
            for (qsizetype i = 0; i < expected.size(); ++i)
                differences += std::abs(int(uchar(actual[i])) - int(uchar(expected[i])));
            samples += expected.size();
        }
    }
    // The mean is taken over all planes and rows. For 41 by 23 RGB that is 2829 samples, so the
    // summed differences must stay below 8487.
    if (lossy) {
        EXPECT_LT(differences / samples, 3.0) << "mean difference after JPEG at quality 96";
    }
}

// Eleven formats times three compressions give 33 tests, each named by nameOf.
INSTANTIATE_TEST_SUITE_P(AllFormats, TIFFRoundTrip, testing::ValuesIn(allRoundTrips()), nameOf);

// Independent of our reader: which pixels are black after libtiff's own conversion to RGBA.
TEST(TIFFWrite, PolarityOfGreyAndBilevelPages)
{
    struct Case {
        int bits;
        QString colorSpace;
        // 0x80 is binary 10000000, so one byte settles both pixels tested in the 1-bit cases:
        // pixel 0 is set and pixel 1 is clear.
        unsigned char firstByte; // pixel 0 is the top bit
        uint32_t expectedPixel0, expectedPixel1;
    } cases[] = {
        {1, Black, 0x80, 0, 255}, // set bit black
        {1, White, 0x80, 255, 0}, // set bit white
        {8, White, 0, 0, 255},    // 0 is black (second byte stays 255 below)
        {8, Black, 0, 255, 0},    // 0 is white
    };
    for (const Case& c : cases) {
        auto rep = makeRep(16, 2, c.bits, 1, false, false, c.colorSpace);
        ASSERT_TRUE(rep);
        rep->bitmapData()[0] = c.firstByte;
        // Only at 8 bits is the second byte pixel 1. At 1 bit it would hold pixels 8 to 15, which
        // are not looked at.
        if (c.bits == 8)
            rep->bitmapData()[1] = 255;
        for (int compression : {None, LZW}) {
            const fixture::Probe probe =
                fixture::probe(rep->TIFFRepresentationUsingCompressionFactor(compression, 0));
            ASSERT_TRUE(probe.ok);
            // Red alone is enough, as libtiff expands grey to equal red, green and blue.
            EXPECT_EQ(TIFFGetR(probe.rgba[0]), c.expectedPixel0)
                << c.bits << " " << c.colorSpace.toStdString();
            EXPECT_EQ(TIFFGetR(probe.rgba[1]), c.expectedPixel1)
                << c.bits << " " << c.colorSpace.toStdString();
        }
    }
}

TEST(TIFFWrite, PlanarRGBPixelsSeenByLibtiff)
{
    // The stride equals the width, so a plane takes 100 * 50 = 5000 bytes.
    auto rep = makeRep(100, 50, 8, 3, false, true, RGB, 100);
    ASSERT_TRUE(rep);
    unsigned char* planes[BitmapImageRep::MaximumPlanes];
    // The pointers lead into the rep's own storage. What is written through them must be visible
    // through bitmapData, with the planes lying one directly after the other: 2 * 100 + 3 = 203 in
    // plane 1 is byte 5203 of the whole.
    rep->getBitmapDataPlanes(planes);
    // Pixel (3, 2): red from plane 0, green at 5000, blue at 10000.
    planes[0][2 * 100 + 3] = 10;
    planes[1][2 * 100 + 3] = 20;
    planes[2][2 * 100 + 3] = 30;
    EXPECT_EQ(rep->bitmapData()[5000 + 203], 20);
    EXPECT_EQ(rep->bitmapData()[10000 + 203], 30);
    const fixture::Probe probe = fixture::probe(rep->TIFFRepresentationUsingCompressionFactor(LZW, 0));
    ASSERT_TRUE(probe.ok);
    // The probe's pixels are indexed from the top row down, the same way as the bitmap.
    const uint32_t pixel = probe.rgba[2 * 100 + 3];
    EXPECT_EQ(TIFFGetR(pixel), 10u);
    EXPECT_EQ(TIFFGetG(pixel), 20u);
    EXPECT_EQ(TIFFGetB(pixel), 30u);
}

TEST(TIFFWrite, DefaultIsUncompressedAndUnknownCodesFail)
{
    auto rep = makeRep(8, 8, 8, 1, false, false, White);
    ASSERT_TRUE(rep);
    EXPECT_EQ(fixture::probe(rep->TIFFRepresentation()).compression, COMPRESSION_NONE);
    // 7 and 32773 are TIFF's own numbers for JPEG and PackBits. 7 gives the same compression tag
    // as the 6 used elsewhere in these tests.
    EXPECT_EQ(fixture::probe(rep->TIFFRepresentationUsingCompressionFactor(7, 0)).compression,
              COMPRESSION_JPEG);
    EXPECT_EQ(fixture::probe(rep->TIFFRepresentationUsingCompressionFactor(32773, 0)).compression,
              COMPRESSION_PACKBITS);
    // A code the writer does not take yields an empty array, not a file in some fallback
    // compression.
    EXPECT_TRUE(rep->TIFFRepresentationUsingCompressionFactor(2, 0).isEmpty());
    EXPECT_TRUE(rep->TIFFRepresentationUsingCompressionFactor(-1, 0).isEmpty());
}

TEST(TIFFWrite, JPEGQualityFollowsTheFactor)
{
    auto rep = makeRep(64, 64, 8, 3, false, false, RGB);
    ASSERT_TRUE(rep);
    fixture::fillGradient(*rep);
    // A step of 7 is no multiple of 3, so the changed bytes fall on red, green and blue in turn.
    for (int i = 0; i < 64 * 64 * 3; i += 7)
        rep->bitmapData()[i] ^= 0x55; // detail that costs bytes at high quality
    // The factor runs against quality: 0 gives the largest file, 255 the smallest.
    const qsizetype best = rep->TIFFRepresentationUsingCompressionFactor(JPEG, 0).size();
    const qsizetype worst = rep->TIFFRepresentationUsingCompressionFactor(JPEG, 255).size();
    EXPECT_GT(best, 2 * worst);
}

// The page list: pages added A, B, C are reported C, B, A and written and read back A, B, C.
TEST(TIFFWrite, PagesInOrder)
{
    Image image;
    const int widths[] = {16, 24, 40};
    for (int w : widths) {
        auto page = makeRep(w, 4, 8, 1, false, false, White);
        ASSERT_TRUE(page);
        // Every byte of a page holds the page's width, so the first byte read back tells which
        // page it is: 16, 24 or 40.
        std::memset(page->bitmapData(), w, size_t(page->totalBytes()));
        image.addRepresentation(page);
    }
    const auto reps = image.representations();
    ASSERT_EQ(reps.size(), 3);
    EXPECT_EQ(reps[0]->pixelsWide(), 40);
    EXPECT_EQ(reps[2]->pixelsWide(), 16);
    ASSERT_EQ(image.pageCount(), 3);
    EXPECT_EQ(image.pages().first()->pixelsWide(), 16);
    // The image takes its size from the first page added, 16 by 4, not from the widest or the
    // latest.
    EXPECT_EQ(image.size(), QSizeF(16, 4));

    const QByteArray tiff = image.TIFFRepresentationUsingCompressionFactor(LZW, 0);
    for (int i = 0; i < 3; ++i) {
        const fixture::Probe probe = fixture::probe(tiff, i);
        EXPECT_EQ(probe.directories, 3);
        EXPECT_EQ(probe.width, uint32_t(widths[i]));
    }
    const auto read = Image::imageWithData(tiff);
    ASSERT_TRUE(read);
    const auto pages = read->pages();
    ASSERT_EQ(pages.size(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(pages[i]->pixelsWide(), widths[i]);
        EXPECT_EQ(pages[i]->bitmapData()[0], widths[i]);
    }
    // Reading must rebuild both orders, with the first page being the last representation.
    EXPECT_EQ(read->representations().last(), pages.first());
    EXPECT_EQ(read->size(), QSizeF(16, 4));
}

// A 601-pixel scan at 300 dpi is 144 points wide (43272 / 300 truncated); its window shows 301 dpi.
TEST(TIFFWrite, SizeInPointsSurvives)
{
    auto rep = makeRep(601, 3, 8, 1, false, false, White);
    ASSERT_TRUE(rep);
    rep->setSize(QSizeF(72 * 601 / 300, 72 * 3 / 300));
    EXPECT_EQ(rep->size().width(), 144);
    const QByteArray tiff = rep->TIFFRepresentationUsingCompressionFactor(None, 0);
    // The resolution comes from the truncated width: 601 * 72 / 144 = 300.5, not the 300 of the
    // scan.
    EXPECT_FLOAT_EQ(fixture::probe(tiff).xResolution, 300.5f);
    const auto pages = BitmapImageRep::imageRepsWithData(tiff);
    ASSERT_EQ(pages.size(), 1);
    EXPECT_DOUBLE_EQ(pages.first()->size().width(), 144.0);
    // Adding 0.5 before the cast rounds to nearest, so 300.5 becomes 301.
    EXPECT_EQ(int(pages.first()->pixelsWide() * 72 / pages.first()->size().width() + 0.5), 301);
}

// GoogleTest builds a new fixture for each test, so each starts with an empty directory, which
// QTemporaryDir removes afterwards.
class TIFFFile : public testing::Test {
protected:
    QTemporaryDir dir;
    QString path(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }
    // A file that cannot be opened reads as empty, so compare against contents known not to be
    // empty.
    static QByteArray contents(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // Hidden files are listed too, so a temporary file left by a write shows up. QDir sorts by
    // name by default, which the expected lists rely on.
    QStringList entries() const
    {
        return QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }
};

// LZW files with the predictor, read by libtiff's own tools: tiffcmp finds the same pixels as in
// the uncompressed file, and what tiffcp decodes is our picture to the byte.
TEST_F(TIFFFile, LZWReadsBackPixelExactThroughLibtiffsTools)
{
    for (const Format& f : Formats) {
        SCOPED_TRACE(f.name);
        auto rep =
            makeRep(f.width, f.height, f.bits, f.samples, f.alpha, f.planar, f.colorSpace, f.bytesPerRow);
        ASSERT_TRUE(rep);
        fixture::fillGradient(*rep);
        const QString lzw = path("lzw.tif"), plain = path("none.tif"), decoded = path("decoded.tif");
        ASSERT_TRUE(rep->writeTIFFToFile(lzw, LZW, 0));
        ASSERT_TRUE(rep->writeTIFFToFile(plain, None, 0));
        // execute returns the exit code, or a negative number when the program cannot be started
        // or crashes, so these tests need tiffcmp and tiffcp installed.
        EXPECT_EQ(QProcess::execute(QStringLiteral("tiffcmp"), {plain, lzw}), 0);
        // With "-c none" tiffcp has to undo LZW and the predictor itself, so our reader only sees
        // samples that libtiff decoded.
        ASSERT_EQ(QProcess::execute(QStringLiteral("tiffcp"),
                                    {QStringLiteral("-c"), QStringLiteral("none"), lzw, decoded}),
                  0);
        const auto pages = BitmapImageRep::imageRepsWithContentsOfFile(decoded);
        ASSERT_EQ(pages.size(), 1);
        for (int p = 0; p < rep->numberOfPlanes(); ++p)
            for (int y = 0; y < f.height; ++y)
                ASSERT_EQ(fixture::rowBytes(*pages.first(), p, y), fixture::rowBytes(*rep, p, y))
                    << p << " " << y;
        // Removed so that the next format cannot be compared with this one's picture.
        QFile::remove(decoded);
    }
}

TEST_F(TIFFFile, WritesAndReplacesKeepingPermissions)
{
    auto rep = makeRep(30, 20, 8, 3, false, true, RGB);
    ASSERT_TRUE(rep);
    fixture::fillGradient(*rep);
    const QString target = path("scan.tif");
    ASSERT_TRUE(rep->writeTIFFToFile(target, LZW, 0));
    // Writing to a file and encoding in memory must give the same bytes.
    EXPECT_EQ(contents(target), rep->TIFFRepresentationUsingCompressionFactor(LZW, 0));

    QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
    Image image;
    // The same rep is added twice on purpose: it counts as two pages, which also makes the new
    // file differ from the old one.
    image.addRepresentation(rep);
    image.addRepresentation(rep);
    ASSERT_TRUE(image.writeTIFFToFile(target, None, 0));
    // Qt reports the rights of the current user next to those of the owner. The test owns the
    // file, so the User flags appear although only Owner and Group were set.
    EXPECT_EQ(QFile::permissions(target),
              QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadUser | QFile::WriteUser);
    const auto back = Image::imageWithContentsOfFile(target);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->pageCount(), 2);
    EXPECT_EQ(entries(), QStringList{QStringLiteral("scan.tif")});
}

TEST_F(TIFFFile, FailedWriteLeavesEverythingAsItWas)
{
    auto small = makeRep(8, 8, 8, 1, false, false, White);
    // 1000 * 1000 * 3 is three million bytes, far above the 64 KiB limit set below, so the
    // uncompressed write must hit it.
    auto large = makeRep(1000, 1000, 8, 3, false, false, RGB);
    ASSERT_TRUE(small && large);
    fixture::fillGradient(*large);

    // A parent that is a regular file cannot take the new file.
    const QString blocker = path("blocker");
    ASSERT_TRUE(small->writeTIFFToFile(blocker, None, 0));
    const QByteArray blockerBefore = contents(blocker);
    EXPECT_FALSE(large->writeTIFFToFile(blocker + QStringLiteral("/scan.tif"), None, 0));
    EXPECT_EQ(contents(blocker), blockerBefore);

    // The disk fills up in the middle of writing (a file size limit stands in for it).
    const QString target = path("scan.tif");
    ASSERT_TRUE(small->writeTIFFToFile(target, None, 0));
    const QByteArray before = contents(target);
    struct rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // By default SIGXFSZ ends the process. When it is ignored, the write past the limit fails with
    // an error instead, which is what the writer has to handle.
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit = saved;
    // Only the soft limit is lowered. The hard limit stays, so the old value can be restored
    // without privileges.
    limit.rlim_cur = 64 * 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    // The result is kept and checked only after limit and handler are back, so that no early exit
    // leaves them changed for later tests.
    const bool written = large->writeTIFFToFile(target, None, 0);
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_FALSE(written);
    // The earlier small picture must survive whole, so the target may not be cut short before the
    // new data is complete.
    EXPECT_EQ(contents(target), before);
    EXPECT_EQ(entries(), (QStringList{QStringLiteral("blocker"), QStringLiteral("scan.tif")}));

    // A directory in the way, an unknown code, no pages.
    EXPECT_FALSE(small->writeTIFFToFile(dir.path(), None, 0));
    EXPECT_FALSE(small->writeTIFFToFile(target, 2, 0));
    // An image without pages must fail and leave the existing file alone, not replace it with an
    // empty one.
    EXPECT_FALSE(Image().writeTIFFToFile(target, None, 0));
    EXPECT_EQ(contents(target), before);
}

} // namespace
