#pragma once

#include "app/filter/GeneralFilterControl.h"

#include <memory>

class FilterGreylevel;
class LineView;
class Notification;

namespace Ui {
class GreylevelFilter;
}

// The Greylevel filter's controls: black- and white-point sliders with their values, the
// transfer line, and Measure, which takes both points from the active image window's image (its
// selection when there is one). The one filter object lives as long as the controller and holds
// the points between runs. The points are kept in the filter settings under "BWMinVal" and
// "BWMaxVal".
class GreylevelFilterControl : public GeneralFilterControl {
    Q_OBJECT
public:
    static const QString minValKey; // "BWMinVal"
    static const QString maxValKey; // "BWMaxVal"

    GreylevelFilterControl();
    ~GreylevelFilterControl() override;

    bool init() override;
    void setupInterface() override;
    void readSettingsFromTable(SettingTable* table) override;
    void writeSettingsToTable(SettingTable* table) override;
    std::unique_ptr<Image> applyFilterTo(const Image* image) override;
    std::shared_ptr<BitmapImageRep> applyFilterToRep(const BitmapImageRep* rep) override;

    // Measure: beeps without an active image or on a format the filter cannot measure.
    void pressedCalculate();
    // Either slider moved; the other one follows when they would cross.
    void changedSlider(bool blackMoved);
    void repControllerActivated(const Notification& notification);

    FilterGreylevel* filter() const { return myFilter.get(); }
    LineView* lineView() const;

protected:
    QWidget* loadInterface() override;

private:
    // Sliders, text fields and line view show the filter's points.
    void showPoints();

    std::unique_ptr<Ui::GreylevelFilter> m_ui;
    std::unique_ptr<FilterGreylevel> myFilter;
};
