// The real Speckout bundle from Resources/ in the filter panel: Apply on a 1-bit page in either
// colour space, the alert for other formats, the raster switch's slider limits and the settings
// across a restart.

#include "tests/filters/FilterPanelFixture.h"

#include <QCheckBox>
#include <QLineEdit>
#include <cstring>

namespace {

bool bitAt(const BitmapImageRep& rep, int x, int y)
{
    // The leftmost pixel sits in the highest bit of a byte. Pixel 10 is in byte 1 with a shift of
    // 7 - 2 = 5, which is the bit 0x20.
    return (rep.bitmapData()[qsizetype(y) * rep.bytesPerRow() + x / 8] >> (7 - x % 8)) & 1;
}

// White ground with one black dot at 10,5, in either 1-bit colour space.
std::shared_ptr<Image> speckPage(QLatin1String space)
{
    auto rep = BitmapImageRep::create(40, 20, 1, 1, false, false, space);
    // White is a set bit in the white colour space and a clear bit in the black one, so the ground
    // is 0xff or 0. The fill covers the row padding as well.
    const bool whiteIsSet = space == NSCalibratedWhiteColorSpace;
    std::memset(rep->bitmapData(), whiteIsSet ? 0xff : 0, size_t(rep->totalBytes()));
    // Byte 1 of row 5 holds pixels 8 to 15. The exclusive or turns the dot black from either
    // ground: 0xff becomes 0xdf and 0 becomes 0x20.
    rep->bitmapData()[5 * rep->bytesPerRow() + 1] ^= 0x20; // pixel 10
    return imageWith(rep);
}

class SpeckoutPanelTest : public FilterPanelFixture {
protected:
    GeneralFilterControl* showSpeckout(FilterControl& panel) { return showFilter(panel, QStringLiteral("Speckout")); }
};

TEST_F(SpeckoutPanelTest, ApplyRemovesTheBlackDotInEitherColourSpace)
{
    for (const QLatin1String space : {NSCalibratedBlackColorSpace, NSCalibratedWhiteColorSpace}) {
        FilterControl panel(&output);
        GeneralFilterControl* filter = showSpeckout(panel);
        ASSERT_TRUE(filter);
        EXPECT_TRUE(panel.filterBundleAt(panel.currentFilterNumber())->filterIcon());
        EXPECT_EQ(filter->progressTitle(), QStringLiteral("Applying Salt and Pepper Filter"));
        // A strength of 1 is just enough for a lone dot, because the only black pixel in its
        // neighbourhood is the dot itself.
        userSets(child<TGSlider>(filter, "sliderPepper"), 1);
        EXPECT_EQ(child<QLineEdit>(filter, "textPepper")->text(), QStringLiteral("1"));
        auto source = speckPage(space);
        // The bytes are copied before Apply so that the later comparison shows the result went
        // into a bitmap of its own and the source kept its dot.
        const QByteArray before = bytesOf(source->pages().first().get());
        ASSERT_TRUE(open(source));
        const auto result = apply(panel);
        ASSERT_TRUE(result) << space.data();
        EXPECT_EQ(bytesOf(source->pages().first().get()), before);
        EXPECT_EQ(result->colorSpaceName(), QString(space));
        // The expected page is all ground, with set bits in the white space and clear bits in the
        // black one. The loop includes 10,5, so a dot left behind fails there.
        const bool white = space == NSCalibratedWhiteColorSpace;
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 40; ++x)
                ASSERT_EQ(bitAt(*result, x, y), white) << space.data() << " " << x << "," << y;
    }
}

TEST_F(SpeckoutPanelTest, OtherFormatsAreAnAlertAndNoWindow)
{
    FilterControl panel(&output);
    ASSERT_TRUE(showSpeckout(panel));
    auto rep = BitmapImageRep::create(16, 16, 8, 1, false, false, NSCalibratedWhiteColorSpace);
    std::memset(rep->bitmapData(), 0x80, size_t(rep->totalBytes()));
    ASSERT_TRUE(open(imageWith(rep)));
    expectRefused(panel, rep.get());
}

TEST_F(SpeckoutPanelTest, RasterSwitchSetsTheLimitsAndSettingsSurviveARestart)
{
    {
        FilterControl panel(&output);
        GeneralFilterControl* filter = showSpeckout(panel);
        ASSERT_TRUE(filter);
        auto* salt = child<TGSlider>(filter, "sliderSalt");
        auto* pepper = child<TGSlider>(filter, "sliderPepper");
        auto* raster = child<QCheckBox>(filter, "switchRaster");
        ASSERT_TRUE(salt && pepper && raster);
        EXPECT_TRUE(salt->image() && pepper->image()) << "the bundle's track pictures";
        EXPECT_EQ(salt->maximum(), 4);
        EXPECT_EQ(salt->stepSize(), 1.0);
        QTest::mouseClick(raster, Qt::LeftButton);
        EXPECT_EQ(salt->maximum(), 12);
        userSets(salt, 10);
        userSets(pepper, 3);
        // Pepper's 3 lies under both limits, so it has to come through all the switching
        // unchanged. Salt's 10 fits only the wide limit of 12, so switching back must pull it down
        // to 4 and update its field.
        QTest::mouseClick(raster, Qt::LeftButton);
        EXPECT_EQ(salt->maximum(), 4);
        EXPECT_EQ(salt->value(), 4);
        EXPECT_EQ(child<QLineEdit>(filter, "textSalt")->text(), QStringLiteral("4"));
        QTest::mouseClick(raster, Qt::LeftButton);
        // The 9 is above the narrow limit of 4. After the restart it can only come back whole if
        // the wide limit is in force when the slider gets its stored value; otherwise it would be
        // cut to 4.
        userSets(salt, 9);
        quit();
    }
    FilterControl again(&output);
    GeneralFilterControl* filter = showSpeckout(again);
    ASSERT_TRUE(filter);
    EXPECT_TRUE(child<QCheckBox>(filter, "switchRaster")->isChecked());
    EXPECT_EQ(child<TGSlider>(filter, "sliderSalt")->value(), 9);
    EXPECT_EQ(child<TGSlider>(filter, "sliderPepper")->value(), 3);
    EXPECT_EQ(child<QLineEdit>(filter, "textSalt")->text(), QStringLiteral("9"));
}

} // namespace
