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
    // Where the picture's top-left corner lies, in 1/1200 inch from the bed's origin (a
    // transparency adapter's picture lies at the adapter's area).
    std::uint32_t originX() const { return m_originX; }
    std::uint32_t originY() const { return m_originY; }
    void setOrigin(std::uint32_t x, std::uint32_t y)
    {
        m_originX = x;
        m_originY = y;
    }
    // Row y as red, green, blue bytes; y must lie inside the picture.
    const std::uint8_t* row(int y) const { return m_image.constScanLine(y); }

    static constexpr int bytesPerPixel = 3;

private:
    BedPicture(QImage image, double dpiX, double dpiY);

    QImage m_image;
    double m_dpiX;
    double m_dpiY;
    std::uint32_t m_originX = 0;
    std::uint32_t m_originY = 0;
};
