#include "tests/prefs/PrefsFixture.h"

#include "app/foundation/BarController.h"
#include "app/mainwindow/MainWindowController.h"
#include "app/scanner/GeneralScanController.h"
#include "app/shell/AppController.h"
#include "emulator/EmulatedBus.h"
#include "emulator/EmulatedUmaxScanner.h"
#include "platform/app/Application.h"
#include "platform/aspi/AspiLayer.h"
#include "platform/bundle/Bundle.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/pasteboard/ServiceDescription.h"

#include <QDir>
#include <QMetaObject>

namespace {

constexpr int scannerTarget = 2;

} // namespace

PrefsFixture::PrefsFixture() : m_savedPollInterval(BarController::pollInterval()) {}

PrefsFixture::~PrefsFixture() = default;

void PrefsFixture::SetUp()
{
    Application::resetSharedForTesting();
    UserDefaults::standardUserDefaults().removePersistentDomainForName(UserDefaults::processName());
    QDir(ServiceDescription::userLibraryFolder()).removeRecursively();
    BarController::setPollInterval(0);
    m_pagePath =
        Bundle::mainBundle()->pathForResourceOfType(QStringLiteral("sample-page"), QStringLiteral("tiff"));
    ASSERT_FALSE(m_pagePath.isEmpty()) << "sample-page.tiff is not in Resources/";
}

void PrefsFixture::TearDown()
{
    if (Application* application = Application::shared())
        application->setDelegate(nullptr);
    m_controller.reset();
    m_device = nullptr;
    Application::resetSharedForTesting();
    AspiLayer::reset();
    BarController::setPollInterval(m_savedPollInterval);
}

bool PrefsFixture::launch()
{
    const QVariantMap device{{QStringLiteral("Target"), QString::number(scannerTarget)},
                             {QStringLiteral("Type"), QStringLiteral("UmaxScanner")},
                             {QStringLiteral("Model"), QStringLiteral("Astra 1200S")},
                             {QStringLiteral("Bed"), m_pagePath}};
    const QVariantMap adapter{{QStringLiteral("Name"), QStringLiteral("Preferences bus")},
                              {QStringLiteral("Devices"), QVariantList{device}}};
    QString reason;
    std::unique_ptr<EmulatedBus> bus = EmulatedBus::fromDescription(
        QVariantMap{{QStringLiteral("Adapters"), QVariantList{adapter}}}, QDir::tempPath(), &reason);
    EXPECT_TRUE(bus) << qPrintable(reason);
    if (!bus)
        return false;
    m_device = dynamic_cast<EmulatedUmaxScanner*>(bus->device(0, scannerTarget));
    AspiLayer::setBackend(std::move(bus));

    m_controller = std::make_unique<AppController>(0);
    Application* application = Application::shared();
    application->setDelegate(m_controller.get());
    application->setFilesToOpen({});
    application->finishLaunching();
    EXPECT_NE(scanner(), nullptr);
    EXPECT_NE(window(), nullptr);
    EXPECT_NE(prefs(), nullptr);
    if (!scanner() || !window() || !prefs())
        return false;
    // The lamp and readiness waits are recorded, not slept.
    EXPECT_TRUE(
        QMetaObject::invokeMethod(scanner(), "setRecordSleeps", Qt::DirectConnection, Q_ARG(bool, true)));
    alerts.clear();
    return true;
}

void PrefsFixture::terminate()
{
    if (m_controller)
        m_controller->doTerminate();
    if (Application* application = Application::shared())
        application->setDelegate(nullptr);
    m_controller.reset();
    m_device = nullptr;
    Application::resetSharedForTesting();
    AspiLayer::reset();
}

bool PrefsFixture::restart()
{
    terminate();
    return launch();
}

MainWindowController* PrefsFixture::window() const
{
    return m_controller ? m_controller->mainWindowController() : nullptr;
}

GeneralScanController* PrefsFixture::scanner() const
{
    return m_controller ? m_controller->scanController() : nullptr;
}

PrefController* PrefsFixture::prefs() const
{
    return m_controller ? m_controller->preferencesController() : nullptr;
}

const UmaxWindow* PrefsFixture::sentWindow() const
{
    if (!m_device || m_device->windows().empty()) {
        ADD_FAILURE() << "the scanner was given no window";
        return nullptr;
    }
    return &m_device->windows().front();
}

QStringList PrefsFixture::alertMessages() const
{
    QStringList messages;
    for (const AlertRecord& alert : alerts.alerts())
        messages.append(alert.message);
    return messages;
}
