#pragma once

#include <QPointer>
#include <QTimer>
#include <functional>

class QObject;

// A timer that calls an action after an interval, once or repeatedly, until it is invalidated or
// destroyed. The action is tied to a receiver: once the receiver is destroyed it is never called.
// Whoever holds the std::unique_ptr from Application::scheduledTimer() owns the timer; destroying
// it stops it. The action may destroy the timer itself.
class Timer {
public:
    // Starts at once. An interval of zero or less fires after the shortest delay the event loop
    // allows; a repeating timer waits at least a millisecond between calls.
    Timer(double seconds, QObject* receiver, std::function<void()> action, bool repeats);
    ~Timer();

    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;

    // Stops the timer for good; it never fires again.
    void invalidate();
    bool isValid() const { return m_valid; }
    // Calls the action now; a one-shot timer is then invalid, a repeating one keeps its schedule.
    void fire();

    double timeInterval() const { return m_seconds; }
    bool repeats() const { return m_repeats; }

private:
    void timeout();

    QTimer m_timer;
    QPointer<QObject> m_receiver;
    bool m_hasReceiver = false;
    std::function<void()> m_action;
    double m_seconds = 0;
    bool m_repeats = false;
    bool m_valid = true;
};
