#pragma once

#include <QByteArray>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>

class Pasteboard;
class QObject;
class ServiceReplyFile;
class ServicesAdaptor;
class ServicesProvider;

// The running program's side of its service entries. It exports one object on the user's session
// bus (name "org.pictorin.<port name>", path "/Services", interface "org.pictorin.Services") whose
// method PerformService(message, userData, types) runs the provider with a private pasteboard and
// answers the TIFF it put there. The reply carries the image as a sealed in-memory file (a file
// descriptor), not as a byte array: a D-Bus array holds at most 64 MiB, less than a large colour
// scan. PerformServiceIntoFile(message, userData, types, file) writes it into the caller's own new
// file instead, so that a scan reaches its file in one write. Failures come back as D-Bus errors
// whose message is the text to show.
//
// Requests are checked before the provider sees them: known message, only the TIFF type, no
// over-long argument, a caller of this user, one request at a time. The name can be claimed at
// start-up, before there is a provider: requests that come meanwhile are held and answered, in
// turn, once a provider is set, or refused with the reason when the program stops first. Main
// thread only.
class ServicesBridge {
public:
    static const QString ServiceNamePrefix;          // "org.pictorin."
    static const QString ObjectPath;                 // "/Services"
    static const QString InterfaceName;              // "org.pictorin.Services"
    static const QString PerformServiceName;         // "PerformService"
    static const QString PerformServiceIntoFileName; // "PerformServiceIntoFile"
    static const QString RefusedErrorName;           // the request was not taken
    static const QString FailedErrorName;            // the service ran and failed
    static const QString ScanSelectionMessage;

    static constexpr int MaximumMessageLength = 128;
    static constexpr int MaximumUserDataLength = 256;
    static constexpr int MaximumTypeCount = 8;
    static constexpr int MaximumTypeLength = 128;

    enum class Answer { Served, Refused, Failed };

    static ServicesBridge* shared();

    // Exports the service object and takes the bus name now, before a provider exists; requests
    // are held until setServicesProvider() gives one. False as for setServicesProvider().
    bool claimName();
    int heldRequestCount() const { return int(m_held.size()); }

    // Exports the service object on the session bus (once) and makes `provider` answer requests,
    // held ones first; false when there is no session bus or another process serves the name
    // already. Null withdraws the object and the name (true), refusing any held request. A provider that is a
    // QObject is dropped when it is destroyed; any other must withdraw itself before it goes.
    bool setServicesProvider(ServicesProvider* provider);
    ServicesProvider* servicesProvider() const;
    bool isExported() const { return !m_adaptor.isNull(); }

    // The name under which the program serves, by default the process name. Takes effect at the
    // next export.
    void setPortName(const QString& name);
    QString portName() const;
    // "org.pictorin.<port>"; empty for a port name that cannot be a bus name element.
    static QString busNameForPort(const QString& portName);

    // The types this program can hand to other programs' services, and those it takes back.
    void registerServicesMenuSendTypesReturnTypes(const QStringList& sendTypes,
                                                  const QStringList& returnTypes);
    QStringList sendTypes() const { return m_sendTypes; }
    QStringList returnTypes() const { return m_returnTypes; }

    // Checks one request and runs it; `data` is the TIFF when served, `error` the text otherwise.
    // What PerformService does after its bus-side checks.
    Answer answerRequest(const QString& message, const QString& userData, const QStringList& types,
                         QByteArray& data, QString& error);
    // The same with the image in a sealed in-memory file, as the reply carries it.
    Answer answerRequestToFile(const QString& message, const QString& userData, const QStringList& types,
                               ServiceReplyFile& file, QString& error);
    // The same with the image written into the caller's own file (see ServiceReplyFile).
    Answer answerRequestIntoFile(const QString& message, const QString& userData, const QStringList& types,
                                 int fd, QString& error);

    // A request from the bus whose caller the adaptor has checked; its reply is sent from here,
    // now or once the request's turn comes. With a valid `target` the image goes into that file
    // and the reply carries nothing.
    void receive(const QDBusMessage& request, const QString& message, const QString& userData,
                 const QStringList& types, const QDBusUnixFileDescriptor& target);

private:
    struct HeldRequest {
        QDBusMessage request;
        QString message;
        QString userData;
        QStringList types;
        QDBusUnixFileDescriptor target;
    };

    ServicesBridge();
    ~ServicesBridge();

    bool exportObject();
    void withdraw();
    Answer runProvider(const QString& message, const QString& userData, const QStringList& types,
                       Pasteboard& pboard, QString& error);
    void serve(const HeldRequest& held);
    void serveHeldRequests();
    void scheduleHeldRequests(int delayMs = 0);
    // A modal panel is up: a scan's progress panel, an alert or a dialog. Requests wait for it to go,
    // as the user's own commands do; a scan must never start inside another one's waits.
    static bool programIsModal();
    void refuseHeldRequests(const QString& reason);
    QString endedReason() const;
    ServicesProvider* liveProvider() const;
    QString refusalFor(const QString& message, const QString& userData, const QStringList& types) const;

    ServicesProvider* m_provider = nullptr;
    QPointer<QObject> m_providerObject; // the provider as a QObject, when it is one
    bool m_providerIsObject = false;
    QString m_portName;
    QString m_busName; // while exported
    QPointer<ServicesAdaptor> m_adaptor;
    bool m_busy = false;
    // Claimed before any provider was set: requests are held.
    bool m_holding = false;
    bool m_heldScheduled = false;
    QList<HeldRequest> m_held;
    quint64 m_alertsAtClaim = 0;
    QStringList m_sendTypes;
    QStringList m_returnTypes;
};
