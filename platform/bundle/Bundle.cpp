/*
 * Finds bundle folders and serves their resources, localized strings and plug-in classes.
 * bundleWithPath creates the objects and keeps them in a process-wide cache, one per canonical
 * path, so pointers can be compared and are not owned by the caller. Resource and string look-ups
 * need no loaded code; property lists are read on first use and their contents kept in the object.
 * Class look-ups go through load, which checks the bundle's folder before it lets any code in. The
 * main bundle path, the extra folders and the chosen localizations are shared by all bundles and
 * can change between calls.
 */
#include "platform/bundle/Bundle.h"

#include "platform/defaults/PropertyList.h"
#include "platform/defaults/UserDefaults.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>
#include <QLocale>
#include <algorithm>
#include <dlfcn.h>
#include <map>
#include <utility>

namespace {

// A class table longer than this is not a table but stray memory.
constexpr int maximumClassCount = 4096;

// This static and those of the next three functions are created on first call, so they do not
// depend on the initialisation order of other files.
std::map<QString, std::unique_ptr<Bundle>>& bundles()
{
    static std::map<QString, std::unique_ptr<Bundle>> cache;
    return cache;
}

// Empty means that no override is set.
QString& mainBundleOverride()
{
    static QString path;
    return path;
}

QStringList& extraAllowedFolders()
{
    static QStringList folders;
    return folders;
}

// While this list is empty, the languages of the system decide.
QStringList& localizationOverride()
{
    static QStringList names;
    return names;
}

// Takes the first of the program's folder and its parent that has a Resources folder. A program in
// /opt/app/bin with /opt/app/Resources gives /opt/app. With neither, the program's own folder is
// the answer.
QString defaultMainBundlePath()
{
    const QString dir = QCoreApplication::applicationDirPath();
    for (const QString& candidate : {dir, QDir(dir).absoluteFilePath(QStringLiteral(".."))}) {
        if (QFileInfo(QDir(candidate).filePath(QStringLiteral("Resources"))).isDir())
            return QDir::cleanPath(candidate);
    }
    return dir;
}

// The folder names the platform gives its localizations.
QString localizationForLanguage(const QString& language)
{
    static const QHash<QString, QString> names = {
        {QStringLiteral("en"), QStringLiteral("English")},
        {QStringLiteral("de"), QStringLiteral("German")},
        {QStringLiteral("fr"), QStringLiteral("French")},
        {QStringLiteral("it"), QStringLiteral("Italian")},
        {QStringLiteral("es"), QStringLiteral("Spanish")},
        {QStringLiteral("nl"), QStringLiteral("Dutch")},
        {QStringLiteral("sv"), QStringLiteral("Swedish")},
        {QStringLiteral("da"), QStringLiteral("Danish")},
        {QStringLiteral("nb"), QStringLiteral("Norwegian")},
        {QStringLiteral("nn"), QStringLiteral("Norwegian")},
        {QStringLiteral("no"), QStringLiteral("Norwegian")},
        {QStringLiteral("fi"), QStringLiteral("Finnish")},
        {QStringLiteral("pt"), QStringLiteral("Portuguese")},
        {QStringLiteral("ja"), QStringLiteral("Japanese")},
        {QStringLiteral("ko"), QStringLiteral("Korean")},
        {QStringLiteral("zh"), QStringLiteral("Chinese")},
        {QStringLiteral("ru"), QStringLiteral("Russian")},
        {QStringLiteral("pl"), QStringLiteral("Polish")},
        {QStringLiteral("cs"), QStringLiteral("Czech")},
        {QStringLiteral("hu"), QStringLiteral("Hungarian")},
    };
    // Only the language part counts: "de-CH" and "de_CH" both become "de" and give German. An
    // unknown code gives an empty name, which the caller skips.
    const QString code = language.section(QLatin1Char('-'), 0, 0).section(QLatin1Char('_'), 0, 0).toLower();
    return names.value(code);
}

// A resource name or sub-folder stays inside Resources/: no absolute paths, no "..".
bool isInsideName(const QString& name)
{
    // System calls stop reading a path at a zero character, so a name holding one would open
    // something other than what was checked.
    if (name.contains(QChar(0)) || QDir::isAbsolutePath(name))
        return false;
    // Compares whole components: "a/../b" is refused, "a..b" is allowed. An empty name passes, so
    // callers that need a name test for that themselves.
    const QStringList parts = name.split(QLatin1Char('/'));
    return !parts.contains(QStringLiteral(".."));
}

// Compares text only, so both paths must be canonical already. The added slash keeps /opt/plugins2
// from counting as inside /opt/plugins.
bool isInside(const QString& path, const QString& folder)
{
    return path == folder || path.startsWith(folder + QLatin1Char('/'));
}

} // namespace

Bundle::Bundle(QString canonicalPath) : m_path(std::move(canonicalPath)) {}

// The QLibrary is not unloaded: objects made by the bundle may outlive this object.
Bundle::~Bundle() = default;

// dladdr names the loaded file that holds the address: code in /p/Scan.bundle/Scan.so leads to the
// bundle /p/Scan.bundle. A null address, or one in no loaded file, gives nullptr.
Bundle* Bundle::bundleForCodeAddress(const void* address)
{
    Dl_info info{};
    if (!address || dladdr(address, &info) == 0 || !info.dli_fname)
        return nullptr;
    // The shared object lies directly in its bundle folder.
    return bundleWithPath(QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absolutePath());
}

// Requires only an existing folder; a missing Info.plist shows up later, in load. The canonical
// path is the key, so a link and its target share one object. The cache owns that object and
// nothing removes it.
Bundle* Bundle::bundleWithPath(const QString& path)
{
    if (path.isEmpty())
        return nullptr;
    const QFileInfo info(path);
    if (!info.isDir())
        return nullptr;
    const QString canonical = info.canonicalFilePath();
    auto& cache = bundles();
    auto it = cache.find(canonical);
    if (it == cache.end())
        it = cache.emplace(canonical, std::unique_ptr<Bundle>(new Bundle(canonical))).first;
    return it->second.get();
}

// An override wins and is looked up at each call, so the main bundle can change while the program
// runs. The result is nullptr when the path is not a folder.
Bundle* Bundle::mainBundle()
{
    const QString& override = mainBundleOverride();
    if (!override.isEmpty())
        return bundleWithPath(override);
    // The program's own folder does not move while it runs; it is known once the application
    // object exists.
    static QString programFolder;
    // Without an application object the folder is worked out for this call only and not
    // remembered, so an early answer does not stick.
    if (programFolder.isEmpty() && QCoreApplication::instance())
        programFolder = defaultMainBundlePath();
    return bundleWithPath(programFolder.isEmpty() ? defaultMainBundlePath() : programFolder);
}

void Bundle::setMainBundlePath(const QString& path)
{
    mainBundleOverride() = path;
}

QString Bundle::localizedString(const QString& key, const QString& table)
{
    const Bundle* main = mainBundle();
    return main ? main->localizedStringForKeyValueTable(key, {}, table) : key;
}

// The folder is stored as given and checked only in allowedFolders, so it may be added before it
// exists.
void Bundle::addAllowedFolder(const QString& folder)
{
    if (!extraAllowedFolders().contains(folder))
        extraAllowedFolders().append(folder);
}

// Needs the same spelling that was added, since the stored text is compared.
void Bundle::removeAllowedFolder(const QString& folder)
{
    extraAllowedFolders().removeAll(folder);
}

// Built anew at each call from the main bundle's resources, the PluginFolders default and the
// added folders, so a change takes effect at the next load. The result holds canonical paths of
// existing folders, without duplicates, as isInside needs them.
QStringList Bundle::allowedFolders()
{
    QStringList candidates;
    if (const Bundle* main = mainBundle())
        candidates.append(main->resourcePath());
    UserDefaults& defaults = UserDefaults::standardUserDefaults();
    if (const auto list = defaults.arrayForKey(QStringLiteral("PluginFolders"))) {
        for (const QVariant& entry : *list)
            candidates.append(entry.toString());
    } else {
        // PluginFolders may also be a single string; when it is not set, the empty entry is
        // dropped below.
        candidates.append(defaults.stringForKey(QStringLiteral("PluginFolders")));
    }
    candidates.append(extraAllowedFolders());

    QStringList folders;
    for (const QString& candidate : std::as_const(candidates)) {
        // Only absolute paths: a relative one would depend on the working directory.
        if (candidate.isEmpty() || !QDir::isAbsolutePath(candidate))
            continue;
        // Empty for a path that does not exist, which drops the candidate.
        const QString canonical = QFileInfo(candidate).canonicalFilePath();
        if (!canonical.isEmpty() && QFileInfo(canonical).isDir() && !folders.contains(canonical))
            folders.append(canonical);
    }
    return folders;
}

QStringList Bundle::preferredLocalizations()
{
    QStringList names;
    if (!localizationOverride().isEmpty()) {
        names = localizationOverride();
    } else {
        // The system languages are read once per process. Several can lead to one folder, as "nb"
        // and "nn" both give Norwegian, so repeated names are left out.
        static const QStringList system = [] {
            QStringList found;
            const QStringList languages = QLocale::system().uiLanguages();
            for (const QString& language : languages) {
                const QString name = localizationForLanguage(language);
                if (!name.isEmpty() && !found.contains(name))
                    found.append(name);
            }
            return found;
        }();
        names = system;
    }
    // English is taken out first so that it appears exactly once, at the end, as the last resort
    // of every look-up.
    names.removeAll(QStringLiteral("English"));
    names.append(QStringLiteral("English"));
    return names;
}

void Bundle::setPreferredLocalizations(const QStringList& folderNames)
{
    localizationOverride() = folderNames;
}

QString Bundle::resourcePath() const
{
    return m_path + QStringLiteral("/Resources");
}

// For /p/Scan.bundle without NSExecutable the result is /p/Scan.bundle/Scan.so. A name that could
// lead out of the folder gives an empty path, which load treats as no code file.
QString Bundle::executablePath() const
{
    QString name = infoDictionary().value(QStringLiteral("NSExecutable")).toString();
    if (name.isEmpty())
        name = QFileInfo(m_path).completeBaseName();
    // The shared object lies in the bundle folder itself.
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name == QLatin1String("..") ||
        name.contains(QChar(0)))
        return {};
    return m_path + QLatin1Char('/') + name + QStringLiteral(".so");
}

// The name may contain sub-folders, the type may not. Resources itself is searched before the
// .lproj folders, so an unlocalized file wins over a localized one; the localizations follow in
// order of preference.
QString Bundle::pathForResourceOfType(const QString& name, const QString& type) const
{
    if (name.isEmpty() || !isInsideName(name) || !isInsideName(type) || type.contains(QLatin1Char('/')))
        return {};
    const QString file = type.isEmpty() ? name : name + QLatin1Char('.') + type;
    QStringList folders{resourcePath()};
    const QStringList localizations = preferredLocalizations();
    for (const QString& localization : localizations)
        folders.append(resourcePath() + QLatin1Char('/') + localization + QStringLiteral(".lproj"));
    for (const QString& folder : std::as_const(folders)) {
        const QString path = folder + QLatin1Char('/') + file;
        if (QFileInfo::exists(path))
            return path;
    }
    return {};
}

// Gathers matches from Resources and all preferred .lproj folders, in that order. A file name is
// taken once, from the first folder that has it. An empty type matches every entry, sub-folders
// included.
QStringList Bundle::pathsForResourcesOfType(const QString& type, const QString& subdirectory) const
{
    if (!isInsideName(subdirectory) || type.contains(QLatin1Char('/')))
        return {};
    const QString sub = subdirectory.isEmpty() ? QString() : QLatin1Char('/') + subdirectory;
    QStringList folders{resourcePath() + sub};
    const QStringList localizations = preferredLocalizations();
    for (const QString& localization : localizations)
        folders.append(resourcePath() + QLatin1Char('/') + localization + QStringLiteral(".lproj") + sub);

    const QString suffix = QLatin1Char('.') + type;
    QStringList seen;
    QStringList paths;
    for (const QString& folder : std::as_const(folders)) {
        const QStringList entries =
            QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
        for (const QString& entry : entries) {
            // The size test refuses an entry that is nothing but the suffix: ".nib" is not a
            // resource of type "nib".
            if (!type.isEmpty() &&
                (entry.size() <= suffix.size() || !entry.endsWith(suffix, Qt::CaseSensitive)))
                continue;
            if (seen.contains(entry))
                continue;
            seen.append(entry);
            paths.append(folder + QLatin1Char('/') + entry);
        }
    }
    return paths;
}

// Read at the first call and then kept, also when the file is missing or unreadable. Later changes
// to Info.plist are not seen by this object.
QVariantMap Bundle::infoDictionary() const
{
    if (!m_info) {
        const QString path = m_path + QStringLiteral("/Info.plist");
        QVariantMap info;
        if (QFileInfo::exists(path)) {
            QString reason;
            const QVariant value = PropertyList::readFromFile(path, &reason);
            if (value.typeId() == QMetaType::QVariantMap)
                info = value.toMap();
            else
                qWarning().noquote() << "Bundle:" << path << "is not a dictionary:" << reason;
        }
        m_info = info;
    }
    return *m_info;
}

// Missing and unreadable tables are kept as empty ones, so each path is read, and warned about, at
// most once per bundle. Values that are not strings are left out.
QHash<QString, QString> Bundle::table(const QString& path) const
{
    auto it = m_tables.find(path);
    if (it != m_tables.end())
        return *it;
    QHash<QString, QString> entries;
    if (QFileInfo::exists(path)) {
        QString reason;
        const QVariant value = PropertyList::readFromFile(path, &reason, true);
        if (value.typeId() == QMetaType::QVariantMap) {
            const QVariantMap map = value.toMap();
            for (auto e = map.constBegin(); e != map.constEnd(); ++e) {
                if (e.value().typeId() == QMetaType::QString)
                    entries.insert(e.key(), e.value().toString());
            }
        } else {
            qWarning().noquote() << "Bundle: the string table" << path << "cannot be read:" << reason;
        }
    }
    m_tables.insert(path, entries);
    return entries;
}

// Unlike resources, strings are searched in the localized folders first and in Resources last. An
// empty translation counts as missing and the search goes on. If nothing is found, the given value
// is returned, or the key when that is empty too.
QString Bundle::localizedStringForKeyValueTable(const QString& key, const QString& value,
                                                const QString& table) const
{
    const QString name = table.isEmpty() ? QStringLiteral("Localizable") : table;
    if (isInsideName(name) && !name.contains(QLatin1Char('/'))) {
        const QString file = name + QStringLiteral(".strings");
        QStringList paths;
        const QStringList localizations = preferredLocalizations();
        for (const QString& localization : localizations)
            paths.append(resourcePath() + QLatin1Char('/') + localization + QStringLiteral(".lproj/") + file);
        paths.append(resourcePath() + QLatin1Char('/') + file);
        for (const QString& path : std::as_const(paths)) {
            const QString text = this->table(path).value(key);
            if (!text.isEmpty())
                return text;
        }
    }
    return value.isEmpty() ? key : value;
}

// Comparing pointers is enough because the cache holds one object per canonical path.
bool Bundle::isMainBundle() const
{
    return mainBundle() == this;
}

// The main bundle's code is the running program, so it counts as loaded without a library, and
// load returns before it reads a class table.
bool Bundle::isLoaded() const
{
    return isMainBundle() || m_library != nullptr;
}

bool Bundle::isInsideAllowedFolder() const
{
    const QStringList folders = allowedFolders();
    return std::any_of(folders.begin(), folders.end(),
                       [this](const QString& f) { return isInside(m_path, f); });
}

// The folder, Info.plist and file checks must stay ahead of the library's load, because loading
// already runs its static initialisers. m_classes and m_library are set only at the end, so after
// a failure the bundle counts as not loaded and the next call tries again.
bool Bundle::load()
{
    if (isLoaded())
        return true;
    if (!isInsideAllowedFolder()) {
        qWarning().noquote() << "Bundle:" << m_path << "lies outside the folders plug-ins are loaded from";
        return false;
    }
    if (infoDictionary().isEmpty()) {
        qWarning().noquote() << "Bundle:" << m_path << "has no Info.plist";
        return false;
    }
    const QString executable = executablePath();
    const QFileInfo file(executable);
    // The code must lie in the bundle itself, also when it is reached through a link.
    if (executable.isEmpty() || !file.isFile() || !isInside(file.canonicalFilePath(), m_path)) {
        qWarning().noquote() << "Bundle:" << m_path << "has no code file" << executable;
        return false;
    }

    // Loads the resolved path that was just checked, not the link that may have led to it.
    auto library = std::make_unique<QLibrary>(file.canonicalFilePath());
    if (!library->load()) {
        qWarning().noquote() << "Bundle: cannot load" << library->fileName() << ":" << library->errorString();
        return false;
    }
    const auto classTable =
        reinterpret_cast<BundleClassTableFunction>(library->resolve(PICTORIN_BUNDLE_CLASS_TABLE_SYMBOL));
    const BundleClass* entries = classTable ? classTable() : nullptr;
    if (!entries) {
        qWarning().noquote() << "Bundle:" << library->fileName() << "exports no class table"
                             << PICTORIN_BUNDLE_CLASS_TABLE_SYMBOL;
        // Must be explicit: destroying a QLibrary does not unload its code.
        library->unload();
        return false;
    }
    std::vector<const BundleClass*> classes;
    // The table ends at the first entry without a name.
    for (const BundleClass* entry = entries; entry->name; ++entry) {
        if (int(classes.size()) == maximumClassCount) {
            qWarning().noquote() << "Bundle: the class table of" << library->fileName() << "has no end";
            library->unload();
            return false;
        }
        // Entries without a factory are left out, so each class in m_classes can be relied on to
        // have one.
        if (entry->factory)
            classes.push_back(entry);
    }
    // The pointers lead into the library's own table and are good only while it stays loaded.
    m_classes = std::move(classes);
    m_library = std::move(library);
    return true;
}

// Loads the bundle when needed; an empty name returns before that. If two entries share a name,
// the first one is found.
const BundleClass* Bundle::classNamed(const QString& name)
{
    if (name.isEmpty() || !load())
        return nullptr;
    const auto it = std::find_if(m_classes.begin(), m_classes.end(),
                                 [&name](const BundleClass* c) { return c->className() == name; });
    return it == m_classes.end() ? nullptr : *it;
}

// A class named by NSPrincipalClass but missing from the table gives nullptr, not the first entry.
// The first entry serves only when Info.plist names none.
const BundleClass* Bundle::principalClass()
{
    if (!load())
        return nullptr;
    const QString name = infoDictionary().value(QStringLiteral("NSPrincipalClass")).toString();
    if (!name.isEmpty())
        return classNamed(name);
    return m_classes.empty() ? nullptr : m_classes.front();
}

void Bundle::logWrongType(const QString& className, const char* expected) const
{
    qWarning().noquote() << "Bundle: class" << className << "of" << m_path << "is not a" << expected;
}
