#pragma once

#include "app/foundation/SettingTable.h"
#include "tests/tolvo/TolvoBusTest.h"

#include <QWidget>
#include <functional>

// One emulated AGFA-family scanner at target 0 and a scan controller for it from the real
// Tolvo.bundle; the option controller and its panel are reached as the program reaches them,
// through the scan controller and the meta-object system. The inquiry record the scanner sends
// can be changed on its way, to stand for scanners with other capabilities.
class TolvoOptionsFixture : public TolvoBusTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // A set-up controller for the model at target 0; `record` may change its inquiry data.
    std::unique_ptr<GeneralScanController> scanner(const QString& model, const QVariantMap& extra = {},
                                                   std::function<void(std::uint8_t*)> record = {});

public:
    static int optionInt(GeneralScanController& c, const char* operation);
    static bool optionBool(GeneralScanController& c, const char* operation);
    static void send(GeneralScanController& c, const char* action, QObject* sender);

protected:
    // setParameter(), then the data of the last command with the operation code as it went out.
    QByteArray sentBlock(GeneralScanController& c, std::uint8_t opcode);
    // The byte 4 of the last command with the operation code.
    int sentCdbByte(std::uint8_t opcode, int at);

    static void runDeferredCalls();
};
