/*
 * Carries signals from an asynchronous handler to the event loop through a pipe. The constructor
 * opens the pipe, installs the handlers and then watches the read end; writeSignalNumber() writes
 * one byte per signal and readPipe() emits received() for each byte it gets. The pipe ends and the
 * saved handlers are file-level state, since a signal handler receives no object pointer.
 */
#include "platform/app/SignalNotifier.h"

#include <QDebug>
#include <QSocketNotifier>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <unistd.h>

namespace {

// Written by the handler, read by the notifier; -1 while no notifier exists.
volatile sig_atomic_t s_writeEnd = -1;
int s_readEnd = -1;
// What sigaction() replaced, by signal number, for the destructor to put back.
std::map<int, struct sigaction> s_previous;

extern "C" void writeSignalNumber(int signalNumber)
{
    // Only async-signal-safe calls here: write() and errno.
    const int savedErrno = errno;
    const int fd = s_writeEnd;
    if (fd >= 0) {
        const unsigned char byte = static_cast<unsigned char>(signalNumber);
        [[maybe_unused]] const ssize_t written = ::write(fd, &byte, 1);
    }
    errno = savedErrno;
}

} // namespace

SignalNotifier::SignalNotifier(const QList<int>& signalNumbers, QObject* parent) : QObject(parent)
{
    if (s_readEnd >= 0) {
        qWarning("SignalNotifier: another notifier watches the signals already");
        return;
    }
    int fds[2];
    // Non-blocking at both ends: the handler must not hang on a full pipe, and readPipe() must
    // return once the pipe is drained.
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
        qWarning("SignalNotifier: no pipe for the signals: %s", std::strerror(errno));
        return;
    }
    // Set before the handlers are installed, so a signal arriving at once already finds the pipe.
    s_readEnd = fds[0];
    s_writeEnd = fds[1];
    for (int number : signalNumbers) {
        struct sigaction action {};
        action.sa_handler = writeSignalNumber;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        struct sigaction previous {};
        if (::sigaction(number, &action, &previous) != 0) {
            qWarning("SignalNotifier: signal %d cannot be watched: %s", number, std::strerror(errno));
            continue;
        }
        s_previous[number] = previous;
        m_signals.append(number);
    }
    m_notifier = new QSocketNotifier(s_readEnd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &SignalNotifier::readPipe);
}

SignalNotifier::~SignalNotifier()
{
    if (!m_notifier)
        return;
    // The old handlers return before the pipe closes; otherwise a late signal could write to a
    // closed or reused descriptor.
    for (int number : std::as_const(m_signals)) {
        ::sigaction(number, &s_previous[number], nullptr);
        s_previous.erase(number);
    }
    const int writeEnd = s_writeEnd;
    s_writeEnd = -1;
    delete m_notifier;
    ::close(writeEnd);
    ::close(s_readEnd);
    s_readEnd = -1;
}

void SignalNotifier::readPipe()
{
    std::array<unsigned char, 64> bytes{};
    for (;;) {
        const ssize_t got = ::read(s_readEnd, bytes.data(), bytes.size());
        if (got <= 0)
            break;
        for (ssize_t i = 0; i < got; ++i)
            Q_EMIT received(int(bytes[size_t(i)]));
    }
}
