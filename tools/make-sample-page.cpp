// Renders the sample bed page: an A4 test page (8.27 × 11.69 in) at 150 dpi, 1240 × 1754 pixels,
// 24-bit meshed RGB, written as an LZW TIFF with 150 dpi resolution tags. The image-file scanner
// and the emulated scanners scan from it, and tests sample its flat areas.
//
//     QT_QPA_PLATFORM=offscreen make_sample_page resources/sample-page.tiff
//
// (the CMake target remake_sample_page does exactly this). resources/sample-page.txt gives the
// pixel positions and values tests may rely on; they are the constants below. Every flat area is
// filled without anti-aliasing on whole pixels, so its pixels hold exactly the documented values.
// Only the text is anti-aliased (DejaVu fonts, or the platform's default fonts when they are
// missing), so text pixels are the one thing that may differ between machines.

#include "platform/image/BitmapImageRep.h"
#include "platform/image/ColorSpaceNames.h"

#include <QColor>
#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPolygon>
#include <QRect>
#include <QString>
#include <QStringList>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numbers>

namespace {

// The page.
constexpr int Dpi = 150;
constexpr double PointsPerInch = 72.0;
constexpr int PageWidth = 1240;  // 8.27 in
constexpr int PageHeight = 1754; // 11.69 in

// Corner marks: solid squares, inset from the page edges, one colour per corner so the
// orientation of a scan can be told.
constexpr int CornerInset = 24;
constexpr int CornerSize = 48;

// Edge ticks along the top and left edges, every half inch; the whole-inch ticks are longer.
constexpr int TickPitch = Dpi / 2;
constexpr int TickThickness = 2;
constexpr int HalfInchTickLength = 8;
constexpr int InchTickLength = 16;

// Colour patches: two rows of six.
constexpr int PatchLeft = 100;
constexpr int PatchWidth = 160;
constexpr int PatchHeight = 120;
constexpr int PatchPitch = 176;
constexpr int PatchRowTop[2] = {240, 376};
constexpr int PatchColumns = 6;
constexpr QRgb PatchColours[2][PatchColumns] = {
    {qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255), qRgb(0, 255, 255), qRgb(255, 0, 255),
     qRgb(255, 255, 0)},
    {qRgb(0, 0, 0), qRgb(255, 255, 255), qRgb(128, 128, 128), qRgb(160, 96, 48), qRgb(96, 160, 224),
     qRgb(240, 160, 192)},
};
// The white patch and the ramps get a black frame outside them: gap, then frame.
constexpr int WhiteFrameGap = 1;
constexpr int WhiteFrameWidth = 2;

// Grey ramp: 16 steps of 17 × i.
constexpr int RampLeft = 108;
constexpr int RampSteps = 16;
constexpr int RampStepWidth = 64;
constexpr int RampStepValue = 17;
constexpr int RampTop = 536;
constexpr int RampHeight = 100;
constexpr int RampLabelTop = 642;
constexpr int RampLabelHeight = 30;
constexpr int RampLabelPixels = 16;

// Fine ramp: 256 steps of 4 pixels, value v at x = RampLeft + 4v.
constexpr int FineRampStepWidth = 4;
constexpr int FineRampLevels = 256;
constexpr int FineRampTop = 680;
constexpr int FineRampHeight = 48;

// Text.
constexpr int TextLeft = 100;
constexpr int TextRight = PageWidth - 100;
constexpr int TitleBaseline = 150;
constexpr int TitlePixels = 64;
constexpr int SubtitlePixels = 22;
constexpr int SubtitleBaseline = 188;
constexpr int SubtitleLineHeight = 28;
constexpr int TextTop = 770;
constexpr int HeadingPixels = 34;
constexpr int ParagraphGap = 14;

// Resolution targets.
constexpr int LinesTop = 1290;
constexpr int LinesHeight = 210;
constexpr int LinesPerGroup = 8;
constexpr int LinesLeft = 100;
constexpr int LineGroupGap = 40;
constexpr int MaximumLineWidth = 4;
constexpr int HorizontalLinesLeft = 460;
constexpr int HorizontalGroupGap = 20;
constexpr int HorizontalLinesWidth = 160;
constexpr int StarCentreX = 940;
constexpr int StarCentreY = 1445;
constexpr int StarRadius = 160;
constexpr int StarSpokes = 36;
constexpr int FooterBaseline = 1660;
constexpr int FooterPixels = 17;

const char* const DejaVuFolder = "/usr/share/fonts/truetype/dejavu/";
const char* const DejaVuFiles[] = {"DejaVuSans.ttf", "DejaVuSans-Bold.ttf", "DejaVuSerif.ttf",
                                   "DejaVuSerif-Italic.ttf", "DejaVuSansMono.ttf"};

void loadFonts()
{
    int loaded = 0;
    for (const char* file : DejaVuFiles) {
        if (QFontDatabase::addApplicationFont(QString::fromLatin1(DejaVuFolder) + QLatin1String(file)) >= 0)
            ++loaded;
    }
    if (loaded == 0)
        std::fprintf(stderr, "make_sample_page: DejaVu fonts not found, using the default fonts\n");
}

QFont font(const char* family, int pixels, bool bold = false, bool italic = false)
{
    QFont f(QString::fromLatin1(family));
    f.setPixelSize(pixels);
    f.setBold(bold);
    f.setItalic(italic);
    f.setHintingPreference(QFont::PreferNoHinting);
    return f;
}

void drawCornerMarks(QPainter& p)
{
    const int right = PageWidth - CornerInset - CornerSize;
    const int bottom = PageHeight - CornerInset - CornerSize;
    p.fillRect(QRect(CornerInset, CornerInset, CornerSize, CornerSize), QColor(0, 0, 0));
    p.fillRect(QRect(right, CornerInset, CornerSize, CornerSize), QColor(255, 0, 0));
    p.fillRect(QRect(CornerInset, bottom, CornerSize, CornerSize), QColor(0, 255, 0));
    p.fillRect(QRect(right, bottom, CornerSize, CornerSize), QColor(0, 0, 255));
}

void drawEdgeTicks(QPainter& p)
{
    for (int k = 1; k * TickPitch < PageWidth; ++k) {
        const int length = k % 2 == 0 ? InchTickLength : HalfInchTickLength;
        p.fillRect(QRect(k * TickPitch, 0, TickThickness, length), Qt::black);
    }
    for (int k = 1; k * TickPitch < PageHeight; ++k) {
        const int length = k % 2 == 0 ? InchTickLength : HalfInchTickLength;
        p.fillRect(QRect(0, k * TickPitch, length, TickThickness), Qt::black);
    }
}

// A black frame around area, outside it with a one-pixel gap, so white edges of it show.
void drawFrameAround(QPainter& p, const QRect& area)
{
    const int outside = WhiteFrameGap + WhiteFrameWidth;
    p.fillRect(area.adjusted(-outside, -outside, outside, outside), Qt::black);
    p.fillRect(area.adjusted(-WhiteFrameGap, -WhiteFrameGap, WhiteFrameGap, WhiteFrameGap), Qt::white);
}

void drawPatches(QPainter& p)
{
    for (int row = 0; row < 2; ++row) {
        for (int column = 0; column < PatchColumns; ++column) {
            const QRect patch(PatchLeft + column * PatchPitch, PatchRowTop[row], PatchWidth, PatchHeight);
            const QColor colour = QColor::fromRgb(PatchColours[row][column]);
            if (colour == Qt::white)
                drawFrameAround(p, patch);
            p.fillRect(patch, colour);
        }
    }
}

void drawRamps(QPainter& p)
{
    drawFrameAround(p, QRect(RampLeft, RampTop, RampSteps * RampStepWidth, RampHeight));
    drawFrameAround(p, QRect(RampLeft, FineRampTop, FineRampLevels * FineRampStepWidth, FineRampHeight));
    p.setFont(font("DejaVu Sans", RampLabelPixels));
    p.setPen(Qt::black);
    for (int i = 0; i < RampSteps; ++i) {
        const int value = i * RampStepValue;
        const QRect step(RampLeft + i * RampStepWidth, RampTop, RampStepWidth, RampHeight);
        p.fillRect(step, QColor(value, value, value));
        p.drawText(QRect(step.left(), RampLabelTop, RampStepWidth, RampLabelHeight), Qt::AlignCenter,
                   QString::number(value));
    }
    for (int v = 0; v < FineRampLevels; ++v)
        p.fillRect(QRect(RampLeft + v * FineRampStepWidth, FineRampTop, FineRampStepWidth, FineRampHeight),
                   QColor(v, v, v));
}

// Draws text word-wrapped from top; answers the y below it.
int drawParagraph(QPainter& p, const QFont& f, int top, const QString& text)
{
    p.setFont(f);
    const QRect box(TextLeft, top, TextRight - TextLeft, PageHeight);
    const QRect used = p.boundingRect(box, Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, text);
    p.drawText(box, Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, text);
    return used.bottom() + 1 + ParagraphGap;
}

void drawText(QPainter& p)
{
    p.setPen(Qt::black);
    p.setFont(font("DejaVu Sans", TitlePixels, true));
    p.drawText(TextLeft, TitleBaseline, QStringLiteral("Pictorin test page"));
    p.setFont(font("DejaVu Sans", SubtitlePixels));
    p.drawText(TextLeft, SubtitleBaseline,
               QStringLiteral("A4 at 150 dpi, 1240 \u00d7 1754 pixels, 24-bit RGB. Ticks every half inch."));
    p.drawText(
        TextLeft, SubtitleBaseline + SubtitleLineHeight,
        QStringLiteral("Corner marks: top left black, top right red, bottom left green, bottom right blue."));

    const QString sample = QStringLiteral(
        "The quick brown fox jumps over the lazy dog. Pack my box with five dozen liquor jugs. "
        "0123456789 \u00e4\u00f6\u00fc \u00df \u00e9\u00e8\u00ea \u00e7 ( ) [ ] { } / \\ % & @ # ?");
    int y = TextTop;
    y = drawParagraph(p, font("DejaVu Sans", HeadingPixels, true), y,
                      QStringLiteral("Text in several sizes"));
    // Pixel sizes of 8, 10, 12 and 18 point type at 150 dpi.
    y = drawParagraph(p, font("DejaVu Serif", 17), y, QStringLiteral("8 pt serif. ") + sample);
    y = drawParagraph(p, font("DejaVu Serif", 21), y, QStringLiteral("10 pt serif. ") + sample);
    y = drawParagraph(p, font("DejaVu Sans", 25), y, QStringLiteral("12 pt sans. ") + sample);
    y = drawParagraph(p, font("DejaVu Serif", 25, false, true), y,
                      QStringLiteral("12 pt serif italic. A scanner reads the page line by line."));
    y = drawParagraph(p, font("DejaVu Sans Mono", 21), y,
                      QStringLiteral("10 pt mono. 0x0A 0x1B 0x2C 0x3D  SCAN WINDOW 46 BYTES"));
    drawParagraph(p, font("DejaVu Sans", 38, true), y, QStringLiteral("18 pt bold sans"));
}

// Groups of eight black lines, each as wide as the gap between them: 1 to 4 pixels.
void drawLineGroups(QPainter& p)
{
    int x = LinesLeft;
    for (int w = 1; w <= MaximumLineWidth; ++w) {
        for (int i = 0; i < LinesPerGroup; ++i)
            p.fillRect(QRect(x + 2 * i * w, LinesTop, w, LinesHeight), Qt::black);
        x += (2 * LinesPerGroup - 1) * w + LineGroupGap;
    }
    int y = LinesTop;
    for (int w = 1; w <= MaximumLineWidth; ++w) {
        for (int i = 0; i < LinesPerGroup; ++i)
            p.fillRect(QRect(HorizontalLinesLeft, y + 2 * i * w, HorizontalLinesWidth, w), Qt::black);
        y += (2 * LinesPerGroup - 1) * w + HorizontalGroupGap;
    }
}

// A star of black sectors: the resolution at which the spokes merge shows the sharpness of a scan.
void drawStar(QPainter& p)
{
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    const double sector = 2.0 * std::numbers::pi / (2 * StarSpokes);
    for (int i = 0; i < StarSpokes; ++i) {
        const double a0 = 2 * i * sector;
        const double a1 = a0 + sector;
        QPolygon wedge;
        wedge << QPoint(StarCentreX, StarCentreY)
              << QPoint(StarCentreX + int(std::lround(StarRadius * std::cos(a0))),
                        StarCentreY - int(std::lround(StarRadius * std::sin(a0))))
              << QPoint(StarCentreX + int(std::lround(StarRadius * std::cos(a1))),
                        StarCentreY - int(std::lround(StarRadius * std::sin(a1))));
        p.drawPolygon(wedge);
    }
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(Qt::black, 1));
    p.drawEllipse(QPoint(StarCentreX, StarCentreY), StarRadius, StarRadius);
}

QImage renderPage()
{
    QImage page(PageWidth, PageHeight, QImage::Format_RGB32);
    page.fill(Qt::white);
    QPainter p(&page);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    drawEdgeTicks(p);
    drawCornerMarks(p);
    drawText(p);
    drawPatches(p);
    drawRamps(p);
    drawLineGroups(p);
    drawStar(p);
    p.setFont(font("DejaVu Sans", FooterPixels));
    p.setPen(Qt::black);
    p.drawText(
        TextLeft, FooterBaseline,
        QStringLiteral("Pictorin sample bed page. Remake it with the CMake target remake_sample_page."));
    p.end();
    return page.convertToFormat(QImage::Format_RGB888);
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 2) {
        std::fprintf(stderr, "usage: make_sample_page OUTPUT.tiff\n");
        return 2;
    }
    loadFonts();
    const QImage page = renderPage();

    auto rep = BitmapImageRep::create(PageWidth, PageHeight, 8, 3, false, false, NSCalibratedRGBColorSpace);
    if (!rep || page.isNull()) {
        std::fprintf(stderr, "make_sample_page: out of memory\n");
        return 1;
    }
    const int rowBytes = PageWidth * 3;
    for (int y = 0; y < PageHeight; ++y)
        std::memcpy(rep->bitmapData() + qsizetype(y) * rep->bytesPerRow(), page.constScanLine(y), rowBytes);
    rep->setSize(QSizeF(PageWidth * PointsPerInch / Dpi, PageHeight * PointsPerInch / Dpi));
    if (!rep->writeTIFFToFile(args.at(1), BitmapImageRep::TIFFCompressionLZW, 0.0f)) {
        std::fprintf(stderr, "make_sample_page: cannot write %s\n", qPrintable(args.at(1)));
        return 1;
    }
    return 0;
}
