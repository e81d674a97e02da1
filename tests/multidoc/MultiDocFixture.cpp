/*
 * Starts the whole program against an emulated scanner and gives tests short ways to work its
 * multi-page panel and read the results. launch() draws the sheets, writes them as TIFF files and
 * puts their paths into the scanner's bus entry; makeBus() then builds the bus from that entry and
 * start() runs the program on it. The entry is kept, so restart() can repeat the last two steps,
 * and launch() must have come first. The drawn pictures are kept too, for comparison with the
 * scanned pages.
 */
#include "tests/multidoc/MultiDocFixture.h"

#include "app/mainwindow/MainWindowController.h"
#include "app/output/OutputControl.h"
#include "app/output/RepOutputControl.h"
#include "app/prefs/MultiDocController.h"
#include "app/shell/AppController.h"
#include "emulator/EmulatedBus.h"
#include "emulator/EmulatedUmaxScanner.h"
#include "platform/image/BitmapImageRep.h"
#include "platform/image/ColorSpaceNames.h"
#include "platform/image/Image.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QFile>

namespace {

constexpr int scannerTarget = 2;
constexpr int sheetSide = 150; // pixels: one inch at 150 dpi
constexpr int colourMode = 3;  // Line Art, Dither, Grayscale, Color

} // namespace

QImage rgbOf(const QImage& image)
{
    return image.convertToFormat(QImage::Format_RGB32);
}

// Each channel depends on place and sheet number, so a swapped, shifted or turned page shows up.
// For n = 1, x = 10, y = 20 the colour is red 70 + 60 = 130, green 100 + 30 = 130, blue 30 + 90 =
// 120; the mask wraps larger sums to 0 to 255.
QImage MultiDocFixture::sheetPicture(int n)
{
    QImage picture(sheetSide, sheetSide, QImage::Format_RGB32);
    for (int y = 0; y < sheetSide; ++y) {
        for (int x = 0; x < sheetSide; ++x)
            picture.setPixel(x, y, qRgb((x * 7 + n * 60) & 0xFF, (y * 5 + n * 30) & 0xFF, ((x ^ y) + n * 90) & 0xFF));
    }
    return picture;
}

MultiDocFixture::MultiDocFixture() = default;

MultiDocFixture::~MultiDocFixture() = default;

void MultiDocFixture::SetUp()
{
    ASSERT_TRUE(folder.isValid());
    ASSERT_TRUE(m_program.prepare());
}

void MultiDocFixture::TearDown()
{
    m_program.finish();
}

bool MultiDocFixture::launch(int sheetCount, const QVariantMap& keys)
{
    QVariantList tray;
    // Draws only sheets not made by an earlier call: after launch(1), launch(3) adds the second
    // and third.
    for (int n = m_sheets.size(); n < sheetCount; ++n) {
        const QImage picture = (sheetMaker ? sheetMaker(n) : sheetPicture(n)).convertToFormat(QImage::Format_RGB32);
        auto rep = BitmapImageRep::create(sheetSide, sheetSide, 8, 3, false, false, NSCalibratedRGBColorSpace);
        for (int y = 0; y < sheetSide; ++y) {
            // Rows are found through bytesPerRow(), since a row may be longer than its 3 × 150
            // bytes of pixels.
            std::uint8_t* row = rep->bitmapData() + y * rep->bytesPerRow();
            for (int x = 0; x < sheetSide; ++x) {
                const QRgb c = picture.pixel(x, y);
                row[3 * x] = std::uint8_t(qRed(c));
                row[3 * x + 1] = std::uint8_t(qGreen(c));
                row[3 * x + 2] = std::uint8_t(qBlue(c));
            }
        }
        // 72 points are one inch, so 150 pixels make 150 dpi. Set before the TIFF data is made
        // from the rep.
        rep->setSize(QSizeF(72, 72));
        const QString path = folder.filePath(QStringLiteral("sheet-%1.tiff").arg(n + 1));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly) && file.write(rep->TIFFRepresentation()) > 0);
        m_sheets.append(picture);
        m_sheetPaths.append(path);
    }
    for (int n = 0; n < sheetCount; ++n)
        tray.append(m_sheetPaths.at(n));
    m_device_keys = QVariantMap{{QStringLiteral("Model"), QStringLiteral("VISTA-S6E")},
                                {QStringLiteral("Bed"), m_program.pagePath()},
                                {QStringLiteral("DocumentFeeder"), QStringLiteral("YES")},
                                {QStringLiteral("FeederPages"), tray}};
    // Inserted last, so the caller's keys win over the defaults above.
    m_device_keys.insert(keys);
    // compare() gives 0 for equal strings, so the tray is removed when the feeder is exactly "NO".
    if (!m_device_keys.value(QStringLiteral("DocumentFeeder")).toString().compare(QStringLiteral("NO")))
        m_device_keys.remove(QStringLiteral("FeederPages"));
    return makeBus() && start();
}

bool MultiDocFixture::makeBus()
{
    // Works on a copy; target and type are set last and can't be changed through the keys of
    // launch().
    QVariantMap device = m_device_keys;
    device.insert(QStringLiteral("Target"), QString::number(scannerTarget));
    device.insert(QStringLiteral("Type"), QStringLiteral("UmaxScanner"));
    EmulatedBus* bus = m_program.useBus(QStringLiteral("Feeder bus"), {device}, folder.path());
    // Looked up for every new bus, as the device of the previous one must not be used after a
    // restart.
    m_device = bus ? dynamic_cast<EmulatedUmaxScanner*>(bus->device(0, scannerTarget)) : nullptr;
    return bus != nullptr;
}

bool MultiDocFixture::start()
{
    if (!m_program.start())
        return false;
    EXPECT_NE(multiDoc(), nullptr);
    if (!multiDoc())
        return false;
    // The lamp and readiness waits are recorded, not slept.
    m_program.recordSleeps();
    // Cleared last, so alerts from starting up don't count in a test.
    alerts.clear();
    return true;
}

bool MultiDocFixture::restart()
{
    m_program.terminate();
    return makeBus() && start();
}

MultiDocController* MultiDocFixture::multiDoc() const
{
    return app() ? app()->multiDocController() : nullptr;
}

void MultiDocFixture::choose(int choice)
{
    multiDoc()->makeKeyAndOrderFront(nullptr);
    QAbstractButton* button = multiDoc()->multiDocRadio()->button(choice);
    // A failed ASSERT leaves only this function; the calling test goes on.
    ASSERT_NE(button, nullptr);
    button->click();
}

void MultiDocFixture::useSheetArea()
{
    window()->scanModeChanged(colourMode);
    window()->resolutionChanged(150);
    // One inch at 150 dpi gives 150 × 150 pixels, the size of a sheet picture.
    QRectF rect(0, 0, 1, 1);
    window()->scanWindowRectChanged(rect);
}

int MultiDocFixture::windowCount() const
{
    return output() ? int(output()->imageWindows().size()) : 0;
}

QList<QImage> MultiDocFixture::windowPages(int window) const
{
    QList<QImage> pages;
    const QList<QWidget*> windows = output()->imageWindows();
    // A window number past the end gives an empty list, but output() must exist.
    if (window >= windows.size())
        return pages;
    const std::shared_ptr<Image> image = output()->imageOfWindow(windows.at(window));
    for (const auto& page : image->pages())
        pages.append(rgbOf(page->toQImage()));
    return pages;
}

QStringList MultiDocFixture::alertMessages() const
{
    QStringList messages;
    for (const AlertRecord& alert : alerts.alerts())
        messages.append(alert.message + (alert.informativeText.isEmpty() ? QString() : QStringLiteral(" / ") + alert.informativeText));
    return messages;
}
