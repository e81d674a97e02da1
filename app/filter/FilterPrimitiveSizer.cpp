/*
 * Shrinks one bitmap page by picking source pixels, without blending neighbours. The sizing step
 * checks the wanted size, makes a bitmap of the same format and hands the raw buffers to the
 * sampling step, once for interleaved data or once per plane. The sampling step validates the
 * format code, sizes and strides before it writes, and a refusal there discards the new bitmap. No
 * state is kept between calls.
 */
#include "app/filter/FilterPrimitiveSizer.h"

#include "app/foundation/GeneralMethods.h"
#include "platform/image/BitmapImageRep.h"
#include "platform/image/Image.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace {

constexpr int BitsPerByte = 8;
// Pixels fill a byte from its high bit down: pixel 10 of a row lies in byte 1 under the mask 0x80
// >> 2, which is 0x20.
constexpr unsigned char LeftmostPixelMask = 0x80;

// Nearest source index for destination index i: the whole part of i × source ÷ destination. Done in
// integers, so an exact multiple never drops to the index below through a rounded quotient.
inline int sourceIndex(int i, int sourceLength, int destinationLength)
{
    // The product is formed in 64 bits because two large int values could overflow. With i below
    // the destination length the result stays below the source length: 5 pixels to 3 gives 0, 1
    // and 3.
    return int(qint64(i) * sourceLength / destinationLength);
}

// The whole part of a size in points as pixels, or -1 when it is not a usable number.
int wholePixels(qreal points)
{
    // The range is tested before the cast, since converting NaN or a value beyond int is
    // undefined. A length of 99.6 gives 99, and the -1 for bad values fails the caller's test for
    // at least one pixel.
    if (!std::isfinite(points) || points < 0 || points >= qreal(std::numeric_limits<int>::max()))
        return -1;
    return int(points);
}

} // namespace

std::unique_ptr<Image> FilterPrimitiveSizer::sizeImageDownTo(const Image* image, const QSizeF& size) const
{
    const std::shared_ptr<BitmapImageRep> source = GeneralMethods::getBitmapRepOfImage(image);
    if (!source)
        return nullptr;

    const int width = wholePixels(size.width());
    const int height = wholePixels(size.height());
    if (width < 1 || height < 1 || width > source->pixelsWide() || height > source->pixelsHigh())
        return nullptr;

    std::shared_ptr<BitmapImageRep> result = BitmapImageRep::create(
        width, height, source->bitsPerSample(), source->samplesPerPixel(), source->hasAlpha(),
        source->isPlanar(), source->colorSpaceName(), 0, source->bitsPerPixel());
    if (!result)
        return nullptr;

    // Three samples of 8 bits give 24 and four give 32, whereas three samples of 16 bits give 48,
    // which convertData() refuses.
    const int code = source->bitsPerSample() * source->samplesPerPixel();
    const unsigned char* sourceData = source->bitmapData();
    unsigned char* planes[BitmapImageRep::MaximumPlanes];
    result->getBitmapDataPlanes(planes);

    // A plane holds one 8-bit sample per pixel, so it can be sampled as if it were a grey picture.
    // Plane k starts k × bytesPerPlane() into the source data.
    if (source->isPlanar() && (code == CodeRGB || code == CodeRGBA)) {
        // Every plane, the fourth too when it is not alpha: it is carried along like the others.
        for (int k = 0; k < source->numberOfPlanes(); ++k) {
            if (!convertData(sourceData + k * source->bytesPerPlane(), planes[k], source->pixelsWide(),
                             source->pixelsHigh(), CodeGrey, source->bytesPerRow(), result->bytesPerRow(),
                             width, height))
                return nullptr;
        }
    } else if (!convertData(sourceData, planes[0], source->pixelsWide(), source->pixelsHigh(), code,
                            source->bytesPerRow(), result->bytesPerRow(), width, height)) {
        return nullptr;
    }

    // The size in points keeps its fraction although the pixels were rounded down: a height of
    // 57.6 has 57 rows. Bitmap and image get the same size.
    result->setSize(size);
    auto sized = std::make_unique<Image>(size);
    sized->addRepresentation(std::move(result));
    return sized;
}

bool FilterPrimitiveSizer::convertData(const unsigned char* src, unsigned char* dst, int srcWidth,
                                       int srcHeight, int code, int srcBytesPerRow, int dstBytesPerRow,
                                       int dstWidth, int dstHeight) const
{
    // Stays 0 for black and white, where a pixel is less than a byte and the bit loop below does
    // the work.
    int bytesPerPixel = 0;
    switch (code) {
    case CodeBlackWhite:
        break;
    case CodeGrey:
        bytesPerPixel = 1;
        break;
    case CodeRGB:
        bytesPerPixel = 3;
        break;
    case CodeRGBA:
        bytesPerPixel = 4;
        break;
    default:
        return false;
    }
    if (src == nullptr || dst == nullptr || srcWidth < 1 || srcHeight < 1 || dstWidth < 1 || dstHeight < 1)
        return false;
    // Compared in bits so that partly filled bytes count: 10 black and white pixels need 2 bytes,
    // as 1 byte offers only 8 bits. The 64-bit products keep wide rows from overflowing.
    if (qint64(srcBytesPerRow) * BitsPerByte < qint64(srcWidth) * code ||
        qint64(dstBytesPerRow) * BitsPerByte < qint64(dstWidth) * code)
        return false;

    // The source column of every destination column, worked out once for all rows.
    std::vector<int> columns;
    // Going from 6 columns to 4 this holds 0, 1, 3 and 4.
    columns.reserve(size_t(dstWidth));
    for (int x = 0; x < dstWidth; ++x)
        columns.push_back(sourceIndex(x, srcWidth, dstWidth));

    if (code == CodeBlackWhite) {
        // The loop below only sets bits and never clears one, so old contents would otherwise show
        // through, also in the padding at the row ends.
        std::memset(dst, 0, size_t(dstBytesPerRow) * size_t(dstHeight));
        for (int y = 0; y < dstHeight; ++y) {
            const unsigned char* sourceRow =
                src + qsizetype(sourceIndex(y, srcHeight, dstHeight)) * srcBytesPerRow;
            unsigned char* destinationRow = dst + qsizetype(y) * dstBytesPerRow;
            for (int x = 0; x < dstWidth; ++x) {
                const int column = columns[size_t(x)];
                if (sourceRow[column / BitsPerByte] & (LeftmostPixelMask >> (column % BitsPerByte)))
                    destinationRow[x / BitsPerByte] |= LeftmostPixelMask >> (x % BitsPerByte);
            }
        }
        return true;
    }

    // Source and destination rows are found through their own strides, which may include padding;
    // destination padding is left unwritten here.
    for (int y = 0; y < dstHeight; ++y) {
        const unsigned char* sourceRow =
            src + qsizetype(sourceIndex(y, srcHeight, dstHeight)) * srcBytesPerRow;
        unsigned char* destination = dst + qsizetype(y) * dstBytesPerRow;
        switch (bytesPerPixel) {
        case 1:
            for (int x = 0; x < dstWidth; ++x)
                destination[x] = sourceRow[columns[size_t(x)]];
            break;
        case 3:
            for (int x = 0; x < dstWidth; ++x, destination += 3)
                std::memcpy(destination, sourceRow + qsizetype(columns[size_t(x)]) * 3, 3);
            break;
        default:
            // Only 4 bytes per pixel can arrive here, because other codes were refused or handled
            // above. Copying the whole pixel keeps its samples in order.
            for (int x = 0; x < dstWidth; ++x, destination += 4)
                std::memcpy(destination, sourceRow + qsizetype(columns[size_t(x)]) * 4, 4);
            break;
        }
    }
    return true;
}
