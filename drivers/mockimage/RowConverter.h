#pragma once

// Converts one row of meshed 8-bit RGB pixels (R, G, B bytes) to grey or line art, from the
// level L = 30 R + 59 G + 11 B (0 … 25500).
//
//   grey       one byte a pixel, L / 100, XOR invert
//   line art   one bit a pixel, set when L > level, the first pixel in the most significant bit;
//              the unused low bits of the last byte are 0 before the XOR with invert
//
// toGrey and toLineArt take the fastest form the processor is built for (SSE2 on x86-64); the
// portable forms give the same bytes anywhere and are public so that both can be checked
// against each other on any machine.
class RowConverter {
public:
    static constexpr int maximumLevel = 25500;

    // grey receives width bytes.
    static void toGrey(const unsigned char* rgb, unsigned char* grey, int width, unsigned char invert);
    // bits receives (width + 7) / 8 bytes.
    static void toLineArt(const unsigned char* rgb, unsigned char* bits, int width, int level,
                          unsigned char invert);

    static void toGreyPortable(const unsigned char* rgb, unsigned char* grey, int width,
                               unsigned char invert);
    static void toLineArtPortable(const unsigned char* rgb, unsigned char* bits, int width, int level,
                                  unsigned char invert);

    // L / 100 for 0 ≤ L ≤ maximumLevel without a division.
    static constexpr unsigned int greyOfLevel(unsigned int level)
    {
        return (level * reciprocalOf100) >> reciprocalShift;
    }

private:
    // 5243 / 2^19 exceeds 1 / 100 by so little that the quotient stays exact up to maximumLevel.
    static constexpr unsigned int reciprocalOf100 = 5243;
    static constexpr unsigned int reciprocalShift = 19;
};
