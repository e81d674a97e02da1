#pragma once

#include <QString>

class Bundle;

// The Mockimage bundle's own folder, texts and resources. The bundle finds its folder from its
// loaded code: the shared object lies directly in the bundle folder, so the folder of the file
// that holds this class's code is the bundle. Texts come from the bundle's own
// Resources/English.lproj/Localizable.strings (the key shows when a text is missing).
class MockimageResources {
public:
    MockimageResources() = delete;

    // The bundle; null when the code was not loaded from a bundle folder.
    static Bundle* bundle();
    static QString localizedString(const QString& key);
    // Resources/<name>.<type> of the bundle; empty when absent.
    static QString pathForResource(const QString& name, const QString& type);
};
