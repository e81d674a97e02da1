// Service description files: where they lie, what they hold, and reading what others wrote.
#include "platform/pasteboard/ServiceDescription.h"

#include "platform/defaults/PropertyList.h"
#include "platform/pasteboard/Pasteboard.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <gtest/gtest.h>

namespace {

// A timeout of 0 means none: the writer then leaves NSTimeout out of the file.
ServiceEntry macroEntry(int number, int timeout = 0)
{
    ServiceEntry entry;
    entry.menuItem = QStringLiteral("PictorinOS/Macro %1 Line Art").arg(number);
    entry.portName = QStringLiteral("Pictorin");
    entry.message = QStringLiteral("scanSelection");
    entry.userData = QString::number(number);
    entry.returnTypes = QStringList{ServiceDescription::TIFFServiceType};
    entry.timeout = timeout;
    return entry;
}

// Writes raw text past ServiceDescription, so that a test can lay down descriptions
// writeEntriesToFile() would not produce. False when the file cannot be opened or takes fewer
// bytes than given.
bool writeText(const QString& path, const QByteArray& text)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text) == text.size();
}

} // namespace

class ServiceDescriptionTest : public ::testing::Test {
protected:
    // installedEntries() gathers the descriptions found in this folder, so files left by one test
    // would show up in the next one's list.
    void TearDown() override { QDir(ServiceDescription::servicesFolder()).removeRecursively(); }
};

TEST_F(ServiceDescriptionTest, FilesLieInTheUsersLibrary)
{
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    EXPECT_EQ(ServiceDescription::userLibraryFolder(), data + QStringLiteral("/Pictorin/Library"));
    // The folder's name is the process name with OS.service appended: Pictorin gives
    // PictorinOS.service.
    EXPECT_EQ(ServiceDescription::descriptionFileForProcess(QStringLiteral("Pictorin")),
              data + QStringLiteral("/Pictorin/Library/Services/PictorinOS.service/Info.plist"));
    // Names that are empty, begin with a dot or hold a slash give an empty path, instead of one
    // that leaves the services folder or lies hidden in it.
    for (const char* bad : {"", "../x", "a/b", ".hidden"})
        EXPECT_TRUE(ServiceDescription::descriptionFileForProcess(QString::fromLatin1(bad)).isEmpty()) << bad;
    EXPECT_EQ(ServiceDescription::pasteboardTypeForServiceType(ServiceDescription::TIFFServiceType),
              Pasteboard::TIFFPboardType);
}

// The six macro entries as the program writes them, read back the way the client reads them.
TEST_F(ServiceDescriptionTest, WrittenEntriesReadBackInOrder)
{
    constexpr int macroCount = 6;
    constexpr int timeout = 30000;
    QList<ServiceEntry> written;
    // Entries 1, 3 and 5 get the 30000 timeout and 0, 2 and 4 get none, so both forms go through
    // the file.
    for (int i = 0; i < macroCount; ++i)
        written.append(macroEntry(i, i % 2 ? timeout : 0));
    const QString path = ServiceDescription::descriptionFileForProcess(QStringLiteral("Pictorin"));
    ASSERT_TRUE(ServiceDescription::writeEntriesToFile(written, path));
    // The second write has to replace the first; appending would give twelve entries below.
    ASSERT_TRUE(ServiceDescription::writeEntriesToFile(written, path)) << "rewriting an existing file";

    QStringList problems;
    EXPECT_EQ(ServiceDescription::installedEntries(&problems), written);
    EXPECT_TRUE(problems.isEmpty()) << problems.join(QLatin1Char('\n')).toStdString();

    // The file's own form: NSTimeout only where one is set; the menu text under "default".
    const QVariantList services =
        PropertyList::readFromFile(path).toMap().value(QStringLiteral("NSServices")).toList();
    ASSERT_EQ(services.size(), macroCount);
    const QVariantMap first = services.at(0).toMap();
    EXPECT_EQ(first.value(QStringLiteral("NSPortName")).toString(), QStringLiteral("Pictorin"));
    EXPECT_EQ(first.value(QStringLiteral("NSMessage")).toString(), QStringLiteral("scanSelection"));
    EXPECT_EQ(first.value(QStringLiteral("NSUserData")).toString(), QStringLiteral("0"));
    // The key and type names are spelled out here rather than taken from ServiceDescription, so a
    // changed constant shows up as a changed file format.
    EXPECT_EQ(first.value(QStringLiteral("NSReturnTypes")).toList(),
              QVariantList{QStringLiteral("NSTIFFPboardType")});
    EXPECT_EQ(first.value(QStringLiteral("NSMenuItem")).toMap().value(QStringLiteral("default")).toString(),
              QStringLiteral("PictorinOS/Macro 0 Line Art"));
    EXPECT_FALSE(first.contains(QStringLiteral("NSTimeout")));
    // macroEntry() sets no send types, and an empty list is left out rather than written as an
    // empty array.
    EXPECT_FALSE(first.contains(QStringLiteral("NSSendTypes")));
    EXPECT_EQ(services.at(1).toMap().value(QStringLiteral("NSTimeout")).toString(), QStringLiteral("30000"));
}

TEST_F(ServiceDescriptionTest, WriteFailsWhenItsFolderCannotBeMade)
{
    // A regular file stands where the folder is needed, so making the folder fails for root as
    // well; taking away permissions would not stop root.
    const QString blocker = ServiceDescription::servicesFolder() + QStringLiteral("/BlockedOS.service");
    ASSERT_TRUE(writeText(blocker, "a file where the folder should be"));
    EXPECT_FALSE(
        ServiceDescription::writeEntriesToFile({macroEntry(0)}, blocker + QStringLiteral("/Info.plist")));
    // The empty path is what descriptionFileForProcess() returns for a bad name.
    EXPECT_FALSE(ServiceDescription::writeEntriesToFile({macroEntry(0)}, QString()));
}

// Broken descriptions of one program leave the others' entries usable; every skip is named.
TEST_F(ServiceDescriptionTest, BrokenDescriptionsAndEntriesAreSkippedAndNamed)
{
    const QString folder = ServiceDescription::servicesFolder();
    ASSERT_TRUE(ServiceDescription::writeEntriesToFile(
        {macroEntry(0)}, ServiceDescription::descriptionFileForProcess(QStringLiteral("Good"))));
    // Each row is one program's file and a phrase that the problems must contain. Entries count
    // from 1: in Mixed, x is no dictionary, 2 lacks NSMessage, 3 lacks NSMenuItem, 4 has a timeout
    // that is no number, 5 has return types that are no list, and 6 is whole.
    const struct {
        const char* program;
        QByteArray text;
        const char* problem;
    } files[] = {
        {"Broken", "{ NSServices = ( { NSMessage = scan", "Broken"},
        {"NoList", "{ Other = (); }", "no NSServices list"},
        {"NotADictionary", "( a, b )", "no NSServices list"},
        {"Mixed",
         "{ NSServices = ( x,"
         "  { NSPortName = P; NSMenuItem = { default = \"M/1\"; }; },"
         "  { NSPortName = P; NSMessage = scanSelection; },"
         "  { NSPortName = P; NSMessage = scanSelection; NSMenuItem = { default = \"M/2\"; }; NSTimeout = "
         "soon; },"
         "  { NSPortName = P; NSMessage = scanSelection; NSMenuItem = { default = \"M/3\"; }; NSReturnTypes "
         "= x; },"
         "  { NSPortName = P; NSMessage = scanSelection; NSMenuItem = { default = \"M/ok\"; }; NSUserData = "
         "5; }"
         "); }",
         "entry 1: not a dictionary"},
    };
    for (const auto& f : files) {
        ASSERT_TRUE(writeText(folder + QLatin1Char('/') + QLatin1String(f.program) +
                                  QStringLiteral("OS.service/Info.plist"),
                              f.text));
    }
    QStringList problems;
    const QList<ServiceEntry> entries = ServiceDescription::installedEntries(&problems);
    // One entry comes from Good and one is the sixth of Mixed. Good is read before Mixed, which
    // the two indexes below rely on.
    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(entries.at(0), macroEntry(0));
    EXPECT_EQ(entries.at(1).menuItem, QStringLiteral("M/ok"));
    EXPECT_EQ(entries.at(1).userData, QStringLiteral("5"));

    const QString all = problems.join(QLatin1Char('\n'));
    for (const auto& f : files)
        EXPECT_TRUE(all.contains(QLatin1String(f.problem))) << f.problem << "\n" << all.toStdString();
    // These four lie in the same list as the entry M/ok, so a bad entry is skipped without ending
    // the reading of its list.
    for (const char* skipped :
         {"entry 2: no NSMessage", "entry 3: no NSMenuItem", "entry 4: NSTimeout", "entry 5: NSReturnTypes"})
        EXPECT_TRUE(all.contains(QLatin1String(skipped))) << skipped << "\n" << all.toStdString();
}
