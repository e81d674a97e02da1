/*
 * Forms a bus name from the common prefix and a port name, giving an empty string when the port
 * name is unsuitable or the result too long.
 */
#include "platform/pasteboard/ServiceNames.h"

#include <QRegularExpression>

namespace {

// A bus name is at most 255 characters.
constexpr int maximumBusNameLength = 255;

} // namespace

QString ServiceNames::busNameForPort(const QString& portName)
{
    // "Scan_2" matches; "2Scan" and "a.b" do not.
    static const QRegularExpression element(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    const QString prefix = serviceNamePrefix();
    if (!element.match(portName).hasMatch() || prefix.size() + portName.size() > maximumBusNameLength)
        return QString();
    return prefix + portName;
}
