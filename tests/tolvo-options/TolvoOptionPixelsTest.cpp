// The option values reaching the pixels: scans of the sample page's patches with the options set
// from a settings table or the panel, against what the firmware makes of them.

#include "app/foundation/SettingTable.h"
#include "app/foundation/TGSlider.h"
#include "platform/image/BitmapImageRep.h"
#include "tests/tolvo/TolvoScanFixture.h"

#include <QMetaObject>

namespace {

// From the page's top-left corner at 150 dpi: scan pixel (x, y) is page pixel (x, y).
const QRectF page(0.0, 0.0, 6.0, 3.4);
constexpr int dpi = 150;

// Page pixels inside the black, grey (128) and brown (160, 96, 48: grey 110) patches and on the white.
struct Probe {
    int x, y;
};
constexpr Probe black{180, 430}, greyPatch{530, 430}, brown{700, 430}, white{700, 368}, red{180, 300};

SettingTable tableOf(const QVariantMap& entries)
{
    SettingTable t;
    for (auto it = entries.begin(); it != entries.end(); ++it)
        t.setIntValueForKey(it.value().toInt(), it.key());
    return t;
}

class TolvoOptionPixelsTest : public TolvoScanFixture {
protected:
    std::shared_ptr<BitmapImageRep> scanWith(GeneralScanController& c, int code, const QVariantMap& options)
    {
        SettingTable t = tableOf(options);
        c.loadOptionSettingsFrom(t);
        prepare(c, code, dpi, page);
        auto scan = c.scan();
        EXPECT_NE(scan, nullptr) << qPrintable(c.failureReason());
        return scan;
    }
    static int level(const BitmapImageRep& scan, Probe p, int plane = 0)
    {
        return scan.bitmapData()[qsizetype(plane) * scan.bytesPerPlane() + qsizetype(p.y) * scan.bytesPerRow() + p.x];
    }
    static int bit(const BitmapImageRep& scan, Probe p)
    {
        return (scan.bitmapData()[qsizetype(p.y) * scan.bytesPerRow() + p.x / 8] >> (7 - p.x % 8)) & 1;
    }
};

TEST_F(TolvoOptionPixelsTest, GreyLevelsFollowTheOptions)
{
    const struct {
        const char* model;
        QVariantMap options;
        int black, grey, brown, white;
    } cases[] = {
        {"ARCUS II", {}, 0, 128, 110, 255},
        {"ARCUS II", {{"AGExposure", 10}}, 0, 140, 120, 255},             // x 1.09
        {"ARCUS II", {{"AGBrightness", -100}}, 0, 28, 10, 155},           // the second page
        {"ARCUS II", {{"AGContrast", 9}}, 0, 128, 107, 255},              // 128 + (v - 128) x 1.14
        {"ARCUS II", {{"Shadow", 64}, {"Midtone", 128}, {"HighLight", 192}}, 0, 127, 91, 255},
        {"ARCUS II LT", {{"AGBrightness", -100}}, 0, 128, 110, 255},      // no second page there
        {"ARCUS II LT", {{"Shadow", 64}, {"Midtone", 100}, {"HighLight", 192}}, 0, 127, 91, 255}, // no midtone: (S + H) / 2
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(testing::Message() << k.model << " " << k.black << k.grey << k.brown << k.white);
        auto c = scanner(QLatin1String(k.model));
        ASSERT_NE(c, nullptr);
        auto scan = scanWith(*c, grey, k.options);
        ASSERT_NE(scan, nullptr);
        EXPECT_EQ(level(*scan, black), k.black);
        EXPECT_EQ(level(*scan, greyPatch), k.grey);
        EXPECT_EQ(level(*scan, brown), k.brown);
        EXPECT_EQ(level(*scan, white), k.white);
        EXPECT_EQ(alerts.count(), 0);
    }
}

TEST_F(TolvoOptionPixelsTest, ExposureReachesLineArtAndColour)
{
    auto c = scanner(QStringLiteral("ARCUS II"));
    ASSERT_NE(c, nullptr);
    auto neutral = scanWith(*c, lineArt, {});
    ASSERT_NE(neutral, nullptr);
    EXPECT_EQ(bit(*neutral, greyPatch), 0) << "128 is not below the threshold";
    auto darker = scanWith(*c, lineArt, {{"AGExposure", 6}});
    ASSERT_NE(darker, nullptr);
    EXPECT_EQ(bit(*darker, greyPatch), 1) << "128 x 0.97 is";

    auto colourScan = scanWith(*c, colour, {{"AGExposure", 4}});
    ASSERT_NE(colourScan, nullptr);
    EXPECT_EQ(level(*colourScan, red, 0), 232);
    EXPECT_EQ(level(*colourScan, red, 1), 0);
    EXPECT_EQ(level(*colourScan, white, 2), 232);
}

// The panel's stepping slider, moved by the user, is what the next scan gets.
TEST_F(TolvoOptionPixelsTest, ThePanelsExposureReachesTheScan)
{
    auto c = scanner(QStringLiteral("ARCUS II"));
    ASSERT_NE(c, nullptr);
    QWidget* content = c->optionContentView();
    ASSERT_NE(content, nullptr);
    auto* exposure = content->window()->findChild<TGSlider*>(QStringLiteral("sliderExposure"));
    ASSERT_NE(exposure, nullptr);
    exposure->setValue(10);
    QObject* options = TolvoBusTest::options(*c);
    QMetaObject::invokeMethod(options, "changedExposure", Qt::DirectConnection, Q_ARG(QObject*, exposure));
    prepare(*c, grey, dpi, page);
    auto scan = c->scan();
    ASSERT_NE(scan, nullptr);
    EXPECT_EQ(level(*scan, greyPatch), 140);
}

} // namespace
