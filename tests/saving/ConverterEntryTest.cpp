// Converter plug-in entries: reading a bundle's description, finding the bundles of a folder, and
// loading the converter class, including the bundles that must be refused without a crash.

#include "app/saving/ConverterEntry.h"

#include "SavingFixture.h"
#include "app/saving/SavePanelScript.h"
#include "app/saving/TiffSavePanel.h"
#include "app/saving/XLDImageConverter.h"
#include "support/LogCapture.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

class ConverterEntryTest : public SavingTest {};

} // namespace

// The entry comes from the list that installed() shares across the process, so a converter loaded
// here stays loaded for tests that run later.
TEST_F(ConverterEntryTest, InstalledPdfConverterLoadsOnceAndIsKept)
{
    // This has to be fatal, because front() on an empty list is undefined. It also requires the
    // PDF bundle to be the only one installed.
    ASSERT_EQ(installed().size(), 1u);
    ConverterEntry& entry = *installed().front();
    EXPECT_EQ(entry.name(), QStringLiteral("PDF"));
    EXPECT_EQ(entry.extension(), QStringLiteral("pdf"));
    EXPECT_EQ(entry.converterVersion(), 1);
    EXPECT_EQ(entry.converterDictionary().value(QStringLiteral("ClassName")).toString(),
              QStringLiteral("PDFImageConverter"));
    XLDImageConverter* converter = entry.imageConverter();
    ASSERT_NE(converter, nullptr);
    EXPECT_STREQ(converter->metaObject()->className(), "PDFImageConverter");
    // The same pointer must come back, so the entry keeps its converter and does not build a
    // second one.
    EXPECT_EQ(entry.imageConverter(), converter);
}

// Descriptions a bundle may carry: whether the entry is made, and what loading its class logs.
TEST_F(ConverterEntryTest, BrokenDescriptionsAreRefusedWithALogLine)
{
    // When entryMade is false, the logged text must come from initForFile, since the class is
    // never asked for. Otherwise it is the complaint imageConverter() is expected to make.
    struct Case {
        const char* name;
        QByteArray description;
        bool entryMade;
        QString logged;
    };
    const QList<Case> cases = {
        {"NoClass", "{ Name = NoClass; Extension = nc; Version = 1; }", true,
         QStringLiteral("Can't read classname in dictionary of NoClass")},
        {"EmptyClass", "{ Name = EmptyClass; ClassName = \"\"; Version = 1; }", true,
         QStringLiteral("Can't read classname in dictionary of EmptyClass")},
        {"ListClass", "{ Name = ListClass; ClassName = (A, B); Version = 1; }", true,
         QStringLiteral("Can't read classname in dictionary of ListClass")},
        // No code in the bundle at all.
        {"NoCode", "{ Name = NoCode; ClassName = Missing; Version = 1; }", true,
         QStringLiteral("Can't locate class Missing")},
        {"Broken", "{ Name = Broken; ClassName = ", false, QStringLiteral("Broken.ImageConverter")},
        {"NotADictionary", "(Name, PDF)", false, QStringLiteral("NotADictionary.ImageConverter")},
    };
    QTemporaryDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = makeConverterBundle(dir.path(), QString::fromLatin1(c.name), c.description);
        // A new capture for each case, started before initForFile, keeps one case's messages from
        // satisfying the next and catches lines from both reading and loading.
        LogCapture log;
        ConverterEntry entry;
        // A mismatch ends the test here, because entryMade decides below whether the entry may be
        // asked for its converter.
        ASSERT_EQ(entry.initForFile(path), c.entryMade);
        if (c.entryMade) {
            EXPECT_EQ(entry.imageConverter(), nullptr);
            // Asked again, it fails again the same way rather than keeping a broken state.
            EXPECT_EQ(entry.imageConverter(), nullptr);
        }
        EXPECT_TRUE(log.text().contains(c.logged)) << log.text().toStdString();
    }

    // One entry takes both failing calls, so a refused path must leave it fit for another try. The
    // empty path is tried before the capture starts, so only its result is checked.
    ConverterEntry missing;
    EXPECT_FALSE(missing.initForFile(QString()));
    LogCapture log;
    EXPECT_FALSE(missing.initForFile(dir.filePath(QStringLiteral("Gone.ImageConverter"))));
    EXPECT_TRUE(log.text().contains(QStringLiteral("Gone.ImageConverter")));
}

// The missing class name must not disturb the panel: the format can be picked and a file name
// accepted, and the failure shows only when the converter itself is requested.
TEST_F(ConverterEntryTest, ConverterWithoutClassNameCanBeChosenButGivesNoConverter)
{
    QTemporaryDir dir;
    ConverterEntry entry;
    ASSERT_TRUE(entry.initForFile(makeConverterBundle(dir.path(), QStringLiteral("NoClass"),
                                                      "{ Name = NoClass; Extension = nc; Version = 1; }")));
    // The panel gets a plain pointer to the entry, which is declared first and so outlives it.
    TiffSavePanel panel({&entry});
    SavePanelWidgets ui(panel.accessoryView());
    SavePanelWidgets::choose(ui.format, ui.format->findText(QStringLiteral("NoClass")));
    // The scripted answer has no extension. The panel must add the one from the chosen
    // description, turning "scan" into "scan.nc".
    SavePanelScript names({dir.filePath(QStringLiteral("scan"))});
    ASSERT_EQ(panel.runModalforFile(QString()), TiffSavePanel::OKResult);
    EXPECT_EQ(panel.filename(), dir.filePath(QStringLiteral("scan.nc")));
    ASSERT_EQ(panel.imageConverterEntry(), &entry);
    LogCapture log;
    EXPECT_EQ(panel.imageConverterEntry()->imageConverter(), nullptr);
    EXPECT_TRUE(log.text().contains(QStringLiteral("Can't read classname in dictionary of NoClass")));
}

TEST_F(ConverterEntryTest, FolderListingKeepsVersionOneInNameOrder)
{
    QTemporaryDir dir;
    // B is made before A, so the expected order Ay, Bee cannot come from the order of creation.
    makeConverterBundle(dir.path(), QStringLiteral("B"),
                        "{ Name = Bee; Extension = b; ClassName = X; Version = 1; }");
    makeConverterBundle(dir.path(), QStringLiteral("A"),
                        "{ Name = Ay; Extension = a; ClassName = X; Version = 1; }");
    makeConverterBundle(dir.path(), QStringLiteral("Old"), "{ Name = Old; ClassName = X; Version = 2; }");
    makeConverterBundle(dir.path(), QStringLiteral("None"), "{ Name = None; ClassName = X; }");
    // An unreadable description must drop out of the listing without ending it for the other
    // bundles.
    makeConverterBundle(dir.path(), QStringLiteral("Bad"), "{");
    // Its version is right and a missing class name does not stop an entry from being made, so
    // only the renamed suffix can keep this one out. The rename is needed because
    // makeConverterBundle always appends ".ImageConverter".
    makeConverterBundle(dir.path(), QStringLiteral("Other"), "{ Name = Other; Version = 1; }");
    QDir(dir.path()).rename(QStringLiteral("Other.ImageConverter"), QStringLiteral("Other.bundle"));

    LogCapture log;
    const auto entries = ConverterEntry::convertersInFolder(dir.path());
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0]->name(), QStringLiteral("Ay"));
    EXPECT_EQ(entries[1]->name(), QStringLiteral("Bee"));
    EXPECT_TRUE(log.text().contains(QStringLiteral("Old has wrong version : 2 - shoud have : 1")));
    // None has no Version key at all. That counts as 0 and is refused just like the wrong number 2
    // in Old.
    EXPECT_TRUE(log.text().contains(QStringLiteral("None has wrong version : 0 - shoud have : 1")));

    QTemporaryDir empty;
    // Clearing the capture makes sure the message checked below comes from listing the empty
    // folder.
    log.clear();
    EXPECT_TRUE(ConverterEntry::convertersInFolder(empty.path()).empty());
    EXPECT_TRUE(log.text().contains(QStringLiteral("No ImageConverter-bundles found")));
}

// A copy of a real converter bundle outside the folders plug-ins are loaded from is read, but
// its code is never loaded.
TEST_F(ConverterEntryTest, CodeOutsideTheAllowedFoldersIsNotLoaded)
{
    QTemporaryDir dir;
    const QString installedPath = installed().front()->bundlePath();
    const QString copy = dir.filePath(QStringLiteral("PDF.ImageConverter"));
    ASSERT_TRUE(QDir().mkpath(copy));
    // Only files directly in the bundle folder are copied, which is enough as long as the bundle
    // has no subfolders.
    for (const QString& file : QDir(installedPath).entryList(QDir::Files))
        ASSERT_TRUE(QFile::copy(QDir(installedPath).filePath(file), QDir(copy).filePath(file)));

    ConverterEntry entry;
    ASSERT_TRUE(entry.initForFile(copy));
    LogCapture log;
    // If an earlier test has already loaded the installed bundle, the class exists in this
    // process, yet the copy must still give nothing. The log line is the same as for a bundle
    // without code.
    EXPECT_EQ(entry.imageConverter(), nullptr);
    EXPECT_TRUE(log.text().contains(QStringLiteral("Can't locate class PDFImageConverter")));
}
