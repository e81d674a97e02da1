/*
 * Keeps the user's general flags and units, and shows them in a panel with a selector and four
 * pages. Settings are read once at construction, and the panel is built on the first
 * makeKeyAndOrderFront(). Two pages are made here; the preview and macro pages come from their own
 * controllers, which are also told each new setting unit. Changes to expert mode, the key flag and
 * the units go straight to the main window or the output controller. Once the panel exists, its
 * check boxes and no longer the fields answer for the flags, also when writeDefaults() stores
 * them.
 */
#include "app/prefs/PrefController.h"

#include "app/mainwindow/MainWindowController.h"
#include "app/output/RepOutputControl.h"
#include "app/prefs/PrefMacroController.h"
#include "app/prefs/PrefPreviewController.h"
#include "app/scanner/OptionController.h"
#include "app/shell/AppController.h"
#include <QMainWindow>
#include "platform/bundle/Bundle.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/notify/NotificationCenter.h"
#include "platform/ui/WindowPlacement.h"
#include "ui_PrefController.h"
#include "ui_PrefGeneral.h"
#include "ui_PrefUnits.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QKeySequence>
#include <QLabel>
#include <QLayout>
#include <QLocale>
#include <QShortcut>
#include <QVariantMap>

namespace {

// General and Units are two dictionaries in the user defaults, and the keys below are their
// entries. readDefaults() and writeDefaults() share them, so the names must stay the same for
// stored settings to be found.
const QString generalKey = QStringLiteral("General");
const QString unitsKey = QStringLiteral("Units");
const QString frameName = QStringLiteral("Preferences");
const QString displayScanKey = QStringLiteral("displayScan");
const QString scanToFileKey = QStringLiteral("scanToFile");
const QString expertModeKey = QStringLiteral("expertMode");
const QString makeRepKeyKey = QStringLiteral("makeRepKey");
const QString rulerUnitsKey = QStringLiteral("rulerUnits");
const QString settingUnitsKey = QStringLiteral("settingUnits");
const QString measurementUnitKey = QStringLiteral("NSMeasurementUnit");

// These numbers are stored in the defaults and carried by the pop-up items as data, so they cannot
// be renumbered freely.
constexpr int unitInch = 1;
constexpr int unitCentimetre = 2;
constexpr int unitPoint = 3;
// Accepted for the ruler only; setting units end at unitPoint.
constexpr int unitFourth = 4;
// The page index past the four pages that shows the same page again.
constexpr int samePageIndex = 4;

// Reads through text, so " 2 " gives 2, while a missing key or a text that is no number gives 0.
// Callers take 0 as a flag that is off or a unit out of range.
int intEntry(const QVariantMap& map, const QString& key)
{
    return map.value(key).toString().trimmed().toInt();
}

// Writes "1" or "0" because intEntry() reads digits; a boolean would turn into the text "true" and
// be read back as 0.
QString flagText(bool flag)
{
    return QString::number(flag ? 1 : 0);
}

} // namespace

PrefController::PrefController(GeneralScanController* scanner, const QString& scannerName)
{
    // Must come first: the two controllers below are handed m_settingUnits, which this reads.
    readDefaults();
    previewControl = std::make_unique<PrefPreviewController>(scanner, scannerName);
    macroControl = std::make_unique<PrefMacroController>(scanner);
    previewControl->settingUnitsChangedTo(m_settingUnits);
    macroControl->settingUnitsChangedTo(m_settingUnits);
    NotificationCenter::defaultCenter()->addObserver(this, MainWindowController::writeDefaultsNotification,
                                                     &PrefController::writeDefaults);
}

PrefController::~PrefController()
{
    // Stops writeDefaults() from being called while the parts it reads are being taken down.
    NotificationCenter::defaultCenter()->removeObserver(this);
    // Their pages lie in the panel: they go first.
    macroControl.reset();
    previewControl.reset();
    m_panel.reset();
}

const std::array<SettingTable, 6>& PrefController::macros() const
{
    return macroControl->macros();
}

// Gives the shown name of a unit number, and an empty string for a number outside 1 to 4.
QString PrefController::unitTitle(int unit)
{
    switch (unit) {
    case unitInch:
        return Bundle::localizedString(QStringLiteral("inch"));
    case unitCentimetre:
        return Bundle::localizedString(QStringLiteral("cm"));
    case unitPoint:
        return Bundle::localizedString(QStringLiteral("points"));
    case unitFourth:
        return Bundle::localizedString(QStringLiteral("oc\u00e9"));
    default:
        return QString();
    }
}

// --- Stored settings
// -----------------------------------------------------------------------------

void PrefController::readDefaults()
{
    UserDefaults& defaults = UserDefaults::standardUserDefaults();
    // The General dictionary alone decides whether this is a first start. When it exists, a
    // missing Units dictionary reads as 0 for both units, and the range checks turn that into
    // inches.
    if (const std::optional<QVariantMap> general = defaults.dictionaryForKey(generalKey)) {
        m_displayScan = intEntry(*general, displayScanKey) != 0;
        m_scanToFile = intEntry(*general, scanToFileKey) != 0;
        m_expertMode = intEntry(*general, expertModeKey) != 0;
        m_makeRepKey = intEntry(*general, makeRepKeyKey) != 0;
        const QVariantMap units = defaults.dictionaryForKey(unitsKey).value_or(QVariantMap());
        m_rulerUnits = intEntry(units, rulerUnitsKey);
        m_settingUnits = intEntry(units, settingUnitsKey);
        if (m_rulerUnits < unitInch || m_rulerUnits > unitFourth)
            m_rulerUnits = unitInch;
        // The range is one shorter than for the ruler: a stored 4 stays 4 as ruler unit but
        // becomes 1, inches, as setting unit.
        if (m_settingUnits < unitInch || m_settingUnits > unitPoint)
            m_settingUnits = unitInch;
        // Leaves before the first-start part, which would overwrite the stored units with the
        // system's.
        return;
    }
    // A first start: the unit the user's system measures in.
    QString measurement = defaults.stringForKey(measurementUnitKey);
    // Only a null string counts as not set. The system's locale then decides: metric gives
    // centimetres, anything else inches.
    if (measurement.isNull())
        measurement = QLocale::system().measurementSystem() == QLocale::MetricSystem
                          ? QStringLiteral("Centimeters")
                          : QStringLiteral("Inches");
    // Stays in force when the measurement text is none of the three known words. The flags are not
    // touched on a first start and keep their initial values.
    int unit = initialRulerUnits;
    if (measurement == QLatin1String("Inches"))
        unit = unitInch;
    else if (measurement == QLatin1String("Centimeters"))
        unit = unitCentimetre;
    else if (measurement == QLatin1String("Points"))
        unit = unitPoint;
    m_rulerUnits = unit;
    m_settingUnits = unit;
}

void PrefController::writeDefaults(const Notification& notification)
{
    Q_UNUSED(notification);
    UserDefaults& defaults = UserDefaults::standardUserDefaults();
    // Goes through the getters, not the fields: the display and file switches have no click
    // handler here, so after a click only the check box knows the new state.
    defaults.setObjectForKey(QVariantMap{{displayScanKey, flagText(displayScan())},
                                         {scanToFileKey, flagText(scanToFile())},
                                         {expertModeKey, flagText(expertMode())},
                                         {makeRepKeyKey, flagText(makeRepKey())}},
                             generalKey);
    // The unit fields can be written directly, since the pop-up handlers update them at every
    // choice.
    defaults.setObjectForKey(QVariantMap{{rulerUnitsKey, QString::number(m_rulerUnits)},
                                         {settingUnitsKey, QString::number(m_settingUnits)}},
                             unitsKey);
    // A panel that was never on screen has no frame worth keeping.
    if (m_panel && m_panel->windowHandle())
        defaults.setWindowFrameForName(m_panel->geometry(), frameName);
}

// --- The flags
// -----------------------------------------------------------------------------------

bool PrefController::displayScan() const
{
    // Before the panel exists the field read from the defaults answers; afterwards the check box
    // does. The two getters below work the same way.
    return generalUi && m_panel ? generalUi->displayScanSwitch->isChecked() : m_displayScan;
}

bool PrefController::scanToFile() const
{
    return generalUi && m_panel ? generalUi->scanToFileSwitch->isChecked() : m_scanToFile;
}

bool PrefController::expertMode() const
{
    return generalUi && m_panel ? generalUi->expertModeSwitch->isChecked() : m_expertMode;
}

// Runs on a click in the loaded panel, so generalUi exists. The main window may not, and then only
// the field changes.
void PrefController::changedExpertMode()
{
    m_expertMode = generalUi->expertModeSwitch->isChecked();
    const AppController* app = AppController::applicationDelegate();
    if (MainWindowController* main = app ? app->mainWindowController() : nullptr)
        main->setExpertMode(m_expertMode);
}

void PrefController::changedMakeRepKey()
{
    m_makeRepKey = generalUi->makeRepKeySwitch->isChecked();
    const AppController* app = AppController::applicationDelegate();
    if (RepOutputControl* output = app ? app->outputController() : nullptr)
        output->setShouldBecomeKey(m_makeRepKey);
}

void PrefController::changedRulerUnits()
{
    // With nothing selected currentData() converts to 0, which is out of range, so the unit in
    // force is kept. The main window is told the unit either way.
    const int tag = rulerUnitsPopup()->currentData().toInt();
    if (tag >= unitInch && tag <= unitFourth)
        m_rulerUnits = tag;
    const AppController* app = AppController::applicationDelegate();
    if (MainWindowController* main = app ? app->mainWindowController() : nullptr)
        main->rulerUnitsChangedTo(m_rulerUnits);
}

// Unlike the ruler unit, this one also goes to the preview and macro controllers, so that their
// pages follow the same unit; they are told even without a main window.
void PrefController::changedSettingUnits()
{
    const int tag = settingUnitsPopup()->currentData().toInt();
    if (tag >= unitInch && tag <= unitPoint)
        m_settingUnits = tag;
    const AppController* app = AppController::applicationDelegate();
    if (MainWindowController* main = app ? app->mainWindowController() : nullptr)
        main->settingUnitsChangedTo(m_settingUnits);
    previewControl->settingUnitsChangedTo(m_settingUnits);
    macroControl->settingUnitsChangedTo(m_settingUnits);
}

// --- The panel
// -----------------------------------------------------------------------------------

QWidget* PrefController::inspectorView() const
{
    // This getter and those below give null until loadPanel() has run, so callers have to check
    // before the first show.
    return ui && m_panel ? ui->inspectorView : nullptr;
}

QComboBox* PrefController::selectorButton() const
{
    return ui && m_panel ? ui->selectorButton : nullptr;
}

QCheckBox* PrefController::displayScanSwitch() const
{
    return generalUi && m_panel ? generalUi->displayScanSwitch : nullptr;
}

QCheckBox* PrefController::scanToFileSwitch() const
{
    return generalUi && m_panel ? generalUi->scanToFileSwitch : nullptr;
}

QCheckBox* PrefController::expertModeSwitch() const
{
    return generalUi && m_panel ? generalUi->expertModeSwitch : nullptr;
}

QCheckBox* PrefController::makeRepKeySwitch() const
{
    return generalUi && m_panel ? generalUi->makeRepKeySwitch : nullptr;
}

QComboBox* PrefController::rulerUnitsPopup() const
{
    return unitsUi && m_panel ? unitsUi->rulerUnitsPopup : nullptr;
}

QComboBox* PrefController::settingUnitsPopup() const
{
    return unitsUi && m_panel ? unitsUi->settingUnitsPopup : nullptr;
}

// Translates the texts below root, using the present text as the key. The title of root itself is
// not covered, so loadPanel() does that separately. Run it once per form, as a translated text is
// no longer the key.
void PrefController::localize(QWidget* root)
{
    for (QLabel* label : root->findChildren<QLabel*>())
        label->setText(Bundle::localizedString(label->text()));
    for (QAbstractButton* button : root->findChildren<QAbstractButton*>())
        button->setText(Bundle::localizedString(button->text()));
    for (QGroupBox* box : root->findChildren<QGroupBox*>())
        box->setTitle(Bundle::localizedString(box->title()));
    for (QComboBox* popup : root->findChildren<QComboBox*>()) {
        // Item texts belong to the pop-up and not to a child widget, so they are changed one by
        // one.
        for (int i = 0; i < popup->count(); ++i)
            popup->setItemText(i, Bundle::localizedString(popup->itemText(i)));
    }
}

void PrefController::loadPanel()
{
    m_panel = std::make_unique<QWidget>(nullptr, Qt::Window);
    ui = std::make_unique<Ui::PrefController>();
    ui->setupUi(m_panel.get());
    m_panel->setWindowTitle(Bundle::localizedString(m_panel->windowTitle()));
    // Done before the General and Units pages become children of the panel; otherwise their texts
    // would be translated here and again below.
    localize(m_panel.get());

    // The General and Units pages wait hidden in the inspector area until chosen.
    generalWindow = new QWidget(ui->inspectorView);
    generalUi = std::make_unique<Ui::PrefGeneral>();
    generalUi->setupUi(generalWindow);
    localize(generalWindow);
    generalWindow->hide();
    unitWindow = new QWidget(ui->inspectorView);
    unitsUi = std::make_unique<Ui::PrefUnits>();
    unitsUi->setupUi(unitWindow);
    localize(unitWindow);
    // The pop-up items carry their unit as tag: 1 inch, 2 cm, 3 points, 4 the fourth unit.
    for (QComboBox* popup : {unitsUi->rulerUnitsPopup, unitsUi->settingUnitsPopup}) {
        for (int i = 0; i < popup->count(); ++i) {
            // The tag is the row plus 1: row 0 becomes 1, inch, and row 2 becomes 3, points. The
            // rows in the form must therefore follow the order of the unit numbers. unitTitle()
            // then replaces whatever text the form had.
            popup->setItemData(i, i + 1);
            popup->setItemText(i, unitTitle(i + 1));
        }
    }
    unitWindow->hide();

    // activated and clicked report the user's actions only. Setting a pop-up or check box from
    // code does not send them, so filling the panel does not run the handlers.
    connect(ui->selectorButton, &QComboBox::activated, this, [this](int index) { setInspector(index); });
    connect(generalUi->expertModeSwitch, &QCheckBox::clicked, this, [this] { changedExpertMode(); });
    connect(generalUi->makeRepKeySwitch, &QCheckBox::clicked, this, [this] { changedMakeRepKey(); });
    connect(unitsUi->rulerUnitsPopup, &QComboBox::activated, this, [this] { changedRulerUnits(); });
    connect(unitsUi->settingUnitsPopup, &QComboBox::activated, this, [this] { changedSettingUnits(); });
    // Closing hides the panel and does not delete it, so the check boxes keep answering for the
    // flags and the next show needs no loading.
    auto* close = new QShortcut(QKeySequence::Close, m_panel.get());
    connect(close, &QShortcut::activated, m_panel.get(), &QWidget::close);
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), m_panel.get());
    connect(escape, &QShortcut::activated, m_panel.get(), &QWidget::close);
}

void PrefController::makeKeyAndOrderFront(QObject* sender)
{
    Q_UNUSED(sender);
    // The whole building happens once; later calls only place and show the existing panel.
    if (!m_panel) {
        loadPanel();
        // From loadPanel() on, the flag getters read the check boxes, so these must take over the
        // stored values before anything asks.
        setupGeneral();
        setupUnits();
        setInspector(GeneralPage);
        setInspector(ui->selectorButton->currentIndex());
        // Room for the largest page from the start: choosing a page never makes the panel grow
        // over the windows beside it.
        QSize largest;
        // Takes the greatest width and the greatest height separately: pages of 400 x 300 and 350
        // x 420 give 400 x 420. The preview and macro pages must be available by now, as their
        // size hints are read too.
        for (QWidget* page : {generalWindow, unitWindow, previewControl->contentView(), macroControl->contentView()})
            largest = largest.expandedTo(page->sizeHint());
        ui->inspectorView->setMinimumSize(largest);
        const std::optional<QRect> frame = UserDefaults::standardUserDefaults().windowFrameForName(frameName);
        // A stored frame brings back both place and size, but only if it still lies on a screen;
        // otherwise the panel takes the size its contents ask for.
        if (frame && WindowPlacement::isOnScreen(*frame))
            m_panel->setGeometry(*frame);
        else
            m_panel->adjustSize();
    }
    // Beside the main window, off its scan settings and the other panels; a place the user chose
    // stays as long as it is clear of them.
    if (!m_panel->isVisible()) {
        const AppController* app = AppController::applicationDelegate();
        OptionController::placePanelBeside(m_panel.get(), app ? app->mainWindow() : nullptr);
    }
    OptionController::showPanel(m_panel.get(), true);
}

void PrefController::setupGeneral()
{
    if (!generalUi)
        return;
    // setChecked() does not send clicked, so the main window and the output controller are not
    // told again of values that did not change.
    generalUi->displayScanSwitch->setChecked(m_displayScan);
    generalUi->scanToFileSwitch->setChecked(m_scanToFile);
    generalUi->expertModeSwitch->setChecked(m_expertMode);
    generalUi->makeRepKeySwitch->setChecked(m_makeRepKey);
}

void PrefController::setupUnits()
{
    setPopUpForUnit(rulerUnitsPopup(), m_rulerUnits);
    setPopUpForUnit(settingUnitsPopup(), m_settingUnits);
}

void PrefController::setPopUpForUnit(QComboBox* popup, int unit)
{
    if (!popup)
        return;
    // Looks for the tag, not the row: unit 2 is found at row 1. A unit without an item gives -1,
    // and the pop-up keeps its selection.
    const int index = popup->findData(unit);
    if (index >= 0)
        popup->setCurrentIndex(index);
}

// Swaps the page shown in the inspector area. The old page is taken out of the layout and hidden
// but not deleted, so it keeps its state for the next time. The method serves both the selector
// and the first loading, and calling it with the page already shown is harmless.
void PrefController::setInspector(int index)
{
    if (!m_panel)
        return;
    // An index outside 0 to 4 changes no page and only brings the panel to the front.
    if (index > samePageIndex || index < 0) {
        m_panel->update();
        m_panel->raise();
        return;
    }
    // Starting from the active page lets index 4 fall through the switch and keep it. Before any
    // page was chosen this is null, hence the checks on page below.
    QWidget* page = m_activeView;
    switch (index) {
    case GeneralPage:
        page = generalWindow;
        break;
    case UnitsPage:
        page = unitWindow;
        break;
    case PreviewPage:
        page = previewControl->contentView();
        break;
    case MacrosPage:
        page = macroControl->contentView();
        break;
    default:
        break; // the same page again
    }
    // The layout comes with the form; nothing here creates one.
    QLayout* layout = ui->inspectorView->layout();
    if (m_activeView && m_activeView != page) {
        layout->removeWidget(m_activeView);
        m_activeView->hide();
    }
    // indexOf() is negative for a page not in the layout, so the page already shown is not added
    // twice. A page from another controller becomes a child of the inspector area here.
    // setParent() hides a widget, which is why show() has to follow.
    if (page && layout->indexOf(page) < 0) {
        page->setParent(ui->inspectorView);
        layout->addWidget(page);
    }
    if (page)
        page->show();
    m_activeView = page;
    // A larger page makes the panel grow; it never shrinks under the user's hands.
    layout->activate();
    // There is no window handle before the panel is first shown, and its size is then left to
    // makeKeyAndOrderFront(). Later the greater of each dimension wins: a hint of 500 x 300 and a
    // panel of 420 x 600 give 500 x 600.
    if (m_panel->windowHandle()) {
        const QSize wanted = m_panel->sizeHint().expandedTo(m_panel->size());
        if (wanted != m_panel->size())
            m_panel->resize(wanted);
    }
    // Keeps the selector in step when the page was chosen from code. An index with no row in the
    // selector, such as 4 with four rows, leaves it alone. Setting the row does not send
    // activated, so this method is not entered again.
    if (ui->selectorButton->currentIndex() != index && index < ui->selectorButton->count())
        ui->selectorButton->setCurrentIndex(index);
    m_panel->update();
    m_panel->raise();
}
