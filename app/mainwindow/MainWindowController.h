#pragma once

#include "app/foundation/SettingTable.h"
#include "app/mainwindow/GeneralSettingDelegate.h"
#include "app/mainwindow/RectSelectViewDelegate.h"
#include "platform/pasteboard/ServicesProvider.h"

#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <array>
#include <memory>
#include <optional>

class GeneralScanController;
class GeneralSettingController;
class Image;
class MainWindow;
class MultiDocController;
class MyNSBox;
class Notification;
class Pasteboard;
class PrefController;
class PreviewScrollView;
class QButtonGroup;
class QLabel;
class QWidget;
class RectSelectView;
class RepOutputControl;
class RulerView;
class ScanView;

// The controller of the main scan window. It puts the preview, its rulers and
// zoom, the selection rectangle and the scan settings together, turns the
// user's actions into calls on the scanner controller, runs the preview and the
// scans (one page, page by page, or a batch into one multi-page image), wraps
// every scanned bitmap into an image and hands it to the output image manager.
// It keeps the scan settings of each scanner in the user defaults and serves
// the "scanSelection" service.
//
// Scan areas exchanged with the scanner controller are in inches on the bed,
// origin at its top-left corner, y growing downwards. The preview and the
// selection rectangle work in view units (points divided by the preview's scale
// factor), origin bottom-left.
//
// Owns the main window (and with it every widget it shows), the selection
// rectangle and the scan settings controller. The scanner controller and the
// output manager are only used. Main thread only; a scan runs synchronously
// inside the user's action.
class MainWindowController : public QObject,
                             public RectSelectViewDelegate,
                             public GeneralSettingDelegate,
                             public ServicesProvider {
    Q_OBJECT
public:
    static constexpr int macroCount = 6;
    // The selection rectangle of the main window: the thinnest line, half a
    // second per dash step.
    static constexpr float selectionLineWidth = 0.0f;
    static constexpr float selectionAnimationPeriod = 0.5f;
    // A bed smaller than this in either direction is not believed.
    static constexpr float suspiciousBedSize = 0.5f;
    static constexpr float fallbackBedSize = 1.0f;
    // Scrolling to the selection leaves this many view units before it.
    static constexpr float scrollMargin = 5.0f;
    // The preview settings text keeps this many characters of the mode name.
    static constexpr int previewModeNameLength = 10;

    MainWindowController();
    // Stops observing, then releases the settings controller, the selection
    // rectangle and the window, in this order.
    ~MainWindowController() override;

    // One-time set-up once the driver is loaded (not owned; must outlive this
    // controller).
    void setupForScanControl(GeneralScanController* controller);
    void setupScrollView();
    void readDefaults();
    void writeDefaults(const Notification& notification);

    // --- Actions ---

    void preview(QObject* sender);
    void scan(QObject* sender);
    // Scans one page and delivers it; `lastPage` false keeps the feeder or
    // scanner ready for more.
    bool scanSinglePage(bool lastPage);
    // The page-by-page run: each page becomes an image of its own. Without the
    // feeder the user is asked before each page.
    void scanPageByPage(int pages, bool useADF);
    // The batch run: all pages into one image. The feeder comes from the
    // multi-page settings.
    void scanMultiBatchPages(int pages);
    void scanMultiBatchPages(int pages, bool useADF);
    void showOptionPanel(QObject* sender);

    // --- The size read-out ---

    void calcSize();
    // The size text of a scan: "%.1f bytes", "%.1f kB" or "%.1f MB".
    static QString sizeText(const QRectF& inches, int bitsPerPixel, int resolution);

    // --- Preview and selection ---

    void scaleFactorChanged();
    void scrollViewToSelectionRect();
    void activateSelectionRectangle(bool on);
    void selectionHasChanged() override;
    void selectionDidEnd() override;
    void selectionHasCleared() override;
    // The whole bed becomes the scan area; no selection is shown.
    void resetSelectionToAll();
    // resetSelectionToAll, then a white preview.
    void clearSelection();
    // The scan area (inches) of the current selection rectangle.
    QRectF selectionToScanWindowRect() const;

    // --- Units, settings callbacks, read-outs ---

    void rulerUnitsChangedTo(int unit);
    void settingUnitsChangedTo(int unit);
    void scanModeChanged(int mode) override;
    void resolutionChanged(int dpi) override;
    void scanWindowRectChanged(QRectF& rect) override;
    void previewSettingsChanged();
    // "%d dpi, %@" with the mode name cut to its first ten characters.
    static QString previewSettingsTextFor(int dpi, const QString& modeName);
    // The unit label of a preference unit (1 to 4) and the ruler unit it selects;
    // false for any other value.
    static bool rulerUnitFor(int unit, QString& label, int& rulerUnit);

    // --- Macros and expert mode ---

    void macrosDidChange(QObject* sender);
    void pressedMacro(int tag);
    void setMacroNr(int macro);
    void setExpertMode(bool on);
    // The image name of a mode's macro button: "Icon_" and the mode name, blanks
    // as "_".
    static QString macroImageNameFor(const QString& modeName);

    // --- Services ---

    // "scanSelection": applies the macro named by the user data (the current
    // settings when it names none), scans and puts the TIFF on the pasteboard.
    // False with `error` set when it failed, or when the user data names a macro
    // that is not there (not 0 to 5, or nothing stored): then nothing is scanned.
    bool performService(const QString& message, Pasteboard& pboard, const QString& userData,
                        QString& error) override;
    void scanSelectionUserDataError(Pasteboard& pboard, const QString& userData, QString& error);

    // --- The window ---

    // Closing the main window ends the program: always false, the termination
    // follows.
    bool windowShouldClose(QWidget* window);
    void windowDidBecomeMain();

    // --- Accessors ---

    GeneralScanController* scanController() const { return theScanController; }
    MainWindow* window() const { return myWindow.get(); }
    ScanView* scanView() const { return m_scanView; }
    PreviewScrollView* scrollView() const { return theScrollView; }
    RectSelectView* selectionView() const { return m_selectionView.get(); }
    GeneralSettingController* settingController() const { return theGeneralSetControl.get(); }
    QWidget* extensionPanel() const { return m_extensionPanel; }
    QWidget* macroContentView() const { return m_macroContentView; }
    QLabel* sizeTextField() const { return m_sizeTextField; }
    QLabel* previewSettingsText() const { return m_previewSettingsText; }
    QLabel* rulerUnitsText() const { return m_rulerUnitsText; }
    QLabel* macroModeText() const { return m_macroModeText; }
    QLabel* macroResolutionText() const { return m_macroResolutionText; }
    QButtonGroup* macroButtons() const { return m_macroButtons; }
    MyNSBox* extensionBox() const { return m_extensionBox; }
    // The preferences this window follows; null until the application controller made them.
    PrefController* preferences() const;

    // Texts and names the window uses.
    static const QString writeDefaultsNotification;
    static const QString controllerActivatedNotification;
    static const QString scanSelectionMessage;

private:
    QString scannerSettingsKey() const;
    RepOutputControl* outputController() const;
    bool deliver(const std::shared_ptr<Image>& image);
    void showInPreview(const std::shared_ptr<Image>& image);
    void setProgressTitle(const QString& title);
    MultiDocController* multiDocController() const;
    // scanSinglePage() as page `page` of `pages`, `kept` delivered before it: a feeder fault is
    // told with them.
    bool scanPage(bool lastPage, int page, int pages, int kept);
    // When the scanner noted a feeder fault in the last scan: tells the user (an empty tray ends
    // the run with the pages scanned; a jam or an open cover names the fault) and answers true.
    // After a page of a run failed: the user told (feeder fault, or the alert offering to go on);
    // true when the run goes on with the next page.
    bool goOnAfterFailedPage(int page, int pages, int kept);
    bool reportFeederFault(int page, int pages, int kept);
    bool multiDocScansMultiPage() const;
    bool multiDocUsesBatchMode() const;
    // Batch pages are turned level as they come in.
    bool multiDocStraightensPages() const;
    bool multiDocUsesADF() const;
    int multiDocPageCount() const;
    QSizeF bedSize() const;
    // What the window follows when there are no preferences: their starting values.
    bool displayScanPreference() const;
    bool scanToFilePreference() const;
    int previewResolutionPreference() const;
    int previewScanModePreference() const;
    QRectF previewScanRectPreference() const;
    SettingTable& previewOptionsPreference();

    // Fields in the order they are set; the window first, so that it goes last.
    GeneralScanController* theScanController = nullptr;
    std::unique_ptr<MainWindow> myWindow;
    QLabel* m_sizeTextField = nullptr;
    ScanView* m_scanView = nullptr;
    PreviewScrollView* theScrollView = nullptr;
    std::unique_ptr<RectSelectView> m_selectionView;
    RulerView* horRulerView = nullptr;
    RulerView* verRulerView = nullptr;
    QLabel* m_rulerUnitsText = nullptr;
    QWidget* switchView = nullptr;
    std::unique_ptr<GeneralSettingController> theGeneralSetControl;
    QLabel* m_previewSettingsText = nullptr;
    QWidget* m_extensionPanel = nullptr;
    QWidget* m_macroContentView = nullptr;
    MyNSBox* m_extensionBox = nullptr;
    QButtonGroup* m_macroButtons = nullptr;
    QLabel* m_macroModeText = nullptr;
    QLabel* m_macroResolutionText = nullptr;
    // The bed size the preview was given at set-up (inches).
    QSizeF m_bedSize;
    // The preview's driver options while there are no preferences.
    SettingTable m_previewOptions;
};
