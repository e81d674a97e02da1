#include "platform/pasteboard/ServicesAdaptor.h"

#include "platform/bundle/Bundle.h"
#include "platform/pasteboard/ServicesBridge.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <unistd.h>

ServicesAdaptor::ServicesAdaptor(ServicesBridge* bridge, QObject* parent) : QObject(parent), m_bridge(bridge)
{}

ServicesAdaptor::~ServicesAdaptor() = default;

QDBusUnixFileDescriptor ServicesAdaptor::PerformService(const QString& message, const QString& userData,
                                                        const QStringList& types)
{
    if (!acceptCaller())
        return QDBusUnixFileDescriptor();
    // The reply is sent later, once the service has run or, at start-up, once the program can
    // serve: the caller's own message stays at hand for it.
    setDelayedReply(true);
    m_bridge->receive(this->message(), message, userData, types, QDBusUnixFileDescriptor());
    return QDBusUnixFileDescriptor();
}

void ServicesAdaptor::PerformServiceIntoFile(const QString& message, const QString& userData,
                                             const QStringList& types, const QDBusUnixFileDescriptor& file)
{
    if (!acceptCaller())
        return;
    setDelayedReply(true);
    m_bridge->receive(this->message(), message, userData, types, file);
}

bool ServicesAdaptor::acceptCaller()
{
    if (!calledFromDBus())
        return false;
    if (!callerIsThisUser()) {
        sendErrorReply(
            ServicesBridge::RefusedErrorName,
            Bundle::localizedString(QStringLiteral("Service requests are taken from this user only.")));
        return false;
    }
    if (!(connection().connectionCapabilities() & QDBusConnection::UnixFileDescriptorPassing)) {
        sendErrorReply(ServicesBridge::RefusedErrorName,
                       Bundle::localizedString(QStringLiteral("The session bus cannot carry the image.")));
        return false;
    }
    return true;
}

// The session bus is the user's own; a bus reached some other way (a shared or network address)
// may carry other users' programs.
bool ServicesAdaptor::callerIsThisUser() const
{
    const QDBusConnectionInterface* daemon = connection().interface();
    if (!daemon)
        return false;
    const QDBusReply<uint> uid = daemon->serviceUid(message().service());
    return uid.isValid() && uid.value() == ::getuid();
}
