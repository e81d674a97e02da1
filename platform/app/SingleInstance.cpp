#include "platform/app/SingleInstance.h"

#include "platform/app/Application.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <unistd.h>

const QString SingleInstance::ObjectPath = QStringLiteral("/Application");
const QString SingleInstance::InterfaceName = QStringLiteral("org.pictorin.Application");
const QString SingleInstance::RefusedErrorName = QStringLiteral("org.pictorin.Application.Refused");

namespace {

const QString methodName = QStringLiteral("OpenFiles");

// A bus name element: letters, digits and underscores, not starting with a digit.
QString busNameElement(const QString& name)
{
    QString element;
    for (const QChar c : name)
        element += (c.isLetterOrNumber() && c.unicode() < 128) || c == QLatin1Char('_') ? c : QLatin1Char('_');
    if (element.isEmpty() || element.at(0).isDigit())
        element.prepend(QLatin1Char('_'));
    return element;
}

} // namespace

SingleInstance::SingleInstance(const QString& busName, QObject* parent) : QObject(parent), m_busName(busName)
{
    if (m_busName.isEmpty())
        m_busName = QStringLiteral("org.pictorin.instance.") + busNameElement(QCoreApplication::applicationName());
}

SingleInstance::~SingleInstance()
{
    if (m_role != Role::Primary)
        return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    bus.unregisterObject(ObjectPath);
    bus.unregisterService(m_busName);
}

SingleInstance::Role SingleInstance::claim(const QStringList& files)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        m_lastError = QStringLiteral("there is no session bus");
        return m_role = Role::Alone;
    }
    // Another start has the name: it gets the files, as absolute paths of this start's folder.
    QStringList absolute;
    for (const QString& file : files)
        absolute.append(QFileInfo(file).absoluteFilePath());
    // Twice at most: the program that had the name may end between the two steps.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (!bus.registerObject(ObjectPath, this, QDBusConnection::ExportScriptableSlots)) {
            m_lastError = QStringLiteral("the object %1 cannot be exported").arg(ObjectPath);
            return m_role = Role::Alone;
        }
        const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply = bus.interface()->registerService(
            m_busName, QDBusConnectionInterface::DontQueueService, QDBusConnectionInterface::DontAllowReplacement);
        if (reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered)
            return m_role = Role::Primary;
        bus.unregisterObject(ObjectPath);

        QDBusMessage call = QDBusMessage::createMethodCall(m_busName, ObjectPath, InterfaceName, methodName);
        call << absolute;
        const QDBusMessage answer = bus.call(call, QDBus::Block, HandOverTimeoutMs);
        if (answer.type() == QDBusMessage::ReplyMessage)
            return m_role = Role::HandedOver;
        m_lastError = answer.errorMessage();
        const QString error = answer.errorName();
        if (error == QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown") ||
            error == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner"))
            continue; // it has gone: take the name
        if (error != RefusedErrorName) {
            // It is there but busy (a long scanner search): a second program must not take the
            // scanner from it.
            m_lastError = QStringLiteral("The running %1 did not take the files: %2")
                              .arg(QCoreApplication::applicationName(), answer.errorMessage());
        }
        return m_role = Role::HandedOver;
    }
    return m_role = Role::Alone;
}

bool SingleInstance::isAcceptablePath(const QString& path, QString* reason)
{
    const auto fail = [reason](const QString& why) {
        if (reason)
            *reason = why;
        return false;
    };
    if (path.isEmpty() || path.size() > MaximumPathLength || path.contains(QChar(0)))
        return fail(QStringLiteral("not a usable path"));
    if (!QDir::isAbsolutePath(path))
        return fail(QStringLiteral("not an absolute path: %1").arg(path));
    const QFileInfo info(path);
    // After links: a named pipe or a device would never end a read. Folders pass: a bundle
    // document is one.
    if (!info.exists())
        return fail(QStringLiteral("no such file: %1").arg(path));
    if (!info.isFile() && !info.isDir())
        return fail(QStringLiteral("not a regular file: %1").arg(path));
    if (!info.isReadable())
        return fail(QStringLiteral("not readable: %1").arg(path));
    return true;
}

bool SingleInstance::callerIsThisUser() const
{
    if (!calledFromDBus())
        return true;
    const QDBusReply<uint> uid = connection().interface()->serviceUid(message().service());
    return uid.isValid() && uid.value() == ::getuid();
}

void SingleInstance::refuse(const QString& reason)
{
    qWarning().noquote() << QStringLiteral("Files handed over refused: %1").arg(reason);
    if (calledFromDBus())
        sendErrorReply(RefusedErrorName, reason);
}

void SingleInstance::OpenFiles(const QStringList& paths)
{
    if (!callerIsThisUser())
        return refuse(QStringLiteral("the caller is not this user"));
    if (paths.size() > MaximumFileCount)
        return refuse(QStringLiteral("more than %1 files").arg(MaximumFileCount));
    QStringList accepted;
    QStringList reasons;
    for (const QString& path : paths) {
        QString reason;
        if (isAcceptablePath(path, &reason))
            accepted.append(QDir::cleanPath(path));
        else
            reasons.append(reason);
    }
    if (!reasons.isEmpty()) {
        // The files that pass still open; the caller hears about the others.
        qWarning().noquote() << QStringLiteral("Files handed over refused: %1").arg(reasons.join(QStringLiteral("; ")));
        if (calledFromDBus())
            sendErrorReply(RefusedErrorName, reasons.join(QLatin1Char('\n')));
    }
    if (paths.isEmpty())
        accepted.append(QString());
    // After the reply: opening a file may show an alert, which must not hold the caller.
    QPointer<SingleInstance> self(this);
    for (const QString& path : std::as_const(accepted)) {
        QMetaObject::invokeMethod(
            this,
            [self, path] {
                if (self && self->m_handler)
                    self->m_handler(path);
            },
            Qt::QueuedConnection);
    }
}
