#pragma once

#include <QString>

class Bundle;

// The SaneBridge bundle's own folder and texts (Resources/English.lproj/Localizable.strings); a
// missing text shows as its key.
class SaneResources {
public:
    SaneResources() = delete;

    static Bundle* bundle();
    static QString localizedString(const QString& key);
};
