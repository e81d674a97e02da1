#pragma once

#include <cstdint>
#include <vector>

// The grey and line-art conversion written out pixel by pixel, as the fast row code is checked
// against, and random rows to feed both.
class ConversionReference {
public:
    static int levelOf(const unsigned char* pixel);
    // width bytes: L / 100 XOR invert.
    static std::vector<unsigned char> grey(const std::vector<unsigned char>& rgb, int width,
                                           unsigned char invert);
    // (width + 7) / 8 bytes: bit 7 - x % 8 of byte x / 8 set when L > level, then every byte XOR invert.
    static std::vector<unsigned char> lineArt(const std::vector<unsigned char>& rgb, int width, int level,
                                              unsigned char invert);
    // width random RGB pixels; about every fourth has a level of exactly tieLevel - 1, tieLevel or
    // tieLevel + 1 where such a pixel exists, so that comparisons at the threshold are exercised.
    static std::vector<unsigned char> randomRow(int width, std::uint32_t seed, int tieLevel);
};
