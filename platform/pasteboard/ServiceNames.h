#pragma once

#include <QString>

// The names by which a program's service object is reached on the session bus, shared by the
// Services bridge and the pictorin-service client (which links nothing of the program's windows).
class ServiceNames {
public:
    static QString serviceNamePrefix() { return QStringLiteral("org.pictorin."); }
    static QString objectPath() { return QStringLiteral("/Services"); }
    static QString interfaceName() { return QStringLiteral("org.pictorin.Services"); }
    static QString performService() { return QStringLiteral("PerformService"); }
    static QString performServiceIntoFile() { return QStringLiteral("PerformServiceIntoFile"); }
    static QString refusedError() { return QStringLiteral("org.pictorin.Services.Error.Refused"); }
    static QString failedError() { return QStringLiteral("org.pictorin.Services.Error.Failed"); }
    // The one type the services return: TIFF, as the pasteboard names it.
    static QString tiffType() { return QStringLiteral("image/tiff"); }

    // "org.pictorin.<port>"; empty for a port name that cannot be a bus name element.
    static QString busNameForPort(const QString& portName);
};
