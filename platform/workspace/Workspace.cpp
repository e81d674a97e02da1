/*
 * Notices a coming power-off and ends the application in order. Both logind's PrepareForShutdown
 * signal on the system bus and SIGTERM lead to one guarded path, which waits until no modal loop
 * runs, posts the notification, gives the lock back and terminates. Until then a logind inhibitor,
 * held as a file descriptor, delays the shutdown. It is requested asynchronously at the start and
 * can also be taken later with a blocking call, so a late reply is checked against the current
 * state before it is kept. SIGINT goes through the ordinary terminate() instead.
 */
#include "platform/workspace/Workspace.h"

#include "platform/app/Application.h"
#include "platform/app/SignalNotifier.h"
#include "platform/notify/NotificationCenter.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusReply>
#include <QDBusVariant>
#include <QDebug>
#include <QPointer>
#include <csignal>

const QString Workspace::WillPowerOffNotification = QStringLiteral("WorkspaceWillPowerOffNotification");
const QString Workspace::LoginService = QStringLiteral("org.freedesktop.login1");
const QString Workspace::LoginPath = QStringLiteral("/org/freedesktop/login1");
const QString Workspace::LoginInterface = QStringLiteral("org.freedesktop.login1.Manager");

namespace {
// The application object owns the instance; this pointer becomes null when it is deleted, so no
// dangling pointer remains.
QPointer<Workspace> s_shared;
// logind answers within milliseconds; a bus that does not must not hold the start-up.
constexpr int loginCallTimeoutMs = 3000;
constexpr qint64 microsecondsPerMs = 1000;
} // namespace

Workspace* Workspace::shared()
{
    if (s_shared.isNull())
        s_shared = new Workspace;
    return s_shared.data();
}

Workspace::Workspace() : QObject(QCoreApplication::instance()) {}

Workspace::~Workspace() = default;

bool Workspace::startWatchingPowerOff()
{
    // A repeated call connects nothing twice and just reports whether the lock is held by now.
    if (m_watching)
        return holdsInhibitor();
    m_watching = true;
    // Set up before the bus is tried, so the signals are handled even when there is no system bus
    // or logind.
    m_signals = std::make_unique<SignalNotifier>(QList<int>{SIGTERM, SIGINT});
    connect(m_signals.get(), &SignalNotifier::received, this, &Workspace::signalReceived);

    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) {
        qInfo("No system bus: the program ends in order on SIGTERM at power-off.");
        return false;
    }
    // The slot is found by its text signature at run time; renaming prepareForShutdown or changing
    // its parameter breaks this without a compile error.
    m_loginConnected = bus.connect(LoginService, LoginPath, LoginInterface, QStringLiteral("PrepareForShutdown"),
                                   this, SLOT(prepareForShutdown(bool)));
    if (!m_loginConnected)
        return false;
    // Does not wait for the answer, so the result below says that the signal is connected, not
    // that the lock is held.
    requestInhibitor();
    return true;
}

namespace {
QDBusMessage inhibitCall()
{
    QDBusMessage call = QDBusMessage::createMethodCall(Workspace::LoginService, Workspace::LoginPath,
                                                       Workspace::LoginInterface, QStringLiteral("Inhibit"));
    // The arguments of Inhibit in order: what, who, why and mode. "delay" holds a shutdown back
    // for a limited time, where "block" would forbid it.
    call << QStringLiteral("shutdown") << QCoreApplication::applicationName()
         << QStringLiteral("Storing the settings and asking about unsaved images") << QStringLiteral("delay");
    return call;
}

void logNoInhibitor(const QString& reason)
{
    qInfo().noquote() << QStringLiteral("logind gave no shutdown inhibitor (%1): the program ends in order "
                                        "on SIGTERM at power-off.")
                             .arg(reason);
}
} // namespace

void Workspace::requestInhibitor()
{
    // One lock or one open request is enough; a second would be a further descriptor to close.
    if (m_inhibitor.isValid() || m_requestPending)
        return;
    m_requestPending = true;
    auto* watcher = new QDBusPendingCallWatcher(
        QDBusConnection::systemBus().asyncCall(inhibitCall(), loginCallTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* call) {
        call->deleteLater();
        // Cleared before the checks, so that a failed request can be followed by a new one.
        m_requestPending = false;
        const QDBusPendingReply<QDBusUnixFileDescriptor> reply = *call;
        if (reply.isError() || !reply.value().isValid()) {
            logNoInhibitor(reply.error().message());
            return;
        }
        // Asked for again meanwhile (a blocking take at power-off): one is enough.
        if (m_inhibitor.isValid() || (m_poweringOff && m_released))
            return;
        // A reply dropped above closes its descriptor with the last copy, which gives that lock
        // back by itself.
        m_inhibitor = reply.value();
        readMaximumDelay(false);
        Q_EMIT inhibitorChanged(true);
    });
}

void Workspace::readMaximumDelay(bool wait)
{
    // The value is kept after the first successful read; a failed read leaves it unset and the
    // next call tries again.
    if (m_maxDelayMs > 0)
        return;
    QDBusMessage get = QDBusMessage::createMethodCall(LoginService, LoginPath,
                                                      QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Get"));
    get << LoginInterface << QStringLiteral("InhibitDelayMaxUSec");
    if (wait) {
        // The blocking form is for a caller that needs the number on return, and holds the thread
        // for up to the call's time-out.
        const QDBusReply<QDBusVariant> delay = QDBusConnection::systemBus().call(get, QDBus::Block, loginCallTimeoutMs);
        if (delay.isValid())
            m_maxDelayMs = qint64(delay.value().variant().toULongLong() / microsecondsPerMs);
        return;
    }
    auto* watcher = new QDBusPendingCallWatcher(QDBusConnection::systemBus().asyncCall(get, loginCallTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* call) {
        call->deleteLater();
        const QDBusPendingReply<QDBusVariant> delay = *call;
        if (!delay.isError())
            m_maxDelayMs = qint64(delay.value().variant().toULongLong() / microsecondsPerMs);
    });
}

// Blocks until logind answers or the time-out passes. An asynchronous request may still be open
// meanwhile; its handler then finds this lock and drops its own.
bool Workspace::takeInhibitor()
{
    if (m_inhibitor.isValid())
        return true;
    const QDBusReply<QDBusUnixFileDescriptor> reply =
        QDBusConnection::systemBus().call(inhibitCall(), QDBus::Block, loginCallTimeoutMs);
    if (!reply.isValid() || !reply.value().isValid()) {
        logNoInhibitor(reply.error().message());
        return false;
    }
    m_inhibitor = reply.value();
    // Marks the lock as wanted again after an earlier release.
    m_released = false;
    Q_EMIT inhibitorChanged(true);
    return true;
}

void Workspace::releaseInhibitor()
{
    // Closing the last copy of the descriptor gives the lock back.
    const bool held = m_inhibitor.isValid();
    m_inhibitor = QDBusUnixFileDescriptor();
    // Set even when no lock was held: during a power-off it makes a reply still on its way be
    // dropped, as that lock would delay the shutdown for nothing.
    m_released = true;
    if (held)
        Q_EMIT inhibitorChanged(false);
}

int Workspace::extendPowerOffBy(int ms)
{
    // The wished length has no influence, because logind sets the limit; the answer is the delay
    // it allows, or 0 without a lock.
    Q_UNUSED(ms);
    if (!m_loginConnected || !takeInhibitor())
        return 0;
    // Waits for the value, since the asynchronous read begun with the first lock may not have
    // finished.
    readMaximumDelay(true);
    return int(qMin<qint64>(m_maxDelayMs, std::numeric_limits<int>::max()));
}

void Workspace::prepareForShutdown(bool starting)
{
    if (starting) {
        powerOffRequested();
        return;
    }
    // The shutdown was called off: be ready for the next one.
    if (!m_poweringOff)
        requestInhibitor();
}

void Workspace::signalReceived(int signalNumber)
{
    Application* running = Application::shared();
    if (!running || !running->isRunning()) {
        // No event loop to end in order (a test program, say): the signal does what it always does.
        std::signal(signalNumber, SIG_DFL);
        std::raise(signalNumber);
        return;
    }
    // SIGTERM takes the same path as logind's signal, so whichever comes second finds the
    // power-off already under way.
    if (signalNumber == SIGTERM) {
        powerOffRequested();
        return;
    }
    if (signalNumber == SIGINT && !m_poweringOff) {
        if (Application* app = Application::shared())
            app->performWhenNotModal(this, [app] {
                // Checked when the deferred call runs, as the application may have terminated
                // while a modal loop was still open.
                if (!app->hasTerminated())
                    app->terminate(nullptr);
            });
    }
}

void Workspace::powerOffRequested()
{
    // Keeps the notification and the termination from being queued twice when logind and SIGTERM
    // both report the same shutdown.
    if (m_poweringOff)
        return;
    m_poweringOff = true;
    Application* app = Application::shared();
    if (!app) {
        postPowerOff();
        return;
    }
    // Not from inside a modal loop: the scan or the dialog under it would lose its objects.
    app->performWhenNotModal(this, [this] { postPowerOff(); });
}

void Workspace::postPowerOff()
{
    Application* app = Application::shared();
    // May run long after the request. If the application has terminated meanwhile, only the lock
    // is left to give back, so that the shutdown need not wait out the delay.
    if (app && app->hasTerminated()) {
        releaseInhibitor();
        return;
    }
    NotificationCenter::defaultCenter()->postNotificationName(WillPowerOffNotification, this);
    // Everything is stored: the power-off may go on.
    releaseInhibitor();
    // Comes last, after the notification and the release; no question may hold up a shutdown that
    // is already going on.
    if (app)
        app->terminateWithoutAsking(this);
}
