#include "tests/krenn/KrennBusTest.h"

#include "emulator/EmulatedBus.h"
#include "platform/aspi/AspiLayer.h"
#include "platform/bundle/Bundle.h"

#include <QDir>
#include <QFile>
#include <QMetaObject>
#include <mutex>
#include <utility>

namespace {

std::mutex consoleMutex;
QStringList console;
QtMessageHandler previousHandler = nullptr;

void collect(QtMsgType, const QMessageLogContext&, const QString& message)
{
    std::lock_guard lock(consoleMutex);
    console.append(message);
}

Bundle* krennBundle()
{
    const QString path =
        Bundle::mainBundle()->pathForResourceOfType(QStringLiteral("Krenn"), QStringLiteral("bundle"));
    return path.isEmpty() ? nullptr : Bundle::bundleWithPath(path);
}

} // namespace

void KrennBusTest::SetUp()
{
    {
        std::lock_guard lock(consoleMutex);
        console.clear();
    }
    previousHandler = qInstallMessageHandler(collect);
    m_bundle = krennBundle();
    // A lamp warming up at start-up is polled every millisecond, not every 0.1 s.
    m_savedReadyPoll = GeneralScanController::readyPollInterval();
    m_savedReadyTimeOut = GeneralScanController::readyTimeOut();
    GeneralScanController::setReadyWait(1, 10000);
    // A busy scanner is asked again after a millisecond.
    m_savedBusyRetries = SCSIScannerGeneral::busyRetries();
    m_savedBusyPause = SCSIScannerGeneral::busyRetryPause();
    SCSIScannerGeneral::setBusyRetry(m_savedBusyRetries, 1);
}

void KrennBusTest::TearDown()
{
    GeneralScanController::setReadyWait(m_savedReadyPoll, m_savedReadyTimeOut);
    SCSIScannerGeneral::setBusyRetry(m_savedBusyRetries, m_savedBusyPause);
    qInstallMessageHandler(previousHandler);
    AspiLayer::reset();
    Bundle::setMainBundlePath({});
    m_tap = nullptr;
}

QVariantMap KrennBusTest::umax(int target, const QString& model, const QVariantMap& extra)
{
    QVariantMap device{{QStringLiteral("Target"), QString::number(target)},
                       {QStringLiteral("Type"), QStringLiteral("UmaxScanner")},
                       {QStringLiteral("Model"), model}};
    for (auto it = extra.begin(); it != extra.end(); ++it)
        device.insert(it.key(), it.value());
    return device;
}

bool KrennBusTest::useDevices(const QVariantList& devices, bool residualSupported)
{
    const QVariantMap adapter{{QStringLiteral("Name"), QStringLiteral("Krenn bus")},
                              {QStringLiteral("Devices"), devices}};
    const QVariantMap description{{QStringLiteral("Adapters"), QVariantList{adapter}}};
    QString reason;
    std::unique_ptr<EmulatedBus> bus = EmulatedBus::fromDescription(description, QDir::tempPath(), &reason);
    EXPECT_TRUE(bus) << qPrintable(reason);
    if (!bus)
        return false;
    auto tap = std::make_unique<TapBackend>(std::move(bus));
    tap->setResidualSupported(residualSupported);
    m_tap = tap.get();
    AspiLayer::setBackend(std::move(tap));
    return true;
}

std::unique_ptr<GeneralScanController> KrennBusTest::newController()
{
    Bundle* bundle = m_bundle;
    EXPECT_NE(bundle, nullptr) << "Krenn.bundle is not in the program's Resources/";
    if (!bundle)
        return nullptr;
    const BundleClass* principal = bundle->principalClass();
    EXPECT_NE(principal, nullptr);
    if (!principal)
        return nullptr;
    EXPECT_EQ(principal->className(), QStringLiteral("KrennScanController"));
    auto made = bundle->createInstance<GeneralScanController>(principal->className());
    EXPECT_NE(made, nullptr);
    return made;
}

std::unique_ptr<GeneralScanController> KrennBusTest::controller(int target)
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

bool KrennBusTest::accepts(int target)
{
    std::unique_ptr<GeneralScanController> made = newController();
    return made && made->initForTarget(quint8(target));
}

void KrennBusTest::useSwitches(const QVariantMap& switches, const QVariantMap& scsi)
{
    ASSERT_TRUE(m_switchFolder.isValid());
    // Load the bundle's code while the program's own Resources/ is still the main bundle.
    ASSERT_NE(newController(), nullptr);
    // A new folder each time: a bundle reads each string table once.
    const QString root = m_switchFolder.path() + QStringLiteral("/switches%1").arg(++m_switchCount);
    const QString folder = root + QStringLiteral("/Resources/English.lproj");
    ASSERT_TRUE(QDir().mkpath(folder));
    for (const auto& [name, entries] :
         {std::pair{QStringLiteral("KrennHsd"), switches}, std::pair{QStringLiteral("SCSI"), scsi}}) {
        QFile file(folder + QLatin1Char('/') + name + QStringLiteral(".strings"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        for (auto it = entries.begin(); it != entries.end(); ++it)
            file.write(QStringLiteral("\"%1\" = \"%2\";\n").arg(it.key(), it.value().toString()).toUtf8());
        file.close();
    }
    Bundle::setMainBundlePath(root);
}

int KrennBusTest::intOf(QObject* object, const char* operation)
{
    int value = -1;
    EXPECT_TRUE(QMetaObject::invokeMethod(object, operation, Qt::DirectConnection, Q_RETURN_ARG(int, value)))
        << operation;
    return value;
}

bool KrennBusTest::boolOf(QObject* object, const char* operation)
{
    bool value = false;
    EXPECT_TRUE(QMetaObject::invokeMethod(object, operation, Qt::DirectConnection, Q_RETURN_ARG(bool, value)))
        << operation;
    return value;
}

QByteArray KrennBusTest::inquiryOf(QObject* object)
{
    QByteArray value;
    EXPECT_TRUE(QMetaObject::invokeMethod(object, "inquiryData", Qt::DirectConnection,
                                          Q_RETURN_ARG(QByteArray, value)));
    return value;
}

int KrennBusTest::positionOf(QObject* object, float inches)
{
    int value = -1;
    EXPECT_TRUE(QMetaObject::invokeMethod(object, "convertPosValueToScanner", Qt::DirectConnection,
                                          Q_RETURN_ARG(int, value), Q_ARG(float, inches)));
    return value;
}

QStringList KrennBusTest::consoleLines() const
{
    std::lock_guard lock(consoleMutex);
    return console;
}
