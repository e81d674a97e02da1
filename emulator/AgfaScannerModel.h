#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>

// The AGFA-family flatbed models the emulated bus offers (bus file: Type = AgfaScanner;
// Model = "..."), with the capabilities that their 96-byte inquiry record reports (big-endian
// numbers, bit 0 the least significant):
//   1        SCSI firmware version: major in bits 4-7, minor in bits 0-3
//   2        scanner firmware version, likewise
//   36-55    vendor text, blank-padded
//   56       bit 0 resolution in 1 % steps, bit 1 in 5 % steps
//   57       bit 0 line art, 1 halftone, 2 grey (multi-bit), 3 colour, 5 transparencies only,
//            6 colour in one pass
//   58       bits 0-6 number of halftone patterns, bit 7 halftone download
//   59       bit 0 the scanner moves the sensor, 2 document feeder possible, 6 inch units,
//            7 pixel units (clear: these models take windows in 1/600 inch only)
//   60       bed size code: 0 8.5 x 14, 1 8.5 x 11, 2 8.5 x 12, 3 8.5 x 13, 4 8 x 10, 5 8.3 x 14,
//            0x80 1.365 square, 0x81 5 square, 0x82 1.404 square (inches); with the transparency
//            adapter switched on, the code of the area it lights
//   61       bits 0-3 the number of exposure time settings, bits 4-7 the number of contrast
//            settings (see README.md: the exposure is the low nibble)
//   62       model code
//   63       bit 0 the model takes a document feeder, bit 1 the feeder can be deselected, bit 2
//            a feeder is fitted, bit 3 paper in it (never here), bit 4 the feeder is selected;
//            bit 5 transparency adapter switched on, bit 6 transparency adapter fitted (bus file
//            keys DocumentFeeder, TransparencyAdapterOn and TransparencyAdapter)
//   64       bit 0 expanded resolution (twice the 600 dpi optical resolution)
//   65       bit 0 shadow and highlight, bit 1 midtone
//   66       bits 0-3 lookup tables of 256, 1024, 4096, 65536 entries; bits 5-7 gamma range
//   69       bits 0-6 colour data sequencing of one-pass colour: bits 0-2 the order of the
//            sensor's colour rows, leading row first (0 RGB, 1 RBG, 2 GRB, 3 GBR, 4 BRG, 5 BGR),
//            bits 3-6 the distance between two rows in lines of 600 dpi; bit 7 cannot do
//            three-pass colour (set on the one-pass models)
//   71       bit 0 the second mode select page is taken
//   72, 73   expanded contrast and exposure selections (0: the counts of byte 61 apply)
//   74       bits 0-3: 4, 10, 12, 16 bits per sample besides 8
//   75       bit 0 offset (brightness), bit 1 gamma adjustment can be disabled, bit 2 recalibration
//            can be disabled
struct AgfaScannerModel {
    const char* product;      // the product identification, and the name in the bus file
    const char* revision;     // the revision level
    const char* vendorString; // bytes 36-55
    std::uint8_t scsiFirmware;
    std::uint8_t scannerFirmware;

    bool onePercentSteps;
    bool fivePercentSteps;
    bool lineArt;
    bool halftone;
    bool multiBit;
    bool color;
    bool transparentOnly;
    bool onePassColor;
    std::uint8_t halftonePatterns;
    bool canDownloadHalftone;
    bool canAdf;
    std::uint8_t bedSize;        // code without the transparency adapter
    std::uint8_t adapterBedSize; // code with the transparency adapter on
    std::uint8_t exposureSettings;
    std::uint8_t contrastSettings;
    std::uint8_t modelCode;
    bool canTransAdapt; // a transparency adapter can be fitted
    bool expandedResolution;
    bool shadowHighlight;
    bool midtone;
    std::uint8_t lookupTables; // bits of byte 66, 0-3
    std::uint8_t gammaRange;   // 0-7
    std::uint8_t colorOrder;   // bits 0-2 of byte 69
    std::uint8_t lineDistance; // bits 3-6 of byte 69
    bool modeSelectOne;
    std::uint8_t expandedContrast;
    std::uint8_t expandedExposure;
    std::uint8_t extraBitDepths; // bits of byte 74, 0-3
    bool offsetOption;
    bool canDisableGamma;
    bool canDisableRecalibration;

    // The model of that name (exact case), or null.
    static const AgfaScannerModel* named(const QString& name);
    // The model a bus file entry without Model gets.
    static const AgfaScannerModel& defaultModel();
    static QStringList names();

    static constexpr int inquiryLength = 96;
    static constexpr int opticalResolution = 600; // dpi
    static constexpr int colorOrders = 6;
    static constexpr int largestLineDistance = 15;
    // The largest exposure and contrast steps the record offers (byte 61 or the expanded byte).
    int maxExposure() const
    {
        return expandedExposure > exposureSettings ? expandedExposure : exposureSettings;
    }
    int maxContrast() const
    {
        return expandedContrast > contrastSettings ? expandedContrast : contrastSettings;
    }
};
