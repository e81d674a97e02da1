#pragma once

#include "app/filter/GeneralFilterControl.h"

#include <memory>

class CurveView;
class FilterCurvetone;
class Notification;
class QButtonGroup;

namespace Ui {
class CurvetoneFilter;
}

// The Curvetone filter's controls: the curve editor, the red, green and blue switches (the master
// curve applies to the channels switched on; at least one stays on), the brightness and contrast
// buttons and reset, smooth and jitter. The switches are kept in the filter settings under
// "CorrUseColor" (bit 0 red, 1 green, 2 blue), the master curve in the user defaults under
// "CurvetoneValues" (256 decimal strings), written when the program quits.
class CurvetoneFilterControl : public GeneralFilterControl {
    Q_OBJECT
public:
    static const QString useColorKey;   // "CorrUseColor"
    static const QString curveValuesKey; // "CurvetoneValues"

    CurvetoneFilterControl();
    ~CurvetoneFilterControl() override;

    bool init() override;
    void setupInterface() override;
    void readSettingsFromTable(SettingTable* table) override;
    void writeSettingsToTable(SettingTable* table) override;
    std::unique_ptr<Image> applyFilterTo(const Image* image) override;
    std::shared_ptr<BitmapImageRep> applyFilterToRep(const BitmapImageRep* rep) override;

    void readValuesFromDefaultDatabase();
    void writeDefaults(const Notification& notification);

    // The switch matrix's action: the last switch on cannot be turned off.
    void changedUseColor(int tag);
    void changedDrawType(int type);

    CurveView* curveView() const;
    // Bit i set: the curve applies to channel i.
    int useColorMask() const;
    void setUseColorMask(int mask);

protected:
    QWidget* loadInterface() override;

private:
    // The filter of one run, its parameters taken from the controls.
    std::unique_ptr<FilterCurvetone> makeFilter();
    // The progress panel, for a run on this much data; false when it is not shown.

    std::unique_ptr<Ui::CurvetoneFilter> m_ui;
    QButtonGroup* switchsColors = nullptr;
};
