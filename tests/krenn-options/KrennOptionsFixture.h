#pragma once

#include "app/foundation/SettingTable.h"
#include "app/scanner/GeneralScanController.h"
#include "platform/app/AlertScript.h"
#include "tests/support/DriverBundle.h"
#include "tests/support/DriverCalls.h"

#include <QByteArray>
#include <QString>
#include <QVariantMap>
#include <QWidget>
#include <gtest/gtest.h>
#include <memory>

class EmulatedUmaxScanner;

// One emulated UMAX-family scanner at target 0 of a new bus, with the sample page on its bed, and
// a scan controller for it from the real Krenn.bundle, made through the bundle's class table as
// the start-up makes it. The option controller and its panel are reached as the program reaches
// them: through the scan controller and the meta-object system. Alerts are answered by `alerts`
// (unexpected ones count as unanswered).
class KrennOptionsFixture : public ::testing::Test, public DriverCalls {
protected:
    void SetUp() override;
    void TearDown() override;

    // Puts the scanner of the model at target 0 of a new bus; `extra` adds bus file keys
    // (TransparencyAdapter, NoShadow ...). False, with a test failure, when the bus refuses.
    bool useScanner(const QString& model, const QVariantMap& extra = {});
    // useScanner(), then a set-up controller for it. Null, with a test failure, when the bus or
    // the driver refuses.
    std::unique_ptr<GeneralScanController> scanner(const QString& model, const QVariantMap& extra = {});
    // The emulated scanner of the last scanner() call.
    EmulatedUmaxScanner* device() const { return m_device; }

    // setParameter(), then the first window as the emulated scanner accepted it, 8 zero bytes in
    // front in place of the header, so that block byte n is at index n. Empty (with a failure)
    // when the scanner holds no window: it refused the block.
    QByteArray sentWindow(GeneralScanController& c);
    static int byteAt(const QByteArray& block, int n);

    static void runDeferredCalls();

    QString pagePath;
    AlertScript alerts;

private:
    DriverBundle m_driver{QStringLiteral("Krenn"), QStringLiteral("KrennScanController")};
    EmulatedUmaxScanner* m_device = nullptr; // owned by the ASPI service's bus
};
