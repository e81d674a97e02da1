/*
 * Sets up one emulated scanner with its controller and gives tests short ways to read options,
 * send parameters and inspect the commands that went out. scanner() comes first, since it creates
 * the bus and the tap the other helpers depend on. sentBlock() refills the tap's record, and
 * sentCdbByte() reads that same record without sending anything.
 */
#include "tests/tolvo-options/TolvoOptionsFixture.h"

#include "app/foundation/BarController.h"
#include "platform/defaults/UserDefaults.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace {

const QString panelVisibleKey = QStringLiteral("OptionPanelIsVisible");

} // namespace

void TolvoOptionsFixture::SetUp()
{
    TolvoBusTest::SetUp();
    UserDefaults::standardUserDefaults().removeObjectForKey(panelVisibleKey);
    BarController::setPollInterval(0);
}

void TolvoOptionsFixture::TearDown()
{
    // Queued calls run while the bus still exists, because the base TearDown() resets the ASPI
    // layer. Removing the key afterwards also undoes a write made by such a call.
    runDeferredCalls();
    UserDefaults::standardUserDefaults().removeObjectForKey(panelVisibleKey);
    TolvoBusTest::TearDown();
}

std::unique_ptr<GeneralScanController> TolvoOptionsFixture::scanner(const QString& model, const QVariantMap& extra,
                                                                    std::function<void(std::uint8_t*)> record)
{
    if (!useDevices({agfa(0, model, extra)}))
        return nullptr;
    // The hook goes in after useDevices(), which creates the tap, and before controller(), which
    // sets the scanner up from its inquiry data. The length test below skips shorter inquiries,
    // whose buffers may end before the bytes that `record` changes.
    if (record) {
        tap()->setRewrite([record](const ScsiBackend::Request& request, ScsiBackend::Result&) {
            if (request.cdb[0] == 0x12 && request.buffer && request.length >= 96)
                record(request.buffer);
        });
    }
    return controller(0);
}

int TolvoOptionsFixture::optionInt(GeneralScanController& c, const char* operation)
{
    return intOf(options(c), operation);
}

bool TolvoOptionsFixture::optionBool(GeneralScanController& c, const char* operation)
{
    return boolOf(options(c), operation);
}

void TolvoOptionsFixture::send(GeneralScanController& c, const char* action, QObject* sender)
{
    DriverCalls::send(options(c), action, sender);
}

QByteArray TolvoOptionsFixture::sentBlock(GeneralScanController& c, std::uint8_t opcode)
{
    tap()->clear();
    c.setParameter();
    const QList<CommandTap::Command> sent = tap()->commandsWith(opcode);
    EXPECT_FALSE(sent.isEmpty()) << "nothing sent with operation code " << int(opcode);
    return sent.isEmpty() ? QByteArray() : sent.last().dataOut;
}

int TolvoOptionsFixture::sentCdbByte(std::uint8_t opcode, int at)
{
    const QList<CommandTap::Command> sent = tap()->commandsWith(opcode);
    EXPECT_FALSE(sent.isEmpty());
    // -1 cannot be mistaken for a sent byte, and the cast keeps values from 0x80 up from turning
    // negative.
    return sent.isEmpty() ? -1 : std::uint8_t(sent.last().cdb.at(at));
}

void TolvoOptionsFixture::runDeferredCalls()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}
