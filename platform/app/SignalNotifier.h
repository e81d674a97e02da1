#pragma once

#include <QList>
#include <QObject>

class QSocketNotifier;

// Turns POSIX signals into a Qt signal on the main thread. The handler only writes the signal's
// number into a pipe (the self-pipe trick); a QSocketNotifier on the pipe's other end reads it in
// the event loop, where anything may be done. One notifier may exist at a time; it puts the
// previous handlers back when it goes.
//
//     SignalNotifier signals({SIGTERM, SIGINT});
//     connect(&signals, &SignalNotifier::received, ...);
class SignalNotifier : public QObject {
    Q_OBJECT
public:
    explicit SignalNotifier(const QList<int>& signalNumbers, QObject* parent = nullptr);
    ~SignalNotifier() override;

    // False when the pipe or a handler could not be set up (logged), or another notifier exists.
    bool isWatching() const { return m_notifier != nullptr; }

Q_SIGNALS:
    void received(int signalNumber);

private:
    void readPipe();

    QList<int> m_signals;
    QSocketNotifier* m_notifier = nullptr;
};
