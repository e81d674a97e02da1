/*
 * Runs scanner controllers against an emulated bus read from the file that busFile() names: SetUp
 * makes that bus the backend of AspiLayer, and TearDown puts the retry settings back and resets
 * the layer.
 */
#include "ControllerBusTest.h"

#include "emulator/EmulatedBus.h"
#include "platform/aspi/AspiLayer.h"

void ControllerBusTest::SetUp()
{
    QString reason;
    std::unique_ptr<EmulatedBus> bus =
        EmulatedBus::fromFile(QStringLiteral(PICTORIN_TEST_SCANNER_BUSES "/") + busFile(), &reason);
    ASSERT_TRUE(bus) << qPrintable(reason);
    AspiLayer::setBackend(std::move(bus));
    m_console.clear();
    // A busy target is asked again after a millisecond, not after the default pause.
    m_savedBusyRetries = SCSIScannerGeneral::busyRetries();
    m_savedBusyPause = SCSIScannerGeneral::busyRetryPause();
    SCSIScannerGeneral::setBusyRetry(m_savedBusyRetries, 1);
}

void ControllerBusTest::TearDown()
{
    SCSIScannerGeneral::setBusyRetry(m_savedBusyRetries, m_savedBusyPause);
    AspiLayer::reset();
}

std::unique_ptr<TestScanController> ControllerBusTest::driver(int target)
{
    auto controller = std::make_unique<TestScanController>(&m_destructions);
    // ASSERT cannot be used in a function that returns a value, so a failed start is recorded and
    // the controller still returned.
    EXPECT_TRUE(controller->initForTarget(quint8(target))) << "target " << target;
    return controller;
}
