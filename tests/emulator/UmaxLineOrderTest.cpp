// The emulated scanners that send one-pass colour line by line, from the driver's side of the
// bus: their inquiry records as they send them, and the order of the colour lines on the wire
// against the CCD's geometry (three colour rows, d lines apart, the leading one first).

#include "UmaxProbe.h"
#include "emulator/BedPicture.h"
#include "emulator/EmulatedBus.h"
#include "platform/aspi/AspiLayer.h"

#include <QByteArray>
#include <gtest/gtest.h>
#include <memory>
#include <utility>
#include <vector>

namespace {

constexpr int astra600S = 0;
constexpr int astra1220S = 1;
constexpr int descriptorLength = 59;
constexpr int good = 0;

constexpr int red = 0, green = 1, blue = 2;

void put(QByteArray& b, int at, std::uint32_t value, int count)
{
    for (int i = 0; i < count; ++i)
        b[at + i] = char((value >> (8 * (count - 1 - i))) & 0xFF);
}

// The three one-pass colour windows over an area (1/1200 inch), fine ranges, asking for pixel
// order in byte 66 as a driver that trusts the Astra 600S's record does.
QByteArray colourWindows(int dpi, std::uint32_t left, std::uint32_t top, std::uint32_t width,
                         std::uint32_t height)
{
    QByteArray list(8, '\0');
    put(list, 6, 3 * descriptorLength, 2);
    for (int id = 1; id <= 3; ++id) {
        QByteArray b(8 + descriptorLength, '\0');
        b[8] = char(id);
        put(b, 10, std::uint32_t(dpi), 2);
        put(b, 12, std::uint32_t(dpi), 2);
        put(b, 14, left, 4);
        put(b, 18, top, 4);
        put(b, 22, width, 4);
        put(b, 26, height, 4);
        b[30] = b[31] = b[32] = char(0x80);
        b[33] = 5; // colour
        b[34] = 8;
        put(b, 35, 3, 2);
        b[37] = 3;
        b[48] = 1;
        b[49] = char(0x100 >> id); // red, green, blue
        b[50] = char(0xFF);
        b[51] = 1;
        b[54] = 15;
        b[56] = 1;
        b[66] = 1;
        list += b.mid(8);
    }
    return list;
}

// The colour lines (plane, row) a scanner sends for `rows` rows when its CCD's rows lie
// `distance` rows apart: the leading colour alone, then with the second, then all three, then
// the second and the last, then the last alone; within a step in the step order.
std::vector<std::pair<int, int>> expectedLines(int rows, int distance, const int (&leading)[3],
                                               const int (&step)[3])
{
    std::vector<std::pair<int, int>> lines;
    auto lagOf = [&](int plane) {
        for (int k = 0; k < 3; ++k) {
            if (leading[k] == plane)
                return k * distance;
        }
        return 0;
    };
    for (int t = 0; t < rows + 2 * distance; ++t) {
        // Phases: [0, d) one colour, [d, 2d) two, [2d, rows) three, then two, then one.
        const int firstActive = t < rows ? 0 : (t < rows + distance ? 1 : 2);
        const int lastActive = t < distance ? 0 : (t < 2 * distance ? 1 : 2);
        for (const int plane : step) {
            int k = 0;
            while (leading[k] != plane)
                ++k;
            if (k >= firstActive && k <= lastActive)
                lines.emplace_back(plane, t - lagOf(plane));
        }
    }
    return lines;
}

class UmaxLineOrderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QString reason;
        auto bus = EmulatedBus::fromFile(QStringLiteral(PICTORIN_TEST_BUSES "/umax-lines.plist"), &reason);
        ASSERT_TRUE(bus) << qPrintable(reason);
        AspiLayer::setBackend(std::move(bus));
        page = BedPicture::fromFile(
            QStringLiteral(PICTORIN_TEST_BUSES "/../../../resources/sample-page.tiff"), &reason);
        ASSERT_TRUE(page) << qPrintable(reason);
    }
    void TearDown() override { AspiLayer::reset(); }

    std::unique_ptr<UmaxProbe> probe(int target)
    {
        auto p = std::make_unique<UmaxProbe>();
        EXPECT_TRUE(p->init());
        EXPECT_EQ(p->setTargetAndLun(std::uint8_t(target), 0), 0);
        return p;
    }

    // Scans the area and checks every line on the wire: line (plane, row) carries that plane of
    // the page pixels (x0 + x / step, y0 + row / step) at `step` scan pixels per page pixel.
    void expectLines(int target, int dpi, int x0, int y0, int pixels, int rows, int distance,
                     const int (&leading)[3], const int (&order)[3])
    {
        constexpr int unitsPerPagePixel = 8; // 1200 / 150
        const int step = dpi / 150;
        auto p = probe(target);
        ASSERT_EQ(p->setWindow(colourWindows(dpi, std::uint32_t(x0 * unitsPerPagePixel),
                                             std::uint32_t(y0 * unitsPerPagePixel),
                                             std::uint32_t(pixels / step * unitsPerPagePixel),
                                             std::uint32_t(rows / step * unitsPerPagePixel))),
                  good);
        ASSERT_EQ(p->scan(), good);
        const int total = 3 * pixels * rows;
        QByteArray data(total, '\0');
        for (int at = 0; at < total;) {
            const int n = std::min(7001, total - at); // READs that split lines
            ASSERT_EQ(p->read(data.data() + at, n), n);
            at += n;
        }
        char rest[1];
        EXPECT_EQ(p->read(rest, 1), -2) << "the window's lines are all there is";
        EXPECT_EQ(p->request().sr_dma_xfr, 0);

        const auto lines = expectedLines(rows, distance, leading, order);
        ASSERT_EQ(int(lines.size()), 3 * rows);
        int wrong = 0;
        for (int i = 0; i < int(lines.size()) && wrong < 5; ++i) {
            const auto [plane, row] = lines[std::size_t(i)];
            const std::uint8_t* source = page->row(y0 + row / step);
            QByteArray expected(pixels, '\0');
            for (int x = 0; x < pixels; ++x)
                expected[x] = char(source[BedPicture::bytesPerPixel * (x0 + x / step) + plane]);
            if (data.mid(i * pixels, pixels) != expected) {
                ++wrong;
                ADD_FAILURE() << "line " << i << " is not plane " << plane << " of row " << row;
            }
        }
    }

    std::unique_ptr<BedPicture> page;
};

} // namespace

// The Astra 600S answers 148 bytes (additional length 0x8F) however many are asked for, and its
// record says pixel order; the Astra 1220S's longer record says line order with CCD distance and
// gives the arrangement (byte 155) and the distance (byte 157).
TEST_F(UmaxLineOrderTest, RecordsAsTheScannersSendThem)
{
    struct Case {
        int target;
        int length;
        int ordering;
        int arrangement, distance;
    } cases[] = {{astra600S, 148, 0x01, -1, -1}, {astra1220S, 158, 0x08, 2, 16}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.target);
        auto p = probe(k.target);
        std::vector<std::uint8_t> record(255, 0xEE);
        ASSERT_EQ(p->inquiryBytes(record.data(), 255), k.length);
        EXPECT_EQ(record[4], k.length - 5);
        EXPECT_EQ(record[96] & 0x03, 0x02) << "one-pass colour";
        EXPECT_EQ(record[109], k.ordering);
        if (k.arrangement >= 0) {
            EXPECT_EQ(record[155], k.arrangement);
            EXPECT_EQ(record[157], k.distance);
        }
    }
}

// 300 dpi, the Astra 600S's optical resolution: its colour rows are 8 lines apart, green leads,
// blue follows, red comes last, and each step sends green, red, blue. The window asks for pixel
// order, which this scanner does not have. Over the top edge of the red, green and blue patches.
TEST_F(UmaxLineOrderTest, Astra600SSendsGreenFirstWithItsRowsEightLinesApart)
{
    expectLines(astra600S, 300, 102, 230, 600, 150, 8, {green, blue, red}, {green, red, blue});
}

// At 150 dpi the scanner moves at 300 dpi and drops every other line of each colour: the rows are
// 4 lines of the scan apart.
TEST_F(UmaxLineOrderTest, Astra600SAtHalfItsResolutionDropsLinesOfEveryColour)
{
    expectLines(astra600S, 150, 102, 230, 300, 75, 4, {green, blue, red}, {green, red, blue});
}

// The Astra 1220S at 600 dpi: 16 lines apart, blue leads, then green, then red.
TEST_F(UmaxLineOrderTest, Astra1220SSendsItsArrangementFromTheLongerRecord)
{
    expectLines(astra1220S, 600, 102, 230, 1200, 300, 16, {blue, green, red}, {green, red, blue});
}
