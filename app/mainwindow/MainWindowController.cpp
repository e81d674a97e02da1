/*
 * Drives the scan window: it ties the buttons and menus, the selection rectangle, the settings
 * view and the preferences to one scanner controller, which setupForScanControl must supply first.
 * That controller holds the real scan area, mode and resolution. A new area is written to it, read
 * back as accepted, and then shown in the other views. preview borrows the scanner and puts the
 * user's settings back; scan takes one page, a batch or page after page, and passes the images to
 * deliver. Scan areas are in inches from the top left, while the views count upwards from the
 * bottom in their own units.
 */
#include "app/mainwindow/MainWindowController.h"

#include "app/foundation/MyNSBox.h"
#include "app/mainwindow/GeneralSettingController.h"
#include "app/mainwindow/MainWindow.h"
#include "app/mainwindow/PreviewScrollView.h"
#include "app/mainwindow/RectSelectView.h"
#include "app/mainwindow/RulerView.h"
#include "app/mainwindow/ScanView.h"
#include "app/filter/PageStraightener.h"
#include "app/output/RepOutputControl.h"
#include "app/prefs/PrefController.h"
#include "app/prefs/PrefMacroController.h"
#include "app/prefs/PrefPreviewController.h"
#include "app/prefs/MultiDocController.h"
#include "app/scanner/GeneralScanController.h"
#include "app/scanner/OptionController.h"
#include "app/shell/AppController.h"
#include "platform/app/AlertPanel.h"
#include "platform/app/Application.h"
#include "platform/bundle/Bundle.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/image/BitmapImageRep.h"
#include "platform/image/Image.h"
#include "platform/notify/NotificationCenter.h"
#include "platform/pasteboard/Pasteboard.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QDebug>
#include <QFrame>
#include <QGuiApplication>
#include <QIcon>
#include <QLabel>
#include <QLayout>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>

const QString MainWindowController::writeDefaultsNotification = QStringLiteral("VQMWriteDefaults");
const QString MainWindowController::controllerActivatedNotification =
    QStringLiteral("RepControllerActivated");
const QString MainWindowController::scanSelectionMessage = QStringLiteral("scanSelection");

namespace {

// A "couldn't scan" alert, with the scanner's reason under the message when the driver noted one.
int scanFailureAlert(const GeneralScanController* scanner, const QString& message,
                     const QString& defaultButton = {}, const QString& alternateButton = {})
{
    const QString reason = scanner ? scanner->failureReason() : QString();
    if (reason.isEmpty())
        return AlertPanel::run(Application::processName(), message, defaultButton, alternateButton);
    return AlertPanel::runInformative(Application::processName(), message, reason, defaultButton,
                                      alternateButton);
}

const QString mainWindowFrameName = QStringLiteral("MainWindow");
const QString extensionPanelFrameName = QStringLiteral("ExtensionPanel");
const QString extensionPanelVisibleKey = QStringLiteral("ExtensionPanelIsVisible");
const QString scannerSettingsFormat = QStringLiteral("Scanner_%1");
const QString miniwindowImageName = QStringLiteral("Scanner.tiff");
const QString transAdaptKey = QStringLiteral("TransAdapt");
const QString modeKey = QStringLiteral("Mode");
const QString resolutionKey = QStringLiteral("Res");
const QString xKey = QStringLiteral("Xofs");
const QString yKey = QStringLiteral("Yofs");
const QString widthKey = QStringLiteral("Wdt");
const QString heightKey = QStringLiteral("Hgt");
const QString macroNameKey = QStringLiteral("Name");

constexpr float pointsPerInch = 72.0f;
constexpr float bitsPerByte = 8.0f;
constexpr float bytesPerKilobyte = 1024.0f;
// The selection reports its height one view unit larger than it draws it; the conversions to and
// from the scan window rectangle move the flipped origin by that unit.
constexpr float selectionExtraUnit = 1.0f;
// The preference units (1 to 4) of the rulers.
constexpr int unitInch = 1;
constexpr int unitCentimetre = 2;
constexpr int unitPoint = 3;
constexpr int unitFourth = 4;

// The text is translated before the values go in, so the key of the translation is the format with
// its placeholders, not the finished sentence.
QString format(const char* text, const QVariantList& values)
{
    return AlertPanel::formatMessage(Bundle::localizedString(text), values);
}

// Takes the first page only. No image, no pages or a picture that cannot be converted gives a null
// icon: set-up tests for it before it sets the window's icon, and a macro button then simply shows
// no picture.
QIcon iconOf(const std::shared_ptr<Image>& image)
{
    if (!image || image->pageCount() == 0)
        return QIcon();
    const QImage picture = image->pages().constFirst()->toQImage();
    return picture.isNull() ? QIcon() : QIcon(QPixmap::fromImage(picture));
}

// A transparent picture the size of the button's pictures.
QIcon emptySlotIcon(const QAbstractButton* button)
{
    QPixmap blank(button->iconSize());
    blank.fill(Qt::transparent);
    return QIcon(blank);
}

// A stored frame is used only where it can be seen.
bool frameIsOnScreen(const QRect& frame)
{
    if (frame.width() <= 0 || frame.height() <= 0)
        return false;
    const QList<QScreen*> screens = QGuiApplication::screens();
    // Any overlap with the usable part of one screen is enough. A window that hangs partly over an
    // edge keeps its frame, while one left on a monitor that is gone does not.
    for (const QScreen* screen : screens) {
        if (screen->availableGeometry().intersects(frame))
            return true;
    }
    return false;
}

} // namespace

// The window makes the widgets, and this object keeps plain pointers to them, valid as long as
// myWindow lives. Only signals are connected here; whatever depends on the scanner follows in
// setupForScanControl.
MainWindowController::MainWindowController() : myWindow(std::make_unique<MainWindow>())
{
    MainWindow* w = myWindow.get();
    w->setDelegate(this);
    m_sizeTextField = w->sizeTextField();
    m_scanView = w->scanView();
    theScrollView = w->scrollView();
    horRulerView = theScrollView->horRulerView();
    verRulerView = theScrollView->verRulerView();
    m_rulerUnitsText = theScrollView->unitTextView();
    switchView = w->switchView();
    m_previewSettingsText = w->previewSettingsText();
    m_extensionPanel = w->extensionPanel();
    m_extensionBox = w->extensionBox();
    m_macroButtons = w->macroButtons();
    m_macroModeText = w->macroModeText();
    m_macroResolutionText = w->macroResolutionText();

    connect(w->previewButton(), &QPushButton::clicked, this, [this] { preview(myWindow->previewButton()); });
    connect(w->scanButton(), &QPushButton::clicked, this, [this] { scan(myWindow->scanButton()); });
    connect(w->previewAction(), &QAction::triggered, this, [this] { preview(myWindow->previewAction()); });
    connect(w->scanAction(), &QAction::triggered, this, [this] { scan(myWindow->scanAction()); });
    // Goes by way of the window's selectAll, which calls back into resetSelectionToAll, so the
    // menu and other callers of selectAll share one path.
    connect(w->selectAllAction(), &QAction::triggered, w, [w] { w->selectAll(w->selectAllAction()); });
    connect(w->optionsAction(), &QAction::triggered, this,
            [this] { showOptionPanel(myWindow->optionsAction()); });
    connect(w->multiDocAction(), &QAction::triggered, this, [this] {
        if (AppController* app = AppController::applicationDelegate())
            app->showMultiDocPanel(myWindow->multiDocAction());
    });
    // The three expert buttons move between the panel and the box in expert mode. They are given a
    // new parent and not made anew, so these connections hold in either place.
    connect(w->optionsButton(), &QPushButton::clicked, this,
            [this] { showOptionPanel(myWindow->optionsButton()); });
    connect(w->wholeBedButton(), &QPushButton::clicked, this, [this] { resetSelectionToAll(); });
    connect(w->clearPreviewButton(), &QPushButton::clicked, this, [this] { clearSelection(); });
    connect(w->quitAction(), &QAction::triggered, this, [] {
        // After the action: the termination releases the window the menu belongs
        // to.
        if (Application* app = Application::shared())
            app->performDeferred(nullptr, [app] { app->terminate(nullptr); });
    });
    connect(m_macroButtons, &QButtonGroup::idClicked, this, &MainWindowController::pressedMacro);
    // Nothing to scan with until set-up.
    for (QWidget* control :
         {static_cast<QWidget*>(w->previewButton()), static_cast<QWidget*>(w->scanButton())})
        control->setEnabled(false);
}

MainWindowController::~MainWindowController()
{
    // First of all, so that no writeDefaults can arrive while the window it reads from is being
    // taken down.
    NotificationCenter::defaultCenter()->removeObserver(this);
    // The settings view and the selection rectangle lie in the window: they go
    // before it.
    theGeneralSetControl.reset();
    m_selectionView.reset();
    myWindow.reset();
}

// --- Other controllers
// ---------------------------------------------------------------------------
// Without preferences the window follows their starting values. Without a
// multi-page controller every scan is one page from the flatbed.

PrefController* MainWindowController::preferences() const
{
    // Asked anew on each call and not kept, so a preferences controller that comes or goes later
    // is noticed. Null while there is no application delegate or the delegate has none.
    const AppController* app = AppController::applicationDelegate();
    return app ? app->preferencesController() : nullptr;
}

bool MainWindowController::displayScanPreference() const
{
    const PrefController* prefs = preferences();
    return prefs ? prefs->displayScan() : PrefController::initialDisplayScan;
}

bool MainWindowController::scanToFilePreference() const
{
    const PrefController* prefs = preferences();
    return prefs ? prefs->scanToFile() : PrefController::initialScanToFile;
}

int MainWindowController::previewResolutionPreference() const
{
    const PrefController* prefs = preferences();
    return prefs ? prefs->previewController()->previewResolution() : PrefPreviewController::initialResolution;
}

int MainWindowController::previewScanModePreference() const
{
    const PrefController* prefs = preferences();
    return prefs ? prefs->previewController()->previewScanMode() : 0;
}

QRectF MainWindowController::previewScanRectPreference() const
{
    const PrefController* prefs = preferences();
    return prefs ? prefs->previewController()->getPreviewScanRect() : PrefPreviewController::initialScanRect();
}

// Returns a reference and not a copy: preview writes the current transparency adapter setting into
// this table, so with preferences present their own preview options change. m_previewOptions takes
// that place when there are none.
SettingTable& MainWindowController::previewOptionsPreference()
{
    PrefController* prefs = preferences();
    return prefs ? prefs->previewController()->previewFilterSettingsTable() : m_previewOptions;
}

RepOutputControl* MainWindowController::outputController() const
{
    const AppController* app = AppController::applicationDelegate();
    return app ? app->outputController() : nullptr;
}

MultiDocController* MainWindowController::multiDocController() const
{
    const AppController* app = AppController::applicationDelegate();
    return app ? app->multiDocController() : nullptr;
}

bool MainWindowController::multiDocScansMultiPage() const
{
    const MultiDocController* md = multiDocController();
    return md && md->scanMultiPage();
}

bool MainWindowController::multiDocUsesBatchMode() const
{
    const MultiDocController* md = multiDocController();
    return md && md->useBatchMode();
}

// Straightening counts only together with batch mode, even when the option itself is on.
bool MainWindowController::multiDocStraightensPages() const
{
    const MultiDocController* md = multiDocController();
    return md && md->useBatchMode() && md->straightenPages();
}

bool MainWindowController::multiDocUsesADF() const
{
    const MultiDocController* md = multiDocController();
    return md && md->useADF();
}

// The fallback of 1 is a precaution: scan asks for the count only after multiDocScansMultiPage
// said yes, and that is false without a controller.
int MainWindowController::multiDocPageCount() const
{
    const MultiDocController* md = multiDocController();
    return md ? md->nrOfScanPages() : 1;
}

// --- Set-up
// --------------------------------------------------------------------------------------

void MainWindowController::setupForScanControl(GeneralScanController* controller)
{
    // Runs once. A second scanner, or the same one again, is ignored, because the selection, the
    // settings view and the observer below would otherwise be set up twice.
    if (!controller || theScanController)
        return;
    // 1. The scanner and its bed.
    theScanController = controller;
    QSizeF bed = theScanController->getMaxScanSize();
    // One side that is too small is enough to replace both, and the bed used instead is square.
    if (bed.width() < suspiciousBedSize || bed.height() < suspiciousBedSize) {
        qWarning("Got suspicious maximum scan size, resetting ...");
        bed = QSizeF(fallbackBedSize, fallbackBedSize);
    }
    m_bedSize = bed;
    // 2, 3. The preview and its scroll view.
    m_scanView->setScannerBedSizeForResolution(bed, previewResolutionPreference());
    setupScrollView();

    // 4. The selection rectangle over the preview.
    m_selectionView = std::make_unique<RectSelectView>();
    m_selectionView->initForView(m_scanView);
    m_selectionView->setDelegate(this);
    m_selectionView->attachToView(m_scanView);
    m_selectionView->setLinewidth(selectionLineWidth);
    m_selectionView->setAnimationPeriod(selectionAnimationPeriod);
    m_selectionView->setAnimated(false);

    // 5. The scan settings.
    theGeneralSetControl = std::make_unique<GeneralSettingController>();
    // The delegate comes before the set-up, so that a change reported in the course of it already
    // reaches this object.
    theGeneralSetControl->setDelegate(this);
    theGeneralSetControl->setupForScanController(theScanController);
    if (QWidget* view = theGeneralSetControl->customView()) {
        view->setParent(switchView);
        switchView->layout()->addWidget(view);
        view->show();
    }

    // 6. The whole bed.
    selectionHasCleared();
    // 7. What the extension box shows now: the macro buttons.
    m_macroContentView = MainWindow::contentViewOf(m_extensionBox);
    // 8.
    readDefaults();
    // 9. The window's icon.
    const QIcon icon = iconOf(Image::imageNamed(miniwindowImageName));
    if (!icon.isNull())
        myWindow->setWindowIcon(icon);
    // 10.
    horRulerView->setScale(m_scanView->scaleFactor());
    verRulerView->setScale(m_scanView->scaleFactor());
    // 11. The preferences.
    const PrefController* prefs = preferences();
    rulerUnitsChangedTo(prefs ? prefs->rulerUnits() : PrefController::initialRulerUnits);
    settingUnitsChangedTo(prefs ? prefs->settingUnits() : PrefController::initialSettingUnits);
    // Compares the box with m_macroContentView, so step 7 must have run. At this point the box
    // still shows the macros, and only an expert mode that is on swaps anything.
    setExpertMode(prefs ? prefs->expertMode() : PrefController::initialExpertMode);
    previewSettingsChanged();
    macrosDidChange(this);
    // 12.
    myWindow->setWindowTitle(theScanController->getVendorNameAtTarget());
    myWindow->previewButton()->setEnabled(true);
    myWindow->scanButton()->setEnabled(true);
    // 13, 14.
    scrollViewToSelectionRect();
    // From here on the notification saves the settings. It is registered after readDefaults, so a
    // save cannot replace the stored values with the starting ones before they have been read.
    NotificationCenter::defaultCenter()->addObserver(this, writeDefaultsNotification,
                                                     &MainWindowController::writeDefaults);
    myWindow->show();
    myWindow->raise();
    myWindow->activateWindow();
}

void MainWindowController::setupScrollView()
{
    theScrollView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    theScrollView->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    theScrollView->setFrameShape(QFrame::StyledPanel);
    theScrollView->setFrameShadow(QFrame::Sunken);
    // The window's constructor hid the preview, as it had no place in a layout then.
    m_scanView->show();
    theScrollView->setDocumentView(m_scanView);
}

// readDefaults and writeDefaults must arrive at the same key, or stored settings would not be
// found again. The unique name is used when this is the application's own scanner, otherwise the
// name the scanner gives itself; a scanner called A leads to Scanner_A.
QString MainWindowController::scannerSettingsKey() const
{
    const AppController* app = AppController::applicationDelegate();
    const QString name = app && app->scanController() == theScanController
                             ? app->uniqueScannerName()
                             : (theScanController ? theScanController->scannerName() : QString());
    return scannerSettingsFormat.arg(name);
}

// Restores the frames first and then the scan settings. The frames need no scanner; the settings
// need both the scanner and the settings view. A stored frame that lies on no screen is passed
// over, and the window keeps the place it has.
void MainWindowController::readDefaults()
{
    UserDefaults& defaults = UserDefaults::standardUserDefaults();
    if (const std::optional<QRect> frame = defaults.windowFrameForName(mainWindowFrameName);
        frame && frameIsOnScreen(*frame))
        myWindow->setGeometry(*frame);
    if (const std::optional<QRect> frame = defaults.windowFrameForName(extensionPanelFrameName);
        frame && frameIsOnScreen(*frame))
        m_extensionPanel->setGeometry(*frame);
    if (defaults.boolForKey(extensionPanelVisibleKey)) {
        if (Application* app = Application::shared()) {
            // The panel is brought up later, not within set-up. By then the window may be gone and
            // its panel with it, which turns the QPointer null; a plain pointer would dangle.
            QPointer<QWidget> panel = m_extensionPanel;
            app->performDeferred(this, [panel] {
                if (panel)
                    OptionController::orderPanelFront(panel, false);
            });
        }
    }
    if (!theScanController || !theGeneralSetControl)
        return;
    SettingTable table;
    table.readDefaultsFromEntry(scannerSettingsKey());
    // The settings view takes its values and the scanner its driver options from the same table,
    // as writeDefaults puts both into one entry. setMacroNr applies a macro with the same pair of
    // calls.
    theGeneralSetControl->reloadFromTable(table);
    theScanController->loadOptionSettingsFrom(table);
}

// Runs when the notification registered in set-up is posted. The scan values come from the scanner
// controller and not from the settings view, so the entry holds what the scanner is really set to.
void MainWindowController::writeDefaults(const Notification& notification)
{
    Q_UNUSED(notification);
    if (!theScanController)
        return;
    UserDefaults& defaults = UserDefaults::standardUserDefaults();
    defaults.setWindowFrameForName(myWindow->geometry(), mainWindowFrameName);
    // A panel that was never on screen has no frame worth keeping: it would later open at the
    // placeholder position instead of beside the main window.
    // A top-level widget gets its window when it is first shown.
    if (m_extensionPanel->windowHandle())
        defaults.setWindowFrameForName(m_extensionPanel->geometry(), extensionPanelFrameName);
    defaults.setObjectForKey(m_extensionPanel->isVisible(), extensionPanelVisibleKey);

    // Keys that others wrote into the entry stay.
    const QString key = scannerSettingsKey();
    SettingTable table;
    table.readDefaultsFromEntry(key);
    const QRectF rect = theScanController->scanWindowRect();
    table.setIntValueForKey(theScanController->scanMode(), modeKey);
    table.setIntValueForKey(theScanController->resolution(), resolutionKey);
    table.setFloatValueForKey(float(rect.x()), xKey);
    table.setFloatValueForKey(float(rect.y()), yKey);
    table.setFloatValueForKey(float(rect.width()), widthKey);
    table.setFloatValueForKey(float(rect.height()), heightKey);
    theScanController->writeOptionSettingsTo(table);
    table.writeDefaultsToEntry(key);
}

// --- Preview and scans
// ---------------------------------------------------------------------------

void MainWindowController::preview(QObject* sender)
{
    Q_UNUSED(sender);
    // The menu action stays enabled while the Preview button waits for set-up, so this can be
    // called without a scanner.
    if (!theScanController)
        return;
    // 1. The driver options for the preview, with the current transparency
    // adapter setting.
    SettingTable saved;
    // Taken before anything is changed, since step 5 restores the driver options from this table.
    theScanController->writeOptionSettingsTo(saved);
    SettingTable& previewOptions = previewOptionsPreference();
    previewOptions.setBoolValueForKey(saved.boolValueForKey(transAdaptKey), transAdaptKey);
    // 2. What the preview replaces for its own duration.
    const QRectF rect = theScanController->scanWindowRect();
    const int resolution = theScanController->resolution();
    const int mode = theScanController->scanMode();

    // The preview shows the bed: a sheet of the document feeder is not taken for it.
    const bool feeder = multiDocUsesADF();
    if (feeder)
        theScanController->setUseADFForce(false, true);

    // 3.
    theScanController->loadOptionSettingsFrom(previewOptions);
    QRectF previewRect = previewScanRectPreference();
    theScanController->setScanWindowRect(previewRect);
    theScanController->setResolution(previewResolutionPreference());
    theScanController->setScanMode(previewScanModePreference());

    // 4.
    if (const std::shared_ptr<BitmapImageRep> rep = theScanController->scan()) {
        auto image = std::make_shared<Image>(rep->size());
        image->addRepresentation(rep);
        // Read back from the scanner, which may have adjusted the area that was asked for: the
        // picture must lie where it was taken. Inches become points, so an area that starts 0.5
        // inch from the left is placed at 36.
        const QRectF taken = theScanController->scanWindowRect();
        QPointF point(taken.x() * pointsPerInch, taken.y() * pointsPerInch);
        // Has to happen here: the scanner still has the preview's resolution, and step 5 replaces
        // it with the user's.
        m_scanView->setPreviewResolution(theScanController->resolution());
        m_scanView->setScanImageToPoint(image, point);
    } else {
        if (Application* app = Application::shared())
            app->beep();
        scanFailureAlert(theScanController, Bundle::localizedString("Error scanning image !"));
    }

    // 5. Whatever happened, the user's settings come back.
    theScanController->loadOptionSettingsFrom(saved);
    QRectF restored = rect;
    theScanController->setScanWindowRect(restored);
    theScanController->setResolution(resolution);
    theScanController->setScanMode(mode);
    // The feeder is switched on again only if it was switched off above.
    if (feeder)
        theScanController->setUseADFForce(true, true);
}

// Chooses between three ways. Without multi-page scanning, a single page is scanned as the last
// one. In batch mode the pages are collected in one image and delivered once, at the end.
// Otherwise each page is delivered by itself as soon as it is scanned.
void MainWindowController::scan(QObject* sender)
{
    Q_UNUSED(sender);
    if (!theScanController)
        return;
    if (!multiDocScansMultiPage()) {
        scanSinglePage(true);
        return;
    }
    const int pages = multiDocPageCount();
    if (multiDocUsesBatchMode()) {
        scanMultiBatchPages(pages);
        return;
    }
    scanPageByPage(pages, multiDocUsesADF());
}

// Does nothing when there is no scanner or the scanner has no progress panel, so callers need not
// test for either.
void MainWindowController::setProgressTitle(const QString& title)
{
    if (BarController* bar = theScanController ? theScanController->theBarController() : nullptr)
        bar->setWindowTitle(title);
}

// With 3 pages, pages 1 and 2 go through scanPageNotLast and page 3 through scan, so the scanner
// is told which page ends the series. Without the feeder the user confirms each page first. Abort
// ends the series, but the pages before it have already been delivered.
void MainWindowController::scanPageByPage(int pages, bool useADF)
{
    if (!theScanController)
        return;
    // Turns false when the user aborts or the feeder reports a fault, and then the feeder is not
    // asked to unload at the end. A last page that fails for another reason leaves it true.
    bool completed = true;
    int kept = 0;
    for (int i = 0; i < pages; ++i) {
        const int page = i + 1;
        setProgressTitle(format("Progress Page %d of %d", {page, pages}));
        if (!useADF && AlertPanel::run(Application::processName(), format("Ready to scan page %d ?", {page}),
                                       Bundle::localizedString("Ok"),
                                       Bundle::localizedString("Abort")) != AlertDefaultReturn) {
            completed = false;
            break;
        }
        if (i < pages - 1) {
            // A failed page is not tried again: after Continue the loop goes on with the next
            // number. kept counts only the successes, because the feeder messages tell the user
            // how many pages there are.
            if (scanSinglePage(false)) {
                ++kept;
                continue;
            }
            if (!goOnAfterFailedPage(page, pages, kept)) {
                completed = false;
                break;
            }
        } else if (scanPage(true, page, pages, kept)) {
            // The last page reports its own failure.
            ++kept;
        } else if (theScanController->adfFault() != GeneralScanController::ADFFault::None) {
            completed = false;
        }
    }
    setProgressTitle(Bundle::localizedString("Progress"));
    if (completed && useADF)
        theScanController->unloadADFDocument();
}

// Takes the feeder setting from the multi-page controller; the overload below lets the caller
// decide it.
void MainWindowController::scanMultiBatchPages(int pages)
{
    scanMultiBatchPages(pages, multiDocUsesADF());
}

// Collects the pages in one image, made from the first page that succeeds and with that page's
// size. Unlike in the page-by-page series, a failed last page leads to goOnAfterFailedPage as
// well: after Continue the loop simply ends and the batch counts as completed, after Abort it does
// not.
void MainWindowController::scanMultiBatchPages(int pages, bool useADF)
{
    if (!theScanController)
        return;
    std::shared_ptr<Image> image;
    bool completed = true;
    for (int i = 0; i < pages; ++i) {
        const int page = i + 1;
        if (!useADF && AlertPanel::run(Application::processName(), format("Ready to scan page %d ?", {page}),
                                       Bundle::localizedString("Ok"),
                                       Bundle::localizedString("Abort")) != AlertDefaultReturn) {
            completed = false;
            break;
        }
        setProgressTitle(format("Progress Page %d of %d", {page, pages}));
        // Only the last page goes through scan; with a count of 1 that is the very first page.
        std::shared_ptr<BitmapImageRep> rep =
            i < pages - 1 ? theScanController->scanPageNotLast() : theScanController->scan();
        if (rep && multiDocStraightensPages()) {
            // A page without lines to go by, or already level, stays as it came.
            PageStraightener straightener;
            if (std::shared_ptr<BitmapImageRep> level = straightener.straightenRep(rep.get()))
                rep = std::move(level);
        }
        if (rep) {
            if (!image) {
                image = std::make_shared<Image>(rep->size());
                image->setDataRetained(true);
            }
            // The same image grows from page to page, so the preview is given all pages so far and
            // not just the newest.
            image->addRepresentation(rep);
            if (displayScanPreference())
                showInPreview(image);
            continue;
        }
        // The pages scanned before the feeder stopped are delivered below.
        if (!goOnAfterFailedPage(page, pages, image ? image->pageCount() : 0)) {
            completed = false;
            break;
        }
    }
    if (completed && useADF)
        theScanController->unloadADFDocument();
    // Holds after an abort too: the pages scanned up to then are delivered as a shorter document.
    // Without a single good page there is no image and nothing to deliver.
    if (image)
        deliver(image);
    setProgressTitle(Bundle::localizedString("Progress"));
}

// True means leave this page out and go on. A feeder fault is explained and ends the series
// without a question, since the next page would come from the same feeder. Any other failure asks;
// Abort is the default button, and only Continue gives true.
bool MainWindowController::goOnAfterFailedPage(int page, int pages, int kept)
{
    if (Application* app = Application::shared())
        app->beep();
    if (reportFeederFault(page, pages, kept))
        return false;
    return scanFailureAlert(theScanController, format("Error scanning page %d", {page}),
                            Bundle::localizedString("Abort"),
                            Bundle::localizedString("Continue")) == AlertAlternateReturn;
}

// False when the feeder is not to blame; the caller then shows the general alert, so one failure
// gives one message. True when the fault was explained here. A feeder that runs empty after some
// pages is reported with the count, for example 3 of 5 pages; if none was scanned, the user is
// asked to put pages in.
bool MainWindowController::reportFeederFault(int page, int pages, int kept)
{
    using Fault = GeneralScanController::ADFFault;
    const Fault fault = theScanController ? theScanController->adfFault() : Fault::None;
    if (fault == Fault::None)
        return false;
    const QString title = Application::processName();
    if (fault == Fault::Empty) {
        if (kept > 0)
            AlertPanel::run(title, format("The document feeder is empty: %d of %d pages were scanned.", {kept, pages}));
        else
            AlertPanel::runInformative(title, Bundle::localizedString("The document feeder is empty."),
                                       Bundle::localizedString("Put the pages into the feeder and scan again."));
        return true;
    }
    // A jam or an open cover: what the scanner said, and what became of the pages before it.
    QString informative = theScanController->failureReason();
    if (kept > 0)
        informative += QLatin1Char('\n') + format("The pages scanned before it (%d) are kept.", {kept});
    AlertPanel::runInformative(title, format("The document feeder stopped at page %d.", {page}), informative);
    return true;
}

// The numbers passed on serve only the feeder message of a last page. For an earlier page in a
// series the caller reports the failure itself, with the real page number and counts.
bool MainWindowController::scanSinglePage(bool lastPage)
{
    return scanPage(lastPage, 1, 1, 0);
}

// lastPage decides two things: which scanner call is used, and who reports a failure. A failed
// last page beeps and shows its alert here. An earlier one just returns false and leaves the
// report to goOnAfterFailedPage, or the user would see two alerts. True says that the page was
// scanned; what deliver answers does not enter into it.
bool MainWindowController::scanPage(bool lastPage, int page, int pages, int kept)
{
    if (!theScanController)
        return false;
    const std::shared_ptr<BitmapImageRep> rep =
        lastPage ? theScanController->scan() : theScanController->scanPageNotLast();
    if (!rep) {
        if (lastPage) {
            if (Application* app = Application::shared())
                app->beep();
            if (!reportFeederFault(page, pages, kept))
                scanFailureAlert(theScanController, Bundle::localizedString("Error scanning image !"));
        }
        return false;
    }
    auto image = std::make_shared<Image>(rep->size());
    image->addRepresentation(rep);
    image->setDataRetained(true);
    if (displayScanPreference())
        showInPreview(image);
    deliver(image);
    return true;
}

// Places the picture where the current scan area lies on the bed. The scanner is not tested for
// null here, as the callers have just scanned with it.
void MainWindowController::showInPreview(const std::shared_ptr<Image>& image)
{
    const QRectF rect = theScanController->scanWindowRect();
    QPointF point(rect.x() * pointsPerInch, rect.y() * pointsPerInch);
    m_scanView->setScanImageToPoint(image, point);
}

// Without an output controller the image goes nowhere and the answer is false. When scans go to a
// file, the answer is that of the save; otherwise the image is handed over and the answer is true.
bool MainWindowController::deliver(const std::shared_ptr<Image>& image)
{
    RepOutputControl* output = outputController();
    if (!output) {
        qWarning("There is no output image manager to take the scan.");
        return false;
    }
    if (scanToFilePreference())
        return output->saveImageFromWindowWithName(image, nullptr, QString());
    output->setNewImage(image);
    return true;
}

void MainWindowController::showOptionPanel(QObject* sender)
{
    if (theScanController)
        theScanController->showOptionPanel(sender);
}

// --- Size read-out
// -------------------------------------------------------------------------------

QString MainWindowController::sizeText(const QRectF& inches, int bitsPerPixel, int resolution)
{
    // In single precision, as the size has always been shown; pixel counts are
    // not rounded first.
    const float r = float(resolution);
    // Width, depth, height and twice the resolution are multiplied to bits, then divided down. 8.5
    // by 11 inches at 24 bits and 300 dpi gives 201,960,000 bits, which is 25,245,000 bytes or
    // about 24,653.3 kB, and is shown as 24.1 MB.
    float bytes = float(inches.width()) * float(bitsPerPixel);
    bytes = bytes * float(inches.height());
    bytes = bytes * r;
    bytes = bytes * r;
    bytes = bytes / bitsPerByte;
    // Exactly 1024 stays in the smaller unit and shows as 1024.0 bytes. Because the comparison is
    // negated, a value that is not a number ends here as well.
    if (!(bytes > bytesPerKilobyte))
        return format("%.1f bytes", {double(bytes)});
    const float kilobytes = bytes / bytesPerKilobyte;
    if (!(kilobytes > bytesPerKilobyte))
        return format("%.1f kB", {double(kilobytes)});
    return format("%.1f MB", {double(kilobytes / bytesPerKilobyte)});
}

// Reads area, depth and resolution from the scanner, so a caller must have set its change there
// before it calls this.
void MainWindowController::calcSize()
{
    if (!theScanController)
        return;
    m_sizeTextField->setText(sizeText(theScanController->scanWindowRect(), theScanController->bitsPerPixel(),
                                      theScanController->resolution()));
}

// --- Selection and preview
// -----------------------------------------------------------------------

QSizeF MainWindowController::bedSize() const
{
    // Before set-up this is the stored size, afterwards the scanner's own answer.
    return theScanController ? theScanController->getMaxScanSize() : m_bedSize;
}

QRectF MainWindowController::selectionToScanWindowRect() const
{
    if (!m_selectionView)
        return QRectF();
    // Negative sizes made positive: the origin moves to the other corner.
    const QRectF r = m_selectionView->getSelectedRect().normalized();
    // The scale factor turns view units into points: they are multiplied by it here and divided by
    // it on the way back in scanWindowRectChanged. The frame height is scaled as well, so that the
    // subtraction below is all in points.
    const float s = m_scanView->scaleFactor();
    const float frameHeight = float(m_scanView->frame().height()) * s;
    const float x = float(r.x()) * s;
    float y = float(r.y()) * s;
    const float w = float(r.width()) * s;
    const float h = float(r.height()) * s;
    // Flipped to the bed's top-left origin; the extra unit is the one the
    // selection adds to its height.
    y = frameHeight - h - y + selectionExtraUnit * s;
    // At scale 1, with a frame 792 high, take a reported selection at x 72 and y 100 that is 144
    // wide and 72 high. y becomes 792 - 72 - 100 + 1 = 621 points, so the area lies 1 inch from
    // the left and 8.625 from the top, 2 inches wide and 1 high.
    const float toInches = 1.0f / pointsPerInch;
    return QRectF(x * toInches, y * toInches, w * toInches, h * toInches);
}

// Only the size text follows here. The scanner gets the area in selectionDidEnd, so the passing
// sizes of a changing selection do not reach it.
void MainWindowController::selectionHasChanged()
{
    if (theGeneralSetControl)
        theGeneralSetControl->setSizeRectText(selectionToScanWindowRect());
}

// Sets the area and reads it back, because the scanner may change it to what it can take. Only
// when the result differs from the drawn rectangle does scanWindowRectChanged draw the selection
// anew; otherwise it is already right.
void MainWindowController::selectionDidEnd()
{
    if (!theScanController || !theGeneralSetControl)
        return;
    const QRectF wanted = selectionToScanWindowRect();
    QRectF rect = wanted;
    theScanController->setScanWindowRect(rect);
    rect = theScanController->scanWindowRect();
    theGeneralSetControl->setScanRect(rect);
    if (rect != wanted)
        scanWindowRectChanged(rect);
    calcSize();
}

// No selection means the whole bed. The selection view itself is not touched here, so the method
// can also give set-up its starting area and finish resetSelectionToAll.
void MainWindowController::selectionHasCleared()
{
    if (!theScanController)
        return;
    QRectF rect(QPointF(0, 0), theScanController->getMaxScanSize());
    theScanController->setScanWindowRect(rect);
    rect = theScanController->scanWindowRect();
    if (theGeneralSetControl)
        theGeneralSetControl->setScanRect(rect);
    calcSize();
}

// Changes rect in place to what the scanner accepted, so that the caller goes on with that value,
// and then brings the settings view, the selection and the size text into line with it. Adjusted
// selections and changes of scale come through here as well.
void MainWindowController::scanWindowRectChanged(QRectF& rect)
{
    if (!theScanController)
        return;
    theScanController->setScanWindowRect(rect);
    rect = theScanController->scanWindowRect();
    if (theGeneralSetControl)
        theGeneralSetControl->setScanRect(rect);
    if (m_selectionView) {
        const QSizeF bed = theScanController->getMaxScanSize();
        // Compared in single precision, the precision the scanner controller keeps its geometry in.
        if (float(rect.width()) == float(bed.width()) && float(rect.height()) == float(bed.height())) {
            // The whole bed shows as no selection.
            m_selectionView->clear();
        } else {
            // The reverse of selectionToScanWindowRect. At scale 1, with a frame 792 high, an area
            // 8.625 inches from the top and 1 inch high gives h = 72 and y = 792 - 72 - 621 + 1 =
            // 100. It is drawn 71 high and reported as 72 again.
            const float toView = pointsPerInch / m_scanView->scaleFactor();
            const float frameHeight = float(m_scanView->frame().height());
            const float h = float(rect.height()) * toView;
            const float y = frameHeight - h - float(rect.y()) * toView + selectionExtraUnit;
            // Drawn one unit lower than the area, as the selection reports one unit more: read back,
            // the selection gives this very scan area again (a click into it changes nothing).
            const float drawnHeight = std::max(h - selectionExtraUnit, 0.0f);
            m_selectionView->setSelectionRect(
                QRectF(float(rect.x()) * toView, y, float(rect.width()) * toView, drawnHeight));
        }
    }
    calcSize();
}

// The scan area in inches stays the same when the preview is zoomed, but its rectangle in view
// units does not. Passing the unchanged area through scanWindowRectChanged draws it at the new
// scale, and then it is scrolled into view.
void MainWindowController::scaleFactorChanged()
{
    // The preview zooms already while set-up installs it; the selection follows
    // once it exists.
    if (!theScanController || !m_selectionView)
        return;
    QRectF rect = theScanController->scanWindowRect();
    scanWindowRectChanged(rect);
    scrollViewToSelectionRect();
}

// Scrolls to the corner of the area with the smallest view coordinates, less a margin. As y counts
// from the bottom, that is the lower left one: at scale 1, with a frame 792 high, an area that
// starts at 2 inches and is 3 high gives y = 792 - 360 = 432 before the margin. Results below zero
// become zero, so an area at the edge asks for no point outside the view.
void MainWindowController::scrollViewToSelectionRect()
{
    if (!theScanController)
        return;
    const QRectF rect = theScanController->scanWindowRect();
    const float s = m_scanView->scaleFactor();
    const float frameHeight = float(m_scanView->frame().height());
    float x = pointsPerInch * float(rect.x()) / s - scrollMargin;
    float y = frameHeight - float(rect.y() + rect.height()) * pointsPerInch / s - scrollMargin;
    x = std::max(x, 0.0f);
    y = std::max(y, 0.0f);
    m_scanView->scrollPoint(QPointF(x, y));
}

void MainWindowController::activateSelectionRectangle(bool on)
{
    if (m_selectionView)
        m_selectionView->setAnimated(on);
}

// Calls selectionHasCleared itself, so the scan area becomes the whole bed even when there is no
// selection view to clear. Select All and the Whole Bed button both end up here.
void MainWindowController::resetSelectionToAll()
{
    if (m_selectionView)
        m_selectionView->clear();
    selectionHasCleared();
}

// Gives up the selection and the picture; resetSelectionToAll alone would leave the picture in the
// preview.
void MainWindowController::clearSelection()
{
    resetSelectionToAll();
    if (m_scanView)
        m_scanView->clearView(this);
}

// --- Units and read-outs
// -------------------------------------------------------------------------

bool MainWindowController::rulerUnitFor(int unit, QString& label, int& rulerUnit)
{
    // Maps the number used in the preferences to the ruler's own unit and its label. An unknown
    // number gives false and leaves both outputs as they were.
    switch (unit) {
    case unitInch:
        label = Bundle::localizedString("inch");
        rulerUnit = RulerView::Inch;
        return true;
    case unitCentimetre:
        label = Bundle::localizedString("cm");
        rulerUnit = RulerView::Centimetre;
        return true;
    case unitPoint:
        label = Bundle::localizedString("pts");
        rulerUnit = RulerView::Point;
        return true;
    case unitFourth:
        label = Bundle::localizedString("oc\u00e9");
        rulerUnit = RulerView::FourthUnit;
        return true;
    default:
        return false;
    }
}

// The lookup comes first, so an unknown unit changes nothing, and the label and both rulers keep
// agreeing.
void MainWindowController::rulerUnitsChangedTo(int unit)
{
    QString label;
    int rulerUnit = 0;
    if (!rulerUnitFor(unit, label, rulerUnit))
        return;
    if (m_rulerUnitsText)
        m_rulerUnitsText->setText(label);
    verRulerView->setUnit(rulerUnit);
    horRulerView->setUnit(rulerUnit);
}

void MainWindowController::settingUnitsChangedTo(int unit)
{
    if (!theGeneralSetControl || !theScanController)
        return;
    // The unit goes first, so that the area, which the scanner gives in inches, is written out
    // again under the new one.
    theGeneralSetControl->settingUnitsChangedTo(unit);
    theGeneralSetControl->setSizeRectText(theScanController->scanWindowRect());
}

// A mode outside the list gives an empty name. The scanner gets the mode before calcSize, which
// asks it for the bits per pixel.
void MainWindowController::scanModeChanged(int mode)
{
    if (!theScanController)
        return;
    m_macroModeText->setText(theScanController->scanModeNames().value(mode));
    theScanController->setScanMode(mode);
    calcSize();
}

// The scanner gets the value before calcSize reads it back. The resolution counts twice in the
// size, so going from 300 to 600 dpi makes the figure four times as large.
void MainWindowController::resolutionChanged(int dpi)
{
    if (!theScanController)
        return;
    theScanController->setResolution(dpi);
    m_macroResolutionText->setText(QString::number(dpi));
    calcSize();
}

// Shows the resolution and mode that the next preview will use, which come from the preferences
// and not from the current scan settings.
void MainWindowController::previewSettingsChanged()
{
    if (!theScanController)
        return;
    m_previewSettingsText->setText(
        previewSettingsTextFor(previewResolutionPreference(),
                               theScanController->scanModeNames().value(previewScanModePreference())));
}

QString MainWindowController::previewSettingsTextFor(int dpi, const QString& modeName)
{
    return format("%d dpi, %@", {dpi, modeName.left(previewModeNameLength)});
}

// --- Macros and expert mode
// ----------------------------------------------------------------------

QString MainWindowController::macroImageNameFor(const QString& modeName)
{
    // Each space becomes an underscore: Black White leads to Icon_Black_White, and two spaces in a
    // row give two underscores.
    return QStringLiteral("Icon_") + modeName.split(QLatin1Char(' ')).join(QLatin1Char('_'));
}

// Fills the whole row of buttons anew, whichever macro changed. Without preferences every slot
// gets an empty table and so counts as not stored.
void MainWindowController::macrosDidChange(QObject* sender)
{
    Q_UNUSED(sender);
    if (!theScanController)
        return;
    const PrefController* prefs = preferences();
    for (int i = 0; i < macroCount; ++i) {
        QAbstractButton* button = m_macroButtons->button(i);
        if (!button)
            continue;
        const SettingTable table = prefs ? prefs->macros()[std::size_t(i)] : SettingTable();
        const QString name = table.stringValueForKey(macroNameKey);
        // Limited to the scanner's highest mode and then raised to at least 0: with a highest mode
        // of 4, a stored 9 is shown as 4 and a stored -1 as 0. This affects only the tool tip and
        // the picture; the stored macro is not changed.
        int mode = std::min(table.intValueForKey(modeKey), theScanController->maxScanMode());
        // A negative mode (an edited macro file) is taken as mode 0, as the
        // settings take it.
        mode = std::max(mode, 0);
        const QString modeName = theScanController->scanModeNames().value(mode);
        // A stored macro shows its name, even an empty one, and can be applied; only a slot with
        // nothing stored at all is shown as an empty, disabled button.
        const bool defined = !table.dictionary().isEmpty();
        button->setText(defined ? name : format("Macro %d", {i + 1}));
        button->setToolTip(defined ? modeName : Bundle::localizedString("No macro stored"));
        // An empty slot keeps the room of a picture, so that all six names line up.
        button->setIcon(defined ? iconOf(Image::imageNamed(macroImageNameFor(modeName))) : emptySlotIcon(button));
        button->setEnabled(defined);
    }
    m_extensionBox->update();
}

void MainWindowController::pressedMacro(int tag)
{
    setMacroNr(tag);
}

// The button clicks and the service requests both come here. The range is tested before the
// lookup, because the number serves as an index into the stored macros, and without preferences
// there are none to apply.
void MainWindowController::setMacroNr(int macro)
{
    const PrefController* prefs = preferences();
    if (macro < 0 || macro >= macroCount || !theScanController || !theGeneralSetControl || !prefs)
        return;
    // An empty macro (nothing stored, or what was stored could not be used) changes nothing.
    if (!prefs->macroController()->isDefined(macro))
        return;
    SettingTable table = prefs->macros()[std::size_t(macro)];
    theGeneralSetControl->reloadFromTable(table);
    theScanController->loadOptionSettingsFrom(table);
}

// Swaps the contents of the box and the panel. There is work to do in two cases: expert mode is
// wanted while the box shows the macros, or it is switched off while the box does not show them.
// Otherwise the box already has the right view, so repeated calls do no harm.
void MainWindowController::setExpertMode(bool on)
{
    QWidget* boxView = MainWindow::contentViewOf(m_extensionBox);
    const bool showsMacros = boxView == m_macroContentView;
    if (on != showsMacros)
        return;
    QWidget* panelView = MainWindow::contentViewOf(m_extensionPanel);
    // Both sides are emptied before either is filled, so that neither container holds two views on
    // the way. boxView and panelView keep track of the views in between, and their old parents
    // still own them.
    MainWindow::setContentView(m_extensionBox, nullptr);
    MainWindow::setContentView(m_extensionPanel, nullptr);
    MainWindow::setContentView(m_extensionBox, panelView);
    MainWindow::setContentView(m_extensionPanel, boxView);
    m_extensionBox->setTitle(Bundle::localizedString(on ? "Expert Settings" : "Macros"));
    m_extensionPanel->setWindowTitle(Bundle::localizedString(on ? "Macros" : "Expert Settings"));
    if (m_extensionPanel->isVisible())
        m_extensionPanel->repaint();
    myWindow->repaint();
}

// --- Services
// ------------------------------------------------------------------------------------

bool MainWindowController::performService(const QString& message, Pasteboard& pboard, const QString& userData,
                                          QString& error)
{
    // An empty error stands for success at the end, so a text left over from the caller must go
    // first.
    error.clear();
    if (message != scanSelectionMessage) {
        error = Bundle::localizedString("Error: couldn't scan image.");
        return false;
    }
    scanSelectionUserDataError(pboard, userData, error);
    return error.isEmpty();
}

void MainWindowController::scanSelectionUserDataError(Pasteboard& pboard, const QString& userData,
                                                      QString& error)
{
    // The program stays as it is on screen: a hidden program shows no progress
    // panel, and the driver takes a scan without one as stopped by the user.
    const quint64 alertsBefore = AlertPanel::shownAlertCount();
    // No user data or "-1": the current settings. Anything else must name a stored macro, 0 to 5,
    // or nothing is scanned: a scan with other settings than the caller asked for is no answer.
    if (!userData.isEmpty() && userData != QLatin1String("-1")) {
        // toInt puts up with blanks around the number, so the comparison with the trimmed text is
        // what refuses them. 3 is taken if slot 3 is stored, while 6 is out of range and refused.
        bool isNumber = false;
        const int macro = userData.toInt(&isNumber);
        const PrefController* prefs = preferences();
        if (!isNumber || userData.trimmed() != userData || macro < 0 || macro >= macroCount || !prefs ||
            !prefs->macroController()->isDefined(macro)) {
            error = format("There is no scan preset \"%@\".", {userData});
            qWarning().noquote() << QStringLiteral("A service request asked for the scan preset \"%1\", which "
                                                   "does not exist; nothing was scanned.")
                                        .arg(userData);
            return;
        }
        // The preset replaces the current settings just as a click on its button would, and it
        // stays in force after the scan.
        setMacroNr(macro);
    }
    if (myWindow->writeSelectionToPasteboardTypes(pboard, {Pasteboard::TIFFPboardType}))
        return;
    // The caller learns what the user was shown: the driver's alert says why the scan stopped;
    // without an alert, the reason the driver noted.
    error = Bundle::localizedString("Error: couldn't scan image.");
    // Only alerts shown since the count taken at the start belong to this request; earlier ones
    // would give the caller a wrong reason.
    const QList<AlertRecord> shown = AlertPanel::alertsShownSince(alertsBefore);
    for (const AlertRecord& alert : shown)
        error += QLatin1Char('\n') + alert.fullText();
    if (shown.isEmpty()) {
        if (const QString reason = theScanController ? theScanController->failureReason() : QString();
            !reason.isEmpty())
            error += QLatin1Char('\n') + reason;
    }
}

// --- The window
// ----------------------------------------------------------------------------------

bool MainWindowController::windowShouldClose(QWidget* window)
{
    Q_UNUSED(window);
    if (Application* app = Application::shared())
        app->performDeferred(nullptr, [app] { app->terminate(nullptr); });
    // False in every case, also without an application: the window does not close by itself.
    return false;
}

// Posted without a sender object, so observers can go only by the name.
void MainWindowController::windowDidBecomeMain()
{
    NotificationCenter::defaultCenter()->postNotificationName(controllerActivatedNotification, nullptr);
}
