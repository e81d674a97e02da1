#pragma once

#include <QString>
#include <QVariant>
#include <QVariantMap>

// Values of a bus description file. The property-list text form has only strings, so numbers
// ("12", "0x0C") and truth values ("YES", "NO") are read from strings here; every reader answers
// false with a reason naming the expected kind.
class BusFileValue {
public:
    static bool toInt(const QVariant& value, int minimum, int maximum, int* out, QString* reason);
    static bool toBool(const QVariant& value, bool* out, QString* reason);
    // A string of printable ASCII of at most `maximumLength` characters.
    static bool toAscii(const QVariant& value, int maximumLength, QString* out, QString* reason);
    static bool toData(const QVariant& value, int minimumLength, int maximumLength, QByteArray* out,
                       QString* reason);

    // The same for a key of a device's entry: true and `out` untouched when the key is absent;
    // false with the reason after the key ("WarmUp: expected a number from 0 to ...").
    static bool readInt(const QVariantMap& entry, const QString& key, int minimum, int maximum, int* out,
                        QString* reason);
    static bool readBool(const QVariantMap& entry, const QString& key, bool* out, QString* reason);
    static bool readAscii(const QVariantMap& entry, const QString& key, int maximumLength, QString* out,
                          QString* reason);
};
