/*
 * Asks for the file name and format of an image through one reused SavePanelDialog with an
 * accessory for format, extension and compression. Most of it hangs on currentFormat, the tag of
 * the chosen popup item: changedFormat sets it, switches the controls and hands the allowed
 * extensions to the dialog, and the getters at the end translate it for the caller.
 * runModalforFile takes the name from the dialog or, when a test hook is set, from runScripted,
 * with the same extension rules and the same check. The popup's position is kept in the user
 * defaults.
 */
#include "app/saving/TiffSavePanel.h"

#include "app/saving/ConverterEntry.h"
#include "app/saving/FilterServiceTypes.h"
#include "app/saving/SavePanelDialog.h"
#include "platform/app/AlertPanel.h"
#include "platform/app/Application.h"
#include "platform/bundle/Bundle.h"
#include "platform/defaults/NumberText.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/image/BitmapImageRep.h"
#include "platform/notify/NotificationCenter.h"
#include "ui_SavePanelAcc.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QSlider>
#include <algorithm>
#include <cmath>
#include <utility>

namespace {

const QString positionKey = QStringLiteral("SavePanelConverterPos");
const QString tiffExtension = QStringLiteral("tiff");
const QString unknownExtension = QStringLiteral("???");

// One hook shared by all panels. As a local static it is built on first use, whatever the order in
// which other static objects are set up.
TiffSavePanel::TestHook& testHook()
{
    static TiffSavePanel::TestHook hook;
    return hook;
}

} // namespace

TiffSavePanel::TiffSavePanel(const QList<ConverterEntry*>& converters)
    : savePanel(std::make_unique<SavePanelDialog>())
{
    // Only the pointers are kept, so the entries have to live as long as the panel uses them.
    if (!converters.isEmpty())
        converterList = converters;

    auto accessory = std::make_unique<QWidget>();
    Ui::SavePanelAcc ui;
    ui.setupUi(accessory.get());
    compessionFactor = ui.compessionFactor;
    compessionFactor2 = ui.compessionFactor2;
    compressionType = ui.compressionType;
    formatButton = ui.formatButton;
    formatExtensionText = ui.formatExtensionText;
    ui.formatLabel->setText(Bundle::localizedString("Format:"));
    ui.extensionLabel->setText(Bundle::localizedString("Extension:"));
    ui.compressionLabel->setText(Bundle::localizedString("Compression:"));
    ui.factorLabel->setText(Bundle::localizedString("Factor:"));
    formatButton->setItemText(0, Bundle::localizedString("TIFF"));
    // The form's own first item gets its tag here; setupPopupButton adds the other formats behind
    // it.
    formatButton->setItemData(0, TIFFFormatTag);
    compressionType->setItemText(NoCompressionItem, Bundle::localizedString("None"));
    compressionType->setItemText(JPEGCompressionItem, Bundle::localizedString("JPEG"));
    compressionType->setItemText(LZWCompressionItem, Bundle::localizedString("LZW"));
    // Adding it to the dialog's layout makes it the dialog's child, hence the release. The control
    // pointers taken above stay valid as long as savePanel.
    SavePanelAccessory = accessory.release();
    savePanel->setAccessoryView(SavePanelAccessory);
    savePanel->setWindowTitle(Bundle::localizedString("Save Image"));
    savePanel->setValidator([this](const QString& path) { return panelIsValidFilename(path); });

    // activated comes only from the user's choice, not from setCurrentIndex(). Code that selects a
    // format therefore has to call changedFormat itself, as readDefaults does.
    connect(formatButton, &QComboBox::activated, this, [this] { changedFormat(formatButton); });
    connect(compressionType, &QComboBox::currentIndexChanged, this,
            [this] { setMyCompressionType(compressionType); });
    connect(formatExtensionText, &QLineEdit::editingFinished, this,
            [this] { controlTextDidEndEditing(formatExtensionText); });
    // The slider is the factor's second control: each follows the other.
    connect(compessionFactor2, &QSlider::valueChanged, this,
            [this](int value) { compessionFactor->setText(QString::number(value)); });
    connect(compessionFactor, &QLineEdit::editingFinished, this, [this] {
        const double factor = qfactor();
        // NaN can be neither clamped nor rounded to a slider position, so the slider stays where
        // it was.
        if (std::isnan(factor))
            return;
        // Without the blocker the slider's handler would write its whole number back into the
        // field: a typed 72.6 would turn into 73.
        const QSignalBlocker blocker(compessionFactor2);
        compessionFactor2->setValue(int(std::lround(
            std::clamp(factor, double(compessionFactor2->minimum()), double(compessionFactor2->maximum())))));
    });

    save_path = QDir::homePath();
    setMyCompressionType(compressionType);
    // The popup must be filled before readDefaults, which checks the stored position against the
    // number of items.
    setupPopupButton(formatButton);
    readDefaults();

    NotificationCenter::defaultCenter()->addObserver(this, QStringLiteral("VQMWriteDefaults"),
                                                     [this](const Notification&) { writeDefaults(); });
}

TiffSavePanel::~TiffSavePanel()
{
    NotificationCenter::defaultCenter()->removeObserver(this);
    writeDefaults();
    // The widgets go with the dialog, after this object's own fields: nothing they send while
    // going may reach it any more.
    for (QWidget* widget :
         {static_cast<QWidget*>(formatButton), static_cast<QWidget*>(compressionType),
          static_cast<QWidget*>(formatExtensionText), static_cast<QWidget*>(compessionFactor),
          static_cast<QWidget*>(compessionFactor2)})
        widget->disconnect(this);
    // The validator captures this as well, so it must not outlast this object in the dialog.
    savePanel->setValidator({});
}

void TiffSavePanel::writeDefaults()
{
    // The position is stored, not the tag, so it means the same format only while the popup's list
    // is the same.
    UserDefaults::standardUserDefaults().setObjectForKey(formatButton->currentIndex(), positionKey);
}

void TiffSavePanel::readDefaults()
{
    UserDefaults& defaults = UserDefaults::standardUserDefaults();
    if (defaults.objectForKey(positionKey).isNull())
        return;
    const int position = defaults.integerForKey(positionKey);
    // With four items the positions 0 to 3 are valid. For others the popup stays at its first
    // item, TIFF, which setupPopupButton has selected.
    if (position < 0 || position >= formatButton->count()) {
        currentFormat = TIFFFormatTag;
        return;
    }
    formatButton->setCurrentIndex(position);
    // As if the user had chosen it, so that the extension field shows that format's extension.
    changedFormat(formatButton);
}

void TiffSavePanel::setupPopupButton(QComboBox* popup)
{
    if (!popup)
        return;
    // Taken before anything is added, to tell below whether there is a choice beyond the form's
    // own items.
    const int itemsBefore = popup->count();
    const QStringList types = FilterServiceTypes::typeList();
    // The tag carries the converter's index; extensionsOfTag and imageConverterEntry subtract
    // FirstConverterTag to get it back.
    for (int i = 0; i < converterList.size(); ++i)
        popup->addItem(converterList.at(i)->name(), FirstConverterTag + i);
    // The titles stand at the odd positions; a position beyond the tag range would pass for a
    // converter.
    for (int position = 1; position < types.size() && position <= LastFilterServiceTag; position += 2)
        popup->addItem(types.at(position), position);
    popup->setCurrentIndex(0);
    // When false, the popup is disabled, panelIsValidFilename accepts every name without a
    // question and pbType() answers 0.
    hasFormats = popup->count() > itemsBefore;
    popup->setEnabled(hasFormats);
}

int TiffSavePanel::tagOfItem(int index) const
{
    return formatButton->itemData(index).toInt();
}

void TiffSavePanel::setMyCompressionType(QObject* sender)
{
    Q_UNUSED(sender);
    const bool jpeg = compressionType->currentIndex() == JPEGCompressionItem;
    compessionFactor->setEnabled(jpeg);
    compessionFactor2->setEnabled(jpeg);
}

void TiffSavePanel::changedFormat(QObject* sender)
{
    // With a null sender, as from runModalforFile, the controls are only refreshed: currentFormat
    // stays, and so does an extension typed for a format other than TIFF.
    const bool chosen = sender && sender != savePanel.get();
    if (chosen)
        currentFormat = tagOfItem(formatButton->currentIndex());
    // The name being typed loses the extension of the format it was meant for.
    const QStringList before = savePanel->fileTypes();

    if (currentFormat != TIFFFormatTag) {
        compessionFactor->setEnabled(false);
        compessionFactor2->setEnabled(false);
        compressionType->setEnabled(false);
        formatExtensionText->setEnabled(true);
        if (chosen) {
            // A converter without an extension gives names none; a converted format always has one.
            const QStringList extensions = formatExtensions();
            const bool converter = currentFormat >= FirstConverterTag;
            formatExtensionText->setText(!extensions.isEmpty() ? extensions.first()
                                         : converter           ? QString()
                                                               : unknownExtension);
        }
    } else {
        compressionType->setEnabled(true);
        // The factor controls were switched off if another format was chosen before; they may come
        // back only when the type is JPEG, which this call decides.
        setMyCompressionType(compressionType);
        formatExtensionText->setEnabled(false);
        formatExtensionText->setText(tiffExtension);
    }
    // An empty list tells applyFileTypes to leave the name of a hidden dialog alone;
    // runModalforFile sets it afterwards.
    applyFileTypes(chosen ? before : QStringList());
}

QStringList TiffSavePanel::formatExtensions() const
{
    return extensionsOfTag(currentFormat);
}

QStringList TiffSavePanel::extensionsOfTag(int tag) const
{
    if (tag == TIFFFormatTag)
        return {tiffExtension, QStringLiteral("tif")};
    if (tag <= LastFilterServiceTag)
        return FilterServiceTypes::extensionsForType(tag);
    // value() gives null for an index outside the list, negative ones included, so a tag without a
    // converter yields no extensions.
    const ConverterEntry* entry = converterList.value(tag - FirstConverterTag);
    if (!entry || entry->extension().isEmpty())
        return {};
    return {entry->extension()};
}

QStringList TiffSavePanel::fileTypes() const
{
    // What the extension field shows first: the user may have typed an extension of their own.
    QStringList types;
    const QString shown = formatExtensionText->text().trimmed();
    if (!shown.isEmpty())
        types << shown;
    // With "JPEG" in the field and the format extensions "jpg" and "jpeg" the result is "JPEG",
    // "jpg". The first one is what a name without a known extension gets.
    for (const QString& extension : formatExtensions()) {
        if (!types.contains(extension, Qt::CaseInsensitive))
            types << extension;
    }
    return types;
}

void TiffSavePanel::applyFileTypes(const QStringList& before)
{
    const int index = formatButton->findData(currentFormat);
    const QString title = index >= 0 ? formatButton->itemText(index) : QString();
    const QStringList types = fileTypes();
    savePanel->setFileTypes(types, title);
    // before may hold an extension the user typed, which no format lists. If the field changes
    // from "abc" to "xyz", "scan.abc" loses ".abc" through before and becomes "scan.xyz".
    if (!before.isEmpty() || savePanel->isVisible())
        savePanel->setTypedName(SavePanelDialog::fileNameWithTypeChanged(savePanel->typedName(),
                                                                         before + knownExtensions(), types));
}

QStringList TiffSavePanel::knownExtensions() const
{
    QStringList known;
    // Collects the extensions of all offered formats, so that a change to PDF replaces the ending
    // of "scan.tif" instead of giving "scan.tif.pdf". Duplicates do no harm, as the first match is
    // used.
    for (int i = 0; i < formatButton->count(); ++i)
        known += extensionsOfTag(tagOfItem(i));
    return known;
}

void TiffSavePanel::controlTextDidEndEditing(QObject* sender)
{
    if (sender != formatExtensionText)
        return;
    // The dialog still has the types from before the edit, so the old extension can be found in
    // the typed name and replaced.
    applyFileTypes(savePanel->fileTypes());
}

int TiffSavePanel::runModalforFile(const QString& fileName, QWidget* window)
{
    if (!window)
        window = QApplication::activeWindow();
    // Also brings the dialog's file types up to date, which the name below is worked out from.
    changedFormat(nullptr);
    // The name as the chosen format has it: "scan.tif" stays, "Untitled_000" becomes
    // "Untitled_000.tiff", "scan.tif" becomes "scan.pdf" when PDF is chosen.
    const QString shownName =
        SavePanelDialog::fileNameWithTypeChanged(fileName, knownExtensions(), savePanel->fileTypes());
    int result = CancelResult;
    if (testHook()) {
        result = runScripted(shownName, window);
    } else {
        // The dialog outlives the windows it serves: it is not their child.
        savePanel->setOwnerWindow(window);
        // The folder of the last save may be gone by now; the home folder then takes its place.
        savePanel->setDirectory(QFileInfo(save_path).isDir() ? save_path : QDir::homePath());
        savePanel->setTypedName(shownName);
        if (savePanel->exec() == QDialog::Accepted && !savePanel->selectedFiles().isEmpty()) {
            // The dialog's own file list may still hold the name as typed: the format's extension
            // is added here too, as the dialog's check saw it.
            m_filename = SavePanelDialog::fileNameWithType(
                QFileInfo(savePanel->selectedFiles().first()).absoluteFilePath(), savePanel->fileTypes());
            result = OKResult;
        }
        savePanel->setOwnerWindow(nullptr);
    }
    // Only a successful run moves the starting folder for the next one; cancelling leaves it.
    if (result == OKResult)
        save_path = QFileInfo(m_filename).absolutePath();
    return result;
}

// The dialog's own logic with names from the hook: each refused name keeps the dialog open for
// the next answer.
int TiffSavePanel::runScripted(const QString& fileName, const QWidget* window)
{
    SavePanelRequest request;
    request.window = window ? window->window() : nullptr;
    request.title = savePanel->windowTitle();
    request.directory = save_path;
    request.proposedFileName = fileName;
    request.requiredFileType = savePanel->requiredFileType();
    request.fileTypes = savePanel->fileTypes();
    request.nameFilter = savePanel->nameFilters().value(0);
    // Ends only with an accepted name or a cancel, so after a refusal the hook has to give a
    // different answer. The request stays the same in each round.
    for (;;) {
        const std::optional<QString> answer = testHook()(request);
        // An empty name counts as a cancel, just like no answer.
        if (!answer || answer->isEmpty())
            return CancelResult;
        // A relative answer is taken from save_path, an absolute one as it is: with TIFF and the
        // folder /tmp/out, "page" becomes "/tmp/out/page.tiff".
        const QString path = SavePanelDialog::fileNameWithType(
            QFileInfo(QDir(save_path), *answer).absoluteFilePath(), savePanel->fileTypes());
        if (!panelIsValidFilename(path))
            continue;
        m_filename = path;
        return OKResult;
    }
}

bool TiffSavePanel::panelIsValidFilename(const QString& filename)
{
    if (!hasFormats)
        return true;
    // Only the file's own name: dots in the folders above it are no extensions.
    const QStringList parts = QFileInfo(filename).fileName().split(QLatin1Char('.'));
    // "page.tiff" has two parts and passes; "page.1.tiff" has three, and the user is asked about
    // "1.tiff", everything after the first dot.
    if (parts.size() <= 2)
        return true;
    QString text = parts.at(1);
    for (int i = 2; i < parts.size(); ++i)
        text += QLatin1Char('.') + parts.at(i);
    if (Application* app = Application::shared())
        app->beep();
    const int answer = AlertPanel::run(
        Application::processName(),
        AlertPanel::formatMessage(Bundle::localizedString("Are you sure you want to use the extension %@ ?"),
                                  {text}),
        Bundle::localizedString("Yes"), Bundle::localizedString("No"));
    // Only the alternate button, "No", refuses the name; any other result accepts it.
    return answer != AlertAlternateReturn;
}

int TiffSavePanel::compression() const
{
    // The compression popup keeps its selection while disabled, so an LZW chosen earlier must not
    // count for another format.
    if (currentFormat != TIFFFormatTag)
        return BitmapImageRep::TIFFCompressionNone;
    switch (compressionType->currentIndex()) {
    case LZWCompressionItem:
        return BitmapImageRep::TIFFCompressionLZW;
    case JPEGCompressionItem:
        return BitmapImageRep::TIFFCompressionJPEG;
    default:
        return BitmapImageRep::TIFFCompressionNone;
    }
}

float TiffSavePanel::qfactor() const
{
    return NumberText::leadingFloat(compessionFactor->text());
}

int TiffSavePanel::pbType() const
{
    // The condition covers both tests: a converter's tag lies above the range and gives 0, as does
    // a popup without added formats.
    return hasFormats && currentFormat <= LastFilterServiceTag ? currentFormat : 0;
}

ConverterEntry* TiffSavePanel::imageConverterEntry() const
{
    if (converterList.isEmpty() || currentFormat < FirstConverterTag)
        return nullptr;
    return converterList.value(currentFormat - FirstConverterTag);
}

TiffSavePanel::TestHook TiffSavePanel::setTestHook(TestHook hook)
{
    // The old hook goes back to the caller, who can restore it later, as SavePanelScript does.
    return std::exchange(testHook(), std::move(hook));
}

bool TiffSavePanel::hasTestHook()
{
    return bool(testHook());
}

std::optional<QString> TiffSavePanel::answerFromTestHook(const SavePanelRequest& request)
{
    // A missing hook gives the same answer as a cancel; hasTestHook() tells the two apart.
    if (!testHook())
        return std::nullopt;
    return testHook()(request);
}
