#pragma once

#include <QString>

class Bundle;

// The Krenn bundle's own folder and texts. The shared object lies directly in the bundle folder,
// so the folder of the file holding this code is the bundle. Texts come from the bundle's
// Resources/English.lproj/Localizable.strings; a missing text shows as its key.
class KrennResources {
public:
    KrennResources() = delete;

    // Null when the code was not loaded from a bundle folder.
    static Bundle* bundle();
    static QString localizedString(const QString& key);
};
