/*
 * Loads the picture that an emulated scanner sees on its bed and works out its resolution. The
 * file is read into image representations, the first of them is converted to one fixed pixel
 * layout, and the dots per inch follow from its pixel count and its size in points. A failure
 * gives null and a text that starts with the path.
 */
#include "emulator/BedPicture.h"

#include "platform/image/BitmapImageRep.h"

namespace {

constexpr double pointsPerInch = 72.0;

} // namespace

BedPicture::BedPicture(QImage image, double dpiX, double dpiY)
    : m_image(std::move(image)), m_dpiX(dpiX), m_dpiY(dpiY)
{}

// The reason is written without a null test, so the caller must pass a valid pointer; it is left
// alone on success.
std::unique_ptr<BedPicture> BedPicture::fromFile(const QString& path, QString* reason)
{
    BitmapImageRep::ReadError error = BitmapImageRep::ReadError::None;
    const auto reps = BitmapImageRep::imageRepsWithContentsOfFile(path, &error);
    if (reps.isEmpty()) {
        *reason = error == BitmapImageRep::ReadError::UnsupportedFormat
                      ? QStringLiteral("%1: a TIFF whose pixel format cannot be used").arg(path)
                  : error == BitmapImageRep::ReadError::TooLarge
                      ? QStringLiteral("%1: too large").arg(path)
                      : QStringLiteral("%1: not a readable TIFF").arg(path);
        return nullptr;
    }
    const BitmapImageRep& rep = *reps.first();
    // row() and bytesPerPixel rely on this format of three bytes a pixel. The conversion yields a
    // null image when memory runs out, hence the test that follows.
    QImage image = rep.toQImage().convertToFormat(QImage::Format_RGB888);
    if (image.isNull() || image.width() <= 0 || image.height() <= 0) {
        *reason = QStringLiteral("%1: no memory for the picture").arg(path);
        return nullptr;
    }
    // A picture without a usable size counts as 72 dpi, one pixel a point.
    const double width = rep.size().width();
    const double height = rep.size().height();
    // 2550 pixels over 612 points give 2550 × 72 / 612 = 300 dpi. The two directions are worked
    // out apart, so pixels need not be square.
    const double dpiX = width > 0 ? rep.pixelsWide() * pointsPerInch / width : pointsPerInch;
    const double dpiY = height > 0 ? rep.pixelsHigh() * pointsPerInch / height : pointsPerInch;
    // The constructor is private, which std::make_unique could not reach.
    return std::unique_ptr<BedPicture>(new BedPicture(std::move(image), dpiX, dpiY));
}
