#pragma once

#include <QDBusContext>
#include <QDBusUnixFileDescriptor>
#include <QObject>
#include <QString>
#include <QStringList>

class ServicesBridge;

// The object ServicesBridge exports on the session bus. It checks what only the bus can tell (who
// calls, whether the connection passes file descriptors) and hands the request to the bridge,
// which replies with the image as a sealed in-memory file, now or when the request's turn comes.
class ServicesAdaptor : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.pictorin.Services")
public:
    ServicesAdaptor(ServicesBridge* bridge, QObject* parent);
    ~ServicesAdaptor() override;

public Q_SLOTS:
    // types: the pasteboard types the caller wants back; only TIFF is served.
    Q_SCRIPTABLE QDBusUnixFileDescriptor PerformService(const QString& message, const QString& userData,
                                                        const QStringList& types);
    // The same, with the image written into `file`, a new, empty regular file the caller opened
    // for writing: the picture goes to its place once, without a copy through a reply file.
    Q_SCRIPTABLE void PerformServiceIntoFile(const QString& message, const QString& userData,
                                             const QStringList& types, const QDBusUnixFileDescriptor& file);

private:
    // False, with the error reply sent, for a caller or a connection that cannot be served.
    bool acceptCaller();
    bool callerIsThisUser() const;

    ServicesBridge* m_bridge;
};
