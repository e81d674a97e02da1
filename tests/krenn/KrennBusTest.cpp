/*
 * Sets up and takes down the emulated bus around one test. useDevices() wraps the bus in a
 * CommandTap and hands it to AspiLayer, keeping a plain pointer for reading the commands; a later
 * call replaces both. TearDown() resets the layer that owns the tap and clears that pointer.
 */
#include "tests/krenn/KrennBusTest.h"

#include "emulator/EmulatedBus.h"
#include "platform/aspi/AspiLayer.h"
#include "platform/bundle/Bundle.h"
#include "tests/support/OneAdapterBus.h"

#include <QDir>
#include <QMetaObject>
#include <utility>

void KrennBusTest::SetUp()
{
    m_console.emplace();
    m_driver.find();
    m_waits.emplace();
}

void KrennBusTest::TearDown()
{
    m_waits.reset();
    m_console.reset();
    AspiLayer::reset();
    Bundle::setMainBundlePath({});
    m_tap = nullptr;
}

QVariantMap KrennBusTest::umax(int target, const QString& model, const QVariantMap& extra)
{
    return OneAdapterBus::device(QStringLiteral("UmaxScanner"), target, model, extra);
}

bool KrennBusTest::useDevices(const QVariantList& devices, bool residualSupported)
{
    std::unique_ptr<EmulatedBus> bus = OneAdapterBus::make(QStringLiteral("Krenn bus"), devices, QDir::tempPath());
    if (!bus)
        return false;
    auto tap = std::make_unique<CommandTap>(std::move(bus));
    tap->setResidualSupported(residualSupported);
    // The address is taken before the move below, which leaves the unique_ptr empty.
    m_tap = tap.get();
    AspiLayer::setBackend(std::move(tap));
    return true;
}

void KrennBusTest::useSwitches(const QVariantMap& switches, const QVariantMap& scsi)
{
    // Load the bundle's code while the program's own Resources/ is still the main bundle.
    ASSERT_NE(newController(), nullptr);
    m_switches.use({{QStringLiteral("KrennHsd"), switches}, {QStringLiteral("SCSI"), scsi}});
}

int KrennBusTest::positionOf(QObject* object, float inches)
{
    // Stays -1 if the method cannot be invoked, so the failure also shows in the caller's
    // comparison.
    int value = -1;
    EXPECT_TRUE(QMetaObject::invokeMethod(object, "convertPosValueToScanner", Qt::DirectConnection,
                                          Q_RETURN_ARG(int, value), Q_ARG(float, inches)));
    return value;
}

