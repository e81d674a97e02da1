#pragma once

// Helpers for the image tests: TIFFs written directly with libtiff (as other programs write them)
// and an independent look at TIFF data through libtiff alone.

#include "platform/image/BitmapImageRep.h"

#include <QByteArray>
#include <QList>
#include <cstdint>
#include <memory>
#include <tiffio.h>
#include <vector>

namespace fixture {

// One directory of a TIFF written by libtiff from raw strips (or tiles).
struct ForeignPage {
    uint32_t width = 16;
    uint32_t height = 8;
    uint16_t bitsPerSample = 8;
    uint16_t samplesPerPixel = 1;
    uint16_t photometric = PHOTOMETRIC_MINISBLACK;
    uint16_t planarConfig = PLANARCONFIG_CONTIG;
    uint16_t compression = COMPRESSION_NONE;
    uint16_t sampleFormat = SAMPLEFORMAT_UINT;
    std::vector<uint16_t> extraSamples;
    std::vector<uint16_t> colormap; // red, then green, then blue entries
    uint32_t rowsPerStrip = 0;      // 0: one strip per 3 rows
    uint32_t tileWidth = 0;         // non-zero: tiled
    uint32_t tileHeight = 0;
    bool jpegFromRGB = false; // YCbCr JPEG fed with RGB rows
    float xResolution = 0;    // 0: no resolution tags
    float yResolution = 0;
    uint16_t resolutionUnit = RESUNIT_INCH;
    uint16_t orientation = 0; // 0: no Orientation tag
    uint32_t subfileType = 0; // NewSubfileType; 0: no tag
    uint16_t subIFDs = 0;     // the next this many pages are written as this one's SubIFDs
    // Rows of libtiff's scanline size, plane after plane for separate planes.
    std::vector<uint8_t> data;
};

QByteArray writeForeign(const QList<ForeignPage>& pages);

// Smooth test content (a gradient JPEG keeps close to) for a page of the given format; every
// sample and row of the store is filled, padding included.
void fillGradient(BitmapImageRep& rep);

// Bytes of row y of plane p that carry pixels (padding excluded).
QByteArray rowBytes(const BitmapImageRep& rep, int plane, int y);

// What libtiff alone makes of directory `directory` of a TIFF.
struct Probe {
    bool ok = false;
    int directories = 0;
    uint32_t width = 0, height = 0;
    uint16_t bitsPerSample = 0, samplesPerPixel = 0, photometric = 0, compression = 0, planarConfig = 0;
    uint16_t predictor = 0;
    std::vector<uint16_t> extraSamples;
    float xResolution = 0, yResolution = 0;
    std::vector<uint32_t> rgba; // TIFFReadRGBAImageOriented, top-left origin
};
Probe probe(const QByteArray& tiff, int directory = 0);

std::shared_ptr<BitmapImageRep> makeRep(int width, int height, int bitsPerSample, int samplesPerPixel,
                                        bool hasAlpha, bool isPlanar, const QString& colorSpace,
                                        int bytesPerRow = 0);

} // namespace fixture
