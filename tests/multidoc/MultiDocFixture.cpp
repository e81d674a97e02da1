#include "tests/multidoc/MultiDocFixture.h"

#include "app/foundation/BarController.h"
#include "app/mainwindow/MainWindowController.h"
#include "app/output/OutputControl.h"
#include "app/output/RepOutputControl.h"
#include "app/prefs/MultiDocController.h"
#include "app/scanner/GeneralScanController.h"
#include "app/shell/AppController.h"
#include "emulator/EmulatedBus.h"
#include "emulator/EmulatedUmaxScanner.h"
#include "platform/app/Application.h"
#include "platform/aspi/AspiLayer.h"
#include "platform/bundle/Bundle.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/image/BitmapImageRep.h"
#include "platform/image/ColorSpaceNames.h"
#include "platform/image/Image.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QFile>
#include <QMetaObject>

namespace {

constexpr int scannerTarget = 2;
constexpr int sheetSide = 150; // pixels: one inch at 150 dpi
constexpr int colourMode = 3;  // Line Art, Dither, Grayscale, Color

} // namespace

QImage rgbOf(const QImage& image)
{
    return image.convertToFormat(QImage::Format_RGB32);
}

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
    Application::resetSharedForTesting();
    UserDefaults::standardUserDefaults().removePersistentDomainForName(UserDefaults::processName());
    m_savedPollInterval = BarController::pollInterval();
    BarController::setPollInterval(0);
    m_pagePath =
        Bundle::mainBundle()->pathForResourceOfType(QStringLiteral("sample-page"), QStringLiteral("tiff"));
    ASSERT_FALSE(m_pagePath.isEmpty()) << "sample-page.tiff is not in Resources/";
}

void MultiDocFixture::TearDown()
{
    if (Application* application = Application::shared())
        application->setDelegate(nullptr);
    m_controller.reset();
    Application::resetSharedForTesting();
    AspiLayer::reset();
    BarController::setPollInterval(m_savedPollInterval);
}

bool MultiDocFixture::launch(int sheetCount, const QVariantMap& keys)
{
    QVariantList tray;
    for (int n = m_sheets.size(); n < sheetCount; ++n) {
        const QImage picture = (sheetMaker ? sheetMaker(n) : sheetPicture(n)).convertToFormat(QImage::Format_RGB32);
        auto rep = BitmapImageRep::create(sheetSide, sheetSide, 8, 3, false, false, NSCalibratedRGBColorSpace);
        for (int y = 0; y < sheetSide; ++y) {
            std::uint8_t* row = rep->bitmapData() + y * rep->bytesPerRow();
            for (int x = 0; x < sheetSide; ++x) {
                const QRgb c = picture.pixel(x, y);
                row[3 * x] = std::uint8_t(qRed(c));
                row[3 * x + 1] = std::uint8_t(qGreen(c));
                row[3 * x + 2] = std::uint8_t(qBlue(c));
            }
        }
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
                                {QStringLiteral("Bed"), m_pagePath},
                                {QStringLiteral("DocumentFeeder"), QStringLiteral("YES")},
                                {QStringLiteral("FeederPages"), tray}};
    m_device_keys.insert(keys);
    if (!m_device_keys.value(QStringLiteral("DocumentFeeder")).toString().compare(QStringLiteral("NO")))
        m_device_keys.remove(QStringLiteral("FeederPages"));
    return makeBus() && start();
}

bool MultiDocFixture::makeBus()
{
    QVariantMap device = m_device_keys;
    device.insert(QStringLiteral("Target"), QString::number(scannerTarget));
    device.insert(QStringLiteral("Type"), QStringLiteral("UmaxScanner"));
    const QVariantMap adapter{{QStringLiteral("Name"), QStringLiteral("Feeder bus")},
                              {QStringLiteral("Devices"), QVariantList{device}}};
    QString reason;
    std::unique_ptr<EmulatedBus> bus = EmulatedBus::fromDescription(
        QVariantMap{{QStringLiteral("Adapters"), QVariantList{adapter}}}, folder.path(), &reason);
    EXPECT_TRUE(bus) << qPrintable(reason);
    if (!bus)
        return false;
    m_device = dynamic_cast<EmulatedUmaxScanner*>(bus->device(0, scannerTarget));
    AspiLayer::setBackend(std::move(bus));
    return true;
}

bool MultiDocFixture::start()
{
    m_controller = std::make_unique<AppController>(0);
    Application* application = Application::shared();
    application->setDelegate(m_controller.get());
    application->setFilesToOpen({});
    application->finishLaunching();
    EXPECT_NE(scanner(), nullptr);
    EXPECT_NE(window(), nullptr);
    EXPECT_NE(multiDoc(), nullptr);
    if (!scanner() || !window() || !multiDoc())
        return false;
    // The lamp and readiness waits are recorded, not slept.
    EXPECT_TRUE(
        QMetaObject::invokeMethod(scanner(), "setRecordSleeps", Qt::DirectConnection, Q_ARG(bool, true)));
    alerts.clear();
    return true;
}

bool MultiDocFixture::restart()
{
    m_controller->doTerminate();
    Application::shared()->setDelegate(nullptr);
    m_controller.reset();
    Application::resetSharedForTesting();
    AspiLayer::reset();
    return makeBus() && start();
}

MainWindowController* MultiDocFixture::window() const
{
    return m_controller ? m_controller->mainWindowController() : nullptr;
}

GeneralScanController* MultiDocFixture::scanner() const
{
    return m_controller ? m_controller->scanController() : nullptr;
}

RepOutputControl* MultiDocFixture::output() const
{
    return m_controller ? m_controller->outputController() : nullptr;
}

MultiDocController* MultiDocFixture::multiDoc() const
{
    return m_controller ? m_controller->multiDocController() : nullptr;
}

void MultiDocFixture::choose(int choice)
{
    multiDoc()->makeKeyAndOrderFront(nullptr);
    QAbstractButton* button = multiDoc()->multiDocRadio()->button(choice);
    ASSERT_NE(button, nullptr);
    button->click();
}

void MultiDocFixture::useSheetArea()
{
    window()->scanModeChanged(colourMode);
    window()->resolutionChanged(150);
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
