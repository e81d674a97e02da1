#pragma once

#include <QString>
#include <QVariantMap>
#include <memory>
#include <vector>

class XLDImageConverter;

// One image-converter bundle: a folder "Name.ImageConverter" holding the description
// "ImageConverter.dictionary" (keys "Name", "Extension", "ClassName", "Version") beside the
// bundle's code. The converter class is loaded and instantiated on first use and kept, owned by
// the entry. Main thread only.
class ConverterEntry {
public:
    // The only description version understood.
    static constexpr int SupportedVersion = 1;

    ConverterEntry();
    ~ConverterEntry();

    ConverterEntry(const ConverterEntry&) = delete;
    ConverterEntry& operator=(const ConverterEntry&) = delete;

    // Reads the bundle's description. False for an empty path, and, with a log line naming the
    // bundle, when the description cannot be read or is not a dictionary.
    bool initForFile(const QString& bundlePath);

    // "Name" and "Extension", "" when missing; "Version" as an integer, 0 when missing.
    QString name() const;
    QString extension() const;
    int converterVersion() const;
    QVariantMap converterDictionary() const { return dictionary; }
    QString bundlePath() const { return myFilename; }

    // The converter instance, created on the first call that succeeds and the same one after.
    // Null, with a log line, when the description names no class, the bundle cannot be loaded or
    // has no such class, the class is not an XLDImageConverter, or its init() refuses.
    XLDImageConverter* imageConverter();

    // The usable converter bundles of folder (entries ending in ".ImageConverter"), in name
    // order. Bundles whose description cannot be read are left out, as are, with a log line,
    // those of another version than SupportedVersion. Empty, with a log line, when there are none.
    static std::vector<std::unique_ptr<ConverterEntry>> convertersInFolder(const QString& folder);
    // convertersInFolder() of the program's Resources/.
    static std::vector<std::unique_ptr<ConverterEntry>> installedConverters();

private:
    QString myFilename;
    QVariantMap dictionary;
    std::unique_ptr<XLDImageConverter> converter;
};
