// The option values as they reach the scanner: the mode block, the second mode block with the
// brightness, and the accessory byte.

#include "tests/tolvo-options/TolvoOptionsFixture.h"

#include <QSlider>

namespace {

using TolvoOptionBytesTest = TolvoOptionsFixture;

TEST_F(TolvoOptionBytesTest, ModeBlocksCarryTheOptions)
{
    auto c = scanner(QStringLiteral("ARCUS II"));
    ASSERT_NE(c, nullptr);
    c->setResolution(300);
    SettingTable t = table({{"AGBrightness", -150}, {"AGExposure", 9}, {"AGContrast", 4}, {"HighLight", 230},
                            {"Shadow", 12}, {"Midtone", 100}, {"Halftone", 6}});
    c->loadOptionSettingsFrom(t);
    const QByteArray mode = sentBlock(*c, 0x15);
    EXPECT_EQ(mode, QByteArray::fromHex("8b32" "0904" "06" "01" "0c" "e6" "20d0" "64"))
        << "page, 50 %, exposure, contrast, pattern, 1, shadow, highlight, 14 inches in 1/600, midtone";
    EXPECT_EQ(sentCdbByte(0x15, 4), 11);
    const QList<CommandTap::Command> one = tap()->commandsWith(0x16);
    ASSERT_EQ(one.size(), 1);
    EXPECT_EQ(one[0].dataOut, QByteArray::fromHex("009c0000000000000000")) << "-100 in two's complement";
}

TEST_F(TolvoOptionBytesTest, WithoutMidtoneOrSecondPageTheBlocksAreShorter)
{
    auto c = scanner(QStringLiteral("ARCUS II LT"));
    ASSERT_NE(c, nullptr);
    const QByteArray mode = sentBlock(*c, 0x15);
    EXPECT_EQ(mode.size(), 10);
    EXPECT_EQ(sentCdbByte(0x15, 4), 10);
    EXPECT_EQ(std::uint8_t(mode.at(7)), 255);
    EXPECT_TRUE(tap()->commandsWith(0x16).isEmpty()) << "the second page only where the record offers it";
}

// The levels are put in order before they go out, and keep that order.
TEST_F(TolvoOptionBytesTest, LevelsAreOrderedBeforeTheyAreSent)
{
    auto c = scanner(QStringLiteral("ARCUS II"));
    ASSERT_NE(c, nullptr);
    auto* shadow = control<QSlider>(*c, "sliderShadow");
    ASSERT_NE(shadow, nullptr);
    shadow->setValue(180); // the midtone follows it up, the highlight stays
    const QByteArray mode = sentBlock(*c, 0x15);
    EXPECT_EQ(std::uint8_t(mode.at(6)), 180);
    EXPECT_EQ(std::uint8_t(mode.at(10)), 180);
    EXPECT_EQ(std::uint8_t(mode.at(7)), 255);
}

} // namespace
