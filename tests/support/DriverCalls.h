#pragma once

#include "app/foundation/SettingTable.h"
#include "app/scanner/GeneralScanController.h"

#include <QByteArray>
#include <QVariantMap>
#include <QWidget>
#include <gtest/gtest.h>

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

    // A control of the scan controller's option panel by its name (the panel is loaded on the way).
    template <class Control>
    static Control* control(GeneralScanController& c, const char* name)
    {
        QWidget* content = c.optionContentView();
        EXPECT_NE(content, nullptr);
        Control* found = content ? content->window()->findChild<Control*>(QLatin1String(name)) : nullptr;
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
};
