/*
 * Compares RowConverter's conversions of an RGB row, to grey and to one-bit line art, with the
 * results of ConversionReference. Tables of function pointers put the plain and the portable form
 * of each conversion through the same widths, thresholds and inversions. In these comparisons the
 * output buffer has guard bytes behind the row; they are checked first and then cut off, so that
 * only the row itself is compared.
 */
#include "drivers/mockimage/RowConverter.h"

#include "tests/mockimage/ConversionReference.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

constexpr int bitsPerByte = 8;
// Levels are grey values times 100, so white, 255, is level 25500.
constexpr int levelPerGrey = 100;
constexpr unsigned char allBits = 0xFF;
// Bytes after a row's end that a conversion must leave as they are.
constexpr std::size_t guardBytes = 32;
// Mixed bits, so that a stray 0x00 or 0xFF written past the row shows up.
constexpr unsigned char guardValue = 0xA5;
constexpr int rowsPerCase = 4;
constexpr int rgbBytes = 3;

// Around the byte and the 32-pixel block boundaries, and the 150 dpi page.
constexpr int widths[] = {1, 7, 8, 9, 15, 16, 17, 31, 32, 33, 63, 64, 65, 1240};
constexpr unsigned char inversions[] = {0, allBits};
// Both ends of the level range and its middle, 12750, with their neighbours, to catch a comparison
// that is off by one. No level exceeds 25500.
constexpr int thresholds[] = {0, 1, 12749, 12750, 12751, 25499, 25500};

using GreyRow = void (*)(const unsigned char*, unsigned char*, int, unsigned char);
using LineArtRow = void (*)(const unsigned char*, unsigned char*, int, int, unsigned char);

// The name goes into the trace message, so a failure tells which form it came from.
struct GreyForm {
    const char* name;
    GreyRow convert;
};
struct LineArtForm {
    const char* name;
    LineArtRow convert;
};

const GreyForm greyForms[] = {{"toGrey", RowConverter::toGrey},
                              {"toGreyPortable", RowConverter::toGreyPortable}};
const LineArtForm lineArtForms[] = {{"toLineArt", RowConverter::toLineArt},
                                    {"toLineArtPortable", RowConverter::toLineArtPortable}};

// The output of a conversion, with the guard bytes behind it.
std::vector<unsigned char> withGuard(std::size_t bytes)
{
    return std::vector<unsigned char>(bytes + guardBytes, guardValue);
}

// Must run before the buffer is resized to the row, which drops the guard bytes. The ASSERT leaves
// only this helper, at the first changed byte; the calling test goes on.
void expectGuardKept(const std::vector<unsigned char>& out, std::size_t bytes)
{
    for (std::size_t i = bytes; i < out.size(); ++i)
        ASSERT_EQ(out[i], guardValue) << "written past the row at byte " << i;
}

// Derives the seed from the case itself, so a failing case can be run again with the same seed.
// Width 8, row 1, threshold 0 gives 63352 + 104729 = 168081. The inversion is left out, so both
// inversions start from the same seed.
std::uint32_t seedOf(int width, int row, int threshold)
{
    constexpr std::uint32_t widthFactor = 7919;
    constexpr std::uint32_t rowFactor = 104729;
    return std::uint32_t(width) * widthFactor + std::uint32_t(row) * rowFactor + std::uint32_t(threshold);
}

} // namespace

TEST(RowConverterTest, GreyOfLevelIsTheQuotientBy100ForEveryLevel)
{
    // Goes through the whole range, both ends included. The quotient is rounded down: level 12799
    // gives 127.
    for (unsigned int level = 0; level <= unsigned(RowConverter::maximumLevel); ++level)
        ASSERT_EQ(RowConverter::greyOfLevel(level), level / levelPerGrey) << level;
}

TEST(RowConverterTest, GreyMatchesThePixelByPixelConversion)
{
    for (const GreyForm& form : greyForms) {
        for (int width : widths) {
            for (unsigned char invert : inversions) {
                for (int row = 0; row < rowsPerCase; ++row) {
                    SCOPED_TRACE(testing::Message() << form.name << " width " << width << " invert "
                                                    << int(invert) << " row " << row);
                    // Grey has no threshold, so the seed gets 0, and the last argument, a
                    // threshold in the line art test, runs through 0, 100, 200 and 300 with the
                    // row.
                    const std::vector<unsigned char> rgb =
                        ConversionReference::randomRow(width, seedOf(width, row, 0), row * levelPerGrey);
                    std::vector<unsigned char> out = withGuard(std::size_t(width));
                    form.convert(rgb.data(), out.data(), width, invert);
                    expectGuardKept(out, std::size_t(width));
                    out.resize(std::size_t(width));
                    ASSERT_EQ(out, ConversionReference::grey(rgb, width, invert));
                }
            }
        }
    }
}

TEST(RowConverterTest, LineArtMatchesThePixelByPixelConversion)
{
    for (const LineArtForm& form : lineArtForms) {
        for (int width : widths) {
            // Eight pixels share a byte and a started byte counts in full: width 8 needs 1 byte,
            // width 9 needs (9 + 7) / 8 = 2.
            const std::size_t bytes = std::size_t((width + bitsPerByte - 1) / bitsPerByte);
            for (int threshold : thresholds) {
                for (unsigned char invert : inversions) {
                    for (int row = 0; row < rowsPerCase; ++row) {
                        SCOPED_TRACE(testing::Message()
                                     << form.name << " width " << width << " threshold " << threshold
                                     << " invert " << int(invert) << " row " << row);
                        const std::vector<unsigned char> rgb =
                            ConversionReference::randomRow(width, seedOf(width, row, threshold), threshold);
                        std::vector<unsigned char> out = withGuard(bytes);
                        form.convert(rgb.data(), out.data(), width, threshold, invert);
                        expectGuardKept(out, bytes);
                        out.resize(bytes);
                        // Whole bytes are compared, so for a width such as 9 the unused bits of
                        // the last byte have to agree with the reference as well.
                        ASSERT_EQ(out, ConversionReference::lineArt(rgb, width, threshold, invert));
                    }
                }
            }
        }
    }
}

TEST(RowConverterTest, LineArtOfWhiteAndBlackAtTheEndsOfTheLevelRange)
{
    struct Case {
        unsigned char sample;
        int threshold;
        unsigned char expected;
    };
    // White is level 25500, black 0: neither exceeds a threshold equal to it.
    const Case cases[] = {{0xFF, 25500, 0x00}, {0xFF, 25499, 0xFF}, {0x00, 0, 0x00}, {0xFF, 0, 0xFF}};
    // Two whole 32-pixel blocks and exactly 8 output bytes, so there are no unused bits and each
    // byte can be compared with one expected value.
    constexpr int width = 64;
    for (const LineArtForm& form : lineArtForms) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message()
                         << form.name << " sample " << int(c.sample) << " threshold " << c.threshold);
            // Red, green and blue are all the same sample, which makes every pixel pure white or
            // pure black.
            const std::vector<unsigned char> rgb(std::size_t(rgbBytes * width), c.sample);
            std::vector<unsigned char> out(width / bitsPerByte);
            // With an inversion of 0, a set bit means the level is above the threshold: white at
            // 25500 gives 0x00, at 25499 it gives 0xFF.
            form.convert(rgb.data(), out.data(), width, c.threshold, 0);
            EXPECT_EQ(out, std::vector<unsigned char>(width / bitsPerByte, c.expected));
        }
    }
}
