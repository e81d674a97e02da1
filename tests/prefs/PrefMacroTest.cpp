// The six scan presets: edited on the macro page, stored, read back after a restart, applied from
// the main window's buttons and announced as service entries; bad stored presets and service
// requests for presets that are not there.

#include "app/foundation/SettingTable.h"
#include "app/mainwindow/GeneralSettingController.h"
#include "app/mainwindow/MainWindowController.h"
#include "app/prefs/PrefController.h"
#include "app/prefs/PrefMacroController.h"
#include "app/scanner/GeneralScanController.h"
#include "app/shell/AppController.h"
#include "emulator/EmulatedUmaxScanner.h"
#include "platform/app/Application.h"
#include "platform/defaults/PropertyList.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/pasteboard/Pasteboard.h"
#include "platform/pasteboard/ServiceDescription.h"
#include "tests/prefs/PrefsFixture.h"
#include "tests/support/LogCapture.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

namespace {

// The window sent to the scanner measures in 1/1200 inch, so an area 2 inches wide is expected as
// 2400.
constexpr int unitsPerInch = 1200;

class PrefMacroTest : public PrefsFixture {
protected:
    // Looked up on each call rather than kept, so that it follows prefs() across a restart.
    PrefMacroController* macros() const { return prefs()->macroController(); }

    // The macro page on screen, as the user opens it.
    void openMacroPage()
    {
        app()->showPreferencesPanel(nullptr);
        prefs()->setInspector(PrefController::MacrosPage);
        // A failed ASSERT leaves just this helper; the calling test goes on.
        ASSERT_TRUE(macros()->isPageLoaded());
    }

    // The unit of the size fields, chosen on the Units page.
    void chooseSettingUnit(int unit)
    {
        app()->showPreferencesPanel(nullptr);
        prefs()->setInspector(PrefController::UnitsPage);
        QComboBox* popup = prefs()->settingUnitsPopup();
        // Found by its data value, so the order of the popup's rows does not matter.
        popup->setCurrentIndex(popup->findData(unit));
        // Qt emits activated for a choice by the user and not for setCurrentIndex, so the signal
        // is sent by hand.
        Q_EMIT popup->activated(popup->currentIndex());
    }

    // Mode, resolution and area (in points) typed into the macro editor.
    void typeIntoEditor(int mode, int dpi, int x, int y, int w, int h)
    {
        GeneralSettingController* editor = macros()->settingController();
        QWidget* view = editor->customView();
        // The mode number serves as the row number here, so the popup has to list the modes in
        // numeric order.
        view->findChild<QComboBox*>("modeButton")->setCurrentIndex(mode);
        editor->changedMode();
        view->findChild<QLineEdit*>("resolutionTextField")->setText(QString::number(dpi));
        // Text set from code does not count as typing, so the editor's handler is called directly.
        editor->changedResolutionText();
        view->findChild<QLineEdit*>("selectionSizeX")->setText(QString::number(x));
        view->findChild<QLineEdit*>("selectionSizeY")->setText(QString::number(y));
        view->findChild<QLineEdit*>("selectionSizeWidth")->setText(QString::number(w));
        view->findChild<QLineEdit*>("selectionSizeHeight")->setText(QString::number(h));
        // Called once after all four fields are filled, so the editor does not take over a
        // half-changed rectangle.
        editor->changedSizeText();
    }

    // Numbers start at 0, as in the defaults entries: preset 1 is "macro1" here and "Macro 1"
    // there.
    static QString macroFile(int n) { return QDir(PrefMacroController::userMacroFolder()).filePath(QStringLiteral("macro%1").arg(n)); }

    static void writeFile(const QString& path, const QByteArray& bytes)
    {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }

    // A file that cannot be opened gives an empty array, which the comparisons with non-empty
    // contents then report.
    static QByteArray readFile(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Reads the description file that other programs would read, not the program's own list. It
    // returns a value, so it has to use EXPECT, as ASSERT works in void functions alone.
    static QList<ServiceEntry> announced()
    {
        QList<ServiceEntry> entries;
        QString reason;
        EXPECT_TRUE(ServiceDescription::readEntriesFromFile(
            ServiceDescription::descriptionFileForProcess(Application::processName()), entries, &reason))
            << qPrintable(reason);
        return entries;
    }

    // Six empty presets in the defaults, so that none comes from the macro files.
    static void storeEmptyPresets()
    {
        // An empty dictionary counts as present, and that stops the search in the macro files. It
        // has to be stored before launch(), which reads the presets.
        for (int n = 0; n < PrefMacroController::macroCount; ++n)
            UserDefaults::standardUserDefaults().setObjectForKey(QVariantMap(), PrefMacroController::defaultsEntryName(n));
    }
};

TEST_F(PrefMacroTest, APresetIsEditedStoredAnnouncedAndAppliedAfterARestart)
{
    ASSERT_TRUE(launch());
    // The numbers typed below are points, 72 to the inch, so the unit has to be chosen before the
    // editor is filled.
    chooseSettingUnit(GeneralSettingController::UnitPoint);
    openMacroPage();
    PrefMacroController* m = macros();
    // Nothing edited yet: the editor waits.
    EXPECT_FALSE(m->settingController()->isEnabled());
    EXPECT_TRUE(m->nameField(1)->isReadOnly());

    m->macroButton(1)->click();
    // The buttons count from 0 but editedMacro() from 1, because 0 means that nothing is being
    // edited.
    EXPECT_EQ(m->editedMacro(), 2);
    EXPECT_TRUE(m->settingController()->isEnabled());
    EXPECT_FALSE(m->nameField(1)->isReadOnly());
    m->nameField(1)->setText("Letter/Fax");
    typeIntoEditor(grey, 150, 72, 144, 144, 72); // 1, 2 inches; 2 x 1 inches
    m->macroButton(1)->click();                  // the same button again: stored
    EXPECT_EQ(m->editedMacro(), 0);
    EXPECT_TRUE(m->nameField(1)->isReadOnly());

    SettingTable stored;
    ASSERT_TRUE(stored.readDefaultsFromEntry("Macro 1"));
    EXPECT_EQ(stored.stringValueForKey("Name"), "Letter/Fax");
    EXPECT_EQ(stored.intValueForKey("Mode"), grey);
    EXPECT_EQ(stored.intValueForKey("Res"), 150);
    // Areas are stored in inches whatever unit is displayed: 72 points become 1.0 and 144 become
    // 2.0.
    EXPECT_FLOAT_EQ(stored.floatValueForKey("Xofs"), 1.0f);
    EXPECT_FLOAT_EQ(stored.floatValueForKey("Yofs"), 2.0f);
    EXPECT_FLOAT_EQ(stored.floatValueForKey("Wdt"), 2.0f);
    EXPECT_FLOAT_EQ(stored.floatValueForKey("Hgt"), 1.0f);
    EXPECT_TRUE(stored.isKey("TransAdapt")) << "the driver's options are part of the preset";

    // The main window's button shows it at once, and other programs find it.
    QAbstractButton* button = window()->macroButtons()->button(1);
    EXPECT_TRUE(button->isEnabled());
    EXPECT_EQ(button->text(), "Letter/Fax");
    // Preset 0 has never been defined, so its button stays disabled.
    EXPECT_FALSE(window()->macroButtons()->button(0)->isEnabled());
    const QList<ServiceEntry> entries = announced();
    ASSERT_EQ(entries.size(), 1);
    // The slash separates the menu from its item, so the one in "Letter/Fax" has to become a dash.
    // The name of the mode is appended.
    EXPECT_EQ(entries.first().menuItem, Application::processName() + "OS/Letter-Fax Grayscale");
    // The preset's number counted from 0, the form in which performService() expects it back.
    EXPECT_EQ(entries.first().userData, "1");
    EXPECT_EQ(entries.first().message, "scanSelection");
    EXPECT_EQ(entries.first().returnTypes, QStringList{"NSTIFFPboardType"});
    EXPECT_EQ(entries.first().timeout, 0);

    // Into the macro files.
    m->saveButton()->click();
    EXPECT_EQ(alertMessages(), QStringList{"Writing macros ok !"});
    SettingTable file;
    // Read from the file itself, since the defaults already hold the same preset and would hide a
    // failed save.
    ASSERT_TRUE(file.readFromFile(macroFile(1)));
    EXPECT_EQ(file.stringValueForKey("Name"), "Letter/Fax");

    // The pointers m and button belong to the run before this, so everything used below is asked
    // for again.
    ASSERT_TRUE(restart());
    EXPECT_EQ(prefs()->macros()[1].stringValueForKey("Name"), "Letter/Fax");
    button = window()->macroButtons()->button(1);
    ASSERT_TRUE(button->isEnabled());
    EXPECT_EQ(button->text(), "Letter/Fax");
    // The click puts the preset into the scanner's settings; the scan below then turns those
    // settings into the window sent to the device.
    button->click();
    EXPECT_EQ(scanner()->scanMode(), grey);
    EXPECT_EQ(scanner()->resolution(), 150);
    // The rectangle is x, y, width and height in inches, as stored.
    EXPECT_EQ(scanner()->scanWindowRect(), QRectF(1, 2, 2, 1));
    ASSERT_TRUE(window()->scanSinglePage(true));
    const UmaxWindow* sent = sentWindow();
    ASSERT_NE(sent, nullptr);
    EXPECT_EQ(sent->composition, UmaxWindow::gray);
    EXPECT_EQ(sent->xResolution, 150);
    EXPECT_EQ(sent->yResolution, 150);
    // 1 inch gives 1200 units and 2 inches give 2400. The unsigned factors match the type of the
    // fields they are compared with.
    EXPECT_EQ(sent->left, 1u * unitsPerInch);
    EXPECT_EQ(sent->top, 2u * unitsPerInch);
    EXPECT_EQ(sent->width, 2u * unitsPerInch);
    EXPECT_EQ(sent->height, 1u * unitsPerInch);
}

TEST_F(PrefMacroTest, LeavingAnEditForAnotherMacroDropsItAndEndingStoresAtOnce)
{
    // With all presets empty, a defined preset 2 could come from nowhere but the abandoned edit.
    storeEmptyPresets();
    ASSERT_TRUE(launch());
    openMacroPage();
    PrefMacroController* m = macros();
    m->macroButton(2)->click();
    m->nameField(2)->setText("typed, never kept");
    typeIntoEditor(colour, 300, 0, 0, 72, 72);
    // Pressing another preset's button during an edit starts a new edit and drops the old one,
    // whereas pressing the same button again stores it.
    m->macroButton(4)->click();
    EXPECT_EQ(m->editedMacro(), 5);
    EXPECT_FALSE(m->isDefined(2));
    // The field returns to the stored name, which is empty, so the typed text does not linger.
    EXPECT_EQ(m->nameField(2)->text(), "");
    EXPECT_TRUE(m->nameField(2)->isReadOnly());
    EXPECT_FALSE(m->macroButton(2)->isChecked());
    EXPECT_TRUE(m->macroButton(4)->isChecked());

    // Use Current takes the main window's settings; a pasted line break does not survive.
    window()->scanModeChanged(lineArt);
    window()->resolutionChanged(600);
    m->useCurrentButton()->click();
    m->nameField(4)->setText("Text\nfor OCR");
    m->storeButton()->click();
    EXPECT_TRUE(m->isDefined(4));
    // The line break becomes a space rather than vanishing, so the two words stay apart.
    EXPECT_EQ(m->macros()[4].stringValueForKey("Name"), "Text for OCR");
    EXPECT_EQ(m->macros()[4].intValueForKey("Res"), 600);
    EXPECT_EQ(m->macros()[4].intValueForKey("Mode"), lineArt);
    // Storing reaches the main window at once, without saving to files or restarting.
    EXPECT_EQ(window()->macroButtons()->button(4)->text(), "Text for OCR");
    EXPECT_FALSE(window()->macroButtons()->button(2)->isEnabled());
}

// The presets missing from the defaults come from the macro files; at the end all six are stored
// in the defaults. One stored after a missing one is the user's and stays. Every named one is a
// service entry, with the time-out the user set.
TEST_F(PrefMacroTest, PresetsMissingFromTheDefaultsComeFromTheFilesAndAreAnnounced)
{
    UserDefaults& defaults = UserDefaults::standardUserDefaults();
    // Numbers are stored as text, as in a property list, and have to be converted when read.
    defaults.setObjectForKey(QVariantMap{{"Name", "Plain"}, {"Mode", "0"}, {"Res", "300"}}, "Macro 0");
    // Present but empty: the user has no preset here, which differs from a missing entry.
    defaults.setObjectForKey(QVariantMap(), "Macro 1");
    defaults.setObjectForKey(QVariantMap{{"Name", "Scan/Fax"}, {"Mode", "2"}, {"Res", "100"}}, "Macro 2");
    defaults.setObjectForKey(QVariantMap{{"Name", "Kept"}, {"Mode", "1"}, {"Res", "200"}}, "Macro 4");
    defaults.setObjectForKey("30000", "DefaultServiceTimeout");
    // Presets 2 and 4 exist in both places with different names, which shows that the defaults win
    // over the files.
    writeFile(macroFile(4), "{ Name = \"not this one\"; Mode = 3; Res = 100; }");
    writeFile(macroFile(2), "{ Name = \"from the file\"; Mode = 3; Res = 100; }");
    // Entry 3 is missing from the defaults, so this file supplies it although entry 4 is there
    // again.
    writeFile(macroFile(3), "{ Name = Three; Mode = 3; Res = 75; Xofs = 0.5; }");
    // An empty name still makes a defined preset, but without a name it gets no service entry.
    writeFile(macroFile(5), "{ Name = \"\"; Mode = 1; Res = 50; }");
    ASSERT_TRUE(launch());

    const auto& tables = prefs()->macros();
    EXPECT_EQ(tables[0].stringValueForKey("Name"), "Plain");
    EXPECT_FALSE(macros()->isDefined(1));
    EXPECT_EQ(tables[2].stringValueForKey("Name"), "Scan/Fax");
    EXPECT_EQ(tables[3].stringValueForKey("Name"), "Three");
    EXPECT_EQ(tables[4].stringValueForKey("Name"), "Kept");
    EXPECT_TRUE(macros()->isDefined(5));

    const QString process = Application::processName();
    const QList<ServiceEntry> entries = announced();
    QStringList items;
    QStringList numbers;
    for (const ServiceEntry& entry : entries) {
        items.append(entry.menuItem);
        numbers.append(entry.userData);
        // The time-out was stored as the text "30000" and must arrive as a number.
        EXPECT_EQ(entry.timeout, 30000);
        EXPECT_EQ(entry.portName, process);
    }
    EXPECT_EQ(items, QStringList({process + "OS/Plain Line Art", process + "OS/Scan-Fax Grayscale",
                                  process + "OS/Three Color", process + "OS/Kept Dither"}));
    // The entries carry preset numbers, not positions in the list: 1 is left out because it is
    // empty and 5 because it has no name.
    EXPECT_EQ(numbers, QStringList({"0", "2", "3", "4"}));

    // Reading a preset from its file does not store it yet; that happens when the program ends.
    EXPECT_FALSE(defaults.objectForKey("Macro 3").isValid());
    terminate();
    for (int n = 3; n < PrefMacroController::macroCount; ++n)
        EXPECT_TRUE(defaults.objectForKey(PrefMacroController::defaultsEntryName(n)).isValid()) << n;
    SettingTable three;
    ASSERT_TRUE(three.readDefaultsFromEntry("Macro 3"));
    EXPECT_EQ(three.stringValueForKey("Name"), "Three");
    SettingTable four;
    ASSERT_TRUE(four.readDefaultsFromEntry("Macro 4"));
    // Ending the program must not replace the user's preset with the one from macro4.
    EXPECT_EQ(four.stringValueForKey("Name"), "Kept");

    // Without a time-out the entries name none.
    defaults.setObjectForKey("0", "DefaultServiceTimeout");
    ASSERT_TRUE(launch());
    ASSERT_TRUE(macros()->writeMacroNamesToServices());
    for (const ServiceEntry& entry : announced())
        EXPECT_EQ(entry.timeout, 0);
}

// A stored preset that cannot be used is named once in the log, stays empty (never applied), and
// what the user wrote is left as it was.
TEST_F(PrefMacroTest, BadStoredPresetsAreLoggedLeftEmptyAndKept)
{
    // Each row gives preset 3 one flaw, in its file or in its defaults entry, together with words
    // that the log line must contain. A file with Mode = 9, for example, has to be reported with
    // "no mode 9".
    struct Case {
        const char* what;
        bool inDefaults;
        QByteArray file;    // the macro file "macro3" (files cases)
        QVariant entry;     // the defaults entry "Macro 3" (defaults cases)
        const char* reason; // part of the log line
    } cases[] = {
        {"unreadable file", false, "{ Name = \"half", {}, "macro3"},
        {"file is a list", false, "( Name, Mode )", {}, "not a dictionary"},
        {"file names a mode the scanner lacks", false, "{ Name = x; Mode = 9; Res = 100; }", {}, "no mode 9"},
        {"file names a resolution the scanner lacks", false, "{ Name = x; Mode = 2; Res = 5000; }", {},
         "no resolution of 5000 dpi"},
        {"file has a negative mode", false, "{ Name = x; Mode = -1; Res = 100; }", {}, "no mode -1"},
        {"file has a name with a line break", false, "{ Name = \"Two\\nlines\"; Mode = 2; Res = 100; }", {},
         "line breaks"},
        {"file has an over-long name", false,
         "{ Name = " + QByteArray(PrefMacroController::maximumNameLength + 1, 'n') + "; Mode = 2; Res = 100; }",
         {}, "longer than"},
        {"file has a mode that is no number", false, "{ Name = x; Mode = grey; Res = 100; }", {}, "Mode is not"},
        {"file has an area that is no number", false, "{ Name = x; Mode = 2; Res = 100; Wdt = wide; }", {},
         "Wdt is not"},
        {"defaults entry is a string", true, {}, QVariant("Macro"), "not a dictionary"},
        {"defaults entry holds a list", true, {},
         QVariantMap{{"Name", "x"}, {"Mode", QVariantList{"1"}}, {"Res", "100"}}, "not text"},
        {"defaults entry has no resolution", true, {}, QVariantMap{{"Name", "x"}, {"Mode", "2"}}, "Res is not"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case gets its own run of the fixture, so defaults and files of one row do not
        // reach the next. gtest makes its own calls around the test body as well, so SetUp and
        // TearDown must bear being called twice in a row.
        SetUp();
        UserDefaults& defaults = UserDefaults::standardUserDefaults();
        if (c.inDefaults) {
            // Comes before the bad entry, which would otherwise be overwritten with an empty one.
            storeEmptyPresets();
            defaults.setObjectForKey(c.entry, "Macro 3");
        } else {
            writeFile(macroFile(3), c.file);
            // A good neighbour, to show that one bad file does not stop the reading of those after
            // it.
            writeFile(macroFile(4), "{ Name = Good; Mode = 2; Res = 100; }");
        }
        // Has to exist before launch(), because the presets are read and reported during the
        // start.
        LogCapture log;
        ASSERT_TRUE(launch());
        QStringList lines = log.lines().filter("Scan preset 3");
        // One line exactly: the same flaw must not be reported again when the preset is used by
        // another part of the program.
        ASSERT_EQ(lines.size(), 1) << qPrintable(log.text());
        EXPECT_TRUE(lines.first().contains(c.reason)) << qPrintable(lines.first());
        EXPECT_FALSE(macros()->isDefined(3));
        EXPECT_FALSE(window()->macroButtons()->button(3)->isEnabled());
        if (!c.inDefaults) {
            EXPECT_TRUE(macros()->isDefined(4)) << "the others are read as ever";
        }

        // Never applied, not even half: the settings stay as they are.
        const int mode = scanner()->scanMode();
        const QRectF rect = scanner()->scanWindowRect();
        // Called directly because the preset's button is disabled and a click would do nothing.
        window()->setMacroNr(3);
        EXPECT_EQ(scanner()->scanMode(), mode);
        EXPECT_EQ(scanner()->scanWindowRect(), rect);

        // Saving the presets and ending the program leave the user's file or entry as it was.
        openMacroPage();
        // Saving writes the macro files and ending writes the defaults, so both ways of
        // overwriting the user's text are tried.
        macros()->saveButton()->click();
        terminate();
        // The file is compared byte by byte, so even rewriting it with the same meaning would be
        // noticed.
        if (c.inDefaults)
            EXPECT_EQ(defaults.objectForKey("Macro 3"), c.entry);
        else
            EXPECT_EQ(readFile(macroFile(3)), c.file);
        TearDown();
    }
}

TEST_F(PrefMacroTest, AServiceRequestForAPresetThatIsNotThereScansNothing)
{
    storeEmptyPresets();
    UserDefaults::standardUserDefaults().setObjectForKey(
        QVariantMap{{"Name", "Small"}, {"Mode", "2"}, {"Res", "75"}, {"Xofs", "0"}, {"Yofs", "0"}, {"Wdt", "1"},
                    {"Hgt", "1"}},
        "Macro 1");
    ASSERT_TRUE(launch());
    // The presets run from 0 to 5, so "6" is just past the end, while "2" is in range but empty.
    // The next three are not plain numbers, and the last does not fit into 32 bits.
    for (const char* preset : {"6", "-2", "2", "five", " 1", "1x", "100000000000"}) {
        SCOPED_TRACE(preset);
        Pasteboard pboard;
        QString error;
        EXPECT_FALSE(window()->performService("scanSelection", pboard, preset, error));
        // The message quotes the request as it came, unconverted, so " 1" keeps its blank.
        EXPECT_EQ(error, QStringLiteral("There is no scan preset \"%1\".").arg(preset));
        EXPECT_TRUE(pboard.types().isEmpty());
        EXPECT_TRUE(device()->windows().empty()) << "nothing was scanned";
        // The error goes back to the calling program through the string; no alert may appear on
        // this side.
        EXPECT_TRUE(alerts.alerts().isEmpty());
    }
    Pasteboard pboard;
    QString error;
    // The same call with a defined preset succeeds, which shows that the refusals above were due
    // to the preset's number.
    ASSERT_TRUE(window()->performService("scanSelection", pboard, "1", error)) << qPrintable(error);
    const UmaxWindow* sent = sentWindow();
    ASSERT_NE(sent, nullptr);
    EXPECT_EQ(sent->composition, UmaxWindow::gray);
    EXPECT_EQ(sent->xResolution, 75);
    // Wdt is "1", one inch, so 1200 units are sent.
    EXPECT_EQ(sent->width, 1u * unitsPerInch);
    EXPECT_EQ(pboard.types(), QStringList({Pasteboard::TIFFPboardType}));

    // "-1" is the callers' way of asking for the current settings, not a preset.
    Pasteboard current;
    ASSERT_TRUE(window()->performService("scanSelection", current, "-1", error)) << qPrintable(error);
    EXPECT_EQ(current.types(), QStringList({Pasteboard::TIFFPboardType}));
}

} // namespace
