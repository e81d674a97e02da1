#include "tests/tolvo/TolvoBusTest.h"

#include "emulator/EmulatedBus.h"
#include "platform/aspi/AspiLayer.h"
#include "platform/bundle/Bundle.h"

#include <QDir>
#include <QFile>
#include <QMetaObject>
#include <mutex>

namespace {

std::mutex consoleMutex;
QStringList console;
QtMessageHandler previousHandler = nullptr;

void collect(QtMsgType, const QMessageLogContext&, const QString& message)
{
    std::lock_guard lock(consoleMutex);
    console.append(message);
}

Bundle* tolvoBundle()
{
    const QString path =
        Bundle::mainBundle()->pathForResourceOfType(QStringLiteral("Tolvo"), QStringLiteral("bundle"));
    return path.isEmpty() ? nullptr : Bundle::bundleWithPath(path);
}

} // namespace

void TolvoBusTest::SetUp()
{
    {
        std::lock_guard lock(consoleMutex);
        console.clear();
    }
    previousHandler = qInstallMessageHandler(collect);
    m_bundle = tolvoBundle();
    m_savedReadyPoll = GeneralScanController::readyPollInterval();
    m_savedReadyTimeOut = GeneralScanController::readyTimeOut();
    GeneralScanController::setReadyWait(1, 10000);
    m_savedBusyRetries = SCSIScannerGeneral::busyRetries();
    m_savedBusyPause = SCSIScannerGeneral::busyRetryPause();
    SCSIScannerGeneral::setBusyRetry(m_savedBusyRetries, 1);
}

void TolvoBusTest::TearDown()
{
    GeneralScanController::setReadyWait(m_savedReadyPoll, m_savedReadyTimeOut);
    SCSIScannerGeneral::setBusyRetry(m_savedBusyRetries, m_savedBusyPause);
    qInstallMessageHandler(previousHandler);
    AspiLayer::reset();
    Bundle::setMainBundlePath({});
    m_tap = nullptr;
    m_bus = nullptr;
}

EmulatedDevice* TolvoBusTest::device(int target) const
{
    return m_bus ? m_bus->device(0, target) : nullptr;
}

QString TolvoBusTest::pagePath()
{
    return QStringLiteral(PICTORIN_SOURCE_DIR "/resources/sample-page.tiff");
}

QVariantMap TolvoBusTest::agfa(int target, const QString& model, const QVariantMap& extra)
{
    QVariantMap device{{QStringLiteral("Target"), QString::number(target)},
                       {QStringLiteral("Type"), QStringLiteral("AgfaScanner")},
                       {QStringLiteral("Model"), model}};
    for (auto it = extra.begin(); it != extra.end(); ++it)
        device.insert(it.key(), it.value());
    return device;
}

bool TolvoBusTest::useDevices(const QVariantList& devices)
{
    const QVariantMap adapter{{QStringLiteral("Name"), QStringLiteral("Tolvo bus")},
                              {QStringLiteral("Devices"), devices}};
    const QVariantMap description{{QStringLiteral("Adapters"), QVariantList{adapter}}};
    QString reason;
    std::unique_ptr<EmulatedBus> bus =
        EmulatedBus::fromDescription(description, QStringLiteral(PICTORIN_SOURCE_DIR "/tests/tolvo"), &reason);
    EXPECT_TRUE(bus) << qPrintable(reason);
    if (!bus)
        return false;
    m_bus = bus.get();
    auto tap = std::make_unique<TolvoTap>(std::move(bus));
    m_tap = tap.get();
    AspiLayer::setBackend(std::move(tap));
    return true;
}

std::unique_ptr<GeneralScanController> TolvoBusTest::newController()
{
    EXPECT_NE(m_bundle, nullptr) << "Tolvo.bundle is not in the program's Resources/";
    if (!m_bundle)
        return nullptr;
    const BundleClass* principal = m_bundle->principalClass();
    EXPECT_NE(principal, nullptr);
    if (!principal)
        return nullptr;
    EXPECT_EQ(principal->className(), QStringLiteral("TolvoScanController"));
    auto made = m_bundle->createInstance<GeneralScanController>(principal->className());
    EXPECT_NE(made, nullptr);
    return made;
}

std::unique_ptr<GeneralScanController> TolvoBusTest::controller(int target)
{
    std::unique_ptr<GeneralScanController> made = newController();
    if (!made)
        return nullptr;
    if (!made->initForTarget(quint8(target))) {
        ADD_FAILURE() << "initForTarget(" << target << ") refused";
        return nullptr;
    }
    return made;
}

bool TolvoBusTest::accepts(int target)
{
    std::unique_ptr<GeneralScanController> made = newController();
    return made && made->initForTarget(quint8(target));
}

void TolvoBusTest::useScsiSwitches(const QVariantMap& scsi)
{
    ASSERT_TRUE(m_switchFolder.isValid());
    ASSERT_NE(newController(), nullptr);
    const QString root = m_switchFolder.path() + QStringLiteral("/switches%1").arg(++m_switchCount);
    const QString folder = root + QStringLiteral("/Resources/English.lproj");
    ASSERT_TRUE(QDir().mkpath(folder));
    QFile file(folder + QStringLiteral("/SCSI.strings"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    for (auto it = scsi.begin(); it != scsi.end(); ++it)
        file.write(QStringLiteral("\"%1\" = \"%2\";\n").arg(it.key(), it.value().toString()).toUtf8());
    file.close();
    Bundle::setMainBundlePath(root);
}

int TolvoBusTest::modeWithCode(GeneralScanController& c, int code)
{
    for (int mode = 0; mode <= c.maxScanMode(); ++mode) {
        if (c.scanModeCodeFor(mode) == code)
            return mode;
    }
    return -1;
}

int TolvoBusTest::intOf(QObject* object, const char* operation)
{
    int value = -1;
    EXPECT_TRUE(QMetaObject::invokeMethod(object, operation, Qt::DirectConnection, Q_RETURN_ARG(int, value)))
        << operation;
    return value;
}

bool TolvoBusTest::boolOf(QObject* object, const char* operation)
{
    bool value = false;
    EXPECT_TRUE(QMetaObject::invokeMethod(object, operation, Qt::DirectConnection, Q_RETURN_ARG(bool, value)))
        << operation;
    return value;
}

QByteArray TolvoBusTest::inquiryOf(QObject* object)
{
    QByteArray value;
    EXPECT_TRUE(QMetaObject::invokeMethod(object, "inquiryData", Qt::DirectConnection,
                                          Q_RETURN_ARG(QByteArray, value)));
    return value;
}

QObject* TolvoBusTest::options(GeneralScanController& c)
{
    QObject* value = nullptr;
    EXPECT_TRUE(QMetaObject::invokeMethod(&c, "optionPanelController", Qt::DirectConnection,
                                          Q_RETURN_ARG(QObject*, value)));
    return value;
}

QStringList TolvoBusTest::consoleLines() const
{
    std::lock_guard lock(consoleMutex);
    return console;
}

bool TolvoBusTest::consoleHas(const QString& text) const
{
    for (const QString& line : consoleLines()) {
        if (line.contains(text))
            return true;
    }
    return false;
}
