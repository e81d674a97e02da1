/*
 * Builds in-memory images of known colours for the tests. quadrantScan() and solidScan() differ
 * only in the colour function they hand to rgbScan(), which fills a 24-bit bitmap pixel by pixel
 * and passes it to imageOf() for its size in points. near() then compares one pixel with an
 * expected colour.
 */
#include "tests/preview/TestScans.h"

#include "platform/image/BitmapImageRep.h"
#include "platform/image/ColorSpaceNames.h"
#include "platform/image/Image.h"

#include <cstdlib>

namespace {

template <typename ColorAt>
std::shared_ptr<Image> rgbScan(QSize pixels, int dpi, ColorAt colorAt)
{
    auto bitmap = BitmapImageRep::create(pixels.width(), pixels.height(), 8, 3, false, false,
                                         NSCalibratedRGBColorSpace);
    for (int y = 0; y < pixels.height(); ++y) {
        // Rows start bytesPerRow() apart, which need not be 3 * width.
        unsigned char* row = bitmap->bitmapData() + qsizetype(y) * bitmap->bytesPerRow();
        for (int x = 0; x < pixels.width(); ++x) {
            const QColor c = colorAt(x, y);
            row[3 * x] = static_cast<unsigned char>(c.red());
            row[3 * x + 1] = static_cast<unsigned char>(c.green());
            row[3 * x + 2] = static_cast<unsigned char>(c.blue());
        }
    }
    return imageOf(bitmap, dpi);
}

} // namespace

std::shared_ptr<Image> imageOf(std::shared_ptr<BitmapImageRep> bitmap, int dpi)
{
    // A point is 1/72 inch, so 300 pixels at 150 dpi give 144 points.
    const QSizeF points(bitmap->pixelsWide() * 72.0 / dpi, bitmap->pixelsHigh() * 72.0 / dpi);
    bitmap->setSize(points);
    auto image = std::make_shared<Image>(points);
    image->addRepresentation(std::move(bitmap));
    return image;
}

std::shared_ptr<Image> quadrantScan(QSize pixels, int dpi)
{
    // An odd size gives the spare pixel to the right or bottom: with width 5, midX is 2 and
    // columns 2 to 4 are right.
    const int midX = pixels.width() / 2, midY = pixels.height() / 2;
    return rgbScan(pixels, dpi, [&](int x, int y) {
        if (y < midY)
            return x < midX ? TopLeftColor : TopRightColor;
        return x < midX ? BottomLeftColor : BottomRightColor;
    });
}

std::shared_ptr<Image> solidScan(QSize pixels, int dpi, QColor color)
{
    return rgbScan(pixels, dpi, [&](int, int) { return color; });
}

bool near(QRgb actual, QColor expected, int tolerance)
{
    return std::abs(qRed(actual) - expected.red()) <= tolerance &&
           std::abs(qGreen(actual) - expected.green()) <= tolerance &&
           std::abs(qBlue(actual) - expected.blue()) <= tolerance;
}
