// Renders the film strip the emulated transparency adapters scan: a strip of four frames on dark
// film base with sprocket holes down both sides, 6.0 × 8.0 in at 100 dpi (600 × 800 pixels),
// 24-bit meshed RGB, an LZW TIFF with 100 dpi resolution tags. Nothing on it looks like the
// sample page, so a test can tell an adapter scan from a flatbed scan by any patch.
//
//     make_film_strip resources/film-strip.tiff
//
// (the CMake target remake_film_strip does exactly this). resources/film-strip.txt gives the
// pixel positions and values tests may rely on; they are the constants below. Every area is flat
// on whole pixels.

#include "platform/image/BitmapImageRep.h"
#include "platform/image/ColorSpaceNames.h"

#include <QCoreApplication>
#include <QSizeF>
#include <QStringList>
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>

namespace {

constexpr int Dpi = 100;
constexpr double PointsPerInch = 72.0;
constexpr int Width = 600;
constexpr int Height = 800;

using Rgb = std::array<std::uint8_t, 3>;
constexpr Rgb FilmBase{40, 24, 16};
constexpr Rgb Hole{255, 255, 255};

// Sprocket holes: 30 × 24 pixels every 40 pixels from y 8, at the left and right edges.
constexpr int HoleWidth = 30;
constexpr int HoleHeight = 24;
constexpr int HolePitch = 40;
constexpr int HoleTop = 8;
constexpr int HoleLeft[] = {20, 550};

// Frames: 420 × 170 pixels at x 90, every 195 pixels from y 20.
constexpr int FrameLeft = 90;
constexpr int FrameWidth = 420;
constexpr int FrameHeight = 170;
constexpr int FrameTop = 20;
constexpr int FramePitch = 195;
constexpr Rgb FrameSky{70, 130, 210};   // frame 0
constexpr Rgb FrameAmber{230, 150, 40}; // frame 2
constexpr Rgb FrameLeaf{60, 170, 80};   // frame 3, left half
constexpr Rgb FrameDusk{120, 40, 110};  // frame 3, right half
// Frame 1: eight grey steps, 52 pixels wide (the last 56), levels 16 + 32 k.
constexpr int StepWidth = 52;
constexpr int Steps = 8;

Rgb pixelAt(int x, int y)
{
    for (int left : HoleLeft) {
        if (x >= left && x < left + HoleWidth && y >= HoleTop && (y - HoleTop) % HolePitch < HoleHeight)
            return Hole;
    }
    if (x < FrameLeft || x >= FrameLeft + FrameWidth || y < FrameTop)
        return FilmBase;
    const int frame = (y - FrameTop) / FramePitch;
    if (frame > 3 || (y - FrameTop) % FramePitch >= FrameHeight)
        return FilmBase;
    const int fx = x - FrameLeft;
    switch (frame) {
    case 0:
        return FrameSky;
    case 1: {
        const int step = std::min(fx / StepWidth, Steps - 1);
        const auto level = std::uint8_t(16 + 32 * step);
        return {level, level, level};
    }
    case 2:
        return FrameAmber;
    default:
        return fx < FrameWidth / 2 ? FrameLeaf : FrameDusk;
    }
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 2) {
        std::fprintf(stderr, "usage: make_film_strip OUTPUT.tiff\n");
        return 2;
    }
    auto rep = BitmapImageRep::create(Width, Height, 8, 3, false, false, NSCalibratedRGBColorSpace);
    if (!rep) {
        std::fprintf(stderr, "make_film_strip: out of memory\n");
        return 1;
    }
    for (int y = 0; y < Height; ++y) {
        unsigned char* row = rep->bitmapData() + qsizetype(y) * rep->bytesPerRow();
        for (int x = 0; x < Width; ++x) {
            const Rgb p = pixelAt(x, y);
            row[3 * x] = p[0];
            row[3 * x + 1] = p[1];
            row[3 * x + 2] = p[2];
        }
    }
    rep->setSize(QSizeF(Width * PointsPerInch / Dpi, Height * PointsPerInch / Dpi));
    if (!rep->writeTIFFToFile(args.at(1), BitmapImageRep::TIFFCompressionLZW, 0.0f)) {
        std::fprintf(stderr, "make_film_strip: cannot write %s\n", qPrintable(args.at(1)));
        return 1;
    }
    return 0;
}
