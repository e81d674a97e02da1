#pragma once

#include <QImage>
#include <QString>
#include <memory>

class BitmapImageRep;

// A page of text drawn by Qt with its lines at a known slant, for measuring straightening against.
// degrees: counter-clockwise (lines rising to the right). The page is white with black text in
// lines across most of its width, as a scanned letter is.
QImage textPageImage(int width, int height, double degrees, unsigned seed = 1);

// The same page as a bitmap of the model: "bw1" (1-bit, a set bit black), "grey8" (white is 255),
// "rgb8" (meshed) or "rgb8Planar".
std::shared_ptr<BitmapImageRep> textPage(const QString& format, int width, int height, double degrees,
                                         unsigned seed = 1);

// A bitmap of the model from a picture of Qt's, in one of the formats above.
std::shared_ptr<BitmapImageRep> bitmapFromImage(const QImage& image, const QString& format);
