#include "tests/krenn-options/KrennOptionsFixture.h"

#include "app/foundation/BarController.h"
#include "emulator/EmulatedBus.h"
#include "emulator/EmulatedUmaxScanner.h"
#include "platform/aspi/AspiLayer.h"
#include "platform/bundle/Bundle.h"
#include "platform/defaults/UserDefaults.h"

#include <QCoreApplication>
#include <QDir>
#include <QMetaObject>

namespace {

const QString panelVisibleKey = QStringLiteral("OptionPanelIsVisible");
constexpr int headerLength = 8;

} // namespace

void KrennOptionsFixture::SetUp()
{
    const QString path =
        Bundle::mainBundle()->pathForResourceOfType(QStringLiteral("Krenn"), QStringLiteral("bundle"));
    ASSERT_FALSE(path.isEmpty()) << "Krenn.bundle is not in the program's Resources/";
    m_bundle = Bundle::bundleWithPath(path);
    ASSERT_NE(m_bundle, nullptr);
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
    AspiLayer::reset();
    m_device = nullptr;
    UserDefaults::standardUserDefaults().removeObjectForKey(panelVisibleKey);
}

bool KrennOptionsFixture::useScanner(const QString& model, const QVariantMap& extra)
{
    QVariantMap device{{QStringLiteral("Target"), QStringLiteral("0")},
                       {QStringLiteral("Type"), QStringLiteral("UmaxScanner")},
                       {QStringLiteral("Model"), model},
                       {QStringLiteral("Bed"), pagePath}};
    for (auto it = extra.begin(); it != extra.end(); ++it)
        device.insert(it.key(), it.value());
    const QVariantMap adapter{{QStringLiteral("Name"), QStringLiteral("Krenn bus")},
                              {QStringLiteral("Devices"), QVariantList{device}}};
    const QVariantMap description{{QStringLiteral("Adapters"), QVariantList{adapter}}};
    QString reason;
    std::unique_ptr<EmulatedBus> bus = EmulatedBus::fromDescription(description, QDir::tempPath(), &reason);
    EXPECT_TRUE(bus) << qPrintable(reason);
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
    if (!useScanner(model, extra) || !m_bundle)
        return nullptr;
    auto made = m_bundle->createInstance<GeneralScanController>(QStringLiteral("KrennScanController"));
    EXPECT_NE(made, nullptr);
    if (!made || !made->initForTarget(0)) {
        ADD_FAILURE() << "initForTarget(0) refused the " << qPrintable(model);
        return nullptr;
    }
    EXPECT_NE(options(*made), nullptr);
    return made;
}

QObject* KrennOptionsFixture::options(GeneralScanController& c)
{
    QObject* value = nullptr;
    EXPECT_TRUE(QMetaObject::invokeMethod(&c, "optionPanelController", Qt::DirectConnection,
                                          Q_RETURN_ARG(QObject*, value)));
    return value;
}

int KrennOptionsFixture::intOf(QObject* object, const char* operation)
{
    int value = -1;
    EXPECT_TRUE(QMetaObject::invokeMethod(object, operation, Qt::DirectConnection, Q_RETURN_ARG(int, value)))
        << operation;
    return value;
}

bool KrennOptionsFixture::boolOf(QObject* object, const char* operation)
{
    bool value = false;
    EXPECT_TRUE(QMetaObject::invokeMethod(object, operation, Qt::DirectConnection, Q_RETURN_ARG(bool, value)))
        << operation;
    return value;
}

void KrennOptionsFixture::send(QObject* options, const char* action, QObject* sender)
{
    EXPECT_TRUE(QMetaObject::invokeMethod(options, action, Qt::DirectConnection, Q_ARG(QObject*, sender)))
        << action;
}

SettingTable KrennOptionsFixture::table(const QVariantMap& entries)
{
    SettingTable t;
    for (auto it = entries.begin(); it != entries.end(); ++it) {
        if (it.value().typeId() == QMetaType::Bool)
            t.setBoolValueForKey(it.value().toBool(), it.key());
        else if (it.value().typeId() == QMetaType::Int)
            t.setIntValueForKey(it.value().toInt(), it.key());
        else
            t.setStringValueForKey(it.value().toString(), it.key());
    }
    return t;
}

QByteArray KrennOptionsFixture::sentWindow(GeneralScanController& c)
{
    EXPECT_TRUE(c.setParameter());
    if (!m_device || m_device->windows().empty()) {
        ADD_FAILURE() << "the scanner holds no window";
        return {};
    }
    return QByteArray(headerLength, '\0') + m_device->windows().front().descriptor;
}

int KrennOptionsFixture::byteAt(const QByteArray& block, int n)
{
    if (n < 0 || n >= block.size()) {
        ADD_FAILURE() << "byte " << n << " was not sent";
        return -1;
    }
    return std::uint8_t(block.at(n));
}

void KrennOptionsFixture::runDeferredCalls()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}
