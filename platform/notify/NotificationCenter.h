#pragma once

#include "platform/notify/Notification.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <vector>

// Named notifications delivered synchronously to every observer of the name, in the order the
// observers were added. An observer may be limited to one sender object. Observers are dropped
// when their QObject is destroyed, so nothing is ever delivered to a dead observer. Observers may
// add or remove observers (themselves included) while a notification is being delivered: an
// observer removed during delivery is not called any more, one added during delivery is first
// called for the next notification. Main thread only.
class NotificationCenter : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<void(const Notification&)>;

    NotificationCenter();
    ~NotificationCenter() override;

    // The program's one centre.
    static NotificationCenter* defaultCenter();

    // Calls `handler` for every notification called `name`, posted by `object` (null: by any
    // sender), until the observer is removed or destroyed. A null observer or an empty name is
    // refused (nothing happens).
    void addObserver(QObject* observer, const QString& name, Handler handler,
                     const QObject* object = nullptr);

    // Member-function form: addObserver(this, "Name", &Class::didSomething).
    template <typename T>
    void addObserver(T* observer, const QString& name, void (T::*method)(const Notification&),
                     const QObject* object = nullptr)
    {
        addObserver(
            observer, name, [observer, method](const Notification& n) { (observer->*method)(n); }, object);
    }

    // Removes every registration of the observer.
    void removeObserver(QObject* observer);
    // Removes the observer's registrations for `name` (empty: any name) and `object` (null: any
    // object).
    void removeObserver(QObject* observer, const QString& name, const QObject* object = nullptr);

    void postNotification(const Notification& notification);
    void postNotificationName(const QString& name, QObject* object = nullptr,
                              const QVariantMap& userInfo = {});

    // How many registrations are active (for diagnostics and tests).
    int observerCount() const;

private:
    struct Entry {
        QPointer<QObject> observer;
        QString name;
        QPointer<QObject> object; // the sender the observer is limited to
        bool anyObject = true;
        Handler handler;
        bool removed = false;
    };

    void observerDestroyed();
    void removeIf(const std::function<bool(const Entry&)>& match);

    std::vector<std::shared_ptr<Entry>> m_entries;
};
