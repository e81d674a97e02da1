/*
 * Keeps a list of shared registrations and calls the matching handlers directly from the posting
 * call. Adding appends an entry; both forms of removal and the destroyed signal go through
 * removeIf, which marks an entry before dropping it from the list. Posting copies the entries of
 * that name and looks at the mark again before each call, so the two sides must stay in step when
 * either is changed.
 */
#include "platform/notify/NotificationCenter.h"

#include <QDebug>
#include <algorithm>
#include <utility>

NotificationCenter::NotificationCenter() = default;
NotificationCenter::~NotificationCenter() = default;

NotificationCenter* NotificationCenter::defaultCenter()
{
    static NotificationCenter center;
    return &center;
}

void NotificationCenter::addObserver(QObject* observer, const QString& name, Handler handler,
                                     const QObject* object)
{
    if (!observer || name.isEmpty() || !handler) {
        qWarning() << "NotificationCenter: observer, name and handler are needed to observe" << name;
        return;
    }
    auto entry = std::make_shared<Entry>();
    entry->observer = observer;
    entry->name = name;
    // The cast only serves QPointer, which stores a non-const pointer; the sender is compared, not
    // modified.
    entry->object = const_cast<QObject*>(object);
    // Kept apart from the pointer, which turns null when the sender dies: a registration limited
    // to a dead sender must not become one for any sender.
    entry->anyObject = object == nullptr;
    entry->handler = std::move(handler);

    // One connection per observer is enough; the centre as context drops it should the centre go
    // first.
    const bool known = std::any_of(m_entries.begin(), m_entries.end(),
                                   [observer](const auto& e) { return e->observer == observer; });
    // Tested before the new entry is appended, or the observer would look known at once and never
    // be connected.
    if (!known)
        connect(observer, &QObject::destroyed, this, &NotificationCenter::observerDestroyed);
    m_entries.push_back(std::move(entry));
}

void NotificationCenter::removeObserver(QObject* observer)
{
    if (!observer)
        return;
    removeIf([observer](const Entry& e) { return e.observer == observer; });
    disconnect(observer, &QObject::destroyed, this, &NotificationCenter::observerDestroyed);
}

void NotificationCenter::removeObserver(QObject* observer, const QString& name, const QObject* object)
{
    if (!observer)
        return;
    // Naming an object spares registrations made for any sender: with "A" registered once for any
    // sender and once for x, removing "A" for x drops only the second.
    removeIf([&](const Entry& e) {
        return e.observer == observer && (name.isEmpty() || e.name == name) &&
               (!object || (!e.anyObject && e.object == object));
    });
}

void NotificationCenter::postNotification(const Notification& notification)
{
    // Work on a snapshot: handlers may change the list. Holding the entries keeps each handler
    // alive while it runs, even when it removes itself.
    std::vector<std::shared_ptr<Entry>> targets;
    for (const auto& e : m_entries) {
        if (e->name == notification.name())
            targets.push_back(e);
    }
    for (const auto& e : targets) {
        // Checked right before each call, since an earlier handler may have removed or destroyed
        // this observer.
        if (e->removed || e->observer.isNull())
            continue;
        // Without the null test, a registration whose sender died would match a notification
        // posted with no object, as both pointers are null.
        if (!e->anyObject && (e->object.isNull() || e->object != notification.object()))
            continue;
        e->handler(notification);
    }
}

void NotificationCenter::postNotificationName(const QString& name, QObject* object,
                                              const QVariantMap& userInfo)
{
    postNotification(Notification(name, object, userInfo));
}

int NotificationCenter::observerCount() const
{
    // Counts registrations, not observers: one observer registered for two names counts twice.
    return int(std::count_if(m_entries.begin(), m_entries.end(),
                             [](const auto& e) { return !e->removed && !e->observer.isNull(); }));
}

void NotificationCenter::observerDestroyed()
{
    // By the time QObject::destroyed is emitted the observer's QPointers are already null.
    removeIf([](const Entry& e) { return e.observer.isNull(); });
}

void NotificationCenter::removeIf(const std::function<bool(const Entry&)>& match)
{
    auto it = std::remove_if(m_entries.begin(), m_entries.end(), [&](const std::shared_ptr<Entry>& e) {
        if (!match(*e))
            return false;
        // A delivery in progress may still hold this entry after the erase below; the mark is what
        // stops it from being called.
        e->removed = true;
        return true;
    });
    m_entries.erase(it, m_entries.end());
}
