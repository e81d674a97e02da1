#pragma once

#include <QString>

class Bundle;

// The Tolvo bundle's own folder and texts, and the switches of the main bundle's string table
// "SCSI" the scan reads. Texts come from the bundle's Resources/English.lproj/Localizable.strings;
// a missing text shows as its key.
class TolvoResources {
public:
    TolvoResources() = delete;

    // Null when the code was not loaded from a bundle folder.
    static Bundle* bundle();
    static QString localizedString(const QString& key);
    // A resource file of the bundle, or "" when there is none.
    static QString pathForResource(const QString& name, const QString& type);

    // The largest transfer of one READ: 2147483647 when "NoMemoryLimit" is "Yes", else
    // "MaxTransferLenght" (65535 by default, and for a negative value).
    static int transferLimit();
    static constexpr int defaultMaxTransfer = 65535;
};
