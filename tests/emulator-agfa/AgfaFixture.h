#pragma once

#include "AgfaProbe.h"
#include "emulator/BedPicture.h"
#include "emulator/EmulatedAgfaScanner.h"
#include "emulator/EmulatedBus.h"

#include <QByteArray>
#include <cstdint>
#include <gtest/gtest.h>
#include <memory>

namespace agfa {

// Targets of agfa-scan.plist.
constexpr int arcus = 0;   // one-pass colour, adapter fitted, film strip
constexpr int lt = 1;      // three-pass colour, no adapter, two BUSY starts after a pass
constexpr int warming = 2; // lamp of three polls, ten lines per status poll
constexpr int orbis = 3;   // grey only
constexpr int adapterOn = 4;
constexpr int feeder = 5; // document feeder fitted, selected, no paper

constexpr int good = 0;
constexpr int checkCondition = 2;
constexpr int busy = 8;

// SCAN flags.
constexpr std::uint8_t start = 0x01;
constexpr std::uint8_t multiBit = 0x40;
constexpr std::uint8_t colour = 0x20;
constexpr std::uint8_t expanded = 0x80;
constexpr std::uint8_t grey = start | multiBit;
constexpr std::uint8_t onePass = start | multiBit | colour;
inline std::uint8_t plane(int p)
{
    return std::uint8_t(onePass | (p << 3));
}

// A window block: 1/600 inch edges.
QByteArray window(int left, int top, int right, int bottom, bool halftone = false);
// A window of inches.
QByteArray windowInches(double x, double y, double width, double height, bool halftone = false);

struct Mode {
    int percent = 50;
    int exposure = 7;
    int contrast = 7;
    int halftone = 0;
    int depth = 1;
    int shadow = 0;
    int highlight = 255;
    int bedLength = 8400;
    int midtone = 127;
    bool withMidtone = true;
};
QByteArray modePage(const Mode& m);
QByteArray secondPage(int brightness);

// Sense key, ASC, ASCQ and, when SKSV is set, the field pointer bytes 15-17, as hex.
QByteArray senseText(const QByteArray& sense);

class AgfaTest : public ::testing::Test {
protected:
    void TearDown() override;
    bool useBus(const char* file);
    bool useResourceBus(const char* file);
    std::unique_ptr<AgfaProbe> probe(int target);
    EmulatedAgfaScanner* scanner(int target) const;
    // Reads `lines` READ lines of `bytesPerLine` bytes, `chunk` lines a READ; every READ must move
    // all it asked for.
    static QByteArray readLines(AgfaProbe& p, int lines, int bytesPerLine, int chunk = 16);
    // The sample page as the scanners see it.
    static const BedPicture& samplePage();
    static const BedPicture& filmStrip();
    // What a scanner reads at pixel i, row j of a window at `left`, `top` (1/600 inch) and r dpi:
    // the picture's pixel under the centre.
    static const std::uint8_t* sample(const BedPicture& picture, int left, int top, int resolution, int i,
                                      int j);
    static int greyOf(const std::uint8_t* rgb);

    EmulatedBus* m_bus = nullptr; // owned by the ASPI service
};

} // namespace agfa
