#pragma once

#include "app/filter/Filter.h"

#include <array>
#include <cstdint>

// Shifts the inks of an RGB picture: each pixel goes to cyan, magenta and yellow, the grey they
// share is taken out as black, each of the four inks moves by its own offset, and the inks go back
// to RGB. Samples are read as red, green, blue whatever the colour space is named.
//
// Takes 8-bit RGB with three or four samples, meshed or planar. A carried fourth sample is copied;
// colour with alpha is stored premultiplied, so a partly transparent pixel is divided by its alpha
// before the shift and multiplied after it, the alpha itself copied. Anything else gives null.
class FilterCMYKAdjust : public Filter {
public:
    FilterCMYKAdjust();
    ~FilterCMYKAdjust() override;

    // Each ink's parameter, 0.5 for no change; the offset is (v − 0.5) × 127, truncated.
    void setValueCyanMagentaYellowBlack(float cyan, float magenta, float yellow, float black);
    // The four shift tables from the parameters.
    void createLuts();

    std::shared_ptr<BitmapImageRep> filterRep(const BitmapImageRep* rep) override;
    // Codes 24 (meshed RGB), 25 (three planes one after the other), 32 (meshed, fourth sample
    // carried) and 33 (four planes, the fourth copied); false for any other.
    bool convertData(const unsigned char* src, unsigned char* dst, int width, int height, int code,
                     int bytesPerRow) override;

    // Table 0 cyan, 1 magenta, 2 yellow, 3 black.
    const std::array<uint8_t, 256>& table(int ink) const { return eightBitLut[size_t(ink)]; }

    // Whether colour samples are premultiplied by a fourth sample (set by filterRep() from the
    // bitmap; convertData() called directly treats the fourth sample as carried).
    void setAssociatedAlpha(bool alpha) { associatedAlpha = alpha; }

private:
    std::array<std::array<uint8_t, 256>, 4> eightBitLut{};
    float filterValC = 0.5f;
    float filterValM = 0.5f;
    float filterValY = 0.5f;
    float filterValK = 0.5f;
    [[maybe_unused]] int currentColor = 0; // kept with the other fields; the conversion needs none
    bool associatedAlpha = false;
};
