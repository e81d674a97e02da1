/*
 * Converts service entries to a property list and back, and gathers the entries of the installed
 * descriptions. Writing passes propertyListForEntries() to PropertyList; reading goes from
 * PropertyList through entriesFromPropertyList() to readEntry(), which checks one element. A file
 * without a services list fails as a whole with a reason, while a faulty element is left out and
 * reported in problems. What the writer puts out has to stay within what readEntry() accepts.
 */
#include "platform/pasteboard/ServiceDescription.h"

#include "platform/defaults/PropertyList.h"
#include "platform/pasteboard/ServiceNames.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

const QString ServiceDescription::TIFFServiceType = QStringLiteral("NSTIFFPboardType");
const QString ServiceDescription::StringServiceType = QStringLiteral("NSStringPboardType");

namespace {

const QString servicesKey = QStringLiteral("NSServices");
const QString portNameKey = QStringLiteral("NSPortName");
const QString messageKey = QStringLiteral("NSMessage");
const QString userDataKey = QStringLiteral("NSUserData");
const QString sendTypesKey = QStringLiteral("NSSendTypes");
const QString returnTypesKey = QStringLiteral("NSReturnTypes");
const QString menuItemKey = QStringLiteral("NSMenuItem");
const QString timeoutKey = QStringLiteral("NSTimeout");
// Looked up inside the menu item dictionary, not in the entry itself.
const QString defaultMenuItemKey = QStringLiteral("default");

// Added to the process name: "Foo" gives "FooOS.service". The search pattern below is wider and
// also finds "Foo.service".
const QString descriptionFolderSuffix = QStringLiteral("OS.service");
const QString descriptionFileName = QStringLiteral("Info.plist");
// Every program's description folder ends so.
const QString descriptionFolderPattern = QStringLiteral("*.service");

// A string value, or null when the value is something else.
QString stringValue(const QVariant& value, bool* isString)
{
    *isString = value.typeId() == QMetaType::QString;
    return *isString ? value.toString() : QString();
}

bool stringListValue(const QVariant& value, QStringList& list)
{
    if (value.typeId() != QMetaType::QVariantList)
        return false;
    list.clear();
    // When an item is not a string, the list keeps those read before it; the caller then drops the
    // whole entry.
    for (const QVariant& item : value.toList()) {
        if (item.typeId() != QMetaType::QString)
            return false;
        list.append(item.toString());
    }
    return true;
}

// What is wrong with one element of NSServices; empty when it is a usable entry.
QString readEntry(const QVariant& value, ServiceEntry& entry)
{
    if (value.typeId() != QMetaType::QVariantMap)
        return QStringLiteral("not a dictionary");
    const QVariantMap map = value.toMap();
    bool isString = false;
    // A missing key, a value of another type and an empty string all come out empty here, so one
    // test covers the three.
    entry.message = stringValue(map.value(messageKey), &isString);
    if (entry.message.isEmpty())
        return QStringLiteral("no %1").arg(messageKey);
    entry.portName = stringValue(map.value(portNameKey), &isString);
    if (entry.portName.isEmpty())
        return QStringLiteral("no %1").arg(portNameKey);
    const QVariant menuItem = map.value(menuItemKey);
    if (menuItem.typeId() != QMetaType::QVariantMap)
        return QStringLiteral("no %1").arg(menuItemKey);
    entry.menuItem = stringValue(menuItem.toMap().value(defaultMenuItemKey), &isString);
    if (entry.menuItem.isEmpty())
        return QStringLiteral("no %1 text").arg(menuItemKey);
    if (map.contains(userDataKey)) {
        // Empty user data is allowed, so the flag decides here rather than emptiness.
        entry.userData = stringValue(map.value(userDataKey), &isString);
        if (!isString)
            return QStringLiteral("%1 is not a string").arg(userDataKey);
    }
    if (map.contains(sendTypesKey) && !stringListValue(map.value(sendTypesKey), entry.sendTypes))
        return QStringLiteral("%1 is not a list of strings").arg(sendTypesKey);
    if (map.contains(returnTypesKey) && !stringListValue(map.value(returnTypesKey), entry.returnTypes))
        return QStringLiteral("%1 is not a list of strings").arg(returnTypesKey);
    if (map.contains(timeoutKey)) {
        bool ok = false;
        // The timeout is text: "30000" gives 30000, while a value stored as a number comes back as
        // an empty string and fails the conversion. Without the key the entry keeps its default of
        // 0.
        entry.timeout = stringValue(map.value(timeoutKey), &isString).toInt(&ok);
        if (!ok || entry.timeout <= 0)
            return QStringLiteral("%1 is not a positive number").arg(timeoutKey);
    }
    return QString();
}

} // namespace

QString ServiceDescription::pasteboardTypeForServiceType(const QString& serviceType)
{
    if (serviceType == TIFFServiceType)
        return ServiceNames::tiffType();
    if (serviceType == StringServiceType)
        return QStringLiteral("text/plain");
    // Names without a mapping pass through unchanged, so an entry may name a MIME type directly.
    return serviceType;
}

QString ServiceDescription::userLibraryFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/Pictorin/Library");
}

QString ServiceDescription::servicesFolder()
{
    return userLibraryFolder() + QStringLiteral("/Services");
}

QString ServiceDescription::descriptionFolderForProcess(const QString& processName)
{
    // A slash would put the folder somewhere other than directly under the services folder, and a
    // leading dot would hide it from the listing in installedEntries().
    if (processName.isEmpty() || processName.startsWith(QLatin1Char('.')) ||
        processName.contains(QLatin1Char('/')) || processName.contains(QChar(0)))
        return QString();
    return servicesFolder() + QLatin1Char('/') + processName + descriptionFolderSuffix;
}

QString ServiceDescription::descriptionFileForProcess(const QString& processName)
{
    const QString folder = descriptionFolderForProcess(processName);
    // Without this test a refused name would give "/Info.plist", a path at the root of the file
    // system.
    return folder.isEmpty() ? QString() : folder + QLatin1Char('/') + descriptionFileName;
}

QVariant ServiceDescription::propertyListForEntries(const QList<ServiceEntry>& entries)
{
    QVariantList services;
    for (const ServiceEntry& entry : entries) {
        QVariantMap map;
        map.insert(portNameKey, entry.portName);
        map.insert(messageKey, entry.message);
        // Written even when empty, unlike the lists and the timeout below; the reader takes an
        // absent key and an empty string alike.
        map.insert(userDataKey, entry.userData);
        map.insert(menuItemKey, QVariantMap{{defaultMenuItemKey, entry.menuItem}});
        if (!entry.sendTypes.isEmpty())
            map.insert(sendTypesKey, entry.sendTypes);
        if (!entry.returnTypes.isEmpty())
            map.insert(returnTypesKey, entry.returnTypes);
        // Written as text because readEntry() accepts only a string; 0 means no timeout and would
        // be refused on reading, so it is left out.
        if (entry.timeout > 0)
            map.insert(timeoutKey, QString::number(entry.timeout));
        services.append(map);
    }
    return QVariantMap{{servicesKey, services}};
}

bool ServiceDescription::entriesFromPropertyList(const QVariant& list, QList<ServiceEntry>& entries,
                                                 QString* reason, QStringList* problems)
{
    entries.clear();
    // A root that is not a dictionary becomes an invalid variant and fails the same test as a
    // missing list.
    const QVariant services =
        list.typeId() == QMetaType::QVariantMap ? list.toMap().value(servicesKey) : QVariant();
    if (services.typeId() != QMetaType::QVariantList) {
        if (reason)
            *reason = QStringLiteral("no %1 list").arg(servicesKey);
        return false;
    }
    const QVariantList items = services.toList();
    for (qsizetype i = 0; i < items.size(); ++i) {
        ServiceEntry entry;
        const QString wrong = readEntry(items.at(i), entry);
        if (wrong.isEmpty())
            entries.append(entry);
        else if (problems)
            problems->append(QStringLiteral("entry %1: %2").arg(i + 1).arg(wrong));
    }
    // True even when the list is empty or each element was left out; only problems tells these
    // cases apart.
    return true;
}

bool ServiceDescription::writeEntriesToFile(const QList<ServiceEntry>& entries, const QString& path)
{
    // mkpath() also succeeds when the folder is already there.
    if (path.isEmpty() || !QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    return PropertyList::writeToFile(propertyListForEntries(entries), path);
}

bool ServiceDescription::readEntriesFromFile(const QString& path, QList<ServiceEntry>& entries,
                                             QString* reason, QStringList* problems)
{
    entries.clear();
    // Collected locally because the caller may pass no reason.
    QString why;
    const QVariant list = PropertyList::readFromFile(path, &why);
    if (list.isNull()) {
        if (reason)
            *reason = why.isEmpty() ? QStringLiteral("cannot be read") : why;
        return false;
    }
    return entriesFromPropertyList(list, entries, reason, problems);
}

QList<ServiceEntry> ServiceDescription::installedEntries(QStringList* problems)
{
    QList<ServiceEntry> all;
    const QDir folder(servicesFolder());
    const QStringList names =
        folder.entryList({descriptionFolderPattern}, QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& name : names) {
        const QString path = folder.filePath(name + QLatin1Char('/') + descriptionFileName);
        // A folder without a description file is passed over without a line in problems.
        if (!QFileInfo(path).isFile())
            continue;
        QList<ServiceEntry> entries;
        QString reason;
        // Gathered per file so that each line can be prefixed with the path, which the entry
        // reader does not know.
        QStringList skipped;
        if (!readEntriesFromFile(path, entries, &reason, &skipped)) {
            if (problems)
                problems->append(QStringLiteral("%1: %2").arg(path, reason));
            continue;
        }
        if (problems) {
            for (const QString& line : skipped)
                problems->append(QStringLiteral("%1: %2").arg(path, line));
        }
        // Nothing is merged: the same menu item in two descriptions appears twice.
        all.append(entries);
    }
    return all;
}
