// The option bytes of the SET WINDOW block as the emulated scanner received them, and whole scans
// whose pixels show the options.
#include "emulator/EmulatedUmaxScanner.h"
#include "platform/bundle/Bundle.h"
#include "platform/image/BitmapImageRep.h"
#include "tests/krenn-options/KrennOptionsFixture.h"

#include <QImage>
#include <algorithm>
#include <cmath>

namespace {

const QString brightness = QStringLiteral("Brightness");
const QString threshold = QStringLiteral("Threshold");
const QString contrast = QStringLiteral("Contrast");
const QString highLight = QStringLiteral("HighLight");
const QString shadow = QStringLiteral("Shadow");
const QString invert = QStringLiteral("Invert");

// These offsets count from the start of the whole block that sentWindow returns. A window
// descriptor begins 8 bytes later, so the same field sits at the offset minus 8 when read from
// UmaxWindow::descriptor.
constexpr int reverseByte = 37;
constexpr int reverseBit = 0x80;
constexpr int rangeByte = 56;
constexpr int rangeMask = 0x03;
// Shares byte 56 with the range code, so each test masks out its own bits before comparing.
constexpr int reverseByModeBit = 0x04;

// The sample page is 150 dpi.
constexpr double pageDpi = 150.0;

// Integer luma in thousandths; the added 500 rounds to the nearest level. Pure red gives (76245 +
// 500) / 1000 = 76. Line art and dither compare with this value exactly, so a change in weights or
// rounding shifts pixels that lie on a threshold.
int greyOf(QRgb rgb)
{
    return (299 * qRed(rgb) + 587 * qGreen(rgb) + 114 * qBlue(rgb) + 500) / 1000;
}

} // namespace

class KrennOptionBytesTest : public KrennOptionsFixture {};

// Brightness, threshold, contrast, highlight and shadow by the scanner's range code: fine ranges
// scale the percentages (highlight and shadow on twice the scale, at most 255), coarse ones offset
// them. Byte 56 carries the range code.
TEST_F(KrennOptionBytesTest, ValuesAreEncodedByTheRangeCode)
{
    struct Case {
        const char* name;
        const char* rangeCode; // null: the model's (1)
        QVariantMap entries;
        // Expected bytes. Fine: percent * 254 / 100 + 1, so brightness 10 gives 25 + 1 = 26;
        // highlight and shadow use 508, so shadow 49 gives 248 + 1 = 249, and highlight 60 would
        // give 305 and stops at 255. Coarse: brightness and threshold add 78, contrast is halved
        // and adds 103 (99 gives 49 + 103 = 152), while highlight and shadow pass through as
        // percentages. The divisions truncate.
        int brightness, threshold, contrast, highLight, shadow, range;
    } cases[] = {
        {"fine, defaults", nullptr, {}, 128, 128, 128, 255, 1, 1},
        {"fine, edges",
         nullptr,
         {{brightness, 0}, {threshold, 100}, {contrast, 50}, {highLight, 100}, {shadow, 0}},
         1,
         255,
         128,
         255,
         1,
         1},
        // Above half the scale the level stays at the top instead of wrapping to a dark one.
        {"fine, highlight above half", nullptr, {{highLight, 60}, {shadow, 55}}, 128, 128, 128, 255, 255, 1},
        {"fine, shadow below highlight",
         nullptr,
         {{highLight, 50}, {shadow, 49}},
         128,
         128,
         128,
         255,
         249,
         1},
        {"fine, range code 2", "2", {{brightness, 10}, {contrast, 99}}, 26, 128, 252, 255, 1, 2},
        {"coarse, defaults", "0", {}, 128, 128, 128, 50, 0, 0},
        {"coarse, edges",
         "0",
         {{brightness, 0}, {threshold, 100}, {contrast, 50}, {highLight, 100}, {shadow, 29}},
         78,
         178,
         128,
         100,
         29,
         0},
        {"coarse, odd contrast", "0", {{contrast, 99}}, 128, 128, 152, 50, 0, 0},
        {"coarse, no contrast", "0", {{contrast, 0}}, 128, 128, 103, 50, 0, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        QVariantMap extra;
        // Without an entry the model's own range code applies, which is what the cases with a null
        // code want to see.
        if (k.rangeCode)
            extra.insert(QStringLiteral("RangeCode"), QLatin1String(k.rangeCode));
        auto c = scanner(QStringLiteral("Astra 1200S"), extra);
        ASSERT_NE(c, nullptr);
        SettingTable t = table(k.entries);
        c->loadOptionSettingsFrom(t);
        const QByteArray block = sentWindow(*c);
        ASSERT_FALSE(block.isEmpty());
        const UmaxWindow& w = device()->windows().front();
        // The values are checked twice: as the emulated scanner decoded them here, and as raw
        // block bytes below. The second check pins the byte positions too, which a matching
        // mistake in encoder and decoder would otherwise hide.
        EXPECT_EQ(w.brightness, k.brightness);
        EXPECT_EQ(w.threshold, k.threshold);
        EXPECT_EQ(w.contrast, k.contrast);
        EXPECT_EQ(w.highlight, k.highLight);
        EXPECT_EQ(w.shadow, k.shadow);
        EXPECT_EQ(byteAt(block, 30), k.brightness);
        EXPECT_EQ(byteAt(block, 32), k.contrast);
        EXPECT_EQ(byteAt(block, rangeByte) & rangeMask, k.range);
    }
    EXPECT_EQ(alerts.count(), 0) << "the scanner refused a block";
}

// The inversion bits follow the capability bits, whatever the panel shows for the mode.
TEST_F(KrennOptionBytesTest, InversionBitsFollowTheCapabilities)
{
    const QString no = QStringLiteral("NO");
    struct Case {
        const char* name;
        const char* model;
        QVariantMap extra;
        int mode;
        bool invert;
        // The two ways to ask for inversion: the top bit of byte 37 and bit 0x04 of byte 56. They
        // are expected separately because either capability can be absent while the other still
        // carries the setting.
        bool reverseImage, reverseByMode;
    } cases[] = {
        {"both bits", "Astra 1200S", {}, 0, true, true, true},
        {"not inverted", "Astra 1200S", {}, 0, false, false, false},
        {"line art without RIF", "Astra 1200S", {{QStringLiteral("ReverseImage"), no}}, 0, true, false, true},
        {"line art without RIF and RMIF",
         "Astra 1200S",
         {{QStringLiteral("ReverseImage"), no}, {QStringLiteral("ReverseImageByMode"), no}},
         0,
         true,
         false,
         false},
        {"grey without RMIF", "Vista-T630", {}, 2, true, true, false},
        {"colour, both bits", "Astra 1200S", {}, 3, true, true, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        auto c = scanner(QLatin1String(k.model), k.extra);
        ASSERT_NE(c, nullptr);
        SettingTable t = table({{invert, k.invert}});
        c->loadOptionSettingsFrom(t);
        c->setScanMode(k.mode);
        const QByteArray block = sentWindow(*c);
        ASSERT_FALSE(block.isEmpty());
        EXPECT_EQ((byteAt(block, reverseByte) & reverseBit) != 0, k.reverseImage);
        // A 46-byte descriptor ends before byte 56.
        const int range = block.size() > rangeByte ? byteAt(block, rangeByte) : 0;
        EXPECT_EQ((range & reverseByModeBit) != 0, k.reverseByMode);
        // Either bit alone is enough for the device to reverse the window. Line art without RIF is
        // still reversed through byte 56, and with both capabilities off the Invert setting has no
        // effect.
        EXPECT_EQ(device()->windows().front().reverse, k.reverseImage || k.reverseByMode);
    }
    EXPECT_EQ(alerts.count(), 0) << "the scanner refused a block";
}

// Byte 58 is the scan speed of the mode (line art for line art and dither, grey for grey, green
// for colour); 60 and 62 the green and blue speeds, in every window of a one-pass colour scan.
TEST_F(KrennOptionBytesTest, SpeedBytesFollowTheMode)
{
    auto c = scanner(QStringLiteral("Astra 1200S"));
    ASSERT_NE(c, nullptr);
    QByteArray inquiry;
    // The method is called by name through the meta-object system. A direct connection runs it
    // before invokeMethod returns, so the inquiry bytes are already filled in for the reads below.
    ASSERT_TRUE(QMetaObject::invokeMethod(c.get(), "inquiryData", Qt::DirectConnection,
                                          Q_RETURN_ARG(QByteArray, inquiry)));
    ASSERT_EQ(inquiry.size(), 148);
    // QByteArray::at returns a char, which may be signed; the cast keeps a speed above 127 from
    // turning negative and never matching the block.
    const int lineArtSpeed = std::uint8_t(inquiry.at(44)); // sh_lineart_prim
    const int greySpeed = std::uint8_t(inquiry.at(46));    // sh_gray_prim
    const int greenSpeed = std::uint8_t(inquiry.at(50));   // sh_g_prim
    const int blueSpeed = std::uint8_t(inquiry.at(52));    // sh_b_prim
    // The speeds must differ, or a driver that picked the wrong mode's speed would still pass the
    // comparison below.
    ASSERT_NE(lineArtSpeed, greySpeed);
    ASSERT_NE(greySpeed, greenSpeed);

    // Indexed by scan mode: line art, dither, grey, colour.
    const int expected[] = {lineArtSpeed, lineArtSpeed, greySpeed, greenSpeed};
    for (int mode = 0; mode < 4; ++mode) {
        SCOPED_TRACE(mode);
        c->setScanMode(mode);
        const QByteArray block = sentWindow(*c);
        ASSERT_FALSE(block.isEmpty());
        EXPECT_EQ(byteAt(block, 58), expected[mode]);
        EXPECT_EQ(byteAt(block, 60), greenSpeed);
        EXPECT_EQ(byteAt(block, 62), blueSpeed);
    }
    // The loop ended with mode 3, so the device still holds the windows of the one-pass colour
    // scan, one for each colour.
    ASSERT_EQ(device()->windows().size(), 3u);
    for (const UmaxWindow& w : device()->windows()) {
        // Byte 58 holds the green speed in all three windows, not the speed of the window's own
        // colour. The 8 subtracted turns a block offset into a descriptor offset.
        EXPECT_EQ(std::uint8_t(w.descriptor.at(58 - 8)), greenSpeed);
        EXPECT_EQ(std::uint8_t(w.descriptor.at(62 - 8)), blueSpeed);
    }
    EXPECT_EQ(alerts.count(), 0);
}

// What the scanner's firmware makes of the levels (emulator/README.md), from the percentages the
// driver encodes: highlight and shadow, the brightness and contrast of dither, a gamma curve.
struct Tones {
    bool fine = true;
    int highLight = 50, shadow = 0;     // percent
    int brightness = 50, contrast = 50; // percent
    double gamma = 0;                   // 0: no curve

    // Rounds to nearest before clamping to a byte, so results outside the range saturate instead
    // of wrapping.
    static int level(double v) { return std::clamp(int(std::lround(v)), 0, 255); }
    // The fraction a byte stands for.
    double fraction(int byte, double coarseFirst, double coarseSpan) const
    {
        // Fine bytes run from 1 to 255 and map to 0 to 1 whatever the setting. Coarse bytes need
        // the setting's own offset and span: brightness byte 128 gives (128 - 78) / 100 = 0.5.
        return fine ? (byte - 1) / 254.0 : (byte - coarseFirst) / coarseSpan;
    }
    double levelOf(int percent) const
    {
        // Repeats the driver's encoding, truncation included, so the model starts from the byte
        // the scanner gets and not from the exact percentage. Fine highlight 40 becomes byte 204
        // and a level of about 203.8. In both ranges 50 percent is already full scale.
        const int byte = fine ? std::min(percent * 508 / 100 + 1, 255) : percent;
        return 255 * std::clamp(fraction(byte, 0, 50), 0.0, 1.0);
    }
    int grey(int v) const
    {
        const double h = levelOf(highLight), s = levelOf(shadow);
        // Stretches the span from shadow to highlight over 0 to 255. With coarse highlight 30 and
        // shadow 20 the levels are 153 and 102, so grey 128 becomes 26 * 255 / 51 = 130. When
        // highlight is not above shadow the value passes unchanged, which also avoids dividing by
        // zero.
        int y = h > s ? level((v - s) * 255 / (h - s)) : v;
        // The curve works on the already stretched and rounded level, so the order matters. With
        // gamma 2.2 a level of 64 rises to 136.
        if (gamma > 0)
            y = level(255 * std::pow(y / 255.0, 1 / gamma));
        return y;
    }
    int dither(int v) const
    {
        const int b = fine ? brightness * 254 / 100 + 1 : brightness + 78;
        const int c = fine ? contrast * 254 / 100 + 1 : contrast / 2 + 103;
        // Contrast is a gain around mid grey: a quarter at 0 percent, 1 at 50 and 4 at 100.
        // Brightness then shifts the result by up to 128 either way. Fine brightness 70 and
        // contrast 30 turn grey 200 into 128 + 72 * 0.573 + 50.4, rounded to 220.
        const double k = std::pow(4.0, 2 * fraction(c, 103, 50) - 1);
        return level(128 + (v - 128) * k + 128 * (2 * fraction(b, 78, 100) - 1));
    }
};

// Ordered dither ranks, each of 0 to 15 once. A rank p gives the threshold 16 * p + 8, so grey 128
// is black in the eight cells ranked 8 to 15.
constexpr int ditherPattern[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};

// Whole scans at 150 dpi over the page's patches, pixel by pixel: the threshold, the inversion,
// highlight and shadow, brightness and contrast, the gamma curve reach the picture, in line art,
// dither, grey and colour (one pass and three), and through the transparency adapter the film strip
// lies at the adapter's corner of the bed.
TEST_F(KrennOptionBytesTest, ScansShowTheOptions)
{
    const auto pages = BitmapImageRep::imageRepsWithContentsOfFile(pagePath);
    ASSERT_EQ(pages.size(), 1);
    const QImage page = pages.first()->toQImage().convertToFormat(QImage::Format_RGB32);
    const QString filmPath =
        Bundle::mainBundle()->pathForResourceOfType(QStringLiteral("film-strip"), QStringLiteral("tiff"));
    ASSERT_FALSE(filmPath.isEmpty()) << "film-strip.tiff is not in Resources/";
    const auto films = BitmapImageRep::imageRepsWithContentsOfFile(filmPath);
    ASSERT_EQ(films.size(), 1);
    const QImage film = films.first()->toQImage().convertToFormat(QImage::Format_RGB32);
    constexpr int x0 = 100, y0 = 240, w = 512, h = 256;
    const QString yes = QStringLiteral("YES");
    // The values are passed straight to setScanMode, so they must keep the scanner's mode numbers.
    enum Mode { lineArt = 0, dither = 1, grey = 2, colour = 3 };
    struct Case {
        const char* name;
        const char* model;
        QVariantMap extra;
        QVariantMap entries;
        Mode mode;
        // A threshold of 30 percent gives 7620 / 100 + 1 = 77 in the fine range and 7650 / 100 =
        // 76 in the coarse one.
        int level;     // line art: black below it
        bool inverted; // the scanner inverts
        Tones tones;
        bool adapter = false;
    } cases[] = {
        {"fine threshold", "Astra 1200S", {}, {{threshold, 30}}, lineArt, 30 * 254 / 100 + 1, false, {}},
        {"fine threshold, inverted",
         "Astra 1200S",
         {},
         {{threshold, 70}, {invert, true}},
         lineArt,
         70 * 254 / 100 + 1,
         true,
         {}},
        {"coarse threshold",
         "Vista-T630",
         {},
         {{threshold, 30}},
         lineArt,
         30 * 255 / 100,
         false,
         {.fine = false}},
        {"grey, inverted", "Astra 1200S", {}, {{invert, true}}, grey, 0, true, {}},
        {"fine highlight and shadow",
         "Astra 1200S",
         {},
         {{highLight, 40}, {shadow, 10}},
         grey,
         0,
         false,
         {.highLight = 40, .shadow = 10}},
        {"coarse highlight and shadow",
         "Vista-T630",
         {},
         {{highLight, 30}, {shadow, 20}},
         grey,
         0,
         false,
         {.fine = false, .highLight = 30, .shadow = 20}},
        {"gamma curve 3",
         "Astra 1200S",
         {{QStringLiteral("GammaDownload"), yes}},
         {{QStringLiteral("GammaCurve"), 3}},
         grey,
         0,
         false,
         {.gamma = 2.2}},
        {"gamma curve on a scanner without curves",
         "Astra 1200S",
         {},
         {{QStringLiteral("GammaCurve"), 3}},
         grey,
         0,
         false,
         {}},
        {"fine dither, brightness and contrast",
         "Astra 1200S",
         {},
         {{brightness, 70}, {contrast, 30}},
         dither,
         0,
         false,
         {.brightness = 70, .contrast = 30}},
        {"coarse dither, brightness and contrast",
         "Vista-T630",
         {},
         {{brightness, 35}, {contrast, 80}},
         dither,
         0,
         false,
         {.fine = false, .brightness = 35, .contrast = 80}},
        {"one-pass colour, highlight and shadow",
         "Astra 1200S",
         {},
         {{highLight, 45}, {shadow, 5}},
         colour,
         0,
         false,
         {.highLight = 45, .shadow = 5}},
        {"three-pass colour, highlight and shadow",
         "Vista-T630",
         {},
         {{highLight, 45}, {shadow, 15}},
         colour,
         0,
         false,
         {.fine = false, .highLight = 45, .shadow = 15}},
        {"grey through the adapter",
         "Astra 1200S",
         {{QStringLiteral("TransparencyAdapter"), yes}, {QStringLiteral("TransparencyBed"), filmPath}},
         {{QStringLiteral("TransAdapt"), true}, {highLight, 40}},
         grey,
         0,
         false,
         {.highLight = 40},
         true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        auto c = scanner(QLatin1String(k.model), k.extra);
        ASSERT_NE(c, nullptr);
        SettingTable t = table(k.entries);
        c->loadOptionSettingsFrom(t);
        runDeferredCalls();
        c->setScanMode(k.mode);
        c->setResolution(150);
        // The rectangle is in inches. Dividing by the page's own resolution and scanning at 150
        // dpi gives one output pixel for each page pixel, so they can be compared without
        // resampling.
        QRectF area(x0 / pageDpi, y0 / pageDpi, w / pageDpi, h / pageDpi);
        c->setScanWindowRect(area);
        const std::shared_ptr<BitmapImageRep> rep = c->scan();
        ASSERT_NE(rep, nullptr);
        // The size has to match before the loops below index the bitmap with w and h.
        ASSERT_EQ(rep->pixelsWide(), w);
        ASSERT_EQ(rep->pixelsHigh(), h);
        EXPECT_EQ(device()->lastScanUsedAdapter(), k.adapter);
        const unsigned char* data = rep->bitmapData();
        const int bpr = int(rep->bytesPerRow());
        const bool planar = k.mode == colour && rep->isPlanar();
        int wrong = 0;
        int compared = 0;
        // Both loops stop after five wrong pixels, so a broken option does not flood the log with
        // thousands of failures.
        for (int y = 0; y < h && wrong < 5; ++y) {
            for (int x = 0; x < w && wrong < 5; ++x) {
                QRgb rgb;
                if (k.adapter) {
                    // The film is 100 dpi: only pixels inside one film pixel have one value.
                    const int px = x0 + x, py = y0 + y;
                    // A scan pixel covers two thirds of a film pixel, the thirds 2 * px and 2 * px
                    // + 1. If they fall in different film pixels the scanned value is a mixture
                    // and is skipped: px 100 covers thirds 200 and 201, in film pixels 66 and 67,
                    // while px 101 lies wholly in 67.
                    if ((2 * px) / 3 != (2 * px + 1) / 3 || (2 * py) / 3 != (2 * py + 1) / 3)
                        continue;
                    rgb = film.pixel(2 * px / 3, 2 * py / 3);
                } else {
                    rgb = page.pixel(x0 + x, y0 + y);
                }
                ++compared;
                bool same = false;
                switch (k.mode) {
                case lineArt: {
                    // One bit per pixel, leftmost pixel in the highest bit, and a set bit is
                    // black. Pixel 10 is bit 5 of byte 1.
                    const bool black = (data[y * bpr + x / 8] >> (7 - x % 8)) & 1;
                    // Comparing with != flips the expectation when the scanner inverts: grey 200
                    // against level 178 is white normally and black inverted.
                    same = black == ((greyOf(rgb) < k.level) != k.inverted);
                    break;
                }
                case dither: {
                    const bool black = (data[y * bpr + x / 8] >> (7 - x % 8)) & 1;
                    // The pattern is anchored to the corner of the scanned area, not of the page,
                    // so x and y are used without x0 and y0.
                    same = black == (k.tones.dither(greyOf(rgb)) < 16 * ditherPattern[y % 4][x % 4] + 8);
                    break;
                }
                case grey: {
                    const int v = k.tones.grey(greyOf(rgb));
                    // Inversion is applied after the tone curve, to the finished level.
                    same = data[y * bpr + x] == (k.inverted ? 255 - v : v);
                    break;
                }
                case colour: {
                    const int samples[] = {qRed(rgb), qGreen(rgb), qBlue(rgb)};
                    same = true;
                    for (int p = 0; p < 3; ++p) {
                        // Planar data holds three full images one after another, each h * bpr
                        // bytes long; otherwise the three samples of a pixel are adjacent. All
                        // channels share the same highlight and shadow.
                        const int at = planar ? p * h * bpr + y * bpr + x : y * bpr + 3 * x + p;
                        same = same && data[at] == k.tones.grey(samples[p]);
                    }
                    break;
                }
                }
                if (!same) {
                    ++wrong;
                    ADD_FAILURE() << "pixel " << x << ", " << y;
                }
            }
        }
        // Guards against a comparison that skips nearly everything. The film case keeps two of
        // three pixels in each direction, about 4/9 of the area, which is still above a third.
        EXPECT_GT(compared, w * h / 3);
        EXPECT_EQ(alerts.count(), 0);
    }
}
