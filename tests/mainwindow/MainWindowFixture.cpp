#include "tests/mainwindow/MainWindowFixture.h"

#include "app/foundation/BarController.h"
#include "app/mainwindow/MainWindowController.h"
#include "app/scanner/GeneralScanController.h"
#include "app/shell/AppController.h"
#include "emulator/EmulatedBus.h"
#include "platform/app/Application.h"
#include "platform/aspi/AspiLayer.h"
#include "platform/bundle/Bundle.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/image/BitmapImageRep.h"

#include <QDir>
#include <QMetaObject>

namespace {

constexpr int scannerTarget = 2;

} // namespace

int greyOf(unsigned int rgb)
{
    return (299 * qRed(rgb) + 587 * qGreen(rgb) + 114 * qBlue(rgb) + 500) / 1000;
}

MainWindowFixture::MainWindowFixture() = default;

MainWindowFixture::~MainWindowFixture() = default;

void MainWindowFixture::SetUp()
{
    Application::resetSharedForTesting();
    UserDefaults::standardUserDefaults().removePersistentDomainForName(UserDefaults::processName());
    m_savedPollInterval = BarController::pollInterval();
    BarController::setPollInterval(0);
    m_pagePath =
        Bundle::mainBundle()->pathForResourceOfType(QStringLiteral("sample-page"), QStringLiteral("tiff"));
    ASSERT_FALSE(m_pagePath.isEmpty()) << "sample-page.tiff is not in Resources/";
    const auto pages = BitmapImageRep::imageRepsWithContentsOfFile(m_pagePath);
    ASSERT_EQ(pages.size(), 1);
    page = pages.first()->toQImage().convertToFormat(QImage::Format_RGB32);
}

void MainWindowFixture::TearDown()
{
    if (Application* application = Application::shared())
        application->setDelegate(nullptr);
    m_controller.reset();
    Application::resetSharedForTesting();
    AspiLayer::reset();
    BarController::setPollInterval(m_savedPollInterval);
}

bool MainWindowFixture::launch(const QVariantList& faults)
{
    QVariantMap device{{QStringLiteral("Target"), QString::number(scannerTarget)},
                       {QStringLiteral("Type"), QStringLiteral("UmaxScanner")},
                       {QStringLiteral("Model"), QStringLiteral("Astra 1200S")},
                       {QStringLiteral("Bed"), m_pagePath}};
    if (!faults.isEmpty())
        device.insert(QStringLiteral("Faults"), faults);
    const QVariantMap adapter{{QStringLiteral("Name"), QStringLiteral("Main window bus")},
                              {QStringLiteral("Devices"), QVariantList{device}}};
    QString reason;
    std::unique_ptr<EmulatedBus> bus = EmulatedBus::fromDescription(
        QVariantMap{{QStringLiteral("Adapters"), QVariantList{adapter}}}, QDir::tempPath(), &reason);
    EXPECT_TRUE(bus) << qPrintable(reason);
    if (!bus)
        return false;
    AspiLayer::setBackend(std::move(bus));
    if (!start())
        return false;
    // The lamp and readiness waits are recorded, not slept.
    EXPECT_TRUE(
        QMetaObject::invokeMethod(scanner(), "setRecordSleeps", Qt::DirectConnection, Q_ARG(bool, true)));
    return true;
}

bool MainWindowFixture::launchImageFileScanner()
{
    const QVariantMap adapter{{QStringLiteral("Name"), QStringLiteral("Empty bus")},
                              {QStringLiteral("Devices"), QVariantList{}}};
    QString reason;
    std::unique_ptr<EmulatedBus> bus = EmulatedBus::fromDescription(
        QVariantMap{{QStringLiteral("Adapters"), QVariantList{adapter}}}, QDir::tempPath(), &reason);
    EXPECT_TRUE(bus) << qPrintable(reason);
    if (!bus)
        return false;
    AspiLayer::setBackend(std::move(bus));
    UserDefaults::standardUserDefaults().setObjectForKey(m_pagePath, QStringLiteral("MockimageFilePath"));
    auto previous = answer;
    answer = [](const AlertRecord& alert) {
        return int(alert.message == QLatin1String("No Scanner Found, Retry ?") ? AlertOtherReturn
                                                                               : AlertDefaultReturn);
    };
    const bool started = start();
    answer = previous;
    return started;
}

bool MainWindowFixture::start()
{
    m_controller = std::make_unique<AppController>(0);
    Application* application = Application::shared();
    application->setDelegate(m_controller.get());
    application->setFilesToOpen({});
    application->finishLaunching();
    EXPECT_NE(scanner(), nullptr);
    EXPECT_NE(window(), nullptr);
    if (!scanner() || !window())
        return false;
    alerts.clear();
    return true;
}

MainWindowController* MainWindowFixture::window() const
{
    return m_controller ? m_controller->mainWindowController() : nullptr;
}

GeneralScanController* MainWindowFixture::scanner() const
{
    return m_controller ? m_controller->scanController() : nullptr;
}

RepOutputControl* MainWindowFixture::output() const
{
    return m_controller ? m_controller->outputController() : nullptr;
}

void MainWindowFixture::useGreyArea(int dpi, int x0, int y0, int w, int h)
{
    window()->scanModeChanged(grey);
    window()->resolutionChanged(dpi);
    QRectF rect(x0 / pageDpi, y0 / pageDpi, w / pageDpi, h / pageDpi);
    window()->scanWindowRectChanged(rect);
}

QStringList MainWindowFixture::alertMessages() const
{
    QStringList messages;
    for (const AlertRecord& alert : alerts.alerts())
        messages.append(alert.message);
    return messages;
}

QVariantMap MainWindowFixture::scanFault(int after, const QString& times)
{
    return QVariantMap{
        {QStringLiteral("Kind"), QStringLiteral("CheckCondition")},
        {QStringLiteral("Opcode"), QStringLiteral("Scan")},
        {QStringLiteral("After"), QString::number(after)},
        {QStringLiteral("Times"), times},
        {QStringLiteral("Sense"), QByteArray::fromHex("700004000000000a00000000440000000000")}};
}
