#pragma once

#include "app/scanner/OptionController.h"
#include "drivers/krenn/KrennInquiry.h"

#include <QString>
#include <cstdint>
#include <memory>
#include <span>

class KrennScanController;
class TrackSlider;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QWidget;

namespace Ui {
class KrennOptionController;
}

// The image-quality options of a UMAX-family scanner: threshold, brightness, contrast, highlight
// and shadow (percent), inversion, the gamma curve and the transparency adapter. They are shown in
// a floating tool panel, kept in setting tables and written into the SET WINDOW parameter block
// before every scan.
//
// Which controls apply depends on the scan mode and on the capability bits of the scanner's inquiry
// data, read straight from the scan controller's own record. Shadow is always kept below highlight.
//
// The panel is loaded on first use. The operations the panel's controls send are slots, and the
// values are invokable, so that code holding only the bundle's QObject reaches them through the
// meta-object system.
//
// Main thread only.
class KrennOptionController : public OptionController {
    Q_OBJECT
public:
    // Option values in percent and their defaults.
    static constexpr int minimumValue = 0;
    static constexpr int maximumValue = 100;
    static constexpr int defaultValue = 50; // brightness, threshold, contrast, highlight
    static constexpr int defaultShadow = 0;
    // Gamma curves 1 ... 4 of the scanner, or its own default curve.
    static constexpr int firstCurve = 1;
    static constexpr int lastCurve = 4;
    static constexpr int defaultGamma = 15;
    // The track picture is this much narrower than its slider, for the knob at either end.
    static constexpr double sliderImageInset = 36.0;
    // Radio cells of the adapter choice.
    static constexpr int flatbedTag = 0;
    static constexpr int transAdaptTag = 1;
    // The parameter block setParameterToBuffer() writes into: the 8-byte header and one window
    // descriptor of at most 68 bytes.
    static constexpr int minimumBlock = 76;

    KrennOptionController();
    // Saves the panel's frame and whether it is on screen, when it was loaded.
    ~KrennOptionController() override;

    // Takes the scan controller's inquiry record (read only) and the scan controller (not owned;
    // it owns this object), sets every value to its default, and schedules the panel to be shown
    // after start-up when "OptionPanelIsVisible" says it was on screen. False for a null record.
    bool initForInquiryBufferFromControl(const KrennInquiry* buffer, KrennScanController* control);

    // Sender this controller: ordered front without taking the focus (the panel reappearing at
    // start-up); any other sender: the panel becomes the active window.
    void makeKeyAndOrderFront(QObject* sender) override;
    QWidget* optionContentView() override;
    void loadSettingsFrom(SettingTable& table) override;
    void writeSettingsTo(SettingTable& table) override;
    void setScanMode(int code) override;

    // Sets every control from the values and enables those that apply to the mode and scanner.
    Q_INVOKABLE void updateValues();
    // Writes the option bytes into a window parameter block (header included). False, with the
    // block untouched, when it is shorter than minimumBlock.
    bool setParameterToBuffer(std::span<std::uint8_t> block) const;
    // Tells the scan controller the bed to use: the adapter area or the flatbed.
    Q_INVOKABLE void setTransAdaptState();
    Q_INVOKABLE bool useTransAdapt() const { return m_useTransAdapt; }
    // The size of a scan is always computed from the scan area as the scanner drops its pixels.
    Q_INVOKABLE bool fastScan() const { return true; }

    // What the panel holds, for the program and tests.
    Q_INVOKABLE int brightnessValue() const { return brightness; }
    Q_INVOKABLE int thresholdValue() const { return threshold; }
    Q_INVOKABLE int contrastValue() const { return contrast; }
    Q_INVOKABLE int highLightValue() const { return high_light; }
    Q_INVOKABLE int shadowValue() const { return shadow; }
    Q_INVOKABLE bool invertValue() const { return isInvert; }
    Q_INVOKABLE int gammaValue() const { return gamma; }
    Q_INVOKABLE int scanModeCode() const { return scanMode; }
    // The panel, null until loaded.
    Q_INVOKABLE QWidget* panel() const { return myWindow.get(); }

    // The text of the gamma pop-up for a curve: "Curve 1" ... "Curve 4", else "Default".
    static QString gammaTitle(int curve);

public Q_SLOTS:
    void changedTreshold(QObject* sender);
    void changedBrightness(QObject* sender);
    void changedContrast(QObject* sender);
    void changedHighLight(QObject* sender);
    void changedShadow(QObject* sender);
    void changedInvert(QObject* sender);
    void changedGamma(QObject* sender);
    // Asks before switching between flatbed and adapter, since the selection is reset.
    void changedTransAdapt(QObject* sender);

private:
    void loadPanel();
    void setTrackImage(TrackSlider* slider, const QString& name);
    void showValue(TrackSlider* slider, QLineEdit* text, int value);
    // A capability bit of the scanner's inquiry data; false without a record.
    bool has(KrennInquiry::Bits bit) const;
    void selectTransAdaptCell();

    std::unique_ptr<QWidget> myWindow;
    std::unique_ptr<Ui::KrennOptionController> ui;
    KrennScanController* myControl = nullptr;
    int scanMode = 0;
    const KrennInquiry* inquiryBuffer = nullptr;
    TrackSlider* sliderTreshold = nullptr;
    TrackSlider* sliderBrightness = nullptr;
    TrackSlider* sliderContrast = nullptr;
    TrackSlider* sliderHighLight = nullptr;
    TrackSlider* sliderShadow = nullptr;
    QLineEdit* textTreshold = nullptr;
    QLineEdit* textBrightness = nullptr;
    QLineEdit* textContrast = nullptr;
    QLineEdit* textHighLight = nullptr;
    QLineEdit* textShadow = nullptr;
    QCheckBox* switchInvert = nullptr;
    QButtonGroup* radioTransAdapt = nullptr; // owned by the panel
    QComboBox* popupGamma = nullptr;
    int brightness = defaultValue;
    int threshold = defaultValue;
    int contrast = defaultValue;
    int high_light = defaultValue;
    int shadow = defaultShadow;
    bool isInvert = false;
    bool m_useTransAdapt = false;
    int gamma = defaultGamma;
};
