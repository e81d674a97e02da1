#pragma once

#include "app/scanner/GeneralScanController.h"
#include "platform/app/AlertScript.h"
#include "tests/krenn/TapBackend.h"

#include <QStringList>
#include <QTemporaryDir>
#include <QVariantList>
#include <QVariantMap>
#include <gtest/gtest.h>
#include <memory>

class Bundle;

// An emulated bus built from device descriptions (the keys of a bus file entry) behind the real
// ASPI service, with every command tapped, alerts answered and recorded, and the console log
// collected. Scan controllers come from the real Krenn.bundle in the program's Resources/,
// made through the bundle's class table as the start-up makes them.
class KrennBusTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // A UmaxScanner entry at a target; `extra` adds or overrides keys.
    static QVariantMap umax(int target, const QString& model, const QVariantMap& extra = {});
    // Puts the devices on adapter 0 of a new bus; false (and a test failure) when the bus
    // refuses the description.
    bool useDevices(const QVariantList& devices, bool residualSupported = true);

    // A new KrennScanController from the bundle, not yet set up.
    std::unique_ptr<GeneralScanController> newController();
    // A controller whose initForTarget() succeeded (a test failure and null otherwise).
    std::unique_ptr<GeneralScanController> controller(int target);
    // Whether initForTarget() on the target accepted the scanner.
    bool accepts(int target);

    // Makes a folder whose Resources/English.lproj/KrennHsd.strings holds the entries (and
    // SCSI.strings the entries of `scsi`) the main bundle for the rest of the test (after the
    // bundle's code was loaded).
    void useSwitches(const QVariantMap& switches, const QVariantMap& scsi = {});

    static int intOf(QObject* object, const char* operation);
    static bool boolOf(QObject* object, const char* operation);
    static QByteArray inquiryOf(QObject* object);
    static int positionOf(QObject* object, float inches);

    QStringList consoleLines() const;

    TapBackend* tap() const { return m_tap; }
    AlertScript alerts;

private:
    TapBackend* m_tap = nullptr; // owned by the ASPI service
    Bundle* m_bundle = nullptr;  // found while the program's Resources/ is the main bundle
    QTemporaryDir m_switchFolder;
    int m_switchCount = 0;
    int m_savedReadyPoll = 0;
    int m_savedReadyTimeOut = 0;
    int m_savedBusyRetries = 0;
    int m_savedBusyPause = 0;
};
