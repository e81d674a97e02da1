// The option panel: loaded on first use, shown again after start-up, its controls enabled by mode
// and capabilities, the highlight/shadow sliders pushing each other, and the adapter switch.
#include "app/scanner/OptionController.h"
#include "platform/app/Application.h"
#include "platform/defaults/UserDefaults.h"
#include "tests/krenn-options/KrennOptionsFixture.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QLineEdit>
#include <QRadioButton>
#include <QSlider>

namespace {

const QString panelVisibleKey = QStringLiteral("OptionPanelIsVisible");
const QString frameName = QStringLiteral("KrennOptions");

// The panel is asked for by name through Qt's meta-object system, and the direct call returns its
// value at once. It is null as long as the panel has not been loaded, and also when the options
// object has no such method, which the expectation reports.
QWidget* panelOf(QObject* options)
{
    QWidget* panel = nullptr;
    EXPECT_TRUE(
        QMetaObject::invokeMethod(options, "panel", Qt::DirectConnection, Q_RETURN_ARG(QWidget*, panel)));
    return panel;
}

} // namespace

class KrennOptionPanelTest : public KrennOptionsFixture {};

// The panel is a tool window made on first use, with the track pictures on its sliders. Shown by
// the controller itself it does not take the focus; its frame and whether it was on screen are
// kept when the controller goes, and bring it back after the next start-up.
TEST_F(KrennOptionPanelTest, PanelIsLoadedLazilyAndComesBackAfterStartUp)
{
    QRect frame;
    {
        auto c = scanner(QStringLiteral("Astra 1200S"));
        ASSERT_NE(c, nullptr);
        QObject* o = options(*c);
        auto* controller = qobject_cast<OptionController*>(o);
        ASSERT_NE(controller, nullptr);
        EXPECT_EQ(panelOf(o), nullptr);

        QWidget* content = c->optionContentView();
        ASSERT_NE(content, nullptr);
        QWidget* panel = panelOf(o);
        ASSERT_EQ(content->window(), panel);
        EXPECT_TRUE(panel->windowFlags().testFlag(Qt::Tool));
        EXPECT_FALSE(panel->isVisible());
        EXPECT_EQ(c->optionContentView(), content) << "loaded once";

        // Every slider shows its track picture in the panel, lighter to the right (the contrast
        // picture in its upper half); disabled ones faded. The threshold step is black, then white.
        const QImage shown = panel->grab().toImage();
        for (const char* name :
             {"sliderTreshold", "sliderBrightness", "sliderContrast", "sliderHighLight", "sliderShadow"}) {
            auto* slider = control<QSlider>(*c, name);
            ASSERT_NE(slider, nullptr);
            const int y = QLatin1String(name) == QLatin1String("sliderContrast") ? 3 : slider->height() / 2;
            // The sample points lie 22 pixels in from either end of the slider, and mapTo turns
            // them into panel coordinates, since the picture was grabbed from the whole panel.
            const QPoint left = slider->mapTo(panel, QPoint(22, y));
            const QPoint right = slider->mapTo(panel, QPoint(slider->width() - 22, y));
            // Grey levels run from 0 to 255; a required rise of more than 30 is low enough for the
            // faded pictures of disabled sliders and still rules out an even background.
            EXPECT_GT(qGray(shown.pixel(right)) - qGray(shown.pixel(left)), 30) << name;
        }
        auto* treshold = control<QSlider>(*c, "sliderTreshold");
        // The scanner starts in mode 0, where the threshold slider is enabled, so its picture is
        // not faded and its ends can be held to near black (below 64) and near white (above 192).
        EXPECT_LT(qGray(shown.pixel(treshold->mapTo(panel, QPoint(22, 11)))), 64);
        EXPECT_GT(qGray(shown.pixel(treshold->mapTo(panel, QPoint(treshold->width() - 22, 11)))), 192);

        // The sender decides about the focus: the controller passing itself shows the panel
        // without activating it, while another sender, here the scan controller, clears that
        // attribute again.
        controller->makeKeyAndOrderFront(controller);
        EXPECT_TRUE(panel->isVisible());
        EXPECT_TRUE(panel->testAttribute(Qt::WA_ShowWithoutActivating));
        panel->hide();
        controller->makeKeyAndOrderFront(c.get());
        EXPECT_TRUE(panel->isVisible());
        EXPECT_FALSE(panel->testAttribute(Qt::WA_ShowWithoutActivating));

        // Only the position is chosen; the size stays the panel's own. The frame is read back from
        // the widget, so the later comparison uses what the panel really took.
        panel->setGeometry(QRect(140, 160, panel->width(), panel->height()));
        frame = panel->geometry();
    }
    UserDefaults& defaults = UserDefaults::standardUserDefaults();
    // Read only after the block has destroyed the controller, with the panel still on screen at
    // that moment, so the stored flag is true.
    EXPECT_TRUE(defaults.boolForKey(panelVisibleKey));
    EXPECT_EQ(defaults.windowFrameForName(frameName), frame);

    {
        SCOPED_TRACE("next start-up");
        auto c = scanner(QStringLiteral("Astra 1200S"));
        ASSERT_NE(c, nullptr);
        QObject* o = options(*c);
        EXPECT_EQ(panelOf(o), nullptr) << "shown only once the event loop runs";
        runDeferredCalls();
        QWidget* panel = panelOf(o);
        ASSERT_NE(panel, nullptr);
        EXPECT_TRUE(panel->isVisible());
        EXPECT_TRUE(panel->testAttribute(Qt::WA_ShowWithoutActivating));
        EXPECT_EQ(panel->geometry(), frame);
        // Hiding the panel before the controller goes makes the stored flag false, which the next
        // block depends on.
        panel->hide();
    }
    EXPECT_FALSE(defaults.boolForKey(panelVisibleKey));
    {
        SCOPED_TRACE("closed at the end of the last run");
        auto c = scanner(QStringLiteral("Astra 1200S"));
        ASSERT_NE(c, nullptr);
        runDeferredCalls();
        EXPECT_EQ(panelOf(options(*c)), nullptr);
        // Removed while the controller still lives, so if its destruction stored a flag without a
        // loaded panel, the key would be back at the check below.
        defaults.removeObjectForKey(panelVisibleKey);
    }
    EXPECT_FALSE(defaults.objectForKey(panelVisibleKey).isValid()) << "a panel never loaded stores nothing";
    EXPECT_EQ(alerts.count(), 0);
}

// Which controls apply, by mode and by the scanner's capability bits. The inversion switch shows
// the setting only where inversion is possible; the setting itself is kept.
TEST_F(KrennOptionPanelTest, ControlsFollowTheModeAndTheCapabilities)
{
    const QString yes = QStringLiteral("YES"), no = QStringLiteral("NO");
    // One scanner, one mode and what the panel must then show. The entries in extra are laid over
    // the emulated device's own, so a case can switch a capability on or off for a given model.
    struct Case {
        const char* name;
        const char* model;
        QVariantMap extra;
        // The mode is the number given to setScanMode, the code is what the options make of it.
        // They agree for 0, 1 and 2, but mode 3 gives code 5.
        int mode;
        int code;
        bool treshold, brightness, contrast, highLight, shadow, invert;
    } cases[] = {
        {"line art", "Astra 1200S", {}, 0, 0, true, false, false, false, false, true},
        {"dither", "Astra 1200S", {}, 1, 1, false, true, true, false, false, true},
        {"grey", "Astra 1200S", {}, 2, 2, false, false, false, true, true, true},
        {"colour", "Astra 1200S", {}, 3, 5, false, false, false, true, true, true},
        {"line art, no shadow setting",
         "Astra 1200S",
         {{QStringLiteral("NoShadow"), yes}},
         0,
         0,
         true,
         false,
         false,
         true,
         false,
         true},
        {"grey, no shadow setting",
         "Astra 1200S",
         {{QStringLiteral("NoShadow"), yes}},
         2,
         2,
         false,
         false,
         false,
         true,
         false,
         true},
        {"line art without RIF",
         "Astra 1200S",
         {{QStringLiteral("ReverseImage"), no}},
         0,
         0,
         true,
         false,
         false,
         false,
         false,
         false},
        {"dither without RIF",
         "Astra 1200S",
         {{QStringLiteral("ReverseImage"), no}},
         1,
         1,
         false,
         true,
         true,
         false,
         false,
         false},
        {"grey without RMIF", "Vista-T630", {}, 2, 2, false, false, false, true, true, false},
        {"line art, older model", "UC630", {}, 0, 0, true, false, false, false, false, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        auto c = scanner(QLatin1String(k.model), k.extra);
        ASSERT_NE(c, nullptr);
        QObject* o = options(*c);
        EXPECT_EQ(intOf(o, "scanModeCode"), 0) << "the code of mode 0 from the start";
        // The setting is loaded as true in every case, so a scanner that cannot invert shows the
        // difference: the switch is unchecked and disabled while invertValue stays true.
        SettingTable t = table({{QStringLiteral("Invert"), true}});
        c->loadOptionSettingsFrom(t);
        c->setScanMode(k.mode);
        EXPECT_EQ(intOf(o, "scanModeCode"), k.code);
        // The first load of the panel shows the state; the later mode changes refresh it.
        for (const int mode : {k.mode, 0, k.mode}) {
            c->setScanMode(mode);
            // The pass through mode 0 changes the state and is not checked unless it is the case's
            // own mode. For grey the checks run after the first and third pass; for line art all
            // three passes are checked.
            if (mode != k.mode)
                continue;
            const struct {
                const char* slider;
                const char* text;
                bool on;
            } sliders[] = {{"sliderTreshold", "textTreshold", k.treshold},
                           {"sliderBrightness", "textBrightness", k.brightness},
                           {"sliderContrast", "textContrast", k.contrast},
                           {"sliderHighLight", "textHighLight", k.highLight},
                           {"sliderShadow", "textShadow", k.shadow}};
            for (const auto& s : sliders) {
                EXPECT_EQ(control<QSlider>(*c, s.slider)->isEnabled(), s.on) << s.slider;
                EXPECT_EQ(control<QLineEdit>(*c, s.text)->isEnabled(), s.on) << s.text;
            }
            auto* invert = control<QCheckBox>(*c, "switchInvert");
            EXPECT_EQ(invert->isEnabled(), k.invert);
            EXPECT_EQ(invert->isChecked(), k.invert);
            EXPECT_TRUE(boolOf(o, "invertValue"));
            EXPECT_FALSE(control<QComboBox>(*c, "popupGamma")->isEnabled());
            EXPECT_FALSE(control<QRadioButton>(*c, "radioAdapter")->isEnabled());
        }
    }

    // Gamma curves and the adapter choice where the scanner has them.
    auto c = scanner(QStringLiteral("Astra 1200S"),
                     {{QStringLiteral("GammaDownload"), yes}, {QStringLiteral("TransparencyAdapter"), yes}});
    ASSERT_NE(c, nullptr);
    EXPECT_TRUE(control<QComboBox>(*c, "popupGamma")->isEnabled());
    EXPECT_TRUE(control<QRadioButton>(*c, "radioFlatbed")->isEnabled());
    EXPECT_TRUE(control<QRadioButton>(*c, "radioAdapter")->isEnabled());
    EXPECT_TRUE(control<QRadioButton>(*c, "radioFlatbed")->isChecked());
    EXPECT_EQ(alerts.count(), 0);
}

// The sliders change their values and the text fields beside them; highlight and shadow push
// each other so that shadow stays below highlight, and both stay within 0 ... 100.
TEST_F(KrennOptionPanelTest, SlidersSetTheValuesAndKeepShadowBelowHighlight)
{
    auto c = scanner(QStringLiteral("Astra 1200S"));
    ASSERT_NE(c, nullptr);
    QObject* o = options(*c);
    SettingTable t = table({{QStringLiteral("HighLight"), 60}, {QStringLiteral("Shadow"), 20}});
    c->loadOptionSettingsFrom(t);
    c->setScanMode(2);
    auto* highLight = control<QSlider>(*c, "sliderHighLight");
    auto* shadow = control<QSlider>(*c, "sliderShadow");
    auto* highLightText = control<QLineEdit>(*c, "textHighLight");
    auto* shadowText = control<QLineEdit>(*c, "textShadow");
    ASSERT_TRUE(highLight && shadow && highLightText && shadowText);

    // The steps build on each other: each starts from the pair the one before left. The moved
    // slider keeps its value and pushes the other one step away: from 80 and 20, highlight to 20
    // sends shadow to 19. At an edge the moved slider gives way: shadow 100 ends at 99 under
    // highlight 100, and highlight 0 ends at 1 over shadow 0.
    struct Step {
        const char* name;
        QSlider* slider;
        int value;
        int highLight, shadow;
    } steps[] = {
        {"highlight up, shadow stays", highLight, 80, 80, 20},
        {"highlight onto the shadow", highLight, 20, 20, 19},
        {"highlight below the shadow", highLight, 10, 10, 9},
        {"shadow onto the highlight", shadow, 10, 11, 10},
        {"shadow above the highlight", shadow, 70, 71, 70},
        {"shadow down, highlight stays", shadow, 5, 71, 5},
        // Edges: no room above 100 or below 0.
        {"shadow at 100", shadow, 100, 100, 99},
        {"highlight at 0", highLight, 0, 1, 0},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        // setValue emits valueChanged only for a real change, so each step must ask for a value
        // other than the slider's current one; "highlight at 0", for example, starts from 100.
        s.slider->setValue(s.value);
        EXPECT_EQ(intOf(o, "highLightValue"), s.highLight);
        EXPECT_EQ(intOf(o, "shadowValue"), s.shadow);
        EXPECT_EQ(highLight->value(), s.highLight);
        EXPECT_EQ(shadow->value(), s.shadow);
        EXPECT_EQ(highLightText->text(), QString::number(s.highLight));
        EXPECT_EQ(shadowText->text(), QString::number(s.shadow));
    }

    const struct {
        const char* slider;
        const char* text;
        const char* value;
    } others[] = {{"sliderTreshold", "textTreshold", "thresholdValue"},
                  {"sliderBrightness", "textBrightness", "brightnessValue"},
                  {"sliderContrast", "textContrast", "contrastValue"}};
    int v = 13;
    for (const auto& other : others) {
        // In mode 2 these three sliders are disabled, but setValue works on a disabled slider as
        // well, and its signal still sets the value.
        control<QSlider>(*c, other.slider)->setValue(v);
        EXPECT_EQ(intOf(o, other.value), v) << other.value;
        EXPECT_EQ(control<QLineEdit>(*c, other.text)->text(), QString::number(v)) << other.text;
        v += 20;
    }

    auto* invert = control<QCheckBox>(*c, "switchInvert");
    // click does nothing on a disabled box, so this needs a scanner that can invert. The table
    // loaded above had no Invert entry, so the switch starts off and the first click turns it on.
    invert->click();
    EXPECT_TRUE(boolOf(o, "invertValue"));
    invert->click();
    EXPECT_FALSE(boolOf(o, "invertValue"));
    EXPECT_EQ(alerts.count(), 0);
}

// Switching between flatbed and adapter asks first, since it resets the selection: "No" leaves
// everything as it was, "Yes" switches the bed. The cell already in effect asks nothing.
TEST_F(KrennOptionPanelTest, AdapterSwitchAsksBeforeChangingTheBed)
{
    auto c = scanner(QStringLiteral("Astra 1200S"),
                     {{QStringLiteral("TransparencyAdapter"), QStringLiteral("YES")}});
    ASSERT_NE(c, nullptr);
    QObject* o = options(*c);
    QRectF area(1.0, 1.5, 2.0, 3.0);
    c->setScanWindowRect(area);
    auto* flatbed = control<QRadioButton>(*c, "radioFlatbed");
    auto* adapter = control<QRadioButton>(*c, "radioAdapter");
    ASSERT_TRUE(flatbed && adapter);
    const QSizeF flatbedSize = c->getMaxScanSize();

    // A click on a radio button that is already checked still emits clicked, so the handler has to
    // see for itself that nothing would change.
    flatbed->click();
    EXPECT_EQ(alerts.count(), 0) << "the cell in effect";

    // The answer has to be in place before the click, since the question is asked and answered
    // while click runs.
    alerts.answer(AlertAlternateReturn);
    adapter->click();
    ASSERT_EQ(alerts.count(), 1);
    const AlertRecord& asked = alerts.last();
    EXPECT_EQ(asked.title, Application::processName());
    EXPECT_EQ(asked.message, QStringLiteral("This action will reset your selection. Continue ?"));
    EXPECT_EQ(asked.defaultButton, QStringLiteral("Yes"));
    EXPECT_EQ(asked.alternateButton, QStringLiteral("No"));
    EXPECT_TRUE(asked.otherButton.isEmpty());
    EXPECT_FALSE(boolOf(o, "useTransAdapt"));
    // Qt checks the clicked button before the handler runs, so after "No" the flatbed button has
    // to be checked again.
    EXPECT_TRUE(flatbed->isChecked());
    EXPECT_FALSE(adapter->isChecked());
    EXPECT_EQ(c->getMaxScanSize(), flatbedSize);
    EXPECT_EQ(c->scanWindowRect(), area);

    alerts.answer(AlertDefaultReturn);
    adapter->click();
    ASSERT_EQ(alerts.count(), 2);
    EXPECT_TRUE(boolOf(o, "useTransAdapt"));
    EXPECT_TRUE(adapter->isChecked());
    // The bed changes within the click; no deferred calls are run here, unlike after loading a
    // TransAdapt setting.
    EXPECT_NEAR(c->getMaxScanSize().width(), 6.30, 1e-4);
    EXPECT_NEAR(c->getMaxScanSize().height(), 8.80, 1e-4);
    EXPECT_TRUE(boolOf(c.get(), "usesTransAdapt"));
    // Byte 55 of the window block tells the scanner which bed to use: 0xFF for the adapter, 0x11
    // for the flatbed. Looking at the sent block shows that the choice reaches the device and not
    // just the controllers.
    EXPECT_EQ(byteAt(sentWindow(*c), 55), 0xFF);

    adapter->click();
    EXPECT_EQ(alerts.count(), 2) << "the cell in effect";

    alerts.answer(AlertDefaultReturn);
    flatbed->click();
    ASSERT_EQ(alerts.count(), 3);
    EXPECT_FALSE(boolOf(o, "useTransAdapt"));
    EXPECT_EQ(c->getMaxScanSize(), flatbedSize);
    EXPECT_EQ(byteAt(sentWindow(*c), 55), 0x11);
    EXPECT_EQ(alerts.unanswered(), 0);
}
