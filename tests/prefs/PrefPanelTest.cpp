// The preferences panel and the preview preferences: stored values and first-start defaults, and
// each preference reaching what it controls.

#include "app/foundation/GeneralMethods.h"
#include "app/foundation/MyNSBox.h"
#include "app/mainwindow/GeneralSettingController.h"
#include "app/mainwindow/MainWindow.h"
#include "app/mainwindow/MainWindowController.h"
#include "app/mainwindow/PreviewScrollView.h"
#include "app/mainwindow/RulerView.h"
#include "app/mainwindow/ScanView.h"
#include "app/output/RepOutputControl.h"
#include "app/prefs/PrefController.h"
#include "app/prefs/PrefMacroController.h"
#include "app/prefs/PrefPreviewController.h"
#include "app/scanner/GeneralScanController.h"
#include "app/shell/AppController.h"
#include "emulator/EmulatedUmaxScanner.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/image/CachedImageRep.h"
#include "platform/image/Image.h"
#include "tests/prefs/PrefsFixture.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>

namespace {

// Positions and sizes in the window sent to the scanner are counted in 1200ths of an inch, so half
// an inch is 600.
constexpr int unitsPerInch = 1200;

// Adds helpers for working the panel's pop-ups and reading number fields. A test that needs the
// running program calls launch() itself, after writing the defaults it wants found; the first test
// builds a PrefController on its own instead.
class PrefPanelTest : public PrefsFixture {
protected:
    // Stands in for a user's pick. In Qt setCurrentIndex() does not emit activated(), which is
    // kept for the user's own choice, so the signal is sent by hand. The tag is the item's data,
    // not its position.
    static void choose(QComboBox* popup, int tag)
    {
        ASSERT_NE(popup, nullptr);
        popup->setCurrentIndex(popup->findData(tag));
        Q_EMIT popup->activated(popup->currentIndex());
    }

    // Reads what a settings editor shows. The name must be the object name of a QLineEdit below
    // the editor's custom view, because the result of the search is used at once.
    static QString field(GeneralSettingController* settings, const char* name)
    {
        return settings->customView()->findChild<QLineEdit*>(name)->text();
    }
};

// Without a scanner: what the stored settings (or their absence) give.
TEST_F(PrefPanelTest, StoredUnitsAndFlagsAndTheFirstStart)
{
    // An invalid QVariant, written {}, leaves its key out of the defaults, while an empty
    // QVariantMap is stored as an empty dictionary. That separates a first start, which turns
    // three flags on, from "no units stored", where all four missing flags read as off.
    struct Case {
        const char* what;
        QVariant measurement; // "NSMeasurementUnit"
        QVariant general;
        QVariant units;
        // Numbered like the pop-up tags: 1 is inches, 3 points, 4 a unit for the rulers. Numbers
        // out of range such as 0 and -2 come back as 1, and so does 4 as a setting unit.
        int rulerUnits;
        int settingUnits;
        bool displayScan, scanToFile, expertMode, makeRepKey;
    } cases[] = {
        {"first start, points", "Points", {}, {}, 3, 3, true, false, true, true},
        {"first start, inches", "Inches", {}, {}, 1, 1, true, false, true, true},
        {"first start, an unknown unit", "Furlongs", {}, {}, 2, 2, true, false, true, true},
        {"the fourth unit is for rulers only", {}, QVariantMap{{"displayScan", "1"}},
         QVariantMap{{"rulerUnits", "4"}, {"settingUnits", "4"}}, 4, 1, true, false, false, false},
        {"units out of range", {}, QVariantMap{{"scanToFile", "1"}, {"expertMode", "1"}, {"makeRepKey", "1"}},
         QVariantMap{{"rulerUnits", "0"}, {"settingUnits", "-2"}}, 1, 1, false, true, true, true},
        {"no units stored", {}, QVariantMap(), {}, 1, 1, false, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        UserDefaults& defaults = UserDefaults::standardUserDefaults();
        // Clears the whole domain, so that a key written for one case cannot be seen by the next,
        // which may depend on its absence.
        defaults.removePersistentDomainForName(UserDefaults::processName());
        for (const auto& [key, value] : {std::pair{"NSMeasurementUnit", c.measurement}, std::pair{"General", c.general},
                                         std::pair{"Units", c.units}}) {
            if (value.isValid())
                defaults.setObjectForKey(value, key);
        }
        // The defaults have to be in place before this. The panel stays closed, so the getters
        // answer from what was stored and not from switches.
        PrefController prefs(nullptr, "Scanner");
        EXPECT_EQ(prefs.rulerUnits(), c.rulerUnits);
        EXPECT_EQ(prefs.settingUnits(), c.settingUnits);
        EXPECT_EQ(prefs.displayScan(), c.displayScan);
        EXPECT_EQ(prefs.scanToFile(), c.scanToFile);
        EXPECT_EQ(prefs.expertMode(), c.expertMode);
        EXPECT_EQ(prefs.makeRepKey(), c.makeRepKey);
    }
}

TEST_F(PrefPanelTest, UnitsReachTheRulersTheSizeFieldsAndThePaperSizesAtOnce)
{
    ASSERT_TRUE(launch());
    MainWindowController* w = window();
    // Opened from the main window's menu.
    QAction* item = w->window()->preferencesAction();
    EXPECT_EQ(item->shortcut(), QKeySequence("Ctrl+,"));
    item->trigger();
    ASSERT_NE(prefs()->panel(), nullptr);
    EXPECT_TRUE(prefs()->panel()->isVisible());
    prefs()->setInspector(PrefController::PreviewPage);
    prefs()->setInspector(PrefController::MacrosPage);
    prefs()->setInspector(PrefController::UnitsPage);
    // Whatever the scanner's bed, the fields now show the whole bed in the unit chosen.
    const QSizeF bed = scanner()->getMaxScanSize();

    choose(prefs()->rulerUnitsPopup(), 3);
    EXPECT_EQ(w->rulerUnitsText()->text(), "pts");
    EXPECT_EQ(w->scrollView()->horRulerView()->unit(), RulerView::Point);
    EXPECT_EQ(w->scrollView()->verRulerView()->unit(), RulerView::Point);
    choose(prefs()->rulerUnitsPopup(), 4);
    EXPECT_EQ(w->scrollView()->verRulerView()->unit(), RulerView::FourthUnit);

    choose(prefs()->settingUnitsPopup(), 3);
    GeneralSettingController* main = w->settingController();
    EXPECT_EQ(main->settingUnits(), GeneralSettingController::UnitPoint);
    // The bed is measured in inches and a point is 1/72 inch: a bed 8.5 inches wide would read
    // 612.
    EXPECT_EQ(field(main, "selectionSizeWidth"), QString::number(qRound(bed.width() * 72)));
    // The macro and preview editors follow too.
    EXPECT_EQ(prefs()->macroController()->settingController()->settingUnits(), GeneralSettingController::UnitPoint);
    EXPECT_EQ(prefs()->previewController()->settingController()->settingUnits(),
              GeneralSettingController::UnitPoint);

    // A paper size chosen now is shown in points.
    QComboBox* paper = main->customView()->findChild<QComboBox*>("sizePopUp");
    paper->setCurrentIndex(paper->findText("A4"));
    main->changedSizePopUp();
    // A4 is 210 x 297 mm, or 595.3 x 841.9 points, shown as whole points.
    EXPECT_EQ(field(main, "selectionSizeWidth"), "595");
    EXPECT_EQ(field(main, "selectionSizeHeight"), "842");

    choose(prefs()->settingUnitsPopup(), 1);
    // The same paper is shown anew in inches, without being chosen again: 595 / 72 = 8.264 and 842
    // / 72 = 11.694, given to two decimals.
    EXPECT_EQ(field(main, "selectionSizeWidth"), "8.26");
    EXPECT_EQ(field(main, "selectionSizeHeight"), "11.69");

    // Across a restart.
    ASSERT_TRUE(restart());
    EXPECT_EQ(prefs()->rulerUnits(), 4);
    EXPECT_EQ(prefs()->settingUnits(), 1);
    EXPECT_EQ(window()->scrollView()->horRulerView()->unit(), RulerView::FourthUnit);
    EXPECT_EQ(window()->settingController()->settingUnits(), GeneralSettingController::UnitInch);
}

TEST_F(PrefPanelTest, SwitchesCountOnceThePanelIsOpenAndReachTheWindows)
{
    // All four flags are stored as the opposite of what a first start gives, so the values seen
    // after launch() must come from here.
    UserDefaults::standardUserDefaults().setObjectForKey(
        QVariantMap{{"displayScan", "0"}, {"scanToFile", "1"}, {"expertMode", "0"}, {"makeRepKey", "0"}}, "General");
    ASSERT_TRUE(launch());
    PrefController* p = prefs();
    EXPECT_FALSE(p->displayScan());
    EXPECT_TRUE(p->scanToFile());
    EXPECT_FALSE(app()->outputController()->becomesKey());
    // Without expert mode the macro view sits in the main window's extension box; the click on the
    // expert switch further down moves it into the extension panel.
    EXPECT_EQ(MainWindow::contentViewOf(window()->extensionBox()), window()->macroContentView());

    app()->showPreferencesPanel(nullptr);
    EXPECT_EQ(p->activeView(), MainWindow::contentViewOf(p->inspectorView()));
    EXPECT_FALSE(p->displayScanSwitch()->isChecked());
    p->displayScanSwitch()->setChecked(true); // read straight from the switch, no action needed
    EXPECT_TRUE(p->displayScan());
    p->scanToFileSwitch()->click();
    EXPECT_FALSE(p->scanToFile());
    p->expertModeSwitch()->click();
    EXPECT_EQ(MainWindow::contentViewOf(window()->extensionPanel()), window()->macroContentView());
    p->makeRepKeySwitch()->click();
    EXPECT_TRUE(app()->outputController()->becomesKey());

    // The same page twice is one page in the panel.
    p->setInspector(PrefController::UnitsPage);
    p->setInspector(PrefController::UnitsPage);
    // This call too must leave one item in the inspector's layout and the selector on Units: a
    // page takes the place of the one before it and is not added to it.
    p->setInspector(4);
    EXPECT_EQ(p->inspectorView()->layout()->count(), 1);
    EXPECT_EQ(p->selectorButton()->currentIndex(), int(PrefController::UnitsPage));

    ASSERT_TRUE(restart());
    // Each flag is now the reverse of what was stored at the start, so the state of the switches
    // must have replaced the old dictionary.
    EXPECT_TRUE(prefs()->displayScan());
    EXPECT_FALSE(prefs()->scanToFile());
    EXPECT_TRUE(prefs()->expertMode());
    EXPECT_TRUE(prefs()->makeRepKey());
    EXPECT_TRUE(UserDefaults::standardUserDefaults().windowFrameForName("Preferences").has_value());
}

// The panel has room for every page when it first comes up: choosing one never makes it grow over
// the panels beside it.
TEST_F(PrefPanelTest, ThePanelKeepsItsSizeFromPageToPage)
{
    ASSERT_TRUE(launch());
    PrefController* p = prefs();
    app()->showPreferencesPanel(nullptr);
    // Qt does much of its layout work through posted events, so the size is read only once these
    // have run, here and after each change of page.
    QApplication::processEvents();
    QWidget* panel = p->panel();
    ASSERT_NE(panel, nullptr);
    const QSize opened = panel->size();
    for (const int page : {PrefController::MacrosPage, PrefController::PreviewPage, PrefController::UnitsPage,
                           PrefController::GeneralPage}) {
        SCOPED_TRACE(page);
        p->setInspector(page);
        QApplication::processEvents();
        EXPECT_EQ(panel->size(), opened);
        // An unchanged panel size would also be found with a page that is cut off, so the
        // inspector must be at least as large as the page asks for.
        EXPECT_GE(p->inspectorView()->height(), p->activeView()->sizeHint().height());
        EXPECT_GE(p->inspectorView()->width(), p->activeView()->sizeHint().width());
    }
}

TEST_F(PrefPanelTest, APreviewIsTakenWithThePreviewSettings)
{
    ASSERT_TRUE(launch());
    // A first start: colour at 72 dpi, whatever the main window is set to.
    window()->scanModeChanged(lineArt);
    // The main window's mode and resolution differ from the preview's first-start values, so a
    // mix-up would show in the window sent.
    window()->resolutionChanged(300);
    window()->preview(nullptr);
    EXPECT_TRUE(alerts.alerts().isEmpty()) << qPrintable(alertMessages().join('\n'));
    const UmaxWindow* sent = sentWindow();
    ASSERT_NE(sent, nullptr);
    EXPECT_EQ(sent->composition, UmaxWindow::color);
    EXPECT_EQ(sent->xResolution, 72);
    EXPECT_EQ(scanner()->scanMode(), lineArt); // given back

    // Grey, 50 dpi, 1 x 2 inches from 0.5, 1 inch, set on the preview page (in inches).
    app()->showPreferencesPanel(nullptr);
    prefs()->setInspector(PrefController::UnitsPage);
    // The unit is fixed before the numbers are typed, because the size fields are read in the
    // setting unit in effect.
    choose(prefs()->settingUnitsPopup(), 1);
    prefs()->setInspector(PrefController::PreviewPage);
    PrefPreviewController* preview = prefs()->previewController();
    GeneralSettingController* editor = preview->settingController();
    QWidget* view = editor->customView();
    view->findChild<QComboBox*>("modeButton")->setCurrentIndex(grey);
    editor->changedMode();
    view->findChild<QLineEdit*>("resolutionTextField")->setText("50");
    editor->changedResolutionText();
    // All four fields are filled before the one changedSizeText() call, so the editor takes over
    // the finished rectangle and not a mix of old and new numbers.
    view->findChild<QLineEdit*>("selectionSizeX")->setText("0.5");
    view->findChild<QLineEdit*>("selectionSizeY")->setText("1");
    view->findChild<QLineEdit*>("selectionSizeWidth")->setText("1");
    view->findChild<QLineEdit*>("selectionSizeHeight")->setText("2");
    editor->changedSizeText();
    EXPECT_EQ(window()->previewSettingsText()->text(), "50 dpi, Grayscale");
    // 1 x 2 inches at 50 dpi, 8 bits: 5000 bytes.
    EXPECT_EQ(preview->sizeTextField()->text(), "4.9 kB");

    window()->preview(nullptr);
    // Fetched anew, since the earlier pointer refers to the device's list as it was before this
    // preview.
    sent = sentWindow();
    ASSERT_NE(sent, nullptr);
    EXPECT_EQ(sent->composition, UmaxWindow::gray);
    EXPECT_EQ(sent->xResolution, 50);
    // In these units 0.5 inch is 600, 1 inch 1200 and 2 inches 2400.
    EXPECT_EQ(sent->left, unitsPerInch / 2u);
    EXPECT_EQ(sent->top, 1u * unitsPerInch);
    EXPECT_EQ(sent->width, 1u * unitsPerInch);
    EXPECT_EQ(sent->height, 2u * unitsPerInch);
    // The preview's 50 dpi is only borrowed: afterwards the scanner has the main window's 300
    // again.
    EXPECT_EQ(scanner()->resolution(), 300);

    ASSERT_TRUE(restart());
    EXPECT_EQ(prefs()->previewController()->previewScanMode(), grey);
    EXPECT_EQ(prefs()->previewController()->previewResolution(), 50);
    EXPECT_EQ(prefs()->previewController()->getPreviewScanRect(), QRectF(0.5, 1, 1, 2));
    EXPECT_EQ(window()->previewSettingsText()->text(), "50 dpi, Grayscale");

    // Use Current takes the main window's settings.
    window()->scanModeChanged(colour);
    window()->resolutionChanged(100);
    app()->showPreferencesPanel(nullptr);
    prefs()->setInspector(PrefController::PreviewPage);
    prefs()->previewController()->useCurrentButton()->click();
    EXPECT_EQ(prefs()->previewController()->previewScanMode(), colour);
    EXPECT_EQ(prefs()->previewController()->previewResolution(), 100);
    EXPECT_EQ(window()->previewSettingsText()->text(), "100 dpi, Color");
}

// The black corner mark of the page (0.16 to 0.47 inch from the top left) scanned in grey shows in
// the preview only while the switch says so; with "save to files" off it opens a window either way.
TEST_F(PrefPanelTest, ScansShowInThePreviewWhileTheSwitchIsOn)
{
    ASSERT_TRUE(launch());
    window()->scanModeChanged(grey);
    window()->resolutionChanged(75);
    QRectF corner(0, 0, 0.5, 0.5);
    window()->scanWindowRectChanged(corner);
    // Samples one pixel of the preview picture. At 72 dpi pixel 20 lies 0.28 inch in, within the
    // corner mark; -1, outside the grey range of 0 to 255, stands for no picture.
    const auto previewGrey = [this] {
        const auto rep = GeneralMethods::getCachedRepOfImage(window()->scanView()->previewImage());
        return rep && !rep->image().isNull() ? qGray(rep->image().pixel(20, 20)) : -1;
    };
    // The preview has to start out white, or finding it white after the first scan would prove
    // nothing.
    ASSERT_EQ(previewGrey(), 255);

    app()->showPreferencesPanel(nullptr);
    prefs()->displayScanSwitch()->setChecked(false);
    ASSERT_TRUE(window()->scanSinglePage(true));
    EXPECT_EQ(previewGrey(), 255);
    prefs()->displayScanSwitch()->setChecked(true);
    ASSERT_TRUE(window()->scanSinglePage(true));
    EXPECT_LT(previewGrey(), 64);
    // One scan was made with each position of the switch, and both opened a window, because a
    // first start leaves "save to files" off.
    EXPECT_EQ(app()->outputController()->imageWindows().size(), 2);
}

// Stored preview values the scanner cannot take are dropped one by one.
TEST_F(PrefPanelTest, StoredPreviewValuesOutsideTheScannersLimitsAreIgnored)
{
    // The key ends in the model name that launch() gives the emulated scanner, and the values must
    // be stored before the program starts.
    UserDefaults::standardUserDefaults().setObjectForKey(
        QVariantMap{{"ScanMode", "1"}, {"Resolution", "2400"}, {"Xpos", "1"}, {"Ypos", "0"}, {"Width", "8"},
                    {"Height", "11"}},
        "Preview_Astra 1200S");
    ASSERT_TRUE(launch());
    const PrefPreviewController* preview = prefs()->previewController();
    EXPECT_EQ(preview->previewScanMode(), 1);
    EXPECT_EQ(preview->previewResolution(), 72);
    // The stored rectangle would reach from 1 to 9 inches across. It is replaced as a whole by the
    // initial one, not trimmed, while the stored mode beside it is kept.
    EXPECT_EQ(preview->getPreviewScanRect(), PrefPreviewController::initialScanRect());
}

} // namespace
