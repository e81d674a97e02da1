#pragma once

#include "app/scanner/GeneralScanController.h"
#include "platform/image/BitmapImageRep.h"

#include <QString>
#include <memory>

class DummyOptionController;

// The image-file scanner: a 24-bit TIFF file stands in for the scanner bed, so the program runs
// without a scanner. The start-up creates it for target 42 when no scanner was found.
//
// A scan takes the option panel's picture and runs it through three stages, as a driver would
// deliver a scanned bitmap:
//   1. scaleToResolution     nearest-neighbour scaling from the picture's own resolution (its
//                            pixels per 72 points) to the current resolution; the size in points
//                            stays that of the picture
//   2. copyToRightSize       cuts out the scan area; parts of the area outside the picture are
//                            white. The size in points is that of the pixels at the current
//                            resolution, so the scan states the resolution it was made at
//   3. convertToRightFormat  line art (1 bit, a set bit is white, against the option panel's
//                            threshold) or grey (8 bits) from L = 30 R + 59 G + 11 B, optionally
//                            inverted; colour is passed on as it is
// Each stage polls the progress panel's Stop once per row and answers null when it was pressed.
//
// The stages and the mode codes are invokable through the meta-object system, for code that
// only has the QObject of the bundle's class.
//
// Main thread only.
class DummyScanController : public GeneralScanController {
    Q_OBJECT
public:
    // The mode codes of the three modes, in menu order.
    enum ModeCode : int {
        LineArtCode = 0,
        GrayscaleCode = 1,
        ColorCode = 2,
    };

    static constexpr quint8 imageFileTarget = 42;
    static constexpr float bedWidth = 8.5f;   // inches
    static constexpr float bedHeight = 14.0f; // inches
    static constexpr int lowestResolution = 10;
    static constexpr int highestResolution = 150;

    DummyScanController();
    ~DummyScanController() override;

    bool initForTarget(quint8 target) override;
    bool presetScannerType(const QString& product) override;
    QString vendorName() const override;
    QString scannerName() const override;
    int bitsPerPixel() const override;

    // The whole scan: null when there is no picture, a stage failed or the user stopped.
    std::shared_ptr<BitmapImageRep> scan() override;

    // Stage 1: a new meshed RGB bitmap at the current resolution; null for anything but meshed
    // 8-bit RGB, when memory is short or on Stop.
    Q_INVOKABLE std::shared_ptr<BitmapImageRep> scaleToResolution(const std::shared_ptr<BitmapImageRep>& rep);
    // Nearest-neighbour copy of 3-byte pixels: destination row y takes source row
    // trunc(srcHeight / dstHeight × y), column x source column trunc(srcWidth / dstWidth × x).
    // Both buffers hold their height × bytes per row. False for inconsistent sizes or on Stop.
    bool sizeData(const unsigned char* src, unsigned char* dst, int srcWidth, int srcHeight,
                  int srcBytesPerRow, int dstBytesPerRow, int dstWidth, int dstHeight);
    // Stage 2: the scan area cut out at the current resolution; null as for stage 1.
    Q_INVOKABLE std::shared_ptr<BitmapImageRep> copyToRightSize(const std::shared_ptr<BitmapImageRep>& rep);
    // Stage 3: the bitmap in the current mode; colour answers rep itself.
    Q_INVOKABLE std::shared_ptr<BitmapImageRep>
    convertToRightFormat(const std::shared_ptr<BitmapImageRep>& rep);

    // The option panel's controller (owned by the base).
    DummyOptionController* dummyOptions() const;
    // The same as a QObject, for code that cannot name the bundle's classes.
    Q_INVOKABLE QObject* optionControllerObject() const { return optionController.get(); }

private:
    // The mode code of the current mode index.
    int currentModeCode() const;
    void setProgress(float value);
};
