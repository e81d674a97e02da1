#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>

// Reader and writer of the OpenStep ASCII property-list text form.
//
// Values map onto QVariant as follows: string -> QString, array -> QVariantList,
// dictionary -> QVariantMap (keys are strings), data <0fbe ...> -> QByteArray.
// The text form has no numbers or truth values; the writer stores numbers as their decimal text
// and truth values as "YES" / "NO".
//
// The reader is strict: malformed input answers a null QVariant and, when asked, a reason of the
// form "line L, column C: what was wrong". It never reads past the end of its input and limits the
// nesting depth, so hostile files cannot exhaust the stack. Quoted strings take the escapes
// \a \b \f \n \r \t \v \\ \" \' , octal \ooo and \Uxxxx; any other escaped character stands
// for itself. Text is UTF-8, with or without a byte order mark.
class PropertyList {
public:
    // Parses one property list. With `stringsFile` true the text may also be a sequence of
    // `key = value;` entries without the enclosing braces (the form of .strings tables).
    static QVariant parse(const QByteArray& text, QString* reason = nullptr, bool stringsFile = false);

    // Text form of a value; dictionaries are written one entry a line with keys sorted.
    // Answers an empty array for a value that has no text form (null, or a type other than
    // strings, numbers, truth values, lists, maps and data).
    static QByteArray serialize(const QVariant& value);

    // Reads a whole file; null when the file is missing, unreadable or malformed.
    static QVariant readFromFile(const QString& path, QString* reason = nullptr, bool stringsFile = false);

    // Writes the text form atomically: a temporary file beside the target is renamed over it, so
    // a failed write leaves any previous file untouched.
    static bool writeToFile(const QVariant& value, const QString& path, QString* reason = nullptr);

    // Whether a string can be written without quotes.
    static bool isPlainString(const QString& text);

    // The value as the reader would give it back after a write: numbers and truth values become
    // their text, string lists become lists; null when the value has no text form.
    static QVariant normalized(const QVariant& value);

    // The deepest nesting of arrays and dictionaries the reader accepts.
    static constexpr int maximumDepth = 256;

    // The largest file readFromFile accepts; property lists are settings, not bulk data.
    static constexpr qint64 maximumFileSize = 64 * 1024 * 1024;
};
