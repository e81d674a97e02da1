/*
 * Holds the scan presets, one settings table per slot, checks them on reading, and offers the
 * named ones to other programs as services. Tables come from the user defaults, and for slots
 * without an entry from macro files. The page edits one slot at a time: the editor's values gather
 * in mac_mode, mac_res and mac_rect, and changedMacro has them written to the slot when editing
 * ends. That step also stores the slot's defaults entry and rewrites the services description,
 * while macro files are written by saveMacros alone. Slots count from 0, but button tags and
 * old_mac_nr count from 1, so old_mac_nr 0 means no slot is being edited.
 */
#include "app/prefs/PrefMacroController.h"

#include "app/mainwindow/GeneralSettingController.h"
#include "app/mainwindow/MainWindowController.h"
#include "app/scanner/GeneralScanController.h"
#include "app/shell/AppController.h"
#include "platform/app/AlertPanel.h"
#include "platform/app/Application.h"
#include "platform/bundle/Bundle.h"
#include "platform/defaults/PropertyList.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/image/BitmapImageRep.h"
#include "platform/image/Image.h"
#include "platform/notify/NotificationCenter.h"
#include "platform/pasteboard/ServiceDescription.h"
#include "platform/pasteboard/ServicesBridge.h"
#include "ui_PrefMacroController.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QLayout>
#include <QLineEdit>
#include <QPalette>
#include <QPixmap>
#include <QPushButton>
#include <QToolButton>
#include <cmath>

namespace {

// The keys of a preset's table. A defaults entry and a macro file use the same ones, so renaming a
// key makes presets already stored unreadable.
const QString nameKey = QStringLiteral("Name");
const QString modeKey = QStringLiteral("Mode");
const QString resolutionKey = QStringLiteral("Res");
const QString xKey = QStringLiteral("Xofs");
const QString yKey = QStringLiteral("Yofs");
const QString widthKey = QStringLiteral("Wdt");
const QString heightKey = QStringLiteral("Hgt");
// Not part of a preset: a user defaults entry of its own, read in serviceEntries.
const QString timeoutKey = QStringLiteral("DefaultServiceTimeout");
const QString macroFolderName = QStringLiteral(".macros");
const QString scanSelectionMessage = QStringLiteral("scanSelection");

// The name cells: grey while a macro is only shown, white while it is edited.
const QColor idleNameColor(0xd3, 0xd3, 0xd3);
const QColor editedNameColor(Qt::white);

// An integer written as decimal text, and nothing else.
bool intText(const QVariant& value, int& number)
{
    // A number stored as a real number type is refused, not converted. A missing key arrives as an
    // invalid variant and fails here too, which is what makes mode and resolution compulsory in
    // problemWith.
    if (value.typeId() != QMetaType::QString)
        return false;
    // Spaces around the number are allowed: " 300 " gives 300. "300.0", an empty text and a value
    // too large for an int leave ok false.
    bool ok = false;
    number = value.toString().trimmed().toInt(&ok);
    return ok;
}

// Like intText, but for fractions. "nan" and "inf" convert without an error, so the finite test is
// what keeps them out of the scan rectangle.
bool floatText(const QVariant& value, float& number)
{
    if (value.typeId() != QMetaType::QString)
        return false;
    bool ok = false;
    number = value.toString().trimmed().toFloat(&ok);
    return ok && std::isfinite(number);
}

// Uses the first page of the named image; a missing, empty or unconvertible image gives a null
// icon.
QIcon iconNamed(const QString& name)
{
    const std::shared_ptr<Image> image = Image::imageNamed(name);
    if (!image || image->pageCount() == 0)
        return QIcon();
    const QImage picture = image->pages().constFirst()->toQImage();
    return picture.isNull() ? QIcon() : QIcon(QPixmap::fromImage(picture));
}

} // namespace

// The scanner must be set before readDefaults runs, because problemWith asks it for its modes and
// resolutions. It may be null: then mode 0 alone is accepted and the resolution is not compared
// with any limits.
PrefMacroController::PrefMacroController(GeneralScanController* scanner) : theScanController(scanner)
{
    readDefaults();
    NotificationCenter::defaultCenter()->addObserver(this, MainWindowController::writeDefaultsNotification,
                                                     &PrefMacroController::writeDefaults);
}

PrefMacroController::~PrefMacroController()
{
    // Unregistered first, so that no notification reaches writeDefaults while the members are
    // being taken down.
    NotificationCenter::defaultCenter()->removeObserver(this);
    // The editor's view lies in the page: it goes first.
    macroSettingControl.reset();
    // Deleting null does nothing, so a page that was never built needs no test.
    delete myWindow.data();
}

// --- Names and paths
// -----------------------------------------------------------------------------

QString PrefMacroController::defaultsEntryName(int n)
{
    // The slot number is used as it is: slot 3 is the entry "Macro 3" here and the file "macro3"
    // in macroFileName.
    return QStringLiteral("Macro %1").arg(n);
}

QString PrefMacroController::macroFileName(int n)
{
    return QStringLiteral("macro%1").arg(n);
}

QString PrefMacroController::userMacroFolder()
{
    // The folder searched first by loadMacroFile, and the one saveMacros writes to.
    return ServiceDescription::userLibraryFolder() + QLatin1Char('/') + macroFolderName;
}

QString PrefMacroController::bundleMacroFolder()
{
    const Bundle* main = Bundle::mainBundle();
    // Without a main bundle the result is empty, which loadMacroFile takes as "no shipped
    // presets".
    return main ? main->resourcePath() + QLatin1Char('/') + macroFolderName : QString();
}

// Length is counted in UTF-16 units, so a character outside the basic plane counts twice. An empty
// name passes; serviceEntries leaves nameless presets out by a test of its own.
bool PrefMacroController::isValidName(const QString& name)
{
    if (name.size() > maximumNameLength)
        return false;
    for (const QChar c : name) {
        const QChar::Category category = c.category();
        // Format characters are invisible, such as direction marks, and could make a menu item
        // read differently from its text. cleanName replaces the same four categories; keep both
        // lists equal.
        if (category == QChar::Other_Control || category == QChar::Separator_Line ||
            category == QChar::Separator_Paragraph || category == QChar::Other_Format)
            return false;
    }
    return true;
}

// Turns typed text into a name that passes isValidName. Unwanted characters become spaces instead
// of vanishing, so "A", tab, "B" gives "A B" and not "AB". Trimming comes before the cut, so
// leading spaces do not use up the permitted length.
QString PrefMacroController::cleanName(const QString& name)
{
    QString clean;
    for (const QChar c : name) {
        const QChar::Category category = c.category();
        const bool control = category == QChar::Other_Control || category == QChar::Separator_Line ||
                             category == QChar::Separator_Paragraph || category == QChar::Other_Format;
        clean.append(control ? QChar(QLatin1Char(' ')) : c);
    }
    return clean.trimmed().left(maximumNameLength);
}

QString PrefMacroController::menuItemText(const QString& processName, const QString& name,
                                          const QString& modeName)
{
    // A slash in the preset's name becomes a dash, so the name adds no separator beyond the one
    // after "OS". With process "Scan", name "A/B" and mode "Gray" the text is "ScanOS/A-B Gray".
    return processName + QStringLiteral("OS/") + name.split(QLatin1Char('/')).join(QLatin1Char('-')) +
           QLatin1Char(' ') + modeName;
}

// --- Checking and loading
// ------------------------------------------------------------------------

QString PrefMacroController::problemWith(const QVariantMap& entries) const
{
    // An empty table is an empty slot, not an error. An empty result means "no problem" throughout
    // this method.
    if (entries.isEmpty())
        return QString();
    // Every value is tested, including keys not known here, because takeMacro copies the whole map
    // as text.
    for (auto it = entries.begin(); it != entries.end(); ++it) {
        if (it.value().typeId() != QMetaType::QString)
            return QStringLiteral("the value of %1 is not text").arg(it.key());
    }
    if (!entries.contains(nameKey))
        return QStringLiteral("it has no %1").arg(nameKey);
    const QString name = entries.value(nameKey).toString();
    if (!isValidName(name))
        return name.size() > maximumNameLength
                   ? QStringLiteral("its name is longer than %1 characters").arg(maximumNameLength)
                   : QStringLiteral("its name holds line breaks or other control characters");
    int mode = 0;
    if (!intText(entries.value(modeKey), mode))
        return QStringLiteral("%1 is not a whole number").arg(modeKey);
    // Without a scanner the last mode is 0, so a preset for any higher mode is refused.
    const int lastMode = theScanController ? theScanController->maxScanMode() : 0;
    if (mode < 0 || mode > lastMode)
        return QStringLiteral("the scanner has no mode %1 (modes 0 to %2)").arg(mode).arg(lastMode);
    int dpi = 0;
    if (!intText(entries.value(resolutionKey), dpi))
        return QStringLiteral("%1 is not a whole number").arg(resolutionKey);
    if (theScanController) {
        const int low = theScanController->minResolution();
        const int high = theScanController->maxResolution();
        if (dpi < low || dpi > high)
            return QStringLiteral("the scanner has no resolution of %1 dpi (%2 to %3 dpi)").arg(dpi).arg(low).arg(high);
        // The range has been tested already; the list matters only if the scanner takes no custom
        // values. With a range of 50 to 1200 and a list of 100 and 300, 200 dpi passes just when
        // custom resolutions are allowed. Without a list the range alone decides.
        const std::optional<QList<int>> offered = theScanController->resolutionValues();
        if (!theScanController->allowsCustomResolution() && offered && !offered->contains(dpi))
            return QStringLiteral("the scanner offers no resolution of %1 dpi").arg(dpi);
    }
    // The rectangle is optional: a missing key is accepted, but one that is present must hold a
    // finite number.
    for (const QString& key : {xKey, yKey, widthKey, heightKey}) {
        float value = 0.0f;
        if (entries.contains(key) && !floatText(entries.value(key), value))
            return QStringLiteral("%1 is not a number").arg(key);
    }
    return QString();
}

void PrefMacroController::takeMacro(int n, const QVariant& entries, const QString& where)
{
    // The slot is emptied before the check, so a refused preset leaves an empty table and not the
    // earlier contents.
    SettingTable& table = macroSettingTables[std::size_t(n)];
    table = SettingTable();
    QString problem;
    if (entries.typeId() != QMetaType::QVariantMap)
        problem = QStringLiteral("it is not a dictionary");
    else
        problem = problemWith(entries.toMap());
    if (!problem.isEmpty()) {
        qWarning().noquote() << QStringLiteral("Scan preset %1 (%2) is left empty: %3").arg(n).arg(where, problem);
        // The mark keeps writeDefaults and saveMacros from replacing the user's entry or file with
        // the empty table. It stays until the slot is stored from the page or read again.
        m_refused[std::size_t(n)] = true;
        return;
    }
    SettingTable read;
    const QVariantMap map = entries.toMap();
    for (auto it = map.begin(); it != map.end(); ++it)
        read.setStringValueForKey(it.value().toString(), it.key());
    table = read;
    m_refused[std::size_t(n)] = false;
}

// Any key makes a slot defined, even when its name is empty. Numbers outside the slots count as
// undefined.
bool PrefMacroController::isDefined(int n) const
{
    if (n < 0 || n >= macroCount)
        return false;
    return !macroSettingTables[std::size_t(n)].dictionary().isEmpty();
}

void PrefMacroController::readDefaults()
{
    UserDefaults& defaults = UserDefaults::standardUserDefaults();
    bool missing = false;
    for (int i = 0; i < macroCount; ++i) {
        const QString entry = defaultsEntryName(i);
        const QVariant value = defaults.objectForKey(entry);
        // Set for an entry that exists, even if takeMacro then refuses it. A bad entry therefore
        // stays an empty slot and is not replaced by a macro file.
        m_fromDefaults[std::size_t(i)] = value.isValid();
        if (value.isValid())
            takeMacro(i, value, QStringLiteral("the settings entry \"%1\"").arg(entry));
        else
            missing = true;
    }
    if (!missing)
        return;
    // The ones missing come from the macro files; all six are stored at the end. A preset stored
    // after a missing one is kept: it is the user's.
    loadMacros();
    // Both flags are acted on in writeDefaults: this one asks for a new services description, the
    // next for storing all tables as defaults entries.
    saveMacrosForService = true;
    saveMacrosFirstTime = true;
}

void PrefMacroController::loadMacros()
{
    // Relies on m_fromDefaults having been filled for every slot by readDefaults.
    for (int i = 0; i < macroCount; ++i) {
        if (!m_fromDefaults[std::size_t(i)])
            loadMacroFile(i);
    }
}

void PrefMacroController::loadMacroFile(int i)
{
    macroSettingTables[std::size_t(i)] = SettingTable();
    m_refused[std::size_t(i)] = false;
    // The user's file goes before the shipped one. The choice depends on existence alone: a user
    // file that proves unreadable or bad leaves the slot empty and does not bring back the shipped
    // preset.
    QString path = QDir(userMacroFolder()).filePath(macroFileName(i));
    if (!QFileInfo::exists(path)) {
        const QString shipped = bundleMacroFolder();
        path = shipped.isEmpty() ? QString() : QDir(shipped).filePath(macroFileName(i));
    }
    if (path.isEmpty() || !QFileInfo::exists(path))
        return; // no file: an empty macro
    QString reason;
    const QVariant read = PropertyList::readFromFile(path, &reason);
    // A null value means that reading failed. The refused mark then protects the file, as it does
    // for contents that takeMacro rejects.
    if (read.isNull()) {
        qWarning().noquote() << QStringLiteral("Scan preset %1 (%2) is left empty: %3")
                                    .arg(i)
                                    .arg(path, reason.isEmpty() ? QStringLiteral("it cannot be read") : reason);
        m_refused[std::size_t(i)] = true;
        return;
    }
    takeMacro(i, read, path);
}

// --- Storing
// -------------------------------------------------------------------------------------

bool PrefMacroController::saveMacros(QObject* sender)
{
    Q_UNUSED(sender);
    const QString folder = userMacroFolder();
    QString failedPath;
    QString reason;
    // mkpath also succeeds when the folder is there already, so this is no obstacle to saving
    // again.
    if (!QDir().mkpath(folder)) {
        failedPath = folder;
        reason = Bundle::localizedString(QStringLiteral("The folder cannot be made."));
    }
    // A non-empty failedPath ends the loop, and also skips it when the folder could not be made.
    // Files written before the failure stay written; there is no rollback.
    for (int i = 0; failedPath.isEmpty() && i < macroCount; ++i) {
        // A file kept out as bad input stays as the user left it.
        if (m_refused[std::size_t(i)])
            continue;
        const QString path = QDir(folder).filePath(macroFileName(i));
        if (!macroSettingTables[std::size_t(i)].writeToFile(path)) {
            failedPath = path;
            reason = Bundle::localizedString(QStringLiteral("The file cannot be written."));
        }
    }
    if (!failedPath.isEmpty()) {
        qWarning().noquote() << QStringLiteral("Can't write the macro file %1").arg(failedPath);
        AlertPanel::runInformative(Application::processName(),
                                   Bundle::localizedString(QStringLiteral("Error writing macros !")),
                                   reason + QLatin1Char('\n') + QDir::toNativeSeparators(failedPath), QString());
        return false;
    }
    AlertPanel::run(Application::processName(), Bundle::localizedString(QStringLiteral("Writing macros ok !")),
                    QString());
    return true;
}

void PrefMacroController::writeDefaults(const Notification& notification)
{
    Q_UNUSED(notification);
    // Needed only after a start with entries missing. Later edits store their own entry in
    // setMacroNr, so the whole set is not written each time.
    if (saveMacrosFirstTime) {
        for (int i = 0; i < macroCount; ++i) {
            // A refused slot is empty in memory; writing it would wipe out the entry the user
            // could still repair.
            if (!m_refused[std::size_t(i)])
                macroSettingTables[std::size_t(i)].writeDefaultsToEntry(defaultsEntryName(i));
        }
        saveMacrosFirstTime = false;
    }
    // Still set if an earlier attempt to write the description failed, so this is also the second
    // try.
    if (saveMacrosForService)
        writeMacroNamesToServices();
}

int PrefMacroController::limitedMode(const SettingTable& table) const
{
    // Keeps the mode usable as an index into the scanner's mode names: with last mode 2, a stored
    // 5 gives 2 and -1 gives 0.
    const int last = theScanController ? theScanController->maxScanMode() : 0;
    return std::max(0, std::min(table.intValueForKey(modeKey), last));
}

QList<ServiceEntry> PrefMacroController::serviceEntries() const
{
    QList<ServiceEntry> entries;
    const QString timeoutText = UserDefaults::standardUserDefaults().stringForKey(timeoutKey);
    // A missing entry, text that is no number and, further down, a negative value all end as
    // timeout 0.
    const int timeout = timeoutText.isNull() ? 0 : timeoutText.trimmed().toInt();
    const QString process = Application::processName();
    for (int i = 0; i < macroCount; ++i) {
        const SettingTable& table = macroSettingTables[std::size_t(i)];
        const QString name = table.stringValueForKey(nameKey);
        if (!isDefined(i) || name.isEmpty())
            continue;
        // Stored names are checked when they are read and cleaned when they are typed; this is
        // the last guard before the name goes into the description.
        if (!isValidName(name)) {
            qWarning("Scan preset %d is not offered as a service: its name is not fit for a menu.", i);
            continue;
        }
        const QString modeName =
            theScanController ? theScanController->scanModeNames().value(limitedMode(table)) : QString();
        ServiceEntry entry;
        entry.menuItem = menuItemText(process, name, modeName);
        entry.portName = ServicesBridge::shared()->portName();
        entry.message = scanSelectionMessage;
        // The slot number travels with the entry because skipped slots shift the positions: with
        // presets in slots 0 and 2 alone, the second entry carries "2", not "1".
        entry.userData = QString::number(i);
        entry.returnTypes = {ServiceDescription::TIFFServiceType};
        entry.timeout = timeout > 0 ? timeout : 0;
        entries.append(entry);
    }
    return entries;
}

// Writes the whole description anew from the current tables. saveMacrosForService is cleared only
// after the last step has succeeded; each early return leaves it alone, so a pending request stays
// pending for writeDefaults.
bool PrefMacroController::writeMacroNamesToServices()
{
    const QString file = ServiceDescription::descriptionFileForProcess(Application::processName());
    if (file.isEmpty()) {
        qWarning().noquote() << QStringLiteral("Can't create directory for services of \"%1\"!")
                                    .arg(Application::processName());
        return false;
    }
    const QString folder = QFileInfo(file).absolutePath();
    if (!QDir().mkpath(folder)) {
        qWarning().noquote() << QStringLiteral("Can't create directory %1 for services!").arg(folder);
        return false;
    }
    if (!ServiceDescription::writeEntriesToFile(serviceEntries(), file)) {
        qWarning().noquote() << QStringLiteral("Can't write %1").arg(file);
        return false;
    }
    saveMacrosForService = false;
    return true;
}

bool PrefMacroController::announceServicesIfChanged()
{
    const QString file = ServiceDescription::descriptionFileForProcess(Application::processName());
    QList<ServiceEntry> onDisk;
    // The order of the tests matters: onDisk is compared only after the file was read. If it
    // already equals what would be written, the file is left untouched; an unreadable or different
    // one is rewritten.
    if (!file.isEmpty() && ServiceDescription::readEntriesFromFile(file, onDisk, nullptr) &&
        onDisk == serviceEntries()) {
        saveMacrosForService = false;
        return true;
    }
    return writeMacroNamesToServices();
}

// --- The page
// ------------------------------------------------------------------------------------

QWidget* PrefMacroController::contentView()
{
    // The page is built on the first request, and later calls return the same widget.
    if (!myWindow) {
        ui = std::make_unique<Ui::PrefMacroController>();
        auto* page = new QWidget;
        ui->setupUi(page);
        // Must be set before setupMacro, which searches the page through myWindow and uses
        // macroButton and nameField; both return null while it is unset.
        myWindow = page;
        setupMacro();
    }
    return myWindow.data();
}

QToolButton* PrefMacroController::macroButton(int n) const
{
    if (!ui || !myWindow || n < 0 || n >= macroCount)
        return nullptr;
    // The position in the array is the slot number. Should macroCount be raised without adding
    // buttons here, the remaining places would be null.
    QToolButton* buttons[macroCount] = {ui->macroButton0, ui->macroButton1, ui->macroButton2,
                                        ui->macroButton3, ui->macroButton4, ui->macroButton5};
    return buttons[n];
}

QLineEdit* PrefMacroController::nameField(int n) const
{
    if (!ui || !myWindow || n < 0 || n >= macroCount)
        return nullptr;
    // In the same order as the buttons, so that a slot's button and name field belong together.
    QLineEdit* fields[macroCount] = {ui->macroName0, ui->macroName1, ui->macroName2,
                                     ui->macroName3, ui->macroName4, ui->macroName5};
    return fields[n];
}

QPushButton* PrefMacroController::useCurrentButton() const
{
    // ui holds plain pointers into the page, so a widget is handed out only while the page exists.
    // The two accessors below follow the same rule.
    return ui && myWindow ? ui->useCurrentButton : nullptr;
}

QPushButton* PrefMacroController::storeButton() const
{
    return ui && myWindow ? ui->storeButton : nullptr;
}

QPushButton* PrefMacroController::saveButton() const
{
    return ui && myWindow ? ui->saveButton : nullptr;
}

void PrefMacroController::setupMacro()
{
    // The texts of the form serve as keys for the translation, so this comes before names and
    // tooltips are filled in. The editor's view is not in the page yet and is left out of this
    // pass.
    for (QLabel* label : myWindow->findChildren<QLabel*>())
        label->setText(Bundle::localizedString(label->text()));
    for (QAbstractButton* button : myWindow->findChildren<QAbstractButton*>()) {
        button->setText(Bundle::localizedString(button->text()));
        button->setToolTip(Bundle::localizedString(button->toolTip()));
    }
    ui->editorBox->setTitle(Bundle::localizedString(ui->editorBox->title()));

    // 1. The editor.
    macroSettingControl = std::make_unique<GeneralSettingController>();
    macroSettingControl->setDelegate(this);
    macroSettingControl->setupForScanController(theScanController);
    if (QWidget* view = macroSettingControl->customView()) {
        view->setParent(ui->macroSwitchView);
        ui->macroSwitchView->layout()->addWidget(view);
        view->show();
    }
    // The unit may have been chosen before the page existed; settingUnitsChangedTo kept it for
    // this moment.
    macroSettingControl->settingUnitsChangedTo(m_settingUnits);
    // 2, 3.
    pressedUseCurrent(this);
    // The editor shows the scanner's values but stays disabled until a slot is chosen.
    setEditing(false);

    // 4. Names and mode pictures.
    for (int i = 0; i < macroCount; ++i) {
        QToolButton* button = macroButton(i);
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        button->setIconSize(QSize(24, 24));
        // The slot is captured by value, so each button keeps its own. The tag is one higher: slot
        // 0 sends 1.
        connect(button, &QToolButton::clicked, this, [this, i] {
            // The macro being edited, clicked again, is stored.
            changedMacro(old_mac_nr == i + 1 ? endEditingTag : i + 1);
        });
        QLineEdit* field = nameField(i);
        field->setMaxLength(maximumNameLength);
        field->setPlaceholderText(Bundle::localizedString(QStringLiteral("(empty)")));
        // Return stores the preset only in the field being edited; in another field it does
        // nothing.
        connect(field, &QLineEdit::returnPressed, this, [this, i] {
            if (old_mac_nr == i + 1)
                changedMacro(endEditingTag);
        });
        field->setText(macroSettingTables[std::size_t(i)].stringValueForKey(nameKey));
        setNameFieldEditable(i, false);
        showMacroImage(i);
    }
    connect(ui->storeButton, &QPushButton::clicked, this, [this] { changedMacro(endEditingTag); });
    connect(ui->useCurrentButton, &QPushButton::clicked, this, [this] { pressedUseCurrent(ui->useCurrentButton); });
    connect(ui->saveButton, &QPushButton::clicked, this, [this] { saveMacros(ui->saveButton); });
    updateButtonChecks();
}

void PrefMacroController::showMacroImage(int n)
{
    QToolButton* button = macroButton(n);
    // Without a scanner there are no mode names, so picture and tooltip stay as they are.
    if (!button || !theScanController)
        return;
    const SettingTable& table = macroSettingTables[std::size_t(n)];
    const QString modeName = theScanController->scanModeNames().value(limitedMode(table));
    if (isDefined(n)) {
        button->setIcon(iconNamed(MainWindowController::macroImageNameFor(modeName)));
    } else {
        // An empty slot shows no mode; a blank keeps the room of the picture.
        QPixmap blank(button->iconSize());
        // A new pixmap has undefined contents until it is filled.
        blank.fill(Qt::transparent);
        button->setIcon(QIcon(blank));
    }
    button->setToolTip(isDefined(n) ? modeName : Bundle::localizedString(QStringLiteral("No macro stored")));
}

void PrefMacroController::setNameFieldEditable(int n, bool editable)
{
    QLineEdit* field = nameField(n);
    if (!field)
        return;
    field->setReadOnly(!editable);
    // A name that is only shown takes no focus by Tab or click.
    field->setFocusPolicy(editable ? Qt::StrongFocus : Qt::NoFocus);
    QPalette palette = field->palette();
    palette.setColor(QPalette::Base, editable ? editedNameColor : idleNameColor);
    // The two backgrounds are fixed light colours, so the text colour is fixed as well; a dark
    // colour scheme would otherwise put light text on them.
    palette.setColor(QPalette::Text, Qt::black);
    field->setPalette(palette);
}

void PrefMacroController::setEditing(bool on)
{
    // The editor exists only once setupMacro has made it. Name fields are not switched here;
    // changedMacro does that for the one slot concerned.
    if (macroSettingControl)
        macroSettingControl->setEnabled(on);
    if (ui && myWindow) {
        ui->useCurrentButton->setEnabled(on);
        ui->storeButton->setEnabled(on);
    }
}

void PrefMacroController::updateButtonChecks()
{
    // Checks are derived from old_mac_nr, not from the clicks, so at most one button is checked
    // whatever the click itself toggled.
    for (int i = 0; i < macroCount; ++i) {
        if (QToolButton* button = macroButton(i))
            button->setChecked(old_mac_nr == i + 1);
    }
}

void PrefMacroController::tellMainWindow()
{
    // Either object may be absent, and then nobody is told.
    const AppController* app = AppController::applicationDelegate();
    if (MainWindowController* main = app ? app->mainWindowController() : nullptr)
        main->macrosDidChange(this);
}

// --- Editing
// -------------------------------------------------------------------------------------

void PrefMacroController::changedMacro(int tag)
{
    // Tags 1 to macroCount begin editing slot tag - 1; endEditingTag stores the slot being edited.
    // Other tags, and calls before the page is built, change nothing.
    if (!myWindow || tag < endEditingTag || tag > macroCount)
        return;
    const int old = old_mac_nr;
    if (old != 0)
        setNameFieldEditable(old - 1, false);
    // Example: slot 1 is being edited, so old_mac_nr is 2, and the button of slot 3 sends tag 4.
    // Field 1 gets its stored name back, slot 3 is loaded into the editor, and old_mac_nr becomes
    // 4. Nothing is stored on this path.
    if (tag != endEditingTag) {
        // Another macro: what was typed for the one left is dropped.
        if (old != 0)
            nameField(old - 1)->setText(macroSettingTables[std::size_t(old - 1)].stringValueForKey(nameKey));
        setNameFieldEditable(tag - 1, true);
        displayMacroNr(tag - 1);
        QLineEdit* field = nameField(tag - 1);
        field->setFocus();
        field->selectAll();
        setEditing(true);
        old_mac_nr = tag;
    } else if (old != 0) {
        // The typed name is still in the field, and setMacroNr reads it from there; restoring the
        // stored name first would lose it. With no slot being edited, the end tag stores nothing.
        setMacroNr(old - 1);
        old_mac_nr = 0;
        setEditing(false);
    }
    updateButtonChecks();
}

void PrefMacroController::setMacroNr(int n)
{
    if (n < 0 || n >= macroCount)
        return;
    // A reference: the slot's table is changed in place, and keys not set below keep their values.
    SettingTable& table = macroSettingTables[std::size_t(n)];
    QString name = table.stringValueForKey(nameKey);
    if (QLineEdit* field = nameField(n)) {
        name = cleanName(field->text());
        // The cleaned name goes back into the field, so the page shows exactly what is stored.
        field->setText(name);
    }
    table.setStringValueForKey(name, nameKey);
    // Mode, resolution and rectangle come from the values gathered during editing, not from the
    // scanner's present state as the options below do.
    table.setIntValueForKey(mac_mode, modeKey);
    table.setIntValueForKey(mac_res, resolutionKey);
    table.setFloatValueForKey(float(mac_rect.x()), xKey);
    table.setFloatValueForKey(float(mac_rect.y()), yKey);
    table.setFloatValueForKey(float(mac_rect.width()), widthKey);
    table.setFloatValueForKey(float(mac_rect.height()), heightKey);
    // The driver's options as the scanner has them now.
    if (theScanController)
        theScanController->writeOptionSettingsTo(table);
    // The slot now holds a preset the user stored, so it may replace the entry or file refused
    // earlier.
    m_refused[std::size_t(n)] = false;
    showMacroImage(n);
    tellMainWindow();
    // Set before the attempt at the end of this method, which clears it on success. If that
    // attempt fails, writeDefaults tries again.
    saveMacrosForService = true;
    table.writeDefaultsToEntry(defaultsEntryName(n));
    // Other programs see the preset at once, not only after the program ends.
    writeMacroNamesToServices();
}

void PrefMacroController::displayMacroNr(int n)
{
    if (n < 0 || n >= macroCount || !macroSettingControl)
        return;
    // The editor gets this local table, not the slot's own; a slot is changed through setMacroNr
    // when editing ends.
    SettingTable table = macroSettingTables[std::size_t(n)];
    macroSettingControl->reloadFromTable(table);
    if (QLineEdit* field = nameField(n))
        field->setText(table.stringValueForKey(nameKey));
}

void PrefMacroController::pressedUseCurrent(QObject* sender)
{
    Q_UNUSED(sender);
    if (!theScanController)
        return;
    // Copied into the gathered values first, so they are right even when no editor exists yet. The
    // slot itself does not change until the edit is stored.
    mac_mode = theScanController->scanMode();
    mac_res = theScanController->resolution();
    mac_rect = theScanController->scanWindowRect();
    if (macroSettingControl) {
        macroSettingControl->setScanMode(mac_mode);
        macroSettingControl->setResolution(mac_res);
        macroSettingControl->setScanRect(mac_rect);
    }
}

void PrefMacroController::settingUnitsChangedTo(int unit)
{
    // Kept even without an editor; setupMacro passes it on later.
    m_settingUnits = unit;
    if (!macroSettingControl)
        return;
    macroSettingControl->settingUnitsChangedTo(unit);
    // The rectangle itself is not converted. It is handed over again so that the editor shows the
    // same area in the new unit.
    macroSettingControl->setScanRect(mac_rect);
}

void PrefMacroController::scanModeChanged(int mode)
{
    // Kept only in memory, like the resolution and rectangle below, until setMacroNr writes all
    // three to the slot.
    mac_mode = mode;
}

void PrefMacroController::resolutionChanged(int dpi)
{
    mac_res = dpi;
}

void PrefMacroController::scanWindowRectChanged(QRectF& rect)
{
    // The reference would allow a correction of the caller's rectangle, but it is only copied here
    // and goes back unchanged.
    mac_rect = rect;
}
