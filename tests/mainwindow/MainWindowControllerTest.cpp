// The main window's read-outs, units, macros, expert mode and stored settings.

#include "app/mainwindow/MainWindowController.h"

#include "app/foundation/MyNSBox.h"
#include "app/foundation/SettingTable.h"
#include "app/mainwindow/GeneralSettingController.h"
#include "app/mainwindow/MainWindow.h"
#include "app/mainwindow/PreviewScrollView.h"
#include "app/mainwindow/RectSelectView.h"
#include "app/mainwindow/RulerView.h"
#include "app/output/RepOutputControl.h"
#include "app/scanner/GeneralScanController.h"
#include "app/shell/AppController.h"
#include "platform/app/Application.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/notify/NotificationCenter.h"
#include "tests/mainwindow/MainWindowFixture.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCoreApplication>
#include <QLabel>

namespace {

// Adds nothing to MainWindowFixture except a suite name. The three tests that follow use plain
// TEST, because they call static functions and need no window.
class MainWindowControllerTest : public MainWindowFixture {};

TEST(MainWindowSizeText, SinglePrecisionBytesKilobytesMegabytes)
{
    // The size is width times height in inches, times dpi squared, times bits, divided by 8. One
    // square inch at 300 dpi and 24 bits is 270000 bytes, and divided by 1024 that gives 263.7 kB.
    // The 8.5 by 11 page at 1 bit is 1051875 bytes, or 1027.2 kB, just past the limit, so it shows
    // as 1.0 MB.
    struct Case {
        QRectF inches;
        int bits;
        int dpi;
        const char* text;
    } cases[] = {
        {{0, 0, 1, 1}, 24, 300, "263.7 kB"},
        {{0, 0, 8.26, 11.69}, 24, 600, "99.5 MB"},
        {{0, 0, 8.5, 11}, 1, 300, "1.0 MB"},
        // exactly 1024 bytes stays in bytes, and exactly 1024 kB in kB
        {{0, 0, 1, 1}, 8, 32, "1024.0 bytes"},
        {{0, 0, 1, 1}, 8, 1024, "1024.0 kB"},
        {{0, 0, 0.5, 0.25}, 1, 72, "81.0 bytes"},
        {{0, 0, 0, 0}, 24, 300, "0.0 bytes"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MainWindowController::sizeText(c.inches, c.bits, c.dpi), QLatin1String(c.text)) << c.text;
}

TEST(MainWindowUnits, PreferenceUnitsGiveRulerUnitsAndLabels)
{
    // The codes 1 to 4 are the known units; 0 and 5 lie just outside the range on either side.
    struct Case {
        int unit;
        bool known;
        QString label;
        int rulerUnit;
    } cases[] = {
        {1, true, "inch", RulerView::Inch},
        {2, true, "cm", RulerView::Centimetre},
        {3, true, "pts", RulerView::Point},
        {4, true, QString::fromUtf8("oc\xC3\xA9"), RulerView::FourthUnit},
        {0, false, {}, 0},
        {5, false, {}, 0},
    };
    for (const Case& c : cases) {
        QString label;
        int rulerUnit = 0;
        // The return value tells whether the code is known; the label and the ruler unit come back
        // through the other two arguments and are checked only for known codes.
        EXPECT_EQ(MainWindowController::rulerUnitFor(c.unit, label, rulerUnit), c.known) << c.unit;
        if (c.known) {
            EXPECT_EQ(label, c.label);
            // The fourth label is four bytes in UTF-8 but three characters, so a label built byte
            // by byte would be one too long.
            EXPECT_EQ(label.size(), c.label.size());
            EXPECT_EQ(rulerUnit, c.rulerUnit);
        }
    }
}

TEST(MainWindowReadouts, PreviewSettingsTextCutsTheModeName)
{
    // The mode name is cut to ten characters: "Color Photo" has eleven and loses its last letter,
    // while "0123456789" has exactly ten and stays whole.
    EXPECT_EQ(MainWindowController::previewSettingsTextFor(72, "Grayscale"), "72 dpi, Grayscale");
    EXPECT_EQ(MainWindowController::previewSettingsTextFor(50, "Color Photo"), "50 dpi, Color Phot");
    EXPECT_EQ(MainWindowController::previewSettingsTextFor(300, "0123456789"), "300 dpi, 0123456789");
    // Spaces become underscores in the image name, and a name without spaces just gets the prefix.
    EXPECT_EQ(MainWindowController::macroImageNameFor("Line Art"), "Icon_Line_Art");
    EXPECT_EQ(MainWindowController::macroImageNameFor("Dither"), "Icon_Dither");
}

TEST_F(MainWindowControllerTest, SetUpShowsTheWholeBedAndThePreferences)
{
    ASSERT_TRUE(launch());
    MainWindowController* w = window();
    GeneralScanController* s = scanner();
    EXPECT_EQ(w->window()->windowTitle(), s->getVendorNameAtTarget());
    EXPECT_TRUE(w->window()->isVisible());
    // toSize() rounds to whole inches, so the next line compares the height again in single
    // precision.
    EXPECT_EQ(s->scanWindowRect().size().toSize(), s->getMaxScanSize().toSize());
    EXPECT_FLOAT_EQ(float(s->scanWindowRect().height()), float(s->getMaxScanSize().height()));
    EXPECT_FALSE(w->selectionView()->isActive()); // the whole bed shows as no selection
    EXPECT_TRUE(w->selectionView()->animated());  // the program is running
    // The expected text is worked out from the scanner's own state, so this checks that the field
    // agrees with the scanner, whatever the size of the bed.
    EXPECT_EQ(w->sizeTextField()->text(),
              MainWindowController::sizeText(s->scanWindowRect(), s->bitsPerPixel(), s->resolution()));
    // A first preview is in colour, not line art.
    EXPECT_EQ(w->previewSettingsText()->text(), "72 dpi, " + s->scanModeNames().value(colour));
    EXPECT_EQ(w->rulerUnitsText()->text(), "cm");
    EXPECT_EQ(w->scrollView()->horRulerView()->unit(), RulerView::Centimetre);
    EXPECT_EQ(w->scrollView()->verRulerView()->unit(), RulerView::Centimetre);
    EXPECT_EQ(w->settingController()->settingUnits(), GeneralSettingController::UnitCentimetre);
    // No macros stored yet: six disabled buttons.
    ASSERT_EQ(w->macroButtons()->buttons().size(), MainWindowController::macroCount);
    // The button group's ids are the macro numbers, counted from 0.
    for (int tag = 0; tag < MainWindowController::macroCount; ++tag)
        EXPECT_FALSE(w->macroButtons()->button(tag)->isEnabled());
    // Expert mode at first: the box holds the expert controls, the panel the macros.
    EXPECT_EQ(MainWindow::contentViewOf(w->extensionPanel()), w->macroContentView());
}

TEST_F(MainWindowControllerTest, TheOutlineMarchesOnlyWhileTheProgramIsActive)
{
    ASSERT_TRUE(launch());
    // A part of the bed is selected first, because the whole bed shows as no selection and would
    // leave no outline to march.
    QRectF part(1, 1, 2, 2);
    window()->scanWindowRectChanged(part);
    RectSelectView* selection = window()->selectionView();
    ASSERT_TRUE(selection->animated());
    // The application's handlers are called directly, so the result does not depend on which
    // window really has the focus.
    app()->applicationDidResignActive(Application::shared());
    EXPECT_FALSE(selection->animated());
    app()->applicationDidBecomeActive(Application::shared());
    EXPECT_TRUE(selection->animated());
}

TEST_F(MainWindowControllerTest, ClosingTheMainWindowTerminatesAfterTheEvent)
{
    ASSERT_TRUE(launch());
    QObject observer;
    int activations = 0;
    NotificationCenter::defaultCenter()->addObserver(&observer, "RepControllerActivated",
                                                     [&](const Notification&) { ++activations; });
    window()->windowDidBecomeMain();
    EXPECT_EQ(activations, 1);

    // The window refuses the close and leaves the termination to a posted event. That is why the
    // program is still running on the next line and has terminated once sendPostedEvents() has
    // delivered the event.
    EXPECT_FALSE(window()->window()->close());
    EXPECT_FALSE(Application::shared()->hasTerminated());
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(Application::shared()->hasTerminated());
    EXPECT_EQ(app()->mainWindowController(), nullptr); // released by the ordered shut-down
    EXPECT_EQ(UserDefaults::standardUserDefaults().stringForKey("Version"), "3.0beta1");
}

TEST_F(MainWindowControllerTest, CancelledQuitWithAnUnsavedScanKeepsEverything)
{
    ASSERT_TRUE(launch());
    // The arguments are the resolution and then x, y, width and height in pixels at that
    // resolution, so this is one square inch at 75 dpi.
    useGreyArea(75, 0, 0, 75, 75);
    // The scan leaves an image window with unsaved contents, which is what makes the quit ask a
    // question.
    ASSERT_TRUE(window()->scanSinglePage(true));
    QObject observer;
    int writes = 0;
    NotificationCenter::defaultCenter()->addObserver(&observer, "VQMWriteDefaults",
                                                     [&](const Notification&) { ++writes; });
    // Answers the question about unsaved images with the button that cancels the quit, and any
    // other alert with its default button.
    answer = [](const AlertRecord& alert) {
        return int(alert.message == QLatin1String("There are unsaved Images !") ? AlertOtherReturn
                                                                                : AlertDefaultReturn);
    };
    Application::shared()->terminate(nullptr);
    EXPECT_FALSE(Application::shared()->hasTerminated());
    // No request to store the settings was posted, so a cancelled quit stops before that step of
    // the shut-down.
    EXPECT_EQ(writes, 0);
    EXPECT_NE(app()->mainWindowController(), nullptr);
    EXPECT_EQ(app()->outputController()->imageWindows().size(), 1);
}

TEST_F(MainWindowControllerTest, UnitsModeAndResolutionReachRulersReadoutsAndScanner)
{
    ASSERT_TRUE(launch());
    MainWindowController* w = window();
    // Unit 3 is points in the table of rulerUnitFor(). The 9 further down is unknown there, so the
    // label set here has to survive it.
    w->rulerUnitsChangedTo(3);
    EXPECT_EQ(w->rulerUnitsText()->text(), "pts");
    EXPECT_EQ(w->scrollView()->horRulerView()->unit(), RulerView::Point);
    EXPECT_EQ(w->scrollView()->verRulerView()->unit(), RulerView::Point);
    w->rulerUnitsChangedTo(9); // changes nothing
    EXPECT_EQ(w->rulerUnitsText()->text(), "pts");

    w->scanModeChanged(colour);
    w->resolutionChanged(300);
    QRectF rect(0, 0, 1, 1);
    w->scanWindowRectChanged(rect);
    EXPECT_EQ(scanner()->scanMode(), colour);
    EXPECT_EQ(scanner()->resolution(), 300);
    EXPECT_EQ(w->macroModeText()->text(), scanner()->scanModeNames().value(colour));
    EXPECT_EQ(w->macroResolutionText()->text(), "300");
    // Mode, resolution and area all enter this text: one square inch at 300 dpi in 24-bit colour
    // is 270000 bytes, the first case of the size test above.
    EXPECT_EQ(w->sizeTextField()->text(), "263.7 kB");
}

TEST_F(MainWindowControllerTest, MacroButtonsFollowTheMacroTables)
{
    UserDefaults& defaults = UserDefaults::standardUserDefaults();
    // An empty table stands for a macro that is not set, and its button stays disabled. The tables
    // are stored before launch(), because the buttons are filled from them at start-up.
    defaults.setObjectForKey(QVariantMap(), "Macro 0");
    defaults.setObjectForKey(QVariantMap{{"Name", "Text at 300"},
                                         {"Mode", "3"},
                                         {"Res", "300"},
                                         {"Xofs", "1.0"},
                                         {"Yofs", "2.0"},
                                         {"Wdt", "3.0"},
                                         {"Hgt", "4.0"}},
                             "Macro 1");
    // A stored macro without a name still shows and applies as stored.
    defaults.setObjectForKey(QVariantMap{{"Name", ""}, {"Mode", "0"}, {"Res", "72"}}, "Macro 2");
    // The remaining macros are stored as empty too, so the state of each button is fixed by this
    // test.
    for (int n = 3; n < MainWindowController::macroCount; ++n)
        defaults.setObjectForKey(QVariantMap(), QStringLiteral("Macro %1").arg(n));
    ASSERT_TRUE(launch());
    MainWindowController* w = window();
    QAbstractButton* button = w->macroButtons()->button(1);
    EXPECT_TRUE(button->isEnabled());
    EXPECT_EQ(button->text(), "Text at 300");
    EXPECT_FALSE(button->icon().isNull()); // Icon_Color
    EXPECT_FALSE(w->macroButtons()->button(0)->isEnabled());
    EXPECT_TRUE(w->macroButtons()->button(2)->isEnabled());
    EXPECT_EQ(w->macroButtons()->button(2)->text(), "");

    // The click sends the stored strings to the scanner as numbers: mode "3" is colour, and the
    // offsets and sizes "1.0", "2.0", "3.0" and "4.0" become the rectangle (1, 2, 3, 4) in inches.
    button->click();
    EXPECT_EQ(scanner()->scanMode(), colour);
    EXPECT_EQ(scanner()->resolution(), 300);
    EXPECT_EQ(scanner()->scanWindowRect(), QRectF(1, 2, 3, 4));
    // The macro's area is smaller than the bed, so it shows as a selection.
    EXPECT_TRUE(w->selectionView()->isActive());
}

TEST_F(MainWindowControllerTest, ExpertModeSwapsBoxAndPanel)
{
    ASSERT_TRUE(launch());
    MainWindowController* w = window();
    w->setExpertMode(false); // it starts in expert mode
    // The two content views are remembered here and followed by pointer, which proves that the
    // same widgets move between box and panel and are not built anew.
    QWidget* macros = w->macroContentView();
    EXPECT_EQ(MainWindow::contentViewOf(w->extensionBox()), macros);
    QWidget* expert = MainWindow::contentViewOf(w->extensionPanel());
    // Without these two checks the comparisons below could pass with an empty panel or with one
    // widget in both places.
    ASSERT_NE(expert, nullptr);
    ASSERT_NE(expert, macros);

    w->setExpertMode(true);
    EXPECT_EQ(MainWindow::contentViewOf(w->extensionBox()), expert);
    EXPECT_EQ(MainWindow::contentViewOf(w->extensionPanel()), macros);
    // A plain swap on each call would put the macros back into the box here, so the mode has to be
    // compared with the current one first.
    w->setExpertMode(true); // already on: nothing happens
    EXPECT_EQ(MainWindow::contentViewOf(w->extensionBox()), expert);
    w->setExpertMode(false);
    EXPECT_EQ(MainWindow::contentViewOf(w->extensionBox()), macros);
    EXPECT_EQ(MainWindow::contentViewOf(w->extensionPanel()), expert);
}

TEST_F(MainWindowControllerTest, SettingsAreStoredPerScannerAndKeepOtherKeys)
{
    ASSERT_TRUE(launch());
    const QString key = "Scanner_" + app()->uniqueScannerName();
    // Another key is put into the scanner's entry before the settings are stored. It must still be
    // there afterwards, so storing has to merge into the entry and not replace it.
    SettingTable other;
    other.setStringValueForKey("kept", "SomebodyElse");
    other.writeDefaultsToEntry(key);

    // At 150 dpi the pixels 150, 300, 300 and 150 are 1, 2, 2 and 1 inches, the values expected in
    // the stored table.
    useGreyArea(150, 150, 300, 300, 150);
    // The notification is handled before the call returns, so the entry can be read back at once.
    NotificationCenter::defaultCenter()->postNotificationName("VQMWriteDefaults", app());

    SettingTable stored;
    ASSERT_TRUE(stored.readDefaultsFromEntry(key));
    EXPECT_EQ(stored.intValueForKey("Mode"), grey);
    EXPECT_EQ(stored.intValueForKey("Res"), 150);
    EXPECT_FLOAT_EQ(stored.floatValueForKey("Xofs"), 1.0f);
    EXPECT_FLOAT_EQ(stored.floatValueForKey("Yofs"), 2.0f);
    EXPECT_FLOAT_EQ(stored.floatValueForKey("Wdt"), 2.0f);
    EXPECT_FLOAT_EQ(stored.floatValueForKey("Hgt"), 1.0f);
    EXPECT_EQ(stored.stringValueForKey("SomebodyElse"), "kept");
    EXPECT_TRUE(UserDefaults::standardUserDefaults().windowFrameForName("MainWindow").has_value());
    EXPECT_FALSE(UserDefaults::standardUserDefaults().boolForKey("ExtensionPanelIsVisible"));
    // Never shown: its placeholder frame is not kept, so it opens beside the main window later.
    EXPECT_FALSE(UserDefaults::standardUserDefaults().windowFrameForName("ExtensionPanel").has_value());
    window()->extensionPanel()->show();
    NotificationCenter::defaultCenter()->postNotificationName("VQMWriteDefaults", app());
    EXPECT_TRUE(UserDefaults::standardUserDefaults().windowFrameForName("ExtensionPanel").has_value());
    window()->extensionPanel()->hide();

    // The next start of the program takes them up again.
    TearDown();
    // The restart is played by hand: the fixture is torn down and set up again within the test.
    // This SetUp() also balances the TearDown() that the test framework runs at the end.
    SetUp();
    // The local table outlives the restart and is written back before launch(), so the entry is in
    // place whatever the fixture does to the defaults.
    ASSERT_TRUE(stored.writeDefaultsToEntry(key));
    ASSERT_TRUE(launch());
    EXPECT_EQ(scanner()->scanMode(), grey);
    EXPECT_EQ(scanner()->resolution(), 150);
    EXPECT_EQ(scanner()->scanWindowRect(), QRectF(1, 2, 2, 1));
    EXPECT_TRUE(window()->selectionView()->isActive());
}

} // namespace
