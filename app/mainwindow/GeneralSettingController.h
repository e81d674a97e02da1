#pragma once

#include "app/mainwindow/GeneralSettingDelegate.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QSizeF>
#include <array>

class GeneralScanController;
class QComboBox;
class QEvent;
class QLabel;
class QLineEdit;
class QWidget;
class SettingTable;

// The group of controls with which the user sets scan mode, resolution and scan area (origin and
// size, or a paper size), with read-outs of the bits per pixel and of the unit of the size fields.
// Every value is checked against the scanner controller's limits; each accepted change goes to the
// delegate. The main window, the macro editor and the preview preferences each own an instance.
//
// Rectangles exchanged with the delegate and the owner are in inches on the bed, origin at its
// top-left corner, y growing downwards. The size fields show them in the setting unit:
//     1 inch (2 decimals), 2 cm (1 decimal), 3 points (0 decimals); any other unit shows inches
//     without decimals and no unit name.
//
// Showing a value from code (setScanMode, setResolution, setScanRect, setSizeRectText,
// reloadFromTable's display) never runs the actions again: the controls report only what the user
// does (QComboBox::activated, and QLineEdit::editingFinished after the user changed the text).
// A text field left empty or half-typed shows its value again when it loses the focus.
//
// The widgets of GeneralSetting.ui carry these object names: modeButton, resolutionButton,
// resolutionTextField, selectionSizeX, selectionSizeY, selectionSizeWidth, selectionSizeHeight,
// sizePopUp, bppTextField, unitsTextField.
//
// Main thread only.
class GeneralSettingController : public QObject, public GeneralSettingDelegate {
    Q_OBJECT
public:
    // Units of the size fields, as the preferences give them.
    static constexpr int UnitInch = 1;
    static constexpr int UnitCentimetre = 2;
    static constexpr int UnitPoint = 3;

    // The resolution at creation, in dpi.
    static constexpr int initialResolution = 72;

    // The controller of GeneralSetting.ui; its own delegate; resolution 72, unit inch.
    GeneralSettingController();
    // Deletes the settings view unless the window it was embedded into deleted it already.
    ~GeneralSettingController() override;

    // The scanner controller of the application controller (nothing without one), then
    // setupPopups().
    void setup();
    // The same with a given scanner controller (not owned; it must outlive this controller).
    void setupForScanController(GeneralScanController* controller);
    // Fills the mode pop-up with the scanner's mode names (mode 0 selected) and the resolution
    // pop-up with the resolutions offered, and picks the starting resolution.
    void setupPopups();
    GeneralScanController* scanController() const { return theScanController; }

    // The settings view, for embedding into another window. Owned here; an owner that puts it into
    // its window must delete this controller before that window or take the view out first.
    QWidget* customView() const;

    // Null is refused (false), the previous delegate stays. Not owned.
    bool setDelegate(GeneralSettingDelegate* newDelegate);
    GeneralSettingDelegate* delegate() const { return m_delegate; }

    // Applies "Mode", "Res" (72 when missing), "Xofs", "Yofs", "Wdt", "Hgt" (inches) with the
    // scanner's limits, shows them and tells the delegate each of them.
    void reloadFromTable(SettingTable& table);

    // Selects the mode and shows its bits per pixel. No callback.
    void setScanMode(int mode);
    // Shows a resolution within the scanner's limits; a value outside them is refused and the field
    // shows the previous one. A value between the offered ones is kept as "Custom" when the scanner
    // allows custom resolutions, else moved to the nearest offered one (a tie goes to the lower).
    // No callback.
    void setResolution(int dpi);
    int resolution() const { return m_resolution; }
    // The resolutions offered in the pop-up, ascending (without "Custom").
    const QList<int>& resolutionValues() const { return m_resolutionValues; }

    // Shows a rectangle (inches) and picks the paper-size title matching its size. No callback.
    void setScanRect(const QRectF& inches);
    // Shows a rectangle (inches) in the size fields only.
    void setSizeRectText(const QRectF& inches);

    // Stores the unit of the size fields and shows its name; the owner shows the rectangle again.
    void settingUnitsChangedTo(int unit);
    int settingUnits() const { return m_settingUnits; }

    void setEnabled(bool flag);
    // The mode pop-up's own state.
    bool isEnabled() const;

public Q_SLOTS:
    // The actions of the controls.
    void changedMode();
    void changedResolution();
    void changedResolutionText();
    void changedSizePopUp();
    void changedSizeText();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QSizeF bedSize() const;
    void showResolutionTitle(int dpi);
    void connectTextField(QLineEdit* field, void (GeneralSettingController::*action)());

    GeneralScanController* theScanController = nullptr;
    QComboBox* modeButton = nullptr;
    QComboBox* resolutionButton = nullptr;
    QLineEdit* resolutionTextField = nullptr;
    // x, y (row 0), width, height (row 1): index row × 2 + column.
    std::array<QLineEdit*, 4> selectionSizeField{};
    QComboBox* sizePopUp = nullptr;
    QLabel* bppTextField = nullptr;
    QLabel* unitsTextField = nullptr;
    // The settings view. Guarded rather than unique: the window it is embedded into deletes it as
    // its child when that window goes first.
    QPointer<QWidget> myWindow;
    GeneralSettingDelegate* m_delegate = this;
    int m_settingUnits = UnitInch;
    int m_resolution = initialResolution;
    QList<int> m_resolutionValues;
    // The rectangle the size fields show, in inches, to show again after an abandoned edit.
    QRectF m_shownRect;
};
