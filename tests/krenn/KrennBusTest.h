#pragma once

#include "app/scanner/GeneralScanController.h"
#include "platform/app/AlertScript.h"
#include "tests/support/CommandTap.h"
#include "tests/support/DriverBundle.h"
#include "tests/support/DriverCalls.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ShortScannerWaits.h"
#include "tests/support/SwitchTables.h"

#include <QStringList>
#include <QVariantList>
#include <QVariantMap>
#include <gtest/gtest.h>
#include <memory>
#include <optional>

// An emulated bus built from device descriptions (the keys of a bus file entry) behind the real
// ASPI service, with every command tapped, alerts answered and recorded, and the console log
// collected. Scan controllers come from the real Krenn.bundle in the program's Resources/,
// made through the bundle's class table as the start-up makes them.
class KrennBusTest : public ::testing::Test, public DriverCalls {
protected:
    void SetUp() override;
    void TearDown() override;

    // A UmaxScanner entry at a target; `extra` adds or overrides keys.
    static QVariantMap umax(int target, const QString& model, const QVariantMap& extra = {});
    // Puts the devices on adapter 0 of a new bus; false (and a test failure) when the bus
    // refuses the description.
    bool useDevices(const QVariantList& devices, bool residualSupported = true);

    // A new KrennScanController from the bundle, not yet set up.
    std::unique_ptr<GeneralScanController> newController() { return m_driver.newController(); }
    // A controller whose initForTarget() succeeded (a test failure and null otherwise).
    std::unique_ptr<GeneralScanController> controller(int target) { return m_driver.controller(target); }
    // Whether initForTarget() on the target accepted the scanner.
    bool accepts(int target) { return m_driver.accepts(target); }

    // Makes a folder whose Resources/English.lproj/KrennHsd.strings holds the entries (and
    // SCSI.strings the entries of `scsi`) the main bundle for the rest of the test (after the
    // bundle's code was loaded).
    void useSwitches(const QVariantMap& switches, const QVariantMap& scsi = {});

    static int positionOf(QObject* object, float inches);

    QStringList consoleLines() const { return m_console ? m_console->lines() : QStringList(); }

    CommandTap* tap() const { return m_tap; }
    AlertScript alerts;

private:
    CommandTap* m_tap = nullptr; // owned by the ASPI service
    // Found while the program's Resources/ is the main bundle.
    DriverBundle m_driver{QStringLiteral("Krenn"), QStringLiteral("KrennScanController")};
    SwitchTables m_switches;
    std::optional<LogCapture> m_console;
    std::optional<ShortScannerWaits> m_waits;
};
