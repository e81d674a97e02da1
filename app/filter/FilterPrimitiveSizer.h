#pragma once

#include <QSizeF>
#include <memory>

class Image;

// Reduces a picture to a smaller pixel size by nearest-pixel sampling, keeping its pixel format. The
// filter panel makes its preview images with it. Handles 1, 8, 24 and 32 bits per pixel, planar
// 24 and 32 bits plane by plane; anything else (2- and 4-bit grey, grey with alpha...) gives null.
class FilterPrimitiveSizer {
public:
    // Pixel codes (bits per sample × samples per pixel) the sampling knows.
    static constexpr int CodeBlackWhite = 1;
    static constexpr int CodeGrey = 8;
    static constexpr int CodeRGB = 24;
    static constexpr int CodeRGBA = 32;

    // A new image of size holding one bitmap of the whole part of size in pixels (one pixel per
    // point), sampled from page 1 of image (GeneralMethods::getBitmapRepOfImage()). Null for a
    // null image, one without bitmaps, a size that would enlarge the page in either direction or
    // holds less than one pixel, and a format the sampling does not know. Reports nothing.
    std::unique_ptr<Image> sizeImageDownTo(const Image* image, const QSizeF& size) const;

    // Samples srcWidth × srcHeight pixels of code bits each at src into dstWidth × dstHeight at dst:
    // destination pixel (x, y) takes source pixel (x × srcWidth ÷ dstWidth, y × srcHeight ÷
    // dstHeight), both rounded down. Codes 8, 24 and 32 copy 1, 3 or 4 bytes per pixel; code 1
    // first clears the whole destination (dstBytesPerRow × dstHeight bytes), then sets the bits of
    // the set source pixels. False for any other code, for sizes of less than one pixel and for
    // rows too short for their width; the buffers must hold the rows the sizes and strides give.
    bool convertData(const unsigned char* src, unsigned char* dst, int srcWidth, int srcHeight, int code,
                     int srcBytesPerRow, int dstBytesPerRow, int dstWidth, int dstHeight) const;
};
