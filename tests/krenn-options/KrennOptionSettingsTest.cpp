// Loading and writing the option settings: clamping, defaults, the gamma curve, the adapter and
// the highlight/shadow rule.
#include "emulator/EmulatedUmaxScanner.h"
#include "tests/krenn-options/KrennOptionsFixture.h"

#include <QComboBox>
#include <QLineEdit>
#include <QSizeF>
#include <QSlider>

namespace {

struct Values {
    int brightness, threshold, contrast, highLight, shadow;
};

const QString brightness = QStringLiteral("Brightness");
const QString threshold = QStringLiteral("Threshold");
const QString contrast = QStringLiteral("Contrast");
const QString highLight = QStringLiteral("HighLight");
const QString shadow = QStringLiteral("Shadow");
const QString gammaCurve = QStringLiteral("GammaCurve");
const QString transAdapt = QStringLiteral("TransAdapt");

} // namespace

class KrennOptionSettingsTest : public KrennOptionsFixture {
protected:
    static void expectValues(QObject* options, const Values& want)
    {
        EXPECT_EQ(intOf(options, "brightnessValue"), want.brightness);
        EXPECT_EQ(intOf(options, "thresholdValue"), want.threshold);
        EXPECT_EQ(intOf(options, "contrastValue"), want.contrast);
        EXPECT_EQ(intOf(options, "highLightValue"), want.highLight);
        EXPECT_EQ(intOf(options, "shadowValue"), want.shadow);
    }
};

// Stored values are clamped to 0 ... 100, missing keys take the defaults, and shadow ends below
// highlight (on a scanner without shadow setting: 0). A loaded panel shows what was loaded.
TEST_F(KrennOptionSettingsTest, LoadingClampsAndKeepsShadowBelowHighlight)
{
    struct Case {
        const char* name;
        const char* model;
        QVariantMap extra;
        QVariantMap entries;
        Values want;
    } cases[] = {
        {"clamped", "Astra 1200S", {}, {{brightness, 150}, {contrast, -5}}, {100, 50, 0, 50, 0}},
        {"all missing", "Astra 1200S", {}, {}, {50, 50, 50, 50, 0}},
        {"all given",
         "Vista-T630",
         {},
         {{brightness, 10}, {threshold, 20}, {contrast, 30}, {highLight, 90}, {shadow, 40}},
         {10, 20, 30, 90, 40}},
        {"shadow above highlight", "Astra 1200S", {}, {{highLight, 30}, {shadow, 40}}, {50, 50, 50, 30, 29}},
        {"shadow at highlight", "Astra 1200S", {}, {{highLight, 70}, {shadow, 70}}, {50, 50, 50, 70, 69}},
        {"no shadow setting",
         "Astra 1200S",
         {{QStringLiteral("NoShadow"), QStringLiteral("YES")}},
         {{highLight, 30}, {shadow, 40}},
         {50, 50, 50, 30, 0}},
        // No room below a highlight of 0: it goes up one step rather than the shadow going to -1.
        {"highlight 0", "Astra 1200S", {}, {{highLight, 0}}, {50, 50, 50, 1, 0}},
        {"highlight 0 without shadow setting",
         "Astra 1200S",
         {{QStringLiteral("NoShadow"), QStringLiteral("YES")}},
         {{highLight, -20}, {shadow, 5}},
         {50, 50, 50, 1, 0}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        auto c = scanner(QLatin1String(k.model), k.extra);
        ASSERT_NE(c, nullptr);
        QObject* o = options(*c);
        // Earlier values do not leak into a load.
        SettingTable first =
            table({{brightness, 1}, {threshold, 2}, {contrast, 3}, {highLight, 4}, {shadow, 3}});
        ASSERT_TRUE(c->loadOptionSettingsFrom(first));
        c->optionContentView();
        SettingTable t = table(k.entries);
        ASSERT_TRUE(c->loadOptionSettingsFrom(t));
        expectValues(o, k.want);

        const struct {
            const char* slider;
            const char* text;
            int value;
        } shown[] = {{"sliderBrightness", "textBrightness", k.want.brightness},
                     {"sliderTreshold", "textTreshold", k.want.threshold},
                     {"sliderContrast", "textContrast", k.want.contrast},
                     {"sliderHighLight", "textHighLight", k.want.highLight},
                     {"sliderShadow", "textShadow", k.want.shadow}};
        for (const auto& s : shown) {
            EXPECT_EQ(control<QSlider>(*c, s.slider)->value(), s.value) << s.slider;
            EXPECT_EQ(control<QLineEdit>(*c, s.text)->text(), QString::number(s.value)) << s.text;
        }
        EXPECT_EQ(alerts.count(), 0);
    }
}

// Curves 1 ... 4 are kept; anything else, or nothing, is the scanner's own curve 15 ("Default").
// The curve reaches the scanner in byte 54, and the pop-up is offered only with gamma download.
TEST_F(KrennOptionSettingsTest, GammaCurveTitleAndByte)
{
    struct Case {
        QVariant stored; // null: no entry
        int gamma;
        const char* title;
    } cases[] = {
        {7, 15, "Default"}, {0, 15, "Default"}, {-3, 15, "Default"}, {QVariant(), 15, "Default"},
        {3, 3, "Curve 3"},  {1, 1, "Curve 1"},  {4, 4, "Curve 4"},   {15, 15, "Default"},
    };
    for (const bool download : {false, true}) {
        auto c = scanner(
            QStringLiteral("Astra 1200S"),
            {{QStringLiteral("GammaDownload"), download ? QStringLiteral("YES") : QStringLiteral("NO")}});
        ASSERT_NE(c, nullptr);
        QObject* o = options(*c);
        auto* popup = control<QComboBox>(*c, "popupGamma");
        ASSERT_NE(popup, nullptr);
        EXPECT_EQ(popup->isEnabled(), download);
        for (const Case& k : cases) {
            SCOPED_TRACE(k.stored.isNull() ? std::string("missing") : k.stored.toString().toStdString());
            SettingTable t = k.stored.isNull() ? table({}) : table({{gammaCurve, k.stored}});
            c->loadOptionSettingsFrom(t);
            EXPECT_EQ(intOf(o, "gammaValue"), k.gamma);
            EXPECT_EQ(popup->currentText(), QLatin1String(k.title));
            EXPECT_EQ(byteAt(sentWindow(*c), 54), k.gamma);
            EXPECT_EQ(int(device()->windows().front().gamma), k.gamma);
        }
    }
    EXPECT_EQ(alerts.count(), 0);
}

// What the panel was set to is written under the table's keys and comes back from it; the
// choices survive a load of an empty table in between.
TEST_F(KrennOptionSettingsTest, WrittenSettingsLoadBack)
{
    auto c = scanner(QStringLiteral("Astra 1200S"),
                     {{QStringLiteral("TransparencyAdapter"), QStringLiteral("YES")},
                      {QStringLiteral("GammaDownload"), QStringLiteral("YES")}});
    ASSERT_NE(c, nullptr);
    QObject* o = options(*c);
    SettingTable chosen = table({{brightness, 12},
                                 {threshold, 34},
                                 {contrast, 56},
                                 {highLight, 78},
                                 {shadow, 9},
                                 {QStringLiteral("Invert"), true},
                                 {transAdapt, true}});
    c->loadOptionSettingsFrom(chosen);
    // The gamma curve is chosen on the panel, as the user does.
    auto* popup = control<QComboBox>(*c, "popupGamma");
    ASSERT_NE(popup, nullptr);
    const int curve2 = popup->findText(QStringLiteral("Curve 2"));
    ASSERT_GE(curve2, 0);
    popup->setCurrentIndex(curve2);
    Q_EMIT popup->activated(curve2);
    ASSERT_EQ(intOf(o, "gammaValue"), 2);

    SettingTable written;
    ASSERT_TRUE(c->writeOptionSettingsTo(written));
    const QVariantMap expected{
        {brightness, QStringLiteral("12")}, {threshold, QStringLiteral("34")},
        {contrast, QStringLiteral("56")},   {highLight, QStringLiteral("78")},
        {shadow, QStringLiteral("9")},      {QStringLiteral("Invert"), QStringLiteral("Yes")},
        {gammaCurve, QStringLiteral("2")},  {transAdapt, QStringLiteral("Yes")}};
    EXPECT_EQ(written.dictionary(), expected);

    SettingTable empty;
    c->loadOptionSettingsFrom(empty);
    EXPECT_EQ(intOf(o, "gammaValue"), 15);
    EXPECT_FALSE(boolOf(o, "invertValue"));
    c->loadOptionSettingsFrom(written);
    expectValues(o, {12, 34, 56, 78, 9});
    EXPECT_TRUE(boolOf(o, "invertValue"));
    EXPECT_EQ(intOf(o, "gammaValue"), 2);
    EXPECT_EQ(popup->currentText(), QStringLiteral("Curve 2"));
    EXPECT_TRUE(boolOf(o, "useTransAdapt"));
    EXPECT_EQ(alerts.count(), 0);
}

// "TransAdapt" counts only with an adapter fitted; there the scan controller's bed becomes the
// adapter's area once the deferred call has run, and the scan area follows it.
TEST_F(KrennOptionSettingsTest, TransAdaptSettingNeedsTheAdapterAndSwitchesTheBed)
{
    const QSizeF flatbed(8.50, 11.69);
    const QSizeF adapterArea(6.30, 8.80);
    auto near = [](QSizeF a, QSizeF b) {
        return qAbs(a.width() - b.width()) < 1e-4 && qAbs(a.height() - b.height()) < 1e-4;
    };

    {
        SCOPED_TRACE("no adapter fitted");
        auto c = scanner(QStringLiteral("Astra 1200S"));
        ASSERT_NE(c, nullptr);
        SettingTable t = table({{transAdapt, true}});
        c->loadOptionSettingsFrom(t);
        runDeferredCalls();
        EXPECT_FALSE(boolOf(options(*c), "useTransAdapt"));
        EXPECT_TRUE(near(c->getMaxScanSize(), flatbed));
        // No adapter byte for a scanner without one.
        EXPECT_EQ(byteAt(sentWindow(*c), 55), 0);
    }
    {
        SCOPED_TRACE("adapter fitted");
        auto c = scanner(QStringLiteral("Astra 1200S"),
                         {{QStringLiteral("TransparencyAdapter"), QStringLiteral("YES")}});
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(byteAt(sentWindow(*c), 55), 0x11);
        SettingTable t = table({{transAdapt, true}});
        c->loadOptionSettingsFrom(t);
        EXPECT_TRUE(boolOf(options(*c), "useTransAdapt"));
        EXPECT_TRUE(near(c->getMaxScanSize(), flatbed)) << "switched before the deferred call";
        runDeferredCalls();
        EXPECT_TRUE(near(c->getMaxScanSize(), adapterArea));
        // The whole flatbed no longer fits: the area is the adapter's whole area now.
        EXPECT_TRUE(near(c->scanWindowRect().size(), adapterArea));
        EXPECT_EQ(c->scanWindowRect().topLeft(), QPointF(0, 0));

        // Loading a table without the key goes back to the flatbed.
        SettingTable none;
        c->loadOptionSettingsFrom(none);
        runDeferredCalls();
        EXPECT_FALSE(boolOf(options(*c), "useTransAdapt"));
        EXPECT_TRUE(near(c->getMaxScanSize(), flatbed));
    }
    EXPECT_EQ(alerts.count(), 0);
}
