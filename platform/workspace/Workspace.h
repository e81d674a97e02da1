#pragma once

#include <QDBusUnixFileDescriptor>
#include <QObject>
#include <QString>
#include <memory>

class SignalNotifier;

// The session's end, as the program hears of it. The machine powering off comes from logind on
// the system bus (PrepareForShutdown(true)), or, without logind, as SIGTERM; either way
// WillPowerOffNotification is posted to the default notification centre once no modal loop runs,
// and the application then ends (Application::terminateWithoutAsking). SIGINT asks the
// application to terminate, as Quit does.
//
// At start the workspace takes a logind "delay" inhibitor for shutdown: logind waits for the
// program (up to its InhibitDelayMaxSec) before the power-off goes on, time in which the settings
// are written and the user reviews the unsaved images. extendPowerOffBy() keeps holding it; it is
// given back when the program has ended in order, or when the shutdown was called off, in which
// case a new one is taken. Main thread only.
class Workspace : public QObject {
    Q_OBJECT
public:
    static const QString WillPowerOffNotification; // "WorkspaceWillPowerOffNotification"
    static const QString LoginService;             // "org.freedesktop.login1"
    static const QString LoginPath;                // "/org/freedesktop/login1"
    static const QString LoginInterface;           // "org.freedesktop.login1.Manager"

    static Workspace* shared();
    ~Workspace() override;

    // Listens for the power-off (logind and SIGTERM) and for SIGINT. Answers whether logind's
    // shutdown signal is watched; the inhibitor is asked for without waiting (inhibitorChanged()
    // tells when it comes). The signals are watched either way. Only the first call acts.
    bool startWatchingPowerOff();
    bool holdsInhibitor() const { return m_inhibitor.isValid(); }
    bool isPoweringOff() const { return m_poweringOff; }

    // The power-off should wait ms milliseconds more: the inhibitor stays held (it is taken again
    // when it was given back). Answers the milliseconds logind grants in all, 0 without logind.
    int extendPowerOffBy(int ms);
    // Gives the inhibitor back: logind may go on with the power-off.
    void releaseInhibitor();

    // What the signal handlers and PrepareForShutdown lead to (tests call them directly).
    void powerOffRequested();
    void signalReceived(int signalNumber);

Q_SIGNALS:
    void inhibitorChanged(bool held);

private Q_SLOTS:
    void prepareForShutdown(bool starting);

private:
    Workspace();
    // Blocking: at power-off, when there is time to wait for logind.
    bool takeInhibitor();
    // Without waiting: at start-up and after a shutdown was called off.
    void requestInhibitor();
    // How long logind waits for delay inhibitors; wait: now, else when it answers.
    void readMaximumDelay(bool wait);
    void postPowerOff();

    std::unique_ptr<SignalNotifier> m_signals;
    QDBusUnixFileDescriptor m_inhibitor;
    bool m_watching = false;
    bool m_loginConnected = false;
    bool m_poweringOff = false;
    bool m_requestPending = false;
    bool m_released = false; // given back once everything was stored
    qint64 m_maxDelayMs = 0;
};
