#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <memory>

class GeneralScanController;
class Notification;
class QButtonGroup;
class QCheckBox;
class QPushButton;
class QSpinBox;
class QWidget;

namespace Ui {
class MultiDoc;
}

// The multi-page panel: how the next scan is taken. One page or several from the flatbed (the
// user is asked before each page), one page or several from the document feeder, the number of
// pages, whether several pages become one multi-page image (batch), and the feeder's Change and
// Unload buttons. The scan pipeline asks it before every scan. It switches the scanner
// controller's feeder on and off and keeps the feeder use, the batch mode and the page count in
// the user defaults ("MultiDocSettings"); every run of the program starts with single pages.
//
// The choices are the radio buttons' ids in multiDocRadio(), tags 0 to 3 (Choice). Until the
// panel was shown a scan is a single page, from the feeder when "UseADF" was stored.
//
// Also stored: whether every page of a batch is to be straightened as it is scanned
// ("StraightenPages"); the check box is enabled with the batch switch.
//
// The scanner controller is only used (a guarded pointer: it may go first at termination). Owns
// its panel. Main thread only.
class MultiDocController : public QObject {
    Q_OBJECT
public:
    enum Choice { FlatbedOnePage = 0, FlatbedSeveralPages = 1, FeederOnePage = 2, FeederSeveralPages = 3 };
    static constexpr int smallestPageCount = 2;

    static const QString settingsEntry;   // "MultiDocSettings"
    static const QString nrOfPagesKey;    // "NrOfPages"
    static const QString batchModeKey;    // "BatchMode"
    static const QString useADFKey;       // "UseADF"
    static const QString straightenKey;   // "StraightenPages"
    static const QString windowFrameName; // "MultiDoc"
    static const QString visibleKey;      // "MultiDocPanelIsVisible"

    // Reads the stored settings and the feeder's abilities, and switches the feeder on (forced)
    // when "UseADF" was stored and the scanner has one.
    explicit MultiDocController(GeneralScanController* scanner);
    ~MultiDocController() override;

    // Loads and prepares the panel on first use; with a sender it becomes the active window too.
    void makeKeyAndOrderFront(QObject* sender);
    void writeDefaults(const Notification& notification);

    // --- Actions ---

    // Applies the selected choice. A change between flatbed and feeder asks the scanner
    // controller first, forced when the sender is null; a refusal selects the previous choice
    // again (the user is told when the change was the user's).
    void changedMultiDocRadio(QObject* sender);
    void changedBatchMode(QObject* sender);
    // The feeder changes or unloads its sheet; an alert names the reason when it cannot.
    void pressedChanged(QObject* sender);
    void pressedUnload(QObject* sender);
    // Takes the page count shown when it is above 1; the field shows the count in force.
    void controlTextDidEndEditing();

    // --- What the scan pipeline asks ---

    bool scanMultiPage() const { return multi_page_scan; }
    // The page count for the several-pages choices, else 1.
    int nrOfScanPages() const { return multi_page_scan ? nr_of_pages : 1; }
    bool useADF() const { return use_adf; }
    bool changePageBeforeScan() const { return change_page_before_scan; }
    // False whenever the batch switch is disabled or the panel was never loaded.
    bool useBatchMode() const;
    bool straightenPages() const { return straighten_pages; }
    void setStraightenPages(bool on);
    // Whether the pages of a batch can be straightened: the check box is enabled with the batch
    // switch then.
    void setStraighteningAvailable(bool available);

    // --- The panel, for the menus and tests ---

    QWidget* window() const { return myWindow.get(); }
    QButtonGroup* multiDocRadio() const { return m_multiDocRadio; }
    QSpinBox* pagesTextField() const;
    QCheckBox* switchBatchMode() const;
    QCheckBox* switchStraighten() const;
    QPushButton* buttonChange() const;
    QPushButton* buttonUnload() const;
    int selectedChoice() const;

private:
    bool loadWindow();
    void updateSwitches();
    void selectChoice(int tag);

    QPointer<GeneralScanController> m_scanner;
    std::unique_ptr<QWidget> myWindow;
    std::unique_ptr<Ui::MultiDoc> m_ui;
    QButtonGroup* m_multiDocRadio = nullptr; // in the panel
    bool use_adf = false;
    bool can_do_load = false;
    bool can_do_unload = false;
    bool can_use_adf = false;
    bool multi_page_scan = false;
    bool change_page_before_scan = false;
    bool use_batch_mode = false;
    int nr_of_pages = smallestPageCount;
    int oldMultiDocSelection = -1;
    bool straighten_pages = false;
    bool m_straighteningAvailable = true;
    bool m_placed = false;
};
