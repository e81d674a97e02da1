#pragma once

#include "app/filter/Filter.h"

#include <array>
#include <cstdint>

// Sets the black and the white point of a bitmap: tones at or below the black point become 0,
// at or above the white point 255, those between are stretched linearly; one table for every
// colour channel.
//
// Takes 8-bit grey (a black colour space is mapped by tone, so a black point stays dark) and
// 8-bit-per-sample RGB, meshed or planar, with or without a fourth sample. The fourth sample is
// copied; where it is alpha the colour is stored premultiplied, so a partly transparent pixel's
// colour is divided by its alpha before the look-up and multiplied after it. Anything else
// gives null.
class FilterGreylevel : public Filter {
public:
    FilterGreylevel();
    ~FilterGreylevel() override;

    // A black point outside 0..255 becomes 0; a white point below the black point becomes the
    // black point, one outside 0..255 becomes 255.
    void setMinAndMaxValue(int black, int white);
    int minFilterValue() const { return minVal; }
    int maxFilterValue() const { return maxVal; }

    // The darkest and the brightest luminance of rep (grey: the tone) become the points. False
    // for null or a format the filter does not take, the points then left at 255 and 0.
    bool calcValuesFor(const BitmapImageRep* rep);

    void updateLuts();
    const std::array<uint8_t, 256>& table() const { return monoLut; }

    std::shared_ptr<BitmapImageRep> filterRep(const BitmapImageRep* rep) override;
    // Codes 8, 24, 32 (meshed) and 25, 33 (planar, the planes height × bytesPerRow apart).
    bool convertData(const unsigned char* src, unsigned char* dst, int width, int height, int code,
                     int bytesPerRow) override;

    // 8-bit grey or 8-bit-per-sample RGB.
    static bool takesFormat(const BitmapImageRep* rep);

private:
    std::array<uint8_t, 256> monoLut{};
    int minVal = 0;
    int maxVal = 255;
    // Set by filterRep() for the run: the fourth sample is alpha; grey is stored as black.
    bool m_associatedAlpha = false;
    bool m_inverted = false;
};
