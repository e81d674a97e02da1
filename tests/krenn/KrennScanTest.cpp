// Whole scans through the real Krenn.bundle on emulated scanners whose bed holds the sample page
// (resources/sample-page.txt): window blocks, geometry, pixels in every mode, progress, the lamp
// delay, the stop button and injected faults.
#include "app/foundation/BarController.h"
#include "emulator/UmaxScanJob.h"
#include "emulator/UmaxScannerModel.h"
#include "platform/app/Application.h"
#include "platform/bundle/Bundle.h"
#include "platform/image/BitmapImageRep.h"
#include "platform/image/ColorSpaceNames.h"
#include "platform/notify/NotificationCenter.h"
#include "tests/krenn/KrennPageTest.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <cmath>
#include <tiffio.h>

namespace {

constexpr std::uint8_t opSetWindow = 0x24;
constexpr std::uint8_t opScan = 0x1B;
constexpr std::uint8_t opRead = 0x28;
constexpr std::uint8_t opReserve = 0x16;
constexpr std::uint8_t opRelease = 0x17;
constexpr std::uint8_t opObjectPosition = 0x31;
constexpr std::uint8_t opBufferStatus = 0x34;

// Mode indexes of a scanner with all four modes.
constexpr int lineArt = 0;
constexpr int dither = 1;
constexpr int grey = 2;
constexpr int colour = 3;

// The sample page is 150 dpi; an area that starts on a page pixel and is scanned at 150 dpi
// delivers page pixel (x0 + column, y0 + row): the kept base pixels' centres fall inside them.
constexpr double pageDpi = 150.0;

// Posts a real space-bar press to the progress panel once it is shown, so that the first poll of
// the scan (after SCAN, before the first READ) finds the stop.
class StopWhenShown : public QObject {
public:
    explicit StopWhenShown(BarController* bar) : m_bar(bar) { bar->panel()->installEventFilter(this); }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Show) {
            QWindow* window = m_bar->panel()->windowHandle();
            QCoreApplication::postEvent(
                window, new QKeyEvent(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" ")));
            QCoreApplication::postEvent(window, new QKeyEvent(QEvent::KeyRelease, Qt::Key_Space,
                                                              Qt::NoModifier, QStringLiteral(" ")));
        }
        return false;
    }

private:
    BarController* m_bar;
};

struct TiffResolution {
    float x = 0;
    float y = 0;
    int unit = 0;
};

// The resolution tags of a TIFF file's first page, read with libtiff; zeros when absent.
TiffResolution tiffResolution(const QString& path)
{
    TiffResolution r;
    TIFF* tiff = TIFFOpen(QFile::encodeName(path).constData(), "r");
    if (!tiff)
        return r;
    std::uint16_t unit = 0;
    if (TIFFGetField(tiff, TIFFTAG_XRESOLUTION, &r.x) != 1)
        r.x = 0;
    if (TIFFGetField(tiff, TIFFTAG_YRESOLUTION, &r.y) != 1)
        r.y = 0;
    if (TIFFGetField(tiff, TIFFTAG_RESOLUTIONUNIT, &unit) == 1)
        r.unit = unit;
    TIFFClose(tiff);
    return r;
}

// Wrong pixels reported per scan before the comparison gives up.
constexpr int maxReported = 5;

// The scanner's 4 × 4 ordered dither: a pixel is black below 16 × entry + 8 at its place.
constexpr int ditherSize = 4;
constexpr int ditherPattern[ditherSize][ditherSize] = {
    {0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
constexpr int ditherStep = 16;
constexpr int ditherOffset = 8;

int ditherLevel(int x, int y)
{
    return ditherStep * ditherPattern[y % ditherSize][x % ditherSize] + ditherOffset;
}

int greyOf(const QRgb rgb)
{
    return (299 * qRed(rgb) + 587 * qGreen(rgb) + 114 * qBlue(rgb) + 500) / 1000;
}

} // namespace

class KrennScanTest : public KrennPageTest {
protected:
    // A controller for one emulated scanner at target 0 with the sample page on its bed; sleeps
    // are recorded, not waited for.
    std::unique_ptr<GeneralScanController> scanner(const QString& model, const QVariantMap& extra = {})
    {
        QVariantMap keys{{QStringLiteral("Bed"), pagePath}};
        for (auto it = extra.begin(); it != extra.end(); ++it)
            keys.insert(it.key(), it.value());
        if (!useDevices({umax(0, model, keys)}))
            return nullptr;
        auto made = controller(0);
        if (made) {
            EXPECT_TRUE(QMetaObject::invokeMethod(made.get(), "setRecordSleeps", Qt::DirectConnection,
                                                  Q_ARG(bool, true)));
        }
        return made;
    }

    static void setArea(GeneralScanController& c, double x, double y, double w, double h)
    {
        QRectF r(x, y, w, h);
        c.setScanWindowRect(r);
    }

    // The area of page pixels x0, y0 on, w × h pixels.
    static void setPageArea(GeneralScanController& c, int x0, int y0, int w, int h)
    {
        setArea(c, x0 / pageDpi, y0 / pageDpi, w / pageDpi, h / pageDpi);
    }

    QList<CommandTap::Command> commandsWith(std::uint8_t op) const { return tap()->commandsWith(op); }

    // Every RESERVE UNIT is followed by a RELEASE UNIT before the next one and at the end.
    void expectReleased() const
    {
        int held = 0;
        for (const CommandTap::Command& c : tap()->commands()) {
            const auto op = std::uint8_t(c.cdb.at(0));
            if (op == opReserve) {
                EXPECT_EQ(held, 0) << "reserved twice";
                held = 1;
            } else if (op == opRelease) {
                held = 0;
            }
        }
        EXPECT_EQ(held, 0) << "the unit was left reserved";
    }

    QVariantList sleeps(GeneralScanController& c) const
    {
        QVariantList value;
        EXPECT_TRUE(QMetaObject::invokeMethod(&c, "recordedSleeps", Qt::DirectConnection,
                                              Q_RETURN_ARG(QVariantList, value)));
        return value;
    }

    // Whether scan pixel (x, y) is what the scanner makes of the page colour `rgb` in the mode: line
    // art black below the threshold, dither against the scanner's 4 × 4 ordered pattern, grey its
    // grey value, colour its samples (meshed or planar).
    static bool holdsPagePixel(const BitmapImageRep& rep, int mode, int threshold, int x, int y, QRgb rgb)
    {
        const unsigned char* data = rep.bitmapData();
        const int bpr = rep.bytesPerRow();
        if (mode == lineArt || mode == dither) {
            const bool black = (data[y * bpr + x / 8] >> (7 - x % 8)) & 1;
            const int level = mode == lineArt ? threshold : ditherLevel(x, y);
            return black == (greyOf(rgb) < level);
        }
        if (mode == grey)
            return data[y * bpr + x] == greyOf(rgb);
        if (!rep.isPlanar()) {
            const unsigned char* p = data + y * bpr + 3 * x;
            return p[0] == qRed(rgb) && p[1] == qGreen(rgb) && p[2] == qBlue(rgb);
        }
        const qsizetype plane = rep.bytesPerPlane();
        const unsigned char* p = data + y * bpr + x;
        return p[0] == qRed(rgb) && p[plane] == qGreen(rgb) && p[2 * plane] == qBlue(rgb);
    }

    // The scanned picture against the page pixels from (x0, y0) on, one to one; line art black
    // below the threshold, dither against the scanner's 4 × 4 ordered pattern.
    void expectPagePixels(const BitmapImageRep& rep, int mode, int threshold, int x0, int y0) const
    {
        const int w = rep.pixelsWide();
        const int h = rep.pixelsHigh();
        if (mode == lineArt || mode == dither) {
            EXPECT_EQ(rep.colorSpaceName(), NSCalibratedBlackColorSpace);
        }
        int wrong = 0;
        for (int y = 0; y < h && wrong < maxReported; ++y) {
            for (int x = 0; x < w && wrong < maxReported; ++x) {
                const QRgb rgb = page.pixel(x0 + x, y0 + y);
                if (!holdsPagePixel(rep, mode, threshold, x, y, rgb)) {
                    ++wrong;
                    ADD_FAILURE() << "pixel " << x << ", " << y;
                }
            }
        }
    }

    // The scanned picture at any resolution against the page from (x0, y0) on: each scan pixel
    // holds the page pixel under its centre. The scanner samples the base pixel that the pixel
    // dropping left there, off the nominal centre by less than `slack` page pixels, so only
    // pixels whose page neighbourhood of that size is flat are compared.
    void expectPagePixelsAt(const BitmapImageRep& rep, int mode, int threshold, int x0, int y0, int dpi,
                            double slack = 1.0) const
    {
        const double scale = pageDpi / dpi;
        auto flat = [&](double px, double py, QRgb* value) {
            const int left = int(std::floor(px - slack)), right = int(std::floor(px + slack));
            const int top = int(std::floor(py - slack)), bottom = int(std::floor(py + slack));
            if (left < 0 || top < 0 || right >= page.width() || bottom >= page.height())
                return false;
            *value = page.pixel(left, top);
            for (int y = top; y <= bottom; ++y)
                for (int x = left; x <= right; ++x)
                    if (page.pixel(x, y) != *value)
                        return false;
            return true;
        };
        int wrong = 0;
        int compared = 0;
        for (int y = 0; y < rep.pixelsHigh() && wrong < maxReported; ++y) {
            const double py = y0 + (y + 0.5) * scale;
            for (int x = 0; x < rep.pixelsWide() && wrong < maxReported; ++x) {
                QRgb rgb = 0;
                if (!flat(x0 + (x + 0.5) * scale, py, &rgb))
                    continue;
                ++compared;
                if (!holdsPagePixel(rep, mode, threshold, x, y, rgb)) {
                    ++wrong;
                    ADD_FAILURE() << "pixel " << x << ", " << y;
                }
            }
        }
        // Most of the picture lies on flat parts of the page.
        EXPECT_GT(compared, rep.pixelsWide() * rep.pixelsHigh() / 2);
    }

};

// The window parameter blocks of a 1.5 × 0.5 inch area at (1, 2) inches, 300 dpi, colour, with
// the options at their defaults.
TEST_F(KrennScanTest, WindowBlocksForOnePassAndThreePassColour)
{
    const QByteArray area = "012c012c"
                            "000004b0"
                            "00000960"
                            "00000708"
                            "00000258";                 // dpi, left, top, w, h
    const QByteArray reserved = "00000000000000000000"; // bytes 38-47
    // One-pass (59-byte descriptors, fine option ranges: 128, 128, 128, highlight 255, shadow 1):
    // the header counts three descriptors; windows 1, 2, 3 select red, green and blue.
    auto onePass = [&](const char* id, const char* select) {
        return QByteArray(id) + "00" + area +
               "808080"
               "05"
               "08"
               "0003"
               "03" +
               reserved + "01" + select +
               "ff01"
               "0000"
               "0f"
               "00"
               "01"
               "00"
               "0200020002000000"
               "01";
    };
    // Three-pass (46-byte descriptors, coarse ranges: 128, 128, 128, highlight 50, shadow 0): one
    // window 0 per pass.
    auto threePass = [&](const char* select) {
        return "00"
               "00" +
               area +
               "808080"
               "05"
               "08"
               "0003"
               "03" +
               reserved + "01" + select +
               "3200"
               "0000";
    };
    struct Case {
        const char* model;
        QByteArray expected;
    } cases[] = {
        {"Astra 1200S", "00000000000000b1" + onePass("01", "80") + onePass("02", "40") + onePass("03", "20")},
        {"Vista-T630", "000000000000002e" + threePass("80")},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.model);
        auto c = scanner(QLatin1String(k.model));
        ASSERT_NE(c, nullptr);
        c->setScanMode(colour);
        c->setResolution(300);
        setArea(*c, 1.0, 2.0, 1.5, 0.5);
        tap()->clear();
        ASSERT_TRUE(c->setParameter());
        const auto windows = commandsWith(opSetWindow);
        ASSERT_EQ(windows.size(), 1);
        EXPECT_EQ(windows.first().dataOut.toHex(), k.expected);
        EXPECT_EQ(int(windows.first().length), k.expected.size() / 2);
        EXPECT_TRUE(alerts.alerts().isEmpty()) << "the scanner refused the block";
    }
}

// Sizes of a 1-inch square: base 300 keeps every pixel at 300 dpi and drops every third at
// 200 dpi; base 600 at 300 dpi drops every other one. Line art sends whole bytes only.
TEST_F(KrennScanTest, GeometryFollowsThePixelDropping)
{
    struct Case {
        const char* model;
        int mode;
        int dpi;
        int width, height, bytesPerRow, bitmapWidth;
    } cases[] = {
        {"UG80", lineArt, 300, 300, 300, 37, 296},       {"UG80", grey, 300, 300, 300, 300, 300},
        {"UG80", grey, 200, 200, 200, 200, 200},         {"Astra 1200S", colour, 300, 300, 300, 900, 300},
        {"Vista-T630", colour, 300, 300, 300, 300, 300},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(QStringLiteral("%1 mode %2 at %3 dpi")
                         .arg(QLatin1String(k.model))
                         .arg(k.mode)
                         .arg(k.dpi)
                         .toStdString());
        auto c = scanner(QLatin1String(k.model));
        ASSERT_NE(c, nullptr);
        c->setScanMode(k.mode);
        c->setResolution(k.dpi);
        setArea(*c, 1.0, 1.0, 1.0, 1.0);
        EXPECT_EQ(intOf(c.get(), "getRealDataSize"), k.bytesPerRow * k.height);
        EXPECT_EQ(intOf(c.get(), "scanWidth"), k.width);
        EXPECT_EQ(intOf(c.get(), "scanHeight"), k.height);
        EXPECT_EQ(intOf(c.get(), "scanBytesPerRow"), k.bytesPerRow);
        auto rep = c->scan();
        ASSERT_NE(rep, nullptr);
        EXPECT_EQ(rep->pixelsWide(), k.bitmapWidth);
        EXPECT_EQ(rep->pixelsHigh(), k.height);
        EXPECT_EQ(rep->bytesPerRow(), k.bytesPerRow);
        EXPECT_EQ(rep->size(), QSizeF(72.0 * k.bitmapWidth / k.dpi, 72.0 * k.height / k.dpi));
        EXPECT_TRUE(alerts.alerts().isEmpty());
        expectReleased();
    }
}

// A saved scan states the resolution it was made at, and prints at the size that was scanned:
// the size in points is exact, not cut to whole points (702 rows at 600 dpi are 84.24 points, and
// 84 points would make 601.7 dpi). One pass and three passes, with and without pixel dropping.
TEST_F(KrennScanTest, SavedScansStateTheResolutionTheyWereMadeAt)
{
    struct Case {
        const char* model;
        int mode;
        int dpi;
    } cases[] = {
        {"Astra 1200S", colour, 600}, {"Astra 1200S", grey, 250}, {"Astra 1200S", lineArt, 600},
        {"Vista-T630", colour, 600},  {"Vista-T630", colour, 250}, {"UC1260", colour, 333},
    };
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    for (const Case& k : cases) {
        SCOPED_TRACE(QStringLiteral("%1 mode %2 at %3 dpi")
                         .arg(QLatin1String(k.model))
                         .arg(k.mode)
                         .arg(k.dpi)
                         .toStdString());
        auto c = scanner(QLatin1String(k.model));
        ASSERT_NE(c, nullptr);
        c->setScanMode(k.mode);
        c->setResolution(k.dpi);
        ASSERT_EQ(c->resolution(), k.dpi);
        setArea(*c, 1.0, 1.0, 0.83, 1.17);
        auto rep = c->scan();
        ASSERT_NE(rep, nullptr);
        EXPECT_DOUBLE_EQ(rep->size().width(), 72.0 * rep->pixelsWide() / k.dpi);
        EXPECT_DOUBLE_EQ(rep->size().height(), 72.0 * rep->pixelsHigh() / k.dpi);

        const QString path = folder.filePath(QStringLiteral("%1-%2-%3.tiff").arg(k.model).arg(k.mode).arg(k.dpi));
        ASSERT_TRUE(rep->writeTIFFToFile(path, BitmapImageRep::TIFFCompressionNone, 0.0f));
        const TiffResolution saved = tiffResolution(path);
        EXPECT_EQ(saved.unit, RESUNIT_INCH);
        EXPECT_FLOAT_EQ(saved.x, float(k.dpi));
        EXPECT_FLOAT_EQ(saved.y, float(k.dpi));
        // Read back, the page has the size it was scanned with.
        const auto pages = BitmapImageRep::imageRepsWithContentsOfFile(path);
        ASSERT_EQ(pages.size(), 1);
        EXPECT_NEAR(pages.first()->size().width(), rep->size().width(), 1e-3);
        EXPECT_NEAR(pages.first()->size().height(), rep->size().height(), 1e-3);
        EXPECT_EQ(alerts.count(), 0);
    }
}

// Whole scans at 150 dpi over the patches and both ramps, pixel by pixel against the page.
TEST_F(KrennScanTest, ScansDeliverTheBedPictureInEveryMode)
{
    constexpr int x0 = 100, y0 = 230, w = 1040, h = 510;
    // The buffer fills in steps, so that reading with buffer status polls several times.
    const QVariantMap fill{{QStringLiteral("BufferFill"), QStringLiteral("50000")}};
    struct Case {
        const char* model;
        int mode;
        int threshold; // line art: black below it
    } cases[] = {
        {"Astra 1200S", lineArt, 128}, {"Astra 1200S", grey, 0}, {"Astra 1200S", colour, 0},
        {"Vista-T630", lineArt, 127},  {"Vista-T630", grey, 0},  {"Vista-T630", colour, 0},
        {"UC1260", colour, 0},         {"UG80", grey, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(QStringLiteral("%1 mode %2").arg(QLatin1String(k.model)).arg(k.mode).toStdString());
        auto c = scanner(QLatin1String(k.model), fill);
        ASSERT_NE(c, nullptr);
        c->setScanMode(k.mode);
        c->setResolution(150);
        setPageArea(*c, x0, y0, w, h);
        auto rep = c->scan();
        ASSERT_NE(rep, nullptr);
        ASSERT_EQ(rep->pixelsWide(), w);
        ASSERT_EQ(rep->pixelsHigh(), h);
        EXPECT_EQ(rep->size(), QSizeF(w * 72.0 / 150, h * 72.0 / 150));
        expectPagePixels(*rep, k.mode, k.threshold, x0, y0);
        EXPECT_EQ(alerts.count(), 0);
        EXPECT_EQ(intOf(c.get(), "colorSelection"), k.mode == colour ? 0x80 : 0);
        expectReleased();
    }
}

// Every emulated model in every mode it offers, over the first three patches of both patch rows
// (flat areas only), pixel by pixel against the page.
TEST_F(KrennScanTest, EveryModelScansTheFlatPatchesInEveryMode)
{
    constexpr int x0 = 100, y0 = 240, w = 512, h = 256;
    // Line-art threshold at its default: 128 with fine ranges, (128 - 78) × 255 / 100 with coarse.
    constexpr int fine = 128, coarse = 127;
    struct Model {
        const char* name;
        bool colourMode;
        int threshold;
    } models[] = {
        {"Astra 1200S", true, fine},  {"Astra 600S", true, fine}, {"Astra 1220S", true, fine},
        {"VISTA-S6E", true, fine},
        {"Vista-T630", true, coarse}, {"UC630", true, coarse},    {"UG630", true, coarse},
        {"UC300", true, coarse},      {"UG300", true, coarse},    {"UG80", false, coarse},
        {"UC840", true, coarse},      {"UC1200S", true, coarse},  {"UC1260", true, coarse},
    };
    QStringList covered;
    for (const Model& m : models)
        covered.append(QLatin1String(m.name));
    for (const QString& name : UmaxScannerModel::names())
        EXPECT_TRUE(covered.contains(name)) << qPrintable(name) << " is missing from the table";

    for (const Model& m : models) {
        for (const int mode : {lineArt, dither, grey, colour}) {
            if (mode == colour && !m.colourMode)
                continue;
            SCOPED_TRACE(QStringLiteral("%1 mode %2").arg(QLatin1String(m.name)).arg(mode).toStdString());
            auto c = scanner(QLatin1String(m.name));
            ASSERT_NE(c, nullptr);
            EXPECT_EQ(c->scanModeNames().size(), m.colourMode ? 4 : 3);
            c->setScanMode(mode);
            c->setResolution(150);
            setPageArea(*c, x0, y0, w, h);
            auto rep = c->scan();
            ASSERT_NE(rep, nullptr);
            ASSERT_EQ(rep->pixelsWide(), w);
            ASSERT_EQ(rep->pixelsHigh(), h);
            expectPagePixels(*rep, mode, m.threshold, x0, y0);
            EXPECT_EQ(alerts.count(), 0);
            expectReleased();
        }
    }
}

// Every emulated model in every mode it offers, below, at and above its optical resolution up to
// its largest: the picture has the size the scanner gives the window it was sent (its base
// resolution per direction, then the pixel dropping) and holds the page. The area takes in the
// corner of four patches, the gaps between them and the white patch's frame.
TEST_F(KrennScanTest, EveryModelScansAtEveryResolutionItOffers)
{
    constexpr int x0 = 236, y0 = 340, w = 64, h = 56;
    constexpr int fine = 128, coarse = 127;
    constexpr int unitsPerInch = 1200;
    for (const QString& name : UmaxScannerModel::names()) {
        const UmaxScannerModel* model = UmaxScannerModel::named(name);
        ASSERT_NE(model, nullptr);
        const int optical = 100 * model->opticalResolution;
        const int largest = 100 * std::min(model->maxXResolution, model->maxYResolution);
        QList<int> resolutions;
        for (const int dpi : {200, optical - 1, optical, optical + 1, 400, 450, 600, 800, 1200}) {
            if (dpi <= largest && !resolutions.contains(dpi))
                resolutions.append(dpi);
        }
        std::sort(resolutions.begin(), resolutions.end());
        const int threshold = model->hasFullInquiry() ? fine : coarse;
        for (const int mode : {lineArt, dither, grey, colour}) {
            if (mode == colour && !model->color)
                continue;
            for (const int dpi : resolutions) {
                SCOPED_TRACE(QStringLiteral("%1 mode %2 at %3 dpi").arg(name).arg(mode).arg(dpi).toStdString());
                auto c = scanner(name);
                ASSERT_NE(c, nullptr);
                ASSERT_EQ(c->maxResolution(), largest);
                c->setScanMode(mode);
                c->setResolution(dpi);
                ASSERT_EQ(c->resolution(), dpi);
                setPageArea(*c, x0, y0, w, h);
                // The rows the driver reads, before the scan can cut them to what came.
                ASSERT_GT(intOf(c.get(), "getRealDataSize"), 0);
                const int plannedRows = intOf(c.get(), "scanHeight");
                tap()->clear();
                const qsizetype before = consoleLines().size();
                auto rep = c->scan();
                ASSERT_NE(rep, nullptr);
                EXPECT_EQ(alerts.count(), 0);
                EXPECT_EQ(consoleLines().mid(before).filter(QStringLiteral("Scanner at target")), QStringList());

                // What the scanner makes of the window it was sent.
                const auto windows = commandsWith(opSetWindow);
                ASSERT_FALSE(windows.isEmpty());
                const auto* list = reinterpret_cast<const unsigned char*>(windows.last().dataOut.constData());
                auto number = [&](int at) { return std::uint32_t(list[at]) << 24 | list[at + 1] << 16 | list[at + 2] << 8 | list[at + 3]; };
                const std::uint32_t width = number(22), height = number(26);
                const int baseX = UmaxScanJob::baseResolution(dpi, model->opticalResolution, model->maxXResolution);
                const int baseY = UmaxScanJob::baseResolution(dpi, model->opticalResolution, model->maxYResolution);
                const int pixels = int(UmaxScanJob::keptBasePixels(width, dpi, baseX).size());
                const int rows = int(UmaxScanJob::keptBasePixels(height, dpi, baseY).size());
                // About the window at the resolution asked for.
                EXPECT_LE(std::abs(pixels - int(std::lround(double(width) * dpi / unitsPerInch))), 1);
                EXPECT_LE(std::abs(rows - int(std::lround(double(height) * dpi / unitsPerInch))), 1);
                const bool bits = mode == lineArt || mode == dither;
                EXPECT_EQ(rep->pixelsWide(), bits ? pixels / 8 * 8 : pixels);
                EXPECT_EQ(rep->pixelsHigh(), rows);
                EXPECT_EQ(plannedRows, rows);
                expectPagePixelsAt(*rep, mode, threshold, x0, y0, dpi);
                expectReleased();
            }
        }
    }
}

// The older models' record says nothing of resolutions, and the driver's table of them may not
// match the scanner: this UC1260 moves at 1200 lines per inch above 300 dpi where the table has
// 600 throughout, so its picture ends a row before the driver's count. The last READ ends at the
// end of the data (NO SENSE, EOM, ILI, the residue); the scan keeps the rows that came, planes
// alike, without an alert.
TEST_F(KrennScanTest, APictureThatEndsEarlyKeepsTheRowsThatCame)
{
    constexpr int x0 = 236, y0 = 300, w = 64, h = 125; // 1000/1200 inch high
    constexpr int dpi = 400;
    const QVariantMap finerCarriage{{QStringLiteral("OpticalResolution"), QStringLiteral("3")},
                                    {QStringLiteral("MaxXResolution"), QStringLiteral("6")},
                                    {QStringLiteral("MaxYResolution"), QStringLiteral("12")}};
    for (const int mode : {grey, colour}) {
        SCOPED_TRACE(mode);
        auto c = scanner(QStringLiteral("UC1260"), finerCarriage);
        ASSERT_NE(c, nullptr);
        c->setScanMode(mode);
        c->setResolution(dpi);
        setPageArea(*c, x0, y0, w, h);
        ASSERT_GT(intOf(c.get(), "getRealDataSize"), 0);
        ASSERT_EQ(intOf(c.get(), "scanHeight"), 334);
        const qsizetype before = consoleLines().size();
        auto rep = c->scan();
        ASSERT_NE(rep, nullptr);
        EXPECT_EQ(alerts.count(), 0);
        EXPECT_EQ(rep->pixelsHigh(), 333);
        EXPECT_EQ(rep->pixelsWide(), 171);
        EXPECT_EQ(rep->isPlanar(), mode == colour);
        EXPECT_DOUBLE_EQ(rep->size().height(), 72.0 * 333 / dpi);
        EXPECT_TRUE(consoleLines().mid(before).contains(QStringLiteral("Scanner at target 0 sent 333 of 334 rows")))
            << qPrintable(consoleLines().mid(before).join(u'\n'));
        expectPagePixelsAt(*rep, mode, 0, x0, y0, dpi);
        EXPECT_EQ(intOf(c.get(), "colorSelection"), mode == colour ? 0x80 : 0);
        expectReleased();
    }
}

// Between colour passes the driver waits trunc(y + height) × "LampBackDelay" ms for the carriage
// and then polls REQUEST SENSE every 0.1 s until the lamp is warm again.
TEST_F(KrennScanTest, ThreePassWaitsForTheLampAndTheCarriage)
{
    useSwitches({{QStringLiteral("LampBackDelay"), QStringLiteral("500")}});
    // The warm-up after power-on is waited for at start-up.
    auto c = scanner(QStringLiteral("Vista-T630"), {{QStringLiteral("WarmUp"), QStringLiteral("3")}});
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(intOf(c.get(), "lampDelayMS"), 500);
    const int startUpAlerts = alerts.count();
    EXPECT_EQ(startUpAlerts, 0);
    c->setScanMode(colour);
    c->setResolution(50);
    setArea(*c, 1.0, 1.0, 0.5, 2.5);
    tap()->clear();
    auto rep = c->scan();
    ASSERT_NE(rep, nullptr);
    EXPECT_TRUE(rep->isPlanar());
    EXPECT_EQ(alerts.count(), startUpAlerts);

    // Each pass's SCAN starts a three-poll warm-up: after passes 0 and 1 the lamp delay, then
    // three polls that find the lamp not ready.
    QVariantList lamp, polls;
    for (const QVariant& ms : sleeps(*c))
        (ms.toInt() == 100 ? polls : lamp).append(ms);
    EXPECT_EQ(lamp, (QVariantList{1500, 1500}));
    EXPECT_GE(polls.size(), 6);

    // One window per pass, red, green, blue, otherwise the same.
    const auto windows = commandsWith(opSetWindow);
    ASSERT_EQ(windows.size(), 3);
    const char selections[] = {char(0x80), 0x40, 0x20};
    for (int pass = 0; pass < 3; ++pass) {
        QByteArray block = windows.at(pass).dataOut;
        EXPECT_EQ(block.at(49), selections[pass]) << pass;
        block[49] = char(0x80);
        EXPECT_EQ(block, windows.first().dataOut) << pass;
    }
    EXPECT_EQ(commandsWith(opObjectPosition).size(), 3);
    EXPECT_EQ(intOf(c.get(), "colorSelection"), 0x80);
    expectReleased();
}

// A scanner switched on with the computer warms its lamp up first: TEST UNIT READY answers NOT
// READY, becoming ready, until it is warm. The start-up waits with the status announced and no
// alert, and the first scan works. The lamp goes off after every SCAN, so the next scan's own
// wait announces it too, on the progress panel.
TEST_F(KrennScanTest, ALampWarmingUpIsWaitedForWithTheStatusAnnounced)
{
    QObject observer;
    QStringList texts, titles;
    BarController* bar = nullptr;
    NotificationCenter::defaultCenter()->addObserver(
        &observer, GeneralScanController::ScannerStatusTextNotification, [&](const Notification& n) {
            texts.append(n.userInfo().value(GeneralScanController::StatusTextKey).toString());
            if (bar && bar->titleField())
                titles.append(bar->titleField()->text());
        });
    const QString warming = GeneralScanController::warmingUpText();
    // The full inquiry record (no sense bytes while warming up) and the shorter ones (04/01 with
    // the polls left), one-pass and three-pass.
    for (const char* model : {"Astra 1200S", "Vista-T630", "UC630", "UC840"}) {
        SCOPED_TRACE(model);
        texts.clear();
        bar = nullptr;
        // Just switched on: the power-on unit attention first, then the warm-up.
        const QVariantMap powerOn{{QStringLiteral("Kind"), QStringLiteral("UnitAttention")}};
        auto c = scanner(QLatin1String(model), {{QStringLiteral("WarmUp"), QStringLiteral("5")},
                                                {QStringLiteral("Faults"), QVariantList{powerOn}}});
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(alerts.count(), 0);
        EXPECT_EQ(texts, (QStringList{warming, QString()}));
        EXPECT_FALSE(consoleLines().join(QLatin1Char('\n')).contains(QStringLiteral("Sense Error")));

        const int greyMode = int(c->scanModeNames().indexOf(QStringLiteral("Grayscale")));
        ASSERT_GE(greyMode, 0);
        c->setScanMode(greyMode);
        c->setResolution(150);
        setPageArea(*c, 100, 230, 200, 100);
        bar = c->theBarController();
        texts.clear();
        titles.clear();
        auto first = c->scan();
        ASSERT_NE(first, nullptr);
        expectPagePixels(*first, grey, 0, 100, 230);
        EXPECT_TRUE(texts.isEmpty());

        auto second = c->scan();
        ASSERT_NE(second, nullptr);
        EXPECT_EQ(texts, (QStringList{warming, QString()}));
        EXPECT_EQ(titles, (QStringList{warming, QStringLiteral("Preparing Scanner")}));
        EXPECT_EQ(alerts.count(), 0);
        expectReleased();
    }
    bar = nullptr;
}

// A lamp that never gets warm: one alert after the time-out, naming the target and the reason,
// and the scanner is used all the same.
TEST_F(KrennScanTest, AScannerThatNeverGetsReadyIsReportedOnce)
{
    GeneralScanController::setReadyWait(1, 30);
    struct Case {
        const char* model;
        const char* reason;
    } cases[] = {
        {"UC630", "Logical unit is in process of becoming ready."},
        // No sense bytes while warming up: the sense key is all there is to tell.
        {"Astra 1200S", "Not ready"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.model);
        alerts.answer({AlertDefaultReturn});
        const int before = alerts.count();
        auto c = scanner(QLatin1String(k.model), {{QStringLiteral("WarmUp"), QStringLiteral("2147483647")}});
        ASSERT_NE(c, nullptr);
        ASSERT_EQ(alerts.count(), before + 1);
        EXPECT_EQ(alerts.last().message,
                  QStringLiteral("Scanner at SCSI Target 0 not ready after 1 seconds: ") + QLatin1String(k.reason));
        EXPECT_GT(c->maxResolution(), 0);
    }
}

// Stop while the scan waits for the lamp: the scan ends at once with null, the scanner is not
// started and no error is shown.
TEST_F(KrennScanTest, StopWhileTheLampWarmsUpEndsTheScan)
{
    auto c = scanner(QStringLiteral("Astra 1200S"), {{QStringLiteral("WarmUp"), QStringLiteral("50")}});
    ASSERT_NE(c, nullptr);
    c->setScanMode(grey);
    c->setResolution(150);
    setPageArea(*c, 0, 0, 100, 100);
    ASSERT_NE(c->scan(), nullptr); // warmed up at start-up; this SCAN turns the lamp off again
    BarController* bar = c->theBarController();
    StopWhenShown stopper(bar);
    tap()->clear();
    EXPECT_EQ(c->scan(), nullptr);
    EXPECT_FALSE(bar->isRunning());
    EXPECT_TRUE(commandsWith(opScan).isEmpty());
    EXPECT_TRUE(commandsWith(opSetWindow).isEmpty());
    EXPECT_LT(sleeps(*c).size(), 10);
    EXPECT_EQ(alerts.count(), 0);
    expectReleased();
}

// Without buffer status 100 000 bytes in blocks of 2 000 update the progress panel 40 times.
TEST_F(KrennScanTest, ReadingInBlocksUpdatesTheProgressFortyTimes)
{
    useSwitches({}, {{QStringLiteral("MaxTransferLenght"), QStringLiteral("2000")}});
    auto c = scanner(QStringLiteral("Vista-T630"));
    ASSERT_NE(c, nullptr);
    c->setScanMode(grey);
    c->setResolution(150);
    setPageArea(*c, 0, 0, 1000, 100);
    tap()->clear();
    ASSERT_NE(c->scan(), nullptr);
    EXPECT_EQ(intOf(c.get(), "maxReadMemory"), 2000);
    const auto reads = commandsWith(opRead);
    EXPECT_EQ(reads.size(), 50);
    for (const auto& read : reads)
        EXPECT_EQ(read.length, 2000u);
    EXPECT_EQ(intOf(c.get(), "progressUpdates"), 40);
    EXPECT_TRUE(commandsWith(opBufferStatus).isEmpty());
}

// A real space bar on the progress panel stops the scan after SCAN: carriage home, unit
// released, null.
TEST_F(KrennScanTest, StopSendsTheCarriageHomeAndReleases)
{
    for (const char* model : {"Astra 1200S", "Vista-T630"}) {
        SCOPED_TRACE(model);
        auto c = scanner(QLatin1String(model));
        ASSERT_NE(c, nullptr);
        c->setScanMode(grey);
        c->setResolution(150);
        setPageArea(*c, 0, 0, 300, 300);
        BarController* bar = c->theBarController();
        bar->setTitle(QStringLiteral("load"));
        StopWhenShown stopper(bar);
        tap()->clear();
        EXPECT_EQ(c->scan(), nullptr);
        EXPECT_FALSE(bar->isRunning());
        const auto all = tap()->commands();
        ASSERT_GE(all.size(), 3);
        EXPECT_EQ(std::uint8_t(all.at(all.size() - 2).cdb.at(0)), opObjectPosition);
        EXPECT_EQ(std::uint8_t(all.last().cdb.at(0)), opRelease);
        EXPECT_EQ(commandsWith(opScan).size(), 1);
        EXPECT_TRUE(commandsWith(opRead).isEmpty());
        expectReleased();
        EXPECT_EQ(alerts.count(), 0);
    }
}

// Injected faults during a 2 × 1 inch grey scan at 150 dpi (300 bytes a row, 150 rows), read in
// transfers of at most 3000 bytes.
TEST_F(KrennScanTest, FaultsEndAsTheDriverPromises)
{
    useSwitches({}, {{QStringLiteral("MaxTransferLenght"), QStringLiteral("3000")}});
    const QByteArray hardwareError = QByteArray::fromHex("700004000000000a00000000440000000000");
    auto fault = [](const char* kind, QVariantMap more) {
        more.insert(QStringLiteral("Kind"), QLatin1String(kind));
        return QVariantMap{{QStringLiteral("Faults"), QVariantList{more}}};
    };
    const QVariantMap onRead2{{QStringLiteral("Opcode"), QStringLiteral("Read10")},
                              {QStringLiteral("After"), QStringLiteral("2")}};
    auto with = [](QVariantMap map, const char* key, const QVariant& value) {
        map.insert(QLatin1String(key), value);
        return map;
    };
    struct Case {
        const char* name;
        const char* model;
        QVariantMap device;
        bool succeeds;
        int alerts;          // "Hardware Error occured !" answered Ok
        const char* logLine; // in the console, when not null
    } cases[] = {
        {"hardware error, buffer status", "Astra 1200S",
         with(fault("CheckCondition", with(onRead2, "Sense", hardwareError)), "BufferFill",
              QStringLiteral("9000")),
         false, 1, "Sense Code   44"},
        {"hardware error, blocks", "Vista-T630",
         fault("CheckCondition", with(onRead2, "Sense", hardwareError)), false, 1,
         "Sense Error in read_data"},
        {"empty read", "Vista-T630", fault("ShortRead", with(onRead2, "Bytes", QStringLiteral("0"))), false,
         0, "Receive 0 Bytes from Scanner instead of 3000"},
        {"short read", "Vista-T630", fault("ShortRead", with(onRead2, "Bytes", QStringLiteral("100"))), true,
         0, nullptr},
        {"short read, buffer status", "Astra 1200S",
         with(fault("ShortRead", with(onRead2, "Bytes", QStringLiteral("100"))), "BufferFill",
              QStringLiteral("9000")),
         true, 0, nullptr},
        // A busy scanner is asked again, as is a command after a unit attention.
        {"busy read", "Vista-T630", fault("Busy", onRead2), true, 0, nullptr},
        {"busy buffer status", "Astra 1200S",
         with(fault("Busy", {{QStringLiteral("Opcode"), QStringLiteral("GetDataBufferStatus")},
                             {QStringLiteral("After"), QStringLiteral("1")},
                             {QStringLiteral("Times"), QStringLiteral("3")}}),
              "BufferFill", QStringLiteral("9000")),
         true, 0, nullptr},
        {"busy scan", "Vista-T630", fault("Busy", {{QStringLiteral("Opcode"), QStringLiteral("Scan")}}), true,
         0, nullptr},
        {"unit attention on read", "Vista-T630", fault("UnitAttention", onRead2), true, 0, nullptr},
        {"unit attention on buffer status", "Astra 1200S",
         with(fault("UnitAttention", {{QStringLiteral("Opcode"), QStringLiteral("GetDataBufferStatus")},
                                      {QStringLiteral("After"), QStringLiteral("1")}}),
              "BufferFill", QStringLiteral("9000")),
         true, 0, nullptr},
        {"read stays busy", "Vista-T630", fault("Busy", with(onRead2, "Times", QStringLiteral("Always"))),
         false, 0, "SCSI : Error in read_data"},
        {"scanner gone on READ", "Vista-T630",
         fault("SelectionTimeout", with(onRead2, "Times", QStringLiteral("Always"))), false, 0, nullptr},
        {"unit attention", "Astra 1200S", fault("UnitAttention", {}), true, 0, nullptr},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        AlertScript script;
        for (int i = 0; i < k.alerts; ++i)
            script.answer(AlertDefaultReturn);
        auto c = scanner(QLatin1String(k.model), k.device);
        ASSERT_NE(c, nullptr);
        c->setScanMode(grey);
        c->setResolution(150);
        setPageArea(*c, 0, 0, 300, 150);
        const qsizetype before = consoleLines().size();
        auto rep = c->scan();
        const QStringList log = consoleLines().mid(before);
        EXPECT_EQ(rep != nullptr, k.succeeds);
        EXPECT_EQ(script.count(), k.alerts);
        EXPECT_EQ(script.unanswered(), 0);
        for (const AlertRecord& alert : script.alerts())
            EXPECT_EQ(alert.message, QStringLiteral("Hardware Error occured !"));
        if (k.logLine) {
            EXPECT_TRUE(log.contains(QLatin1String(k.logLine))) << qPrintable(log.join(u'\n'));
        }
        if (k.alerts == 0) {
            EXPECT_FALSE(log.contains(QStringLiteral("Sense Error in read_data")));
        }
        if (rep) {
            // Nothing lost: the whole picture arrived.
            for (int y = 0; y < 150; ++y)
                for (int x = 0; x < 300; ++x)
                    ASSERT_EQ(rep->bitmapData()[y * rep->bytesPerRow() + x], greyOf(page.pixel(x, y)))
                        << x << ", " << y;
        } else {
            EXPECT_FALSE(commandsWith(opObjectPosition).isEmpty());
        }
        EXPECT_FALSE(c->theBarController()->isRunning());
        expectReleased();
    }
}

// "Quit" on the hardware error alert asks the application to terminate; the scan itself still
// ends with the carriage home and the unit released.
TEST_F(KrennScanTest, QuitOnTheSenseReportTerminates)
{
    const QVariantMap device{
        {QStringLiteral("Faults"),
         QVariantList{QVariantMap{
             {QStringLiteral("Kind"), QStringLiteral("CheckCondition")},
             {QStringLiteral("Opcode"), QStringLiteral("Read10")},
             {QStringLiteral("Sense"), QByteArray::fromHex("700004000000000a00000000440000000000")}}}}};
    auto c = scanner(QStringLiteral("Vista-T630"), device);
    ASSERT_NE(c, nullptr);
    c->setScanMode(grey);
    c->setResolution(150);
    setPageArea(*c, 0, 0, 300, 150);
    alerts.answer(AlertAlternateReturn);
    EXPECT_EQ(c->scan(), nullptr);
    ASSERT_EQ(alerts.count(), 1);
    EXPECT_TRUE(Application::shared()->hasTerminated());
    Application::resetSharedForTesting();
    expectReleased();
}

// Reading without buffer status moves whole rows, at most the scanner's memory, and no more than
// "MaxTransferLenght" unless "NoMemoryLimit" is "Yes".
TEST_F(KrennScanTest, BlockSizeKeepsToMemoryAndTransferLimit)
{
    struct Case {
        const char* maxTransfer; // null: no entry
        const char* noMemoryLimit;
        int expected; // -1: the scanner's memory in whole rows of 1000 bytes
    } cases[] = {
        {nullptr, nullptr, 65000}, {"-5", nullptr, 65000}, {"4500", nullptr, 4000},
        {"4500", "Yes", -1},       {"500", nullptr, 1000},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(QStringLiteral("%1 %2")
                         .arg(QLatin1String(k.maxTransfer), QLatin1String(k.noMemoryLimit))
                         .toStdString());
        QVariantMap scsi;
        if (k.maxTransfer)
            scsi.insert(QStringLiteral("MaxTransferLenght"), QLatin1String(k.maxTransfer));
        if (k.noMemoryLimit)
            scsi.insert(QStringLiteral("NoMemoryLimit"), QLatin1String(k.noMemoryLimit));
        useSwitches({}, scsi);
        auto c = scanner(QStringLiteral("Vista-T630"));
        ASSERT_NE(c, nullptr);
        c->setScanMode(grey);
        c->setResolution(150);
        setPageArea(*c, 0, 0, 1000, 1000);
        ASSERT_EQ(intOf(c.get(), "getRealDataSize"), 1000 * 1000);
        const QByteArray inquiry = inquiryOf(c.get());
        const auto* m = reinterpret_cast<const unsigned char*>(inquiry.constData()) + 110;
        const int memory = int(m[0]) << 24 | int(m[1]) << 16 | int(m[2]) << 8 | int(m[3]);
        ASSERT_GT(memory, 65535) << "the case table needs a scanner with more memory than one transfer";
        EXPECT_EQ(intOf(c.get(), "maxReadMemory"),
                  k.expected < 0 ? std::min(memory, 1000 * 1000) / 1000 * 1000 : k.expected);
    }
}

// A three-pass scan that fails in the green pass (a READ that stays busy) leaves the colour selection at red,
// so the next scan starts with the red plane again.
TEST_F(KrennScanTest, AFailedGreenPassStartsTheNextScanWithRed)
{
    const QVariantMap device{
        {QStringLiteral("Faults"),
         QVariantList{QVariantMap{
             {QStringLiteral("Kind"), QStringLiteral("Busy")},
             {QStringLiteral("Opcode"), QStringLiteral("Read10")},
             {QStringLiteral("After"), QStringLiteral("1")},
             // the first try and every retry of one READ
             {QStringLiteral("Times"), QString::number(SCSIScannerGeneral::busyRetries() + 1)}}}}};
    auto c = scanner(QStringLiteral("Vista-T630"), device);
    ASSERT_NE(c, nullptr);
    c->setScanMode(colour);
    c->setResolution(150);
    setPageArea(*c, 100, 240, 300, 150);
    EXPECT_EQ(c->scan(), nullptr);
    EXPECT_EQ(commandsWith(opSetWindow).size(), 2);
    expectReleased();

    tap()->clear();
    auto rep = c->scan();
    ASSERT_NE(rep, nullptr);
    const auto windows = commandsWith(opSetWindow);
    ASSERT_EQ(windows.size(), 3);
    EXPECT_EQ(std::uint8_t(windows.first().dataOut.at(49)), 0x80);
    // The red patch: full red in the red plane, nothing in the others.
    EXPECT_EQ(rep->bitmapData()[0], 255);
    EXPECT_EQ(rep->bitmapData()[rep->bytesPerPlane()], 0);
    EXPECT_EQ(rep->bitmapData()[2 * rep->bytesPerPlane()], 0);
}

// A scanner reset just before SCAN has lost its reservation and its window: the driver gives it
// both again before SCAN is repeated, and the picture is the one asked for.
TEST_F(KrennScanTest, AResetBeforeScanGetsTheWindowAgain)
{
    const QVariantMap device{
        {QStringLiteral("Faults"),
         QVariantList{QVariantMap{{QStringLiteral("Kind"), QStringLiteral("UnitAttention")},
                                  {QStringLiteral("Opcode"), QStringLiteral("Scan")}}}}};
    auto c = scanner(QStringLiteral("Vista-T630"), device);
    ASSERT_NE(c, nullptr);
    c->setScanMode(grey);
    c->setResolution(150);
    setPageArea(*c, 30, 40, 200, 100);
    tap()->clear();
    auto rep = c->scan();
    ASSERT_NE(rep, nullptr);
    QList<std::uint8_t> sequence;
    for (const CommandTap::Command& command : tap()->commands()) {
        const auto op = std::uint8_t(command.cdb.at(0));
        if (op == opReserve || op == opSetWindow || op == opScan)
            sequence.append(op);
    }
    EXPECT_EQ(sequence,
              (QList<std::uint8_t>{opReserve, opSetWindow, opScan, opReserve, opSetWindow, opScan}));
    const auto windows = commandsWith(opSetWindow);
    ASSERT_EQ(windows.size(), 2);
    EXPECT_EQ(windows.at(0).dataOut, windows.at(1).dataOut);
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 200; ++x)
            ASSERT_EQ(rep->bitmapData()[y * rep->bytesPerRow() + x], greyOf(page.pixel(30 + x, 40 + y)))
                << x << ", " << y;
    EXPECT_TRUE(consoleLines().contains(QStringLiteral("SCSI-Target 0 was reset (unit attention)")));
}
