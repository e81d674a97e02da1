/*
 * Exercises SettingTable, which keeps values of different types as text under string keys and lets
 * the getter decide how that text is read. The usual path runs from a typed setter to the stored
 * text, then out to a UserDefaults entry or a property list file, into a second table and back
 * through a typed getter. Reads that fail are checked to leave the table as it was. Files go into
 * a temporary folder made anew for each test, but the standard defaults domain and the C locale
 * belong to the whole process, so tests that touch them must put them back.
 */
#include "app/foundation/SettingTable.h"

#include "platform/defaults/PropertyList.h"
#include "platform/defaults/UserDefaults.h"

#include <QFile>
#include <QTemporaryDir>
#include <climits>
#include <clocale>
#include <gtest/gtest.h>
#include <limits>

namespace {

// A short write counts as failure, because write returns the number of bytes taken or -1.
bool writeAll(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QVariantMap entries(const SettingTable& table)
{
    return table.dictionary();
}

class SettingTableTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }
    QString path(const QString& name) const { return m_dir.filePath(name); }
    QTemporaryDir m_dir;
};

} // namespace

TEST_F(SettingTableTest, FloatsAreStoredWithEightDecimals)
{
    // Fixed notation with eight decimals loses anything smaller: 1.0e-9f becomes "0.00000000" and
    // reads back as 0. EXPECT_FLOAT_EQ takes -0 and 0 as equal, so only the text column checks the
    // sign of a negative zero.
    const struct {
        float value;
        const char* text;
        float readBack;
    } cases[] = {
        {0.5f, "0.50000000", 0.5f},
        {72.0f, "72.00000000", 72.0f},
        {-1.25f, "-1.25000000", -1.25f},
        {1.0e-9f, "0.00000000", 0.0f},
        {-1.0e-9f, "-0.00000000", -0.0f},
        {0.123456789f, "0.12345679", 0.12345679f},
        {8.5f, "8.50000000", 8.5f},
        {1.0e10f, "10000000000.00000000", 1.0e10f},
        {std::numeric_limits<float>::max(), "340282346638528859811704183484516925440.00000000",
         std::numeric_limits<float>::max()},
    };
    SettingTable table;
    for (const auto& c : cases) {
        table.setFloatValueForKey(c.value, "f");
        EXPECT_EQ(table.stringValueForKey("f"), QString::fromLatin1(c.text)) << c.text;
        EXPECT_FLOAT_EQ(table.floatValueForKey("f"), c.readBack) << c.text;
    }
}

TEST_F(SettingTableTest, NumbersAreReadFromTheStartOfTheText)
{
    // The two getters parse the same text separately. Both skip leading white space and stop at
    // the first character that does not fit, so "1e3" is 1 as an integer, which ends at the e, but
    // 1000 as a float. Integers out of range are clamped to INT_MAX or INT_MIN, while a float that
    // overflows becomes infinity.
    const struct {
        const char* text;
        int integer;
        float real;
    } cases[] = {
        {"300", 300, 300.0f},
        {"-1", -1, -1.0f},
        {"72.00000000", 72, 72.0f},
        {"299.90000916", 299, 299.9f},
        {"  \t\n42abc", 42, 42.0f},
        {"+5", 5, 5.0f},
        {"-.5", 0, -0.5f},
        {"1e3", 1, 1000.0f},
        {"abc", 0, 0.0f},
        {"", 0, 0.0f},
        {"- 5", 0, 0.0f},
        {"--5", 0, 0.0f},
        {"Yes", 0, 0.0f},
        {"99999999999", INT_MAX, 99999999999.0f},
        {"-99999999999999999999999", INT_MIN, -1e23f},
        {"1e99", 1, std::numeric_limits<float>::infinity()},
    };
    SettingTable table;
    for (const auto& c : cases) {
        table.setStringValueForKey(QString::fromLatin1(c.text), "n");
        EXPECT_EQ(table.intValueForKey("n"), c.integer) << c.text;
        EXPECT_FLOAT_EQ(table.floatValueForKey("n"), c.real) << c.text;
    }
    // The integer getter cuts the stored text at the decimal point and does not round, so the
    // result is 299 and not 300.
    table.setFloatValueForKey(299.9f, "width");
    EXPECT_EQ(table.intValueForKey("width"), 299);
}

TEST_F(SettingTableTest, TypesAreDecidedByTheGetter)
{
    SettingTable table;
    table.setIntValueForKey(300, "i");
    table.setBoolValueForKey(true, "yes");
    table.setBoolValueForKey(false, "no");
    table.setIntValueForKey(1, "one");
    table.setStringValueForKey("hello", "s");
    // A null string is stored as empty text and its key counts as present.
    table.setStringValueForKey(QString(), "null");

    EXPECT_EQ(entries(table),
              (QVariantMap{
                  {"i", "300"}, {"yes", "Yes"}, {"no", "No"}, {"one", "1"}, {"s", "hello"}, {"null", ""}}));
    EXPECT_TRUE(table.boolValueForKey("yes"));
    EXPECT_FALSE(table.boolValueForKey("no"));
    // The integer 1 is stored as "1", and only the exact text "Yes" reads as true.
    EXPECT_FALSE(table.boolValueForKey("one"));
    EXPECT_FALSE(table.boolValueForKey("missing"));
    // Case and trailing blanks matter too, so none of these near misses is true.
    for (const char* text : {"yes", "YES", "1", "Yes "}) {
        table.setStringValueForKey(QString::fromLatin1(text), "b");
        EXPECT_FALSE(table.boolValueForKey("b")) << text;
    }
    EXPECT_EQ(table.intValueForKey("yes"), 0);

    // A missing key gives an empty string that is not null, the same as a stored empty text, so
    // only isKey can tell the two apart.
    const QString missing = table.stringValueForKey("missing");
    EXPECT_TRUE(missing.isEmpty());
    EXPECT_FALSE(missing.isNull());
    EXPECT_FALSE(table.isKey("missing"));
    EXPECT_TRUE(table.isKey("null"));
    EXPECT_EQ(table.floatValueForKey("missing"), 0.0f);
    EXPECT_EQ(table.intValueForKey("missing"), 0);

    table.setIntValueForKey(7, "i");
    EXPECT_EQ(table.intValueForKey("i"), 7);
}

TEST_F(SettingTableTest, NumberTextIgnoresTheProcessLocale)
{
    // A null argument only asks for the current locale. The answer is copied into a std::string
    // because later setlocale calls may overwrite the buffer it points to.
    const std::string previous = std::setlocale(LC_ALL, nullptr);
    bool switched = false;
    // Once one name is accepted, the short circuit keeps the remaining names from being tried.
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8"})
        switched = switched || std::setlocale(LC_ALL, name) != nullptr;
    if (!switched)
        GTEST_SKIP() << "no locale with a decimal comma installed";
    SettingTable table;
    // Under a decimal comma, locale-aware formatting would give "1,50000000", and locale-aware
    // parsing of "1.50000000" would stop at the point and return 1.
    table.setFloatValueForKey(1.5f, "f");
    const QString text = table.stringValueForKey("f");
    const float back = table.floatValueForKey("f");
    // The locale is restored before the checks, so a failing check cannot leave the comma in force
    // for later tests.
    std::setlocale(LC_ALL, previous.c_str());
    EXPECT_EQ(text, QStringLiteral("1.50000000"));
    EXPECT_EQ(back, 1.5f);
}

TEST_F(SettingTableTest, DefaultsEntries)
{
    UserDefaults defaults(path("Defaults.plist"));
    defaults.setObjectForKey(QStringLiteral("plain"), "Plain");
    defaults.setObjectForKey(QVariantMap{{"B", "stored"}, {"C", "new"}}, "Entry");

    SettingTable table;
    table.setStringValueForKey("a", "A");
    table.setStringValueForKey("b", "B");
    // An entry that holds a plain string is refused just like one that does not exist.
    EXPECT_FALSE(table.readDefaultsFromEntry("Plain", defaults));
    EXPECT_FALSE(table.readDefaultsFromEntry("Missing", defaults));
    EXPECT_EQ(entries(table), (QVariantMap{{"A", "a"}, {"B", "b"}}));

    // Reading merges: B is overwritten, C is added and A, which the entry lacks, stays.
    EXPECT_TRUE(table.readDefaultsFromEntry("Entry", defaults));
    EXPECT_EQ(entries(table), (QVariantMap{{"A", "a"}, {"B", "stored"}, {"C", "new"}}));

    // Writing replaces the whole entry and reaches the disk at once.
    SettingTable smaller;
    smaller.setIntValueForKey(5, "D");
    EXPECT_TRUE(smaller.writeDefaultsToEntry("Entry", defaults));
    EXPECT_EQ(defaults.dictionaryForKey("Entry"), (QVariantMap{{"D", "5"}}));
    // A new instance has to load the file, so this proves the write without any call to
    // synchronize here.
    EXPECT_EQ(UserDefaults(path("Defaults.plist")).dictionaryForKey("Entry"), (QVariantMap{{"D", "5"}}));

    // An empty table is stored as an empty dictionary, which reads back successfully, unlike a
    // missing entry.
    EXPECT_TRUE(SettingTable().writeDefaultsToEntry("Empty", defaults));
    EXPECT_EQ(defaults.dictionaryForKey("Empty"), QVariantMap());
    SettingTable fromEmpty;
    EXPECT_TRUE(fromEmpty.readDefaultsFromEntry("Empty", defaults));
    EXPECT_TRUE(entries(fromEmpty).isEmpty());

    // A defaults file that cannot be written is reported rather than taken for success.
    ASSERT_TRUE(writeAll(path("file"), "x"));
    // A regular file stands where the folder would have to be, so the path cannot be created.
    UserDefaults unwritable(path("file") + "/Defaults.plist");
    EXPECT_FALSE(smaller.writeDefaultsToEntry("Entry", unwritable));
    // The entry stays in the domain's memory even though the write failed.
    EXPECT_EQ(unwritable.dictionaryForKey("Entry"), (QVariantMap{{"D", "5"}}));
}

TEST_F(SettingTableTest, StandardDefaultsEntry)
{
    SettingTable table;
    table.setFloatValueForKey(0.25f, "Xofs");
    table.setBoolValueForKey(true, "BatchMode");
    ASSERT_TRUE(table.writeDefaultsToEntry("MultiDocSettings"));

    // Reading the file directly bypasses the values the shared instance holds in memory.
    const QVariant stored = PropertyList::readFromFile(UserDefaults::standardUserDefaults().filePath());
    EXPECT_EQ(stored.toMap().value("MultiDocSettings"),
              (QVariantMap{{"Xofs", "0.25000000"}, {"BatchMode", "Yes"}}));
    SettingTable reread;
    ASSERT_TRUE(reread.readDefaultsFromEntry("MultiDocSettings"));
    EXPECT_FLOAT_EQ(reread.floatValueForKey("Xofs"), 0.25f);
    EXPECT_TRUE(reread.boolValueForKey("BatchMode"));
    // The standard domain outlives this test, so the entry is taken out again.
    UserDefaults::standardUserDefaults().removeObjectForKey("MultiDocSettings");
}

TEST_F(SettingTableTest, Files)
{
    SettingTable table;
    // Quotes and semicolons are property list syntax, so this value survives only if the writer
    // quotes and escapes it.
    table.setStringValueForKey("Scan \"A4\"; fast", "Name");
    table.setFloatValueForKey(8.5f, "Wdt");
    table.setIntValueForKey(300, "Resolution");
    table.setBoolValueForKey(false, "Invert");
    const QString file = path("macro1");
    ASSERT_TRUE(table.writeToFile(file));
    EXPECT_EQ(PropertyList::readFromFile(file), QVariant(entries(table)));

    SettingTable reread;
    // One key is absent from the file and one is present, to show that reading a file merges as
    // reading an entry does.
    reread.setStringValueForKey("kept", "Other");
    reread.setStringValueForKey("old", "Name");
    ASSERT_TRUE(reread.readFromFile(file));
    EXPECT_EQ(reread.stringValueForKey("Name"), QStringLiteral("Scan \"A4\"; fast"));
    EXPECT_EQ(reread.stringValueForKey("Other"), QStringLiteral("kept"));
    EXPECT_EQ(reread.intValueForKey("Resolution"), 300);
    EXPECT_FLOAT_EQ(reread.floatValueForKey("Wdt"), 8.5f);

    ASSERT_TRUE(writeAll(path("broken"), "{ Name = \"x\"; Wdt = "));
    ASSERT_TRUE(writeAll(path("list"), "(a, b)"));
    ASSERT_TRUE(writeAll(path("text"), "just-a-string"));
    // In order: no file, text cut off inside a dictionary, and two files whose top level is not a
    // dictionary.
    for (const char* name : {"missing", "broken", "list", "text"}) {
        SettingTable unchanged;
        unchanged.setStringValueForKey("v", "k");
        EXPECT_FALSE(unchanged.readFromFile(path(name))) << name;
        EXPECT_EQ(entries(unchanged), (QVariantMap{{"k", "v"}})) << name;
    }

    // A failed write leaves the old file as it was.
    EXPECT_FALSE(table.writeToFile(path("missing-folder/macro1")));
    SettingTable changed;
    changed.setStringValueForKey("new", "Name");
    // Here macro1 is used as a folder although it is a file, so the write must fail without
    // harming it.
    EXPECT_FALSE(changed.writeToFile(path("macro1") + "/inside"));
    EXPECT_EQ(PropertyList::readFromFile(file), QVariant(entries(table)));
}
