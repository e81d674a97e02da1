#pragma once

#include "app/shell/ScannerType.h"
#include "platform/app/ApplicationDelegate.h"
#include "platform/image/Image.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

class FilterControl;
class ImageRecovery;
class GeneralScanController;
class Image;
class ImageMenu;
class InfoPanelController;
class MainWindowController;
class MultiDocController;
class Notification;
class PrefController;
class QAction;
class QMainWindow;
class QMenuBar;
class RepOutputControl;

// The application's delegate and the root of the running program. At launch it shows the
// start-up panel, checks that the stored settings belong to this release, searches the SCSI bus
// for a scanner, loads the driver bundle that matches the scanner's vendor and creates the
// driver's scanner controller; it owns that controller and the others it creates for the life of
// the application. The rest of the program reaches them through the accessors (see
// applicationDelegate()).
//
// Plug-ins it calls besides the drivers: the selection panel bundle "Targetpick", used when two or
// more scanners match, whose class TargetpickController must offer
//     Q_INVOKABLE int runModalScannerVendors(const QStringList& vendors);
// (seven entries, index = target, empty where no supported scanner answered) answering the chosen
// target or -1 when the user cancelled. Entries past the seventh are scanners found by the device
// bundles (below), written "label<TAB>place"; the answer is then their index in the list. The
// dynamic property "preselectedIndex" (int), when set, names the row to preselect.
//
// Device bundles reach scanners that are not on the SCSI bus. After the SCSI search each bundle of
// deviceBundleTable() present in the resources is loaded and its ScannerFinder asked; what it
// finds is offered with the SCSI scanners (the selection panel for two or more in all, directly for
// one). The device chosen is opened with initForDevice() and remembered under the user default
// "ScannerDevice" (the device's name), and preselected at the next start when it is there again.
class AppController : public QObject, public ApplicationDelegate {
    Q_OBJECT
public:
    // The start-up panel stays up at least this long.
    static constexpr int defaultStartupSeconds = 5;
    // The target given to the image-file scanner when the user goes on without a scanner.
    static constexpr int imageFileScannerTarget = 42;
    // The targets searched, on logical unit 0.
    static constexpr int firstTarget = 0;
    static constexpr int lastTarget = 6;
    static constexpr int targetCount = lastTarget - firstTarget + 1;

    // `startupSeconds`: the start-up panel's minimum display time (tests use 0).
    explicit AppController(int startupSeconds = defaultStartupSeconds);
    ~AppController() override;

    // The application's delegate as the application controller; null when there is none.
    static AppController* applicationDelegate();

    // --- Launch and termination ---

    void applicationWillFinishLaunching(Application* app) override;
    // The start-up sequence: bus search, driver, main window.
    void applicationDidFinishLaunching(Application* app) override;
    bool applicationShouldTerminate(Application* app) override;
    // The selection rectangle marches only while the program is active.
    void applicationDidBecomeActive(Application* app) override;
    void applicationDidResignActive(Application* app) override;

    // True: shows the start-up panel for at least the minimum time. False: closes it now, or
    // once that time is over while the event loop runs on; the controller goes with the panel.
    void startUpOn(bool on);
    // Offers to delete the stored settings when they were written by another release.
    void checkDatabase();
    // Searches targets 0-6 for scanners the table knows. Answers the chosen target and puts the
    // matching vendor prefix into `vendor`, or answers -1. `checkAll` tells a search the user
    // asked for again; every enabled row is tested either way.
    int getTargetAndVendorScannerTypesCheckAll(QString& vendor, const std::vector<ScannerType>& types,
                                               bool checkAll);
    // Reopens the panels that were open when the program last ended.
    void readDefaults();
    // Describes every target of the bus in the console log.
    void printSCSIDebugs();
    // Shows the "running" icon when the program's resources hold IconRunning.tiff.
    void displayRunningAppIcon();

    // After a crash or kill: offers the unsaved images the last run left behind.
    void offerRecovery();
    ImageRecovery* imageRecovery() const { return m_recovery.get(); }

    // The machine is powering off: the ordered shut-down without asking the user.
    void powerOff(const Notification& notification);
    // The ordered shut-down: stores the release and the settings and releases the controllers.
    void doTerminate();

    // --- Opening image files ---

    // The Open panel for TIFF and fax files; each chosen file opens in an image window.
    void open(QObject* sender);
    // Opens one image file in a new image window titled with the file. False with an alert naming
    // the file and the reason when it cannot be read (missing, a folder, not readable, not a TIFF,
    // damaged or cut short, too large); false with "Datatype not supported !" when a page is not
    // 1, 8 or 24 bits per pixel without alpha or 32 with alpha, or has samples no page can hold
    // (16-bit, floating-point), the file and the page's format told beneath. Fax files
    // (extension "fax" in any case) show their pages in the opposite order.
    bool openTheFile(const QString& path);
    // A file handed to the program: a filter bundle document shows the filter panel; files whose
    // extension begins with "tif", or is "fax", open (both tests case-sensitive). False, with an
    // alert naming the file, for others.
    bool applicationOpenFile(Application* app, const QString& path) override;
    // The pages of image in the opposite order, as a new image of its size; the image itself when
    // it has one page or fewer; null for null.
    static std::shared_ptr<Image> reverseRepOrderOf(const std::shared_ptr<Image>& image);
    // The folder the Open panel starts in next; empty until a file was chosen.
    QString openPath() const { return open_path; }

    // --- Menus ---

    // False for an item without a target (nothing connected to it and no submenu); the image
    // commands as the output manager says; true for every other item.
    bool validateMenuItem(const QAction* item) const;
    // Each time one of the bar's menus opens, its items without a target are disabled.
    void validateMenusOf(QMenuBar* bar);
    // The Help menu with "About Pictorin"; the action is shared by every menu bar.
    void addHelpMenu(QMenuBar* bar);
    QAction* aboutAction() const { return m_aboutAction; }
    // Show Image Info: switches the image windows' info line.
    void clickedImageInfo(QObject* sender);
    // The image commands of the menus; null until the output manager exists.
    ImageMenu* imageMenu() const { return m_imageMenu.get(); }

    // --- Panels ---

    void showInfoPanel(QObject* sender);
    void showPreferencesPanel(QObject* sender);
    // The filter and multi-page panels; readDefaults schedules them.
    virtual void showFilterPanel(QObject* sender);
    virtual void showMultiDocPanel(QObject* sender);

    // --- Accessors ---

    GeneralScanController* scanController() const { return theScanController.get(); }
    // The scanner controller's scannerName, used in the keys of per-scanner settings.
    QString uniqueScannerName() const;
    // The main window controller; null until it is created.
    MainWindowController* mainWindowController() const { return theMainWindowController.get(); }
    // The main window; null once the main window controller is gone.
    QMainWindow* mainWindow() const;
    // The manager of the image windows; null until the start-up creates it.
    RepOutputControl* outputController() const { return theOutputController.get(); }
    // The preferences; null until the start-up has found the scanner.
    PrefController* preferencesController() const { return thePrefController.get(); }
    // The multi-page settings; null until the start-up (or the panel's first showing) creates them.
    MultiDocController* multiDocController() const { return theMultiDocController.get(); }
    // The filter panel; null until first shown.
    FilterControl* filterController() const { return filterController_.get(); }
    InfoPanelController* startUpControl() const { return m_startUpControl.get(); }
    InfoPanelController* infoPanelController() const { return theInfoPanelController.get(); }

    // The pasteboard types offered to the Services menu, in order; no return types.
    const QStringList& servicesSendTypes() const { return m_servicesSendTypes; }

    // The release these stored settings belong to.
    static QString appVersion();
    // A bundle that finds and drives scanners of its own kind (see above).
    struct DeviceBundle {
        QString bundleName;
        QString finderClass;
        QString controllerClass;
    };
    static std::vector<DeviceBundle> deviceBundleTable();
    // A scanner a device bundle found: where it comes from and what it is.
    struct OtherScanner {
        DeviceBundle bundle;
        QString device;
        QString label;
        QString place;
    };
    // The scanners the device bundles found at the last search, in the order offered (their index
    // in the selection list is targetCount + their index here).
    const std::vector<OtherScanner>& otherScanners() const { return m_otherScanners; }
    static const QString scannerDeviceKey;

    // The ten rows of the driver table, built with the localized prefixes.
    static std::vector<ScannerType> driverTable();
    // The name of a SCSI peripheral device type (inquiry byte 0, bits 0-4).
    static QString deviceTypeName(int type);

    // Texts and names the program uses.
    static const QString versionKey;
    static const QString writeDefaultsNotification;
    static const QString workspaceWillPowerOffNotification;

private:
    // The scanner controller of the class in the bundle <bundleName>.bundle for the target; null
    // when the bundle is missing (logged) or the driver refuses the scanner.
    std::unique_ptr<GeneralScanController> scanControllerFromBundle(const QString& bundleName,
                                                                    const QString& className, int target);
    // Asks the selection panel bundle to choose among the scanners; -2 when there is no bundle.
    int runSelectionPanel(const QStringList& vendors, int preselected = -1);
    // Asks every device bundle present for its scanners, leaving out those behind `claimed`.
    void findOtherScanners(const QStringList& claimed);
    // The controller for a scanner a device bundle found; null when it cannot be opened.
    std::unique_ptr<GeneralScanController> scanControllerForOther(const OtherScanner& other);
    void redisplayStartupPanel();
    // Why an image file could not be read, in words the user can act on.
    static QString unreadableFileReason(const QString& path, Image::ReadError error);
    // The alert, shown once, for a settings file that cannot be written.
    static void reportSettingsNotWritable(const QString& path, const QString& reason);
    // The alert for a file that did not open: its name, the reason and where it lies.
    static void reportFileNotOpened(const QString& path, const QString& reason);
    void terminateApplication();
    // The output manager with the image commands in its windows' menus.
    void createOutputController();
    // A Filters menu: "Filter Panel..." and one item per filter bundle found.
    void addFiltersMenu(QMenuBar* bar);

    int m_startupSeconds;
    std::unique_ptr<GeneralScanController> theScanController;
    std::unique_ptr<RepOutputControl> theOutputController;
    std::unique_ptr<MainWindowController> theMainWindowController;
    std::unique_ptr<InfoPanelController> theInfoPanelController;
    std::unique_ptr<PrefController> thePrefController;
    // The start-up panel while the program starts; owning it stands for the reference the panel
    // keeps on itself until stopStartup.
    std::unique_ptr<InfoPanelController> m_startUpControl;
    QStringList m_servicesSendTypes;
    std::unique_ptr<ImageMenu> m_imageMenu;
    std::unique_ptr<FilterControl> filterController_;
    std::unique_ptr<MultiDocController> theMultiDocController;
    QAction* m_filterPanelAction = nullptr;
    QAction* m_aboutAction = nullptr;
    std::unique_ptr<ImageRecovery> m_recovery;
    bool m_recoveryFailureShown = false;
    std::vector<QAction*> m_filterActions;
    // The folder last used in the Open panel.
    QString open_path;
    std::vector<OtherScanner> m_otherScanners;
    bool m_terminated = false;
};
