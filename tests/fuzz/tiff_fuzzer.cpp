// Whatever libtiff makes of the input: read every page, convert it for drawing and write it again;
// a page we could read must also survive our own writer and reader.

#include "platform/image/BitmapImageRep.h"

#include <QByteArray>
#include <QImage>
#include <cstddef>
#include <cstdint>

namespace {
// Small enough that a few pages of the largest kind stay fast and inside the fuzzer's memory limit.
constexpr qint64 FuzzDecodedBytes = 16 << 20;
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    BitmapImageRep::setMaximumDecodedBytes(FuzzDecodedBytes);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    const auto pages = BitmapImageRep::imageRepsWithData(bytes);
    for (const auto& page : pages) {
        const QImage image = page->toQImage();
        if (image.isNull() || image.width() != page->pixelsWide())
            __builtin_trap();
        const QByteArray tiff = page->TIFFRepresentation();
        const auto again = BitmapImageRep::imageRepsWithData(tiff);
        if (again.size() != 1 || again.first()->pixelsHigh() != page->pixelsHigh())
            __builtin_trap();
    }
    return 0;
}
