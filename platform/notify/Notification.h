#pragma once

#include <QPointer>
#include <QString>
#include <QVariantMap>

class QObject;

// One posted notification: its name, the object that posted it (may be null) and any extra
// values the poster attached.
class Notification {
public:
    explicit Notification(QString name, QObject* object = nullptr, QVariantMap userInfo = {});

    const QString& name() const { return m_name; }
    // Null when the notification had no object or the object has gone since.
    QObject* object() const { return m_object.data(); }
    const QVariantMap& userInfo() const { return m_userInfo; }

private:
    QString m_name;
    QPointer<QObject> m_object;
    QVariantMap m_userInfo;
};
