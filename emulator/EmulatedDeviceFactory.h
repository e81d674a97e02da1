#pragma once

#include "emulator/EmulatedDevice.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

// The device kinds a bus file may name in a device's Type. Disc, Processor and Empty are built in;
// further kinds (scanners) are added to the table in EmulatedDeviceFactory.cpp or registered at run
// time before the bus file is read.
class EmulatedDeviceFactory {
public:
    using Creator = std::function<std::unique_ptr<EmulatedDevice>()>;

    // Adds or replaces a kind.
    static void registerKind(const QString& name, Creator creator);
    // A new device of the kind, or null for an unknown name.
    static std::unique_ptr<EmulatedDevice> create(const QString& name);
    static QStringList kinds();
};
