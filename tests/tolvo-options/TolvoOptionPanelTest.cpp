// The option panel: which controls apply to the mode and the scanner, the sliders keeping shadow,
// midtone and highlight in order, the stepping sliders of exposure and contrast, the adapter
// switch, and the panel coming back after start-up.

#include "app/foundation/TGSlider.h"
#include "app/foundation/TrackSlider.h"
#include "platform/defaults/UserDefaults.h"
#include "tests/tolvo-options/TolvoOptionsFixture.h"

#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>

namespace {

using TolvoOptionPanelTest = TolvoOptionsFixture;

// One flag per control, used both for the state read from the panel and for the expected one. The
// table below fills it by position, so changing the field order silently changes the meaning of
// each row.
struct Enabled {
    bool contrast, brightness, highLight, shadow, midtone, adapter, halftone;
};

// Reads the state of the controls by object name. A control that isn't found counts as disabled,
// so a renamed one fails only the rows that expect it enabled.
Enabled enabledOf(GeneralScanController& c)
{
    auto on = [&c](const char* name) {
        QWidget* w = TolvoOptionsFixture::control<QWidget>(c, name);
        return w && w->isEnabled();
    };
    return {on("sliderContrast"), on("sliderBrightness"), on("sliderHighLight"), on("sliderShadow"),
            on("sliderMidtone"), on("radioAdapter"), on("popUpHalftone")};
}

// Passed as the record hook of a case, to alter the scanner's record to five patterns in place of
// twelve.
void fivePatterns(std::uint8_t* record)
{
    record[58] = 5;
}

TEST_F(TolvoOptionPanelTest, ControlsFollowTheModeAndTheCapabilities)
{
    // Each row is a scanner model, extra settings, an optional change to its record, and the
    // expected controls for the four modes. In all rows contrast is off in line art, and the
    // pattern pop-up is on at most in halftone.
    const struct {
        const char* model;
        QVariantMap extra;
        std::function<void(std::uint8_t*)> record;
        Enabled lineArt, halftone, grey, colour;
    } cases[] = {
        // Shadow and highlight, midtone, brightness (offset), twelve patterns, an adapter.
        {"ARCUS II",
         {{"TransparencyAdapter", "YES"}},
         {},
         {false, true, true, true, true, true, false},
         {true, true, true, true, true, true, true},
         {true, true, true, true, true, true, false},
         {true, true, true, true, true, true, false}},
        // No midtone, no brightness, no adapter.
        {"ARCUS II LT",
         {},
         {},
         {false, false, true, true, false, false, false},
         {true, false, true, true, false, false, true},
         {true, false, true, true, false, false, false},
         {true, false, true, true, false, false, false}},
        // Another number of patterns than twelve: the pop-up stays off.
        {"ARCUS II",
         {},
         fivePatterns,
         {false, true, true, true, true, false, false},
         {true, true, true, true, true, false, false},
         {true, true, true, true, true, false, false},
         {true, true, true, true, true, false, false}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.model);
        // A new scanner for each row, so neither the settings nor the altered record carry over to
        // the next.
        auto c = scanner(QLatin1String(k.model), k.extra, k.record);
        ASSERT_NE(c, nullptr);
        // The order must match the mode codes 0 to 3 that index it.
        const Enabled expected[] = {k.lineArt, k.halftone, k.grey, k.colour};
        for (int code = 0; code < 4; ++code) {
            SCOPED_TRACE(code);
            // The controls are read after each change of mode on the same scanner, so they must be
            // switched back on as well as off.
            c->setScanMode(modeWithCode(*c, code));
            const Enabled got = enabledOf(*c);
            const Enabled& want = expected[code];
            EXPECT_EQ(got.contrast, want.contrast);
            EXPECT_EQ(got.brightness, want.brightness);
            EXPECT_EQ(got.highLight, want.highLight);
            EXPECT_EQ(got.shadow, want.shadow);
            EXPECT_EQ(got.midtone, want.midtone);
            EXPECT_EQ(got.adapter, want.adapter);
            EXPECT_EQ(got.halftone, want.halftone);
        }
    }
}

TEST_F(TolvoOptionPanelTest, LevelSlidersKeepShadowMidtoneAndHighlightInOrder)
{
    auto c = scanner(QStringLiteral("ARCUS II"));
    ASSERT_NE(c, nullptr);
    auto* high = control<TrackSlider>(*c, "sliderHighLight");
    auto* shadow = control<TrackSlider>(*c, "sliderShadow");
    auto* mid = control<TrackSlider>(*c, "sliderMidtone");
    ASSERT_TRUE(high && shadow && mid);
    // Reads the option values themselves, in the order shadow, midtone, highlight, so the test
    // sees what is stored and not just what the sliders show.
    auto levels = [&] {
        return std::array<int, 3>{optionInt(*c, "shadowValue"), optionInt(*c, "midtoneValue"),
                                  optionInt(*c, "highLightValue")};
    };
    high->setValue(150);
    mid->setValue(200); // above the highlight: raises it
    EXPECT_EQ(levels(), (std::array<int, 3>{0, 200, 200}));
    // Shadow 60 is still below the midtone 200 and moves nothing else. It gives the next line a
    // shadow above 40 to pull down, while the highlight stays at 200.
    shadow->setValue(60);
    mid->setValue(40); // below the shadow: lowers it
    EXPECT_EQ(levels(), (std::array<int, 3>{40, 40, 200}));
    high->setValue(30); // below both: lowers them
    EXPECT_EQ(levels(), (std::array<int, 3>{30, 30, 30}));
    // Setting one end past the other carries all three along: from 30, 30, 30 to 220 each.
    shadow->setValue(220); // above both: raises them
    EXPECT_EQ(levels(), (std::array<int, 3>{220, 220, 220}));
    // The sliders and their texts show the values that were moved along.
    EXPECT_EQ(high->value(), 220);
    EXPECT_EQ(mid->value(), 220);
    EXPECT_EQ(control<QLineEdit>(*c, "textHighLight")->text(), QStringLiteral("220"));
    EXPECT_EQ(control<QLineEdit>(*c, "textMidtone")->text(), QStringLiteral("220"));
}

TEST_F(TolvoOptionPanelTest, ExposureAndContrastStepThroughTheScannersSettings)
{
    auto c = scanner(QStringLiteral("ARCUS II"));
    ASSERT_NE(c, nullptr);
    auto* exposure = control<TGSlider>(*c, "sliderExposure");
    auto* contrast = control<TGSlider>(*c, "sliderContrast");
    ASSERT_TRUE(exposure && contrast);
    const int steps = optionInt(*c, "maxExposureValue");
    EXPECT_EQ(steps, 15) << "the emulated ARCUS II offers 15 exposure steps";
    EXPECT_EQ(optionInt(*c, "maxContrastValue"), 13) << "and 13 contrast steps";
    // Range 1 to 15 with a step of 1 makes each slider position one exposure setting of the
    // scanner.
    EXPECT_EQ(exposure->minimum(), 1);
    EXPECT_EQ(exposure->maximum(), steps);
    EXPECT_EQ(exposure->stepSize(), 1);
    EXPECT_EQ(exposure->startingPos(), 7) << "Ctrl-clicking an arrow goes back to the neutral step";
    EXPECT_EQ(exposure->value(), 7);

    exposure->setValue(10);
    // Setting a TGSlider's value from code sends no action, so the test calls the slot itself with
    // the slider as sender. Without this the option would keep its old value.
    send(*c, "changedExposure", exposure);
    EXPECT_EQ(optionInt(*c, "exposureValue"), 10);
    // The text is the change in percent, not the step number: step 10 brightens by the factor
    // 1.09, hence 9.
    EXPECT_EQ(control<QLineEdit>(*c, "textExposure")->text(), QStringLiteral("9"));
    contrast->setValue(2);
    send(*c, "changedContrast", contrast);
    EXPECT_EQ(optionInt(*c, "contrastValue"), 2);
    // Step 2 is five below step 7, and -35 agrees with 7 percent per step.
    EXPECT_EQ(control<QLineEdit>(*c, "textContrast")->text(), QStringLiteral("-35"));

    auto* brightness = control<TrackSlider>(*c, "sliderBrightness");
    ASSERT_NE(brightness, nullptr);
    // No slot call is needed here: changing this kind of slider from code already updates the
    // option and its text.
    brightness->setValue(-100);
    EXPECT_EQ(optionInt(*c, "brightnessValue"), -100);
    EXPECT_EQ(control<QLineEdit>(*c, "textBrightness")->text(), QStringLiteral("-100"));

    auto* halftone = control<QComboBox>(*c, "popUpHalftone");
    ASSERT_NE(halftone, nullptr);
    ASSERT_EQ(halftone->count(), 12);
    for (int i = 0; i < halftone->count(); ++i)
        EXPECT_EQ(halftone->itemData(i).toInt(), i) << "index and tag are the pattern number";
    // As with the stepping sliders, the test changes the control first and then calls the slot,
    // which reads the choice from the sender.
    halftone->setCurrentIndex(9);
    send(*c, "changedHalftone", halftone);
    EXPECT_EQ(optionInt(*c, "halftoneValue"), 9);
}

TEST_F(TolvoOptionPanelTest, AdapterSwitchAsksBeforeChangingTheBed)
{
    // The setting provides the adapter; without it the radio button is disabled.
    auto c = scanner(QStringLiteral("ARCUS II"), {{QStringLiteral("TransparencyAdapter"), QStringLiteral("YES")}});
    ASSERT_NE(c, nullptr);
    auto* adapter = control<QRadioButton>(*c, "radioAdapter");
    auto* flatbed = control<QRadioButton>(*c, "radioFlatbed");
    ASSERT_TRUE(adapter && flatbed);
    EXPECT_TRUE(flatbed->isChecked());

    // The answer must be queued before the click, because the question is asked while the click is
    // being handled.
    alerts.answer(AlertAlternateReturn);
    adapter->click();
    ASSERT_EQ(alerts.count(), 1);
    EXPECT_EQ(alerts.last().message, QStringLiteral("This action will reset your selection. Continue ?"));
    EXPECT_TRUE(flatbed->isChecked()) << "No puts the choice back";
    // After a No the largest scan area must still be the flatbed's, 8.5 by 14, and not the
    // adapter's 8 by 10.
    EXPECT_EQ(c->getMaxScanSize(), QSizeF(8.5, 14));

    alerts.answer(AlertDefaultReturn);
    adapter->click();
    // The count runs on from the first question, so 2 means that this click asked exactly once.
    EXPECT_EQ(alerts.count(), 2);
    EXPECT_TRUE(adapter->isChecked());
    EXPECT_TRUE(optionBool(*c, "useTransAdaptValue"));
    EXPECT_EQ(c->getMaxScanSize(), QSizeF(8, 10));
    // Both queued answers were used, one for each click.
    EXPECT_EQ(alerts.unanswered(), 0);
}

// Calls the options object's method by name through the meta-object system, so its class need not
// be known here. The direct connection runs it at once, which is what fills in the return value.
// The result is null while the panel has not been loaded.
QWidget* panelOf(GeneralScanController& c)
{
    QWidget* panel = nullptr;
    EXPECT_TRUE(QMetaObject::invokeMethod(TolvoOptionsFixture::options(c), "panel", Qt::DirectConnection,
                                          Q_RETURN_ARG(QWidget*, panel)));
    return panel;
}

TEST_F(TolvoOptionPanelTest, PanelComesBackAfterStartUpAndRemembersItsPlace)
{
    // The defaults outlive the controllers, so what is stored in or by one block is seen by the
    // next.
    UserDefaults& defaults = UserDefaults::standardUserDefaults();
    {
        auto c = scanner(QStringLiteral("ARCUS II"));
        ASSERT_NE(c, nullptr);
        // Bringing the panel back is put off until after start-up. Running the deferred calls
        // first makes the null below mean that it was not wanted, not that it was still pending.
        runDeferredCalls();
        EXPECT_EQ(panelOf(*c), nullptr) << "not loaded until used";
    }
    // Stands for an earlier run that ended with the panel open.
    defaults.setObjectForKey(true, QStringLiteral("OptionPanelIsVisible"));
    {
        auto c = scanner(QStringLiteral("ARCUS II"));
        ASSERT_NE(c, nullptr);
        runDeferredCalls();
        QWidget* panel = panelOf(*c);
        ASSERT_NE(panel, nullptr);
        EXPECT_TRUE(panel->isVisible());
        EXPECT_EQ(panel->windowTitle(), QStringLiteral("Scanner Options"));
        panel->hide();
    }
    // Looked at after the block, once the controller is gone: the flag set to true above must have
    // been replaced because the panel was hidden.
    EXPECT_FALSE(defaults.boolForKey(QStringLiteral("OptionPanelIsVisible"))) << "hidden at the end";
    EXPECT_TRUE(defaults.windowFrameForName(QStringLiteral("TolvoOptions")).has_value());
}

} // namespace
