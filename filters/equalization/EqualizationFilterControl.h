#pragma once

#include "app/filter/GeneralFilterControl.h"

#include <memory>

class DiagramView;
class FilterHistogramEqua;
class Notification;
class QButtonGroup;

namespace Ui {
class EqualizationFilter;
}

// The Equalization filter's controls: the lower and upper limits (stepping slider and field each,
// the lower always below the upper), the histogram of the active image or its selection before and after,
// computed when Update is pressed, which of the two is shown, and the graph's vertical zoom. Kept
// in the filter settings under "HistInOut", "HistScale", "HistMinVal" and "HistMaxVal".
class EqualizationFilterControl : public GeneralFilterControl {
    Q_OBJECT
public:
    static const QString inOutKey;  // "HistInOut"
    static const QString scaleKey;  // "HistScale"
    static const QString minValKey; // "HistMinVal"
    static const QString maxValKey; // "HistMaxVal"

    EqualizationFilterControl();
    ~EqualizationFilterControl() override;

    bool init() override;
    void setupInterface() override;
    void readSettingsFromTable(SettingTable* table) override;
    void writeSettingsToTable(SettingTable* table) override;
    std::unique_ptr<Image> applyFilterTo(const Image* image) override;
    std::shared_ptr<BitmapImageRep> applyFilterToRep(const BitmapImageRep* rep) override;

    // Update: the histograms of the active image (or its selection) with the sliders' limits.
    void pressedDisplay();
    void changedInOutRadio(int tag);
    // Keeps lower < upper; lowerMoved tells which slider the user moved.
    void changedBoarderSlider(bool lowerMoved);
    void changedScaleSlider(int step);
    void repControllerActivated(const Notification& notification);

    DiagramView* diagramView() const;
    QWidget* updateButton() const;
    // The limits an apply run uses (the two fields).
    int lowerLimit() const;
    int upperLimit() const;
    void setLimits(int lower, int upper);
    int scaleStep() const;
    int inOutTag() const;

protected:
    QWidget* loadInterface() override;

private:
    std::unique_ptr<FilterHistogramEqua> makeFilter();

    std::unique_ptr<Ui::EqualizationFilter> m_ui;
    QButtonGroup* inOutRadio = nullptr;
};
