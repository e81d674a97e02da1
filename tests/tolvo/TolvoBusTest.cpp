/*
 * Builds an emulated bus, puts a command tap in front of it and hands both to the ASPI layer,
 * where the driver's commands arrive. A test calls useDevices() before it asks for a controller,
 * and TearDown() undoes the shared state.
 */
#include "tests/tolvo/TolvoBusTest.h"

#include "emulator/EmulatedBus.h"
#include "platform/aspi/AspiLayer.h"
#include "platform/bundle/Bundle.h"
#include "tests/support/OneAdapterBus.h"

void TolvoBusTest::SetUp()
{
    m_console.emplace();
    m_driver.find();
    m_waits.emplace();
}

void TolvoBusTest::TearDown()
{
    m_waits.reset();
    m_console.reset();
    AspiLayer::reset();
    Bundle::setMainBundlePath({});
    // The tap belongs to the ASPI layer and the bus to the tap, so these plain pointers must not
    // be used after the reset above.
    m_tap = nullptr;
    m_bus = nullptr;
}

EmulatedDevice* TolvoBusTest::device(int target) const
{
    return m_bus ? m_bus->device(0, target) : nullptr;
}

QString TolvoBusTest::pagePath()
{
    return QStringLiteral(PICTORIN_SOURCE_DIR "/resources/sample-page.tiff");
}

QVariantMap TolvoBusTest::agfa(int target, const QString& model, const QVariantMap& extra)
{
    return OneAdapterBus::device(QStringLiteral("AgfaScanner"), target, model, extra);
}

bool TolvoBusTest::useDevices(const QVariantList& devices)
{
    std::unique_ptr<EmulatedBus> bus = OneAdapterBus::make(QStringLiteral("Tolvo bus"), devices,
                                                           QStringLiteral(PICTORIN_SOURCE_DIR "/tests/tolvo"));
    if (!bus)
        return false;
    // The address is kept before the bus moves into the tap, as `bus` is null afterwards.
    m_bus = bus.get();
    auto tap = std::make_unique<CommandTap>(std::move(bus));
    m_tap = tap.get();
    AspiLayer::setBackend(std::move(tap));
    return true;
}

void TolvoBusTest::useScsiSwitches(const QVariantMap& scsi)
{
    ASSERT_NE(newController(), nullptr);
    m_switches.use({{QStringLiteral("SCSI"), scsi}});
}

int TolvoBusTest::modeWithCode(GeneralScanController& c, int code)
{
    // maxScanMode() is itself a valid index, so the loop includes it. If two modes share a code,
    // the lower index is returned.
    for (int mode = 0; mode <= c.maxScanMode(); ++mode) {
        if (c.scanModeCodeFor(mode) == code)
            return mode;
    }
    return -1;
}

bool TolvoBusTest::consoleHas(const QString& text) const
{
    for (const QString& line : consoleLines()) {
        if (line.contains(text))
            return true;
    }
    return false;
}
