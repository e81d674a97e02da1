#pragma once

#include "app/foundation/SettingTable.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <memory>
#include <vector>

class BarController;
class FilterBundle;
class FilterPreview;
class GeneralFilterControl;
class Image;
class Notification;
class OutputControl;
class QAbstractButton;
class QButtonGroup;
class QLabel;
class QPushButton;
class QWidget;
class RepOutputControl;

namespace Ui {
class FilterControl;
}

// The filter panel: a row of buttons, one per filter bundle found, the selected filter's
// controls, its name, a small preview and the Preview and Apply buttons. It works on the active
// image window's image, or its selection, and opens each filtered image as a new image window;
// the original is never changed. It keeps one settings table for all filters (the user defaults
// entry "FilterSettings") and remembers the filter shown and whether the panel was open.
//
// Bundles are looked for when the panel is first shown: Name.pictofilter folders in the program's
// Resources/ and in the folders of the "PluginFolders" setting, sorted by name (a name found twice
// is taken from the first folder). A bundle whose controller cannot be made is left out, with the
// one log line FilterBundle writes. Main thread only.
class FilterControl : public QObject {
    Q_OBJECT
public:
    static const QString settingsEntry;    // "FilterSettings"
    static const QString filterTypeKey;    // "FilterType"
    static const QString visibleKey;       // "FilterPanelIsVisible"
    static const QString windowFrameName;  // "Filter"
    static const QString pluginFoldersKey; // "PluginFolders"

    explicit FilterControl(RepOutputControl* output);
    ~FilterControl() override;

    // Loads the panel on first use; a sender makes it the active window as well.
    void makeKeyAndOrderFront(QObject* sender);
    // Shows the panel on filter number n.
    void showFilter(int n);
    // Finds the bundles and builds the button row; false when none can be used.
    bool initFilters();
    // Filter n, or −1 for the one stored in the settings (0 when that is out of range).
    void displayFilterNr(int n);
    // Preview (the small copy) or Apply (the whole image or selection into a new window).
    void doFilter(QObject* sender);
    // A filter's controls changed: a preview already shown is run again on the small copy
    // (quietly: a format the filter cannot take leaves the preview as it was).
    void refreshPreview();
    void writeDefaults(const Notification& notification);
    void repControllerActivated(const Notification& notification);

    BarController* barController() const;
    void setShouldUseProgressView(bool flag);
    bool shouldUseProgressView() const { return useProgressView; }
    SettingTable* filterSettingsTable() { return &m_filterSettingsTable; }
    // The active window's selected image (the whole image without a selection); null without one.
    std::shared_ptr<Image> actualImage() const;
    bool getActualRepSize(QSizeF* size) const;

    // The names ("<Name> Filter") of the bundles found, without loading the panel.
    static QStringList availableFilterNames();

    // For the program's menus and tests.
    QWidget* window() const { return myWindow.get(); }
    int filterCount() const { return int(filterList.size()); }
    FilterBundle* filterBundleAt(int n) const;
    GeneralFilterControl* currentFilter() const { return m_currentFilter; }
    int currentFilterNumber() const { return m_currentNumber; }
    QPushButton* previewButton() const;
    QPushButton* applyButton() const;
    FilterPreview* filterPreview() const;
    QLabel* nameField() const;
    BarController* progressPanel() const { return m_barController.get(); }

private:
    // Every usable bundle folder, path → name, sorted by name.
    static std::vector<std::pair<QString, QString>> findBundles();
    bool loadWindow();
    void updateButtons();
    std::unique_ptr<Image> applyToPages(const Image* image);

    RepOutputControl* repOutputControl = nullptr; // not owned
    std::unique_ptr<QWidget> myWindow;
    bool m_placed = false; // the window has a frame: stored, or set beside its first anchor
    std::unique_ptr<Ui::FilterControl> m_ui;
    QButtonGroup* buttonMatrix = nullptr;
    QPointer<QWidget> activeView;
    GeneralFilterControl* m_currentFilter = nullptr; // owned by its FilterBundle
    int m_currentNumber = -1;
    std::vector<std::unique_ptr<FilterBundle>> filterList;
    QPointer<OutputControl> actualController;
    std::unique_ptr<BarController> m_barController;
    SettingTable m_filterSettingsTable;
    bool useProgressView = true;
};
