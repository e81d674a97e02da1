/*
 * Adds one command to the emulated device base: the constructor registers its handler, which sends
 * the path that configure() resolved, cut to the bytes asked for.
 */
#include "ProbeDevice.h"

ProbeDevice::ProbeDevice() : EmulatedDevice(peripheralTypeScanner)
{
    setCommandHandler(
        sendPicturePath,
        [this](EmulatedCommand& command) {
            if (!command.requireZero(1, 0x1F))
                return;
            command.sendData(m_picture.toUtf8().left(command.byte(4)));
        },
        6);
}

bool ProbeDevice::configure(const QVariantMap& description, const QString& folder, QString* reason)
{
    if (!EmulatedDevice::configure(description, folder, reason))
        return false;
    // Reached only when the base accepts the description, so a refused configure() leaves the
    // earlier path in place.
    m_picture = resolvePath(description.value(QStringLiteral("Picture")).toString());
    return true;
}

QStringList ProbeDevice::configurationKeys() const
{
    return EmulatedDevice::configurationKeys() << QStringLiteral("Picture");
}

QByteArray ProbeDevice::inquiryData() const
{
    // Vendor-specific bytes after the standard head.
    return EmulatedDevice::inquiryData() + QByteArray(4, '\x5A');
}
