#pragma once

#include "platform/bundle/BundleClass.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <memory>
#include <optional>
#include <vector>

class QLibrary;

// A bundle: a folder Name.ext/ holding the shared object Name.so, a property list Info.plist
// ({ NSExecutable = "Name"; NSPrincipalClass = "Class"; }) and Resources/, with localized
// resources and string tables in Resources/<Language>.lproj/ (English.lproj, German.lproj, ...).
//
// The main bundle is the program's own folder: the one that holds Resources/ beside the
// executable (or one level up, where the test programs live). Bundle objects are made once per
// folder and kept for the life of the program; callers never delete them. Code that was loaded
// stays loaded.
//
// Code is loaded only from bundles inside the main bundle's Resources/, inside a folder named in
// the user setting "PluginFolders" (a list of absolute paths, or one path), or inside a folder
// given to addAllowedFolder(); never from anywhere else, the working directory included.
//
// Main thread only.
class Bundle {
public:
    ~Bundle();

    Bundle(const Bundle&) = delete;
    Bundle& operator=(const Bundle&) = delete;

    static Bundle* mainBundle();
    // Makes another folder the main bundle (tests); an empty path restores the program's own.
    static void setMainBundlePath(const QString& path);
    // The bundle of a folder, the same object for every path that names the folder; null when
    // the folder does not exist.
    static Bundle* bundleWithPath(const QString& path);
    // The bundle whose shared object holds the code at `address` (any function of a bundle's own
    // code), that is the folder holding that shared object: how a bundle finds its own folder and
    // texts. Null when the address lies in no loaded shared object.
    static Bundle* bundleForCodeAddress(const void* address);

    // A text of the main bundle's string table (default "Localizable"), or the key itself.
    static QString localizedString(const QString& key, const QString& table = {});

    // Folders whose bundles may be loaded besides the main bundle's Resources/ and the folders of
    // the "PluginFolders" setting.
    static void addAllowedFolder(const QString& folder);
    static void removeAllowedFolder(const QString& folder);
    // Every folder code may be loaded from, canonical paths.
    static QStringList allowedFolders();

    // The localizations looked up, most preferred first, always ending with "English". By
    // default they come from the system locale; tests may give their own list (empty: default).
    static QStringList preferredLocalizations();
    static void setPreferredLocalizations(const QStringList& folderNames);

    QString bundlePath() const { return m_path; }
    QString resourcePath() const;
    // The shared object named by NSExecutable (default: the folder's base name) with ".so".
    QString executablePath() const;

    // Resources/<name>.<type>, then Resources/<Language>.lproj/<name>.<type>; an empty type
    // means the name has its extension already. Null when there is no such file or folder.
    QString pathForResourceOfType(const QString& name, const QString& type) const;
    // Every entry of Resources/<subdirectory> (and of its localized folders) whose name ends in
    // ".<type>" (exact case; an empty type lists everything), sorted by name.
    QStringList pathsForResourcesOfType(const QString& type, const QString& subdirectory = {}) const;

    // Info.plist; empty when it is missing or malformed (logged).
    QVariantMap infoDictionary() const;

    // The text for `key` in the table `table` (empty: "Localizable"), looked up in
    // Resources/<Language>.lproj/<table>.strings for each preferred localization and then in
    // Resources/<table>.strings. When no table has a non-empty text for it, answers `value` if
    // that is not empty, else the key.
    QString localizedStringForKeyValueTable(const QString& key, const QString& value,
                                            const QString& table) const;

    // Loads the bundle's code. False, with a log line, when the bundle lies outside the allowed
    // folders, has no usable Info.plist, lacks its shared object, cannot be loaded or exports no
    // class table. The main bundle is always loaded.
    bool load();
    bool isLoaded() const;

    // A class of the bundle's table (loading the code first); null when absent.
    const BundleClass* classNamed(const QString& name);
    // The class named by NSPrincipalClass, else the first class of the table.
    const BundleClass* principalClass();

    // A new instance of the named class as a T; null when the class is absent or not a T (the
    // object made is then deleted).
    template <typename T>
    std::unique_ptr<T> createInstance(const QString& className)
    {
        const BundleClass* cls = classNamed(className);
        if (!cls)
            return nullptr;
        std::unique_ptr<QObject> object(cls->create());
        if (T* typed = qobject_cast<T*>(object.get())) {
            object.release();
            return std::unique_ptr<T>(typed);
        }
        logWrongType(className, T::staticMetaObject.className());
        return nullptr;
    }

private:
    explicit Bundle(QString canonicalPath);

    bool isMainBundle() const;
    bool isInsideAllowedFolder() const;
    QHash<QString, QString> table(const QString& path) const;
    void logWrongType(const QString& className, const char* expected) const;

    QString m_path;
    mutable std::optional<QVariantMap> m_info;
    mutable QHash<QString, QHash<QString, QString>> m_tables; // by file path; empty when absent
    std::unique_ptr<QLibrary> m_library;
    std::vector<const BundleClass*> m_classes;
};
