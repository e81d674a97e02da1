/*
 * Runs the application inside a test against an emulated bus. prepare() resets shared state,
 * useBus() installs the devices, start() launches, and stop() takes it all down again. terminate()
 * goes through the controller's own quit path first, and finish() also restores the poll interval.
 */
#include "tests/support/LaunchedProgram.h"

#include "app/foundation/BarController.h"
#include "app/mainwindow/MainWindowController.h"
#include "app/scanner/GeneralScanController.h"
#include "app/shell/AppController.h"
#include "emulator/EmulatedBus.h"
#include "platform/app/Application.h"
#include "platform/aspi/AspiLayer.h"
#include "platform/bundle/Bundle.h"
#include "platform/defaults/UserDefaults.h"
#include "tests/support/OneAdapterBus.h"

#include <QMetaObject>
#include <gtest/gtest.h>

// Saved here too, so that finish() without prepare() puts back a real value.
LaunchedProgram::LaunchedProgram() : m_savedPollInterval(BarController::pollInterval()) {}

LaunchedProgram::~LaunchedProgram() = default;

bool LaunchedProgram::prepare()
{
    Application::resetSharedForTesting();
    // Settings left by an earlier run would otherwise affect this launch.
    UserDefaults::standardUserDefaults().removePersistentDomainForName(UserDefaults::processName());
    m_savedPollInterval = BarController::pollInterval();
    BarController::setPollInterval(0);
    m_pagePath =
        Bundle::mainBundle()->pathForResourceOfType(QStringLiteral("sample-page"), QStringLiteral("tiff"));
    EXPECT_FALSE(m_pagePath.isEmpty()) << "sample-page.tiff is not in Resources/";
    return !m_pagePath.isEmpty();
}

void LaunchedProgram::finish()
{
    stop();
    BarController::setPollInterval(m_savedPollInterval);
}

EmulatedBus* LaunchedProgram::useBus(const QString& name, const QVariantList& devices, const QString& folder)
{
    std::unique_ptr<EmulatedBus> bus = OneAdapterBus::make(name, devices, folder);
    // Taken before ownership moves to the ASPI layer; the caller must not delete it. It is null
    // when no bus could be made, and the backend then stays as it was.
    EmulatedBus* used = bus.get();
    if (bus)
        AspiLayer::setBackend(std::move(bus));
    return used;
}

bool LaunchedProgram::start()
{
    m_controller = std::make_unique<AppController>(0);
    Application* application = Application::shared();
    // The delegate has to be in place before finishLaunching(), which the checks below expect to
    // have produced a scanner and a window.
    application->setDelegate(m_controller.get());
    application->setFilesToOpen({});
    application->finishLaunching();
    EXPECT_NE(scanner(), nullptr);
    EXPECT_NE(window(), nullptr);
    return scanner() && window();
}

void LaunchedProgram::terminate()
{
    if (m_controller)
        m_controller->doTerminate();
    stop();
}

void LaunchedProgram::stop()
{
    // The application is detached before the controller is destroyed, so it never holds a dangling
    // delegate. Calling stop() again, as finish() does after terminate(), finds an empty
    // controller.
    if (Application* application = Application::shared())
        application->setDelegate(nullptr);
    m_controller.reset();
    Application::resetSharedForTesting();
    AspiLayer::reset();
}

void LaunchedProgram::recordSleeps()
{
    EXPECT_TRUE(
        QMetaObject::invokeMethod(scanner(), "setRecordSleeps", Qt::DirectConnection, Q_ARG(bool, true)));
}

MainWindowController* LaunchedProgram::window() const
{
    // Null before start() and after stop(), as are scanner() and output().
    return m_controller ? m_controller->mainWindowController() : nullptr;
}

GeneralScanController* LaunchedProgram::scanner() const
{
    return m_controller ? m_controller->scanController() : nullptr;
}

RepOutputControl* LaunchedProgram::output() const
{
    return m_controller ? m_controller->outputController() : nullptr;
}
