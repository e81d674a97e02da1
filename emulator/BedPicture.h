#pragma once

#include <QImage>
#include <QString>
#include <cstdint>
#include <memory>

// The picture lying on an emulated scanner's bed: its top-left corner at the bed's origin, its
// size in inches taken from its own resolution (pixels over its size in points / 72), white
// beyond it. Held as 8-bit meshed RGB, whatever the file's pixel format.
class BedPicture {
public:
    // The first page of a TIFF file; null with a reason when it cannot be read.
    static std::unique_ptr<BedPicture> fromFile(const QString& path, QString* reason);

    int pixelsWide() const { return m_image.width(); }
    int pixelsHigh() const { return m_image.height(); }
    double dotsPerInchX() const { return m_dpiX; }
    double dotsPerInchY() const { return m_dpiY; }
    // Row y as red, green, blue bytes; y must lie inside the picture.
    const std::uint8_t* row(int y) const { return m_image.constScanLine(y); }

    static constexpr int bytesPerPixel = 3;

private:
    BedPicture(QImage image, double dpiX, double dpiY);

    QImage m_image;
    double m_dpiX;
    double m_dpiY;
};
