/*
 * Converts the loosely typed values of a bus description into checked numbers, truth values, text
 * and bytes. The to... methods test the stored type first, then the content, and write the result
 * only when both fit. The read... methods wrap them for one key of a device's entry: they let an
 * absent key pass and put the key's name before the reason of a bad one.
 */
#include "emulator/BusFileValue.h"

#include <QByteArray>

namespace {

// Tests the stored type itself, since QVariant would readily convert a number or other value to a
// string.
bool isText(const QVariant& value)
{
    return value.typeId() == QMetaType::QString;
}

} // namespace

bool BusFileValue::toInt(const QVariant& value, int minimum, int maximum, int* out, QString* reason)
{
    // Base 0 lets the prefix choose the base: "12" and "0x0C" both give 12, while "010" is octal
    // and gives 8. A value that is not a string, is malformed or overflows an int leaves ok false
    // and is refused along with numbers out of range.
    bool ok = false;
    const int number = isText(value) ? value.toString().trimmed().toInt(&ok, 0) : 0;
    if (!ok || number < minimum || number > maximum) {
        *reason = QStringLiteral("expected a number from %1 to %2").arg(minimum).arg(maximum);
        return false;
    }
    *out = number;
    return true;
}

// Case and surrounding blanks do not matter, and 1 and 0 are taken as well. A value that is not a
// string matches none of the words and is refused.
bool BusFileValue::toBool(const QVariant& value, bool* out, QString* reason)
{
    const QString text = isText(value) ? value.toString().trimmed() : QString();
    if (text.compare(QLatin1String("YES"), Qt::CaseInsensitive) == 0 || text == QLatin1String("1")) {
        *out = true;
        return true;
    }
    if (text.compare(QLatin1String("NO"), Qt::CaseInsensitive) == 0 || text == QLatin1String("0")) {
        *out = false;
        return true;
    }
    *reason = QStringLiteral("expected YES or NO");
    return false;
}

// Unlike the readers above, this one does not trim: blanks at either end count towards the length
// and are kept. An empty string passes.
bool BusFileValue::toAscii(const QVariant& value, int maximumLength, QString* out, QString* reason)
{
    if (!isText(value)) {
        *reason = QStringLiteral("expected a string");
        return false;
    }
    const QString text = value.toString();
    if (text.size() > maximumLength) {
        *reason = QStringLiteral("longer than %1 characters").arg(maximumLength);
        return false;
    }
    for (QChar c : text) {
        if (c.unicode() < 0x20 || c.unicode() > 0x7E) {
            *reason = QStringLiteral("only printable ASCII characters are allowed");
            return false;
        }
    }
    *out = text;
    return true;
}

// Both bounds are inclusive, so equal bounds ask for one exact length.
bool BusFileValue::toData(const QVariant& value, int minimumLength, int maximumLength, QByteArray* out,
                          QString* reason)
{
    if (value.typeId() != QMetaType::QByteArray) {
        *reason = QStringLiteral("expected data such as <70000500>");
        return false;
    }
    const QByteArray data = value.toByteArray();
    if (data.size() < minimumLength || data.size() > maximumLength) {
        *reason = QStringLiteral("expected %1 to %2 bytes").arg(minimumLength).arg(maximumLength);
        return false;
    }
    *out = data;
    return true;
}

namespace {

// Passes the verdict through and completes the reason on failure. The reader that fills why runs
// inside the same argument list, so why must stay a reference: it is read only in this body, after
// all arguments have been evaluated, whatever their order.
bool keyed(const QString& key, bool ok, const QString& why, QString* reason)
{
    if (!ok)
        *reason = key + QStringLiteral(": ") + why;
    return ok;
}

} // namespace

// The || stops at an absent key, so the default already in out stays and the entry counts as good.
bool BusFileValue::readInt(const QVariantMap& entry, const QString& key, int minimum, int maximum, int* out,
                           QString* reason)
{
    QString why;
    return !entry.contains(key) ||
           keyed(key, toInt(entry.value(key), minimum, maximum, out, &why), why, reason);
}

bool BusFileValue::readBool(const QVariantMap& entry, const QString& key, bool* out, QString* reason)
{
    QString why;
    return !entry.contains(key) || keyed(key, toBool(entry.value(key), out, &why), why, reason);
}

bool BusFileValue::readAscii(const QVariantMap& entry, const QString& key, int maximumLength, QString* out,
                             QString* reason)
{
    QString why;
    return !entry.contains(key) ||
           keyed(key, toAscii(entry.value(key), maximumLength, out, &why), why, reason);
}
