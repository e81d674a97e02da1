#pragma once

#include "emulator/BedPicture.h"
#include "tests/tolvo/TolvoBusTest.h"

#include <QRectF>
#include <memory>

class EmulatedAgfaScanner;

// Whole scans on an emulated AGFA-family scanner with the sample page on its bed, and what the
// bed says each pixel must be: the picture's pixel under the pixel's centre (white beyond it), as
// the grey (299 R + 587 G + 114 B + 500) / 1000, a colour plane, or line art black below 128.
class TolvoScanFixture : public TolvoBusTest {
protected:
    static constexpr int target = 3;
    static constexpr int lineArt = 0;
    static constexpr int halftone = 1;
    static constexpr int grey = 2;
    static constexpr int colour = 3;

    void SetUp() override;

    // A set-up controller for the model at the target, the page on its bed, waits recorded.
    std::unique_ptr<GeneralScanController> scanner(const QString& model, const QVariantMap& extra = {});
    EmulatedAgfaScanner* agfaDevice() const;
    // Mode (by code), resolution and area.
    static void prepare(GeneralScanController& c, int code, int dpi, QRectF area);

    // The level the bed gives pixel (x, y) of a scan of `area` at `dpi`: plane 0-2, or -1 grey.
    int bedLevel(const QRectF& area, int dpi, int plane, int x, int y) const;
    // Pixels and rows the scanner makes of the area at the resolution.
    static int pixelsFor(double from, double size, int dpi);
    // Compares every pixel of the scan with the bed; the number of pixels that differ (the first
    // few reported as failures). Halftone pixels are compared where the bed is black or white.
    int differences(const BitmapImageRep& scan, int code, const QRectF& area, int dpi) const;
    // The commands with the operation code that carried data (0x16 without data is RESERVE UNIT).
    QList<CommandTap::Command> sentWithData(std::uint8_t opcode) const;
    // The unit is no longer reserved and no pass is going on.
    void expectReleased() const;

    std::unique_ptr<BedPicture> bed;
};
