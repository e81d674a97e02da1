/*
 * Keeps the settings in one map of texts: the setters format into it, and the typed getters parse
 * what stringValueForKey gives them, so a value written as one type can be read as another. Saving
 * hands the whole map to the user defaults or to a property-list file. Both ways of loading check
 * that they got a dictionary before they call merge, so a failed load changes nothing.
 */
#include "app/foundation/SettingTable.h"

#include "platform/defaults/NumberText.h"
#include "platform/defaults/PropertyList.h"
#include "platform/defaults/UserDefaults.h"

#include <QFileInfo>

namespace {

constexpr int floatDecimals = 8;
const QLatin1String yesText("Yes");
const QLatin1String noText("No");

} // namespace

SettingTable::SettingTable() = default;

SettingTable::~SettingTable() = default;

void SettingTable::setFloatValueForKey(float value, const QString& key)
{
    myDict.insert(key, NumberText::fixedPoint(double(value), floatDecimals));
}

float SettingTable::floatValueForKey(const QString& key) const
{
    return NumberText::leadingFloat(stringValueForKey(key));
}

void SettingTable::setIntValueForKey(int value, const QString& key)
{
    myDict.insert(key, QString::number(value));
}

int SettingTable::intValueForKey(const QString& key) const
{
    return NumberText::leadingInt(stringValueForKey(key));
}

void SettingTable::setBoolValueForKey(bool value, const QString& key)
{
    myDict.insert(key, value ? QString(yesText) : QString(noText));
}

bool SettingTable::boolValueForKey(const QString& key) const
{
    return stringValueForKey(key) == yesText;
}

void SettingTable::setStringValueForKey(const QString& value, const QString& key)
{
    // A null string is stored as the empty one, so that it is written and read back alike.
    myDict.insert(key, value.isNull() ? QStringLiteral("") : value);
}

QString SettingTable::stringValueForKey(const QString& key) const
{
    const auto it = myDict.constFind(key);
    // A merged entry may hold another type. A number 5 from a file reads "" here, not "5", so
    // intValueForKey gives 0 although isKey answers true.
    if (it == myDict.cend() || it->typeId() != QMetaType::QString)
        return QStringLiteral("");
    return it->toString();
}

bool SettingTable::isKey(const QString& key) const
{
    return myDict.contains(key);
}

bool SettingTable::writeDefaultsToEntry(const QString& name)
{
    return writeDefaultsToEntry(name, UserDefaults::standardUserDefaults());
}

bool SettingTable::writeDefaultsToEntry(const QString& name, UserDefaults& defaults)
{
    defaults.setObjectForKey(myDict, name);
    return defaults.synchronize();
}

bool SettingTable::readDefaultsFromEntry(const QString& name)
{
    return readDefaultsFromEntry(name, UserDefaults::standardUserDefaults());
}

bool SettingTable::readDefaultsFromEntry(const QString& name, UserDefaults& defaults)
{
    const std::optional<QVariantMap> entries = defaults.dictionaryForKey(name);
    if (!entries)
        return false;
    merge(*entries);
    return true;
}

bool SettingTable::writeToFile(const QString& path) const
{
    return PropertyList::writeToFile(myDict, path);
}

bool SettingTable::readFromFile(const QString& path)
{
    QString reason;
    const QVariant contents = PropertyList::readFromFile(path, &reason);
    if (contents.typeId() != QMetaType::QVariantMap) {
        // A missing file answers false without a log line; only a file that exists but gives no
        // dictionary is warned about.
        if (QFileInfo::exists(path))
            qWarning("Cannot read the settings file %s: %s", qPrintable(path),
                     qPrintable(contents.isValid() ? QStringLiteral("the top level is not a dictionary")
                                                   : reason));
        return false;
    }
    merge(contents.toMap());
    return true;
}

void SettingTable::merge(const QVariantMap& entries)
{
    // Values go in with the type they have. A table {a: 1, b: 2} merged with {b: 3, c: 4} ends as
    // {a: 1, b: 3, c: 4}.
    for (auto it = entries.cbegin(); it != entries.cend(); ++it)
        myDict.insert(it.key(), it.value());
}
