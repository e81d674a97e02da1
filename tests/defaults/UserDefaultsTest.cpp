/*
 * Exercises UserDefaults, which keeps one domain of keyed values in memory and stores it as a
 * property list at a given path. Setters change the memory, and synchronize or the destructor
 * brings pending changes to disk. Because an instance answers from its own memory, what reached
 * the disk is checked through PropertyList, the raw bytes or a second instance on the same path.
 * The standard domain, the Qt message handler and the write failure handler are shared by the
 * whole process, so tests that use them must restore them.
 */
#include "platform/defaults/UserDefaults.h"

#include "platform/defaults/PropertyList.h"

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// A file that cannot be opened gives the same empty result as an empty one, so callers compare
// with bytes that are not empty.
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

// Collects the warnings logged while it lives.
class WarningRecorder {
public:
    // The list is static and survives earlier recorders, so it is emptied before the handler goes
    // in.
    WarningRecorder()
    {
        s_messages.clear();
        m_previous = qInstallMessageHandler(record);
    }
    // Puts back the handler found at construction, so recorders that overlap must end in reverse
    // order.
    ~WarningRecorder() { qInstallMessageHandler(m_previous); }
    QString all() const { return s_messages.join(QLatin1Char('\n')); }

private:
    // Qt takes a plain function pointer without a context argument, so this has to be static and
    // write to a static list. The message type is ignored, so debug output is collected as well as
    // warnings.
    static void record(QtMsgType, const QMessageLogContext&, const QString& message)
    {
        s_messages << message;
    }
    static inline QStringList s_messages;
    QtMessageHandler m_previous;
};

class UserDefaultsTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }
    QString path(const QString& name = QStringLiteral("Pictorin.plist")) const
    {
        return m_dir.filePath(name);
    }
    QTemporaryDir m_dir;
};

} // namespace

TEST_F(UserDefaultsTest, StandardDomainLivesInTheConfigFolder)
{
    UserDefaults& defaults = UserDefaults::standardUserDefaults();
    EXPECT_EQ(&defaults, &UserDefaults::standardUserDefaults());
    // An unset variable would give an empty string here, so the test needs XDG_CONFIG_HOME in its
    // environment.
    const QString expected = qEnvironmentVariable("XDG_CONFIG_HOME") + "/Pictorin/" +
                             QCoreApplication::applicationName() + ".plist";
    EXPECT_EQ(defaults.filePath(), expected);
    EXPECT_EQ(defaults.name(), QCoreApplication::applicationName());

    defaults.setObjectForKey(QStringLiteral("1.0"), QStringLiteral("Version"));
    ASSERT_TRUE(defaults.synchronize());
    // The comparison covers the whole file, so a key left in the standard domain by another test
    // would make it fail.
    EXPECT_EQ(PropertyList::readFromFile(expected), (QVariantMap{{"Version", "1.0"}}));
    // Removing the domain by its own name deletes the file and leaves nothing behind for later
    // tests.
    defaults.removePersistentDomainForName(defaults.name());
    EXPECT_FALSE(QFile::exists(expected));
}

TEST_F(UserDefaultsTest, StoresValuesInTheirTextForm)
{
    {
        // The inner scope ends this instance before the file is read again, so the second one
        // starts from the disk alone.
        UserDefaults defaults(path());
        defaults.setObjectForKey(true, "flag");
        defaults.setObjectForKey(300, "count");
        defaults.setObjectForKey(QStringLiteral("hello world"), "text");
        defaults.setObjectForKey(QVariantList{"a", 2}, "list");
        defaults.setObjectForKey(QVariantMap{{"k", "v"}}, "map");
        defaults.setObjectForKey(QByteArray("\x01\x02", 2), "data");
        // Conversion happens when the value is set, not when it is written: true is already "YES"
        // and 300 is "300" before synchronize. It reaches into lists as well, where 2 becomes "2",
        // while byte data stays data.
        EXPECT_EQ(defaults.objectForKey("flag"), QVariant("YES"));
        EXPECT_EQ(defaults.objectForKey("count"), QVariant("300"));
        EXPECT_TRUE(defaults.synchronize());
    }
    UserDefaults reread(path());
    EXPECT_EQ(reread.dictionaryRepresentation(), (QVariantMap{{"flag", "YES"},
                                                              {"count", "300"},
                                                              {"text", "hello world"},
                                                              {"list", QVariantList{"a", "2"}},
                                                              {"map", QVariantMap{{"k", "v"}}},
                                                              {"data", QByteArray("\x01\x02", 2)}}));
    EXPECT_EQ(reread.stringForKey("text"), QStringLiteral("hello world"));
    // The typed getters do not convert between kinds. A list asked for as a string gives a null
    // string, and a map asked for as an array gives no value, just as an absent key does.
    EXPECT_TRUE(reread.stringForKey("list").isNull());
    EXPECT_TRUE(reread.stringForKey("absent").isNull());
    EXPECT_EQ(reread.arrayForKey("list"), (QVariantList{"a", "2"}));
    EXPECT_FALSE(reread.arrayForKey("map").has_value());
    EXPECT_EQ(reread.dictionaryForKey("map"), (QVariantMap{{"k", "v"}}));
    EXPECT_FALSE(reread.dictionaryForKey("text").has_value());
    EXPECT_FALSE(reread.dictionaryForKey("absent").has_value());
    EXPECT_TRUE(reread.boolForKey("flag"));
    EXPECT_EQ(reread.integerForKey("count"), 300);

    // Setting an invalid QVariant removes the key, with the same effect as removeObjectForKey.
    reread.setObjectForKey(QVariant(), "text");
    reread.removeObjectForKey("count");
    EXPECT_FALSE(reread.objectForKey("text").isValid());
    EXPECT_FALSE(reread.objectForKey("count").isValid());

    WarningRecorder warnings;
    // A date is not accepted as a value: the old one stays and the warning names the key.
    reread.setObjectForKey(QDate(2000, 1, 1), "flag");
    EXPECT_EQ(reread.objectForKey("flag"), QVariant("YES"));
    EXPECT_TRUE(warnings.all().contains("flag")) << qPrintable(warnings.all());
}

TEST_F(UserDefaultsTest, ReadsTypedValuesFromText)
{
    UserDefaults defaults(path());
    // A text is true if it is "YES" or "Yes" or starts with a number other than zero, so " 42px"
    // is true while "yes" and "0" are false. This is wider than in SettingTable, where "1" and
    // "YES" are false. Integers are cut toward zero, as -2.75 gives -2.
    const struct {
        const char* text;
        bool boolean;
        int integer;
        float real;
    } cases[] = {
        {"YES", true, 0, 0.0f},     {"Yes", true, 0, 0.0f},      {"1", true, 1, 1.0f},
        {"NO", false, 0, 0.0f},     {"yes", false, 0, 0.0f},     {"0", false, 0, 0.0f},
        {" 42px", true, 42, 42.0f}, {"-2.75", true, -2, -2.75f}, {"abc", false, 0, 0.0f},
        {"", false, 0, 0.0f},
    };
    for (const auto& c : cases) {
        defaults.setObjectForKey(QString::fromUtf8(c.text), "key");
        EXPECT_EQ(defaults.boolForKey("key"), c.boolean) << c.text;
        EXPECT_EQ(defaults.integerForKey("key"), c.integer) << c.text;
        EXPECT_FLOAT_EQ(defaults.floatForKey("key"), c.real) << c.text;
    }
    EXPECT_FALSE(defaults.boolForKey("absent"));
    EXPECT_EQ(defaults.integerForKey("absent"), 0);
    EXPECT_EQ(defaults.floatForKey("absent"), 0.0f);
}

TEST_F(UserDefaultsTest, KeepsABrokenFileUntilNewValuesAreWritten)
{
    const QByteArray broken = "{ Version = 3; Units = (inch, \n";
    ASSERT_TRUE(writeAll(path(), broken));
    {
        WarningRecorder warnings;
        UserDefaults defaults(path());
        EXPECT_TRUE(defaults.dictionaryRepresentation().isEmpty());
        EXPECT_TRUE(warnings.all().contains(path())) << qPrintable(warnings.all());
        EXPECT_TRUE(warnings.all().contains("line 2, column 1")) << qPrintable(warnings.all());

        // Nothing has changed, so synchronize succeeds without writing and the broken file keeps
        // its bytes.
        EXPECT_TRUE(defaults.synchronize());
        EXPECT_EQ(readAll(path()), broken);
        EXPECT_FALSE(QFile::exists(path() + ".broken"));

        // The first real change makes a write necessary, and the old bytes move to the ".broken"
        // file first. Nothing is salvaged from them: the new file holds Version alone, without
        // Units.
        defaults.setObjectForKey(QStringLiteral("4"), "Version");
        EXPECT_TRUE(defaults.synchronize());
    }
    EXPECT_EQ(readAll(path() + ".broken"), broken);
    EXPECT_EQ(PropertyList::readFromFile(path()), (QVariantMap{{"Version", "4"}}));

    // A file whose top level is not a dictionary is broken too.
    ASSERT_TRUE(writeAll(path("List.plist"), "(a, b)"));
    UserDefaults listDomain(path("List.plist"));
    EXPECT_TRUE(listDomain.dictionaryRepresentation().isEmpty());
    listDomain.setObjectForKey(QStringLiteral("x"), "y");
    EXPECT_TRUE(listDomain.synchronize());
    EXPECT_EQ(readAll(path("List.plist.broken")), QByteArray("(a, b)"));
}

TEST_F(UserDefaultsTest, FailedWriteKeepsValuesPending)
{
    ASSERT_TRUE(writeAll(path("file"), "x"));
    // The parent of this path is a regular file, so neither the folder nor the plist can be
    // created.
    UserDefaults defaults(path("file") + "/Pictorin.plist");
    defaults.setObjectForKey(QStringLiteral("v"), "k");
    EXPECT_FALSE(defaults.synchronize());
    // The value is still served from memory after the failed write.
    EXPECT_EQ(defaults.stringForKey("k"), QStringLiteral("v"));
    EXPECT_EQ(readAll(path("file")), QByteArray("x"));
}

// The user is told once where the settings could not be written and why, however often it fails.
TEST_F(UserDefaultsTest, FirstWriteFailureIsToldOnceWithFileAndReason)
{
    QStringList told;
    // The handler is set for the class and not for one instance, so it hears of failures in every
    // domain created below.
    UserDefaults::setWriteFailureHandler(
        [&told](const QString& file, const QString& reason) { told << file + " | " + reason; });
    ASSERT_TRUE(writeAll(path("file"), "x"));
    {
        UserDefaults blocked(path("file") + "/deeper/Pictorin.plist");
        // This check already reports the failure, so the two failing synchronize calls after it
        // add no message and the count stays at one.
        EXPECT_FALSE(blocked.checkWritable());
        blocked.setObjectForKey(QStringLiteral("v"), "k");
        EXPECT_FALSE(blocked.synchronize());
        EXPECT_FALSE(blocked.synchronize());
        EXPECT_FALSE(blocked.lastWriteError().isEmpty());
        ASSERT_EQ(told.size(), 1);
        EXPECT_TRUE(told.first().startsWith(path("file") + "/deeper/Pictorin.plist | "));
        // The reason names the path element that is in the way, not the deeper folder that could
        // not be made.
        EXPECT_TRUE(told.first().contains(path("file") + " is not a folder")) << qPrintable(told.first());
    }
    // A writable domain is never reported; a plain failed write is, with libc's reason.
    UserDefaults fine(path("Fine.plist"));
    EXPECT_TRUE(fine.checkWritable());
    fine.setObjectForKey(QStringLiteral("v"), "k");
    EXPECT_TRUE(fine.synchronize());
    // A folder takes the name of the plist. Its parent can be written, so this time the failure
    // lies in the file itself and not in making its folder.
    ASSERT_TRUE(QDir(m_dir.path()).mkdir("taken.plist"));
    UserDefaults folderInTheWay(path("taken.plist"));
    folderInTheWay.setObjectForKey(QStringLiteral("v"), "k");
    EXPECT_FALSE(folderInTheWay.synchronize());
    // One message from blocked and one from folderInTheWay: the limit of one report applies to
    // each domain, and fine added none.
    EXPECT_EQ(told.size(), 2);
    EXPECT_FALSE(folderInTheWay.lastWriteError().isEmpty());
    // The lambda holds a reference to the local told, so the handler must go before that list
    // does. It also goes before folderInTheWay is destroyed with its change still unwritten.
    UserDefaults::setWriteFailureHandler(nullptr);
}

TEST_F(UserDefaultsTest, CreatesItsFolderAndWritesPendingChangesWhenDestroyed)
{
    // Neither folder exists yet, and synchronize is never called, so the destructor alone has to
    // make both and write the file.
    const QString nested = path("deeper/still/Tool.plist");
    {
        UserDefaults defaults(nested);
        defaults.setObjectForKey(QStringLiteral("kept"), "k");
    }
    EXPECT_EQ(PropertyList::readFromFile(nested), (QVariantMap{{"k", "kept"}}));
}

TEST_F(UserDefaultsTest, DomainsByName)
{
    UserDefaults defaults(path("Main.plist"));
    defaults.setObjectForKey(QStringLiteral("1"), "a");
    ASSERT_TRUE(defaults.synchronize());
    ASSERT_TRUE(PropertyList::writeToFile(QVariantMap{{"b", "2"}}, path("Other.plist")));
    // This file goes beside the temporary folder, in its parent, as a target for names that try to
    // leave the folder.
    ASSERT_TRUE(PropertyList::writeToFile(QVariantMap{{"c", "3"}},
                                          QFileInfo(m_dir.path()).absolutePath() + "/Outside.plist"));

    // A domain name is the file name without ".plist", looked up in the folder of the instance's
    // own file.
    EXPECT_EQ(defaults.persistentDomainForName("Main"), (QVariantMap{{"a", "1"}}));
    EXPECT_EQ(defaults.persistentDomainForName("Other"), (QVariantMap{{"b", "2"}}));
    EXPECT_TRUE(defaults.persistentDomainForName("Missing").isEmpty());
    // This name leads out and back in to Other.plist, which exists and can be read as "Other". The
    // empty result shows that the form of the name is refused, not just the place it leads to.
    const QString escape = "../" + QFileInfo(m_dir.path()).fileName() + "/Other";
    EXPECT_TRUE(defaults.persistentDomainForName(escape).isEmpty());
    EXPECT_TRUE(defaults.persistentDomainForName("../Outside").isEmpty());
    defaults.removePersistentDomainForName("../Outside");
    EXPECT_TRUE(QFile::exists(QFileInfo(m_dir.path()).absolutePath() + "/Outside.plist"));
    // QTemporaryDir removes only its own folder, so the file in the parent is deleted by hand.
    QFile::remove(QFileInfo(m_dir.path()).absolutePath() + "/Outside.plist");

    defaults.removePersistentDomainForName("Other");
    EXPECT_FALSE(QFile::exists(path("Other.plist")));

    // For the instance's own domain the values in memory are dropped along with the file.
    defaults.removePersistentDomainForName("Main");
    EXPECT_TRUE(defaults.dictionaryRepresentation().isEmpty());
    EXPECT_FALSE(QFile::exists(path("Main.plist")));
    // No change is pending after the removal, so synchronize succeeds and does not create the file
    // again.
    EXPECT_TRUE(defaults.synchronize());
    EXPECT_FALSE(QFile::exists(path("Main.plist")));
}

TEST_F(UserDefaultsTest, WindowFrames)
{
    UserDefaults defaults(path());
    defaults.setWindowFrameForName(QRect(-10, 20, 300, 400), "MainWindow");
    // The text holds x, y, width and height, not the right and bottom edges, under the key "Window
    // Frame " plus the name.
    EXPECT_EQ(defaults.stringForKey("Window Frame MainWindow"), QStringLiteral("-10 20 300 400"));
    EXPECT_EQ(defaults.windowFrameForName("MainWindow"), QRect(-10, 20, 300, 400));
    EXPECT_FALSE(defaults.windowFrameForName("Other").has_value());

    // Exactly four whole numbers are needed, and a negative width is refused, although a negative
    // x is accepted above.
    for (const char* text : {"", "1 2 3", "1 2 3 4 5", "1 2 x 4", "1 2 -3 4", "1.5 2 3 4"}) {
        defaults.setObjectForKey(QString::fromUtf8(text), "Window Frame Bad");
        EXPECT_FALSE(defaults.windowFrameForName("Bad").has_value()) << text;
    }
    // Extra blanks around and between the numbers do no harm.
    defaults.setObjectForKey(QStringLiteral("  1   2 3 4 "), "Window Frame Spaced");
    EXPECT_EQ(defaults.windowFrameForName("Spaced"), QRect(1, 2, 3, 4));
}
