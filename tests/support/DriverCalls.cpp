/*
 * Invokes operations by name on driver objects and returns their results, and builds setting
 * tables from variant maps. Direct connections run the call in the calling thread, so a result is
 * ready when invokeMethod returns.
 */
#include "tests/support/DriverCalls.h"

#include "app/scanner/GeneralScanController.h"

#include <QMetaObject>
#include <gtest/gtest.h>

int DriverCalls::intOf(QObject* object, const char* operation)
{
    // Stays -1 when the call cannot be made, so the caller still gets a defined value.
    int value = -1;
    EXPECT_TRUE(QMetaObject::invokeMethod(object, operation, Qt::DirectConnection, Q_RETURN_ARG(int, value)))
        << operation;
    return value;
}

bool DriverCalls::boolOf(QObject* object, const char* operation)
{
    bool value = false;
    EXPECT_TRUE(QMetaObject::invokeMethod(object, operation, Qt::DirectConnection, Q_RETURN_ARG(bool, value)))
        << operation;
    return value;
}

QByteArray DriverCalls::inquiryOf(QObject* object)
{
    QByteArray value;
    EXPECT_TRUE(QMetaObject::invokeMethod(object, "inquiryData", Qt::DirectConnection,
                                          Q_RETURN_ARG(QByteArray, value)));
    return value;
}

QObject* DriverCalls::options(GeneralScanController& c)
{
    QObject* value = nullptr;
    EXPECT_TRUE(QMetaObject::invokeMethod(&c, "optionPanelController", Qt::DirectConnection,
                                          Q_RETURN_ARG(QObject*, value)));
    return value;
}

void DriverCalls::send(QObject* object, const char* action, QObject* sender)
{
    // The action must be invokable with a single QObject* argument, as the argument type takes
    // part in the lookup.
    EXPECT_TRUE(QMetaObject::invokeMethod(object, action, Qt::DirectConnection, Q_ARG(QObject*, sender)))
        << action;
}

SettingTable DriverCalls::table(const QVariantMap& entries)
{
    SettingTable t;
    for (auto it = entries.begin(); it != entries.end(); ++it) {
        // The exact stored type decides: true goes in as a bool and 3 as an int, while everything
        // else, such as the double 1.5, becomes text.
        if (it.value().typeId() == QMetaType::Bool)
            t.setBoolValueForKey(it.value().toBool(), it.key());
        else if (it.value().typeId() == QMetaType::Int)
            t.setIntValueForKey(it.value().toInt(), it.key());
        else
            t.setStringValueForKey(it.value().toString(), it.key());
    }
    return t;
}
