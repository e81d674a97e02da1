/*
 * Starts the program under test on an emulated bus with one scanner and shuts it down again.
 * SetUp() only prepares; a test calls launch(), which puts up the bus before starting the program.
 * The device pointer is borrowed from that bus, so launch() sets it and each shut-down clears it.
 */
#include "tests/prefs/PrefsFixture.h"

#include "app/shell/AppController.h"
#include "emulator/EmulatedBus.h"
#include "emulator/EmulatedUmaxScanner.h"
#include "platform/pasteboard/ServiceDescription.h"

#include <QDir>

namespace {

constexpr int scannerTarget = 2;

} // namespace

PrefsFixture::PrefsFixture() = default;

PrefsFixture::~PrefsFixture() = default;

void PrefsFixture::SetUp()
{
    ASSERT_TRUE(m_program.prepare());
    QDir(ServiceDescription::userLibraryFolder()).removeRecursively();
}

void PrefsFixture::TearDown()
{
    m_program.finish();
    m_device = nullptr;
}

bool PrefsFixture::launch()
{
    const QVariantMap device{{QStringLiteral("Target"), QString::number(scannerTarget)},
                             {QStringLiteral("Type"), QStringLiteral("UmaxScanner")},
                             {QStringLiteral("Model"), QStringLiteral("Astra 1200S")},
                             {QStringLiteral("Bed"), m_program.pagePath()}};
    EmulatedBus* bus = m_program.useBus(QStringLiteral("Preferences bus"), {device}, QDir::tempPath());
    if (!bus)
        return false;
    // Null when the device on that target is of another type; sentWindow() then reports a failure.
    m_device = dynamic_cast<EmulatedUmaxScanner*>(bus->device(0, scannerTarget));

    if (!m_program.start())
        return false;
    // gtest's ASSERT macros need a void function, so the failure is recorded here and false
    // returned below.
    EXPECT_NE(prefs(), nullptr);
    if (!prefs())
        return false;
    // The lamp and readiness waits are recorded, not slept.
    m_program.recordSleeps();
    // Drops alerts raised while starting, so a test sees those it caused itself.
    alerts.clear();
    return true;
}

void PrefsFixture::terminate()
{
    m_program.terminate();
    m_device = nullptr;
}

bool PrefsFixture::restart()
{
    terminate();
    return launch();
}

PrefController* PrefsFixture::prefs() const
{
    return app() ? app()->preferencesController() : nullptr;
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
