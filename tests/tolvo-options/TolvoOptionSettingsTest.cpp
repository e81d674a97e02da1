// The option values as settings tables hold them: the scanner's own step ranges, clamping,
// ordering of shadow, midtone and highlight, and the adapter setting.

#include "tests/tolvo-options/TolvoOptionsFixture.h"

#include <QLineEdit>
#include <QSizeF>

namespace {

// Four exposure settings in byte 61's low nibble and fourteen expanded ones in byte 73; nine
// contrast settings in the high nibble and none expanded.
void fewSettings(std::uint8_t* record)
{
    record[61] = 0x94;
    // With 0 here the contrast nibble, 9, is the larger. With 14 in the next byte the expanded
    // count beats the exposure nibble, 4. One record so covers both outcomes of the choice.
    record[72] = 0;
    record[73] = 14;
}

using TolvoOptionSettingsTest = TolvoOptionsFixture;

TEST_F(TolvoOptionSettingsTest, StepRangesComeFromTheRecordAndLoadingClampsToThem)
{
    auto c = scanner(QStringLiteral("ARCUS II"), {}, fewSettings);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(optionInt(*c, "maxExposureValue"), 14) << "the larger of byte 73 and the exposure nibble";
    EXPECT_EQ(optionInt(*c, "maxContrastValue"), 9) << "the larger of byte 72 and the contrast nibble";
    // Nothing has been loaded yet, so 7 is the starting step of both settings. It is also the step
    // whose text reads 0.
    EXPECT_EQ(optionInt(*c, "exposureValue"), 7);
    EXPECT_EQ(optionInt(*c, "contrastValue"), 7);

    // Steps start at 1, not 0, and end at the scanner's own maximum: 20 becomes 14 and -3 becomes
    // 1. The exposure text is (step - 7) x 3, so 14 gives 21 and 1 gives -18.
    const struct {
        int exposure;
        int contrast;
        int loadedExposure;
        int loadedContrast;
        const char* exposureText;
    } cases[] = {
        {20, 30, 14, 9, "21"}, {0, 0, 1, 1, "-18"}, {-3, 5, 1, 5, "-18"}, {7, 7, 7, 7, "0"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.exposure);
        SettingTable t = table({{QStringLiteral("AGExposure"), k.exposure}, {QStringLiteral("AGContrast"), k.contrast}});
        c->loadOptionSettingsFrom(t);
        EXPECT_EQ(optionInt(*c, "exposureValue"), k.loadedExposure);
        EXPECT_EQ(optionInt(*c, "contrastValue"), k.loadedContrast);
        auto* text = control<QLineEdit>(*c, "textExposure");
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(text->text(), QLatin1String(k.exposureText));
    }
    // The text still shows the last row of the table, contrast 7. A new last row with another
    // contrast changes the number expected here.
    auto* contrastText = control<QLineEdit>(*c, "textContrast");
    ASSERT_NE(contrastText, nullptr);
    EXPECT_EQ(contrastText->text(), QStringLiteral("0")) << "(7 - 7) x 7";
}

TEST_F(TolvoOptionSettingsTest, LoadingClampsAndOrdersTheLevels)
{
    auto c = scanner(QStringLiteral("ARCUS II"));
    ASSERT_NE(c, nullptr);
    // Brightness is held to -100..100, halftone to 0..11 and the three levels to 0..255. Shadow is
    // then the floor for midtone, and midtone for highlight: 200, 100, 150 loads as 200, 200, 200.
    // Equal levels, as in the last row, are allowed.
    const struct {
        QVariantMap entries;
        int brightness, shadow, midtone, highLight, halftone;
    } cases[] = {
        {{}, 0, 0, 127, 255, 0},
        {{{"AGBrightness", -150}, {"Halftone", 15}}, -100, 0, 127, 255, 11},
        {{{"AGBrightness", 150}, {"Halftone", -1}}, 100, 0, 127, 255, 0},
        {{{"Shadow", 200}, {"Midtone", 100}, {"HighLight", 150}}, 0, 200, 200, 200, 0},
        {{{"Shadow", -5}, {"Midtone", 300}, {"HighLight", 999}}, 0, 0, 255, 255, 0},
        {{{"Shadow", 10}, {"Midtone", 10}, {"HighLight", 10}}, 0, 10, 10, 10, 0},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.brightness * 1000 + k.shadow);
        SettingTable t = table(k.entries);
        // The rows share one controller, so a missing key has to load its default rather than keep
        // the earlier value. Row three leaves brightness at 100, and row four, which has no such
        // key, expects 0.
        c->loadOptionSettingsFrom(t);
        EXPECT_EQ(optionInt(*c, "brightnessValue"), k.brightness);
        EXPECT_EQ(optionInt(*c, "shadowValue"), k.shadow);
        EXPECT_EQ(optionInt(*c, "midtoneValue"), k.midtone);
        EXPECT_EQ(optionInt(*c, "highLightValue"), k.highLight);
        EXPECT_EQ(optionInt(*c, "halftoneValue"), k.halftone);
    }
}

TEST_F(TolvoOptionSettingsTest, WrittenSettingsLoadBack)
{
    // The adapter has to be fitted here, because without it TransAdapt loads as false and the
    // tables would differ.
    auto c = scanner(QStringLiteral("ARCUS II"), {{QStringLiteral("TransparencyAdapter"), QStringLiteral("YES")}});
    ASSERT_NE(c, nullptr);
    // The values lie inside their ranges and the levels are in order (20, 90, 240), so clamping
    // changes nothing and the written table can equal this one. Contrast 12 would be cut to 9 with
    // the record from fewSettings.
    SettingTable in = table({{"AGBrightness", -40}, {"AGExposure", 3}, {"AGContrast", 12}, {"HighLight", 240},
                             {"Shadow", 20}, {"Midtone", 90}, {"Halftone", 5}, {"TransAdapt", true}});
    c->loadOptionSettingsFrom(in);
    SettingTable out;
    c->writeOptionSettingsTo(out);
    EXPECT_EQ(out.dictionary(), in.dictionary());
    EXPECT_EQ(out.dictionary().keys(),
              (QStringList{"AGBrightness", "AGContrast", "AGExposure", "Halftone", "HighLight", "Midtone", "Shadow",
                           "TransAdapt"}));
}

TEST_F(TolvoOptionSettingsTest, TransAdaptSettingNeedsTheAdapterAndSwitchesTheBed)
{
    {
        auto c = scanner(QStringLiteral("ARCUS II"));
        ASSERT_NE(c, nullptr);
        SettingTable t = table({{"TransAdapt", true}});
        c->loadOptionSettingsFrom(t);
        // Deferred calls run before the check, so a switch that was only queued would show up as
        // well.
        runDeferredCalls();
        EXPECT_FALSE(optionBool(*c, "useTransAdaptValue")) << "no adapter fitted";
        // Called for its effect: it clears the tap and sends the parameters again. The returned
        // data is ignored, since the value of command 0x10 travels in byte 4 of the command block,
        // which the next line reads.
        sentBlock(*c, 0x10);
        EXPECT_EQ(sentCdbByte(0x10, 4), 0) << "accessory byte untouched";
    }
    auto c = scanner(QStringLiteral("ARCUS II"), {{QStringLiteral("TransparencyAdapter"), QStringLiteral("YES")}});
    ASSERT_NE(c, nullptr);
    SettingTable t = table({{"TransAdapt", true}});
    c->loadOptionSettingsFrom(t);
    EXPECT_EQ(c->getMaxScanSize(), QSizeF(8.5, 14)) << "the bed follows once the caller is done";
    runDeferredCalls();
    EXPECT_TRUE(optionBool(*c, "useTransAdaptValue"));
    EXPECT_EQ(c->getMaxScanSize(), QSizeF(8, 10));
    sentBlock(*c, 0x10);
    // 0x24 is 0x20, the setting is valid, plus 0x04, the adapter is on. Switching off clears only
    // 0x04, while a scanner with no adapter gets 0.
    EXPECT_EQ(sentCdbByte(0x10, 4), 0x24) << "adapter setting valid, adapter on";
    SettingTable off = table({{"TransAdapt", false}});
    c->loadOptionSettingsFrom(off);
    runDeferredCalls();
    EXPECT_EQ(c->getMaxScanSize(), QSizeF(8.5, 14));
    sentBlock(*c, 0x10);
    EXPECT_EQ(sentCdbByte(0x10, 4), 0x20) << "adapter setting valid, adapter off";
}

} // namespace
