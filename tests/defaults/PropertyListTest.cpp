/*
 * Fixes how PropertyList turns text into QVariant trees and back. Reading gives strings, data,
 * lists and dictionaries, so numbers and booleans come back as strings; normalized gives the value
 * that a write and a read would produce. The tests go from reading and its error positions through
 * the nesting limit and strings tables to writing, round trips and files. Failure shows as an
 * invalid QVariant, an empty QByteArray or false, and the reading calls can also give a reason.
 */
#include "platform/defaults/PropertyList.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QVariantList>
#include <QVariantMap>
#include <gtest/gtest.h>

namespace {

QVariant parse(const QByteArray& text, QString* reason = nullptr, bool stringsFile = false)
{
    return PropertyList::parse(text, reason, stringsFile);
}

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeAll(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QVariantList list(std::initializer_list<QVariant> values)
{
    return QVariantList(values);
}

// With 2 levels of round brackets this gives (()): the brackets nest, and the innermost pair is
// empty.
QString deep(int levels, const char* open, const char* close)
{
    return QString::fromLatin1(open).repeated(levels) + QString::fromLatin1(close).repeated(levels);
}

} // namespace

TEST(PropertyListTest, ReadsEveryKindOfValue)
{
    QVariantMap dictionary{{"a", "b"}, {"c d", list({"x"})}};
    // Octal escapes take at most three digits, so \1011 is the letter A followed by 1. Two \U
    // escapes that form a surrogate pair join into one character, an unknown escape such as \q
    // stands for the character itself, and of two equal keys the later one wins.
    const struct {
        QByteArray text;
        QVariant expected;
    } cases[] = {
        {"abc", "abc"},
        {"  /usr/local/bin  ", "/usr/local/bin"},
        {"a//b", "a//b"},
        {"_$+/:.-09Az", "_$+/:.-09Az"},
        {R"("a\nb\tc\\d\"e\'f")", "a\nb\tc\\d\"e'f"},
        {R"("\a\b\f\r\v")", "\a\b\f\r\v"},
        {R"("\101\1011\60")", "AA10"},
        {QByteArray(R"("x\000y")"), QString::fromUtf8("x\0y", 3)},
        {R"("\U00e9\U20AC")", QString::fromUtf8("\u00e9\u20ac")},
        {R"("\Ud83d\Ude00")", QString::fromUtf8("\U0001F600")},
        {R"("\q")", "q"},
        {"\"\xc3\xa9t\xc3\xa9\"", QString::fromUtf8("\u00e9t\u00e9")},
        {"\"\"", ""},
        {"( a, b, )", list({"a", "b"})},
        {"(a,(b),{})", list({"a", list({"b"}), QVariantMap()})},
        {"()", QVariantList()},
        {"{ a = b; \"c d\" = (x); }", dictionary},
        {"{a=1;a=2;}", QVariantMap{{"a", "2"}}},
        {"<0fbe 12\n ab>", QByteArray("\x0f\xbe\x12\xab", 4)},
        {"<>", QByteArray()},
        {"// head\n{ /* inner */ a = b; // tail\n}\n/* end */", QVariantMap{{"a", "b"}}},
        {"{\r\n a = b;\r\n}\r\n", QVariantMap{{"a", "b"}}},
        {"\xef\xbb\xbf{ a = b; }", QVariantMap{{"a", "b"}}},
    };
    for (const auto& c : cases) {
        QString reason;
        const QVariant value = parse(c.text, &reason);
        EXPECT_EQ(value, c.expected) << c.text.constData() << " " << qPrintable(reason);
        // The type has to match too: <> is an empty QByteArray, while a pair of quotes is an empty
        // QString.
        EXPECT_EQ(value.typeId(), c.expected.typeId()) << c.text.constData();
        EXPECT_TRUE(reason.isEmpty());
    }
}

TEST(PropertyListTest, RejectsMalformedInputWithPosition)
{
    // Lines and columns start at 1 and count characters, not bytes: after a quoted two-byte letter
    // and a space, x is at column 5. A tab is one column and CR LF one line break. Unterminated
    // strings and comments are reported where they begin, an unexpected end one column past the
    // last character.
    const struct {
        QByteArray text;
        const char* reason;
    } cases[] = {
        {"", "line 1, column 1: unexpected end of text, expected a value"},
        {"  // only a comment", "line 1, column 20: unexpected end of text"},
        {"{ a = b }", "line 1, column 9: unexpected character '}', expected ';'"},
        {"{ a b; }", "line 1, column 5: unexpected character 'b', expected '='"},
        {"{ a = ; }", "line 1, column 7: unexpected character ';', expected a value"},
        {"{ a = b;", "line 1, column 9: unexpected end of text, expected '}'"},
        {"{ (a) = b; }", "line 1, column 3: dictionary keys must be strings"},
        {"( a b )", "line 1, column 5: unexpected character 'b', expected ',' or ')'"},
        {"( , )", "line 1, column 3: unexpected character ','"},
        {"( a,, )", "line 1, column 5: unexpected character ','"},
        {"( a", "line 1, column 4: unexpected end of text, expected ',' or ')'"},
        {"{ a = b; } x", "line 1, column 12: unexpected character 'x' after the end"},
        {"abc def", "line 1, column 5: unexpected character 'd' after the end"},
        {"a\n  {", "line 2, column 3: unexpected character '{' after the end"},
        {"a\r\n\r\n b", "line 3, column 2: unexpected character 'b'"},
        {"\"\xc3\xa9\" x", "line 1, column 5: unexpected character 'x'"},
        {"\"abc", "line 1, column 1: unterminated string"},
        {"(a, \"abc\\", "line 1, column 5: unterminated string"},
        {"/* abc", "line 1, column 1: unterminated comment"},
        {"a /* b", "line 1, column 3: unterminated comment"},
        {"<0fb>", "line 1, column 5: data bytes must be written as pairs of hex digits"},
        {"<0 f>", "line 1, column 3: data bytes must be written as pairs"},
        {"<0g>", "line 1, column 3: data bytes must be written as pairs"},
        {"<zz>", "line 1, column 2: unexpected character 'z' in data"},
        {"<0fbe", "line 1, column 6: unexpected end of text, expected '>'"},
        {"\xff", "line 1, column 1: invalid UTF-8 byte 0xff"},
        {"\"a\xc0\x80\"", "line 1, column 3: invalid UTF-8 byte 0xc0"},
        {"\"\xed\xa0\x80\"", "line 1, column 2: invalid UTF-8 byte 0xed"},
        {"\"\xe2\x82\"", "line 1, column 2: invalid UTF-8"},
        {"\"\\UD800\"", "line 1, column 2: unpaired surrogate"},
        {"\"\\Udc00\"", "line 1, column 2: unpaired surrogate"},
        {"\"\\Ud83d\\U0041\"", "line 1, column 2: unpaired surrogate"},
        {"\"\\Ux\"", "line 1, column 2: \\U must be followed by hex digits"},
        {"=", "line 1, column 1: unexpected character '='"},
        {"\t\xc2\xa0", "line 1, column 2: unexpected character U+00A0"},
        {QByteArray("\0", 1), "line 1, column 1: unexpected character U+0000"},
        {"a = b;", "line 1, column 3: unexpected character '='"},
    };
    for (const auto& c : cases) {
        QString reason;
        EXPECT_FALSE(parse(c.text, &reason).isValid()) << c.text.constData();
        EXPECT_TRUE(reason.startsWith(QString::fromUtf8(c.reason)))
            << c.text.constData() << " gave: " << qPrintable(reason);
    }
}

TEST(PropertyListTest, LimitsNestingDepth)
{
    const int limit = PropertyList::maximumDepth;
    // Exactly limit levels are accepted and limit + 1 refused, so an off-by-one in either
    // direction fails.
    EXPECT_TRUE(parse(deep(limit, "(", ")").toUtf8()).isValid());
    QString reason;
    EXPECT_FALSE(parse(deep(limit + 1, "(", ")").toUtf8(), &reason).isValid());
    EXPECT_TRUE(reason.contains(QLatin1String("nesting deeper than"))) << qPrintable(reason);

    QString dictionaries;
    // No bracket is closed, so the depth has to be noticed on the way in; otherwise the message
    // would be about the end of the text.
    for (int i = 0; i < limit + 1; ++i)
        dictionaries += QLatin1String("{a=");
    EXPECT_FALSE(parse(dictionaries.toUtf8(), &reason).isValid());
    EXPECT_TRUE(reason.contains(QLatin1String("nesting deeper than"))) << qPrintable(reason);

    // Far past the limit: refused, not a stack overflow.
    EXPECT_FALSE(parse(QByteArray(1 << 20, '(')).isValid());

    // The writer refuses what the reader would refuse.
    QVariant nested = QVariantList();
    // nested starts one level deep and gains one each turn, which makes limit levels in the end.
    // Being a QVariant, it becomes the single element of the new list.
    for (int i = 1; i < limit; ++i)
        nested = QVariantList{nested};
    EXPECT_FALSE(PropertyList::serialize(nested).isEmpty());
    EXPECT_TRUE(PropertyList::serialize(QVariantList{nested}).isEmpty());
    EXPECT_FALSE(PropertyList::normalized(QVariantList{nested}).isValid());
}

TEST(PropertyListTest, ReadsStringsTables)
{
    QString reason;
    // The last argument selects the strings table form, where pairs may stand at the top level
    // without braces. The third pair shows that a value may be a list here as well.
    const QVariant table = parse(
        "\xef\xbb\xbf/* texts */\n\"Scan\" = \"Scannen\";\nCancel = \"\";\n\"a\" = (x);\n", &reason, true);
    EXPECT_EQ(table, (QVariantMap{{"Scan", "Scannen"}, {"Cancel", ""}, {"a", list({"x"})}}))
        << qPrintable(reason);
    // With no pairs the table is an empty dictionary; the same empty text is an error in the other
    // form.
    EXPECT_EQ(parse("  // nothing\n", nullptr, true), QVariant(QVariantMap()));
    EXPECT_EQ(parse("", nullptr, true), QVariant(QVariantMap()));
    EXPECT_EQ(parse("{ a = b; }", nullptr, true), (QVariantMap{{"a", "b"}}));

    // Without braces another key may follow each ';' until the text ends, so a '}' is out of
    // place. With braces the dictionary ends the text, and no further pair may come after it.
    const struct {
        QByteArray text;
        const char* reason;
    } bad[] = {
        {"\"key\";", "line 1, column 6: unexpected character ';', expected '='"},
        {"a = b", "line 1, column 6: unexpected end of text, expected ';'"},
        {"a = b; }", "line 1, column 8: unexpected character '}', expected a key"},
        {"{ a = b; } c = d;", "line 1, column 12: unexpected character 'c' after the end"},
    };
    for (const auto& c : bad) {
        EXPECT_FALSE(parse(c.text, &reason, true).isValid()) << c.text.constData();
        EXPECT_TRUE(reason.startsWith(QString::fromUtf8(c.reason))) << qPrintable(reason);
    }
}

TEST(PropertyListTest, WritesStableIndentedText)
{
    // QVariantMap sorts its keys, which makes the text independent of insertion order; capitals
    // come before small letters, so Alpha is first. Data is split into groups of four bytes,
    // booleans become NO and YES, and empty lists and dictionaries stay on one line.
    const QVariantMap value{{"zeta", list({"a b", QVariantList(), 3})},
                            {"Alpha", QVariantMap{{"on", true}, {"off", false}}},
                            {"data", QByteArray("\x00\x01\xfe\xff\x10", 5)},
                            {"half", 0.5},
                            {"empty", QVariantMap()}};
    EXPECT_EQ(PropertyList::serialize(value), QByteArray("{\n"
                                                         "    Alpha = {\n"
                                                         "        off = NO;\n"
                                                         "        on = YES;\n"
                                                         "    };\n"
                                                         "    data = <0001feff 10>;\n"
                                                         "    empty = {};\n"
                                                         "    half = 0.5;\n"
                                                         "    zeta = (\n"
                                                         "        \"a b\",\n"
                                                         "        (),\n"
                                                         "        3\n"
                                                         "    );\n"
                                                         "}\n"));
    // A null QString is still written as a pair of quotes, so an empty result is free to mean
    // failure.
    EXPECT_EQ(PropertyList::serialize(QString()), QByteArray("\"\"\n"));
    EXPECT_EQ(PropertyList::serialize(-7LL), QByteArray("-7\n"));
    EXPECT_EQ(PropertyList::serialize(QStringList{"a", "b"}), QByteArray("(\n    a,\n    b\n)\n"));

    // No text form: nothing is written rather than part of the value.
    EXPECT_TRUE(PropertyList::serialize(QVariant()).isEmpty());
    EXPECT_TRUE(PropertyList::serialize(QDate(2000, 1, 1)).isEmpty());
    // One member without a text form, here a date, makes the whole dictionary fail.
    EXPECT_TRUE(PropertyList::serialize(QVariantMap{{"a", "b"}, {"when", QDate(2000, 1, 1)}}).isEmpty());
    EXPECT_TRUE(PropertyList::serialize(list({"a", QVariant()})).isEmpty());
}

TEST(PropertyListTest, ReadsBackWhatItWrote)
{
    // Strings that could change if written without care: comment openers, punctuation, blanks at
    // either end, control characters, and text that looks like an escape, such as a backslash
    // followed by U0041, which must not come back as the letter A.
    const QStringList awkward{
        "",
        "plain",
        "two words",
        "quote\"inside",
        "back\\slash",
        "new\nline",
        "tab\there",
        "cr\rlf\n",
        "//x",
        "/*",
        "a/*b",
        "*/",
        "/",
        ";",
        "=",
        "{",
        "}",
        "(",
        ")",
        ",",
        "<",
        ">",
        "<0fbe>",
        "'single'",
        "\a\b\f\v",
        "\x01\x7f",
        "\x1b[0m",
        "trailing\\",
        " lead",
        "trail ",
        "YES",
        "12",
        "-1.5",
        "\\U0041",
        "\\101",
        "#",
        "a\"\\\"b",
        "\u00e9t\u00e9",
        "\u65e5\u672c",
        "\U0001F600",
        "\u2028",
        "\ufeffbom",
    };
    QStringList withNul = awkward;
    // The second string is a NUL followed by the digit 1. A writer that shortened the NUL to \0
    // would have the reader take \01 as a single character.
    withNul << QString::fromUtf8("nul\0inside", 10) << QString::fromUtf8("\0001", 2);
    // A byte order mark that begins a string is a character of it (a const char* literal would
    // lose it on the way into QString).
    withNul << QString(QChar(0xFEFF)) + QStringLiteral("bom") << QString(2, QChar(0xFEFF));

    QVariantMap map;
    QVariantList values;
    for (const QString& s : withNul) {
        map.insert(s, s);
        values.append(s);
    }
    map.insert(QStringLiteral("list"), values);
    map.insert(QStringLiteral("data"), QByteArray("\x00\xff\x7f", 3));

    const QByteArray text = PropertyList::serialize(map);
    QString reason;
    const QVariant back = parse(text, &reason);
    EXPECT_EQ(back, QVariant(map)) << qPrintable(reason) << "\n" << text.constData();
    // Writing the parsed value again must give the same bytes, so a file does not change merely by
    // being read and saved.
    EXPECT_EQ(PropertyList::serialize(back), text);

    // Alone, a string is the whole text, so a leading blank or comment opener written bare would
    // be skipped instead of read as part of the value.
    for (const QString& s : withNul) {
        const QVariant single = parse(PropertyList::serialize(s));
        EXPECT_EQ(single, QVariant(s)) << qPrintable(s);
    }
}

TEST(PropertyListTest, KnowsWhichStringsArePlain)
{
    for (const char* plain : {"abc", "A_b$c", "/usr/bin", "1.5", "-2", "a+b:c", "a/b"})
        EXPECT_TRUE(PropertyList::isPlainString(QString::fromUtf8(plain))) << plain;
    // The reader accepts a//b without quotes, yet it does not count as plain here: a string that
    // holds a comment opener gets quoted.
    for (const char* quoted :
         {"", "a b", "//x", "/*", "a//b", "x/*y", "\u00e9", "a;", "a=b", "\"", "a\nb", "*"})
        EXPECT_FALSE(PropertyList::isPlainString(QString::fromUtf8(quoted))) << quoted;
}

TEST(PropertyListTest, NormalizesToTheFormItReadsBack)
{
    // 0.25 is exact in binary, so the float prints without stray digits.
    const QVariant value = QVariantMap{{"n", 42}, {"b", true}, {"f", 0.25f}, {"l", QStringList{"x"}}};
    const QVariant normal = PropertyList::normalized(value);
    EXPECT_EQ(normal, (QVariantMap{{"n", "42"}, {"b", "YES"}, {"f", "0.25"}, {"l", list({"x"})}}));
    // Ties normalized to the other two functions: it must give what writing the value and reading
    // it back gives.
    EXPECT_EQ(parse(PropertyList::serialize(value)), normal);
    EXPECT_FALSE(PropertyList::normalized(QDate(2000, 1, 1)).isValid());
}

TEST(PropertyListTest, WritesFilesAtomically)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("settings.plist");
    const QVariantMap first{{"a", "one"}};
    ASSERT_TRUE(PropertyList::writeToFile(first, path));
    EXPECT_EQ(PropertyList::readFromFile(path), QVariant(first));
    ASSERT_TRUE(PropertyList::writeToFile(QVariantMap{{"a", "two"}}, path));
    EXPECT_EQ(PropertyList::readFromFile(path), (QVariantMap{{"a", "two"}}));
    // Hidden files are listed too, so a temporary file left beside the target would be found.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"settings.plist"});

    const QByteArray before = readAll(path);
    // A value with no text form is not written and the old file stays.
    EXPECT_FALSE(PropertyList::writeToFile(QVariantMap{{"d", QDate(2000, 1, 1)}}, path));
    EXPECT_EQ(readAll(path), before);

    // Folders that cannot take the file (tests may run as root, so permission bits would not do).
    const QString regularFile = dir.filePath("plain");
    ASSERT_TRUE(writeAll(regularFile, "x"));
    EXPECT_FALSE(PropertyList::writeToFile(first, regularFile + "/settings.plist"));
    EXPECT_FALSE(PropertyList::writeToFile(first, dir.filePath("missing/settings.plist")));
    EXPECT_EQ(readAll(regularFile), QByteArray("x"));

    // An existing target that cannot be replaced stays byte for byte.
    const QString procFile = QStringLiteral("/proc/self/comm");
    const QByteArray procBefore = readAll(procFile);
    EXPECT_FALSE(PropertyList::writeToFile(first, procFile));
    EXPECT_EQ(readAll(procFile), procBefore);

    const QString folder = dir.filePath("folder");
    ASSERT_TRUE(QDir().mkdir(folder));
    ASSERT_TRUE(writeAll(folder + "/keep", "kept"));
    // A file cannot be renamed over a folder; the file inside shows that the folder was not
    // cleared to make way.
    EXPECT_FALSE(PropertyList::writeToFile(first, folder));
    EXPECT_EQ(readAll(folder + "/keep"), QByteArray("kept"));
    // The two are settings.plist and plain. Folders are not counted, so the failed writes have
    // left no file behind here.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 2);
}

TEST(PropertyListTest, ReadsFilesWithReasons)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QString reason;
    EXPECT_FALSE(PropertyList::readFromFile(dir.filePath("none.plist"), &reason).isValid());
    EXPECT_TRUE(reason.contains(QLatin1String("none.plist"))) << qPrintable(reason);

    const QString bad = dir.filePath("bad.strings");
    ASSERT_TRUE(writeAll(bad, "\"a\" = \"b\";\n\"c\" = ;\n"));
    // The parser's position is passed on: in the second line the ';' that stands where a value
    // should be is character 7.
    EXPECT_FALSE(PropertyList::readFromFile(bad, &reason, true).isValid());
    EXPECT_TRUE(reason.startsWith(QLatin1String("line 2, column 7:"))) << qPrintable(reason);

    const QString good = dir.filePath("good.strings");
    ASSERT_TRUE(writeAll(good, "\"a\" = \"b\";\n"));
    EXPECT_EQ(PropertyList::readFromFile(good, &reason, true), (QVariantMap{{"a", "b"}}));
    // Read as a property list, the same text is complete after its first string, and the '=' that
    // follows is an error.
    EXPECT_FALSE(PropertyList::readFromFile(good, &reason, false).isValid());
}
