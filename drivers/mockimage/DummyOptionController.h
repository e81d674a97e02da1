#pragma once

#include "app/scanner/OptionController.h"
#include "platform/image/BitmapImageRep.h"

#include <QString>
#include <memory>

class ImageTrackSlider;
class QCheckBox;
class QLineEdit;
class QWidget;

namespace Ui {
class DummyOptionController;
}

// The option panel of the image-file scanner: the picture that stands in for the bed (chosen
// with an open panel, kept across runs in the user default "MockimageFilePath"), the line-art
// threshold and the inversion of line-art and grey results.
//
// The panel is loaded on first use. Its own operations are slots or invokable, so that code
// holding only the bundle's QObject can reach them through the meta-object system.
//
// Main thread only.
class DummyOptionController : public OptionController {
    Q_OBJECT
public:
    static constexpr int defaultThreshold = 50; // percent
    static constexpr int maximumThreshold = 100;
    // treshold() scales the percentage to the level range of 30 R + 59 G + 11 B.
    static constexpr int thresholdLevelScale = 255;
    // The track picture is this much narrower than the slider, for the knob at either end.
    static constexpr qreal sliderImageInset = 36.0;

    // Threshold 50, no inversion; takes the picture named by "MockimageFilePath" when it can be
    // read, and shows the panel after the current event when "OptionPanelIsVisible" says so.
    DummyOptionController();
    // Stores the loaded picture's path in "MockimageFilePath".
    ~DummyOptionController() override;

    void makeKeyAndOrderFront(QObject* sender) override;
    QWidget* optionContentView() override;
    void loadSettingsFrom(SettingTable& table) override;
    void writeSettingsTo(SettingTable& table) override;
    void setScanMode(int code) override;

    // Enables the controls that apply to the mode and shows the values.
    Q_INVOKABLE void updateValues();
    // Reads the file as a bitmap; null unless it is meshed 8-bit RGB with a non-zero size.
    Q_INVOKABLE std::shared_ptr<BitmapImageRep> openTheImage(const QString& path) const;
    // The picture; asks for one with the open panel when there is none yet.
    Q_INVOKABLE std::shared_ptr<BitmapImageRep> dummyRep();
    // trunc(255 × threshold): the level 0 … 25500 that line art compares with.
    Q_INVOKABLE int treshold() const;
    Q_INVOKABLE bool isInvert() const;

    // For the program and tests: what the panel holds.
    Q_INVOKABLE QString imageName() const { return dummyRepName; }
    Q_INVOKABLE QString imageDirectory() const { return dummyRepPath; }
    Q_INVOKABLE int thresholdPercent() const { return threshold; }
    Q_INVOKABLE int scanModeCode() const { return scanMode; }
    QWidget* panel() const { return myWindow.get(); }

public Q_SLOTS:
    void changedTreshold(QObject* sender);
    void changedInvert(QObject* sender);
    // The open panel for a TIFF file; a refused file is reported with "24bit images only".
    void openScanImage(QObject* sender);

private:
    bool loadPanel();
    void keepImage(std::shared_ptr<BitmapImageRep> rep, const QString& path);

    std::unique_ptr<QWidget> myWindow;
    std::unique_ptr<Ui::DummyOptionController> ui;
    std::shared_ptr<BitmapImageRep> myDummyRep;
    QLineEdit* textFilename = nullptr;
    QString dummyRepName;
    QString dummyRepPath;
    int scanMode = 0;
    ImageTrackSlider* sliderTreshold = nullptr;
    QLineEdit* textTreshold = nullptr;
    QCheckBox* switchInvert = nullptr;
    [[maybe_unused]] int brightness = 0; // not used
    int threshold = defaultThreshold;
    bool m_isInvert = false;
    // The full path myDummyRep was read from: dummyRepPath follows the open panel's folder even
    // when the file chosen there is refused.
    QString dummyRepFile;
};
