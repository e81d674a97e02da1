#pragma once

#include <QString>
#include <QVariantMap>

class UserDefaults;

// A typed key/value table of settings, kept as text so that a whole table can be stored as one
// user defaults entry or one property-list file and read back later.
//
// Every value is stored as a string: floats as printf("%.8f") of the value widened to double,
// integers as "%d", truth values as "Yes" / "No", strings as they are. The getter decides the
// type. Nothing fails loudly: a missing key reads 0, 0.0, false or "", and loading a missing or
// malformed entry or file answers false and leaves the table as it was.
//
// Part of the plug-in interface: driver and filter bundles are handed tables and use them
// through these operations. Main thread only, like the user defaults it is stored in.
class SettingTable {
public:
    // An empty table.
    SettingTable();
    ~SettingTable();

    void setFloatValueForKey(float value, const QString& key);
    // The stored text read as a floating-point number; 0.0 when missing or not a number.
    float floatValueForKey(const QString& key) const;

    void setIntValueForKey(int value, const QString& key);
    // The stored text read as a decimal integer up to the first other character ("72.00000000"
    // reads 72); 0 when missing or not a number.
    int intValueForKey(const QString& key) const;

    void setBoolValueForKey(bool value, const QString& key);
    // True exactly when the stored text is "Yes" (case-sensitive).
    bool boolValueForKey(const QString& key) const;

    void setStringValueForKey(const QString& value, const QString& key);
    // The stored string; "" (not a null string) when missing or not a string.
    QString stringValueForKey(const QString& key) const;

    // Whether the table holds an entry for the key, whatever its value.
    bool isKey(const QString& key) const;

    // Stores the whole table as one dictionary under `name` in the application's user defaults,
    // replacing what the entry held, and writes the defaults to disk at once. False when the
    // defaults file could not be written (the entry is still kept in memory and written later).
    bool writeDefaultsToEntry(const QString& name);
    bool writeDefaultsToEntry(const QString& name, UserDefaults& defaults);

    // Merges the dictionary stored under `name` into the table: its keys overwrite, the table's
    // other keys stay. False, with the table unchanged, when there is no dictionary under `name`.
    bool readDefaultsFromEntry(const QString& name);
    bool readDefaultsFromEntry(const QString& name, UserDefaults& defaults);

    // Writes the table as a property-list dictionary, atomically: a failed write leaves any
    // previous file as it was.
    bool writeToFile(const QString& path) const;
    // Merges a property-list file whose top level is a dictionary, as readDefaultsFromEntry does.
    // False, with the table unchanged, when the file is missing, unreadable or not a dictionary.
    bool readFromFile(const QString& path);

    // The entries, key -> value (strings, or whatever a merged entry or file held).
    const QVariantMap& dictionary() const { return myDict; }

protected:
    QVariantMap myDict;

private:
    void merge(const QVariantMap& entries);
};
