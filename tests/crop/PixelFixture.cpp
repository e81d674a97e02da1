/*
 * Builds noise bitmaps and reads them back one sample at a time, as the slow reference for the
 * pixel tests. Positions are worked out here from bits per sample, planes and bytes per row, so
 * this arithmetic has to agree with how BitmapImageRep lays out its data.
 */
#include "tests/crop/PixelFixture.h"

#include "platform/image/BitmapImageRep.h"

#include <random>
#include <sstream>

std::ostream& operator<<(std::ostream& out, const PixelFormat& format)
{
    return out << format.name;
}

std::shared_ptr<BitmapImageRep> noiseBitmap(const PixelFormat& format, int width, int height,
                                            int extraBytesPerRow, unsigned seed)
{
    const int bitsPerPixel =
        format.isPlanar ? format.bitsPerSample : format.bitsPerSample * format.samplesPerPixel;
    // Rounded up to whole bytes: 150 pixels at 6 bits are 900 bits, so (900 + 7) / 8 = 113 bytes.
    const int bytesPerRow = (width * bitsPerPixel + 7) / 8 + extraBytesPerRow;
    auto rep =
        BitmapImageRep::create(width, height, format.bitsPerSample, format.samplesPerPixel, format.hasAlpha,
                               format.isPlanar, QString(format.colorSpace), bytesPerRow);
    if (!rep)
        return nullptr;
    std::mt19937 noise(seed);
    unsigned char* data = rep->bitmapData();
    // mt19937 gives the same numbers for a seed on every platform, so a failure can be repeated;
    // the cast keeps the low eight bits.
    for (qsizetype i = 0; i < rep->totalBytes(); ++i)
        data[i] = static_cast<unsigned char>(noise());
    return rep;
}

int sampleAt(const BitmapImageRep& rep, int x, int y, int s)
{
    const int bits = rep.bitsPerSample();
    const unsigned char* row = rep.bitmapData() + qsizetype(y) * rep.bytesPerRow();
    qint64 bit;
    if (rep.isPlanar()) {
        row += s * rep.bytesPerPlane();
        bit = qint64(x) * bits;
    } else {
        bit = (qint64(x) * rep.samplesPerPixel() + s) * bits;
    }
    // The first sample sits in the top bits. For x = 1, s = 2 with three 2-bit samples, bit is 10:
    // byte 1, shift 8 - 2 - 2 = 4. A sample must not cross a byte, so bits has to be 1, 2, 4 or 8.
    const int shift = 8 - bits - int(bit % 8);
    return (row[bit / 8] >> shift) & ((1 << bits) - 1);
}

bool sameFormat(const BitmapImageRep& a, const BitmapImageRep& b)
{
    return a.bitsPerSample() == b.bitsPerSample() && a.samplesPerPixel() == b.samplesPerPixel() &&
           a.hasAlpha() == b.hasAlpha() && a.isPlanar() == b.isPlanar() &&
           a.colorSpaceName() == b.colorSpaceName() && a.bitsPerPixel() == b.bitsPerPixel();
}

bool rowTailsClear(const BitmapImageRep& rep)
{
    const qint64 usedBits = qint64(rep.pixelsWide()) * rep.bitsPerPixel();
    const qint64 rowBits = qint64(rep.bytesPerRow()) * 8;
    for (int plane = 0; plane < rep.numberOfPlanes(); ++plane) {
        for (int y = 0; y < rep.pixelsHigh(); ++y) {
            const unsigned char* row =
                rep.bitmapData() + plane * rep.bytesPerPlane() + qsizetype(y) * rep.bytesPerRow();
            // With 17 pixels at one bit the check starts at bit 17: byte 2, mask 0x40.
            for (qint64 bit = usedBits; bit < rowBits; ++bit) {
                if (row[bit / 8] & (0x80 >> (bit % 8)))
                    return false;
            }
        }
    }
    return true;
}

bool matchesRegion(const BitmapImageRep& crop, const BitmapImageRep& source, QPoint origin, std::string* why)
{
    // The source must cover origin plus the crop's size. A crop with no pixels matches anything,
    // so the size needs a check of its own. On a difference why is written to and must not be
    // null.
    for (int y = 0; y < crop.pixelsHigh(); ++y) {
        for (int x = 0; x < crop.pixelsWide(); ++x) {
            for (int s = 0; s < crop.samplesPerPixel(); ++s) {
                const int got = sampleAt(crop, x, y, s);
                const int want = sampleAt(source, origin.x() + x, origin.y() + y, s);
                if (got != want) {
                    std::ostringstream text;
                    text << "pixel (" << x << ", " << y << ") sample " << s << ": " << got << " instead of "
                         << want;
                    *why = text.str();
                    return false;
                }
            }
        }
    }
    return true;
}
