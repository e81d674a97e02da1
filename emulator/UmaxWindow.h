#pragma once

#include "emulator/SenseData.h"
#include "emulator/UmaxScannerModel.h"

#include <QByteArray>
#include <cstdint>
#include <optional>
#include <vector>

// One window of a UMAX-family SET WINDOW parameter list, as the scanner keeps it for SCAN.
//
// The list is an 8-byte header (bytes 6-7: the length of the descriptors that follow) and one
// window descriptor, or three of the same length for one-pass colour (windows 1, 2, 3 for red,
// green, blue). A descriptor is as long as the model takes (UmaxScannerModel::shortestDescriptor
// to longestDescriptor: exactly inquiry bytes 146-147 on the models with the full record). Offsets below are those of the list, header included:
//   8 window id, 10-11 x and 12-13 y resolution (dpi), 14-17 left, 18-21 top, 22-25 width,
//   26-29 height (1/1200 inch), 30 brightness, 31 threshold, 32 contrast, 33 composition
//   (0 line art, 1 dither, 2 grey, 5 colour), 34 bits per pixel (1, 8, 8 per colour), 35-36
//   halftone pattern, 37 bits 0-2 padding type and bit 7 reverse image (RIF), 38-47 bit
//   ordering, compression and reserved (zero), 48 vendor set-up, 49 colour selection (0x80 red,
//   0x40 green, 0x20 blue), 50 highlight, 51 shadow, 54 gamma curve, 55 transparency adapter
//   (0xFF in use, 0x11 not), 56 bits 0-1 range code, bit 2 reverse by mode (RMIF), 58-62 speeds.
// A shorter descriptor ends before the later bytes, which then count as 0. The colour selection
// names the lamp colour of a window of any composition (0: all three, the grey).
struct UmaxWindow {
    std::uint8_t id = 0;
    int xResolution = 0;
    int yResolution = 0;
    std::uint32_t left = 0; // 1/1200 inch
    std::uint32_t top = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint8_t brightness = 0;
    std::uint8_t threshold = 0;
    std::uint8_t contrast = 0;
    std::uint8_t composition = 0;
    std::uint8_t bitsPerPixel = 0;
    bool reverse = false; // RIF or RMIF
    std::uint8_t colorSelection = 0;
    std::uint8_t highlight = 0;
    std::uint8_t shadow = 0;
    std::uint8_t gamma = 0;
    std::uint8_t transparencyAdapter = 0;
    QByteArray descriptor; // the bytes as received

    static constexpr std::uint8_t lineArt = 0;
    static constexpr std::uint8_t halftone = 1;
    static constexpr std::uint8_t gray = 2;
    static constexpr std::uint8_t color = 5;

    static constexpr std::uint8_t selectRed = 0x80;
    static constexpr std::uint8_t selectGreen = 0x40;
    static constexpr std::uint8_t selectBlue = 0x20;

    static constexpr int headerLength = 8;
    static constexpr int unitsPerInch = 1200;

    // The colour plane (0 red, 1 green, 2 blue) of a colour selection byte; -1 for any other.
    static int planeOf(std::uint8_t selection);

    // Parses and checks a whole parameter list for the model. The windows, or the sense of the
    // refusal: PARAMETER LIST LENGTH ERROR when the list is not a header plus one (or, on a
    // one-pass colour model, three) descriptors of a length the model takes; INVALID FIELD IN
    // PARAMETER LIST pointing at the first bad field otherwise.
    static std::optional<SenseData> parseList(const QByteArray& list, const UmaxScannerModel& model,
                                              std::vector<UmaxWindow>* windows);
};
