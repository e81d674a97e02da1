/*
 * Checks a scan pixel by pixel against the loaded bed picture. Each scan pixel is mapped through
 * inches to a bed pixel, skipped if its surroundings vary, and otherwise counted and compared.
 * load() must succeed before compare().
 */
#include "tests/support/BedComparison.h"

#include "emulator/BedPicture.h"

#include <gtest/gtest.h>

BedComparison::BedComparison() = default;

BedComparison::~BedComparison() = default;

bool BedComparison::load(const QString& path, QString* reason)
{
    m_bed = BedPicture::fromFile(path, reason);
    return m_bed != nullptr;
}

int BedComparison::greyOf(QRgb rgb)
{
    // The weights add up to 1000 and the 500 rounds to nearest: pure red gives (76245 + 500) /
    // 1000 = 76.
    return (299 * qRed(rgb) + 587 * qGreen(rgb) + 114 * qBlue(rgb) + 500) / 1000;
}

QRgb BedComparison::bedRgb(int x, int y) const
{
    if (x < 0 || y < 0 || x >= m_bed->pixelsWide() || y >= m_bed->pixelsHigh())
        return qRgb(255, 255, 255);
    const std::uint8_t* p = m_bed->row(y) + BedPicture::bytesPerPixel * x;
    return qRgb(p[0], p[1], p[2]);
}

BedComparison::Counts BedComparison::compare(const QImage& scanned, double originX, double originY, int dpi,
                                             bool colour, int tolerance) const
{
    Counts counts;
    if (!m_bed) {
        ADD_FAILURE() << "no bed picture loaded";
        return counts;
    }
    // The mask drops alpha. In grey mode, different colours of equal grey count as flat.
    const auto value = [colour](QRgb rgb) { return colour ? int(rgb & 0xFFFFFF) : greyOf(rgb); };
    for (int y = 0; y < scanned.height(); ++y) {
        for (int x = 0; x < scanned.width(); ++x) {
            // The half addresses the pixel's centre: at 100 dpi from 1 inch, x = 0 lies at 1.005
            // inches, column 301 of a 300 dpi bed.
            const int px = int((originX + (x + 0.5) / dpi) * m_bed->dotsPerInchX());
            const int py = int((originY + (y + 0.5) / dpi) * m_bed->dotsPerInchY());
            const QRgb expected = bedRgb(px, py);
            bool flat = true;
            // Neighbours beyond the picture read as white, so a dark pixel at its edge is not flat
            // unless tolerance is 0.
            for (int dy = -tolerance; dy <= tolerance && flat; ++dy) {
                for (int dx = -tolerance; dx <= tolerance && flat; ++dx)
                    flat = value(bedRgb(px + dx, py + dy)) == value(expected);
            }
            if (!flat)
                continue;
            ++counts.compared;
            if (greyOf(expected) < darkLevel)
                ++counts.dark;
            if (qRed(expected) != qGreen(expected) || qGreen(expected) != qBlue(expected))
                ++counts.coloured;
            const QRgb got = scanned.pixel(x, y);
            const bool same = colour ? (got & 0xFFFFFF) == (expected & 0xFFFFFF) : qGray(got) == greyOf(expected);
            // The count rises only on a mismatch, and goes on rising after the messages stop.
            if (!same && ++counts.wrong <= maxReported) {
                if (colour)
                    ADD_FAILURE() << "pixel " << x << ", " << y << ": " << std::hex << got << " instead of "
                                  << expected << std::dec;
                else
                    ADD_FAILURE() << "pixel " << x << ", " << y << ": " << qGray(got) << " instead of "
                                  << greyOf(expected);
            }
        }
    }
    return counts;
}
