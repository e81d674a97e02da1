/*
 * Wraps a QTimer whose ticks and manual fire() calls both go through timeout(), which checks
 * validity and the receiver before running the action.
 */
#include "platform/app/Timer.h"

#include <algorithm>
#include <cmath>
#include <utility>

Timer::Timer(double seconds, QObject* receiver, std::function<void()> action, bool repeats)
    : m_receiver(receiver), m_hasReceiver(receiver != nullptr), m_action(std::move(action)),
      m_seconds(seconds), m_repeats(repeats)
{
    // Non-finite seconds become 0, and the upper bound keeps the milliseconds within int. For
    // example, 0.0004 s rounds to 0 ms, raised to 1 when repeating.
    const double ms = std::isfinite(seconds) ? std::clamp(seconds * 1000.0, 0.0, 2.0e9) : 0.0;
    int interval = int(std::lround(ms));
    if (repeats)
        interval = std::max(interval, 1);
    m_timer.setSingleShot(!repeats);
    m_timer.setInterval(interval);
    if (interval < 20)
        m_timer.setTimerType(Qt::PreciseTimer);
    // The receiver as context: a destroyed receiver disconnects the call.
    m_timer.callOnTimeout(receiver ? receiver : &m_timer, [this] { timeout(); });
    m_timer.start();
}

Timer::~Timer() = default;

void Timer::invalidate()
{
    m_valid = false;
    m_timer.stop();
}

void Timer::fire()
{
    if (!m_valid)
        return;
    timeout();
}

void Timer::timeout()
{
    if (!m_valid || (m_hasReceiver && m_receiver.isNull()))
        return;
    // Invalidated before the action runs, so a nested fire() from inside it does nothing.
    if (!m_repeats)
        invalidate();
    // Copied: the action may destroy this timer; nothing of it is touched afterwards.
    const std::function<void()> action = m_action;
    if (action)
        action();
}
