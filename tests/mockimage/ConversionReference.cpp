/*
 * Works out the expected grey and one-bit rows pixel by pixel in integer arithmetic, and builds
 * repeatable random RGB rows to convert. Both conversions start from the same weighted level,
 * which runs from 0 to 25500, so a threshold has to be given on that scale and not on 0 to 255.
 * The random rows mix in pixels found by searching for colours at or next to the threshold level.
 */
#include "tests/mockimage/ConversionReference.h"

#include <optional>
#include <random>

namespace {

constexpr int rgbBytes = 3;
constexpr int bitsPerByte = 8;
constexpr int highestBit = bitsPerByte - 1;
constexpr int redWeight = 30;
constexpr int greenWeight = 59;
constexpr int blueWeight = 11;
constexpr int levelPerGrey = 100;
constexpr int largestSample = 255;
// One pixel in tieShare is placed at the threshold.
constexpr unsigned int tieShare = 4;
constexpr int tieOffsets = 3;

// Some pixel whose level is exactly level, if there is one.
std::optional<std::vector<unsigned char>> pixelAtLevel(int level)
{
    for (int r = 0; r <= largestSample; ++r) {
        for (int g = 0; g <= largestSample; ++g) {
            // With red and green fixed, blue has to supply the remainder exactly. For level 12750
            // the first hit is (0, 179, 199): 59 * 179 = 10561 leaves 2189 = 11 * 199.
            const int rest = level - redWeight * r - greenWeight * g;
            if (rest >= 0 && rest % blueWeight == 0 && rest / blueWeight <= largestSample)
                return std::vector<unsigned char>{static_cast<unsigned char>(r),
                                                  static_cast<unsigned char>(g),
                                                  static_cast<unsigned char>(rest / blueWeight)};
        }
    }
    return std::nullopt;
}

} // namespace

int ConversionReference::levelOf(const unsigned char* pixel)
{
    return redWeight * pixel[0] + greenWeight * pixel[1] + blueWeight * pixel[2];
}

std::vector<unsigned char> ConversionReference::grey(const std::vector<unsigned char>& rgb, int width,
                                                     unsigned char invert)
{
    std::vector<unsigned char> out(static_cast<std::size_t>(width));
    // The division truncates: pure red has level 7650 and gives 76. White has 25500 and gives 255,
    // so the result fits a byte.
    for (int x = 0; x < width; ++x)
        out[std::size_t(x)] =
            static_cast<unsigned char>(levelOf(&rgb[std::size_t(rgbBytes * x)]) / levelPerGrey) ^ invert;
    return out;
}

std::vector<unsigned char> ConversionReference::lineArt(const std::vector<unsigned char>& rgb, int width,
                                                        int level, unsigned char invert)
{
    std::vector<unsigned char> out(static_cast<std::size_t>((width + highestBit) / bitsPerByte), 0);
    for (int x = 0; x < width; ++x) {
        // Strictly greater: a pixel exactly at the threshold leaves its bit clear.
        if (levelOf(&rgb[std::size_t(rgbBytes * x)]) > level)
            out[std::size_t(x / bitsPerByte)] |=
                static_cast<unsigned char>(1u << (highestBit - x % bitsPerByte));
    }
    // Whole bytes flip, so the unused low bits of the last byte become set when invert is 0xFF.
    for (unsigned char& byte : out)
        byte ^= invert;
    return out;
}

std::vector<unsigned char> ConversionReference::randomRow(int width, std::uint32_t seed, int tieLevel)
{
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> sample(0, largestSample);
    std::vector<std::vector<unsigned char>> ties;
    for (int offset = -1; offset < tieOffsets - 1; ++offset) {
        // Levels without a pixel are left out. For tieLevel 0 neither -1 nor 1 can be reached, so
        // black is the only tie.
        if (auto pixel = pixelAtLevel(tieLevel + offset))
            ties.push_back(*pixel);
    }
    std::vector<unsigned char> rgb(static_cast<std::size_t>(rgbBytes * width));
    for (int x = 0; x < width; ++x) {
        unsigned char* pixel = &rgb[std::size_t(rgbBytes * x)];
        // The test for an empty list comes first because the modulo below would otherwise divide
        // by zero.
        if (!ties.empty() && random() % tieShare == 0) {
            const std::vector<unsigned char>& tie = ties[random() % ties.size()];
            for (int c = 0; c < rgbBytes; ++c)
                pixel[c] = tie[std::size_t(c)];
            continue;
        }
        for (int c = 0; c < rgbBytes; ++c)
            pixel[c] = static_cast<unsigned char>(sample(random));
    }
    return rgb;
}
