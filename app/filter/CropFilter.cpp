#include "app/filter/CropFilter.h"

#include "app/foundation/GeneralMethods.h"
#include "platform/app/Application.h"
#include "platform/image/BitmapImageRep.h"
#include "platform/image/Image.h"

#include <QApplication>
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr int BitsPerByte = 8;
constexpr int WordBytes = int(sizeof(std::uint64_t));
constexpr int VectorBytes = 16;
constexpr unsigned char AllBits = 0xFF;

void complain(const char* message)
{
    qWarning("%s", message);
    if (qobject_cast<QApplication*>(QCoreApplication::instance()))
        if (Application* application = Application::shared())
            application->beep();
}

// Eight bytes as one word, the first byte most significant, as packed pixels run.
inline std::uint64_t loadWord(const unsigned char* p)
{
    std::uint64_t word;
    std::memcpy(&word, p, WordBytes);
    if constexpr (std::endian::native == std::endian::little)
        word = __builtin_bswap64(word);
    return word;
}

inline void storeWord(unsigned char* p, std::uint64_t word)
{
    if constexpr (std::endian::native == std::endian::little)
        word = __builtin_bswap64(word);
    std::memcpy(p, &word, WordBytes);
}

// Copies bitCount bits starting firstBit bits into a source row of sourceBytes bytes to the start of
// a destination row of destinationBytes bytes, then clears the rest of the destination row. The
// caller has checked that both rows hold the bits.
void copyRowBits(const unsigned char* sourceRow, qint64 sourceBytes, qint64 firstBit, qint64 bitCount,
                 unsigned char* destinationRow, qint64 destinationBytes)
{
    const unsigned char* b = sourceRow + firstBit / BitsPerByte;
    const qint64 available = sourceBytes - firstBit / BitsPerByte; // source bytes from b to the row's end
    const int shift = int(firstBit % BitsPerByte);
    const qint64 bytes = (bitCount + BitsPerByte - 1) / BitsPerByte;

    if (shift == 0) {
        std::memcpy(destinationRow, b, size_t(bytes));
    } else {
        // Destination byte i is the low 8 − shift bits of b[i] followed by the high shift bits of
        // b[i + 1]; whole blocks while the byte after the block is still in the row.
        const int back = BitsPerByte - shift;
        qint64 i = 0;
#if defined(__SSE2__)
        // Sixteen bytes at a time. SSE2 shifts 16-bit lanes only: the bits that cross from one byte
        // of a lane into the other are masked off again.
        const __m128i shiftCount = _mm_cvtsi32_si128(shift);
        const __m128i backCount = _mm_cvtsi32_si128(back);
        const __m128i highBits = _mm_set1_epi8(static_cast<char>(AllBits << shift));
        const __m128i lowBits = _mm_set1_epi8(static_cast<char>(AllBits >> back));
        for (; i + VectorBytes <= bytes && i + VectorBytes < available; i += VectorBytes) {
            const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
            const __m128i after = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i + 1));
            const __m128i high = _mm_and_si128(_mm_sll_epi16(here, shiftCount), highBits);
            const __m128i low = _mm_and_si128(_mm_srl_epi16(after, backCount), lowBits);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(destinationRow + i), _mm_or_si128(high, low));
        }
#endif
        for (; i + WordBytes <= bytes && i + WordBytes < available; i += WordBytes)
            storeWord(destinationRow + i, (loadWord(b + i) << shift) | (b[i + WordBytes] >> back));
        for (; i < bytes; ++i) {
            const unsigned next = i + 1 < available ? b[i + 1] : 0;
            destinationRow[i] = static_cast<unsigned char>((b[i] << shift) | (next >> back));
        }
    }

    // Bits after the last pixel came from pixels right of the rectangle, or from nowhere: clear.
    if (const int usedBits = int(bitCount % BitsPerByte))
        destinationRow[bytes - 1] &= static_cast<unsigned char>(AllBits << (BitsPerByte - usedBits));
    if (destinationBytes > bytes)
        std::memset(destinationRow + bytes, 0, size_t(destinationBytes - bytes));
}

struct PixelRect {
    int x0 = 0;
    int y0 = 0;
    int width = 0;
    int height = 0;
};

} // namespace

std::unique_ptr<Image> CropFilter::cropImageToSize(const Image* image, const QRectF& rect)
{
    if (!image) {
        complain("Crop: No image given!");
        return nullptr;
    }
    const std::optional<GeneralMethods::BitmapRepList> pages =
        GeneralMethods::getBitmapImageRepListOfImage(image);
    if (!pages) {
        complain("Crop: Image does not contain a bitmap");
        return nullptr;
    }

    std::shared_ptr<BitmapImageRep> first = cropRepToSize(pages->first().get(), rect);
    if (!first)
        return nullptr;
    auto cropped = std::make_unique<Image>(first->size());
    cropped->addRepresentation(std::move(first));
    for (qsizetype i = 1; i < pages->size(); ++i) {
        if (std::shared_ptr<BitmapImageRep> page = cropRepToSize(pages->at(i).get(), rect))
            cropped->addRepresentation(std::move(page));
    }
    return cropped;
}

std::shared_ptr<BitmapImageRep> CropFilter::cropRepToSize(const BitmapImageRep* rep, const QRectF& rect)
{
    if (!rep) {
        complain("Crop: No bitmap given!");
        return nullptr;
    }
    const double pw = rep->pixelsWide();
    const double ph = rep->pixelsHigh();
    const double sw = rep->size().width();
    const double sh = rep->size().height();
    if (!(sw > 0) || !(sh > 0) || !std::isfinite(sw) || !std::isfinite(sh)) {
        complain("Crop: Bitmap has no size in points!");
        return nullptr;
    }

    // A negative width or height counts as none: the crop is then one pixel at the origin.
    double x = rect.x();
    double y = rect.y();
    const double w = std::max(rect.width(), 0.0);
    const double h = std::max(rect.height(), 0.0);
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(w) || !std::isfinite(h) || x > sw ||
        y > sh || x + w < 0 || y + h < 0) {
        complain("Crop: Rectangle lies outside the bitmap!");
        return nullptr;
    }
    // What sticks out of the bitmap is cut off first, so every value below stays within its pixels.
    const double right = std::min(x + w, sw);
    const double top = std::min(y + h, sh);
    x = std::max(x, 0.0);
    y = std::max(y, 0.0);
    const double width = right - x;
    const double height = top - y;

    const double xs = pw / sw;
    const double ys = ph / sh;
    PixelRect pixels;
    pixels.x0 = int(x * xs + 0.5);
    pixels.y0 = int((sh - y - height + 1) * ys + 0.5);
    pixels.width = std::max(int(width * xs + 0.5), 1);
    pixels.height = std::max(int(height * ys + 0.5), 1);
    // Rounding at the right edge, and the point below the top edge at the bottom one, can put the
    // first column or row past the last: the crop then keeps the last one.
    pixels.x0 = std::min(pixels.x0, rep->pixelsWide() - 1);
    pixels.y0 = std::min(pixels.y0, rep->pixelsHigh() - 1);
    pixels.width = std::min(pixels.width, rep->pixelsWide() - pixels.x0);
    pixels.height = std::min(pixels.height, rep->pixelsHigh() - pixels.y0);

    std::shared_ptr<BitmapImageRep> cropped = BitmapImageRep::create(
        pixels.width, pixels.height, rep->bitsPerSample(), rep->samplesPerPixel(), rep->hasAlpha(),
        rep->isPlanar(), rep->colorSpaceName(), 0, rep->bitsPerPixel());
    if (!cropped) {
        complain("Crop: Not enough memory for the cropped bitmap!");
        return nullptr;
    }

    // Every plane of planar data, the colour planes of any depth, alpha and a carried fourth sample.
    unsigned char* planes[BitmapImageRep::MaximumPlanes];
    cropped->getBitmapDataPlanes(planes);
    for (int k = 0; k < rep->numberOfPlanes(); ++k) {
        if (!convertData(rep->bitmapData() + k * rep->bytesPerPlane(), planes[k], rep->bitsPerPixel(),
                         rep->bytesPerRow(), cropped->bytesPerRow(), pixels.x0, pixels.y0, pixels.width,
                         pixels.height)) {
            complain("Crop: Datatype not supported !");
            return nullptr;
        }
    }

    // A rectangle without width or height still has the size of the pixel it gave.
    cropped->setSize(QSizeF(width > 0 ? width : pixels.width / xs, height > 0 ? height : pixels.height / ys));
    return cropped;
}

bool CropFilter::convertData(const unsigned char* src, unsigned char* dst, int bitsPerPixel,
                             int srcBytesPerRow, int dstBytesPerRow, int x0, int y0, int width, int height)
{
    if (src == nullptr || dst == nullptr || bitsPerPixel < 1 || x0 < 0 || y0 < 0 || width < 1 || height < 1)
        return false;
    const qint64 firstBit = qint64(x0) * bitsPerPixel;
    const qint64 bitCount = qint64(width) * bitsPerPixel;
    if (firstBit + bitCount > qint64(srcBytesPerRow) * BitsPerByte ||
        bitCount > qint64(dstBytesPerRow) * BitsPerByte)
        return false;

    const unsigned char* sourceRow = src + qint64(y0) * srcBytesPerRow;
    unsigned char* destinationRow = dst;
    if (bitsPerPixel % BitsPerByte == 0) {
        const size_t rowBytes = size_t(bitCount / BitsPerByte);
        const size_t padding = size_t(dstBytesPerRow) - rowBytes;
        sourceRow += firstBit / BitsPerByte;
        for (int r = 0; r < height; ++r, sourceRow += srcBytesPerRow, destinationRow += dstBytesPerRow) {
            std::memcpy(destinationRow, sourceRow, rowBytes);
            if (padding)
                std::memset(destinationRow + rowBytes, 0, padding);
        }
        return true;
    }
    for (int r = 0; r < height; ++r, sourceRow += srcBytesPerRow, destinationRow += dstBytesPerRow)
        copyRowBits(sourceRow, srcBytesPerRow, firstBit, bitCount, destinationRow, dstBytesPerRow);
    return true;
}
