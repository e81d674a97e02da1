#pragma once

#include <QColor>
#include <QSize>
#include <memory>

class BitmapImageRep;
class Image;

// Scans made in the tests, laid out as the drivers deliver them.

// The colours of the quadrants of quadrantScan(): a wrong position, flip or mirror shows at once.
inline const QColor TopLeftColor(255, 0, 0);
inline const QColor TopRightColor(0, 255, 0);
inline const QColor BottomLeftColor(0, 0, 255);
inline const QColor BottomRightColor(255, 255, 0);

// An image of one meshed 24-bit bitmap of `pixels` scanned at `dpi`, its size in points.
std::shared_ptr<Image> imageOf(std::shared_ptr<BitmapImageRep> bitmap, int dpi);
// Four coloured quadrants.
std::shared_ptr<Image> quadrantScan(QSize pixels, int dpi);
// One colour all over.
std::shared_ptr<Image> solidScan(QSize pixels, int dpi, QColor color);

// Within `tolerance` on every channel.
bool near(QRgb actual, QColor expected, int tolerance = 2);
