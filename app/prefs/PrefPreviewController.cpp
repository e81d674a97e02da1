/*
 * Keeps the preview settings of one scanner in step between the user defaults, a settings editor
 * on the preferences page and the main window. The constructor restores the stored values and then
 * registers for the notification on which writeDefaults() puts them back. Edits come in through
 * the delegate callbacks, which store the new value and refresh the size text; a new mode or
 * resolution is also reported to the main window. The stored area is kept as given and is cut to
 * the bed only where it is shown or measured. The page is built on demand, so the settings work
 * without it and code that touches its parts checks for them first.
 */
#include "app/prefs/PrefPreviewController.h"

#include "app/mainwindow/GeneralSettingController.h"
#include "app/mainwindow/MainWindowController.h"
#include "app/scanner/GeneralScanController.h"
#include "app/shell/AppController.h"
#include "platform/bundle/Bundle.h"
#include "platform/defaults/NumberText.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/notify/NotificationCenter.h"
#include "ui_PrefPreviewController.h"

#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QVariantMap>
#include <cmath>

namespace {

const QString previewFormat = QStringLiteral("Preview_%1");
const QString previewFilterFormat = QStringLiteral("PreviewFilter_%1");
const QString modeKey = QStringLiteral("ScanMode");
const QString resolutionKey = QStringLiteral("Resolution");
const QString xKey = QStringLiteral("Xpos");
const QString yKey = QStringLiteral("Ypos");
const QString widthKey = QStringLiteral("Width");
const QString heightKey = QStringLiteral("Height");

// Bits per pixel: 24 or more counts as colour, exactly 8 as grey. A mode of 1 or 16 bits is
// neither.
constexpr int colourBits = 24;
constexpr int greyBits = 8;
// Floats are written with the digits a float holds.
constexpr int floatDigits = 7;

// Goes through text, the form writeDefaults() stores. The whole text must be a number: " 300 "
// gives 300, "300 dpi" fails. On failure value is left untouched, so the caller's start value
// stands.
bool readInt(const QVariantMap& map, const QString& key, int& value)
{
    if (!map.contains(key))
        return false;
    bool ok = false;
    const int read = map.value(key).toString().trimmed().toInt(&ok);
    if (ok)
        value = read;
    return ok;
}

bool readFloat(const QVariantMap& map, const QString& key, float& value)
{
    if (!map.contains(key))
        return false;
    bool ok = false;
    // toFloat() also accepts "inf" and "nan". They are refused because "-inf" as a position would
    // pass the upper limit check in readDefaults().
    const float read = map.value(key).toString().trimmed().toFloat(&ok);
    if (ok && std::isfinite(read))
        value = read;
    return ok && std::isfinite(read);
}

QString floatText(double value)
{
    // Narrowing first drops digits a float can't hold: one third becomes "0.3333333" and 8.5 stays
    // "8.5".
    return QString::number(float(value), 'g', floatDigits);
}

} // namespace

PrefPreviewController::PrefPreviewController(GeneralScanController* scanner, const QString& scannerName)
    : theScanController(scanner), m_scannerName(scannerName)
{
    readDefaults();
    NotificationCenter::defaultCenter()->addObserver(this, MainWindowController::writeDefaultsNotification,
                                                     &PrefPreviewController::writeDefaults);
}

PrefPreviewController::~PrefPreviewController()
{
    NotificationCenter::defaultCenter()->removeObserver(this);
    // The editor goes before the page that holds its view. The page pointer is null when the panel
    // has already deleted the page, and deleting null does nothing.
    previewSettingControl.reset();
    delete myWindow.data();
}

QString PrefPreviewController::previewDefaultsKey() const
{
    return previewFormat.arg(m_scannerName);
}

QString PrefPreviewController::previewFilterDefaultsKey() const
{
    return previewFilterFormat.arg(m_scannerName);
}

int PrefPreviewController::firstPreviewModeOf(GeneralScanController& scanner)
{
    // The first grey mode is only remembered, since a colour mode may still follow. Modes of 1, 8
    // and 24 bits give mode 2, modes of 1 and 8 bits give mode 1, and a lone 1-bit mode gives 0.
    int grey = -1;
    for (int mode = 0; mode <= scanner.maxScanMode(); ++mode) {
        const int bits = scanner.bitsPerPixelForMode(mode);
        if (bits >= colourBits)
            return mode;
        if (bits == greyBits && grey < 0)
            grey = mode;
    }
    return grey >= 0 ? grey : 0;
}

void PrefPreviewController::readDefaults()
{
    UserDefaults& defaults = UserDefaults::standardUserDefaults();
    const std::optional<QVariantMap> stored = defaults.dictionaryForKey(previewDefaultsKey());
    // Mode, resolution and area are checked separately, so one bad value doesn't cost the others;
    // the member behind it keeps its initial value.
    if (stored && theScanController) {
        const QVariantMap& map = *stored;
        int mode = 0;
        if (readInt(map, modeKey, mode) && mode >= 0 && mode <= theScanController->maxScanMode())
            m_previewScanMode = mode;
        int dpi = 0;
        if (readInt(map, resolutionKey, dpi) && dpi >= theScanController->minResolution() &&
            dpi <= theScanController->maxResolution())
            m_previewResolution = dpi;
        // The area is taken whole or not at all: one missing or unreadable number leaves the
        // initial area.
        float x = 0, y = 0, w = 0, h = 0;
        if (readFloat(map, xKey, x) && readFloat(map, yKey, y) && readFloat(map, widthKey, w) &&
            readFloat(map, heightKey, h)) {
            const QSizeF bed = theScanController->getMaxScanSize();
            // The bed is narrowed to float because the stored numbers are floats. A width of 8.27
            // reads back as about 8.2700005, which is more than the double 8.27, so an area of
            // full width would otherwise be refused.
            if (x + w <= float(bed.width()) && y + h <= float(bed.height()))
                m_previewScanRect = QRectF(x, y, w, h);
        }
    } else if (theScanController) {
        // A first preview: in colour (or grey), not line art.
        m_previewScanMode = firstPreviewModeOf(*theScanController);
        if (!theScanController->allowsCustomResolution())
            m_previewResolution = theScanController->minResolution();
    }
    // The driver options are an entry of their own and are read whether or not the first entry
    // exists.
    previewSettingTable.readDefaultsFromEntry(previewFilterDefaultsKey());
}

void PrefPreviewController::writeDefaults(const Notification& notification)
{
    Q_UNUSED(notification);
    // The area is written uncut. The initial 8.5 by 14 inches on a bed 11.7 inches long is refused
    // by the next readDefaults(), which leaves that same initial area in place.
    const QVariantMap map{{modeKey, QString::number(m_previewScanMode)},
                          {resolutionKey, QString::number(m_previewResolution)},
                          {xKey, floatText(m_previewScanRect.x())},
                          {yKey, floatText(m_previewScanRect.y())},
                          {widthKey, floatText(m_previewScanRect.width())},
                          {heightKey, floatText(m_previewScanRect.height())}};
    UserDefaults::standardUserDefaults().setObjectForKey(map, previewDefaultsKey());
    previewSettingTable.writeDefaultsToEntry(previewFilterDefaultsKey());
}

QWidget* PrefPreviewController::contentView()
{
    if (!myWindow) {
        ui = std::make_unique<Ui::PrefPreviewController>();
        auto* page = new QWidget;
        ui->setupUi(page);
        myWindow = page;
        // The texts set in the form are the lookup keys. This has to run before setupPreview(),
        // which puts a computed size text into one of these labels.
        for (QLabel* label : page->findChildren<QLabel*>())
            label->setText(Bundle::localizedString(label->text()));
        ui->previewBox->setTitle(Bundle::localizedString(ui->previewBox->title()));
        ui->useCurrentButton->setText(Bundle::localizedString(ui->useCurrentButton->text()));
        ui->useCurrentButton->setToolTip(Bundle::localizedString(ui->useCurrentButton->toolTip()));
        connect(ui->useCurrentButton, &QPushButton::clicked, this,
                [this] { pressedUseCurrent(ui->useCurrentButton); });
        // Comes last because it needs both the filled ui and myWindow; without the window it
        // returns at once.
        setupPreview();
    }
    return myWindow.data();
}

QLabel* PrefPreviewController::sizeTextField() const
{
    // Both are checked because ui outlives a page deleted by the panel, and its widget pointers
    // would then dangle.
    return ui && myWindow ? ui->sizeTextField : nullptr;
}

QPushButton* PrefPreviewController::useCurrentButton() const
{
    return ui && myWindow ? ui->useCurrentButton : nullptr;
}

void PrefPreviewController::setupPreview()
{
    // A second call does nothing, so the editor is created and put into the page once.
    if (!myWindow || previewSettingControl)
        return;
    previewSettingControl = std::make_unique<GeneralSettingController>();
    previewSettingControl->setDelegate(this);
    previewSettingControl->setupForScanController(theScanController);
    if (QWidget* view = previewSettingControl->customView()) {
        view->setParent(ui->previewSwitchView);
        ui->previewSwitchView->layout()->addWidget(view);
        view->show();
    }
    previewSettingControl->settingUnitsChangedTo(m_settingUnits);
    previewSettingControl->setScanMode(m_previewScanMode);
    previewSettingControl->setResolution(m_previewResolution);
    // The editor is given the area cut to the bed, not the stored one.
    previewSettingControl->setScanRect(shownScanRect());
    calcSize();
}

void PrefPreviewController::tellMainWindow()
{
    // Without an application delegate or a main window there is nobody to tell, and the change is
    // simply kept here.
    const AppController* app = AppController::applicationDelegate();
    if (MainWindowController* main = app ? app->mainWindowController() : nullptr)
        main->previewSettingsChanged();
}

void PrefPreviewController::scanModeChanged(int mode)
{
    m_previewScanMode = mode;
    tellMainWindow();
    calcSize();
}

void PrefPreviewController::resolutionChanged(int dpi)
{
    m_previewResolution = dpi;
    tellMainWindow();
    calcSize();
}

void PrefPreviewController::scanWindowRectChanged(QRectF& rect)
{
    // The reference comes from the delegate interface; the rectangle is only read here, so the
    // caller's copy stays unchanged.
    m_previewScanRect = rect;
    calcSize();
}

// Takes over the scanner's current scan settings, with or without a page. The members are set
// before the main window is told, so that it reads the new values if it asks for them. Nothing
// reaches the user defaults until writeDefaults() runs.
void PrefPreviewController::pressedUseCurrent(QObject* sender)
{
    Q_UNUSED(sender);
    if (!theScanController)
        return;
    m_previewScanMode = theScanController->scanMode();
    m_previewResolution = theScanController->resolution();
    m_previewScanRect = theScanController->scanWindowRect();
    tellMainWindow();
    if (previewSettingControl) {
        previewSettingControl->setScanMode(m_previewScanMode);
        previewSettingControl->setResolution(m_previewResolution);
        previewSettingControl->setScanRect(m_previewScanRect);
    }
    calcSize();
    theScanController->writeOptionSettingsTo(previewSettingTable);
}

QRectF PrefPreviewController::shownScanRect() const
{
    // An area of 8.5 by 14 at the origin on a bed of 8.5 by 11.7 gives 8.5 by 11.7; one wholly off
    // the bed gives an empty rectangle. Without a scanner there is no bed to cut to.
    if (!theScanController)
        return m_previewScanRect;
    // The area the scanner will take: the stored one cut to its bed.
    return m_previewScanRect.intersected(QRectF(QPointF(0, 0), theScanController->getMaxScanSize()));
}

QString PrefPreviewController::sizeText() const
{
    if (!theScanController)
        return QString();
    return MainWindowController::sizeText(shownScanRect(), theScanController->bitsPerPixelForMode(m_previewScanMode),
                                          m_previewResolution);
}

void PrefPreviewController::calcSize()
{
    // The field is null until the page exists, so callers may call this at any time.
    if (QLabel* field = sizeTextField())
        field->setText(sizeText());
}

void PrefPreviewController::settingUnitsChangedTo(int unit)
{
    // Remembered even without an editor, because setupPreview() passes the unit on when it creates
    // one.
    m_settingUnits = unit;
    if (!previewSettingControl)
        return;
    previewSettingControl->settingUnitsChangedTo(unit);
    previewSettingControl->setScanRect(shownScanRect());
}
