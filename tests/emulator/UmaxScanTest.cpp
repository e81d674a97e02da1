// Scanning on the emulated UMAX-family scanners, from the driver's side of the bus: hand-built SET
// WINDOW blocks, SCAN, READ, buffer status, object position, readiness and faults, through the
// real ASPI layer.

#include "UmaxProbe.h"
#include "emulator/EmulatedBus.h"
#include "emulator/EmulatedUmaxScanner.h"
#include "platform/aspi/AspiLayer.h"
#include "platform/image/BitmapImageRep.h"

#include <QByteArray>
#include <QFileInfo>
#include <QImage>
#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace {

// Targets of umax-scan.plist.
constexpr int astra = 0; // one-pass colour, 59-byte descriptors, fine ranges
constexpr int vista = 1; // three-pass colour, 46-byte descriptors, coarse ranges
constexpr int uc630 = 2; // older model, lamp of three polls
// Its data buffer fills by 1000 bytes at a status poll, and its lamp needs two polls to warm up.
constexpr int filling = 3;
// Has no picture on its bed, so its pixels read as white, 0xFF.
constexpr int bare = 4;
constexpr int uc840 = 5;

// Descriptor lengths without the 8-byte header. Counted as block offsets, 59 bytes reach byte 66,
// 46 bytes end at byte 53 and 49 bytes at byte 56, so the length decides which of the option bytes
// 54 to 56 arrive at the scanner.
constexpr int astraDescriptor = 59;
constexpr int vistaDescriptor = 46;
constexpr int uc840Descriptor = 49;

// SCSI status bytes as the write-form calls of UmaxProbe return them. The read form returns the
// negative, so a refused READ is compared with -checkCondition, that is -2.
constexpr int good = 0;
constexpr int checkCondition = 2;
constexpr int busy = 8;

// Offsets of the SET WINDOW block, header included.
struct Window {
    // 0 for a window sent alone; the three windows of a one-pass colour scan are numbered 1, 2, 3
    // instead.
    std::uint8_t id = 0;
    // The defaults describe one square inch at the bed's origin, 300 x 300 pixels of 8-bit grey.
    // Tests change just the fields they are about.
    int xResolution = 300;
    int yResolution = 300;
    std::uint32_t left = 0; // 1/1200 inch
    std::uint32_t top = 0;
    std::uint32_t width = 1200;
    std::uint32_t height = 1200;
    // 0 is line art, 1 dither, 2 grey and 5 colour. The first two go with 1 bit per pixel, the
    // others with 8; line art left at 8 bits is refused.
    std::uint8_t composition = 2;
    std::uint8_t bitsPerPixel = 8;
    // Line art sets the bit of a pixel whose grey value lies below this level, once the range code
    // has scaled it.
    std::uint8_t threshold = 128;
    std::uint8_t byte37 = 3; // padding type 3
    // 0x80 is red, 0x40 green and 0x20 blue. 0 selects no plane, and a grey window then gets the
    // weighted mix of the three.
    std::uint8_t select = 0;
    // 1 selects the fine ranges, where option bytes run from 1 to 255. 0 selects the coarse ones,
    // where brightness, for example, runs from 78 to 178.
    std::uint8_t byte56 = 1; // range code
    // The option bytes, neutral on fine ranges.
    std::uint8_t brightness = 0x80;
    std::uint8_t contrast = 0x80;
    std::uint8_t highlight = 0xFF;
    std::uint8_t shadow = 1;
    std::uint8_t gamma = 15;
    // 0xFF puts the transparency adapter in use, and a scanner without one fitted refuses that
    // value.
    std::uint8_t adapter = 0;
};

// Writes value big-endian into count bytes from offset at: put(b, 6, 177, 2) stores 00 B1. The
// array has to hold those bytes already, and higher bytes of a value that does not fit are
// dropped.
void put(QByteArray& b, int at, std::uint32_t value, int count)
{
    for (int i = 0; i < count; ++i)
        b[at + i] = char((value >> (8 * (count - 1 - i))) & 0xFF);
}

// One descriptor of `length` bytes, laid out as block bytes 8 ... 8 + length - 1.
QByteArray descriptor(const Window& w, int length)
{
    // The block is built at its full size with the header in front, so the offsets below are the
    // ones the sense data reports. The final mid() drops the header and cuts the tail, which is
    // how one function serves descriptors from 43 to 60 bytes. Fields past the cut are silently
    // not sent: with 46 bytes, gamma, adapter and range code stay behind.
    QByteArray b(8 + 68, '\0');
    b[8] = char(w.id);
    put(b, 10, std::uint32_t(w.xResolution), 2);
    put(b, 12, std::uint32_t(w.yResolution), 2);
    put(b, 14, w.left, 4);
    put(b, 18, w.top, 4);
    put(b, 22, w.width, 4);
    put(b, 26, w.height, 4);
    b[30] = char(w.brightness);
    b[31] = char(w.threshold);
    b[32] = char(w.contrast);
    b[33] = char(w.composition);
    b[34] = char(w.bitsPerPixel);
    put(b, 35, 3, 2);
    b[37] = char(w.byte37);
    b[48] = 1;
    b[49] = char(w.select);
    b[50] = char(w.highlight);
    b[51] = char(w.shadow);
    b[54] = char(w.gamma);
    b[55] = char(w.adapter);
    b[56] = char(w.byte56);
    b[58] = 3;
    b[60] = 2;
    b[62] = 2;
    // The last byte of a 59-byte descriptor, asking for pixel order; shorter descriptors end
    // before it.
    b[66] = 1;
    return b.mid(8, length);
}

// Joins descriptors behind an 8-byte header whose bytes 6 and 7 hold the length of what follows,
// header not counted. Three 59-byte descriptors give 177, and the whole list is 185 bytes.
// Descriptors of unequal or wrong length are passed through as they are, since the refusal tests
// need such lists.
QByteArray block(const std::vector<QByteArray>& descriptors)
{
    QByteArray b(8, '\0');
    int length = 0;
    for (const QByteArray& d : descriptors)
        length += int(d.size());
    put(b, 6, std::uint32_t(length), 2);
    for (const QByteArray& d : descriptors)
        b += d;
    return b;
}

// Sense key, ASC, ASCQ and the field pointer bytes 15-17 (only when SKSV is set), as hex.
QByteArray senseText(const QByteArray& sense)
{
    // Byte 2 is taken whole, so its end-of-medium and length flags would show beside the sense
    // key. A refused header length reads 052600800006: key 5, code 26 00, then 80 with pointer
    // 0006. In the first pointer byte 0x40 means the CDB rather than the parameter list, and 0x08
    // says that the low three bits name a bit.
    QByteArray seen = sense.mid(2, 1) + sense.mid(12, 2);
    if (std::uint8_t(sense[15]) & 0x80)
        seen += sense.mid(15, 3);
    return seen.toHex();
}

// Puts an emulated bus behind the ASPI layer for one test and gives two views of a device on it:
// probe() talks to it over the bus, scanner() looks at the emulator object itself. A test has to
// call useBus or useDevices first, since both views depend on it. Window, scan and lamp state
// belongs to the device, so a second probe on the same target finds what the first one left.
class UmaxScanTest : public ::testing::Test {
protected:
    // The backend is shared by the whole process. Resetting it keeps one test's bus from reaching
    // the next one, and ends the use of m_bus.
    void TearDown() override { AspiLayer::reset(); }

    // Returns false instead of asserting, because a fatal gtest assertion cannot sit in a function
    // with a return value. Callers wrap it in ASSERT_TRUE so that they stop before using a null
    // m_bus.
    bool useBus(const char* file)
    {
        QString reason;
        auto bus =
            EmulatedBus::fromFile(QStringLiteral(PICTORIN_TEST_BUSES "/") + QLatin1String(file), &reason);
        EXPECT_TRUE(bus) << qPrintable(reason);
        if (!bus)
            return false;
        // Taken before the move, which leaves bus empty.
        m_bus = bus.get();
        AspiLayer::setBackend(std::move(bus));
        return true;
    }

    // Opens a new driver-side connection with its own request, sense data and sleep count. The
    // layer is initialised before the target is chosen, and LUN 0 is used throughout.
    std::unique_ptr<UmaxProbe> probe(int target)
    {
        auto p = std::make_unique<UmaxProbe>();
        EXPECT_TRUE(p->init());
        EXPECT_EQ(p->setTargetAndLun(std::uint8_t(target), 0), 0);
        return p;
    }

    // Gives the emulator object behind a target on the first adapter, for checks the wire does not
    // show. The result is null when the device there is not a UMAX-family scanner.
    EmulatedUmaxScanner* scanner(int target) const
    {
        return dynamic_cast<EmulatedUmaxScanner*>(m_bus->device(0, target));
    }

    // Reads `total` bytes in blocks of at most `blockLength`; every READ must succeed.
    static QByteArray readAll(UmaxProbe& p, int total, int blockLength = 65535)
    {
        // Bytes not received stay zero, so a broken read also shows up in the caller's comparison
        // of the data.
        QByteArray data(total, '\0');
        int at = 0;
        while (at < total) {
            const int n = std::min(blockLength, total - at);
            const int got = p.read(data.data() + at, n);
            EXPECT_EQ(got, n);
            // A zero or negative result would leave the offset where it is or move it back, and
            // the loop would not end. A short but positive read is reported as a failure and the
            // loop goes on from there.
            if (got <= 0)
                break;
            at += got;
        }
        return data;
    }

    // A bus of the given devices (bus file entries without Type; UmaxScanner is added) whose
    // relative paths are those of resources/: "sample-page.tiff", "film-strip.tiff".
    bool useDevices(QVariantList devices)
    {
        // toMap() returns a copy, so the changed map has to be stored back into the list element.
        for (QVariant& d : devices) {
            QVariantMap m = d.toMap();
            m.insert(QStringLiteral("Type"), QStringLiteral("UmaxScanner"));
            d = m;
        }
        const QVariantMap adapter{{QStringLiteral("Name"), QStringLiteral("Probe bus")},
                                  {QStringLiteral("Devices"), devices}};
        QString reason;
        // The second argument is the directory against which relative picture paths are resolved.
        // Passing that of the demo bus file lets a test name its pictures without a path.
        auto bus = EmulatedBus::fromDescription(
            QVariantMap{{QStringLiteral("Adapters"), QVariantList{adapter}}},
            QFileInfo(QStringLiteral(PICTORIN_DEMO_BUS)).absolutePath(), &reason);
        EXPECT_TRUE(bus) << qPrintable(reason);
        if (!bus)
            return false;
        m_bus = bus.get();
        AspiLayer::setBackend(std::move(bus));
        return true;
    }

    EmulatedBus* m_bus = nullptr; // owned by the ASPI service
};

// Describes one device as a bus file would, with the target as text. Target and Model are inserted
// last and so win over keys of the same name passed in.
QVariantMap entry(int target, const char* model, QVariantMap keys = {})
{
    keys.insert(QStringLiteral("Target"), QString::number(target));
    keys.insert(QStringLiteral("Model"), QLatin1String(model));
    return keys;
}

// The grey value of the sample page's pixel (x, y) in the rows 240..495 right of x 440, as
// resources/sample-page.txt lays them out: blue patch over grey patch in column 2 (x 452..611).
int samplePageGrey(int x, int y)
{
    // The row range 360 to 375 between the two patches falls through to white, as do the columns
    // beside them.
    const bool column2 = x >= 452 && x <= 611;
    if (column2 && y >= 240 && y <= 359)
        return 29; // blue (0, 0, 255): (114 * 255 + 500) / 1000
    if (column2 && y >= 376 && y <= 495)
        return 128; // grey (128, 128, 128)
    return 255;
}

// Checks sampling against positions worked out by hand. The left edge at 3 inches is page pixel
// 450, and the centre of base pixel 7 lies 7.5 / 600 inch further, at 451.875, so page pixel 451
// is read. Rows start likewise at 241. Column 0 is therefore still white, column 1 at 453 is in
// the patch, and the 75 rows run to 389, over the blue patch, the white gap and the grey patch.
TEST_F(UmaxScanTest, GreyInchAt75DpiSamplesTheBedPicture)
{
    ASSERT_TRUE(useBus("umax-scan.plist"));
    auto p = probe(astra);
    // 1 x 1 inch from (3.0, 1.6) inch, 75 dpi, grey 8 bit, the options of a fine-range scanner.
    const QByteArray window = QByteArray::fromHex("000000000000003b"     // header: one 59-byte descriptor
                                                  "0000004b004b"         // window 0, 75 x 75 dpi
                                                  "00000e1000000780"     // left 3600, top 1920
                                                  "000004b0000004b0"     // 1200 x 1200
                                                  "8080800208000303"     // options, grey, 8 bit
                                                  "00000000000000000000" // bytes 38-47
                                                  "0100ff0100000f000100" // bytes 48-57
                                                  "0300020002000000"     // speeds
                                                  "01");
    // Guards the hand-written hex: a lost digit would otherwise look like a refusal by the
    // scanner.
    ASSERT_EQ(window.size(), 8 + astraDescriptor);
    ASSERT_EQ(p->setWindow(window), good);
    ASSERT_EQ(p->scan(), good);

    // Base 600 dpi; 75 of the 600 base pixels are kept, numbers 7, 15, 23, ...: their centres
    // fall on page pixels 451, 453, ... (150 dpi).
    ASSERT_EQ(scanner(astra)->scanJob()->pixelsPerRow(), 75);
    ASSERT_EQ(scanner(astra)->scanJob()->rows(), 75);
    // Blocks of 1000 bytes do not divide into rows of 75, so the READs also have to continue in
    // the middle of a row.
    const QByteArray data = readAll(*p, 75 * 75, 1000);
    QByteArray expected;
    for (int row = 0; row < 75; ++row) {
        for (int column = 0; column < 75; ++column)
            expected += char(samplePageGrey(451 + 2 * column, 241 + 2 * row));
    }
    EXPECT_EQ(data, expected);
}

// The window is one inch square, so pixels and rows both equal the resolution. One-bit rows carry
// whole bytes only: 300 pixels make 37 bytes and lose the last four pixels, 700 make 87.
TEST_F(UmaxScanTest, RowGeometryFollowsTheResolutionAndComposition)
{
    ASSERT_TRUE(useBus("umax-scan.plist"));
    const struct {
        int target;
        int resolution;
        std::uint8_t composition;
        int pixels;
        int bytesPerRow;
    } cases[] = {
        // Astra: optical 600 dpi, so 300 and 200 dpi drop pixels of a 600 dpi base.
        {astra, 300, 0, 300, 37},
        {astra, 300, 1, 300, 37},
        {astra, 300, 2, 300, 300},
        {astra, 200, 2, 200, 200},
        {astra, 1200, 2, 1200, 1200},
        {astra, 700, 0, 700, 87},
        // Vista: optical 300 dpi; 200 dpi keeps 300 - 100 pixels.
        {vista, 200, 2, 200, 200},
        {vista, 300, 0, 300, 37},
        {vista, 300, 5, 300, 300},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.target << " at " << c.resolution << " mode " << int(c.composition));
        auto p = probe(c.target);
        Window w;
        w.xResolution = w.yResolution = c.resolution;
        w.composition = c.composition;
        w.bitsPerPixel = c.composition < 2 ? 1 : 8;
        // A colour window of a three-pass model has to name its plane; without one it is refused
        // at byte 49.
        w.select = c.composition == 5 ? 0x80 : 0;
        w.byte56 = c.target == astra ? 1 : 0;
        ASSERT_EQ(p->setWindow(block({descriptor(w, c.target == astra ? astraDescriptor : vistaDescriptor)})),
                  good);
        ASSERT_EQ(p->scan(), good);
        const UmaxScanJob* job = scanner(c.target)->scanJob();
        ASSERT_TRUE(job);
        EXPECT_EQ(job->pixelsPerRow(), c.pixels);
        EXPECT_EQ(job->rows(), c.pixels);
        EXPECT_EQ(job->bytesPerRow(), c.bytesPerRow);
        // Nothing of the scan was read, and a new window is refused while data is left. Sending
        // the carriage home ends the scan and frees the scanner for the next case.
        EXPECT_EQ(p->objectPosition(), good);
    }

    // One-pass colour: three windows, three bytes a pixel.
    auto p = probe(astra);
    Window w;
    w.composition = 5;
    std::vector<QByteArray> three;
    for (std::uint8_t id = 1; id <= 3; ++id) {
        w.id = id;
        // Shifting by the window number gives 0x80, 0x40 and 0x20 for windows 1, 2 and 3, the
        // order red, green, blue that the scanner insists on.
        w.select = std::uint8_t(0x100 >> id);
        three.push_back(descriptor(w, astraDescriptor));
    }
    ASSERT_EQ(p->setWindow(block(three)), good);
    ASSERT_EQ(p->scan(), good);
    // 300 pixels of three bytes each, since the default window is one inch at 300 dpi.
    EXPECT_EQ(scanner(astra)->scanJob()->bytesPerRow(), 900);
}

// Scans areas that lie wholly inside a black or a white patch, so one repeated byte is the
// expected result. Bit 7 of byte 37 reverses the output. The lowest threshold must still leave
// white unset, because a pixel has to be darker than the threshold to count as black.
TEST_F(UmaxScanTest, LineArtIsOneBitPerPixelBlackSet)
{
    ASSERT_TRUE(useBus("umax-scan.plist"));
    auto p = probe(astra);
    const struct {
        const char* what;
        // The factor 8 turns page pixels at 150 dpi into window units of 1/1200 inch.
        std::uint32_t left; // page pixel x 102 (black patch) or 280 (white patch)
        std::uint8_t byte37;
        std::uint8_t threshold;
        char expected;
    } cases[] = {
        {"black patch", 102 * 8, 3, 128, char(0xFF)},
        {"white patch", 280 * 8, 3, 128, char(0x00)},
        {"black patch reversed", 102 * 8, 0x83, 128, char(0x00)},
        {"white patch reversed", 280 * 8, 0x83, 128, char(0xFF)},
        // Everything is darker than the highest threshold but the white patch itself.
        {"white patch, lowest threshold", 280 * 8, 3, 1, char(0x00)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Window w;
        w.xResolution = w.yResolution = 150;
        w.left = c.left;
        w.top = 378 * 8;
        w.width = 600; // half an inch: 75 pixels, 9 bytes a row
        // 300 units at 150 dpi are 37.5 rows, of which 37 are sent.
        w.height = 300;
        w.composition = 0;
        w.bitsPerPixel = 1;
        w.byte37 = c.byte37;
        w.threshold = c.threshold;
        ASSERT_EQ(p->setWindow(block({descriptor(w, astraDescriptor)})), good);
        ASSERT_EQ(p->scan(), good);
        ASSERT_EQ(scanner(astra)->scanJob()->bytesPerRow(), 9);
        ASSERT_EQ(scanner(astra)->scanJob()->rows(), 37);
        // Reads the scan to its end, 333 bytes. Since the patch is uniform, any stray bit of a
        // neighbouring area would show.
        EXPECT_EQ(readAll(*p, 9 * 37), QByteArray(9 * 37, c.expected));
        EXPECT_EQ(p->objectPosition(), good);
    }
}

// Sends the same threshold byte to a fine-range and a coarse-range scanner over one grey level and
// expects opposite results, which a scanner that ignored the range code could not give.
TEST_F(UmaxScanTest, ThresholdFollowsTheRangeCode)
{
    ASSERT_TRUE(useBus("umax-scan.plist"));
    // Threshold byte 100 over the grey ramp's step 4 (68): fine ranges take it as level 100
    // (black), coarse ones as (100 - 78) * 255 / 100 = 56 (white).
    const struct {
        int target;
        int length;
        char expected;
    } cases[] = {{astra, astraDescriptor, char(0xFF)}, {vista, vistaDescriptor, char(0x00)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        auto p = probe(c.target);
        Window w;
        w.xResolution = w.yResolution = 150;
        w.left = 366 * 8;
        w.top = 540 * 8;
        w.width = w.height = 300;
        w.composition = 0;
        w.bitsPerPixel = 1;
        w.threshold = 100;
        // The window keeps its default range code 1, but the 46-byte descriptor ends before byte
        // 56. The older model therefore does not receive it and reads the threshold on coarse
        // ranges.
        ASSERT_EQ(p->setWindow(block({descriptor(w, c.length)})), good);
        ASSERT_EQ(p->scan(), good);
        const UmaxScanJob* job = scanner(c.target)->scanJob();
        // 300 units are 37 whole pixels at 150 dpi, and of these 32 fit into full bytes.
        ASSERT_EQ(job->bytesPerRow(), 4);
        const int total = int(job->totalBytes());
        EXPECT_EQ(readAll(*p, total), QByteArray(total, c.expected));
    }
}

// Red, green and blue patches of row 1 from page pixel x 102 for 300 pixels: red up to x 259,
// white 260..275, green from 276.
std::array<std::uint8_t, 3> rowOnePixel(int column)
{
    // Column 0 is page pixel 102, so columns 0 to 157 are red, 158 to 173 white and the rest
    // green. The result is in the order red, green, blue, which lets callers index it by plane.
    const int x = 102 + column;
    if (x <= 259)
        return {255, 0, 0};
    if (x <= 275)
        return {255, 255, 255};
    return {0, 255, 0};
}

// Three windows sent as one list produce one scan with three bytes per pixel. The area is 300
// pixels by 75 rows within one row of patches, so the expected picture is a single line repeated.
TEST_F(UmaxScanTest, OnePassColourInterleavesRedGreenBlue)
{
    ASSERT_TRUE(useBus("umax-scan.plist"));
    auto p = probe(astra);
    Window w;
    w.xResolution = w.yResolution = 150;
    w.left = 102 * 8;
    w.top = 242 * 8;
    w.width = 2400;
    w.height = 600;
    w.composition = 5;
    std::vector<QByteArray> three;
    for (std::uint8_t id = 1; id <= 3; ++id) {
        w.id = id;
        w.select = std::uint8_t(0x100 >> id);
        three.push_back(descriptor(w, astraDescriptor));
    }
    const QByteArray list = block(three);
    ASSERT_EQ(list.size(), 8 + 3 * astraDescriptor);
    // The three descriptors' length fits in the low byte of the header field; this is the figure
    // the scanner checks the list against.
    EXPECT_EQ(std::uint8_t(list[7]), 177);
    ASSERT_EQ(p->setWindow(list), good);
    // The scan is started as a preview to show that the flag reaches the scanner and leaves
    // geometry and data as the window asks.
    ASSERT_EQ(p->scan(true), good);
    EXPECT_TRUE(scanner(astra)->lastScanWasPreview());

    // 4096 is a multiple of neither 900 nor 3, so blocks end inside rows and inside pixels, and
    // the byte order has to carry over from one READ to the next.
    const QByteArray data = readAll(*p, 900 * 75, 4096);
    QByteArray row;
    for (int x = 0; x < 300; ++x) {
        for (std::uint8_t sample : rowOnePixel(x))
            row += char(sample);
    }
    EXPECT_EQ(data, row.repeated(75));
}

// A three-pass scan is three complete scans of the same area, one plane at a time. Each pass sends
// its own single window with id 0 and a different selection bit, and the carriage goes home before
// the next. The unit is reserved and released around the pass, as a driver sharing the bus would
// do it.
TEST_F(UmaxScanTest, ThreePassColourDeliversThePlaneOfEachPass)
{
    ASSERT_TRUE(useBus("umax-scan.plist"));
    auto p = probe(vista);
    for (int plane = 0; plane < 3; ++plane) {
        SCOPED_TRACE(plane);
        Window w;
        w.xResolution = w.yResolution = 150;
        w.left = 102 * 8;
        w.top = 242 * 8;
        w.width = 2400;
        w.height = 600;
        w.composition = 5;
        w.select = std::uint8_t(0x80 >> plane);
        w.byte56 = 0;
        ASSERT_EQ(p->reserveUnit(), good);
        ASSERT_EQ(p->setWindow(block({descriptor(w, vistaDescriptor)})), good);
        ASSERT_EQ(p->scan(), good);
        const QByteArray data = readAll(*p, 300 * 75, 3000);
        QByteArray row;
        // Takes one component of the expected colour: for plane 0 the red patch and the white gap
        // give 255 and the green patch 0.
        for (int x = 0; x < 300; ++x)
            row += char(rowOnePixel(x)[std::size_t(plane)]);
        EXPECT_EQ(data, row.repeated(75));
        EXPECT_EQ(p->objectPosition(), good);
        EXPECT_EQ(p->releaseUnit(), good);
    }
}

// Sends lists with one thing wrong and checks which byte the scanner blames. Pointers count from
// the start of the whole list: width is byte 22, so the width of the second 59-byte window is 22 +
// 59 = 81, or 0051, and the selection of the third is 49 + 118 = 167, or 00a7. Lists of a wrong
// overall length get code 1a 00 and no pointer.
TEST_F(UmaxScanTest, MalformedWindowsAndCommandsAreRefused)
{
    ASSERT_TRUE(useBus("umax-scan.plist"));
    // Applies one change to a window that would otherwise be taken, so the refusal can be put down
    // to that change.
    const auto one = [](std::function<void(Window&)> change, int length = astraDescriptor) {
        Window w;
        change(w);
        return block({descriptor(w, length)});
    };
    // The change runs after id, composition and plane are set, which lets a case override them. It
    // also gets the index, so it can spoil just one of the three windows.
    const auto onePass = [](std::function<void(Window&, int)> change) {
        std::vector<QByteArray> three;
        for (int k = 0; k < 3; ++k) {
            Window w;
            w.id = std::uint8_t(k + 1);
            w.composition = 5;
            w.select = std::uint8_t(0x80 >> k);
            change(w, k);
            three.push_back(descriptor(w, astraDescriptor));
        }
        return block(three);
    };
    const auto keep = [](Window&) {};
    QByteArray headerLength = one(keep);
    // The header now announces 58 bytes while 59 follow; the list itself stays complete.
    headerLength[7] = char(astraDescriptor - 1);
    QByteArray headerReserved = one(keep);
    headerReserved[2] = 1;

    const struct {
        const char* what;
        int target;
        QByteArray list;
        const char* sense; // key, ASC, ASCQ, field pointer
    } cases[] = {
        {"descriptor shorter than the scanner's", astra, one(keep, astraDescriptor - 1), "051a00"},
        {"three-pass model given three windows", vista,
         block({descriptor(Window{}, vistaDescriptor), descriptor(Window{}, vistaDescriptor),
                descriptor(Window{}, vistaDescriptor)}),
         "051a00"},
        {"header length disagrees", astra, headerLength, "052600800006"},
        {"reserved header byte", astra, headerReserved, "052600800002"},
        {"window id of one window", astra, one([](Window& w) { w.id = 1; }), "052600800008"},
        {"x resolution 0", astra, one([](Window& w) { w.xResolution = 0; }), "05260080000a"},
        {"x resolution above 1200", astra, one([](Window& w) { w.xResolution = 1300; }), "05260080000a"},
        {"y resolution above 600", vista, one([](Window& w) { w.yResolution = 700; }, vistaDescriptor),
         "05260080000c"},
        {"left edge off the bed", astra, one([](Window& w) { w.left = 10200; }), "05260080000e"},
        {"wider than the bed", astra, one([](Window& w) { w.left = 9600, w.width = 1200; }), "052600800016"},
        {"taller than the bed", astra, one([](Window& w) { w.top = 13000, w.height = 1200; }),
         "05260080001a"},
        {"no width", astra, one([](Window& w) { w.width = 0; }), "052600800016"},
        {"narrower than one byte", astra,
         one([](Window& w) { w.composition = 0, w.bitsPerPixel = 1, w.width = 8; }), "052600800016"},
        {"unknown composition", astra, one([](Window& w) { w.composition = 3; }), "052600800021"},
        {"colour in one window on a one-pass model", astra,
         one([](Window& w) { w.composition = 5, w.select = 0x80; }), "052600800021"},
        {"three-pass window without a plane", vista,
         one([](Window& w) { w.composition = 5, w.byte56 = 0; }, vistaDescriptor), "052600800031"},
        {"8 bits of line art", astra, one([](Window& w) { w.composition = 0; }), "052600800022"},
        {"reserved padding bit", astra, one([](Window& w) { w.byte37 = 0x13; }), "0526008c0025"},
        {"reverse by mode on a model without it", uc840,
         one([](Window& w) { w.byte56 = 4; }, uc840Descriptor), "0526008a0038"},
        {"second window of another width", astra,
         onePass([](Window& w, int k) { w.width = k == 1 ? 600 : 1200; }), "052600800051"},
        {"one-pass windows out of order", astra,
         onePass([](Window& w, int k) { w.id = std::uint8_t(3 - k); }), "052600800008"},
        {"one-pass plane of another colour", astra,
         onePass([](Window& w, int k) { w.select = k == 2 ? 0x80 : w.select; }), "0526008000a7"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto p = probe(c.target);
        // A list sent whole is refused whole. The check below that no window is set also holds
        // across the cases, as they share the bus and none of their lists is accepted.
        EXPECT_EQ(p->setWindow(c.list), checkCondition);
        EXPECT_EQ(senseText(p->lastSense()), QByteArray(c.sense).replace(' ', ""));
        EXPECT_TRUE(scanner(c.target)->windows().empty());
    }
}

// Walks through the required order of commands: a window first, then SCAN, then READ, and no new
// window while data is left. Breaking that order gives code 2c 00. With a scan running, badly
// formed CDBs are then sent, to show that they are refused without using up any of its data.
TEST_F(UmaxScanTest, CommandsOutOfSequenceOrWithBadCdbFieldsAreRefused)
{
    ASSERT_TRUE(useBus("umax-scan.plist"));
    auto p = probe(astra);
    std::vector<char> buffer(64);
    // Nothing set yet.
    EXPECT_EQ(p->scan(), checkCondition);
    EXPECT_EQ(senseText(p->lastSense()), "052c00");
    EXPECT_EQ(p->read(buffer.data(), 64), -checkCondition);
    EXPECT_EQ(senseText(p->lastSense()), "052c00");

    const QByteArray window = block({descriptor(Window{}, astraDescriptor)});
    ASSERT_EQ(p->setWindow(window), good);
    // The list names window 5, which was not set. The pointer is byte 0 of the data sent with
    // SCAN, and the refusal leaves no scan behind, as the READ after it shows.
    EXPECT_EQ(p->scanWindows(QByteArray::fromHex("05")), checkCondition);
    EXPECT_EQ(senseText(p->lastSense()), "052600800000");
    EXPECT_EQ(p->read(buffer.data(), 64), -checkCondition); // still no scan
    EXPECT_EQ(senseText(p->lastSense()), "052c00");

    ASSERT_EQ(p->scan(), good);
    // A new window while the scan has data left.
    EXPECT_EQ(p->setWindow(window), checkCondition);
    EXPECT_EQ(senseText(p->lastSense()), "052c00");

    // Code 24 00 with a first pointer byte from C0 up blames the CDB. The low bits name the bit:
    // c80001 is bit 0 of byte 1 and c90001 bit 1. For a field of several bits it is the highest
    // one, hence ca0001 for the position field set to 1.
    const struct {
        const char* what;
        const char* cdb;
        int direction;
        int length;
        const char* sense;
    } cases[] = {
        {"READ of another data type", "28000100000000004000", SR_DMA_RD, 64, "052400c00002"},
        {"READ with a reserved bit", "28010000000000004000", SR_DMA_RD, 64, "052400c80001"},
        {"SET WINDOW with a reserved byte", "24000100000000004300", SR_DMA_WR, 67, "052400c80002"},
        {"OBJECT POSITION to a position", "31010000000000000000", SR_DMA_WR, 0, "052400ca0001"},
        {"OBJECT POSITION with a count", "31000000010000000000", SR_DMA_WR, 0, "052400c80004"},
        {"GET DATA BUFFER STATUS reserved bit", "34020000000000000c00", SR_DMA_RD, 12, "052400c90001"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Holds at least one byte so that data() is usable, while commands without data are sent
        // with a null pointer and length 0.
        std::vector<char> data(std::size_t(std::max(c.length, 1)));
        EXPECT_EQ(p->raw(QByteArray::fromHex(c.cdb), c.direction, c.length ? data.data() : nullptr, c.length),
                  checkCondition);
        EXPECT_EQ(senseText(p->lastSense()), c.sense);
    }
    // None of them disturbed the scan.
    EXPECT_EQ(scanner(astra)->scanJob()->bytesDelivered(), 0u);
}

// Covers the end of a 100-byte scan. Asking for more than is left moves what there is and still
// ends in a check condition, so a driver has to take the count from the request and the shortfall
// from the sense data, here 150 - 40 = 110.
TEST_F(UmaxScanTest, EndOfDataAndReadsPastIt)
{
    ASSERT_TRUE(useBus("umax-scan.plist"));
    auto p = probe(bare);
    Window w;
    w.width = w.height = 40; // 10 x 10 pixels at 300 dpi on a 600 dpi base
    ASSERT_EQ(p->setWindow(block({descriptor(w, astraDescriptor)})), good);
    ASSERT_EQ(p->scan(), good);
    std::vector<char> buffer(150);
    EXPECT_EQ(p->read(buffer.data(), 60), 60);
    // 40 bytes are left: they come, and the scanner reports the end with the residue.
    EXPECT_EQ(p->read(buffer.data(), 150), -checkCondition);
    // The read call returned the negated status, so the number of bytes that did arrive has to be
    // read from the request.
    EXPECT_EQ(p->request().sr_dma_xfr, 40);
    EXPECT_EQ(QByteArray(buffer.data(), 40), QByteArray(40, char(0xFF))); // the bare bed is white
    const QByteArray sense = p->lastSense();
    EXPECT_EQ(QByteArray(sense.left(7)).toHex(), "f000600000006e"); // valid, EOM, ILI, residue 110
    // The data is used up but the pass is still open: the READ moves nothing and the residue is
    // the full 10 bytes. After the carriage has gone home the same READ is out of sequence
    // instead.
    EXPECT_EQ(p->read(buffer.data(), 10), -checkCondition);
    EXPECT_EQ(p->request().sr_dma_xfr, 0);
    EXPECT_EQ(p->lastSense().mid(3, 4).toHex(), "0000000a");
    // Carriage home: the pass is over, a READ is out of sequence, a new window is welcome.
    EXPECT_EQ(p->objectPosition(), good);
    EXPECT_TRUE(scanner(bare)->isCarriageHome());
    EXPECT_EQ(p->read(buffer.data(), 10), -checkCondition);
    EXPECT_EQ(senseText(p->lastSense()), "052c00");
    EXPECT_EQ(p->setWindow(block({descriptor(w, astraDescriptor)})), good);
}

// Follows the ready count over polls and reads. It grows by 1000 at each poll of this scanner,
// drops by what is read and is capped at what the scan still holds.
TEST_F(UmaxScanTest, BufferStatusFillsPerPoll)
{
    ASSERT_TRUE(useBus("umax-scan.plist"));
    auto p = probe(filling);
    std::uint8_t status[12];
    // Polls once and returns the 24-bit count from bytes 9 to 11. As a poll is what fills the
    // buffer, calling it has an effect and must not be repeated for convenience.
    const auto ready = [&] {
        EXPECT_EQ(p->bufferStatus(status, 12), 12);
        return (status[9] << 16) | (status[10] << 8) | status[11];
    };
    EXPECT_EQ(ready(), 0); // no scan
    // The first three bytes give the length of what follows them, 12 - 3 = 9. They are sent even
    // when there is no scan.
    EXPECT_EQ(QByteArray(reinterpret_cast<char*>(status), 9).toHex(), "000009002000000000");

    Window w;
    w.width = w.height = 200; // 50 x 50 grey pixels: 2500 bytes
    ASSERT_EQ(p->setWindow(block({descriptor(w, astraDescriptor)})), good);
    ASSERT_EQ(p->scan(), good);
    EXPECT_EQ(ready(), 1000);
    EXPECT_EQ(ready(), 2000);
    std::vector<char> buffer(2500);
    EXPECT_EQ(p->read(buffer.data(), 1500), 1500);
    // After the 1500-byte READ 500 of the 2000 bytes are still buffered, and the poll would raise
    // that to 1500, but just 1000 of the 2500 are left to deliver.
    EXPECT_EQ(ready(), 1000); // no more than is left of the scan
    EXPECT_EQ(p->read(buffer.data(), 1000), 1000);
    EXPECT_EQ(ready(), 0); // everything read
    // A short allocation gets the head of the status.
    EXPECT_EQ(p->bufferStatus(status, 4, true), 4);

    // Without a fill rate the whole rest is ready at the first poll.
    auto q = probe(astra);
    // The same window on a scanner without a fill rate, on the same bus, so that only the device
    // makes the difference.
    ASSERT_EQ(q->setWindow(block({descriptor(w, astraDescriptor)})), good);
    ASSERT_EQ(q->scan(), good);
    EXPECT_EQ(q->bufferStatus(status, 12), 12);
    EXPECT_EQ((status[9] << 16) | (status[10] << 8) | status[11], 2500);
}

// Checks the countdown in the sense data while the lamp warms up: key 2 with code 04 01, and the
// polls still needed in byte 3. With three polls the values seen are 3, 3 again, 2, 1 and then 0
// with key 0. Polls drive it, not time, so the test needs no waiting.
TEST_F(UmaxScanTest, LampWarmsUpAfterPowerOnAndAfterEachScan)
{
    ASSERT_TRUE(useBus("umax-scan.plist"));
    const struct {
        int target;
        int polls;
        std::uint8_t additionalLength; // while warming up
    } cases[] = {
        {filling, 2, 0}, // full record: its driver polls for a zero additional length
        {uc630, 3, 10},  // older model: polls information byte 0
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        auto p = probe(c.target);
        // The first round starts from power-on, the second from the lamp being switched on again
        // by the scan at the end of the first.
        for (int round = 0; round < 2; ++round) {
            // The first poll is a TEST UNIT READY, the others REQUEST SENSE.
            EXPECT_EQ(p->testUnitReady(), checkCondition);
            QByteArray sense = p->lastSense();
            EXPECT_EQ(senseText(sense), "020401");
            EXPECT_EQ(int(sense[3]), c.polls);
            EXPECT_EQ(std::uint8_t(sense[7]), c.additionalLength);
            // The sense the TEST UNIT READY left is not a poll of its own.
            EXPECT_EQ(p->pollSense(), sense);
            for (int left = c.polls - 1; left > 0; --left) {
                sense = p->pollSense();
                EXPECT_EQ(senseText(sense), "020401");
                EXPECT_EQ(int(sense[3]), left);
            }
            sense = p->pollSense();
            EXPECT_EQ(senseText(sense), "000000");
            // Once the lamp is ready, both models report the ordinary additional length 10,
            // whatever they sent while warming up.
            EXPECT_EQ(std::uint8_t(sense[7]), 10);
            EXPECT_EQ(int(sense[3]), 0);
            EXPECT_EQ(p->testUnitReady(), good);
            // A scan switches the lamp on again.
            Window w;
            w.width = w.height = 120;
            // Coarse ranges are asked for on both models. The 46-byte form ends before this byte,
            // so it matters for the 59-byte descriptor only.
            w.byte56 = 0;
            ASSERT_EQ(p->setWindow(block({descriptor(w, c.target == uc630 ? 46 : astraDescriptor)})), good);
            ASSERT_EQ(p->scan(), good);
            EXPECT_EQ(p->objectPosition(), good);
        }
    }
}

// The bus file gives each target its own fault, so the blocks are independent of one another.
// Apart from the fault, all scans use the same 10000-byte window, read in blocks of 1000, and the
// delivered count shows whether a fault cost data.
TEST_F(UmaxScanTest, InjectedFaultsStrikeDuringTheScan)
{
    ASSERT_TRUE(useBus("umax-faults.plist"));
    Window w;
    w.width = w.height = 400; // 100 x 100 grey pixels: 10000 bytes
    const QByteArray window = block({descriptor(w, astraDescriptor)});
    std::vector<char> buffer(1000);

    {
        SCOPED_TRACE("check condition on the third READ");
        auto p = probe(0);
        ASSERT_EQ(p->setWindow(window), good);
        ASSERT_EQ(p->scan(), good);
        EXPECT_EQ(p->read(buffer.data(), 1000), 1000);
        EXPECT_EQ(p->read(buffer.data(), 1000), 1000);
        EXPECT_EQ(p->read(buffer.data(), 1000), -checkCondition);
        EXPECT_EQ(senseText(p->lastSense()), "044400");
        // The failed READ delivered nothing. The next one succeeds and brings the total to 3000,
        // so the sequence may be continued without starting the scan again.
        EXPECT_EQ(p->read(buffer.data(), 1000), 1000);
        EXPECT_EQ(scanner(0)->scanJob()->bytesDelivered(), 3000u);
    }
    {
        SCOPED_TRACE("short and zero-byte reads");
        auto p = probe(1);
        ASSERT_EQ(p->setWindow(window), good);
        ASSERT_EQ(p->scan(), good);
        EXPECT_EQ(p->read(buffer.data(), 1000), 1000);
        // A short and an empty READ are successes with a smaller count. The total is 1000 + 100 +
        // 0 + 1000 = 2100: what was not moved stays in the scan and comes with a later READ.
        EXPECT_EQ(p->read(buffer.data(), 1000), 100);
        EXPECT_EQ(p->read(buffer.data(), 1000), 0);
        EXPECT_EQ(p->read(buffer.data(), 1000), 1000);
        EXPECT_EQ(scanner(1)->scanJob()->bytesDelivered(), 2100u);
    }
    {
        SCOPED_TRACE("device gone mid-scan");
        auto p = probe(2);
        ASSERT_EQ(p->setWindow(window), good);
        ASSERT_EQ(p->scan(), good);
        EXPECT_EQ(p->read(buffer.data(), 1000), 1000);
        EXPECT_EQ(p->read(buffer.data(), 1000), 1000);
        EXPECT_EQ(p->read(buffer.data(), 1000), SCSIScannerGeneral::failedRequest);
        EXPECT_EQ(p->request().sr_io_status, 0x11);
        // Retries for BUSY and UNIT ATTENTION are switched off in the probe, but a request that
        // fails altogether is still repeated. The waits between are counted rather than slept,
        // which keeps the test quick.
        EXPECT_GT(p->sleeps(), 0); // the read form repeated it
        EXPECT_EQ(p->objectPosition(), SCSIScannerGeneral::failedRequest);
    }
    {
        SCOPED_TRACE("busy");
        auto p = probe(3);
        ASSERT_EQ(p->setWindow(window), good);
        // The busy answer comes back to the caller and starts nothing. The window survives it, so
        // the same SCAN can be sent again without another SET WINDOW.
        EXPECT_EQ(p->scan(), busy);
        EXPECT_FALSE(scanner(3)->scanJob());
        EXPECT_EQ(p->scan(), good);
    }
    {
        SCOPED_TRACE("unit attention after power-on");
        auto p = probe(4);
        std::vector<std::uint8_t> inquiry(36);
        p->setInquiryBufferLenght(36);
        EXPECT_EQ(p->inquiry(inquiry.data()), good); // INQUIRY passes it by
        EXPECT_EQ(p->testUnitReady(), checkCondition);
        EXPECT_EQ(senseText(p->lastSense()), "062900");
        EXPECT_EQ(p->testUnitReady(), good); // once only

        // A different target is needed, since the TEST UNIT READY above has used up the pending
        // condition of target 4.
        auto q = probe(5);
        EXPECT_EQ(senseText(q->pollSense()), "062900"); // REQUEST SENSE returns it as data
        EXPECT_EQ(q->testUnitReady(), good);
    }
}

// Loads the demo bus file and looks at its device directly. The bus is not handed to the ASPI
// layer; it belongs to the local variable and goes with it, and so do the device and picture
// pointers.
TEST_F(UmaxScanTest, DemoBusHoldsTheSamplePage)
{
    QString reason;
    auto bus = EmulatedBus::fromFile(QStringLiteral(PICTORIN_DEMO_BUS), &reason);
    ASSERT_TRUE(bus) << qPrintable(reason);
    auto* demo = dynamic_cast<EmulatedUmaxScanner*>(bus->device(0, 2));
    ASSERT_TRUE(demo);
    EXPECT_TRUE(demo->model().hasFullInquiry());
    EXPECT_TRUE(demo->model().singlePassColor);
    ASSERT_TRUE(demo->bedPicture());
    EXPECT_EQ(demo->bedPicture()->pixelsWide(), 1240);
    // 1240 pixels at 150 dpi are about 8.27 inches. The tolerance allows for rounding in the
    // conversion of the file's resolution.
    EXPECT_NEAR(demo->bedPicture()->dotsPerInchX(), 150.0, 1e-9);
}

// Commands and parameter lists as drivers of this family send them, each taken or refused with
// the sense a real target gives, per model.
TEST_F(UmaxScanTest, CommandsAreTakenOrRefusedAsTheFamilyDoes)
{
    const QString yes = QStringLiteral("YES"), no = QStringLiteral("NO");
    // These names hide the constants of the same name above: vista is 6 here and 1 outside. The
    // values are the target ids of the bus built below and the indexes into lengths, so the three
    // lists must keep the same order; the last entry is the number of devices.
    enum { astra, feeder, uc630, plain, uc840, uc1200s, vista, targets };
    ASSERT_TRUE(useDevices(
        {entry(astra, "Astra 1200S"),
         entry(feeder, "VISTA-S6E",
               {{QStringLiteral("DocumentFeeder"), yes},
                // A sheet for each SCAN from the feeder; each case puts its sheet out.
                {QStringLiteral("FeederPages"), QVariantList(2, QFileInfo(QStringLiteral(PICTORIN_DEMO_BUS))
                                                                     .absolutePath() +
                                                                 QStringLiteral("/sample-page.tiff"))}}),
         entry(uc630, "UC630"),
         entry(plain, "Astra 1200S",
               {{QStringLiteral("QualityCalibration"), no}, {QStringLiteral("GammaDownload"), yes}}),
         entry(uc840, "UC840"), entry(uc1200s, "UC1200S"), entry(vista, "Vista-T630")}));
    // The descriptor length each model reports or prefers, in enum order. The older models also
    // accept others, from 44 to 49 bytes on the UC630.
    const int lengths[targets] = {59, 59, 46, 59, 49, 47, 46};
    QByteArray curve(256, '\0');
    for (int v = 0; v < 256; ++v)
        curve[v] = char(255 - v);
    // A download is one header byte with the number of curves, then 256 entries per curve: 257
    // bytes, or 0x101, for one and 769, or 0x301, for three. The CDBs in the table carry these
    // lengths.
    const QByteArray oneCurve = QByteArray(1, '\1') + curve;
    const QByteArray threeCurves = QByteArray(1, '\3') + curve + curve + curve;
    // A grey window in the model's own length, or in the length given; 0 stands for the model's
    // own. Fine ranges are set for the three devices that take 59-byte descriptors.
    const auto grey = [&](int target, int length = 0) {
        Window w;
        w.byte56 = target == astra || target == feeder || target == plain ? 1 : 0;
        return block({descriptor(w, length ? length : lengths[target])});
    };
    const auto onePass = [](int length) {
        std::vector<QByteArray> three;
        for (int k = 0; k < 3; ++k) {
            Window w;
            w.id = std::uint8_t(k + 1);
            w.composition = 5;
            w.select = std::uint8_t(0x80 >> k);
            w.byte56 = 0;
            three.push_back(descriptor(w, length));
        }
        return block(three);
    };
    // A grey composition with a plane selected. One selection bit is accepted on the three-pass
    // model, two together are refused at byte 49.
    const auto threePassGrey = [](std::uint8_t select) {
        Window w;
        w.select = select;
        w.byte56 = 0;
        return block({descriptor(w, 46)});
    };
    // For SET WINDOW the cdb text serves as a marker: the loop looks at its first byte and sends
    // the list through setWindow, which builds a CDB of its own with the real length. The other
    // commands go out exactly as written.
    const struct {
        const char* what;
        int target;
        const char* cdb;
        QByteArray data;   // data out, or the allocation of data in (fill 0) for INQUIRY
        const char* sense; // "" for GOOD
    } cases[] = {
        // INQUIRY: the page code counts only with EVPD.
        {"standard inquiry with a page code", astra, "120002002400", QByteArray(36, '\0'), ""},
        {"standard inquiry with a page code, older model", uc630, "1200ff002400", QByteArray(36, '\0'), ""},
        {"vital product data", astra, "120102002400", QByteArray(36, '\0'), "052400c80001"},
        // SCAN: bits 5 and 6 of the control byte.
        {"quality calibration", astra, "1b0000000120", QByteArray(1, '\0'), ""},
        {"quality calibration, older model", uc630, "1b0000000120", QByteArray(1, '\0'), ""},
        {"quality calibration the scanner lacks", plain, "1b0000000120", QByteArray(1, '\0'), "052400cd0005"},
        {"document feeder", feeder, "1b0000000140", QByteArray(1, '\0'), ""},
        {"document feeder the scanner lacks", astra, "1b0000000140", QByteArray(1, '\0'), "052400ce0005"},
        {"preview, calibrated, from the feeder", feeder, "1b00000001e0", QByteArray(1, '\0'), ""},
        {"reserved control bit", astra, "1b0000000110", QByteArray(1, '\0'), "052400cc0005"},
        // SEND: the data types the inquiry offers, the length the window's format asks for.
        {"gamma curve", plain, "2a000300000000010100", oneCurve, ""},
        {"gamma curve, older model", uc630, "2a000300000000010100", oneCurve, ""},
        {"gamma curve the scanner cannot take", astra, "2a000300000000010100", oneCurve, "052400c00002"},
        {"three curves for a grey window", plain, "2a000300000000030100", threeCurves, "052600890000"},
        {"gamma curve one entry short", plain, "2a000300000000010000", oneCurve.left(256), "051a00"},
        {"gamma header with reserved bits", plain, "2a000300000000010100", QByteArray(1, '\x11') + curve,
         "0526008c0000"},
        {"halftone mask", astra, "2a000200000000004000", QByteArray(64, '\x40'), ""},
        {"halftone mask too short", astra, "2a000200000000003f00", QByteArray(63, '\x40'), "051a00"},
        {"shading data", astra, "2a008000000000004000", QByteArray(64, '\0'), "052400c00002"},
        {"SEND with a qualifier", plain, "2a000300010000010100", oneCurve, "052400c80004"},
        // SET WINDOW: any length the older models take.
        {"46-byte window, UC840", uc840, "24000000000000000000", grey(uc840, 46), ""},
        {"48-byte window, UC630", uc630, "24000000000000000000", grey(uc630, 48), ""},
        {"49-byte window, UC630", uc630, "24000000000000000000", grey(uc630, 49), ""},
        {"44-byte window, UC630", uc630, "24000000000000000000", grey(uc630, 44), ""},
        {"43-byte window, UC630", uc630, "24000000000000000000", grey(uc630, 43), "051a00"},
        {"50-byte window, UC630", uc630, "24000000000000000000", grey(uc630, 50), "051a00"},
        {"three 48-byte windows, UC1200S", uc1200s, "24000000000000000000", onePass(48), ""},
        {"three 48-byte windows on a three-pass model", uc840, "24000000000000000000", onePass(48), "051a00"},
        {"58-byte window, full record", astra, "24000000000000000000", grey(astra, 58), "051a00"},
        {"60-byte window, full record", astra, "24000000000000000000", grey(astra, 60), "051a00"},
        // The colour selection of a grey window names a lamp colour.
        {"grey window with the green lamp", vista, "24000000000000000000", threePassGrey(0x40), ""},
        {"grey window with two lamps", vista, "24000000000000000000", threePassGrey(0xC0), "052600800031"},
        {"adapter of a scanner without one fitted", uc840, "24000000000000000000",
         [] {
             Window w;
             w.adapter = 0xFF;
             w.byte56 = 0;
             return block({descriptor(w, 49)});
         }(),
         "052600800037"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto p = probe(c.target);
        // Every case but SET WINDOW's own starts from a grey window.
        QByteArray cdb = QByteArray::fromHex(c.cdb);
        if (cdb[0] != 0x24) {
            // SCAN and SEND are out of sequence without a window and would be refused for that
            // reason, hiding the one under test. The grey window also fixes what a gamma download
            // is measured against: one curve fits it, three do not.
            ASSERT_EQ(p->setWindow(grey(c.target)), good);
        }
        int status = 0;
        if (cdb[0] == 0x24) {
            status = p->setWindow(c.data);
        } else if (cdb[0] == 0x12) {
            // The table is const and the transfer needs writable memory, so the data is copied.
            // For INQUIRY the copy is where the answer is put, and its size is the room offered.
            QByteArray in = c.data;
            status = p->raw(cdb, SR_DMA_RD, in.data(), int(in.size()));
        } else {
            QByteArray out = c.data;
            status = p->raw(cdb, SR_DMA_WR, out.data(), int(out.size()));
        }
        if (QByteArray(c.sense).isEmpty()) {
            EXPECT_EQ(status, good) << senseText(p->lastSense()).constData();
        } else {
            EXPECT_EQ(status, checkCondition);
            EXPECT_EQ(senseText(p->lastSense()), c.sense);
        }
        // Ends a scan that the case may have started, so that the next case on this target can set
        // its window. The status is not checked because this is just cleaning up.
        p->objectPosition();
    }

    // What the successful ones did.
    auto p = probe(astra);
    std::vector<char> inquiry(36);
    ASSERT_EQ(p->raw(QByteArray::fromHex("120002002400"), SR_DMA_RD, inquiry.data(), 36), good);
    // Bytes 8 to 15 of the inquiry record are the vendor field, padded with blanks to eight
    // characters.
    EXPECT_EQ(QByteArray(inquiry.data() + 8, 8), "UMAX    ");
    ASSERT_EQ(p->setWindow(grey(astra)), good);
    // The control byte 0xa0 joins bit 7, preview, with bit 5, quality calibration; both have to be
    // noticed.
    ASSERT_EQ(p->raw(QByteArray::fromHex("1b00000001a0"), SR_DMA_WR, QByteArray(1, '\0').data(), 1), good);
    EXPECT_TRUE(scanner(astra)->lastScanWasCalibrated());
    EXPECT_TRUE(scanner(astra)->lastScanWasPreview());
    // A SEND while the pass has data left, or before any window, is out of sequence.
    QByteArray mask(64, '\x40');
    EXPECT_EQ(p->raw(QByteArray::fromHex("2a000200000000004000"), SR_DMA_WR, mask.data(), 64),
              checkCondition);
    EXPECT_EQ(senseText(p->lastSense()), "052c00");
    // A new bus gives a device on which no window has been set, which could not be had on the
    // first one after the cases above. The earlier probe p is not used from here on.
    AspiLayer::reset();
    ASSERT_TRUE(useDevices({entry(0, "UC1200S")}));
    auto q = probe(0);
    EXPECT_EQ(q->raw(QByteArray::fromHex("2a000200000000004000"), SR_DMA_WR, mask.data(), 64),
              checkCondition);
    EXPECT_EQ(senseText(q->lastSense()), "052c00");
}

// The firmware's tone map from the option bytes (emulator/README.md), written out again.
struct Firmware {
    // True for range code 1, where all option bytes share the range 1 to 255. Otherwise each
    // option has its own start and span, passed to fraction() by the caller.
    bool fine;
    std::uint8_t brightness, contrast, threshold, highlight, shadow;

    // Rounds to the nearest integer and holds the result in 0 to 255, since steep settings push
    // values far outside.
    static int level(double v) { return std::clamp(int(std::lround(v)), 0, 255); }
    // Turns an option byte into a position in its range, 0 at the start and 1 at the end. Fine 1
    // and 255 give 0 and 1; coarse brightness 100 gives (100 - 78) / 100 = 0.22. It is not clamped
    // here, so callers that need limits apply them.
    double fraction(int b, double first, double span) const
    {
        return fine ? (b - 1) / 254.0 : (b - first) / span;
    }
    // Stretches the levels between shadow and highlight over the full range. On coarse ranges
    // highlight 40 is level 204 and shadow 8 is level 40.8, so 128 becomes (128 - 40.8) * 255 /
    // 163.2, rounded to 136. If the two meet or cross there is nothing to stretch, and dividing is
    // avoided by returning the level unchanged.
    int levels(int v) const
    {
        const double h = 255 * std::clamp(fraction(highlight, 0, 50), 0.0, 1.0);
        const double s = 255 * std::clamp(fraction(shadow, 0, 50), 0.0, 1.0);
        return h > s ? level((v - s) * 255 / (h - s)) : v;
    }
    // Applies contrast as a slope around level 128 and brightness as a shift. The slope runs from
    // 1/4 over 1 at mid-range to 4. With coarse brightness 100 the shift is 128 * (2 * 0.22 - 1) =
    // -71.68, so level 128 comes out as 56 whatever the contrast.
    int dither(int v) const
    {
        const double k = std::pow(4.0, 2 * fraction(contrast, 103, 50) - 1);
        return level(128 + (v - 128) * k + 128 * (2 * fraction(brightness, 78, 100) - 1));
    }
    // The coarse scaling is done in integers and truncates: threshold 120 gives 42 * 255 / 100 =
    // 107. Fine thresholds are levels already.
    int thresholdLevel() const { return fine ? threshold : std::clamp((threshold - 78) * 255 / 100, 0, 255); }
};

// Indexed by row and column modulo 4. Entry n stands for the level 16 * n + 8, from 8 to 248, and
// a pixel below its entry's level is printed black, so darker areas get more set bits.
constexpr int ditherPattern[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};

// Every model in every mode it offers, options away from their neutral values, pixel by pixel
// against the sample page through the firmware's formulas; three-pass colour driven both ways
// (colour composition, and grey composition with the colour selection).
TEST_F(UmaxScanTest, EveryModelActsOnTheOptionsInEveryMode)
{
    const auto pages = BitmapImageRep::imageRepsWithContentsOfFile(
        QFileInfo(QStringLiteral(PICTORIN_DEMO_BUS)).absolutePath() + QStringLiteral("/sample-page.tiff"));
    ASSERT_EQ(pages.size(), 1);
    // A fixed 32-bit format makes the colour lookups below independent of how the file stores its
    // pixels.
    const QImage page = pages.first()->toQImage().convertToFormat(QImage::Format_RGB32);
    const QStringList names = UmaxScannerModel::names();
    QVariantList devices;
    for (int i = 0; i < names.size(); ++i) {
        const QString target = QString::number(i < 7 ? i : i + 1); // 7 is the adapter's own id
        devices.append(QVariantMap{{QStringLiteral("Target"), target.left(1)},
                                   {QStringLiteral("Model"), names[i]},
                                   {QStringLiteral("Bed"), QStringLiteral("sample-page.tiff")}});
    }
    // Eight targets hold at most seven models at a time: two buses.
    for (int first = 0; first < names.size(); first += 7) {
        QVariantList some;
        for (int i = first; i < std::min<int>(names.size(), first + 7); ++i) {
            QVariantMap d = devices[i].toMap();
            // Each bus numbers its models from 0, which replaces the id given in the first loop
            // and keeps it below 7.
            d.insert(QStringLiteral("Target"), QString::number(i - first));
            some.append(d);
        }
        // Takes the previous group's bus away before the next one is installed under the same
        // target ids. Pointers obtained from it must not be used beyond this point.
        AspiLayer::reset();
        ASSERT_TRUE(useDevices(some));
        for (int i = first; i < std::min<int>(names.size(), first + 7); ++i) {
            const int target = i - first;
            const UmaxScannerModel& m = scanner(target)->model();
            const bool fine = m.cbhs != 0;
            // Two sets of option bytes are needed because the same byte means something different
            // in each range: shadow 40 is level 39 on fine ranges and would be 204 on coarse ones.
            // None of the values is neutral, so an option that is ignored changes the picture.
            const Firmware f =
                fine ? Firmware{true, 190, 70, 150, 200, 40} : Firmware{false, 100, 140, 120, 40, 8};
            struct Pass {
                const char* what;
                std::uint8_t composition;
                std::uint8_t select;
                bool onePass;
            };
            // The list is built from the model's own capabilities, so a mode is tried just on the
            // scanners that offer it.
            std::vector<Pass> passes;
            if (m.lineArt)
                passes.push_back({"line art", 0, 0, false});
            if (m.halftone)
                passes.push_back({"dither", 1, 0, false});
            if (m.gray)
                passes.push_back({"grey", 2, 0, false});
            // Models that send colour line by line have their own tests (UmaxLineOrderTest); their
            // lines are made by the same rows as here.
            if (m.color && m.singlePassColor && !m.deliversColorLines())
                passes.push_back({"one-pass colour", 5, 0, true});
            if (m.color && m.threePassColor) {
                for (std::uint8_t select : {0x80, 0x40, 0x20}) {
                    // With composition 5 and with composition 2 the same selection bit has to give
                    // the same plane, so both entries share one expectation below.
                    passes.push_back({"three-pass colour", 5, select, false});
                    passes.push_back({"three-pass grey with a lamp colour", 2, select, false});
                }
            }
            for (const Pass& pass : passes) {
                SCOPED_TRACE(testing::Message() << m.product << ", " << pass.what << " " << int(pass.select));
                auto p = probe(target);
                Window w;
                w.xResolution = w.yResolution = 150;
                w.left = 100 * 8;
                w.top = 240 * 8;
                w.width = 1600; // 200 pixels
                w.height = 800; // 100 rows
                w.composition = pass.composition;
                w.bitsPerPixel = pass.composition < 2 ? 1 : 8;
                w.select = pass.select;
                w.byte56 = m.cbhs;
                w.brightness = f.brightness;
                w.contrast = f.contrast;
                w.threshold = f.threshold;
                w.highlight = f.highlight;
                w.shadow = f.shadow;
                std::vector<QByteArray> descriptors;
                for (int k = 0; k < (pass.onePass ? 3 : 1); ++k) {
                    if (pass.onePass) {
                        w.id = std::uint8_t(k + 1);
                        // In a one-pass scan the ids and planes are set per window, over the 0
                        // that the pass entry carries. The tone options are the same in all three.
                        w.select = std::uint8_t(0x80 >> k);
                    }
                    descriptors.push_back(descriptor(w, m.windowDescriptorLength));
                }
                ASSERT_EQ(p->setWindow(block(descriptors)), good) << senseText(p->lastSense()).constData();
                ASSERT_EQ(p->scan(), good);
                const UmaxScanJob* job = scanner(target)->scanJob();
                const int pixels = job->pixelsPerRow(), rows = job->rows(), bpr = job->bytesPerRow();
                const QByteArray data = readAll(*p, int(job->totalBytes()), 32768);
                // The page pixel under each kept base pixel's centre.
                const auto sampled = [&](int size, int left, int maxRes) {
                    const int base = UmaxScanJob::baseResolution(150, m.opticalResolution, maxRes);
                    std::vector<int> at;
                    for (int j : UmaxScanJob::keptBasePixels(std::uint32_t(size), 150, base))
                        at.push_back(int(std::floor((left / 1200.0 + (j + 0.5) / base) * 150)));
                    return at;
                };
                // Width and height are converted separately because the two directions can have
                // different highest resolutions and so different base resolutions.
                const std::vector<int> xs = sampled(1600, 800, m.maxXResolution);
                const std::vector<int> ys = sampled(800, 1920, m.maxYResolution);
                ASSERT_EQ(int(xs.size()), pixels);
                ASSERT_EQ(int(ys.size()), rows);
                // Negative when the window selects no plane, in which case the weighted grey is
                // expected instead of one component.
                const int plane = UmaxWindow::planeOf(pass.select);
                int wrong = 0;
                // Stops after five wrong pixels; one mistake in a formula would otherwise report
                // thousands.
                for (int y = 0; y < rows && wrong < 5; ++y) {
                    for (int x = 0; x < pixels && wrong < 5; ++x) {
                        const QRgb rgb = page.pixel(xs[std::size_t(x)], ys[std::size_t(y)]);
                        const int samples[] = {qRed(rgb), qGreen(rgb), qBlue(rgb)};
                        const int grey =
                            plane >= 0
                                ? samples[plane]
                                : (299 * samples[0] + 587 * samples[1] + 114 * samples[2] + 500) / 1000;
                        // The leftmost pixel is the highest bit: pixel 10 is in byte 1 of its row,
                        // shifted down by 7 - 2 = 5.
                        const auto bit = [&] {
                            return (std::uint8_t(data[y * bpr + x / 8]) >> (7 - x % 8)) & 1;
                        };
                        bool same = true;
                        // One-bit rows end with the last full byte, so pixels beyond it were not
                        // sent and there is no byte to compare. At 200 pixels the 25 bytes fit
                        // exactly; the check matters for widths that are not a multiple of 8.
                        if (x >= bpr * 8 && pass.composition < 2)
                            continue;
                        switch (pass.composition) {
                        case 0:
                            // A set bit is black, and a grey equal to the threshold counts as
                            // white.
                            same = bit() == (grey < f.thresholdLevel());
                            break;
                        case 1:
                            same = bit() == (f.dither(grey) < 16 * ditherPattern[y % 4][x % 4] + 8);
                            break;
                        default:
                            if (pass.onePass) {
                                // Tone is applied to the components one by one, and they follow
                                // each other as red, green, blue within the pixel.
                                for (int k = 0; k < 3; ++k)
                                    same = same &&
                                           std::uint8_t(data[y * bpr + 3 * x + k]) == f.levels(samples[k]);
                            } else {
                                same = std::uint8_t(data[y * bpr + x]) == f.levels(grey);
                            }
                        }
                        if (!same) {
                            ++wrong;
                            ADD_FAILURE() << "pixel " << x << ", " << y;
                        }
                    }
                }
                EXPECT_EQ(p->objectPosition(), good);
            }
        }
    }
}

// Downloaded curves replace the window's curve for its passes: one curve for every plane, or one
// per colour in a one-pass colour scan; a new window starts from the built-in curves again.
TEST_F(UmaxScanTest, DownloadedGammaCurvesReachThePixels)
{
    ASSERT_TRUE(useDevices({entry(0, "Astra 1200S",
                                  {{QStringLiteral("GammaDownload"), QStringLiteral("YES")},
                                   {QStringLiteral("Bed"), QStringLiteral("sample-page.tiff")}})}));
    auto p = probe(0);
    QByteArray inquiry(148, '\0');
    ASSERT_EQ(p->raw(QByteArray::fromHex("120000009400"), SR_DMA_RD, inquiry.data(), 148), good);
    EXPECT_EQ(std::uint8_t(inquiry[100]) & 0x80, 0x80); // GDA

    // Row 1 of the patches: red, green, blue ... from x 102, 300 pixels at 150 dpi.
    Window w;
    w.xResolution = w.yResolution = 150;
    w.left = 102 * 8;
    w.top = 242 * 8;
    w.width = 2400;
    w.height = 80; // 10 rows
    // Three curves that cannot be mistaken for each other or for the built-in one: inverted,
    // halved, and constant 7.
    QByteArray invert(256, '\0'), half(256, '\0'), seven(256, '\7');
    for (int v = 0; v < 256; ++v) {
        invert[v] = char(255 - v);
        half[v] = char(v / 2);
    }
    ASSERT_EQ(p->setWindow(block({descriptor(w, astraDescriptor)})), good);
    QByteArray one = QByteArray(1, '\1') + invert;
    // The order is window, download, scan. Before any window the download is out of sequence, and
    // a window sent after it would bring the built-in curves back.
    ASSERT_EQ(p->raw(QByteArray::fromHex("2a000300000000010100"), SR_DMA_WR, one.data(), 257), good);
    ASSERT_EQ(p->scan(), good);
    QByteArray data = readAll(*p, 300 * 10);
    // Compares the first of the ten rows. The curve acts on the mixed grey, not on the components:
    // red mixes to 76 and comes out as 179, green to 150 and 105, white to 255 and 0.
    for (int x = 0; x < 300; ++x) {
        const auto rgb = rowOnePixel(x);
        const int grey = (299 * rgb[0] + 587 * rgb[1] + 114 * rgb[2] + 500) / 1000;
        ASSERT_EQ(std::uint8_t(data[x]), 255 - grey) << x;
    }
    ASSERT_EQ(p->objectPosition(), good);

    std::vector<QByteArray> three;
    w.composition = 5;
    for (std::uint8_t id = 1; id <= 3; ++id) {
        w.id = id;
        w.select = std::uint8_t(0x100 >> id);
        three.push_back(descriptor(w, astraDescriptor));
    }
    ASSERT_EQ(p->setWindow(block(three)), good);
    // The curves follow in the order red, green, blue. A pixel of the red patch therefore becomes
    // 127, 255, 7.
    QByteArray curves = QByteArray(1, '\3') + half + invert + seven;
    ASSERT_EQ(p->raw(QByteArray::fromHex("2a000300000000030100"), SR_DMA_WR, curves.data(), 769), good);
    ASSERT_EQ(p->scan(), good);
    data = readAll(*p, 900 * 10);
    for (int x = 0; x < 300; ++x) {
        const auto rgb = rowOnePixel(x);
        ASSERT_EQ(std::uint8_t(data[3 * x]), rgb[0] / 2) << x;
        ASSERT_EQ(std::uint8_t(data[3 * x + 1]), 255 - rgb[1]) << x;
        ASSERT_EQ(std::uint8_t(data[3 * x + 2]), 7) << x;
    }
    ASSERT_EQ(p->objectPosition(), good);

    // The same windows again: the curves are gone.
    ASSERT_EQ(p->setWindow(block(three)), good);
    ASSERT_EQ(p->scan(), good);
    data = readAll(*p, 900 * 10);
    // The first pixel is in the red patch. The downloaded curves had made its red 127 and its blue
    // 7; 255 and 0 show that neither is still at work.
    EXPECT_EQ(std::uint8_t(data[0]), 255);
    EXPECT_EQ(std::uint8_t(data[2]), 0);
}

// With the adapter in use (window byte 55 = 0xFF) the scanner scans the film strip lying at the
// adapter's corner; without it, the bed.
TEST_F(UmaxScanTest, TheTransparencyAdapterScansItsOwnPicture)
{
    ASSERT_TRUE(
        useDevices({entry(0, "UC840",
                          {{QStringLiteral("TransparencyAdapter"), QStringLiteral("YES")},
                           {QStringLiteral("Bed"), QStringLiteral("sample-page.tiff")},
                           {QStringLiteral("TransparencyBed"), QStringLiteral("film-strip.tiff")}})}));
    auto p = probe(0);
    // UC840: adapter area from (1.20, 1.50) inch; 100 dpi on a 400 dpi base: every fourth base pixel.
    // Film frame 0 (sky) from film pixel (90, 20), the amber frame 2 from (90, 410).
    const struct {
        std::uint8_t adapter;
        std::uint32_t left, top; // 1/1200 inch on the bed
        std::array<std::uint8_t, 3> rgb;
    } cases[] = {
        {0xFF, 1440 + 100 * 12, 1800 + 40 * 12, {70, 130, 210}},
        {0xFF, 1440 + 100 * 12, 1800 + 420 * 12, {230, 150, 40}},
        {0xFF, 1440 + 30 * 12, 1800 + 10 * 12, {255, 255, 255}}, // a sprocket hole
        {0x11, 102 * 8, 242 * 8, {255, 0, 0}},                   // the bed's red patch
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.left << ", " << c.top);
        for (std::uint8_t plane = 0; plane < 3; ++plane) {
            Window w;
            w.xResolution = w.yResolution = 100;
            w.left = c.left;
            w.top = c.top;
            w.width = w.height = 48; // 4 x 4 pixels
            w.composition = 5;
            w.select = std::uint8_t(0x80 >> plane);
            w.byte56 = 0;
            // The default shadow 1 would be 1/50 of the range here, level 5.1, and would turn the
            // 40 of the amber frame into 36. The default highlight is beyond the coarse range and
            // is clamped to its end, so it can stay.
            w.shadow = 0; // neutral on coarse ranges
            w.adapter = c.adapter;
            // 49 bytes reach block byte 56, just enough to carry both the adapter byte and the
            // range code.
            ASSERT_EQ(p->setWindow(block({descriptor(w, uc840Descriptor)})), good);
            ASSERT_EQ(p->scan(), good);
            EXPECT_EQ(scanner(0)->lastScanUsedAdapter(), c.adapter == 0xFF);
            // The area is uniform, so 16 equal bytes are expected, the plane's component of the
            // colour in the table.
            EXPECT_EQ(readAll(*p, 16), QByteArray(16, char(c.rgb[plane])));
            ASSERT_EQ(p->objectPosition(), good);
        }
    }
}

// The capability table of the older models is ours; a bus file can set each field to another
// reading, and the scanner then takes what that reading says.
TEST_F(UmaxScanTest, BusFileKeysSetTheCapabilityTable)
{
    const QString no = QStringLiteral("NO");
    ASSERT_TRUE(useDevices(
        {entry(0, "UC630"), entry(1, "UC630",
                                  {{QStringLiteral("LongestDescriptorLength"), QStringLiteral("46")},
                                   {QStringLiteral("ThreePassColor"), no},
                                   {QStringLiteral("MaxXResolution"), QStringLiteral("6")},
                                   {QStringLiteral("BedHeight"), QStringLiteral("1169")},
                                   {QStringLiteral("CanAdf"), QStringLiteral("YES")},
                                   {QStringLiteral("DocumentFeeder"), QStringLiteral("YES")}})}));
    // A single colour window with the red plane, which a scanner without three-pass colour has to
    // refuse at the composition byte.
    Window colour;
    colour.composition = 5;
    colour.select = 0x80;
    colour.byte56 = 0;
    Window wide;
    wide.xResolution = 600;
    wide.byte56 = 0;
    Window low;
    // The other reading puts the bed's end at 1169 * 12 = 14028 units. This window starts 600
    // before that and ends 600 beyond it, which tells the two bed heights apart.
    low.top = 1169 * 12 - 600;
    low.height = 1200;
    low.byte56 = 0;
    // Each list is taken by one of the two scanners and refused by the other, so a key that had no
    // effect would fail its case. The cases are windows without a scan, and a window may be
    // replaced freely until then.
    const struct {
        const char* what;
        QByteArray list;
        const char* table; // ours
        const char* other; // the bus file's reading
    } cases[] = {
        {"48-byte descriptor", block({descriptor(Window{.byte56 = 0}, 48)}), "", "051a00"},
        {"colour plane", block({descriptor(colour, 46)}), "", "052600800021"},
        {"600 dpi across", block({descriptor(wide, 46)}), "05260080000a", ""},
        {"below 11.69 inches", block({descriptor(low, 46)}), "", "05260080001a"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (int target : {0, 1}) {
            auto p = probe(target);
            // Target 0 has the model's own table, target 1 the one changed by the bus file.
            const char* sense = target == 0 ? c.table : c.other;
            const int status = p->setWindow(c.list);
            if (QByteArray(sense).isEmpty()) {
                EXPECT_EQ(status, good) << target << " " << senseText(p->lastSense()).constData();
            } else {
                EXPECT_EQ(status, checkCondition) << target;
                EXPECT_EQ(senseText(p->lastSense()), sense) << target;
            }
        }
    }
    EXPECT_TRUE(scanner(1)->hasDocumentFeeder());
    // The older record carries no capability bits; byte 1 tells what is fitted.
    auto p = probe(1);
    QByteArray inquiry(36, '\0');
    ASSERT_EQ(p->raw(QByteArray::fromHex("120000002400"), SR_DMA_RD, inquiry.data(), 36), good);
    // Bit 0 is set because the bus file fits a document feeder to this scanner.
    EXPECT_EQ(std::uint8_t(inquiry[1]) & 0x01, 0x01);
}

// In a one-pass colour scan each window's option bytes act on its own colour.
TEST_F(UmaxScanTest, OnePassWindowsSetTheToneOfTheirOwnColour)
{
    ASSERT_TRUE(useBus("umax-scan.plist"));
    auto p = probe(astra);
    // Row 2 from the grey patch (128, 128, 128): 40 pixels at 150 dpi.
    std::vector<QByteArray> three;
    // The bytes are on fine ranges, so 129 becomes 128 / 254 * 255, about 128.5. Blue keeps
    // neutral values and serves as the control: tone settings spilling over from red or green
    // would move it away from 128.
    const std::uint8_t highlights[] = {129, 255, 255}; // red: white at level 128.5
    const std::uint8_t shadows[] = {1, 128, 1};        // green: black at level 127.5
    for (int k = 0; k < 3; ++k) {
        Window w;
        w.id = std::uint8_t(k + 1);
        w.xResolution = w.yResolution = 150;
        w.left = 460 * 8;
        w.top = 380 * 8;
        // 320 units are 40 pixels, and the area stays inside the grey patch, so the three output
        // bytes of a pixel repeat throughout.
        w.width = w.height = 320;
        w.composition = 5;
        w.select = std::uint8_t(0x80 >> k);
        w.highlight = highlights[k];
        w.shadow = shadows[k];
        three.push_back(descriptor(w, astraDescriptor));
    }
    ASSERT_EQ(p->setWindow(block(three)), good);
    ASSERT_EQ(p->scan(), good);
    const QByteArray data = readAll(*p, 120 * 40);
    // 128 × 255 / 128.5, (128 - 127.5) × 255 / 127.5, 128 untouched.
    EXPECT_EQ(data, QByteArray::fromHex("fe0180").repeated(40 * 40));
}

} // namespace
