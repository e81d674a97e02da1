// Renders the nine cursors of the selection rectangle into a folder:
//
//     QT_QPA_PLATFORM=offscreen make_cursors resources/images
//
// (the CMake target remake_cursors does exactly this). It writes Top, TopRight, Right,
// BottomRight, Bottom, BottomLeft, Left, TopLeft and Inside, each a 16 × 16 RGBA LZW TIFF with
// its hot spot at (8, 8). The edges and corners show an arrow towards the edge or corner they
// move, Inside a four-way move cross: black with a one-pixel white outline, transparent
// elsewhere, so they show on any picture. The shapes keep within pixels 1 to 15 of both axes, so
// quarter turns about the hot spot stay on the grid.

#include "platform/image/BitmapImageRep.h"
#include "platform/image/ColorSpaceNames.h"

#include <QDir>
#include <QGuiApplication>
#include <QString>
#include <array>
#include <cstdio>

namespace {

constexpr int Size = 16;
constexpr int HotSpot = 8;
constexpr int RGBASamples = 4;
constexpr unsigned char Opaque = 255;

using Mask = std::array<std::array<bool, Size>, Size>; // [y][x], y from the top

void row(Mask& m, int y, int x0, int x1)
{
    for (int x = x0; x <= x1; ++x)
        m[y][x] = true;
}

void column(Mask& m, int x, int y0, int y1)
{
    for (int y = y0; y <= y1; ++y)
        m[y][x] = true;
}

// An arrow pointing up at a bar: the top edge.
Mask edgeArrow()
{
    Mask m{};
    row(m, 2, 3, 13); // the edge
    for (int i = 0; i <= 4; ++i)
        row(m, 4 + i, HotSpot - i, HotSpot + i); // the head, its tip at (8, 4)
    for (int x = HotSpot - 1; x <= HotSpot + 1; ++x)
        column(m, x, 9, 13); // the shaft
    return m;
}

// An arrow pointing up and right into a corner bracket: the top-right corner.
Mask cornerArrow()
{
    Mask m{};
    row(m, 2, 8, 13); // the corner
    column(m, 13, 2, 7);
    for (int y = 4; y <= 8; ++y)
        row(m, y, 7 + (y - 4), 11); // the head, its tip at (11, 4)
    for (int x = 4; x <= 10; ++x) {
        m[15 - x][x] = true; // a two-pixel diagonal shaft through the hot spot
        m[16 - x][x] = true;
    }
    return m;
}

// Four arrows from the hot spot: the move cross (only the upward arm; the others are its turns).
Mask crossArm()
{
    Mask m{};
    column(m, HotSpot, 2, HotSpot);
    row(m, 3, HotSpot - 1, HotSpot + 1);
    row(m, 4, HotSpot - 2, HotSpot + 2);
    return m;
}

// A quarter turn clockwise about the hot spot: up becomes right.
Mask turned(const Mask& m, int quarters)
{
    Mask result = m;
    for (int q = 0; q < quarters; ++q) {
        Mask next{};
        for (int y = 0; y < Size; ++y)
            for (int x = 0; x < Size; ++x)
                if (result[y][x])
                    next[x][2 * HotSpot - y] = true;
        result = next;
    }
    return result;
}

Mask united(const Mask& a, const Mask& b)
{
    Mask m{};
    for (int y = 0; y < Size; ++y)
        for (int x = 0; x < Size; ++x)
            m[y][x] = a[y][x] || b[y][x];
    return m;
}

bool nearBlack(const Mask& m, int x, int y)
{
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
            const int nx = x + dx, ny = y + dy;
            if (nx >= 0 && nx < Size && ny >= 0 && ny < Size && m[ny][nx])
                return true;
        }
    return false;
}

bool writeCursor(const Mask& m, const QString& path)
{
    const auto rep =
        BitmapImageRep::create(Size, Size, 8, RGBASamples, true, false, NSCalibratedRGBColorSpace);
    if (!rep)
        return false;
    for (int y = 0; y < Size; ++y) {
        unsigned char* p = rep->bitmapData() + y * rep->bytesPerRow();
        for (int x = 0; x < Size; ++x, p += RGBASamples) {
            // Premultiplied: black and white are opaque, everything else stays zero (transparent).
            if (m[y][x]) {
                p[3] = Opaque;
            } else if (nearBlack(m, x, y)) {
                p[0] = p[1] = p[2] = p[3] = Opaque;
            }
        }
    }
    return rep->writeTIFFToFile(path, BitmapImageRep::TIFFCompressionLZW, 0);
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_cursors FOLDER\n");
        return 2;
    }
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    const Mask edge = edgeArrow();
    const Mask corner = cornerArrow();
    const Mask arm = crossArm();
    const Mask cross = united(united(arm, turned(arm, 1)), united(turned(arm, 2), turned(arm, 3)));
    const std::array<std::pair<const char*, Mask>, 9> cursors = {{
        {"Top", edge},
        {"TopRight", corner},
        {"Right", turned(edge, 1)},
        {"BottomRight", turned(corner, 1)},
        {"Bottom", turned(edge, 2)},
        {"BottomLeft", turned(corner, 2)},
        {"Left", turned(edge, 3)},
        {"TopLeft", turned(corner, 3)},
        {"Inside", cross},
    }};
    for (const auto& [name, mask] : cursors) {
        const QString path = folder.filePath(QString::fromLatin1(name) + QStringLiteral(".tiff"));
        if (!writeCursor(mask, path)) {
            std::fprintf(stderr, "make_cursors: cannot write %s\n", qPrintable(path));
            return 1;
        }
    }
    return 0;
}
