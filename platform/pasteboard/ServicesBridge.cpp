/*
 * Answers image requests that arrive over the session bus by running the program's one provider
 * and sending back the TIFF it leaves on a private pasteboard. A request enters through receive(),
 * is checked, and then either goes straight to serve() or waits in m_held, from which
 * serveHeldRequests() takes one at a time on a timer. Both routes end in runProvider(), where
 * m_busy keeps two provider runs from overlapping. The exported adaptor is also the context of the
 * timer and of the quit handler, so both stop working once it is deleted. A held request needs
 * claimName() or setServicesProvider() to have exported the object first.
 */
#include "platform/pasteboard/ServicesBridge.h"

#include "platform/app/AlertPanel.h"
#include "platform/bundle/Bundle.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/image/BitmapImageRep.h"
#include "platform/pasteboard/Pasteboard.h"
#include "platform/pasteboard/ServiceNames.h"
#include "platform/pasteboard/ServiceReplyFile.h"
#include "platform/pasteboard/ServicesAdaptor.h"
#include "platform/pasteboard/ServicesProvider.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDBusReply>
#include <QDBusUnixFileDescriptor>
#include <QTimer>
#include <QtDebug>

// These strings are built during static initialisation, so static objects in other source files
// must not read them while they are being constructed themselves.
const QString ServicesBridge::ServiceNamePrefix = ServiceNames::serviceNamePrefix();
const QString ServicesBridge::ObjectPath = ServiceNames::objectPath();
const QString ServicesBridge::InterfaceName = ServiceNames::interfaceName();
const QString ServicesBridge::PerformServiceName = ServiceNames::performService();
const QString ServicesBridge::PerformServiceIntoFileName = ServiceNames::performServiceIntoFile();
const QString ServicesBridge::RefusedErrorName = ServiceNames::refusedError();
const QString ServicesBridge::FailedErrorName = ServiceNames::failedError();
// The one message refusalFor() lets through; a further service needs its check widened as well as
// a provider that knows the message.
const QString ServicesBridge::ScanSelectionMessage = QStringLiteral("scanSelection");

namespace {

// How often a request held behind a modal panel looks whether the panel has gone.
constexpr int modalRecheckMs = 100;

// How long the bus may take to confirm that the last replies went out.
constexpr int flushTimeoutMs = 2000;

// Clears the busy mark however the provider returns.
class BusyMark {
public:
    // Marks do not nest: the destructor writes false, not the earlier value. runProvider()
    // therefore has to turn a request away while the flag is set, before it makes a mark of its
    // own.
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

bool ServicesBridge::claimName()
{
    if (!exportObject())
        return false;
    // With a live provider there is nothing to hold for, and the claim only makes sure that the
    // export stands. The alert count is noted here so that endedReason() can later quote an alert
    // shown since the claim.
    if (!liveProvider() && !m_holding) {
        m_holding = true;
        m_alertsAtClaim = AlertPanel::shownAlertCount();
        // A program that ends before it has a provider tells the waiting callers why.
        QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, m_adaptor.data(),
                         [this] { refuseHeldRequests(endedReason()); });
    }
    return true;
}

bool ServicesBridge::setServicesProvider(ServicesProvider* provider)
{
    if (!provider) {
        // The held callers are answered first, while the object and its name are still on the bus;
        // withdraw() itself leaves m_held untouched.
        refuseHeldRequests(endedReason());
        withdraw();
        m_provider = nullptr;
        m_providerObject = nullptr;
        m_providerIsObject = false;
        m_holding = false;
        return true;
    }
    // A failed export returns before any member is assigned, so an earlier provider and the
    // holding state stay as they were.
    if (!exportObject())
        return false;
    m_provider = provider;
    m_providerObject = dynamic_cast<QObject*>(provider);
    // Kept apart from the QPointer, which becomes null when the object is destroyed and could then
    // not be told from a provider that never was a QObject.
    m_providerIsObject = m_providerObject != nullptr;
    m_holding = false;
    // The requests are only scheduled here, so this call returns to its caller before the provider
    // is run for any of them.
    if (!m_held.isEmpty())
        scheduleHeldRequests();
    return true;
}

ServicesProvider* ServicesBridge::servicesProvider() const
{
    return liveProvider();
}

void ServicesBridge::setPortName(const QString& name)
{
    // An export that stands keeps its old bus name, held in m_busName, while texts built with
    // portName() use the new one at once.
    m_portName = name;
}

QString ServicesBridge::portName() const
{
    return m_portName.isEmpty() ? UserDefaults::processName() : m_portName;
}

QString ServicesBridge::busNameForPort(const QString& portName)
{
    return ServiceNames::busNameForPort(portName);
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
    Pasteboard pboard;
    const Answer answer = runProvider(message, userData, types, pboard, error);
    if (answer != Answer::Served)
        return answer;
    // The provider may have left a bitmap or ready TIFF bytes. The bitmap is tried first, and the
    // bytes are read only when there is none.
    if (const std::shared_ptr<BitmapImageRep> bitmap = pboard.takeBitmapForType(Pasteboard::TIFFPboardType))
        data = bitmap->TIFFRepresentation();
    else
        data = pboard.dataForType(Pasteboard::TIFFPboardType);
    if (data.isEmpty()) {
        error = Bundle::localizedString(QStringLiteral("The service gave no TIFF image."));
        return Answer::Failed;
    }
    return Answer::Served;
}

ServicesBridge::Answer ServicesBridge::answerRequestToFile(const QString& message, const QString& userData,
                                                           const QStringList& types, ServiceReplyFile& file,
                                                           QString& error)
{
    // Assigning an empty file closes a descriptor the caller's object still held, and makes sure
    // that a refusal leaves no older image in it.
    file = ServiceReplyFile();
    Pasteboard pboard;
    const Answer answer = runProvider(message, userData, types, pboard, error);
    if (answer != Answer::Served)
        return answer;
    // A bitmap goes into the file straight from its pixels, without a TIFF in memory first.
    if (std::shared_ptr<BitmapImageRep> bitmap = pboard.takeBitmapForType(Pasteboard::TIFFPboardType)) {
        // The pointer must be moved, not copied: the writer gives pixel memory back only when its
        // use count is 1, and a copy kept here would make it 2.
        file = ServiceReplyFile::withTIFFOf(std::move(bitmap), error);
    } else {
        const QByteArray data = pboard.dataForType(Pasteboard::TIFFPboardType);
        if (data.isEmpty()) {
            error = Bundle::localizedString(QStringLiteral("The service gave no TIFF image."));
            return Answer::Failed;
        }
        file = ServiceReplyFile::withData(data, error);
    }
    // Whatever step failed in making the file, it has already put its text in error.
    if (!file.isValid())
        return Answer::Failed;
    error.clear();
    return Answer::Served;
}

ServicesBridge::Answer ServicesBridge::answerRequestIntoFile(const QString& message, const QString& userData,
                                                             const QStringList& types, int fd, QString& error)
{
    Pasteboard pboard;
    const Answer answer = runProvider(message, userData, types, pboard, error);
    if (answer != Answer::Served)
        return answer;
    bool written = false;
    if (std::shared_ptr<BitmapImageRep> bitmap = pboard.takeBitmapForType(Pasteboard::TIFFPboardType)) {
        // The descriptor stays the caller's and is not closed here. Whether it is a new, empty,
        // writable file is checked inside this call, after the provider has run, so an unsuitable
        // file is answered as Failed, not Refused.
        written = ServiceReplyFile::writeTIFFIntoFile(std::move(bitmap), fd, error);
    } else {
        const QByteArray data = pboard.dataForType(Pasteboard::TIFFPboardType);
        if (data.isEmpty()) {
            error = Bundle::localizedString(QStringLiteral("The service gave no TIFF image."));
            return Answer::Failed;
        }
        written = ServiceReplyFile::writeDataIntoFile(data, fd, error);
    }
    if (!written)
        return Answer::Failed;
    error.clear();
    return Answer::Served;
}

ServicesBridge::Answer ServicesBridge::runProvider(const QString& message, const QString& userData,
                                                   const QStringList& types, Pasteboard& pboard,
                                                   QString& error)
{
    // Checked here even though receive() has done so, because the answerRequest methods are public
    // and can be called without it.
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
    bool done = false;
    {
        // The inner block ends the mark as soon as the provider returns, so m_busy covers the
        // provider's run but not the writing of the image.
        BusyMark mark(m_busy);
        done = provider->performService(message, pboard, userData, error);
    }
    if (!done) {
        if (error.isEmpty())
            error = Bundle::localizedString(QStringLiteral("The service failed."));
        return Answer::Failed;
    }
    // A provider may report success and still have left text in error; a served request leaves
    // none.
    error.clear();
    return Answer::Served;
}

void ServicesBridge::receive(const QDBusMessage& request, const QString& message, const QString& userData,
                             const QStringList& types, const QDBusUnixFileDescriptor& target)
{
    // Checking before queueing gives a malformed request its error at once instead of after a wait
    // for a provider or a panel.
    const QString refusal = refusalFor(message, userData, types);
    if (!refusal.isEmpty()) {
        QDBusConnection::sessionBus().send(request.createErrorReply(RefusedErrorName, refusal));
        return;
    }
    // The copy shares ownership of the target's descriptor, which keeps the file open after the
    // adaptor's slot has returned. As an example of the choice below, with nothing held and a scan
    // running, m_busy is true, so a second request goes on to serve() and is refused as busy. With
    // one request already held, a new one joins the end of the list, which keeps them in order of
    // arrival.
    HeldRequest held{request, message, userData, types, target};
    // Before the provider exists, behind the requests held then, and while a modal panel is up
    // (another request's own scan is turned away below, as before).
    if (m_holding || !m_held.isEmpty() || (!m_busy && programIsModal())) {
        m_held.append(std::move(held));
        // No timer is needed while holding, since setServicesProvider() starts the queue when it
        // is given a provider.
        if (!m_holding)
            scheduleHeldRequests();
        return;
    }
    serve(held);
}

void ServicesBridge::serve(const HeldRequest& held)
{
    ServiceReplyFile file;
    QString error;
    QDBusConnection bus = QDBusConnection::sessionBus();
    // A valid target selects the route that writes into the caller's file; the success reply is
    // then empty.
    if (held.target.isValid()) {
        const Answer answer = answerRequestIntoFile(held.message, held.userData, held.types,
                                                    held.target.fileDescriptor(), error);
        bus.send(answer == Answer::Served
                     ? held.request.createReply()
                     : held.request.createErrorReply(
                           answer == Answer::Refused ? RefusedErrorName : FailedErrorName, error));
        // Keeps the queue moving: serveHeldRequests() sets no new timer when it finds m_busy set,
        // and relies on the end of the running request to do it.
        if (!m_held.isEmpty())
            scheduleHeldRequests();
        return;
    }
    const Answer answer = answerRequestToFile(held.message, held.userData, held.types, file, error);
    if (answer == Answer::Served) {
        bus.send(held.request.createReply(
            QVariant::fromValue(QDBusUnixFileDescriptor(file.fileDescriptor())))); // holds its own duplicate
    } else {
        bus.send(held.request.createErrorReply(answer == Answer::Refused ? RefusedErrorName : FailedErrorName,
                                               error));
    }
    if (!m_held.isEmpty())
        scheduleHeldRequests();
}

void ServicesBridge::scheduleHeldRequests(int delayMs)
{
    // One timer at most is pending. A call made while one is waiting changes nothing, so a recheck
    // due in 100 ms is not brought forward by a later call with no delay.
    if (m_heldScheduled || m_adaptor.isNull())
        return;
    m_heldScheduled = true;
    QTimer::singleShot(delayMs, m_adaptor.data(), [this] { serveHeldRequests(); });
}

bool ServicesBridge::programIsModal()
{
    // Modal sessions of panels make their panel application-modal too.
    return qobject_cast<QApplication*>(QCoreApplication::instance()) && QApplication::activeModalWidget();
}

// One at a time, each from a fresh turn of the event loop; a request that is running serves the
// next when it is done.
void ServicesBridge::serveHeldRequests()
{
    // Cleared before anything else, or the calls to scheduleHeldRequests() further down would
    // return without setting a timer.
    m_heldScheduled = false;
    if (m_held.isEmpty() || m_holding || m_busy)
        return;
    if (programIsModal()) {
        // Looked at again shortly; the panel's own session runs the timers.
        scheduleHeldRequests(modalRecheckMs);
        return;
    }
    // Taken off the list before it runs, because the provider may spin the event loop and m_held
    // can change meanwhile.
    const HeldRequest next = m_held.takeFirst();
    // A caller that gave up meanwhile gets no scan.
    const QDBusConnectionInterface* daemon = QDBusConnection::sessionBus().interface();
    // Asks the bus whether the sender's connection still exists. Only a clear "no" drops the
    // request; a query that comes back as an error does not, and the request is served.
    const QDBusReply<bool> waiting =
        daemon ? daemon->isServiceRegistered(next.request.service()) : QDBusReply<bool>();
    if (waiting.isValid() && !waiting.value()) {
        if (!m_held.isEmpty())
            scheduleHeldRequests();
        return;
    }
    serve(next);
}

void ServicesBridge::refuseHeldRequests(const QString& reason)
{
    // Returning early also spares an ordinary shutdown the blocking round trip below.
    if (m_held.isEmpty())
        return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    for (const HeldRequest& held : std::as_const(m_held))
        bus.send(held.request.createErrorReply(RefusedErrorName, reason));
    m_held.clear();
    // The program may be about to end: a round trip to the bus makes sure the replies went out.
    const QDBusMessage ping = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus.Peer"), QStringLiteral("Ping"));
    // Messages on one connection keep their order, so an answer to the ping means the bus has
    // already taken the replies sent before it. The wait is limited to 2 seconds, its result is
    // not used, and QDBus::Block runs no event loop in which new requests could arrive.
    bus.call(ping, QDBus::Block, flushTimeoutMs);
}

QString ServicesBridge::endedReason() const
{
    QString reason = Bundle::localizedString(QStringLiteral("%1 stopped before it could serve the request."))
                         .arg(portName());
    // Of several alerts only the last is quoted, as the one nearest to the end.
    const QList<AlertRecord> shown = AlertPanel::alertsShownSince(m_alertsAtClaim);
    if (!shown.isEmpty())
        reason += QLatin1Char(' ') +
                  Bundle::localizedString(QStringLiteral("It showed: \"%1\"")).arg(shown.last().fullText());
    return reason;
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
    // As a child of the application the adaptor is deleted with it. The QPointer then reads null
    // while m_busName is still set, which is how withdraw() recognises a leftover export.
    auto* adaptor = new ServicesAdaptor(this, QCoreApplication::instance());
    // The object goes up before the name is taken, so a caller that finds the name also finds the
    // object. If the name is refused, the object is taken down again.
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
    // Remembered as registered, because portName() may give another name by the time withdraw()
    // has to release this one.
    m_busName = busName;
    return true;
}

void ServicesBridge::withdraw()
{
    // The name, not the adaptor, tells whether there is something to undo, since the adaptor may
    // be gone already.
    if (m_busName.isEmpty())
        return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    bus.unregisterService(m_busName);
    bus.unregisterObject(ObjectPath);
    delete m_adaptor.data();
    m_busName.clear();
    // Deleting the adaptor cancelled any pending timer with it. Were the flag left set, no held
    // request would be scheduled after the next export.
    m_heldScheduled = false;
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
    // Lengths come first because later refusals quote the message or type back to the caller. The
    // limits are inclusive: a message of 128 UTF-16 units passes and one of 129 is refused.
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
    // Each type named must be TIFF: a list with TIFF and one other type is refused as a whole,
    // while TIFF named twice passes.
    for (const QString& type : types) {
        if (type != Pasteboard::TIFFPboardType)
            return Bundle::localizedString(
                       QStringLiteral("The service returns TIFF images only, not \"%1\"."))
                .arg(type);
    }
    // An empty string means the request is acceptable; both callers test for just that.
    return QString();
}
