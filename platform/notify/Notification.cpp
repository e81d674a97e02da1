/*
 * Builds a notification by moving its by-value arguments into the members.
 */
#include "platform/notify/Notification.h"

#include <utility>

Notification::Notification(QString name, QObject* object, QVariantMap userInfo)
    : m_name(std::move(name)), m_object(object), m_userInfo(std::move(userInfo))
{}
