// Renders the slider track pictures of the filter bundles into the source tree:
//
//     make_filter_tracks <filters folder>
//
// (the CMake target remake_filter_tracks does exactly this). Each picture is a 200 × 12 LZW TIFF
// read left (the slider's minimum) to right (its maximum), showing what moving the knob does:
//   huebalance/images/ImageRed, ImageGreen, ImageBlue   a mid grey whose one channel runs from
//       100 below to 100 above the others, so the middle is neutral and each end shows the cast;
//   inkshift/images/ImageCyan, ImageMagenta, ImageYellow, ImageBlack   paper white to full ink;
//   speckout/images/ImageSalt, ImagePepper   black ground with white dots, or white ground with
//       black dots, growing fewer towards the right, where the strongest setting removes most.
// The slider draws a thin frame round its picture, so white ends stand out from the panel.

#include "platform/image/BitmapImageRep.h"
#include "platform/image/ColorSpaceNames.h"

#include <QDir>
#include <QString>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <random>

namespace {

constexpr int Wide = 200;
constexpr int High = 12;

struct Rgb {
    int r, g, b;
};

// f gives the colour of pixel (x, y) with t = x / (Wide − 1).
bool writePicture(const QString& path, const std::function<Rgb(int x, int y, double t)>& f)
{
    auto rep = BitmapImageRep::create(Wide, High, 8, 3, false, false, NSCalibratedRGBColorSpace);
    if (!rep)
        return false;
    for (int y = 0; y < High; ++y)
        for (int x = 0; x < Wide; ++x) {
            const Rgb c = f(x, y, double(x) / (Wide - 1));
            unsigned char* p = rep->bitmapData() + qsizetype(y) * rep->bytesPerRow() + x * 3;
            p[0] = uchar(std::clamp(c.r, 0, 255));
            p[1] = uchar(std::clamp(c.g, 0, 255));
            p[2] = uchar(std::clamp(c.b, 0, 255));
        }
    return rep->writeTIFFToFile(path, BitmapImageRep::TIFFCompressionLZW, 0);
}

// A mid grey with one channel shifted from −100 (left) to +100 (right).
Rgb cast(int channel, double t)
{
    const int shifted = 128 + int(std::lround((t - 0.5) * 200.0));
    return {channel == 0 ? shifted : 128, channel == 1 ? shifted : 128, channel == 2 ? shifted : 128};
}

// Paper white to the full ink (cyan, magenta, yellow as the missing channel; black as all three).
Rgb ink(int which, double t)
{
    const int v = 255 - int(std::lround(t * 255.0));
    if (which == 3)
        return {v, v, v};
    return {which == 0 ? v : 255, which == 1 ? v : 255, which == 2 ? v : 255};
}

// 4 × 4 dots, one to a 6 × 6 cell, as many as half the cells on the left and none on the right.
std::function<Rgb(int, int, double)> specks(bool whiteDots)
{
    constexpr int Cell = 6;
    constexpr int Columns = (Wide + Cell - 1) / Cell;
    constexpr int Rows = High / Cell;
    auto dots = std::make_shared<std::vector<bool>>(size_t(Columns) * Rows);
    std::mt19937 random(7);
    for (int cx = 0; cx < Columns; ++cx)
        for (int cy = 0; cy < Rows; ++cy) {
            const double density = 0.5 * (1.0 - double(cx) / (Columns - 1));
            (*dots)[size_t(cy) * Columns + cx] = std::uniform_real_distribution<double>(0.0, 1.0)(random) < density;
        }
    return [dots, whiteDots](int x, int y, double) {
        const bool inDot = x % Cell >= 1 && x % Cell <= 4 && y % Cell >= 1 && y % Cell <= 4;
        const bool dot = inDot && (*dots)[size_t(y / Cell) * Columns + x / Cell];
        const int v = dot == whiteDots ? 255 : 0;
        return Rgb{v, v, v};
    };
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_filter_tracks <filters folder>\n");
        return 2;
    }
    const QDir filters(QString::fromLocal8Bit(argv[1]));
    struct Picture {
        const char* file;
        std::function<Rgb(int, int, double)> colour;
    };
    const Picture pictures[] = {
        {"huebalance/images/ImageRed.tiff", [](int, int, double t) { return cast(0, t); }},
        {"huebalance/images/ImageGreen.tiff", [](int, int, double t) { return cast(1, t); }},
        {"huebalance/images/ImageBlue.tiff", [](int, int, double t) { return cast(2, t); }},
        {"inkshift/images/ImageCyan.tiff", [](int, int, double t) { return ink(0, t); }},
        {"inkshift/images/ImageMagenta.tiff", [](int, int, double t) { return ink(1, t); }},
        {"inkshift/images/ImageYellow.tiff", [](int, int, double t) { return ink(2, t); }},
        {"inkshift/images/ImageBlack.tiff", [](int, int, double t) { return ink(3, t); }},
        {"speckout/images/ImageSalt.tiff", specks(true)},
        {"speckout/images/ImagePepper.tiff", specks(false)},
    };
    for (const Picture& picture : pictures) {
        const QString path = filters.filePath(QString::fromLatin1(picture.file));
        if (!writePicture(path, picture.colour)) {
            std::fprintf(stderr, "make_filter_tracks: cannot write %s\n", qPrintable(path));
            return 1;
        }
    }
    return 0;
}
