#pragma once

#include "app/foundation/SettingTable.h"

#include <QByteArray>
#include <QVariantMap>

class GeneralScanController;
class QObject;

// The classes of a driver bundle are reached as the program reaches them: by the names of their
// operations, through the meta-object system. Each call fails the test (naming the operation)
// when the object has no such operation.
class DriverCalls {
public:
    static int intOf(QObject* object, const char* operation);
    static bool boolOf(QObject* object, const char* operation);
    // The inquiry data the object keeps.
    static QByteArray inquiryOf(QObject* object);
    // The scan controller's option controller.
    static QObject* options(GeneralScanController& c);
    // Calls an action with a control as its sender.
    static void send(QObject* object, const char* action, QObject* sender);
    // A table of settings: integers, truth values and texts as the table stores them.
    static SettingTable table(const QVariantMap& entries);
};
