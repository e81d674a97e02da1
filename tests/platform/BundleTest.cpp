/*
 * Exercises Bundle against a prepared folder of sample bundles and against folders that the tests
 * build in temporary directories. The usual path is bundleWithPath for a folder, then load, then
 * classes and instances by name, with LogCapture showing what was logged on a refusal. Bundle's
 * allowed folders, main path and preferred languages are static and so shared by the whole
 * process. The fixture therefore allows the sample folder before a test and resets all three
 * afterwards. Tests about resources and strings ask a bundle without loading its code.
 */
#include "platform/bundle/Bundle.h"

#include "platform/defaults/UserDefaults.h"
#include "tests/platform/testbundle/SampleBase.h"
#include "tests/support/LogCapture.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// The macro has to expand to a string literal, because QStringLiteral builds its data at compile
// time.
const QString bundlesDir = QStringLiteral(PICTORIN_TEST_BUNDLES_DIR);
// Has to stay below bundlesDir: globals of one source are initialised in order of definition, and
// this one reads the other.
const QString samplePath = bundlesDir + QStringLiteral("/Sample.testbundle");

// Creates missing parent folders first, so callers can name nested paths at once. An existing file
// is replaced. A failed open or a short write gives false, and the file is closed by the time the
// caller goes on.
bool writeFile(const QString& path, const QByteArray& content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

// Copies the files below a folder, keeping their relative paths; empty folders are not recreated.
// The path from must have no trailing slash, because the rest of each source path is appended to
// the target as it stands: from "/a/S", the file "/a/S/x/y.txt" leaves "/x/y.txt".
bool copyFolder(const QString& from, const QString& to)
{
    QDirIterator it(from, QDir::Files | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString source = it.next();
        const QString target = to + source.mid(from.size());
        QDir().mkpath(QFileInfo(target).absolutePath());
        // QFile::copy does not overwrite, so a file already at the target ends the copy with
        // false.
        if (!QFile::copy(source, target))
            return false;
    }
    return true;
}

class BundleTest : public ::testing::Test {
protected:
    void SetUp() override { Bundle::addAllowedFolder(bundlesDir); }
    // gtest calls this after a failed ASSERT too, so a main path or language set by one test does
    // not reach the next.
    void TearDown() override
    {
        Bundle::removeAllowedFolder(bundlesDir);
        Bundle::setMainBundlePath({});
        Bundle::setPreferredLocalizations({});
    }
};

} // namespace

TEST_F(BundleTest, LoadsTheSampleAndCreatesItsClasses)
{
    Bundle* bundle = Bundle::bundleWithPath(samplePath);
    ASSERT_NE(bundle, nullptr);
    // The same folder spelled with ".." and a trailing slash must give the same object, so bundles
    // are told apart by resolved folder, not by text. The path resolves only while the folder
    // itself is called "test-bundles".
    EXPECT_EQ(Bundle::bundleWithPath(bundlesDir + "/../test-bundles/Sample.testbundle/"), bundle);
    EXPECT_EQ(bundle->infoDictionary().value("NSExecutable").toString(), "Sample");
    // The expected path is made canonical because the test folder may be reached through a
    // symbolic link.
    EXPECT_EQ(bundle->executablePath(), QFileInfo(samplePath).canonicalFilePath() + "/Sample.so");

    ASSERT_TRUE(bundle->load());
    EXPECT_TRUE(bundle->isLoaded());
    // These two are ASSERTs because the lines below read through the returned class entries.
    ASSERT_NE(bundle->classNamed("SampleObject"), nullptr);
    ASSERT_NE(bundle->classNamed("SampleHelper"), nullptr);
    EXPECT_EQ(bundle->classNamed("NoSuchClass"), nullptr);
    // The bundle's own code finds its bundle from any of its addresses.
    EXPECT_EQ(Bundle::bundleForCodeAddress(
                  reinterpret_cast<const void*>(bundle->classNamed("SampleObject")->factory)),
              bundle);
    // A null address belongs to no bundle and must be answered with null.
    EXPECT_EQ(Bundle::bundleForCodeAddress(nullptr), nullptr);
    ASSERT_NE(bundle->principalClass(), nullptr);
    EXPECT_EQ(bundle->principalClass()->className(), "SampleObject"); // named in Info, not the first

    // The instance is handed over with its ownership, so it is deleted when the test ends.
    std::unique_ptr<SampleBase> object = bundle->createInstance<SampleBase>("SampleObject");
    ASSERT_NE(object, nullptr);
    // The call goes through the base class's virtual function, so the text comes from the code in
    // the loaded bundle.
    EXPECT_EQ(object->greeting(), "made in the sample bundle");
    EXPECT_STREQ(object->metaObject()->className(), "SampleObject");

    LogCapture log;
    // The class exists, but createInstance also checks the requested type: a SampleHelper is a
    // QObject and no SampleBase, so the result is null and the log names the class.
    EXPECT_EQ(bundle->createInstance<SampleBase>("SampleHelper"), nullptr); // not a SampleBase
    EXPECT_TRUE(log.text().contains("SampleHelper"));
    EXPECT_EQ(bundle->createInstance<SampleBase>("NoSuchClass"), nullptr);
    // Calling create() on the class entry asks for no particular type, so the class refused above
    // can be made here as a plain QObject.
    std::unique_ptr<QObject> helper(bundle->classNamed("SampleHelper")->create());
    EXPECT_STREQ(helper->metaObject()->className(), "SampleHelper");
}

TEST_F(BundleTest, FindsResources)
{
    Bundle* bundle = Bundle::bundleWithPath(samplePath);
    ASSERT_NE(bundle, nullptr);
    const QString resources = bundle->resourcePath();
    EXPECT_EQ(bundle->pathForResourceOfType("some", "txt"), resources + "/some.txt");
    // With an empty type the name is taken as complete, extension included.
    EXPECT_EQ(bundle->pathForResourceOfType("some.txt", ""), resources + "/some.txt");
    // The file lies in a language folder, not directly in the resources, yet it is found without
    // naming that folder.
    EXPECT_EQ(bundle->pathForResourceOfType("Sample", "strings"),
              resources + "/English.lproj/Sample.strings");
    EXPECT_TRUE(bundle->pathForResourceOfType("missing", "txt").isNull());
    // The type is compared with case: some.txt does not answer to "TXT".
    EXPECT_TRUE(bundle->pathForResourceOfType("some", "TXT").isNull());
    // Names that climb out with ".." or start at the root must find nothing, which keeps lookups
    // within the resource folder.
    EXPECT_TRUE(bundle->pathForResourceOfType("../Info", "plist").isNull());
    EXPECT_TRUE(bundle->pathForResourceOfType("/etc/passwd", "").isNull());

    EXPECT_EQ(bundle->pathsForResourcesOfType("txt"), QStringList({resources + "/some.txt"}));
    EXPECT_EQ(bundle->pathsForResourcesOfType("strings"),
              QStringList({resources + "/English.lproj/Sample.strings"}));
    // The second argument is a subfolder. A missing one gives an empty list, and so does one that
    // leads out of the resources.
    EXPECT_TRUE(bundle->pathsForResourcesOfType("txt", "nowhere").isEmpty());
    EXPECT_TRUE(bundle->pathsForResourcesOfType("", "..").isEmpty());
}

TEST_F(BundleTest, ReadsItsStringTables)
{
    Bundle* bundle = Bundle::bundleWithPath(samplePath);
    ASSERT_NE(bundle, nullptr);
    // The answer is picked in three steps: the table's translation, else the given value, else the
    // key. "Untranslated" has no usable translation, so it gives "Given" when that is passed and
    // the key itself when the value is empty.
    EXPECT_EQ(bundle->localizedStringForKeyValueTable("Hello", "", "Sample"), "Hello from the sample bundle");
    EXPECT_EQ(bundle->localizedStringForKeyValueTable("Untranslated", "", "Sample"), "Untranslated");
    EXPECT_EQ(bundle->localizedStringForKeyValueTable("Untranslated", "Given", "Sample"), "Given");
    EXPECT_EQ(bundle->localizedStringForKeyValueTable("Absent", "", "Sample"), "Absent");
    EXPECT_EQ(bundle->localizedStringForKeyValueTable("Hello", "", "NoSuchTable"), "Hello");
    EXPECT_EQ(bundle->localizedStringForKeyValueTable("Hello", "", ""), "Hello"); // no Localizable table
}

TEST_F(BundleTest, MainBundleIsTheFolderHoldingResources)
{
    // No main path is set here, so the main bundle is worked out from the running program: for a
    // program in /build/bin/tests the expected folder is /build/bin.
    Bundle* main = Bundle::mainBundle();
    ASSERT_NE(main, nullptr);
    // The test programs live in bin/tests, the program's Resources/ in bin/.
    EXPECT_EQ(main->bundlePath(),
              QFileInfo(QCoreApplication::applicationDirPath() + "/..").canonicalFilePath());
    EXPECT_TRUE(QFileInfo(main->resourcePath()).isDir());
    // The main bundle's code is the running program, so it counts as loaded without a call to
    // load().
    EXPECT_TRUE(main->isLoaded());
    // The fixture allowed just the sample folder, so this entry comes from Bundle itself.
    EXPECT_TRUE(Bundle::allowedFolders().contains(QFileInfo(main->resourcePath()).canonicalFilePath()));
}

TEST_F(BundleTest, MainBundleTextsFollowThePreferredLocalizations)
{
    QTemporaryDir dir;
    const QString res = dir.path() + "/Resources";
    // The literal is split after \xB6 because a hex escape takes in all hex digits that follow,
    // and the "f" of "ffnen" is one. The empty translation of "Only English" is there to test the
    // step to the next language.
    ASSERT_TRUE(writeFile(res + "/German.lproj/Localizable.strings", "\"Open TIFF\" = \"TIFF \xC3\xB6"
                                                                     "ffnen\";\n\"Only English\" = \"\";\n"));
    ASSERT_TRUE(
        writeFile(res + "/English.lproj/Localizable.strings", "\"Only English\" = \"In English\";\n"));
    ASSERT_TRUE(writeFile(res + "/Localizable.strings", "\"Plain\" = \"From the plain table\";\n"));
    ASSERT_TRUE(writeFile(res + "/SCSI.strings", "\"HostAdapterNumber\" = \"1\";\n"));
    // The value and the semicolon are missing, so this table cannot be parsed.
    ASSERT_TRUE(writeFile(res + "/Broken.strings", "\"Unfinished\" = \n"));
    Bundle::setMainBundlePath(dir.path());
    Bundle::setPreferredLocalizations({"German"});
    // English is appended to the chosen languages as the last resort.
    EXPECT_EQ(Bundle::preferredLocalizations(), QStringList({"German", "English"}));

    EXPECT_EQ(Bundle::localizedString("Open TIFF"), QString::fromUtf8("TIFF \xC3\xB6"
                                                                      "ffnen"));
    // The German table has this key with an empty text, which counts as untranslated, so the
    // search goes on to English.
    EXPECT_EQ(Bundle::localizedString("Only English"), "In English");
    // Neither language folder has this key, so the search must reach the table that lies directly
    // in Resources.
    EXPECT_EQ(Bundle::localizedString("Plain"), "From the plain table");
    EXPECT_EQ(Bundle::localizedString("HostAdapterNumber", "SCSI"), "1");
    EXPECT_EQ(Bundle::localizedString("MaxTransferLenght", "SCSI"), "MaxTransferLenght");
    EXPECT_EQ(Bundle::mainBundle()->localizedStringForKeyValueTable("Missing", "Fallback", {}), "Fallback");
    LogCapture log;
    // A table that cannot be parsed behaves like one without the key, and the log names the file.
    EXPECT_EQ(Bundle::localizedString("Unfinished", "Broken"), "Unfinished");
    EXPECT_TRUE(log.text().contains("Broken.strings"));

    // Tables are read once.
    ASSERT_TRUE(writeFile(res + "/SCSI.strings", "\"HostAdapterNumber\" = \"2\";\n"));
    EXPECT_EQ(Bundle::localizedString("HostAdapterNumber", "SCSI"), "1");

    Bundle::setPreferredLocalizations({"French"});
    // There is no French folder, the English table lacks the key and German is no longer asked, so
    // the key comes back. The change of language works even though tables were already read.
    EXPECT_EQ(Bundle::localizedString("Open TIFF"), "Open TIFF");
}

TEST_F(BundleTest, BundlesInTheMainResourcesMayBeLoaded)
{
    QTemporaryDir dir;
    ASSERT_TRUE(copyFolder(samplePath, dir.path() + "/Resources/Sample.testbundle"));
    Bundle::setMainBundlePath(dir.path());
    // With the sample folder no longer allowed, the main bundle's Resources are what permits the
    // load. TearDown removes the folder a second time, which must do no harm.
    Bundle::removeAllowedFolder(bundlesDir);
    Bundle* bundle = Bundle::bundleWithPath(dir.path() + "/Resources/Sample.testbundle");
    ASSERT_NE(bundle, nullptr);
    EXPECT_TRUE(bundle->load());
    EXPECT_NE(bundle->createInstance<SampleBase>("SampleObject"), nullptr);
}

TEST_F(BundleTest, RefusesBundlesThatCannotBeUsed)
{
    QTemporaryDir allowed;
    QTemporaryDir outside;
    const QString a = QFileInfo(allowed.path()).canonicalFilePath();
    Bundle::addAllowedFolder(a);
    // Real library code goes into the NoInfo and BadInfo bundles, so that their refusal comes from
    // the property list and not from the code file.
    const QByteArray sampleCode = [] {
        QFile f(samplePath + "/Sample.so");
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    ASSERT_FALSE(sampleCode.isEmpty());
    ASSERT_TRUE(writeFile(a + "/NoInfo.testbundle/NoInfo.so", sampleCode));
    ASSERT_TRUE(writeFile(a + "/NoCode.testbundle/Info.plist", "{ NSExecutable = \"NoCode\"; }"));
    ASSERT_TRUE(writeFile(a + "/BadInfo.testbundle/Info.plist", "{ NSExecutable = "));
    ASSERT_TRUE(writeFile(a + "/BadInfo.testbundle/BadInfo.so", sampleCode));
    // The name leads to an existing library in a neighbouring bundle of the same allowed folder,
    // so the refusal must come from the name leaving its own bundle.
    ASSERT_TRUE(writeFile(a + "/Escape.testbundle/Info.plist",
                          "{ NSExecutable = \"../NoInfo.testbundle/NoInfo\"; }"));
    ASSERT_TRUE(writeFile(a + "/NotCode.testbundle/Info.plist", "{ NSExecutable = \"NotCode\"; }"));
    ASSERT_TRUE(writeFile(a + "/NotCode.testbundle/NotCode.so", "not a shared object"));
    // This copy is complete; its place outside the allowed folders is the reason for the refusal.
    ASSERT_TRUE(copyFolder(samplePath, outside.path() + "/Sample.testbundle"));

    struct Case {
        QString path;
        QString logged; // part of the log line
    };
    const Case cases[] = {
        {a + "/NoInfo.testbundle", "Info.plist"},
        {a + "/NoCode.testbundle", "NoCode.so"},
        {a + "/BadInfo.testbundle", "Info.plist"},
        {a + "/Escape.testbundle", "no code file"},
        {a + "/NotCode.testbundle", "NotCode.so"},
        {bundlesDir + "/NoTable.testbundle", "pictorin_bundle_classes"},
        {outside.path() + "/Sample.testbundle", "outside"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        Bundle* bundle = Bundle::bundleWithPath(c.path);
        // Finding a bundle needs just an existing folder; the refusal comes from load().
        ASSERT_NE(bundle, nullptr);
        LogCapture log;
        // Drops anything captured so far, so that the text checked below comes from this case's
        // calls.
        log.clear();
        EXPECT_FALSE(bundle->load());
        EXPECT_FALSE(bundle->isLoaded());
        // After a failed load the class lookups must answer null rather than fail.
        EXPECT_EQ(bundle->classNamed("SampleObject"), nullptr);
        EXPECT_EQ(bundle->principalClass(), nullptr);
        EXPECT_EQ(bundle->createInstance<SampleBase>("SampleObject"), nullptr);
        const QString logged = log.text();
        EXPECT_TRUE(logged.contains(QFileInfo(c.path).fileName())) << logged.toStdString();
        EXPECT_TRUE(logged.contains(c.logged)) << logged.toStdString();
    }
    Bundle::removeAllowedFolder(a);

    // Here bundleWithPath itself gives null, since none of these paths is a folder.
    EXPECT_EQ(Bundle::bundleWithPath(a + "/Missing.testbundle"), nullptr);
    EXPECT_EQ(Bundle::bundleWithPath(a + "/NoInfo.testbundle/NoInfo.so"), nullptr); // a file, not a folder
    EXPECT_EQ(Bundle::bundleWithPath(""), nullptr);
}

TEST_F(BundleTest, PluginFoldersSettingAllowsMoreFolders)
{
    QTemporaryDir extra;
    UserDefaults& defaults = UserDefaults::standardUserDefaults();
    // The relative path must be dropped, while the absolute one beside it still counts.
    defaults.setObjectForKey(QVariantList{extra.path(), "relative/plugins"}, "PluginFolders");
    QStringList folders = Bundle::allowedFolders();
    EXPECT_TRUE(folders.contains(QFileInfo(extra.path()).canonicalFilePath()));
    EXPECT_FALSE(folders.filter("relative").size());

    // A single string is accepted in place of a list.
    defaults.setObjectForKey(extra.path(), "PluginFolders");
    EXPECT_TRUE(Bundle::allowedFolders().contains(QFileInfo(extra.path()).canonicalFilePath()));

    ASSERT_TRUE(copyFolder(samplePath, extra.path() + "/Sample.testbundle"));
    Bundle* bundle = Bundle::bundleWithPath(extra.path() + "/Sample.testbundle");
    ASSERT_NE(bundle, nullptr);
    // The folder is allowed by the setting alone, so the load has to come before the setting is
    // removed below.
    EXPECT_TRUE(bundle->load());

    defaults.removeObjectForKey("PluginFolders");
    // The setting takes effect at the next question, without a restart, when it is removed as well
    // as when it is set.
    EXPECT_FALSE(Bundle::allowedFolders().contains(QFileInfo(extra.path()).canonicalFilePath()));
}
