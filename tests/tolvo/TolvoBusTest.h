#pragma once

#include "app/scanner/GeneralScanController.h"
#include "platform/app/AlertScript.h"
#include "tests/support/DriverBundle.h"
#include "tests/support/DriverCalls.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ShortScannerWaits.h"
#include "tests/support/SwitchTables.h"
#include "tests/support/CommandTap.h"

#include <QStringList>
#include <QVariantList>
#include <QVariantMap>
#include <gtest/gtest.h>
#include <memory>
#include <optional>

class Bundle;
class BitmapImageRep;
class EmulatedBus;
class EmulatedDevice;

// An emulated bus built from device descriptions (the keys of a bus file entry) behind the real
// ASPI service, with every command tapped, alerts answered and recorded, and the console log
// collected. Scan controllers come from the real Tolvo.bundle in the program's Resources/, made
// through the bundle's class table as the start-up makes them.
class TolvoBusTest : public ::testing::Test, public DriverCalls {
protected:
    void SetUp() override;
    void TearDown() override;

    // An AgfaScanner entry at a target; `extra` adds or overrides keys.
    static QVariantMap agfa(int target, const QString& model, const QVariantMap& extra = {});
    // Puts the devices on adapter 0 of a new bus; false (and a test failure) when the bus refuses.
    bool useDevices(const QVariantList& devices);

    std::unique_ptr<GeneralScanController> newController() { return m_driver.newController(); }
    // A controller whose initForTarget() succeeded (a test failure and null otherwise).
    std::unique_ptr<GeneralScanController> controller(int target) { return m_driver.controller(target); }
    bool accepts(int target) { return m_driver.accepts(target); }

    // Makes the entries the main bundle's string table "SCSI" for the rest of the test.
    void useScsiSwitches(const QVariantMap& scsi);

public:
    // The mode index whose code is `code`, or -1.
    static int modeWithCode(GeneralScanController& c, int code);

protected:

    QStringList consoleLines() const { return m_console ? m_console->lines() : QStringList(); }
    bool consoleHas(const QString& text) const;

    CommandTap* tap() const { return m_tap; }
    // The emulated device at a target of the bus of the last useDevices().
    EmulatedDevice* device(int target) const;
    // The sample page's path (the emulated beds hold it).
    static QString pagePath();
    AlertScript alerts;

private:
    CommandTap* m_tap = nullptr; // owned by the ASPI service
    EmulatedBus* m_bus = nullptr; // owned by the tap
    DriverBundle m_driver{QStringLiteral("Tolvo"), QStringLiteral("TolvoScanController")};
    SwitchTables m_switches;
    std::optional<LogCapture> m_console;
    std::optional<ShortScannerWaits> m_waits;
};
