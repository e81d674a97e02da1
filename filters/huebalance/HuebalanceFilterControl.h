#pragma once

#include "app/filter/GeneralFilterControl.h"

#include <memory>

class FilterRGBAdjust;
class TGSlider;

namespace Ui {
class HuebalanceFilter;
}

// The Huebalance filter's controls: one stepping slider per colour channel, each with a number
// field kept in step with it both ways by the form's connections, and a track picture of the
// colour it shifts. A slider
// value s shifts its channel by the whole part of about 1.27 × s. The values are kept in the filter settings under "TintRed", "TintGreen" and
// "TintBlue"; a missing key is 0, no change.
class HuebalanceFilterControl : public GeneralFilterControl {
    Q_OBJECT
public:
    static const QString redKey;   // "TintRed"
    static const QString greenKey; // "TintGreen"
    static const QString blueKey;  // "TintBlue"

    HuebalanceFilterControl();
    ~HuebalanceFilterControl() override;

    void setupInterface() override;
    void readSettingsFromTable(SettingTable* table) override;
    void writeSettingsToTable(SettingTable* table) override;
    std::unique_ptr<Image> applyFilterTo(const Image* image) override;
    std::shared_ptr<BitmapImageRep> applyFilterToRep(const BitmapImageRep* rep) override;

    // Null before the interface is loaded; 0 red, 1 green, 2 blue.
    TGSlider* slider(int channel) const;

protected:
    QWidget* loadInterface() override;

private:
    // The filter of one run, its parameters taken from the sliders.
    std::unique_ptr<FilterRGBAdjust> makeFilter();

    std::unique_ptr<Ui::HuebalanceFilter> m_ui;
};
