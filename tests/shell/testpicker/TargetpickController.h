#pragma once

#include <QObject>
#include <QStringList>

// The selection panel of the start-up tests: instead of asking, it records the list it was given
// in the application's property "targetpickVendors" and answers the property "targetpickAnswer"
// (-1 when unset).
class TargetpickController : public QObject {
    Q_OBJECT
public:
    Q_INVOKABLE int runModalScannerVendors(const QStringList& vendors);
};
