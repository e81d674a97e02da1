#include "platform/pasteboard/ServicesBridge.h"

#include "platform/bundle/Bundle.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/pasteboard/Pasteboard.h"
#include "platform/pasteboard/ServicesAdaptor.h"
#include "platform/pasteboard/ServicesProvider.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QRegularExpression>
#include <QtDebug>

const QString ServicesBridge::ServiceNamePrefix = QStringLiteral("org.pictorin.");
const QString ServicesBridge::ObjectPath = QStringLiteral("/Services");
const QString ServicesBridge::InterfaceName = QStringLiteral("org.pictorin.Services");
const QString ServicesBridge::PerformServiceName = QStringLiteral("PerformService");
const QString ServicesBridge::RefusedErrorName = QStringLiteral("org.pictorin.Services.Error.Refused");
const QString ServicesBridge::FailedErrorName = QStringLiteral("org.pictorin.Services.Error.Failed");
const QString ServicesBridge::ScanSelectionMessage = QStringLiteral("scanSelection");

namespace {

// A bus name is at most 255 characters.
constexpr int maximumBusNameLength = 255;

// Clears the busy mark however the provider returns.
class BusyMark {
public:
    explicit BusyMark(bool& busy) : m_busy(busy) { m_busy = true; }
    ~BusyMark() { m_busy = false; }
    BusyMark(const BusyMark&) = delete;
    BusyMark& operator=(const BusyMark&) = delete;

private:
    bool& m_busy;
};

} // namespace

ServicesBridge::ServicesBridge() = default;

ServicesBridge::~ServicesBridge() = default;

ServicesBridge* ServicesBridge::shared()
{
    static ServicesBridge bridge;
    return &bridge;
}

bool ServicesBridge::setServicesProvider(ServicesProvider* provider)
{
    if (!provider) {
        withdraw();
        m_provider = nullptr;
        m_providerObject = nullptr;
        m_providerIsObject = false;
        return true;
    }
    if (!exportObject())
        return false;
    m_provider = provider;
    m_providerObject = dynamic_cast<QObject*>(provider);
    m_providerIsObject = m_providerObject != nullptr;
    return true;
}

ServicesProvider* ServicesBridge::servicesProvider() const
{
    return liveProvider();
}

void ServicesBridge::setPortName(const QString& name)
{
    m_portName = name;
}

QString ServicesBridge::portName() const
{
    return m_portName.isEmpty() ? UserDefaults::processName() : m_portName;
}

QString ServicesBridge::busNameForPort(const QString& portName)
{
    static const QRegularExpression element(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    if (!element.match(portName).hasMatch() ||
        ServiceNamePrefix.size() + portName.size() > maximumBusNameLength)
        return QString();
    return ServiceNamePrefix + portName;
}

void ServicesBridge::registerServicesMenuSendTypesReturnTypes(const QStringList& sendTypes,
                                                              const QStringList& returnTypes)
{
    m_sendTypes = sendTypes;
    m_returnTypes = returnTypes;
}

ServicesBridge::Answer ServicesBridge::answerRequest(const QString& message, const QString& userData,
                                                     const QStringList& types, QByteArray& data,
                                                     QString& error)
{
    data.clear();
    error = refusalFor(message, userData, types);
    if (!error.isEmpty())
        return Answer::Refused;
    ServicesProvider* provider = liveProvider();
    if (!provider) {
        error = Bundle::localizedString(QStringLiteral("No service is available."));
        return Answer::Refused;
    }
    // The provider may run a modal session (the scan's progress panel), in which a second request
    // would be delivered; it waits its turn outside.
    if (m_busy) {
        error = Bundle::localizedString(QStringLiteral("%1 is busy with another service request."))
                    .arg(portName());
        return Answer::Refused;
    }
    Pasteboard pboard;
    bool done = false;
    {
        BusyMark mark(m_busy);
        done = provider->performService(message, pboard, userData, error);
    }
    if (!done) {
        if (error.isEmpty())
            error = Bundle::localizedString(QStringLiteral("The service failed."));
        return Answer::Failed;
    }
    data = pboard.dataForType(Pasteboard::TIFFPboardType);
    if (data.isEmpty()) {
        error = Bundle::localizedString(QStringLiteral("The service gave no TIFF image."));
        return Answer::Failed;
    }
    error.clear();
    return Answer::Served;
}

bool ServicesBridge::exportObject()
{
    if (isExported())
        return true;
    withdraw(); // what is left of an export whose object went with its application
    if (!QCoreApplication::instance())
        return false;
    const QString busName = busNameForPort(portName());
    if (busName.isEmpty()) {
        qWarning().noquote() << "Services: the name" << portName() << "cannot be served on the bus";
        return false;
    }
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        qWarning().noquote() << "Services: no session bus:" << bus.lastError().message();
        return false;
    }
    auto* adaptor = new ServicesAdaptor(this, QCoreApplication::instance());
    if (!bus.registerObject(ObjectPath, adaptor, QDBusConnection::ExportScriptableSlots)) {
        qWarning().noquote() << "Services: cannot export" << ObjectPath << "on the session bus";
        delete adaptor;
        return false;
    }
    if (!bus.registerService(busName)) {
        qWarning().noquote() << "Services:" << busName << "is served by another process already";
        bus.unregisterObject(ObjectPath);
        delete adaptor;
        return false;
    }
    m_adaptor = adaptor;
    m_busName = busName;
    return true;
}

void ServicesBridge::withdraw()
{
    if (m_busName.isEmpty())
        return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    bus.unregisterService(m_busName);
    bus.unregisterObject(ObjectPath);
    delete m_adaptor.data();
    m_busName.clear();
}

ServicesProvider* ServicesBridge::liveProvider() const
{
    if (m_providerIsObject && !m_providerObject)
        return nullptr;
    return m_provider;
}

QString ServicesBridge::refusalFor(const QString& message, const QString& userData,
                                   const QStringList& types) const
{
    if (message.size() > MaximumMessageLength || userData.size() > MaximumUserDataLength ||
        types.size() > MaximumTypeCount)
        return Bundle::localizedString(QStringLiteral("The service request is too long."));
    for (const QString& type : types) {
        if (type.size() > MaximumTypeLength)
            return Bundle::localizedString(QStringLiteral("The service request is too long."));
    }
    if (message != ScanSelectionMessage)
        return Bundle::localizedString(QStringLiteral("Unknown service \"%1\".")).arg(message);
    if (types.isEmpty())
        return Bundle::localizedString(QStringLiteral("The service request names no type to return."));
    for (const QString& type : types) {
        if (type != Pasteboard::TIFFPboardType)
            return Bundle::localizedString(
                       QStringLiteral("The service returns TIFF images only, not \"%1\"."))
                .arg(type);
    }
    return QString();
}
