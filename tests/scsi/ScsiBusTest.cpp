/*
 * Builds the chain the SCSI tests run on: useBus loads an emulated bus, wraps it in a gate and
 * hands both to the ASPI service. The service then owns them, and the fixture keeps plain pointers
 * to reach the devices and the gate. A test calls useBus before scanner, whose set-up needs an
 * adapter.
 */
#include "ScsiBusTest.h"

#include "emulator/EmulatedDeviceFactory.h"
#include "platform/aspi/AspiLayer.h"
#include "platform/bundle/Bundle.h"

void ScsiBusTest::SetUp()
{
    EmulatedDeviceFactory::registerKind(QStringLiteral("Recorder"),
                                        [] { return std::make_unique<RecordingDevice>(); });
    m_log.clear();
}

void ScsiBusTest::TearDown()
{
    // Opened first, so that a request still held at the gate can finish before the service drops
    // its backend.
    if (m_gate)
        m_gate->open();
    AspiLayer::reset();
    Bundle::setMainBundlePath({});
    m_bus = nullptr;
    m_gate = nullptr;
}

bool ScsiBusTest::useBus(const QString& file, bool residualSupported)
{
    QString reason;
    std::unique_ptr<EmulatedBus> bus =
        EmulatedBus::fromFile(QStringLiteral(PICTORIN_TEST_SCSI_BUSES "/") + file, &reason);
    EXPECT_TRUE(bus) << qPrintable(reason);
    if (!bus)
        return false;
    m_bus = bus.get();
    auto gate = std::make_unique<GatedBackend>(std::move(bus));
    gate->setResidualSupported(residualSupported);
    m_gate = gate.get();
    AspiLayer::setBackend(std::move(gate));
    return true;
}

EmulatedDevice* ScsiBusTest::device(int adapter, int target) const
{
    return m_bus ? m_bus->device(adapter, target) : nullptr;
}

RecordingDevice* ScsiBusTest::recorder(int target, int adapter) const
{
    return dynamic_cast<RecordingDevice*>(device(adapter, target));
}

std::unique_ptr<ProbeScanner> ScsiBusTest::scanner(int target)
{
    auto probe = std::make_unique<ProbeScanner>();
    EXPECT_TRUE(probe->init());
    // The result is ignored: a target that refuses stays addressed, and tests can send it
    // commands.
    probe->setTargetAndLun(std::uint8_t(target), 0);
    return probe;
}

QByteArray hex(const char* text)
{
    return QByteArray::fromHex(text);
}
