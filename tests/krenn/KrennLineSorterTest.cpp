// The line sorter on its own: lines split across reads, a scanner that sends more lines than its
// window holds (or a bitmap with fewer rows than the window) never writes past the bitmap, and
// data that stops early leaves every colour line that came in the picture.
#include "drivers/krenn/KrennLineSorter.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

constexpr int pixels = 5;
constexpr int bytesPerRow = 3 * pixels;
constexpr std::uint8_t guard = 0xA5;

// Red, green, blue rows 2 lines apart, red leading; each step red, green, blue.
const KrennLineSorter::Order redLeads{{0, 1, 2}, {0, 1, 2}};

// A line of colour `plane` of row `row`: every sample is 16 × row + plane + 1.
std::vector<std::uint8_t> lineOf(int plane, int row)
{
    return std::vector<std::uint8_t>(pixels, std::uint8_t(16 * row + plane + 1));
}

// The stream of a window of `rows` rows: step t sends red row t, green row t - 2, blue row t - 4
// where they exist; (plane, row) of each line in `order`.
std::vector<std::uint8_t> streamOf(int rows, std::vector<std::pair<int, int>>* order = nullptr)
{
    std::vector<std::uint8_t> stream;
    for (int t = 0; t < rows + 4; ++t) {
        for (int plane = 0; plane < 3; ++plane) {
            const int row = t - 2 * plane;
            if (row >= 0 && row < rows) {
                const auto line = lineOf(plane, row);
                stream.insert(stream.end(), line.begin(), line.end());
                if (order)
                    order->emplace_back(plane, row);
            }
        }
    }
    return stream;
}

KrennLineSorter::Geometry geometry(int rows, int baseLines)
{
    KrennLineSorter::Geometry g;
    g.pixels = pixels;
    g.rows = rows;
    g.bytesPerRow = bytesPerRow;
    g.baseLines = baseLines;
    g.base = 300;
    g.resolution = 300;
    g.distance = 2;
    return g;
}

} // namespace

TEST(KrennLineSorter, MeshesLinesThatArriveInPiecesAndKeepsInsideTheBitmap)
{
    struct Case {
        const char* name;
        int rows;      // of the bitmap
        int baseLines; // of the window
        int extraLines;
    } cases[] = {{"as announced", 6, 6, 0},
                 {"more lines than the window", 6, 6, 9},
                 {"more rows than the bitmap", 4, 6, 0}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        std::vector<std::uint8_t> image(std::size_t(k.rows * bytesPerRow) + 64, guard);
        KrennLineSorter sorter(image.data(), geometry(k.rows, k.baseLines), redLeads);
        ASSERT_EQ(sorter.lines(), 3 * k.baseLines);
        std::vector<std::uint8_t> stream = streamOf(k.baseLines);
        stream.insert(stream.end(), std::size_t(k.extraLines * pixels), 0x77);
        // Reads of 7 bytes split the 5-byte lines.
        for (std::size_t at = 0; at < stream.size(); at += 7) {
            const int n = int(std::min<std::size_t>(7, stream.size() - at));
            std::copy_n(stream.begin() + std::ptrdiff_t(at), n, sorter.space(n));
            sorter.received(n);
        }
        EXPECT_EQ(sorter.linesPlaced(), 3 * k.baseLines);
        for (int row = 0; row < k.rows; ++row) {
            for (int x = 0; x < pixels; ++x) {
                for (int plane = 0; plane < 3; ++plane)
                    EXPECT_EQ(image[std::size_t(row * bytesPerRow + 3 * x + plane)], 16 * row + plane + 1)
                        << "row " << row << " pixel " << x << " plane " << plane;
            }
        }
        for (std::size_t i = std::size_t(k.rows * bytesPerRow); i < image.size(); ++i)
            ASSERT_EQ(image[i], guard) << "written past the bitmap at " << i;
    }
}

TEST(KrennLineSorter, DataThatStopsEarlyKeepsTheLinesThatCame)
{
    constexpr int rows = 8;
    std::vector<std::pair<int, int>> order;
    const std::vector<std::uint8_t> stream = streamOf(rows, &order);
    const int arrived = 11; // lines: rows 0-4 have red, rows 0-2 green, row 0 blue, and so on
    std::vector<std::uint8_t> image(std::size_t(rows * bytesPerRow), guard);
    {
        KrennLineSorter sorter(image.data(), geometry(rows, rows), redLeads);
        std::copy_n(stream.begin(), arrived * pixels, sorter.space(arrived * pixels));
        sorter.received(arrived * pixels);
    }
    std::vector<bool> came(std::size_t(3 * rows), false);
    for (int i = 0; i < arrived; ++i)
        came[std::size_t(order[std::size_t(i)].second * 3 + order[std::size_t(i)].first)] = true;
    for (int row = 0; row < rows; ++row) {
        for (int plane = 0; plane < 3; ++plane) {
            const int expected = came[std::size_t(row * 3 + plane)] ? 16 * row + plane + 1 : guard;
            for (int x = 0; x < pixels; ++x)
                EXPECT_EQ(image[std::size_t(row * bytesPerRow + 3 * x + plane)], expected)
                    << "row " << row << " plane " << plane;
        }
    }
}
