#pragma once

#include <QLatin1String>
#include <QRect>
#include <memory>
#include <ostream>
#include <string>

class BitmapImageRep;

// Bitmaps of a given pixel format filled with noise, padding bits and bytes included, and a slow
// sample-by-sample reader to check the pixel primitives against.
struct PixelFormat {
    const char* name;
    int bitsPerSample;
    int samplesPerPixel;
    bool hasAlpha;
    bool isPlanar;
    QLatin1String colorSpace;
};

std::ostream& operator<<(std::ostream& out, const PixelFormat& format);

// A width × height bitmap of format with extraBytesPerRow bytes of padding after each row's
// smallest length; every byte of its block is noise from seed.
std::shared_ptr<BitmapImageRep> noiseBitmap(const PixelFormat& format, int width, int height,
                                            int extraBytesPerRow, unsigned seed);

// Sample s of pixel (x, y), read bit by bit from where the layout puts it.
int sampleAt(const BitmapImageRep& rep, int x, int y, int s);

// True when both bitmaps have the same format (everything but the pixel size and bytes per row).
bool sameFormat(const BitmapImageRep& a, const BitmapImageRep& b);

// True when every bit of every row of every plane after the row's last pixel is zero.
bool rowTailsClear(const BitmapImageRep& rep);

// Whether every sample of the pixels of crop equals that of source at crop's pixel + origin;
// the first difference otherwise, as text, in *why.
bool matchesRegion(const BitmapImageRep& crop, const BitmapImageRep& source, QPoint origin, std::string* why);
