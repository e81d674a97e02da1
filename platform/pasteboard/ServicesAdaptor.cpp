#include "platform/pasteboard/ServicesAdaptor.h"

#include "platform/bundle/Bundle.h"
#include "platform/pasteboard/ServicesBridge.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace {

// The reader may rely on the file: nothing can be written to it, and it can neither grow nor shrink.
constexpr int replySeals = F_SEAL_SEAL | F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE;

// A sealed in-memory file holding data, read position at its start; -1 with errno on failure.
int sealedFileWith(const QByteArray& data)
{
    const int fd = memfd_create("pictorin-service-reply", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0)
        return -1;
    const char* next = data.constData();
    qsizetype left = data.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, next, size_t(left));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            const int saved = errno;
            ::close(fd);
            errno = saved ? saved : EIO;
            return -1;
        }
        next += written;
        left -= written;
    }
    if (::fcntl(fd, F_ADD_SEALS, replySeals) < 0 || ::lseek(fd, 0, SEEK_SET) < 0) {
        const int saved = errno;
        ::close(fd);
        errno = saved;
        return -1;
    }
    return fd;
}

} // namespace

ServicesAdaptor::ServicesAdaptor(ServicesBridge* bridge, QObject* parent) : QObject(parent), m_bridge(bridge)
{}

ServicesAdaptor::~ServicesAdaptor() = default;

QDBusUnixFileDescriptor ServicesAdaptor::PerformService(const QString& message, const QString& userData,
                                                        const QStringList& types)
{
    if (!calledFromDBus())
        return QDBusUnixFileDescriptor();
    if (!callerIsThisUser()) {
        sendErrorReply(
            ServicesBridge::RefusedErrorName,
            Bundle::localizedString(QStringLiteral("Service requests are taken from this user only.")));
        return QDBusUnixFileDescriptor();
    }
    if (!(connection().connectionCapabilities() & QDBusConnection::UnixFileDescriptorPassing)) {
        sendErrorReply(ServicesBridge::RefusedErrorName,
                       Bundle::localizedString(QStringLiteral("The session bus cannot carry the image.")));
        return QDBusUnixFileDescriptor();
    }
    // The reply is sent later, once the service has run: the caller's own message stays at hand
    // for it even when the service runs the event loop.
    const QDBusMessage request = this->message();
    const QDBusConnection bus = connection();
    setDelayedReply(true);

    QByteArray data;
    QString error;
    const ServicesBridge::Answer answer = m_bridge->answerRequest(message, userData, types, data, error);
    if (answer != ServicesBridge::Answer::Served) {
        const QString name = answer == ServicesBridge::Answer::Refused ? ServicesBridge::RefusedErrorName
                                                                       : ServicesBridge::FailedErrorName;
        bus.send(request.createErrorReply(name, error));
        return QDBusUnixFileDescriptor();
    }
    const int fd = sealedFileWith(data);
    if (fd < 0) {
        const QString reason = QString::fromLocal8Bit(std::strerror(errno));
        bus.send(request.createErrorReply(
            ServicesBridge::FailedErrorName,
            Bundle::localizedString(QStringLiteral("Cannot hand over the image: %1")).arg(reason)));
        return QDBusUnixFileDescriptor();
    }
    QDBusUnixFileDescriptor file(fd); // holds its own duplicate
    ::close(fd);
    bus.send(request.createReply(QVariant::fromValue(file)));
    return QDBusUnixFileDescriptor();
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
