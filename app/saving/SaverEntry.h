#pragma once

#include <QString>
#include <QVariantMap>
#include <memory>

class XLDImageSaver;

// One image saver bundle: a folder "Name.ImageSaver" whose Resources/ holds the description
// "ImageSaver.dictionary" ("MenuName", "MenuShortCut", "ClassName", "Version", "LoadOnStartup").
// The saver class is made on first use and kept, owned by the entry. Main thread only.
class SaverEntry {
public:
    SaverEntry();
    ~SaverEntry();

    SaverEntry(const SaverEntry&) = delete;
    SaverEntry& operator=(const SaverEntry&) = delete;

    // Reads the description. False for an empty path and, with the log line "Unable to load
    // ImageSaver.dictionary for <path>", when it cannot be read or is no dictionary. The saver
    // itself is not made here, whatever "LoadOnStartup" says: the version is checked first.
    bool initForFile(const QString& bundlePath);

    // "MenuName" ("" when missing); "MenuShortCut" (null when missing); "Version" (0 when missing);
    // whether "LoadOnStartup" is a non-zero integer.
    QString menuName() const;
    QString menuShortCut() const;
    int saverVersion() const;
    bool loadOnStartup() const;
    QVariantMap saverDictionary() const { return dictionary; }
    QString bundlePath() const { return myFilename; }
    // The folder's name without ".ImageSaver".
    QString bundleName() const;

    // The saver, made on the first call and the same one after. Null when the bundle's code
    // cannot be loaded, the class is missing, is no XLDImageSaver or its init() refuses: said once
    // in the console, naming the bundle; later calls answer null without a word.
    XLDImageSaver* imageSaver();
    // Why imageSaver() gave null; empty otherwise.
    QString failureReason() const { return m_failure; }

private:
    XLDImageSaver* fail(const QString& reason);

    QString myFilename;
    QVariantMap dictionary;
    std::unique_ptr<XLDImageSaver> converter;
    QString m_failure;
};
