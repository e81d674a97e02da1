#pragma once

#include "emulator/EmulatedDevice.h"

// A device kind of the tests' own, built the way scanner devices are: a vendor-specific command
// (0xC1, 6 bytes: send byte 4 bytes of the picture's path) and a bus file key naming a file.
class ProbeDevice : public EmulatedDevice {
public:
    ProbeDevice();

    bool configure(const QVariantMap& description, const QString& folder, QString* reason) override;
    QStringList configurationKeys() const override;

    QString picture() const { return m_picture; }

    static constexpr std::uint8_t sendPicturePath = 0xC1;
    static constexpr int peripheralTypeScanner = 0x06;

protected:
    QByteArray inquiryData() const override;

private:
    QString m_picture;
};
