#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>

// The UMAX-family flatbed models the emulated bus offers (bus file: Type = UmaxScanner;
// Model = "..."), with the capabilities that their inquiry data reports.
//
// Models with the full record answer 148 inquiry bytes: the 36-byte standard head, then the
// vendor part (bytes 36-147, big-endian numbers, bit 0 the least significant):
//   36       bit 0 quality calibration, bit 1 fast preview
//   40-53    scan speed codes, one byte each: line art (prim min, ext min), grey (prim min, ext min),
//            line art (prim, ext), grey (prim, ext), red, green, blue (prim, ext)
//   96       bit 0 three-pass colour, 1 one-pass colour, 2 line art, 3 dither, 4 grey, 5 colour,
//            6 transparency adapter possible, 7 document feeder possible
//   97       bit 0 double resolution, 2 reverse image (RIF), 3 reverse image by mode (RMIF)
//   102, 104 bit 0: 8-bit gamma input / output
//   105      bit 7 halftone download, bits 0-6 its size (8)
//   106      halftone patterns 2x2, 4x4, 6x6, 8x8 and 12x12 (bits 0-3, 5)
//   109      bits 0-4 colour ordering of one-pass colour (0x01 pixel, 0x08 line with CCD distance)
//   110-113  scanner memory in bytes
//   115-117  optical, x and y resolution in hundreds of dpi
//   118-121  bed width and height in 1/100 inch
//   122-129  transparency adapter area: x, y, width, height in 1/100 inch
//   145      lamp warm-up time in seconds
//   146-147  window descriptor length
// A longer record (the models with line-ordered colour that report it) goes on to byte 157:
//   148-150  optical, x and y resolution residues (0)
//   154      calibration data lines (0)
//   155      line arrangement: which colour row of the CCD leads and the order of the colour
//            lines within one step of the carriage (see UmaxScanJob)
//   157      CCD line distance in lines of the optical resolution
// Byte 1 says what is fitted: bit 1 a transparency adapter (bus file key TransparencyAdapter),
// bit 2 lamp on, bits 3-4 the brightness/contrast/highlight/shadow range code (cbhs).
//
// The older models answer a shorter record (36 or 96 bytes; bytes 36-95 are zero on them) and
// the driver completes it from its own table; their capabilities here are those of that table,
// so that what the driver assumes and what the emulated scanner does agree. Sources disagree on
// some of those entries: a bus file can set every field for one scanner (EmulatedUmaxScanner).
struct UmaxScannerModel {
    const char* product;  // the product identification, and the name in the bus file
    const char* revision; // the revision level
    int inquiryLength;    // 36, 96 or fullInquiryLength

    bool threePassColor;
    bool singlePassColor;
    bool lineArt;
    bool halftone;
    bool gray;
    bool color;
    bool canTransAdapt;
    bool canAdf;
    bool reverseImage;       // RIF
    bool reverseImageByMode; // RMIF

    std::uint8_t opticalResolution; // hundreds of dpi
    std::uint8_t maxXResolution;
    std::uint8_t maxYResolution;
    std::uint16_t bedWidth; // 1/100 inch
    std::uint16_t bedHeight;
    std::uint16_t adapterX; // transparency adapter area, 1/100 inch; 0 without adapter
    std::uint16_t adapterY;
    std::uint16_t adapterWidth;
    std::uint16_t adapterHeight;
    std::uint16_t windowDescriptorLength;
    std::uint32_t maxMemory; // bytes
    std::uint8_t cbhs;       // 0: coarse ranges, 1: fine ranges
    std::uint8_t lampWarmUpSeconds;

    // Defaults that hold for every model unless its entry (or the bus file) says otherwise.
    bool qualityCalibration = true; // SCAN control bit 5 (inquiry byte 36 bit 0)
    // Window descriptor lengths SET WINDOW takes; 0: the model's default (exactly the reported
    // length with the full record; olderShortestDescriptor to olderLongestDescriptor without).
    std::uint16_t shortestDescriptorLength = 0;
    std::uint16_t longestDescriptorLength = 0;

    bool hasFullInquiry() const { return inquiryLength >= fullInquiryLength; }
    int shortestDescriptor() const;
    int longestDescriptor() const;

    // One-pass colour as the scanner sends it: one of the orderings below. Byte 109 reports
    // `reportedColorOrdering` instead where the firmware's record says otherwise (0: the same).
    std::uint8_t colorOrdering = pixelOrdering;
    std::uint8_t reportedColorOrdering = 0;
    // Line order with CCD distance: the distance between the colour rows of the CCD, in lines
    // of the optical resolution, and the line arrangement code (bytes 157 and 155 of the
    // longer record; a 148-byte record does not reach them).
    std::uint8_t lineDistance = 0;
    std::uint8_t lineArrangement = 0;

    bool deliversColorLines() const { return colorOrdering != pixelOrdering; }
    std::uint8_t colorOrderingInInquiry() const
    {
        return reportedColorOrdering != 0 ? reportedColorOrdering : colorOrdering;
    }

    // The model of that name (exact case), or null.
    static const UmaxScannerModel* named(const QString& name);
    // The model a bus file entry without Model gets.
    static const UmaxScannerModel& defaultModel();
    static QStringList names();

    static constexpr int shortInquiryLength = 36;
    static constexpr int olderInquiryLength = 96;
    static constexpr int fullInquiryLength = 148;
    // The older firmware reads window descriptor bytes 0-48 (up to the range code); it needs
    // them up to the shadow (byte 43) and counts the missing ones as 0.
    static constexpr int olderShortestDescriptor = 44;
    static constexpr int olderLongestDescriptor = 49;

    static constexpr int longerInquiryLength = 158;

    // Colour orderings (inquiry byte 109 bits 0-4, window byte 66 bits 0-4).
    static constexpr std::uint8_t pixelOrdering = 0x01;        // R, G, B of each pixel together
    static constexpr std::uint8_t lineOrdering = 0x02;         // a red, a green, a blue line per row
    static constexpr std::uint8_t planeOrdering = 0x04;        // whole planes (three passes)
    static constexpr std::uint8_t lineDistanceOrdering = 0x08; // lines, the colours CCD lines apart
};
