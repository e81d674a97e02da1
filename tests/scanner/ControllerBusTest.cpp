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
}

void ControllerBusTest::TearDown()
{
    AspiLayer::reset();
}

std::unique_ptr<TestScanController> ControllerBusTest::driver(int target)
{
    auto controller = std::make_unique<TestScanController>(&m_destructions);
    EXPECT_TRUE(controller->initForTarget(quint8(target))) << "target " << target;
    return controller;
}
