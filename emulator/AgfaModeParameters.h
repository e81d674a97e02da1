#pragma once

#include "emulator/AgfaScannerModel.h"
#include "emulator/SenseData.h"

#include <QByteArray>
#include <cstdint>
#include <optional>

// The image parameters of an AGFA-family scanner, as its two mode pages set them, with the values
// the scanner has after power-up.
//
// MODE SELECT (0x15), 10 bytes, or 11 on models with a midtone (inquiry byte 65 bit 1):
//   0      page code 0x8B
//   1      resolution in percent of the base (600 dpi, or the expanded 1200 dpi when the SCAN
//          flags ask for it): 2-100, in the steps inquiry byte 56 offers (1 % or 5 %)
//   2      exposure time step, 1 ... the model's largest (7 neutral)
//   3      contrast step, 1 ... the model's largest (7 neutral)
//   4      halftone pattern, 0 ... the model's count less one (inquiry byte 58)
//   5      sample depth: 1, the scanner's own (8 bits a sample; 1 bit in line art and halftone)
//   6      shadow level 0-255       } with shadow and highlight (inquiry byte 65 bit 0); the
//   7      highlight level 0-255    } shadow at most the highlight
//   8-9    bed length the carriage may travel, 1/600 inch, 1 ... the bed's length
//   10     midtone level, from the shadow to the highlight (11-byte page only)
// The second page (0x16 with a parameter list, models with inquiry byte 71 bit 0), 10 bytes:
//   1      brightness, -100 ... 100 in two's complement (models with the offset option, inquiry
//          byte 75 bit 0); all other bytes 0
// Values a model has no setting for (shadow, highlight and midtone without the bits, brightness
// without the offset option) are taken and not acted on, as the firmware does.
struct AgfaModeParameters {
    int resolutionPercent = 50;
    int exposure = neutralStep;
    int contrast = neutralStep;
    int halftonePattern = 0;
    int shadow = 0;
    int highlight = 255;
    int midtone = neutralMidtone;
    std::uint32_t bedLength = 0; // 0: the whole bed
    int brightness = 0;

    // Reads a MODE SELECT page into `out` (which keeps the brightness), or answers the sense
    // that refuses it. bedLength in 1/600 inch.
    static std::optional<SenseData> parse(const QByteArray& page, const AgfaScannerModel& model,
                                          std::uint32_t bedLength, AgfaModeParameters* out);
    // Reads the second page's brightness into `out`, or answers the refusal.
    static std::optional<SenseData> parseSecond(const QByteArray& page, AgfaModeParameters* out);

    static constexpr int neutralStep = 7;
    static constexpr int neutralMidtone = 127;
    static constexpr int pageLength = 10;
    static constexpr int pageWithMidtoneLength = 11;
    static constexpr int secondPageLength = 10;
    static constexpr std::uint8_t pageCode = 0x8B;
    static constexpr int smallestPercent = 2;
    static constexpr int largestBrightness = 100;
};
