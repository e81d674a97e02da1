#pragma once

#include "app/scanner/OptionController.h"
#include "drivers/tolvo/TolvoInquiry.h"

#include <QString>
#include <cstdint>
#include <memory>

class TGSlider;
class TolvoScanController;
class TrackSlider;
class QButtonGroup;
class QComboBox;
class QLineEdit;
class QWidget;

namespace Ui {
class TolvoOptionController;
}

// The image-quality options of an AGFA-family scanner: exposure and contrast (in the scanner's
// steps), brightness, highlight, shadow, midtone, the halftone pattern and the transparency
// adapter. They are shown in a floating tool panel, kept in setting tables and filled into the
// mode blocks and the accessory byte before every scan. Shadow, midtone and highlight are kept in
// that order (equal values allowed).
//
// Which controls apply depends on the scan mode and on the capability bits of the scanner's
// inquiry data, read straight from the scan controller's record. The panel is loaded on first use.
//
// Main thread only.
class TolvoOptionController : public OptionController {
    Q_OBJECT
public:
    static constexpr int midStep = 7; // the neutral exposure and contrast step
    static constexpr int exposureDisplayFactor = 3;
    static constexpr int contrastDisplayFactor = 7;
    static constexpr int minBrightness = -100;
    static constexpr int maxBrightness = 100;
    static constexpr int minLevel = 0;
    static constexpr int maxLevel = 255;
    static constexpr int defaultMidtone = 127;
    static constexpr int lastHalftone = 11;
    static constexpr int halftonePatterns = 12; // the pop-up applies to scanners with exactly these
    static constexpr double sliderImageInset = 36.0;
    static constexpr int flatbedTag = 0;
    static constexpr int transAdaptTag = 1;

    TolvoOptionController();
    // Saves the panel's frame and whether it is on screen, when it was loaded.
    ~TolvoOptionController() override;

    // Takes the scan controller's inquiry record (read only) and the scan controller (not owned),
    // sets every value to its default, and schedules the panel when "OptionPanelIsVisible" says it
    // was on screen. False for a null record.
    bool initForInquiryBufferFromControl(const TolvoInquiry* buffer, TolvoScanController* control);

    void makeKeyAndOrderFront(QObject* sender) override;
    QWidget* optionContentView() override;
    void loadSettingsFrom(SettingTable& table) override;
    void writeSettingsTo(SettingTable& table) override;
    void setScanMode(int code) override;

    Q_INVOKABLE void updateValues();
    // Bytes 2-7 and 10 of the 11-byte mode block, after putting shadow, midtone and highlight in
    // order.
    void setParameterToModeBuffer(std::uint8_t* block);
    // Byte 1 of the 10-byte second mode block: the brightness in two's complement.
    void setParameterToModeOneBuffer(std::uint8_t* block) const;
    // The adapter bits of the accessory byte (bit 5 valid, bit 2 on), on scanners with an adapter.
    void setTransAdaptValue(std::uint8_t* accessory) const;
    Q_INVOKABLE void setTransAdaptState();

    Q_INVOKABLE int exposureValue() const { return exposure; }
    Q_INVOKABLE int contrastValue() const { return contrast; }
    Q_INVOKABLE int brightnessValue() const { return brightness; }
    Q_INVOKABLE int highLightValue() const { return high_light; }
    Q_INVOKABLE int shadowValue() const { return shadow; }
    Q_INVOKABLE int midtoneValue() const { return midtone; }
    Q_INVOKABLE int halftoneValue() const { return halftone; }
    Q_INVOKABLE bool useTransAdaptValue() const { return useTransAdapt; }
    Q_INVOKABLE int maxExposureValue() const { return maxExposure; }
    Q_INVOKABLE int maxContrastValue() const { return maxContrast; }
    Q_INVOKABLE int scanModeCode() const { return scanMode; }
    Q_INVOKABLE QWidget* panel() const { return myWindow.get(); }

    // The texts of exposure and contrast steps, in the units the panel shows.
    static QString exposureText(int step);
    static QString contrastText(int step);

public Q_SLOTS:
    void changedExposure(QObject* sender);
    void changedBrightness(QObject* sender);
    void changedContrast(QObject* sender);
    void changedHighLight(QObject* sender);
    void changedShadow(QObject* sender);
    void changedMidtone(QObject* sender);
    void changedHalftone(QObject* sender);
    // Asks before switching between flatbed and adapter, since the selection is reset.
    void changedTransAdapt(QObject* sender);

private:
    void loadPanel();
    void setTrackImage(TrackSlider* slider, const QString& name);
    bool has(TolvoInquiry::Bits bit) const;
    void orderLevels();
    void showLevel(TrackSlider* slider, QLineEdit* text, int value);
    void selectTransAdaptCell();

    std::unique_ptr<QWidget> myWindow;
    std::unique_ptr<Ui::TolvoOptionController> ui;
    TolvoScanController* myControl = nullptr;
    int scanMode = 0;
    const TolvoInquiry* inquiryBuffer = nullptr;
    TGSlider* sliderExposure = nullptr;
    TrackSlider* sliderBrightness = nullptr;
    TGSlider* sliderContrast = nullptr;
    TrackSlider* sliderHighLight = nullptr;
    TrackSlider* sliderShadow = nullptr;
    TrackSlider* sliderMidtone = nullptr;
    QLineEdit* textExposure = nullptr;
    QLineEdit* textBrightness = nullptr;
    QLineEdit* textContrast = nullptr;
    QLineEdit* textHighLight = nullptr;
    QLineEdit* textShadow = nullptr;
    QLineEdit* textMidtone = nullptr;
    QButtonGroup* radioTransAdapt = nullptr; // owned by the panel
    QComboBox* popUpHalftone = nullptr;
    int brightness = 0;
    int exposure = midStep;
    int maxExposure = midStep;
    int midExposure = midStep;
    int contrast = midStep;
    int maxContrast = midStep;
    int midContrast = midStep;
    int high_light = maxLevel;
    int shadow = minLevel;
    int midtone = defaultMidtone;
    int halftone = 0;
    bool useTransAdapt = false;
};
