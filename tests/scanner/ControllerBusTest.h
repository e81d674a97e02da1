#pragma once

#include "TestScanController.h"
#include "tests/support/LogCapture.h"

#include <QStringList>
#include <gtest/gtest.h>
#include <memory>

// Targets of buses/drivers.plist.
namespace DriverBus {
constexpr int fixedResolutions = 1;
constexpr int customResolutions = 2;
constexpr int noResolutionList = 3;
constexpr int notReady = 4;
constexpr int recoveredError = 5;
constexpr int busyOnce = 6;
} // namespace DriverBus

// The emulated bus of buses/drivers.plist (or of another file of buses/) behind the real ASPI
// service, and the test driver set up on one of its targets; the console log is captured.
class ControllerBusTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // The file of buses/ the bus is made from.
    virtual QString busFile() const { return QStringLiteral("drivers.plist"); }

    // A driver whose initForTarget() succeeded on the target (a test failure otherwise).
    std::unique_ptr<TestScanController> driver(int target);

    LogCapture m_console;
    QStringList m_destructions;

private:
    int m_savedBusyRetries = 0;
    int m_savedBusyPause = 0;
};
