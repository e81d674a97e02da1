/*
 * Puts one emulated UMAX scanner on a bus of its own and runs the Krenn driver against it, so the
 * option tests can check both the controllers and what the device received. useScanner installs
 * the bus in the ASPI layer, scanner then makes a scan controller and starts it for target 0, and
 * sentWindow and byteAt read back the window block. The stored panel visibility is removed around
 * each test, since it would otherwise carry over into the next.
 */
#include "tests/krenn-options/KrennOptionsFixture.h"

#include "app/foundation/BarController.h"
#include "emulator/EmulatedBus.h"
#include "emulator/EmulatedUmaxScanner.h"
#include "platform/aspi/AspiLayer.h"
#include "platform/bundle/Bundle.h"
#include "platform/defaults/UserDefaults.h"
#include "tests/support/OneAdapterBus.h"

#include <QCoreApplication>
#include <QDir>

namespace {

const QString panelVisibleKey = QStringLiteral("OptionPanelIsVisible");
constexpr int headerLength = 8;

} // namespace

void KrennOptionsFixture::SetUp()
{
    ASSERT_TRUE(m_driver.find()) << "Krenn.bundle is not in the program's Resources/";
    pagePath =
        Bundle::mainBundle()->pathForResourceOfType(QStringLiteral("sample-page"), QStringLiteral("tiff"));
    ASSERT_FALSE(pagePath.isEmpty()) << "sample-page.tiff is not in Resources/";
    UserDefaults::standardUserDefaults().removeObjectForKey(panelVisibleKey);
    BarController::setPollInterval(0);
}

void KrennOptionsFixture::TearDown()
{
    // Calls still queued belong to controllers of this test.
    runDeferredCalls();
    // m_device points into the bus handed to the ASPI layer, so it is dropped along with the
    // layer's state, and only after the queued calls have run.
    AspiLayer::reset();
    m_device = nullptr;
    UserDefaults::standardUserDefaults().removeObjectForKey(panelVisibleKey);
}

bool KrennOptionsFixture::useScanner(const QString& model, const QVariantMap& extra)
{
    QVariantMap device = OneAdapterBus::device(QStringLiteral("UmaxScanner"), 0, model,
                                               {{QStringLiteral("Bed"), pagePath}});
    // insert replaces an entry of the same key, so extra wins over the defaults.
    for (auto it = extra.begin(); it != extra.end(); ++it)
        device.insert(it.key(), it.value());
    std::unique_ptr<EmulatedBus> bus = OneAdapterBus::make(QStringLiteral("Krenn bus"), {device}, QDir::tempPath());
    if (!bus)
        return false;
    m_device = dynamic_cast<EmulatedUmaxScanner*>(bus->device(0, 0));
    EXPECT_NE(m_device, nullptr);
    AspiLayer::setBackend(std::move(bus));
    return m_device != nullptr;
}

std::unique_ptr<GeneralScanController> KrennOptionsFixture::scanner(const QString& model,
                                                                    const QVariantMap& extra)
{
    if (!useScanner(model, extra) || !m_driver.bundle())
        return nullptr;
    auto made = m_driver.bundle()->createInstance<GeneralScanController>(QStringLiteral("KrennScanController"));
    EXPECT_NE(made, nullptr);
    if (!made || !made->initForTarget(0)) {
        ADD_FAILURE() << "initForTarget(0) refused the " << qPrintable(model);
        return nullptr;
    }
    EXPECT_NE(options(*made), nullptr);
    return made;
}

QByteArray KrennOptionsFixture::sentWindow(GeneralScanController& c)
{
    EXPECT_TRUE(c.setParameter());
    if (!m_device || m_device->windows().empty()) {
        ADD_FAILURE() << "the scanner holds no window";
        return {};
    }
    // Tests count bytes from the start of the sent block, but the descriptor held by the device
    // lacks the 8-byte header. Zeros stand in for it, so byte 55 is descriptor byte 47.
    return QByteArray(headerLength, '\0') + m_device->windows().front().descriptor;
}

int KrennOptionsFixture::byteAt(const QByteArray& block, int n)
{
    if (n < 0 || n >= block.size()) {
        ADD_FAILURE() << "byte " << n << " was not sent";
        return -1;
    }
    // Where char is signed, 0xFF would come back as -1 without the cast, the same as a missing
    // byte.
    return std::uint8_t(block.at(n));
}

void KrennOptionsFixture::runDeferredCalls()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}
