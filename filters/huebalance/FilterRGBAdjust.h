#pragma once

#include "app/filter/Filter.h"

#include <array>
#include <cstdint>

// Shifts the red, green and blue samples of an RGB bitmap up or down, each by its own offset.
//
// Takes 8-bit RGB, meshed (24 or 32 bits a pixel) or planar, with or without alpha or a carried
// fourth sample; the fourth sample or plane is copied. Colour with alpha is stored premultiplied,
// so a partly transparent pixel's colour is divided by its alpha before the shift and multiplied
// after it; a shifted colour can then never exceed its alpha. Anything else gives null.
class FilterRGBAdjust : public Filter {
public:
    FilterRGBAdjust();
    ~FilterRGBAdjust() override;

    // Each parameter 0..1, 0.5 for no change.
    void setValueRedGreenBlue(float red, float green, float blue);
    void createLuts();

    std::shared_ptr<BitmapImageRep> filterRep(const BitmapImageRep* rep) override;
    // Codes 8 (one plane, through the table of currentColor), 24 and 32 (meshed); rows
    // bytesPerRow apart.
    bool convertData(const unsigned char* src, unsigned char* dst, int width, int height, int code,
                     int bytesPerRow) override;

    const std::array<uint8_t, 256>& table(int channel) const { return eightBitLut[size_t(channel)]; }
    // The table offset of a channel parameter: whole part of (v − 0.5) × 127.
    static int offsetFor(float value);

private:
    std::array<std::array<uint8_t, 256>, 3> eightBitLut{};
    float filterValR = 0.5f;
    float filterValG = 0.5f;
    float filterValB = 0.5f;
    int currentColor = 0;
    // Set for the run of a bitmap with premultiplied alpha (meshed or planar).
    const unsigned char* alphaPlane = nullptr;
    bool meshedAlpha = false;
};
