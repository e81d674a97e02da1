#pragma once

#include <QRectF>
#include <memory>

class BitmapImageRep;
class Image;

// Cuts a rectangle out of an image or one bitmap, keeping the pixel format: bits per sample,
// samples per pixel, alpha, planar or meshed, colour space. The image window crops its selection
// with it, the image view the selection it copies to the pasteboard. Never instantiated.
//
// Rectangles are in points, measured from the bitmap's bottom-left corner, as selections are.
// Every row of a crop is written whole: its pixels, then zero bits up to the end of the row, so the
// bits after the last pixel of a 1-, 2- or 4-bit row are always clear.
class CropFilter {
public:
    CropFilter() = delete;

    // Every page of image cropped to rect, in page order, as a new image of the crop's size. Pages
    // after the first whose crop fails are left out. Null (with a beep and a log line) for a null
    // image, one without bitmaps, or when page 1 cannot be cropped.
    static std::unique_ptr<Image> cropImageToSize(const Image* image, const QRectF& rect);

    // A new bitmap of rect's pixels, its size in points rect's size. The pixel rectangle is
    // X0 = x·xs + 0.5, Y0 = (sh − y − h + 1)·ys + 0.5, W = w·xs + 0.5, H = h·ys + 0.5, each truncated,
    // with xs, ys the bitmap's pixels per point and sh its height in points: rows start one point
    // below the rectangle's top edge. W and H are at least 1 and cut to what remains of the
    // bitmap. A rectangle sticking out of the bitmap is first cut to it; one that lies wholly
    // outside, a bitmap without a size in points, and a null bitmap give null (with a beep and a
    // log line).
    static std::shared_ptr<BitmapImageRep> cropRepToSize(const BitmapImageRep* rep, const QRectF& rect);

    // Copies the pixel rectangle (x0, y0, width, height) of bitsPerPixel bits each from the plane at
    // src into row 0 on of dst. Whole-byte pixels go row by row with memcpy; packed ones (any other
    // width, 1, 2 and 4 bits among them) are shifted into place a word at a time. Source bytes
    // after the end of a row are never read. False when a value is out of range or the rectangle
    // does not fit the rows; the caller makes sure that src holds y0 + height rows and dst height.
    static bool convertData(const unsigned char* src, unsigned char* dst, int bitsPerPixel,
                            int srcBytesPerRow, int dstBytesPerRow, int x0, int y0, int width, int height);
};
