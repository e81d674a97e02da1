// One-pass colour that the scanner sends line by line, through the real Krenn.bundle: the Astra
// 600S (whose 148-byte record says pixel order and has no line distance) and the Astra 1220S
// (whose longer record tells both). The inquiry as the driver decodes it, the window it asks
// for, and whole scans at every resolution the program offers and some odd ones, pixel by pixel
// against the bed picture; grey and line art on the same models, and a pixel-ordered model
// beside them.
#include "app/foundation/BarController.h"
#include "drivers/krenn/KrennInquiry.h"
#include "platform/bundle/Bundle.h"
#include "platform/image/BitmapImageRep.h"
#include "tests/krenn/KrennPageTest.h"

#include <QImage>
#include <cmath>
#include <vector>

namespace {

using I = KrennInquiry;

constexpr std::uint8_t opInquiry = 0x12;
constexpr std::uint8_t opSetWindow = 0x24;

// Mode indexes of a scanner with all four modes.
constexpr int lineArt = 0;
constexpr int grey = 2;
constexpr int colour = 3;

constexpr double pageDpi = 150.0;
constexpr int unitsPerInch = 1200; // scanner positions
constexpr int fineThreshold = 128;
constexpr int maxReported = 5;

// The resolutions the main window offers up to 600 dpi, and some a user may type.
const std::vector<int> offeredResolutions = {10, 30, 50, 72, 100, 150, 200, 300, 400, 600};
const std::vector<int> oddResolutions = {37, 123, 299, 301, 450, 599};

// Page pixels over the red, green and blue patches of the top row and the black, white, grey of
// the second, from the white above them down into the gap below: colour edges across the rows.
constexpr int areaX = 100, areaY = 200, areaW = 512, areaH = 320;

int byteAt(const QByteArray& bytes, int offset)
{
    return std::uint8_t(bytes.at(offset));
}

int greyOf(QRgb rgb)
{
    return (299 * qRed(rgb) + 587 * qGreen(rgb) + 114 * qBlue(rgb) + 500) / 1000;
}

// The page pixel under each delivered pixel of one side of the window, -1 beyond the page: the
// scanner moves at the base resolution, drops the base pixels numbered base × i / (base − dpi)
// (counted from 1) and samples the bed under the centre of each one it keeps.
std::vector<int> pageIndexes(int position, int size, int dpi, int base, int pagePixels)
{
    const int count = int(qint64(size) * base / unitsPerInch);
    std::vector<bool> dropped(std::size_t(count), false);
    if (dpi < base) {
        for (qint64 i = 1; qint64(base) * i / (base - dpi) <= count; ++i)
            dropped[std::size_t(qint64(base) * i / (base - dpi) - 1)] = true;
    }
    std::vector<int> indexes;
    for (int j = 0; j < count; ++j) {
        if (dropped[std::size_t(j)])
            continue;
        const double inches = double(position) / unitsPerInch + (j + 0.5) / base;
        const int index = int(std::floor(inches * pageDpi));
        indexes.push_back(index < pagePixels ? index : -1);
    }
    return indexes;
}

} // namespace

class KrennLineOrderTest : public KrennPageTest {
protected:
    // A controller for one scanner at target 0 with the sample page on its bed.
    std::unique_ptr<GeneralScanController> scanner(const QString& model, QVariantMap keys = {})
    {
        keys.insert(QStringLiteral("Bed"), pagePath);
        if (!useDevices({umax(0, model, keys)}))
            return nullptr;
        auto made = controller(0);
        if (made)
            QMetaObject::invokeMethod(made.get(), "setRecordSleeps", Qt::DirectConnection, Q_ARG(bool, true));
        return made;
    }

    static QByteArray extendedInquiryOf(QObject* object)
    {
        QByteArray value;
        EXPECT_TRUE(QMetaObject::invokeMethod(object, "extendedInquiryData", Qt::DirectConnection,
                                              Q_RETURN_ARG(QByteArray, value)));
        return value;
    }

    QList<CommandTap::Command> commandsWith(std::uint8_t op) const { return tap()->commandsWith(op); }

    // Scans the area in the mode at the resolution and compares every pixel with the page as the
    // scanner samples it; the number of rows and pixels too.
    void scanAndCompare(GeneralScanController& c, int mode, int dpi)
    {
        SCOPED_TRACE(QStringLiteral("mode %1 at %2 dpi").arg(mode).arg(dpi).toStdString());
        c.setScanMode(mode);
        c.setResolution(dpi);
        ASSERT_EQ(c.resolution(), dpi);
        QRectF area(areaX / pageDpi, areaY / pageDpi, areaW / pageDpi, areaH / pageDpi);
        c.setScanWindowRect(area);
        const QByteArray inquiry = inquiryOf(&c);
        const int optical = 100 * byteAt(inquiry, I::max_optical_res.offset);
        const int base = dpi <= optical ? optical : 100 * byteAt(inquiry, I::max_xres.offset);
        const std::vector<int> columns = pageIndexes(
            positionOf(&c, float(area.x())), positionOf(&c, float(area.width())), dpi, base, page.width());
        const std::vector<int> rows = pageIndexes(
            positionOf(&c, float(area.y())), positionOf(&c, float(area.height())), dpi, base, page.height());

        auto rep = c.scan();
        ASSERT_NE(rep, nullptr);
        EXPECT_EQ(alerts.count(), 0);
        const int wide = mode == lineArt ? int(columns.size()) / 8 * 8 : int(columns.size());
        ASSERT_EQ(rep->pixelsWide(), wide);
        ASSERT_EQ(rep->pixelsHigh(), int(rows.size()));
        ASSERT_FALSE(rep->isPlanar());
        const unsigned char* data = rep->bitmapData();
        const int bpr = rep->bytesPerRow();
        int wrong = 0;
        for (int y = 0; y < rep->pixelsHigh() && wrong < maxReported; ++y) {
            for (int x = 0; x < wide && wrong < maxReported; ++x) {
                const int px = columns[std::size_t(x)];
                const int py = rows[std::size_t(y)];
                const QRgb rgb = px >= 0 && py >= 0 ? page.pixel(px, py) : qRgb(255, 255, 255);
                bool same = true;
                if (mode == colour) {
                    const unsigned char* p = data + qsizetype(y) * bpr + 3 * x;
                    same = p[0] == qRed(rgb) && p[1] == qGreen(rgb) && p[2] == qBlue(rgb);
                } else if (mode == grey) {
                    same = data[qsizetype(y) * bpr + x] == greyOf(rgb);
                } else {
                    const bool black = (data[qsizetype(y) * bpr + x / 8] >> (7 - x % 8)) & 1;
                    same = black == (greyOf(rgb) < fineThreshold);
                }
                if (!same) {
                    ++wrong;
                    ADD_FAILURE() << "pixel " << x << ", " << y << " (page " << px << ", " << py << ")";
                }
            }
        }
    }

};

// The driver's reading of each record: the Astra 600S's is mended (line order with CCD distance,
// its own arrangement, 8 lines apart), the Astra 1220S's longer record is asked for and read as
// it is, a pixel-ordered model keeps pixel order. The mending goes by the record's length as well
// as the name: a record that announces more is taken as it stands.
TEST_F(KrennLineOrderTest, InquiryRecordsAreDecodedAndTheAstra600SRecordMended)
{
    const QVariantMap namedAstra600S{{QStringLiteral("Product"), QStringLiteral("Astra 600S")}};
    struct Case {
        const char* model;
        QVariantMap keys;
        int additionalLength;
        int inquiries;
        int ordering, arrangement, distance;
        bool sorts;
    } cases[] = {
        {"Astra 600S", {}, 0x8F, 1, I::lineDistanceOrdering, 32, 8, true},
        {"Astra 1220S", {}, 0x99, 2, I::lineDistanceOrdering, 2, 16, true},
        {"Astra 1220S", namedAstra600S, 0x99, 2, I::lineDistanceOrdering, 2, 16, true},
        {"Astra 1200S", {}, 0x8F, 1, I::pixelOrdering, 0, 0, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(QStringLiteral("%1 %2")
                         .arg(QLatin1String(k.model), k.keys.value(QStringLiteral("Product")).toString())
                         .toStdString());
        auto c = scanner(QLatin1String(k.model), k.keys);
        ASSERT_NE(c, nullptr);
        const QByteArray inquiry = extendedInquiryOf(c.get());
        ASSERT_EQ(inquiry.size(), I::extendedLength);
        EXPECT_EQ(byteAt(inquiry, I::add_lenght.offset), k.additionalLength);
        EXPECT_EQ(byteAt(inquiry, I::color_ordering.byte) & I::color_ordering.mask(), k.ordering);
        EXPECT_EQ(byteAt(inquiry, I::fb_line_arrangement.offset), k.arrangement);
        EXPECT_EQ(byteAt(inquiry, I::ccd_line_distance.offset), k.distance);
        const auto inquiries = commandsWith(opInquiry);
        ASSERT_EQ(inquiries.size(), k.inquiries);
        EXPECT_EQ(inquiries.first().length, std::uint32_t(I::length));
        if (k.inquiries > 1) {
            EXPECT_EQ(inquiries.at(1).cdb, QByteArray::fromHex("120000009e00"));
        }
        c->setScanMode(colour);
        EXPECT_EQ(boolOf(c.get(), "sortsColorLines"), k.sorts);
        c->setScanMode(grey);
        EXPECT_FALSE(boolOf(c.get(), "sortsColorLines"));
        EXPECT_EQ(alerts.count(), 0);
    }
}

// A line-ordering scanner is asked for the line order it sends (byte 66 bits 0-4, with the line
// arrangement left to the driver, byte 65 bit 5) in each of the three windows; a pixel-ordered
// one for pixel order as before.
TEST_F(KrennLineOrderTest, WindowsAskForTheOrderingThatIsSorted)
{
    constexpr int descriptor = 59;
    struct Case {
        const char* model;
        int byte65, byte66;
    } cases[] = {{"Astra 600S", 0x20, 0x08}, {"Astra 1220S", 0x20, 0x08}, {"Astra 1200S", 0x00, 0x01}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.model);
        auto c = scanner(QLatin1String(k.model));
        ASSERT_NE(c, nullptr);
        c->setScanMode(colour);
        c->setResolution(300);
        tap()->clear();
        ASSERT_TRUE(c->setParameter());
        const auto windows = commandsWith(opSetWindow);
        ASSERT_EQ(windows.size(), 1);
        const QByteArray block = windows.first().dataOut;
        ASSERT_EQ(block.size(), 8 + 3 * descriptor);
        for (int w = 0; w < 3; ++w) {
            EXPECT_EQ(byteAt(block, 8 + w * descriptor + 57), k.byte65) << "window " << w + 1;
            EXPECT_EQ(byteAt(block, 8 + w * descriptor + 58), k.byte66) << "window " << w + 1;
        }
        EXPECT_EQ(alerts.count(), 0);
    }
}

// Colour from both line-ordering models at every offered resolution and some odd ones, read with
// buffer status in portions that split colour lines; each pixel is the page's, no colour sits a
// line off from the others, and the picture has the rows of the window.
TEST_F(KrennLineOrderTest, LineOrderedColourIsMeshedAtEveryResolution)
{
    const QVariantMap splitting{{QStringLiteral("BufferFill"), QStringLiteral("50001")}};
    for (const char* model : {"Astra 600S", "Astra 1220S"}) {
        SCOPED_TRACE(model);
        auto c = scanner(QLatin1String(model), splitting);
        ASSERT_NE(c, nullptr);
        for (const std::vector<int>* list : {&offeredResolutions, &oddResolutions}) {
            for (const int dpi : *list)
                scanAndCompare(*c, colour, dpi);
        }
    }
}

// Without buffer status the driver reads whole rows per block, and a short transfer leaves the
// rest of a colour line for the next READ.
TEST_F(KrennLineOrderTest, LineOrderedColourWithoutBufferStatus)
{
    useSwitches({{QStringLiteral("DontUseGetStatus"), QStringLiteral("Yes")}},
                {{QStringLiteral("MaxTransferLenght"), QStringLiteral("40000")}});
    const QVariantMap shortRead{
        {QStringLiteral("Faults"),
         QVariantList{QVariantMap{{QStringLiteral("Kind"), QStringLiteral("ShortRead")},
                                  {QStringLiteral("Opcode"), QStringLiteral("Read10")},
                                  {QStringLiteral("After"), QStringLiteral("3")},
                                  {QStringLiteral("Bytes"), QStringLiteral("777")}}}}};
    auto c = scanner(QStringLiteral("Astra 600S"), shortRead);
    ASSERT_NE(c, nullptr);
    ASSERT_FALSE(boolOf(c.get(), "canUseGetStatus"));
    scanAndCompare(*c, colour, 300);
    scanAndCompare(*c, colour, 200);
}

// Grey and line art on the line-ordering models come as before, one line per row.
TEST_F(KrennLineOrderTest, GreyAndLineArtOnTheLineOrderingModels)
{
    for (const char* model : {"Astra 600S", "Astra 1220S"}) {
        SCOPED_TRACE(model);
        auto c = scanner(QLatin1String(model));
        ASSERT_NE(c, nullptr);
        for (const int dpi : {75, 300, 333, 600}) {
            scanAndCompare(*c, grey, dpi);
            scanAndCompare(*c, lineArt, dpi);
        }
    }
}

// A pixel-ordered one-pass model is read straight into the bitmap as before.
TEST_F(KrennLineOrderTest, PixelOrderedColourIsUnaffected)
{
    auto c =
        scanner(QStringLiteral("Astra 1200S"), {{QStringLiteral("BufferFill"), QStringLiteral("50001")}});
    ASSERT_NE(c, nullptr);
    for (const int dpi : {72, 300, 301, 600})
        scanAndCompare(*c, colour, dpi);
}
