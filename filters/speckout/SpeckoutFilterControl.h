#pragma once

#include "app/filter/GeneralFilterControl.h"

#include <memory>

class FilterSaltAndPepper;
class QCheckBox;
class TGSlider;

namespace Ui {
class SpeckoutFilter;
}

// The Speckout filter's controls: the salt and pepper strength sliders (stepping, whole numbers,
// each with a value field and a track picture of the dots it removes) and the raster switch (5 × 5 neighbourhood, sliders up to 12; off: 3 × 3, up to 4). Kept in the
// filter settings under "SPSalt", "SPPepper" and "SPRaster".
class SpeckoutFilterControl : public GeneralFilterControl {
    Q_OBJECT
public:
    static const QString saltKey;   // "SPSalt"
    static const QString pepperKey; // "SPPepper"
    static const QString rasterKey; // "SPRaster"

    SpeckoutFilterControl();
    ~SpeckoutFilterControl() override;

    void setupInterface() override;
    void readSettingsFromTable(SettingTable* table) override;
    void writeSettingsToTable(SettingTable* table) override;
    std::unique_ptr<Image> applyFilterTo(const Image* image) override;
    std::shared_ptr<BitmapImageRep> applyFilterToRep(const BitmapImageRep* rep) override;

    // The raster switch's action: the sliders' maximum follows the neighbourhood.
    void changedRasterSwitch(bool on);

    TGSlider* saltSlider() const;
    TGSlider* pepperSlider() const;
    QCheckBox* rasterSwitch() const;

protected:
    QWidget* loadInterface() override;

private:
    std::unique_ptr<FilterSaltAndPepper> makeFilter();
    void showValues();

    std::unique_ptr<Ui::SpeckoutFilter> m_ui;
};
