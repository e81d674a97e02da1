#pragma once

#include "app/filter/Filter.h"

#include <array>
#include <cstdint>

// Removes isolated specks from 1-bit images: a pixel whose square neighbourhood (3 × 3, or 5 × 5
// for rastered pictures; the pixel itself included, clipped at the image's edges) holds too few
// pixels of its own value is flipped. Pepper acts on set bits, salt on clear bits; filterRep()
// swaps them for the white colour space, where a set bit is white, so that pepper always removes
// black dots. Any format other than one 1-bit sample per pixel gives null.
//
// The neighbours are counted bit-parallel: 64 pixels a machine word, the counts held as bit planes.
class FilterSaltAndPepper : public Filter {
public:
    // Entries [count][bit]; a 5 × 5 neighbourhood holds up to 25 set bits.
    using Lut = std::array<std::array<uint8_t, 2>, 26>;

    FilterSaltAndPepper();
    ~FilterSaltAndPepper() override;

    // 5 × 5 when true, 3 × 3 when false.
    void setIsRastert(bool raster) { nN = raster ? 5 : 3; }
    void setSaltValue(int value) { salt = value; }
    void setPepperValue(int value) { pepper = value; }
    int neighbourhood() const { return nN; }
    int saltValue() const { return salt; }
    int pepperValue() const { return pepper; }

    // The decision table for the current side and strengths (pepper limited to 0..n², salt to
    // 0..n² − 1, so no entry outside the table is ever touched).
    void createLut();
    const Lut& lut() const { return oneBitLut; }

    std::shared_ptr<BitmapImageRep> filterRep(const BitmapImageRep* rep) override;
    // Code 1 only. Bits after the last pixel of a row come out clear.
    bool convertData(const unsigned char* src, unsigned char* dst, int width, int height, int code,
                     int bytesPerRow) override;

private:
    int nN = 3;
    int salt = 0;
    int pepper = 0;
    Lut oneBitLut{};
};
