#pragma once

#include "app/filter/GeneralFilterControl.h"

#include <memory>

class FilterCMYKAdjust;
class TGSlider;
class QLabel;

namespace Ui {
class InkshiftFilter;
}

// The Inkshift filter's controls: one stepping slider per ink (cyan, magenta, yellow, black), each
// with a field showing its value and a track picture of its ink. The values are kept in the filter settings under "PrintCyan",
// "PrintMagenta", "PrintYellow" and "PrintBlack"; a missing key is 0, no change.
class InkshiftFilterControl : public GeneralFilterControl {
    Q_OBJECT
public:
    static const QString cyanKey;    // "PrintCyan"
    static const QString magentaKey; // "PrintMagenta"
    static const QString yellowKey;  // "PrintYellow"
    static const QString blackKey;   // "PrintBlack"

    InkshiftFilterControl();
    ~InkshiftFilterControl() override;

    void setupInterface() override;
    void readSettingsFromTable(SettingTable* table) override;
    void writeSettingsToTable(SettingTable* table) override;
    std::unique_ptr<Image> applyFilterTo(const Image* image) override;
    std::shared_ptr<BitmapImageRep> applyFilterToRep(const BitmapImageRep* rep) override;

    // Ink 0 cyan, 1 magenta, 2 yellow, 3 black; null before the interface is loaded.
    TGSlider* inkSlider(int ink) const;
    QLabel* inkText(int ink) const;

protected:
    QWidget* loadInterface() override;

private:
    std::unique_ptr<FilterCMYKAdjust> makeFilter();

    std::unique_ptr<Ui::InkshiftFilter> m_ui;
};
