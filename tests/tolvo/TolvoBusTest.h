#pragma once

#include "app/scanner/GeneralScanController.h"
#include "platform/app/AlertScript.h"
#include "tests/tolvo/TolvoTap.h"

#include <QStringList>
#include <QTemporaryDir>
#include <QVariantList>
#include <QVariantMap>
#include <gtest/gtest.h>
#include <memory>

class Bundle;
class BitmapImageRep;
class EmulatedBus;
class EmulatedDevice;

// An emulated bus built from device descriptions (the keys of a bus file entry) behind the real
// ASPI service, with every command tapped, alerts answered and recorded, and the console log
// collected. Scan controllers come from the real Tolvo.bundle in the program's Resources/, made
// through the bundle's class table as the start-up makes them.
class TolvoBusTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // An AgfaScanner entry at a target; `extra` adds or overrides keys.
    static QVariantMap agfa(int target, const QString& model, const QVariantMap& extra = {});
    // Puts the devices on adapter 0 of a new bus; false (and a test failure) when the bus refuses.
    bool useDevices(const QVariantList& devices);

    std::unique_ptr<GeneralScanController> newController();
    // A controller whose initForTarget() succeeded (a test failure and null otherwise).
    std::unique_ptr<GeneralScanController> controller(int target);
    bool accepts(int target);

    // Makes the entries the main bundle's string table "SCSI" for the rest of the test.
    void useScsiSwitches(const QVariantMap& scsi);

public:
    // The mode index whose code is `code`, or -1.
    static int modeWithCode(GeneralScanController& c, int code);
    static int intOf(QObject* object, const char* operation);
    static bool boolOf(QObject* object, const char* operation);
    static QByteArray inquiryOf(QObject* object);
    static QObject* options(GeneralScanController& c);

protected:

    QStringList consoleLines() const;
    bool consoleHas(const QString& text) const;

    TolvoTap* tap() const { return m_tap; }
    // The emulated device at a target of the bus of the last useDevices().
    EmulatedDevice* device(int target) const;
    // The sample page's path (the emulated beds hold it).
    static QString pagePath();
    AlertScript alerts;

private:
    TolvoTap* m_tap = nullptr; // owned by the ASPI service
    EmulatedBus* m_bus = nullptr; // owned by the tap
    Bundle* m_bundle = nullptr;
    QTemporaryDir m_switchFolder;
    int m_switchCount = 0;
    int m_savedReadyPoll = 0;
    int m_savedReadyTimeOut = 0;
    int m_savedBusyRetries = 0;
    int m_savedBusyPause = 0;
};
