/*
 * Builds the byte blocks that the tests send, puts an emulated bus behind the ASPI layer and works
 * out the pixels a scan should return. A test first loads a bus, which also sets m_bus, and only
 * then asks for probes and scanners, because both look up targets on that bus. Expected pixels
 * come straight from the bed pictures, not from the scanner, so the two can be compared.
 */
#include "AgfaFixture.h"

#include "platform/aspi/AspiLayer.h"

#include <cmath>

namespace agfa {

namespace {

// High byte first: 1800 is 0x0708 and is stored as 07 08. Bits above the lower 16 are dropped.
void put16(QByteArray& b, int at, int value)
{
    b[at] = char((value >> 8) & 0xFF);
    b[at + 1] = char(value & 0xFF);
}

std::unique_ptr<BedPicture> load(const char* name)
{
    QString reason;
    auto picture =
        BedPicture::fromFile(QStringLiteral(PICTORIN_RESOURCES "/") + QLatin1String(name), &reason);
    EXPECT_TRUE(picture) << qPrintable(reason);
    return picture;
}

} // namespace

QByteArray window(int left, int top, int right, int bottom, bool halftone)
{
    // Nine bytes: a flag byte, then left, top, right and bottom at offsets 1, 3, 5 and 7.
    QByteArray b(9, '\0');
    b[0] = char(0x08 | (halftone ? 0x01 : 0));
    put16(b, 1, left);
    put16(b, 3, top);
    put16(b, 5, right);
    put16(b, 7, bottom);
    return b;
}

QByteArray windowInches(double x, double y, double width, double height, bool halftone)
{
    // Adding 0.5 before the cut rounds to the nearest unit, which holds for edges that are not
    // negative. The far edges are rounded from the sum, so rounding errors of origin and size do
    // not add up.
    auto units = [](double inches) { return int(600 * inches + 0.5); };
    return window(units(x), units(y), units(x + width), units(y + height), halftone);
}

QByteArray modePage(const Mode& m)
{
    // The midtone byte is the last one, so models without it get a page of 10 bytes with the other
    // offsets unchanged.
    QByteArray b(m.withMidtone ? 11 : 10, '\0');
    b[0] = char(0x8B);
    b[1] = char(m.percent);
    b[2] = char(m.exposure);
    b[3] = char(m.contrast);
    b[4] = char(m.halftone);
    b[5] = char(m.depth);
    b[6] = char(m.shadow);
    b[7] = char(m.highlight);
    put16(b, 8, m.bedLength);
    if (m.withMidtone)
        b[10] = char(m.midtone);
    return b;
}

QByteArray secondPage(int brightness)
{
    QByteArray b(10, '\0');
    // Brightness travels as a signed byte: -1 becomes 0xFF and -100 becomes 0x9C.
    b[1] = char(brightness & 0xFF);
    return b;
}

QByteArray senseText(const QByteArray& sense)
{
    // Needs at least 16 bytes of sense, because byte 15 is looked at in any case; lastSense()
    // supplies 18.
    QByteArray seen = sense.mid(2, 1) + sense.mid(12, 2);
    if (std::uint8_t(sense[15]) & 0x80)
        seen += sense.mid(15, 3);
    return seen.toHex();
}

void AgfaTest::TearDown()
{
    AspiLayer::reset();
}

bool AgfaTest::useBus(const char* file)
{
    QString reason;
    auto bus = EmulatedBus::fromFile(QStringLiteral(PICTORIN_TEST_BUSES "/") + QLatin1String(file), &reason);
    EXPECT_TRUE(bus) << qPrintable(reason);
    if (!bus)
        return false;
    // The raw pointer has to be taken before the move, which leaves bus empty.
    m_bus = bus.get();
    AspiLayer::setBackend(std::move(bus));
    return true;
}

bool AgfaTest::useResourceBus(const char* file)
{
    QString reason;
    auto bus = EmulatedBus::fromFile(QStringLiteral(PICTORIN_RESOURCES "/") + QLatin1String(file), &reason);
    EXPECT_TRUE(bus) << qPrintable(reason);
    if (!bus)
        return false;
    m_bus = bus.get();
    AspiLayer::setBackend(std::move(bus));
    return true;
}

std::unique_ptr<AgfaProbe> AgfaTest::probe(int target)
{
    // Each call makes a new probe with a sense buffer and a sleep count of its own.
    auto p = std::make_unique<AgfaProbe>();
    EXPECT_TRUE(p->init());
    EXPECT_EQ(p->setTargetAndLun(std::uint8_t(target), 0), 0);
    return p;
}

EmulatedAgfaScanner* AgfaTest::scanner(int target) const
{
    return dynamic_cast<EmulatedAgfaScanner*>(m_bus->device(0, target));
}

QByteArray AgfaTest::readLines(AgfaProbe& p, int lines, int bytesPerLine, int chunk)
{
    QByteArray data(lines * bytesPerLine, '\0');
    for (int at = 0; at < lines;) {
        const int n = std::min(chunk, lines - at);
        const int got = p.read(data.data() + at * bytesPerLine, n, n * bytesPerLine);
        EXPECT_EQ(got, n * bytesPerLine);
        // After a short or failed READ the loop stops, and the rows not reached stay zero in the
        // result.
        if (got != n * bytesPerLine)
            break;
        at += n;
    }
    return data;
}

const BedPicture& AgfaTest::samplePage()
{
    // Loaded at the first call and then shared by the tests of the process.
    static const std::unique_ptr<BedPicture> picture = load("sample-page.tiff");
    return *picture;
}

const BedPicture& AgfaTest::filmStrip()
{
    static const std::unique_ptr<BedPicture> picture = load("film-strip.tiff");
    return *picture;
}

const std::uint8_t* AgfaTest::sample(const BedPicture& picture, int left, int top, int resolution, int i,
                                     int j)
{
    static const std::uint8_t white[3] = {255, 255, 255};
    // The centre of the pixel, in picture pixels. With left 960, 300 dpi, i = 0 and a picture of
    // 150 dpi: (1.6 + 0.5 / 300) x 150 = 240.25, so column 240.
    const double x = (left / 600.0 + (i + 0.5) / resolution) * picture.dotsPerInchX();
    const double y = (top / 600.0 + (j + 0.5) / resolution) * picture.dotsPerInchY();
    const int px = int(std::floor(x));
    const int py = int(std::floor(y));
    if (px < 0 || py < 0 || px >= picture.pixelsWide() || py >= picture.pixelsHigh())
        return white;
    return picture.row(py) + 3 * px;
}

int AgfaTest::greyOf(const std::uint8_t* rgb)
{
    // The weights add up to 1000 and the 500 rounds to nearest, so equal channels keep their
    // level: 128, 128, 128 gives 128.
    return (299 * rgb[0] + 587 * rgb[1] + 114 * rgb[2] + 500) / 1000;
}

} // namespace agfa
