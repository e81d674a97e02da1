#pragma once

#include "app/foundation/SettingTable.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <array>
#include <memory>

class GeneralScanController;
class Notification;
class PrefMacroController;
class PrefPreviewController;
class QCheckBox;
class QComboBox;
class QWidget;

namespace Ui {
class PrefController;
class PrefGeneral;
class PrefUnits;
}

// The preferences panel: a pop-up chooses one of four pages (General, Units, Preview, Macros)
// shown in one area of the panel. It keeps the flags the scan pipeline reads (show each scan in
// the preview, save scans to files), the expert mode of the main window, whether new image windows
// become key, and the units of the rulers and the size fields; it owns the preview preferences
// and the macros. Changes take effect at once; everything is stored in the user defaults
// ("General", "Units", the panel frame "Preferences") when the program ends.
//
// Units: 1 inch, 2 centimetre, 3 point, and for the rulers 4, the fourth unit.
// Main thread only.
class PrefController : public QObject {
    Q_OBJECT
public:
    enum Page { GeneralPage = 0, UnitsPage = 1, PreviewPage = 2, MacrosPage = 3 };

    static constexpr bool initialDisplayScan = true;
    static constexpr bool initialScanToFile = false;
    static constexpr bool initialExpertMode = true;
    static constexpr bool initialMakeRepKey = true;
    static constexpr int initialRulerUnits = 2;
    static constexpr int initialSettingUnits = 2;

    // The scanner controller is only used; it must outlive this controller. `scannerName` names
    // the per-scanner preview settings.
    PrefController(GeneralScanController* scanner, const QString& scannerName);
    ~PrefController() override;

    // Builds the panel on first use; then makes it the active window.
    void makeKeyAndOrderFront(QObject* sender);
    // Shows page `index` of the pop-up (GeneralPage ... MacrosPage); larger ones only raise the panel.
    void setInspector(int index);

    PrefPreviewController* previewController() const { return previewControl.get(); }
    PrefMacroController* macroController() const { return macroControl.get(); }
    const std::array<SettingTable, 6>& macros() const;

    // The switches once the panel is built, the stored values before.
    bool displayScan() const;
    bool scanToFile() const;
    bool expertMode() const;
    bool makeRepKey() const { return m_makeRepKey; }
    int rulerUnits() const { return m_rulerUnits; }
    int settingUnits() const { return m_settingUnits; }

    void setupGeneral();
    void setupUnits();
    // Selects the item of `unit` (its tag); other values leave the pop-up as it is.
    void setPopUpForUnit(QComboBox* popup, int unit);

    void changedExpertMode();
    void changedMakeRepKey();
    void changedRulerUnits();
    void changedSettingUnits();

    void readDefaults();
    void writeDefaults(const Notification& notification);

    // The title of a unit in the pop-ups; empty for other values.
    static QString unitTitle(int unit);

    // The panel and its parts; null before the panel is built.
    QWidget* panel() const { return m_panel.get(); }
    QWidget* activeView() const { return m_activeView; }
    QWidget* inspectorView() const;
    QComboBox* selectorButton() const;
    QCheckBox* displayScanSwitch() const;
    QCheckBox* scanToFileSwitch() const;
    QCheckBox* expertModeSwitch() const;
    QCheckBox* makeRepKeySwitch() const;
    QComboBox* rulerUnitsPopup() const;
    QComboBox* settingUnitsPopup() const;

private:
    void loadPanel();
    static void localize(QWidget* root);

    std::unique_ptr<Ui::PrefController> ui;
    std::unique_ptr<Ui::PrefGeneral> generalUi;
    std::unique_ptr<Ui::PrefUnits> unitsUi;
    // The sub-controllers go before the panel their pages lie in (declared after it).
    std::unique_ptr<QWidget> m_panel;
    QWidget* generalWindow = nullptr;
    QWidget* unitWindow = nullptr;
    QPointer<QWidget> m_activeView;
    bool m_displayScan = initialDisplayScan;
    bool m_scanToFile = initialScanToFile;
    bool m_expertMode = initialExpertMode;
    bool m_makeRepKey = initialMakeRepKey;
    int m_rulerUnits = initialRulerUnits;
    int m_settingUnits = initialSettingUnits;
    std::unique_ptr<PrefPreviewController> previewControl;
    std::unique_ptr<PrefMacroController> macroControl;
};
