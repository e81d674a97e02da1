#include "app/shell/AppController.h"

#include "app/filter/FilterBundle.h"
#include "app/filter/FilterControl.h"
#include "app/foundation/GeneralMethods.h"
#include "app/mainwindow/MainWindow.h"
#include "app/mainwindow/MainWindowController.h"
#include "app/output/ImageMenu.h"
#include "app/shell/ImageRecovery.h"
#include "app/output/OutputControl.h"
#include "app/output/RepOutputControl.h"
#include "app/output/RepWindow.h"
#include "app/prefs/PrefController.h"
#include "app/prefs/PrefMacroController.h"
#include "app/prefs/MultiDocController.h"
#include "app/scanner/GeneralScanController.h"
#include "app/scanner/ScannerFinder.h"
#include "app/scsi/SCSIScannerGeneral.h"
#include "app/shell/InfoPanelController.h"
#include "app/shell/RecoveryPanel.h"
#include "platform/app/AlertPanel.h"
#include "platform/aspi/AspiLayer.h"
#include "platform/app/Application.h"
#include "platform/app/OpenPanel.h"
#include "platform/bundle/Bundle.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/image/BitmapImageRep.h"
#include "platform/image/Image.h"
#include "platform/notify/NotificationCenter.h"
#include "platform/pasteboard/ServicesBridge.h"
#include "platform/workspace/Workspace.h"

#include <QAction>
#include <QApplication>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMetaObject>
#include <QPixmap>
#include <algorithm>
#include <array>
#include <cstdint>

const QString AppController::versionKey = QStringLiteral("Version");
const QString AppController::scannerDeviceKey = QStringLiteral("ScannerDevice");
const QString AppController::writeDefaultsNotification = QStringLiteral("VQMWriteDefaults");
// Posted by the workspace layer when the machine is about to power off.
const QString AppController::workspaceWillPowerOffNotification = Workspace::WillPowerOffNotification;

namespace {

// The standard inquiry data the search reads: peripheral device type in bits 0-4 of byte 0, the
// vendor identification in bytes 8-15 and the product identification in bytes 16-31.
constexpr int inquiryLength = 36;
constexpr std::uint8_t deviceTypeMask = 0x1F;
constexpr int vendorOffset = 8;
constexpr int vendorLength = 8;
constexpr int productOffset = 16;
constexpr int productLength = 16;
constexpr int deviceTypeProcessor = 3;
constexpr int deviceTypeScanner = 6;
constexpr quint8 logicalUnit = 0;
constexpr int targetByteMask = 0xFF;

// The selection panel bundle is missing: the search goes on as with one scanner.
constexpr int noSelectionPanel = -2;

const QString bundleType = QStringLiteral("bundle");
const QString selectionPanelBundle = QStringLiteral("Targetpick");
const QString selectionPanelClass = QStringLiteral("TargetpickController");
const QString imageFileScannerBundle = QStringLiteral("Mockimage");
const QString imageFileScannerClass = QStringLiteral("DummyScanController");
const QString runningIconName = QStringLiteral("IconRunning");
const QString filterPanelVisibleKey = QStringLiteral("FilterPanelIsVisible");
const QString multiDocPanelVisibleKey = QStringLiteral("MultiDocPanelIsVisible");
// The pasteboard types offered to the Services menu: TIFF, then strings.
const QString tiffPasteboardType = QStringLiteral("image/tiff");
const QString stringPasteboardType = QStringLiteral("text/plain");
// The files the Open panel offers, and the extensions handed-over files are told apart by.
const QStringList openFileTypes = {QStringLiteral("tiff"), QStringLiteral("tif"), QStringLiteral("fax")};
const QString faxExtension = QStringLiteral("fax");
const QString tiffExtensionPrefix = QStringLiteral("tif");
const QString filterDocumentExtension = QStringLiteral("pictofilter");
// Pixel formats an opened page may have: bits per pixel without alpha, and with alpha.
constexpr int lineArtBits = 1;
constexpr int greyBits = 8;
constexpr int colourBits = 24;
constexpr int colourWithAlphaBits = 32;
const QString quitActionName = QStringLiteral("quitAction");

// Whether anything is connected to an action's triggered or toggled signal, besides the menus
// and menu bars that show it (each connects to triggered). QObject::receivers is protected; a
// pointer to it taken through a subclass that makes it public may be called on any QObject.
struct SignalProbe : QObject {
    using QObject::receivers;
};

bool hasTarget(const QAction* action)
{
    // A submenu, and a switch whose state is read where it applies, need no receiver.
    if (action->menu() || action->isCheckable())
        return true;
    int shownIn = 0;
    for (const QObject* object : action->associatedObjects()) {
        if (qobject_cast<const QMenu*>(object) || qobject_cast<const QMenuBar*>(object))
            ++shownIn;
    }
    const auto receivers = &SignalProbe::receivers;
    return (action->*receivers)(SIGNAL(triggered(bool))) > shownIn || (action->*receivers)(SIGNAL(toggled(bool))) > 0;
}

// The vendor and product identifications as the scanner sends them: 8-bit text, read as Latin-1
// so that every byte stays one character (row 3 of the driver table depends on it).
QString inquiryText(const std::array<std::uint8_t, inquiryLength>& data, int offset, int length)
{
    return QString::fromLatin1(reinterpret_cast<const char*>(data.data()) + offset, length);
}

// A prefix of the driver table that may be translated in a string table of the main bundle.
QString localizedPrefix(const QString& key, const QString& table)
{
    return Bundle::localizedString(key, table);
}

} // namespace

AppController::AppController(int startupSeconds) : m_startupSeconds(std::max(0, startupSeconds)) {}

AppController::~AppController()
{
    // The windows close before the recovery store goes, which drops their copies; a controller
    // that was never terminated in order (a test) leaves nothing to recover.
    filterController_.reset();
    theOutputController.reset();
    m_recovery.reset();
}

AppController* AppController::applicationDelegate()
{
    Application* app = Application::shared();
    return app ? dynamic_cast<AppController*>(app->delegate()) : nullptr;
}

QString AppController::appVersion()
{
    return QStringLiteral("3.0beta1");
}

std::vector<ScannerType> AppController::driverTable()
{
    // Row 3's vendor is twelve bytes, "Oc", 0xDD, " Graphics". The key is their Latin-1 reading,
    // U+00DD for the byte 0xDD, the form in which the search reads vendor identifications; a
    // string table writes that key as "Oc\u00DD Graphics" in UTF-8. Vendor identifications are
    // eight bytes long, so only a translated prefix of at most eight characters can match one.
    static const char bristoKey[] = "Oc\xDD Graphics";
    return {
        {QStringLiteral("HP"), QStringLiteral("Wexa"), QStringLiteral("WexaScanController"), 1},
        {QStringLiteral("AGFA"), QStringLiteral("Tolvo"), QStringLiteral("TolvoScanController"), 1},
        {localizedPrefix(QStringLiteral("UMAX"), QStringLiteral("KrennHsd")), QStringLiteral("Krenn"),
         QStringLiteral("KrennScanController"), 1},
        {localizedPrefix(QString::fromLatin1(bristoKey, sizeof bristoKey - 1), QStringLiteral("Bristo")),
         QStringLiteral("Bristo"), QStringLiteral("BristoScanController"), 1},
        {QStringLiteral("XRS"), QStringLiteral("Dalmo"), QStringLiteral("DalmoScanController"), 0},
        {localizedPrefix(QStringLiteral("EPSON"), QStringLiteral("Fenwa")), QStringLiteral("Fenwa"),
         QStringLiteral("FenwaScanController"), 1},
        {localizedPrefix(QStringLiteral("Nikon"), QStringLiteral("Gorsi")), QStringLiteral("Gorsi"),
         QStringLiteral("GorsiScanController"), 1},
        {localizedPrefix(QStringLiteral("RICOH"), QStringLiteral("Halvi")), QStringLiteral("Halvi"),
         QStringLiteral("HalviScanController"), 1},
        {localizedPrefix(QStringLiteral("INFOSYS"), QStringLiteral("Jorim")), QStringLiteral("Jorim"),
         QStringLiteral("JorimScanController"), 1},
        {QStringLiteral("CANON"), QStringLiteral("Lupra"), QStringLiteral("LupraScanController"), 1},
    };
}

std::vector<AppController::DeviceBundle> AppController::deviceBundleTable()
{
    return {
        {QStringLiteral("SaneBridge"), QStringLiteral("SaneDeviceFinder"), QStringLiteral("SaneScanController")},
    };
}

QString AppController::deviceTypeName(int type)
{
    static const char* const names[] = {
        "Hard Disc", "Tape",           "Printer",       "Processor Box",     "WORM",    "CD-ROM",
        "Scanner",   "Optical Medium", "Media Changer", "Communication Box", "Unknown",
    };
    constexpr int unknown = int(std::size(names)) - 1;
    const int index = type >= 0 && type < unknown ? type : unknown;
    return QString::fromLatin1(names[index]);
}

void AppController::applicationWillFinishLaunching(Application* app)
{
    Q_UNUSED(app);
    // At once: service requests that come during start-up wait for it instead of failing.
    ServicesBridge::shared()->claimName();
    // Settings that cannot be written would be lost at quit without a word: the user is told once.
    UserDefaults::setWriteFailureHandler(&AppController::reportSettingsNotWritable);
    // Power-off (logind, SIGTERM) and SIGINT end the program in order from now on.
    Workspace::shared()->startWatchingPowerOff();
    // The objects of the main interface: the main window with its controller, shown at set-up.
    if (!theMainWindowController)
        theMainWindowController = std::make_unique<MainWindowController>();
    startUpOn(true);
}

void AppController::applicationDidFinishLaunching(Application* app)
{
    Q_UNUSED(app);
    QString vendor;
    const std::vector<ScannerType> scannerTypes = driverTable();

    checkDatabase();

    m_servicesSendTypes = {tiffPasteboardType, stringPasteboardType};
    ServicesBridge::shared()->registerServicesMenuSendTypesReturnTypes(m_servicesSendTypes, {});

    if (m_startUpControl)
        m_startUpControl->setStatusText(Bundle::localizedString("Looking for scanners..."));
    bool retry = false;
    for (;;) {
        int target = getTargetAndVendorScannerTypesCheckAll(vendor, scannerTypes, retry);
        redisplayStartupPanel();
        if (target >= targetCount) {
            const OtherScanner& other = m_otherScanners.at(std::size_t(target - targetCount));
            theScanController = scanControllerForOther(other);
            if (theScanController) {
                // Kept at once: the choice is worth keeping even if this run does not end well.
                UserDefaults::standardUserDefaults().setObjectForKey(other.device, scannerDeviceKey);
                UserDefaults::standardUserDefaults().synchronize();
            } else
                target = -1;
        } else if (target >= 0) {
            const auto row = std::find_if(scannerTypes.begin(), scannerTypes.end(),
                                          [&vendor](const ScannerType& t) { return t.matches(vendor); });
            if (row != scannerTypes.end())
                theScanController = scanControllerFromBundle(row->bundleName, row->className, target);
            if (theScanController)
                UserDefaults::standardUserDefaults().removeObjectForKey(scannerDeviceKey);
            if (!theScanController)
                target = -1;
        }
        redisplayStartupPanel();
        if (target >= 0)
            break;

        const int answer =
            AlertPanel::run(Application::processName(), Bundle::localizedString("No Scanner Found, Retry ?"),
                            Bundle::localizedString("Yes"), Bundle::localizedString("Quit"),
                            Bundle::localizedString("Continue"));
        redisplayStartupPanel();
        if (answer == AlertDefaultReturn) {
            retry = true;
            continue;
        }
        if (answer == AlertErrorReturn) {
            // Without a panel nobody can answer: searching again would never end.
            qWarning("The scanner search cannot ask what to do; the program ends.");
        }
        if (answer == AlertAlternateReturn || answer == AlertErrorReturn) {
            printSCSIDebugs();
            terminateApplication();
            return;
        }
        if (answer == AlertOtherReturn) {
            const Bundle* main = Bundle::mainBundle();
            if (!main || main->pathForResourceOfType(imageFileScannerBundle, bundleType).isEmpty()) {
                qWarning().noquote() << QStringLiteral("%1.bundle not found").arg(imageFileScannerBundle);
                terminateApplication();
                return;
            }
            theScanController = scanControllerFromBundle(imageFileScannerBundle, imageFileScannerClass,
                                                         imageFileScannerTarget);
            break;
        }
        // Any other answer: search once more.
    }

    readDefaults();

    // The preferences, with the preview settings and the macros the main window needs.
    thePrefController = std::make_unique<PrefController>(theScanController.get(), uniqueScannerName());
    // Not present yet, created here once they exist: the print margins
    // (all 0) and the image saver menu.
    // The output manager (a file handed over at launch may have made it already), and the image
    // commands in the main window's menus.
    createOutputController();
    theOutputController->setShouldBecomeKey(thePrefController->makeRepKey());
    // The multi-page settings, which the scan pipeline asks before every scan.
    if (!theMultiDocController)
        theMultiDocController = std::make_unique<MultiDocController>(theScanController.get());
    if (QMainWindow* main = mainWindow()) {
        m_imageMenu->extendMenuBar(main->menuBar());
        addFiltersMenu(main->menuBar());
        addHelpMenu(main->menuBar());
        validateMenusOf(main->menuBar());
    }

    if (theMainWindowController) {
        theMainWindowController->setupForScanControl(theScanController.get());
        QAction* preferences = theMainWindowController->window()->preferencesAction();
        connect(preferences, &QAction::triggered, this, [this, preferences] { showPreferencesPanel(preferences); });
    }
    // Other programs find the presets of this run as service entries.
    thePrefController->macroController()->announceServicesIfChanged();

    // The workspace layer posts this notification when the machine powers off.
    NotificationCenter::defaultCenter()->addObserver(this, workspaceWillPowerOffNotification,
                                                     &AppController::powerOff);

    displayRunningAppIcon();

    if (theMainWindowController)
        theMainWindowController->activateSelectionRectangle(true);

    startUpOn(false);
    UserDefaults::standardUserDefaults().checkWritable();
    // The images a crash left behind, once the program is up.
    if (Application* application = Application::shared())
        application->performWhenNotModal(this, [this] { offerRecovery(); });

    if (theMainWindowController &&
        !ServicesBridge::shared()->setServicesProvider(theMainWindowController.get()))
        qInfo("The services are not offered: there is no session bus, or another Pictorin serves them.");
}

void AppController::applicationDidBecomeActive(Application* app)
{
    Q_UNUSED(app);
    if (theMainWindowController)
        theMainWindowController->activateSelectionRectangle(true);
}

void AppController::applicationDidResignActive(Application* app)
{
    Q_UNUSED(app);
    if (theMainWindowController)
        theMainWindowController->activateSelectionRectangle(false);
}

QMainWindow* AppController::mainWindow() const
{
    return theMainWindowController ? theMainWindowController->window() : nullptr;
}

bool AppController::applicationShouldTerminate(Application* app)
{
    Q_UNUSED(app);
    // Unsaved images first: the user may still keep the program running.
    if (theOutputController && !theOutputController->freeDevelopImagesForPowerDown(false))
        return false;
    doTerminate();
    return true;
}

void AppController::startUpOn(bool on)
{
    if (on) {
        if (m_startUpControl)
            return;
        m_startUpControl = std::make_unique<InfoPanelController>();
        m_startUpControl->initForStartup();
        m_startUpControl->startup(m_startupSeconds);
        // A driver waiting for its scanner (a lamp warming up) says so on the panel; the panel
        // stops listening when it is told to close.
        InfoPanelController* panel = m_startUpControl.get();
        NotificationCenter::defaultCenter()->addObserver(
            panel, GeneralScanController::ScannerStatusTextNotification, [panel](const Notification& n) {
                panel->setStatusText(n.userInfo().value(QStringLiteral("Text")).toString());
            });
        return;
    }
    if (!m_startUpControl || m_startUpControl->isClosePending())
        return;
    InfoPanelController* panel = m_startUpControl.get();
    connect(panel, &InfoPanelController::startupPanelClosed, this, [this, panel] {
        // Released after the signal has returned into the panel's code.
        if (m_startUpControl.get() == panel)
            m_startUpControl.release()->deleteLater();
    });
    panel->stopStartup();
}

void AppController::redisplayStartupPanel()
{
    if (m_startUpControl)
        m_startUpControl->redisplayWindow();
}

void AppController::checkDatabase()
{
    UserDefaults& defaults = UserDefaults::standardUserDefaults();
    const QString stored = defaults.stringForKey(versionKey);
    if (stored.isNull() || stored == appVersion())
        return;
    const int answer = AlertPanel::run(Bundle::localizedString("New Pictorin Release"),
                                       Bundle::localizedString("Delete old default values ?"),
                                       Bundle::localizedString("Ok"), Bundle::localizedString("Cancel"));
    if (answer == AlertDefaultReturn)
        defaults.removePersistentDomainForName(UserDefaults::processName());
    redisplayStartupPanel();
}

int AppController::getTargetAndVendorScannerTypesCheckAll(QString& vendor,
                                                          const std::vector<ScannerType>& types,
                                                          bool checkAll)
{
    Q_UNUSED(checkAll); // every enabled row is tested on every search
    QStringList vendors;
    int matches = 0;

    auto scsi = std::make_unique<SCSIScannerGeneral>();
    if (!scsi->init()) {
        // The console has the details too; the user is told what is wrong with the bus here.
        AlertPanel::runInformative(Application::processName(),
                                   Bundle::localizedString("Can't initialize ASPI-Driver !"),
                                   AspiLayer::unavailableReason(), QString());
        return -1;
    }
    scsi->setInquiryBufferLenght(inquiryLength);
    for (int target = firstTarget; target <= lastTarget; ++target) {
        std::array<std::uint8_t, inquiryLength> data{};
        QString entry;
        if (scsi->setTargetAndLun(std::uint8_t(target), logicalUnit) >= 0 &&
            scsi->inquiry(data.data()) >= 0) {
            const int type = data[0] & deviceTypeMask;
            if (type == deviceTypeScanner || type == deviceTypeProcessor) {
                const QString id = inquiryText(data, vendorOffset, vendorLength);
                const auto row = std::find_if(types.begin(), types.end(),
                                              [&id](const ScannerType& t) { return t.matches(id); });
                if (row != types.end()) {
                    entry = row->vendorPrefix;
                    ++matches;
                    // Which scanner sits where, whatever the transport.
                    const SRB_HAInquiry& ha = scsi->hostAdapterInquiry();
                    qInfo().noquote()
                        << QStringLiteral("SCSI: found the scanner \"%1\" \"%2\" at host adapter %3 (%4, %5), "
                                          "target %6")
                               .arg(inquiryText(data, vendorOffset, vendorLength).trimmed(),
                                    inquiryText(data, productOffset, productLength).trimmed(),
                                    QString::number(scsi->fileDesc().adapter_nr),
                                    QString::fromLatin1(ha.HA_ManagerId, qstrnlen(ha.HA_ManagerId, ASPI_NAME_LEN)),
                                    QString::fromLatin1(ha.HA_Identifier, qstrnlen(ha.HA_Identifier, ASPI_NAME_LEN)),
                                    QString::number(target));
                }
            }
        }
        vendors.append(entry);
    }
    // The device files of the scanners our own drivers take, which other libraries must leave.
    QStringList claimed;
    const int adapter = scsi->fileDesc().adapter_nr;
    for (int target = firstTarget; target <= lastTarget; ++target) {
        if (!vendors.at(target).isEmpty()) {
            const QString path = AspiLayer::devicePath(adapter, target, logicalUnit);
            if (!path.isEmpty())
                claimed.append(path);
        }
    }
    scsi.reset();

    findOtherScanners(claimed);
    int preselected = -1;
    const QString remembered = UserDefaults::standardUserDefaults().stringForKey(scannerDeviceKey);
    for (std::size_t i = 0; i < m_otherScanners.size(); ++i) {
        const OtherScanner& other = m_otherScanners[i];
        vendors.append(other.label + QLatin1Char('\t') + other.place);
        if (!remembered.isEmpty() && other.device == remembered)
            preselected = targetCount + int(i);
    }
    const int found = matches + int(m_otherScanners.size());
    // Without a remembered device the SCSI scanner with the highest target, as always.
    for (int target = firstTarget; preselected < 0 && target <= lastTarget; ++target) {
        if (!vendors.at(lastTarget - target).isEmpty())
            preselected = lastTarget - target;
    }

    if (found >= 2) {
        const int chosen = runSelectionPanel(vendors, preselected);
        if (chosen != noSelectionPanel) {
            if (chosen < 0)
                return -1;
            if (chosen >= targetCount && chosen < vendors.size())
                return chosen;
            if (chosen >= vendors.size()) {
                qWarning("The scanner selection answered target %d, which was not offered.", chosen);
                return -1;
            }
            vendor = vendors.at(chosen);
            return chosen;
        }
    }
    if (found >= 1) {
        const auto first =
            std::find_if(vendors.begin(), vendors.end(), [](const QString& s) { return !s.isEmpty(); });
        const int index = int(first - vendors.begin());
        if (index < targetCount)
            vendor = *first;
        return index;
    }
    return -1;
}

void AppController::findOtherScanners(const QStringList& claimed)
{
    m_otherScanners.clear();
    Bundle* main = Bundle::mainBundle();
    for (const DeviceBundle& row : deviceBundleTable()) {
        const QString path = main ? main->pathForResourceOfType(row.bundleName, bundleType) : QString();
        if (path.isEmpty())
            continue;
        Bundle* bundle = Bundle::bundleWithPath(path);
        std::unique_ptr<ScannerFinder> finder =
            bundle ? bundle->createInstance<ScannerFinder>(row.finderClass) : nullptr;
        if (!finder) {
            qWarning().noquote() << QStringLiteral("%1.bundle cannot be used; its scanners are not searched")
                                        .arg(row.bundleName);
            continue;
        }
        for (const ScannerFinder::Found& f : finder->findScanners(claimed))
            m_otherScanners.push_back({row, f.device, f.label, f.place});
        redisplayStartupPanel();
    }
}

std::unique_ptr<GeneralScanController> AppController::scanControllerForOther(const OtherScanner& other)
{
    Bundle* main = Bundle::mainBundle();
    const QString path = main ? main->pathForResourceOfType(other.bundle.bundleName, bundleType) : QString();
    Bundle* bundle = path.isEmpty() ? nullptr : Bundle::bundleWithPath(path);
    std::unique_ptr<GeneralScanController> controller =
        bundle ? bundle->createInstance<GeneralScanController>(other.bundle.controllerClass) : nullptr;
    if (!controller) {
        qWarning().noquote() << QStringLiteral("%1.bundle has no scanner controller %2")
                                    .arg(other.bundle.bundleName, other.bundle.controllerClass);
        return nullptr;
    }
    if (!controller->initForDevice(other.device))
        return nullptr;
    qInfo().noquote() << QStringLiteral("Using the scanner \"%1\" (%2)").arg(other.label, other.device);
    return controller;
}

int AppController::runSelectionPanel(const QStringList& vendors, int preselected)
{
    Bundle* main = Bundle::mainBundle();
    const QString path = main ? main->pathForResourceOfType(selectionPanelBundle, bundleType) : QString();
    if (path.isEmpty())
        return noSelectionPanel;
    Bundle* bundle = Bundle::bundleWithPath(path);
    std::unique_ptr<QObject> panel = bundle ? bundle->createInstance<QObject>(selectionPanelClass) : nullptr;
    if (panel && preselected >= 0)
        panel->setProperty("preselectedIndex", preselected);
    int chosen = -1;
    if (!panel || !QMetaObject::invokeMethod(panel.get(), "runModalScannerVendors", Qt::DirectConnection,
                                             Q_RETURN_ARG(int, chosen), Q_ARG(QStringList, vendors))) {
        qWarning().noquote()
            << QStringLiteral("%1 offers no %2::runModalScannerVendors").arg(path, selectionPanelClass);
        return noSelectionPanel;
    }
    panel.reset();
    redisplayStartupPanel();
    return chosen;
}

std::unique_ptr<GeneralScanController>
AppController::scanControllerFromBundle(const QString& bundleName, const QString& className, int target)
{
    Bundle* main = Bundle::mainBundle();
    const QString path = main ? main->pathForResourceOfType(bundleName, bundleType) : QString();
    if (path.isEmpty()) {
        qWarning().noquote() << QStringLiteral("%1.bundle not found").arg(bundleName);
        return nullptr;
    }
    Bundle* bundle = Bundle::bundleWithPath(path);
    std::unique_ptr<GeneralScanController> controller =
        bundle ? bundle->createInstance<GeneralScanController>(className) : nullptr;
    if (!controller) {
        qWarning().noquote()
            << QStringLiteral("%1.bundle has no scanner controller %2").arg(bundleName, className);
        return nullptr;
    }
    if (!controller->initForTarget(quint8(target & targetByteMask)))
        return nullptr;
    return controller;
}

void AppController::readDefaults()
{
    UserDefaults& defaults = UserDefaults::standardUserDefaults();
    Application* app = Application::shared();
    if (!app)
        return;
    if (defaults.boolForKey(filterPanelVisibleKey))
        app->performDeferred(this, [this] { showFilterPanel(this); });
    if (defaults.boolForKey(multiDocPanelVisibleKey))
        app->performDeferred(this, [this] { showMultiDocPanel(this); });
}

void AppController::printSCSIDebugs()
{
    auto scsi = std::make_unique<SCSIScannerGeneral>();
    if (!scsi->init()) {
        qWarning("Can't initialize SCSI device !");
        return;
    }
    scsi->setInquiryBufferLenght(inquiryLength);
    for (int target = firstTarget; target <= lastTarget; ++target) {
        if (scsi->setTargetAndLun(std::uint8_t(target), logicalUnit) < 0) {
            qInfo("SCSI-Target %d : Can't access", target);
            continue;
        }
        std::array<std::uint8_t, inquiryLength> data{};
        const int result = scsi->inquiry(data.data());
        if (result < 0) {
            if (result == SCSIScannerGeneral::selectionTimedOut)
                qInfo("SCSI-Target %d : Does not respond", target);
            else
                qInfo("SCSI-Target %d : Can't inquire", target);
            continue;
        }
        qInfo().noquote() << QStringLiteral("SCSI-Target %1 is a %2")
                                 .arg(target)
                                 .arg(deviceTypeName(data[0] & deviceTypeMask));
        qInfo().noquote() << QStringLiteral("      Vendor:\"%1\" ProductId:\"%2\"")
                                 .arg(inquiryText(data, vendorOffset, vendorLength),
                                      inquiryText(data, productOffset, productLength));
    }
}

void AppController::displayRunningAppIcon()
{
    const Bundle* main = Bundle::mainBundle();
    const QString path =
        main ? main->pathForResourceOfType(runningIconName, QStringLiteral("tiff")) : QString();
    if (path.isEmpty())
        return;
    const std::unique_ptr<Image> image = Image::imageWithContentsOfFile(path);
    if (!image || image->pageCount() == 0)
        return;
    const QImage picture = image->pages().constFirst()->toQImage();
    if (!picture.isNull())
        QApplication::setWindowIcon(QIcon(QPixmap::fromImage(picture)));
}

QString AppController::uniqueScannerName() const
{
    return theScanController ? theScanController->scannerName() : QString();
}

void AppController::showInfoPanel(QObject* sender)
{
    if (!theInfoPanelController)
        theInfoPanelController = std::make_unique<InfoPanelController>();
    theInfoPanelController->makeKeyAndOrderFront(sender);
}

void AppController::showPreferencesPanel(QObject* sender)
{
    if (thePrefController)
        thePrefController->makeKeyAndOrderFront(sender);
}

void AppController::showFilterPanel(QObject* sender)
{
    if (!filterController_) {
        createOutputController();
        filterController_ = std::make_unique<FilterControl>(theOutputController.get());
    }
    filterController_->makeKeyAndOrderFront(sender == this ? nullptr : sender);
}

void AppController::addFiltersMenu(QMenuBar* bar)
{
    if (!bar)
        return;
    if (!m_filterPanelAction) {
        // One set of actions for every menu bar: the panel and one item per filter found.
        m_filterPanelAction = new QAction(Bundle::localizedString(QStringLiteral("Filter Panel...")), this);
        m_filterPanelAction->setObjectName(QStringLiteral("filterPanelAction"));
        connect(m_filterPanelAction, &QAction::triggered, this, [this] { showFilterPanel(m_filterPanelAction); });
        const QStringList names = FilterControl::availableFilterNames();
        for (int i = 0; i < names.size(); ++i) {
            auto* action = new QAction(names.at(i), this);
            connect(action, &QAction::triggered, this, [this, name = names.at(i)] {
                showFilterPanel(m_filterPanelAction);
                // The panel leaves out bundles that cannot be used, so the item finds its filter by name.
                for (int n = 0; n < filterController_->filterCount(); ++n) {
                    if (filterController_->filterBundleAt(n)->bundleName() + QStringLiteral(" Filter") == name)
                        filterController_->showFilter(n);
                }
            });
            m_filterActions.push_back(action);
        }
    }
    QMenu* menu = bar->addMenu(Bundle::localizedString(QStringLiteral("Fi&lters")));
    menu->setObjectName(QStringLiteral("filtersMenu"));
    menu->addAction(m_filterPanelAction);
    if (!m_filterActions.empty())
        menu->addSeparator();
    for (QAction* action : m_filterActions)
        menu->addAction(action);
}

void AppController::showMultiDocPanel(QObject* sender)
{
    if (!theMultiDocController)
        theMultiDocController = std::make_unique<MultiDocController>(theScanController.get());
    theMultiDocController->makeKeyAndOrderFront(sender == this ? nullptr : sender);
}

void AppController::powerOff(const Notification& notification)
{
    Q_UNUSED(notification);
    // The user may save unsaved images but not cancel. The workspace layer ends the process
    // afterwards.
    if (theOutputController)
        theOutputController->freeDevelopImagesForPowerDown(true);
    doTerminate();
}

void AppController::doTerminate()
{
    if (m_terminated)
        return;
    m_terminated = true;
    UserDefaults& defaults = UserDefaults::standardUserDefaults();
    defaults.setObjectForKey(appVersion(), versionKey);
    NotificationCenter::defaultCenter()->postNotificationName(writeDefaultsNotification, this);

    // In the order the controllers depend on each other. The services go first: nobody may ask
    // the main window controller for a scan once it is released.
    if (theMainWindowController &&
        ServicesBridge::shared()->servicesProvider() == theMainWindowController.get())
        ServicesBridge::shared()->setServicesProvider(nullptr);
    // The filter panel works on the image windows: it goes before them.
    filterController_.reset();
    theOutputController.reset();
    m_imageMenu.reset();
    // Every window has gone: the recovery folder of this run goes with the last write.
    m_recovery.reset();
    theInfoPanelController.reset();
    theMainWindowController.reset();
    thePrefController.reset();
    // The driver releases the scanner (the SCSI unit) as it goes.
    theScanController.reset();
    theMultiDocController.reset();

    open_path.clear();
    defaults.synchronize();
    // What is still pending is written once more at exit, when no alert can be shown any more.
    UserDefaults::setWriteFailureHandler(nullptr);
    // Ending during start-up, or while the panel waits out its minimum time: it closes now.
    m_startUpControl.reset();
}

void AppController::terminateApplication()
{
    if (Application* app = Application::shared())
        app->terminate(this);
    else
        doTerminate();
}

void AppController::createOutputController()
{
    if (theOutputController)
        return;
    theOutputController = std::make_unique<RepOutputControl>();
    m_imageMenu = std::make_unique<ImageMenu>(theOutputController.get());
    connect(m_imageMenu->openAction(), &QAction::triggered, this,
            [this] { open(m_imageMenu->openAction()); });
    connect(m_imageMenu->showImageInfoAction(), &QAction::triggered, this,
            [this] { clickedImageInfo(m_imageMenu->showImageInfoAction()); });
    theOutputController->setWindowMenuProvider([this](QMainWindow* window) {
        QMainWindow* main = mainWindow();
        m_imageMenu->installInWindow(window, main ? main->findChild<QAction*>(quitActionName) : nullptr);
        addFiltersMenu(window->menuBar());
        addHelpMenu(window->menuBar());
        validateMenusOf(window->menuBar());
    });
    // Every unsaved image is also kept on the disk until it is saved or closed.
    m_recovery = std::make_unique<ImageRecovery>(Application::recoveryFolderPath());
    theOutputController->setNewWindowObserver([recovery = m_recovery.get()](OutputControl* window) {
        recovery->watch(window);
    });
    // A page turned or dropped in place changes the image without a new unsaved mark.
    connect(theOutputController.get(), &RepOutputControl::pagesChanged, m_recovery.get(),
            [recovery = m_recovery.get()](OutputControl* window) {
                if (window && window->isImageUnsaved())
                    recovery->keep(window);
            });
    connect(m_recovery.get(), &ImageRecovery::recoveryFailed, this,
            [this](const QString& folder, const QString& reason) {
                if (m_recoveryFailureShown)
                    return;
                m_recoveryFailureShown = true;
                AlertPanel::runInformative(
                    Application::processName(),
                    Bundle::localizedString("Unsaved images are no longer kept for crash recovery."),
                    AlertPanel::formatMessage(
                        Bundle::localizedString("%@\n%@\nScans go on as before; save them to keep them."),
                        {reason, QDir::toNativeSeparators(folder)}),
                    QString());
            });
}

bool AppController::validateMenuItem(const QAction* item) const
{
    if (!item || item->isSeparator() || !hasTarget(item))
        return false;
    if (m_imageMenu) {
        if (item == m_imageMenu->openAction() || item == m_imageMenu->showImageInfoAction())
            return true;
        const QList<QAction*> imageCommands = {m_imageMenu->saveAsAction(), m_imageMenu->saveSelectionAction(),
                                               m_imageMenu->newFromSelectionAction(), m_imageMenu->printAction()};
        if (imageCommands.contains(item))
            return theOutputController && theOutputController->validateMenuItem(item);
    }
    return true;
}

void AppController::validateMenusOf(QMenuBar* bar)
{
    if (!bar)
        return;
    const QList<QMenu*> menus = bar->findChildren<QMenu*>();
    static const char* const watchedProperty = "pictorinMenuValidated";
    for (QMenu* menu : menus) {
        if (menu->property(watchedProperty).toBool())
            continue;
        menu->setProperty(watchedProperty, true);
        // Only ever disables: the controllers that own the items enable them as their state says.
        connect(menu, &QMenu::aboutToShow, this, [menu] {
            for (QAction* action : menu->actions()) {
                if (!action->isSeparator() && !hasTarget(action))
                    action->setEnabled(false);
            }
        });
    }
}

void AppController::addHelpMenu(QMenuBar* bar)
{
    if (!bar || bar->findChild<QMenu*>(QStringLiteral("helpMenu")))
        return;
    if (!m_aboutAction) {
        m_aboutAction = new QAction(Bundle::localizedString(QStringLiteral("About Pictorin")), this);
        m_aboutAction->setObjectName(QStringLiteral("aboutAction"));
        m_aboutAction->setMenuRole(QAction::AboutRole);
        connect(m_aboutAction, &QAction::triggered, this, [this] { showInfoPanel(m_aboutAction); });
    }
    QMenu* menu = bar->addMenu(Bundle::localizedString(QStringLiteral("&Help")));
    menu->setObjectName(QStringLiteral("helpMenu"));
    menu->addAction(m_aboutAction);
}

void AppController::offerRecovery()
{
    if (m_terminated)
        return;
    createOutputController();
    const QList<ImageRecovery::Orphan> orphans = m_recovery->orphans();
    if (orphans.isEmpty())
        return;
    const int answer = RecoveryPanel::run(orphans);
    if (answer == AlertDefaultReturn) {
        for (const ImageRecovery::Orphan& orphan : orphans) {
            if (!theOutputController->setNewImage(orphan.image))
                continue;
            // Back under its name, and unsaved as it was (which keeps it for recovery again).
            OutputControl* controller = theOutputController->imageList().constLast();
            controller->setImageName(orphan.name);
            if (RepWindow* window = controller->window())
                window->setDocumentEdited(true);
        }
        // The old copies go once the new ones are written.
        m_recovery->discardOrphans();
    } else if (answer == AlertAlternateReturn) {
        m_recovery->discardOrphans();
    } else {
        m_recovery->releaseOrphans();
    }
}

void AppController::clickedImageInfo(QObject* sender)
{
    if (theOutputController)
        theOutputController->showImageInfo(sender);
    if (m_imageMenu)
        m_imageMenu->validate();
}

void AppController::open(QObject* sender)
{
    Q_UNUSED(sender);
    OpenPanel panel;
    panel.setTitle(Bundle::localizedString("Open TIFF"));
    panel.setAllowsMultipleSelection(true);
    panel.setAllowedFileTypes(openFileTypes);
    panel.setDirectory(open_path.isNull() ? QDir::homePath() : open_path);
    if (panel.runModal() != OpenPanel::OKButton || panel.filenames().isEmpty())
        return;
    open_path = panel.directory();
    // Each file that fails has shown its own message.
    for (const QString& path : panel.filenames())
        openTheFile(path);
}

bool AppController::openTheFile(const QString& path)
{
    Image::ReadError error = Image::ReadError::None;
    QString detail;
    std::shared_ptr<Image> image = Image::imageWithContentsOfFile(path, &error, &detail);
    // The system's message, with the file and what about it is not supported beneath.
    const auto refuse = [&path](const QString& why) {
        const QString name = QFileInfo(QDir::cleanPath(path)).fileName();
        AlertPanel::runInformative(
            Application::processName(), Bundle::localizedString("Datatype not supported !"),
            AlertPanel::formatMessage(
                Bundle::localizedString(
                    "\"%@\": %@\nPages of 1, 8 or 24 bits per pixel, or 32 with alpha, can "
                    "be opened.\n%@"),
                {name.isEmpty() ? path : name, why,
                 QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath())}),
            QString());
        return false;
    };
    if (!image) {
        if (error == Image::ReadError::UnsupportedFormat)
            return refuse(detail);
        const QString reason = unreadableFileReason(path, error);
        qWarning().noquote() << QStringLiteral("Can't read image file %1: %2").arg(path, reason);
        reportFileNotOpened(path, reason);
        return false;
    }
    const std::optional<GeneralMethods::BitmapRepList> pages =
        GeneralMethods::getBitmapImageRepListOfImage(image.get());
    if (!pages)
        return false;
    int pageNumber = 0;
    for (const std::shared_ptr<BitmapImageRep>& page : *pages) {
        ++pageNumber;
        const int bits = page->bitsPerSample() * page->samplesPerPixel();
        const bool accepted = page->hasAlpha()
                                  ? bits == colourWithAlphaBits
                                  : (bits == lineArtBits || bits == greyBits || bits == colourBits);
        if (!accepted)
            return refuse(AlertPanel::formatMessage(
                Bundle::localizedString(page->hasAlpha() ? "Page %@ has %@ bits per pixel with alpha."
                                                         : "Page %@ has %@ bits per pixel."),
                {pageNumber, bits}));
    }
    if (QFileInfo(path).suffix().toLower() == faxExtension)
        image = reverseRepOrderOf(image);
    createOutputController();
    if (!theOutputController->setNewImage(image))
        return false;
    theOutputController->imageList().constLast()->setImagePath(path);
    return true;
}

bool AppController::applicationOpenFile(Application* app, const QString& path)
{
    Q_UNUSED(app);
    const QString extension = QFileInfo(QDir::cleanPath(path)).suffix();
    if (extension == filterDocumentExtension) {
        // A filter bundle document: the panel comes up once the current event is done.
        if (Application* application = Application::shared())
            application->performDeferred(this, [this] { showFilterPanel(this); });
        return true;
    }
    if (extension.startsWith(tiffExtensionPrefix) || extension == faxExtension) {
        createOutputController();
        return openTheFile(path);
    }
    // Told, not dropped: the user named the file and would otherwise see nothing happen.
    reportFileNotOpened(path, Bundle::localizedString("Only TIFF files (.tiff, .tif) and fax files (.fax) "
                                                      "can be opened."));
    return false;
}

void AppController::reportSettingsNotWritable(const QString& path, const QString& reason)
{
    AlertPanel::runInformative(
        Application::processName(), Bundle::localizedString("The settings cannot be saved."),
        AlertPanel::formatMessage(Bundle::localizedString("%@\n%@\nChanges to the settings are lost when "
                                                          "the program ends."),
                                  {QDir::toNativeSeparators(path), reason}),
        QString());
}

QString AppController::unreadableFileReason(const QString& path, Image::ReadError error)
{
    const QFileInfo info(path);
    if (!info.exists())
        return Bundle::localizedString("There is no such file.");
    if (info.isDir())
        return Bundle::localizedString("It is a folder, not an image file.");
    if (!info.isReadable())
        return Bundle::localizedString("You do not have permission to read it.");
    if (info.size() == 0)
        return Bundle::localizedString("The file is empty.");
    if (error == Image::ReadError::TooLarge)
        return AlertPanel::formatMessage(
            Bundle::localizedString("Its image is larger than the %@ MiB of pixels a page may have."),
            {BitmapImageRep::maximumDecodedBytes() / (1024 * 1024)});
    return Bundle::localizedString("It is not a TIFF file, or it is damaged or cut short.");
}

void AppController::reportFileNotOpened(const QString& path, const QString& reason)
{
    const QString name = QFileInfo(QDir::cleanPath(path)).fileName();
    AlertPanel::runInformative(
        Application::processName(),
        AlertPanel::formatMessage(Bundle::localizedString("The file \"%@\" could not be opened."),
                                  {name.isEmpty() ? path : name}),
        reason + QLatin1Char('\n') + QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath()), QString());
}

std::shared_ptr<Image> AppController::reverseRepOrderOf(const std::shared_ptr<Image>& image)
{
    if (!image)
        return nullptr;
    const std::optional<GeneralMethods::BitmapRepList> pages =
        GeneralMethods::getBitmapImageRepListOfImage(image.get());
    if (!pages || pages->size() <= 1)
        return image;
    auto reversed = std::make_shared<Image>(image->size());
    for (auto it = pages->crbegin(); it != pages->crend(); ++it)
        reversed->addRepresentation(*it);
    return reversed;
}
