#pragma once

#include "app/filter/Filter.h"

#include <array>
#include <cstdint>

class DiagramView;

// Histogram equalization between two limits, each colour channel on its own: the tones from the
// lower to the upper limit are spread over 0..255 by their cumulative count, tones below the lower
// limit become 0 and tones above the upper limit 255.
//
// Takes 8-bit grey and 8-bit RGB with three or four samples, meshed or planar; the fourth sample
// (alpha or a carried one) is copied unchanged and not counted. Grey is equalized on its stored
// values whatever the colour space's polarity. Only the pixels of each row are counted, never the
// padding at its end. Anything else gives null and the image is left untouched.
class FilterHistogramEqua : public Filter {
public:
    FilterHistogramEqua();
    ~FilterHistogramEqua() override;

    // A lower limit outside 0..255 becomes 0; an upper limit below the lower becomes the lower; an
    // upper limit outside 0..255 becomes 255.
    void setMinAndMaxValue(int lower, int upper);
    int minFilterValue() const { return minVal; }
    int maxFilterValue() const { return maxVal; }

    // Whether a bitmap has a format this filter takes.
    static bool acceptsRep(const BitmapImageRep* rep);
    // The tables for a histogram: single-precision sums as the filter uses them.
    static std::array<uint8_t, 256> equalizationMap(const qint64* histogram, int lower, int upper);

    // Input histogram (grey, or the luminance of RGB) and the histogram after equalization, given
    // to the view; false (and the view cleared) for null or a format the filter does not take.
    bool setValuesForToView(const BitmapImageRep* rep, DiagramView* view);

    std::shared_ptr<BitmapImageRep> filterRep(const BitmapImageRep* rep) override;
    // Codes 8, 24 and 32 (the fourth byte copied); progress from 0 to 1 over both passes.
    bool convertData(const unsigned char* src, unsigned char* dst, int width, int height, int code,
                     int bytesPerRow) override;

    const std::array<uint8_t, 256>& table(int channel) const { return eightBitLut[size_t(channel)]; }

private:
    std::array<std::array<uint8_t, 256>, 3> eightBitLut{};
    int minVal = 0;
    int maxVal = 255;
};
