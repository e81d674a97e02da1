#pragma once

#include "app/filter/Filter.h"

#include <array>
#include <cstdint>

// Maps every tone of a bitmap through one table per colour channel: one look-up per sample.
//
// Takes every format the image model holds with 8 bits per sample (grey, RGB, with or without
// alpha or a carried fourth sample, meshed or planar) and 1-, 2- and 4-bit grey. Grey goes through
// the table of the lowest channel given a curve; alpha and carried samples are copied. Colour with
// alpha is stored premultiplied, so a partly transparent pixel's colour is divided by its alpha
// before the look-up and multiplied after it. Packed grey maps each pixel's tone (scaled to 0..255,
// by the colour space's polarity) and rounds back to its depth. Anything else gives null.
class FilterCurvetone : public Filter {
public:
    FilterCurvetone();
    ~FilterCurvetone() override;

    // Each curve holds 256 values (the low 8 bits are used) or is null for the identity. Sets
    // lastSetLut to the lowest channel given a curve.
    void setValuesRedGreenBlue(const int* red, const int* green, const int* blue);

    std::shared_ptr<BitmapImageRep> filterRep(const BitmapImageRep* rep) override;

    const std::array<uint8_t, 256>& table(int channel) const { return eightBitLut[size_t(channel)]; }
    int lastSetLutIndex() const { return lastSetLut; }

private:
    bool convertPacked(const BitmapImageRep* rep, BitmapImageRep* result);
    bool convertEightBit(const BitmapImageRep* rep, BitmapImageRep* result);

    std::array<std::array<uint8_t, 256>, 3> eightBitLut{};
    int lastSetLut = 0;
};
