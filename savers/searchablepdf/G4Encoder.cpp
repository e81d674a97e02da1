/*
 * Codes a 1-bit bitmap by letting libtiff write a whole TIFF into memory and cutting the coded
 * strip out of it. The callbacks share a MemoryFile on encode()'s stack: libtiff seeks and writes
 * through them, and the byte array grows as needed. encode() sets the tags, hands over all rows as
 * strip 0, then looks up that strip's offset and length and copies those bytes. An empty result
 * stands for every failure, which SearchablePDFJob answers by using Flate instead.
 */
#include "savers/searchablepdf/G4Encoder.h"

#include <cstring>
#include <tiffio.h>

namespace {

// libtiff writes into memory: the TIFF grows in a byte array, from which the one strip is taken.
struct MemoryFile {
    QByteArray bytes;
    // A seek may put this past the end of bytes; a read there gives 0 bytes.
    toff_t position = 0;
};

tmsize_t readMemory(thandle_t handle, void* buffer, tmsize_t size)
{
    auto* file = static_cast<MemoryFile*>(handle);
    // toff_t is unsigned, so the difference is taken only while position lies inside the data;
    // past the end it would wrap to a huge count.
    const toff_t available = file->position < toff_t(file->bytes.size()) ? toff_t(file->bytes.size()) - file->position : 0;
    const tmsize_t count = std::min<tmsize_t>(size, tmsize_t(available));
    if (count > 0)
        std::memcpy(buffer, file->bytes.constData() + file->position, size_t(count));
    file->position += toff_t(count);
    return count;
}

tmsize_t writeMemory(thandle_t handle, void* buffer, tmsize_t size)
{
    auto* file = static_cast<MemoryFile*>(handle);
    const toff_t end = file->position + toff_t(size);
    // With 8 bytes held, writing 100 at position 8 grows the array to 108. A write that ends
    // inside the data overwrites it and keeps the size.
    if (end > toff_t(file->bytes.size())) {
        file->bytes.resize(qsizetype(end));
        if (file->bytes.size() != qsizetype(end))
            return -1;
    }
    std::memcpy(file->bytes.data() + file->position, buffer, size_t(size));
    file->position = end;
    return size;
}

toff_t seekMemory(thandle_t handle, toff_t offset, int whence)
{
    auto* file = static_cast<MemoryFile*>(handle);
    switch (whence) {
    case SEEK_SET:
        file->position = offset;
        break;
    case SEEK_CUR:
        file->position += offset;
        break;
    case SEEK_END:
        file->position = toff_t(file->bytes.size()) + offset;
        break;
    default:
        return toff_t(-1);
    }
    return file->position;
}

// Nothing to release: the MemoryFile belongs to encode() and outlives the TIFF handle.
int closeMemory(thandle_t)
{
    return 0;
}

toff_t sizeOfMemory(thandle_t handle)
{
    return toff_t(static_cast<MemoryFile*>(handle)->bytes.size());
}

// 0 tells libtiff that the data cannot be mapped, so it goes through the read and seek callbacks.
int mapMemory(thandle_t, void**, toff_t*)
{
    return 0;
}

void unmapMemory(thandle_t, void*, toff_t) {}

} // namespace

QByteArray G4Encoder::encode(const unsigned char* rows, int width, int height, int rowBytes)
{
    if (!rows || width <= 0 || height <= 0 || rowBytes < (width + 7) / 8)
        return QByteArray();
    MemoryFile file;
    TIFF* tiff = TIFFClientOpen("g4", "w", &file, readMemory, writeMemory, seekMemory, closeMemory, sizeOfMemory,
                                mapMemory, unmapMemory);
    if (!tiff)
        return QByteArray();
    // Bytes a row needs without padding: 10 pixels take 2. Rows with a larger rowBytes, say 4, are
    // copied together first, 2 bytes from each.
    const int packed = (width + 7) / 8;
    QByteArray strip;
    // RowsPerStrip equals the height, so the page becomes a single strip and its bytes form one
    // continuous Group 4 stream.
    bool ok = TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, uint32_t(width)) && TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, uint32_t(height)) &&
              TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, uint16_t(1)) && TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, uint16_t(1)) &&
              TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, uint16_t(PHOTOMETRIC_MINISBLACK)) &&
              TIFFSetField(tiff, TIFFTAG_FILLORDER, uint16_t(FILLORDER_MSB2LSB)) &&
              TIFFSetField(tiff, TIFFTAG_COMPRESSION, uint16_t(COMPRESSION_CCITTFAX4)) &&
              TIFFSetField(tiff, TIFFTAG_T6OPTIONS, uint32_t(0)) && TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, uint32_t(height));
    if (ok) {
        // The codec takes the strip as one block of packed rows.
        QByteArray block;
        const unsigned char* data = rows;
        if (rowBytes != packed) {
            block.resize(qsizetype(packed) * height);
            if (block.size() != qsizetype(packed) * height) {
                TIFFClose(tiff);
                return QByteArray();
            }
            for (int y = 0; y < height; ++y)
                std::memcpy(block.data() + qsizetype(y) * packed, rows + qsizetype(y) * rowBytes, size_t(packed));
            data = reinterpret_cast<const unsigned char*>(block.constData());
        }
        // The fax codec reads the rows only.
        ok = TIFFWriteEncodedStrip(tiff, 0, const_cast<unsigned char*>(data), tmsize_t(packed) * height) >= 0;
    }
    // The two arrays belong to the TIFF handle, so the strip must be copied out before TIFFClose.
    // The range is checked against the bytes really held.
    uint64_t* offsets = nullptr;
    uint64_t* counts = nullptr;
    if (ok && TIFFGetField(tiff, TIFFTAG_STRIPOFFSETS, &offsets) && TIFFGetField(tiff, TIFFTAG_STRIPBYTECOUNTS, &counts) &&
        offsets && counts && counts[0] > 0 && offsets[0] + counts[0] <= uint64_t(file.bytes.size()))
        strip = file.bytes.mid(qsizetype(offsets[0]), qsizetype(counts[0]));
    TIFFClose(tiff);
    return strip;
}
