/*
 * Holds how the next scan is taken and shows it in a panel that is built only on first use. The
 * constructor fills the plain fields from the stored settings, so the scan pipeline gets answers
 * without a panel. loadWindow() then copies those fields into the widgets, and from there each
 * user action goes through a handler that updates the fields. A change between flatbed and feeder
 * is put to the scanner controller first, and the fields change only when it agrees.
 * updateSwitches() derives what is enabled from the fields, and writeDefaults() stores them when
 * the notification arrives.
 */
#include "app/prefs/MultiDocController.h"

#include "app/foundation/SettingTable.h"
#include "app/scanner/GeneralScanController.h"
#include "app/shell/AppController.h"
#include "platform/app/AlertPanel.h"
#include "platform/app/Application.h"
#include "platform/bundle/Bundle.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/notify/NotificationCenter.h"
#include "platform/ui/WindowPlacement.h"
#include "ui_MultiDoc.h"

#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>

// These names are the format of the stored settings: after renaming one, the value a user saved
// under the old name is no longer found.
const QString MultiDocController::settingsEntry = QStringLiteral("MultiDocSettings");
const QString MultiDocController::nrOfPagesKey = QStringLiteral("NrOfPages");
const QString MultiDocController::batchModeKey = QStringLiteral("BatchMode");
const QString MultiDocController::useADFKey = QStringLiteral("UseADF");
const QString MultiDocController::straightenKey = QStringLiteral("StraightenPages");
const QString MultiDocController::windowFrameName = QStringLiteral("MultiDoc");
const QString MultiDocController::visibleKey = QStringLiteral("MultiDocPanelIsVisible");

namespace {

// The constructor registers writeDefaults() under this name, so it must match the string the
// sender posts.
const QString writeDefaultsNotification = QStringLiteral("VQMWriteDefaults");

// What each choice means: feeder, several pages, the feeder changes the page before each scan.
struct ChoiceFlags {
    bool adf;
    bool multiPage;
    bool changePage;
};
// Indexed by the radio button's id, so the rows must stay in the order of the Choice enum.
// FeederOnePage is 2 and picks {true, false, false}: feeder on, one page, no page change before
// the scan.
constexpr ChoiceFlags choiceFlags[] = {
    {false, false, false}, // one page, flatbed
    {false, true, false},  // several pages, flatbed
    {true, false, false},  // one page, feeder
    {true, true, true},    // several pages, feeder
};
// Upper bound for the id check in changedMultiDocRadio(), taken from the table so that both grow
// together.
constexpr int choiceCount = int(std::size(choiceFlags));

// Accepts a null scanner, which is what the callers pass on once the scanner controller is gone.
// Then, or when the scanner gives no reason, the alert shows the message alone.
void feederAlert(const char* message, const GeneralScanController* scanner)
{
    const QString reason = scanner ? scanner->failureReason() : QString();
    if (reason.isEmpty())
        AlertPanel::run(Application::processName(), Bundle::localizedString(message));
    else
        AlertPanel::runInformative(Application::processName(), Bundle::localizedString(message), reason);
}

} // namespace

MultiDocController::MultiDocController(GeneralScanController* scanner) : m_scanner(scanner)
{
    SettingTable table;
    table.readDefaultsFromEntry(settingsEntry);
    // The feeder's abilities are asked once, here; the panel is later enabled from these copies,
    // not from a new question to the scanner.
    can_use_adf = scanner && scanner->hasADF();
    use_adf = false;
    can_do_load = scanner && scanner->canADFDoLoad();
    can_do_unload = scanner && scanner->canADFDoUnload();
    // A stored feeder choice counts only while the scanner has a feeder; without one the scan
    // starts from the flatbed.
    if (can_use_adf)
        use_adf = table.boolValueForKey(useADFKey);
    // Every run of the program starts with single pages.
    multi_page_scan = false;
    change_page_before_scan = false;
    use_batch_mode = table.boolValueForKey(batchModeKey);
    straighten_pages = table.boolValueForKey(straightenKey);
    nr_of_pages = table.intValueForKey(nrOfPagesKey);
    // The several-pages choices need at least two pages, so a stored 0 or 1 becomes 2.
    if (nr_of_pages < smallestPageCount)
        nr_of_pages = smallestPageCount;
    // use_adf can only be true here when scanner is not null, so the call needs no check of its
    // own. If the scanner refuses, the field goes back to false and keeps matching the feeder's
    // real state.
    if (use_adf && !scanner->setUseADFForce(true, true))
        use_adf = false;
    NotificationCenter::defaultCenter()->addObserver(this, writeDefaultsNotification,
                                                     &MultiDocController::writeDefaults);
}

MultiDocController::~MultiDocController()
{
    NotificationCenter::defaultCenter()->removeObserver(this);
    // The button group and the form's widgets are children of myWindow and are deleted with it,
    // here, while the controller's other members still exist.
    myWindow.reset();
}

// Like the four getters below, null until loadWindow() has built the form.
QSpinBox* MultiDocController::pagesTextField() const
{
    return m_ui ? m_ui->pagesTextField : nullptr;
}

QCheckBox* MultiDocController::switchBatchMode() const
{
    return m_ui ? m_ui->switchBatchMode : nullptr;
}

QCheckBox* MultiDocController::switchStraighten() const
{
    return m_ui ? m_ui->switchStraighten : nullptr;
}

QPushButton* MultiDocController::buttonChange() const
{
    return m_ui ? m_ui->buttonChange : nullptr;
}

QPushButton* MultiDocController::buttonUnload() const
{
    return m_ui ? m_ui->buttonUnload : nullptr;
}

int MultiDocController::selectedChoice() const
{
    // -1 stands both for a panel not loaded yet and, from checkedId(), for no button checked;
    // changedMultiDocRadio() ignores either.
    return m_multiDocRadio ? m_multiDocRadio->checkedId() : -1;
}

bool MultiDocController::loadWindow()
{
    if (myWindow)
        return true;
    myWindow = std::make_unique<QWidget>(nullptr, Qt::Tool);
    m_ui = std::make_unique<Ui::MultiDoc>();
    m_ui->setupUi(myWindow.get());
    myWindow->setWindowTitle(Bundle::localizedString(myWindow->windowTitle()));
    // The texts in the form serve as keys for the translation, so this runs once, straight after
    // setupUi(), while they are still untranslated.
    for (QAbstractButton* button : myWindow->findChildren<QAbstractButton*>())
        button->setText(Bundle::localizedString(button->text()));
    for (QLabel* label : myWindow->findChildren<QLabel*>())
        label->setText(Bundle::localizedString(label->text()));
    for (QGroupBox* box : myWindow->findChildren<QGroupBox*>())
        box->setTitle(Bundle::localizedString(box->title()));

    // The ids given here are the Choice values, which also index choiceFlags; a button added with
    // another id would apply the wrong row.
    m_multiDocRadio = new QButtonGroup(myWindow.get());
    m_multiDocRadio->setExclusive(true);
    m_multiDocRadio->addButton(m_ui->radioFlatbedOne, FlatbedOnePage);
    m_multiDocRadio->addButton(m_ui->radioFlatbedSeveral, FlatbedSeveralPages);
    m_multiDocRadio->addButton(m_ui->radioFeederOne, FeederOnePage);
    m_multiDocRadio->addButton(m_ui->radioFeederSeveral, FeederSeveralPages);
    // idClicked comes from clicks only. The setChecked() in selectChoice() does not send it, so
    // putting a refused choice back does not start another change.
    connect(m_multiDocRadio, &QButtonGroup::idClicked, this,
            [this](int id) { changedMultiDocRadio(m_multiDocRadio->button(id)); });
    connect(m_ui->switchBatchMode, &QCheckBox::toggled, this,
            [this] { changedBatchMode(m_ui->switchBatchMode); });
    connect(m_ui->switchStraighten, &QCheckBox::toggled, this,
            [this](bool on) { straighten_pages = on; });
    connect(m_ui->buttonChange, &QPushButton::clicked, this, [this] { pressedChanged(m_ui->buttonChange); });
    connect(m_ui->buttonUnload, &QPushButton::clicked, this, [this] { pressedUnload(m_ui->buttonUnload); });
    // Arrows and typed numbers alike; a number the field cannot take it puts back itself.
    connect(m_ui->pagesTextField, &QSpinBox::valueChanged, this, [this] { controlTextDidEndEditing(); });
    connect(m_ui->pagesTextField, &QSpinBox::editingFinished, this, [this] { controlTextDidEndEditing(); });

    // Only the stored corner is used, the size stays that of the form. A frame that is no longer
    // on any screen is ignored, which leaves m_placed false and the placing to
    // makeKeyAndOrderFront().
    if (std::optional<QRect> frame = UserDefaults::standardUserDefaults().windowFrameForName(windowFrameName);
        frame && WindowPlacement::isOnScreen(*frame)) {
        myWindow->move(frame->topLeft());
        m_placed = true;
    }
    // The feeder's choices where the scanner has one.
    m_ui->radioFeederOne->setEnabled(can_use_adf);
    m_ui->radioFeederSeveral->setEnabled(can_use_adf);
    // The several-pages id is the one-page id plus 1: with the feeder on and several pages this
    // gives 2 + 1 = 3, FeederSeveralPages.
    selectChoice((use_adf ? FeederOnePage : FlatbedOnePage) + (multi_page_scan ? 1 : 0));
    // With -1 as the previous choice, changedMultiDocRadio() below cannot return early as
    // unchanged, so it reaches updateSwitches() and sets what is enabled.
    oldMultiDocSelection = -1;
    {
        // The signals are connected already. Unblocked, filling the widgets would run the handlers
        // as if the user had made the changes.
        const QSignalBlocker pages(m_ui->pagesTextField);
        const QSignalBlocker batch(m_ui->switchBatchMode);
        const QSignalBlocker straighten(m_ui->switchStraighten);
        m_ui->pagesTextField->setValue(nr_of_pages);
        m_ui->switchBatchMode->setChecked(use_batch_mode);
        m_ui->switchStraighten->setChecked(straighten_pages);
    }
    // The null sender marks this as the program's own change, so no alert appears. The selection
    // was made from use_adf, so the scanner is not asked again.
    changedMultiDocRadio(nullptr);
    m_ui->buttonChange->setEnabled(can_do_load);
    m_ui->buttonUnload->setEnabled(can_do_unload);
    m_ui->feederBox->setEnabled(can_do_load || can_do_unload);
    return true;
}

void MultiDocController::makeKeyAndOrderFront(QObject* sender)
{
    loadWindow();
    if (!m_placed) {
        // First shown without a frame of its own: beside the window it was asked from, or beside
        // the main window when it opens with the program.
        QWidget* anchor = QApplication::activeWindow();
        // No window of the program is active, for example while it starts, so the main window
        // serves if there is one.
        if (!anchor) {
            const AppController* app = AppController::applicationDelegate();
            anchor = app ? app->mainWindow() : nullptr;
        }
        if (anchor && anchor != myWindow.get()) {
            // The size is settled first, since a place beside the anchor depends on how large the
            // panel is.
            myWindow->adjustSize();
            WindowPlacement::placeBeside(myWindow.get(), anchor);
        }
        // Set even when no anchor was found: placing is tried once, and later calls leave the
        // panel where the user moved it.
        m_placed = true;
    }
    myWindow->show();
    myWindow->raise();
    if (sender)
        myWindow->activateWindow();
}

void MultiDocController::selectChoice(int tag)
{
    if (!m_multiDocRadio)
        return;
    if (QAbstractButton* button = m_multiDocRadio->button(tag))
        button->setChecked(true);
}

void MultiDocController::changedMultiDocRadio(QObject* sender)
{
    // Going from choice 2 to 3 keeps the feeder on, so only the page flags change. Going from 1 to
    // 3 needs the feeder, so the scanner is asked before any field is touched.
    const int t = selectedChoice();
    if (t < 0 || t >= choiceCount || t == oldMultiDocSelection)
        return;
    const ChoiceFlags& flags = choiceFlags[t];
    if (flags.adf != use_adf) {
        GeneralScanController* scanner = m_scanner.data();
        if (!scanner || !scanner->setUseADFForce(flags.adf, sender == nullptr)) {
            // The clicked button is checked already, so a refusal has to move the selection back.
            // The fields still hold the previous choice, as they are set only below.
            if (oldMultiDocSelection >= 0)
                selectChoice(oldMultiDocSelection);
            if (sender)
                feederAlert(flags.adf ? "The document feeder cannot be switched on."
                                      : "The document feeder cannot be switched off.",
                            scanner);
            return;
        }
    }
    oldMultiDocSelection = t;
    use_adf = flags.adf;
    multi_page_scan = flags.multiPage;
    change_page_before_scan = flags.changePage;
    updateSwitches();
}

// Disabling a switch leaves its check mark and its field alone, so a batch choice returns when
// several pages are selected again. Call this after any change to multi_page_scan, use_batch_mode
// or m_straighteningAvailable.
void MultiDocController::updateSwitches()
{
    if (!m_ui)
        return;
    m_ui->switchBatchMode->setEnabled(multi_page_scan);
    // Only the pages of a batch are straightened as they come in.
    m_ui->switchStraighten->setEnabled(multi_page_scan && use_batch_mode && m_straighteningAvailable);
    m_ui->switchStraighten->setToolTip(
        m_straighteningAvailable
            ? Bundle::localizedString("Each page is measured as it comes in and turned so that its lines are level.")
            : Bundle::localizedString("Straightening the pages is not available."));
    m_ui->pagesTextField->setEnabled(multi_page_scan);
    m_ui->pagesLabel->setEnabled(multi_page_scan);
}

void MultiDocController::changedBatchMode(QObject* sender)
{
    Q_UNUSED(sender);
    if (m_ui)
        use_batch_mode = m_ui->switchBatchMode->isChecked();
    updateSwitches();
}

bool MultiDocController::useBatchMode() const
{
    // The switch is enabled only for several pages, so a stored batch mode has no effect on a
    // single page even though use_batch_mode stays true.
    return m_ui && m_ui->switchBatchMode->isEnabled() && use_batch_mode;
}

void MultiDocController::setStraightenPages(bool on)
{
    straighten_pages = on;
    if (m_ui) {
        // The field is set already; blocking keeps the check box from reporting the same change
        // back. Before the panel exists the field alone is set, and loadWindow() shows it later.
        const QSignalBlocker blocker(m_ui->switchStraighten);
        m_ui->switchStraighten->setChecked(on);
    }
}

void MultiDocController::setStraighteningAvailable(bool available)
{
    m_straighteningAvailable = available;
    // Does nothing before the panel is loaded; loadWindow() reaches updateSwitches() itself and
    // picks the value up then.
    updateSwitches();
}

void MultiDocController::pressedChanged(QObject* sender)
{
    Q_UNUSED(sender);
    // The guarded pointer turns null when the scanner controller is deleted, and the press then
    // ends in the plain alert.
    GeneralScanController* scanner = m_scanner.data();
    if (!scanner || !scanner->changeADFDocument())
        feederAlert("The document feeder could not change the page.", scanner);
}

void MultiDocController::pressedUnload(QObject* sender)
{
    Q_UNUSED(sender);
    GeneralScanController* scanner = m_scanner.data();
    if (!scanner || !scanner->unloadADFDocument())
        feederAlert("The document feeder could not unload the page.", scanner);
}

void MultiDocController::controlTextDidEndEditing()
{
    if (!m_ui)
        return;
    const int typed = m_ui->pagesTextField->value();
    // With 5 in force, typing 8 makes the count 8, while a 1 is dropped and the field shows 5
    // again.
    if (typed > 1)
        nr_of_pages = typed;
    // setValue() would send valueChanged and call this method again.
    const QSignalBlocker blocker(m_ui->pagesTextField);
    m_ui->pagesTextField->setValue(nr_of_pages);
}

void MultiDocController::writeDefaults(const Notification& notification)
{
    Q_UNUSED(notification);
    SettingTable table;
    // multi_page_scan is not written, in keeping with the start in single pages.
    table.setIntValueForKey(nr_of_pages, nrOfPagesKey);
    table.setBoolValueForKey(use_batch_mode, batchModeKey);
    table.setBoolValueForKey(use_adf, useADFKey);
    table.setBoolValueForKey(straighten_pages, straightenKey);
    table.writeDefaultsToEntry(settingsEntry);
    UserDefaults& defaults = UserDefaults::standardUserDefaults();
    // Without a panel the frame stored earlier stays as it is.
    if (myWindow)
        defaults.setWindowFrameForName(myWindow->geometry(), windowFrameName);
    defaults.setObjectForKey(myWindow && myWindow->isVisible(), visibleKey);
}
