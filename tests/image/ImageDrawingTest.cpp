// Bitmaps as QImages and drawn through QPainter.

#include "TiffFixture.h"
#include "platform/image/CachedImageRep.h"
#include "platform/image/ColorSpaceNames.h"
#include "platform/image/Image.h"

#include <QPainter>
#include <QWidget>
#include <gtest/gtest.h>

using fixture::makeRep;

namespace {

const QString Black = NSCalibratedBlackColorSpace;
const QString White = NSCalibratedWhiteColorSpace;
const QString RGB = NSCalibratedRGBColorSpace;

// One spot to check. The expected colour is straight, not premultiplied, even where the image
// format is premultiplied.
struct Pixel {
    int x, y;
    QRgb expected;
};

// One bitmap layout, the QImage format it must turn into, and a few pixels that would come out
// wrong if rows, planes or samples were misread.
struct Case {
    const char* name;
    std::shared_ptr<BitmapImageRep> rep;
    QImage::Format format;
    std::vector<Pixel> pixels;
};

// Sets sample s of pixel (x, y) in a meshed or planar store of 8-bit samples.
void set8(BitmapImageRep& rep, int x, int y, std::initializer_list<int> samples)
{
    int s = 0;
    for (int v : samples) {
        // A planar sample picks its plane first, a meshed one lies beside its neighbours. For
        // sample 1 of pixel (5, 2) in the 6 x 3 RGB cases below, that is 18 + 2 * 6 + 5 = 35
        // planar, and 2 * 20 + 5 * 3 + 1 = 56 meshed with 20-byte rows.
        const qsizetype offset = rep.isPlanar() ? s * rep.bytesPerPlane() + y * rep.bytesPerRow() + x
                                                : y * rep.bytesPerRow() + x * rep.samplesPerPixel() + s;
        rep.bitmapData()[offset] = static_cast<unsigned char>(v);
        ++s;
    }
}

std::vector<Case> cases()
{
    std::vector<Case> all;
    const QRgb black = qRgb(0, 0, 0), white = qRgb(255, 255, 255);

    for (const QString& space : {Black, White}) {
        // Twenty pixels fill 3 bytes, so the fourth is padding; code that took rows as packed
        // would look for row 1 a byte too early.
        auto rep = makeRep(20, 3, 1, 1, false, false, space, 4); // padded rows
        rep->bitmapData()[0] = 0x80;                             // pixel (0, 0) set
        // Row 1 starts at byte 4. Pixels run from the top bit down, so pixel 19 is bit 19 - 16 = 3
        // of its byte: 0x80 >> 3 = 0x10.
        rep->bitmapData()[4 + 2] = 0x10; // pixel (19, 1) set: the fourth pixel of byte 2
        // In the black space a set bit is ink, in the white space it is light, so the same bytes
        // give opposite pictures.
        const QRgb set = space == Black ? black : white, clear = space == Black ? white : black;
        all.push_back({space == Black ? "1-bit black" : "1-bit white",
                       rep,
                       QImage::Format_Mono,
                       {{0, 0, set}, {1, 0, clear}, {19, 1, set}, {19, 2, clear}}});
    }
    for (const QString& space : {Black, White}) {
        auto rep = makeRep(5, 2, 8, 1, false, false, space, 8);
        rep->bitmapData()[0] = 0;
        rep->bitmapData()[8 + 4] = 200;
        // Black samples count ink and are inverted for the grey image: 255 - 200 = 55.
        const int v = space == Black ? 55 : 200;
        all.push_back({space == Black ? "8-bit black grey" : "8-bit white grey",
                       rep,
                       QImage::Format_Grayscale8,
                       {{0, 0, space == Black ? white : black}, {4, 1, qRgb(v, v, v)}}});
    }
    {
        auto rep = makeRep(5, 2, 4, 1, false, false, White);
        // The high half of the byte is the left pixel. Four bits are spread over the full range by
        // 255 / 15 = 17, so 15 gives 255 and 3 gives 51.
        rep->bitmapData()[0] = 0xF3; // pixels 15, 3
        all.push_back(
            {"4-bit grey", rep, QImage::Format_Grayscale8, {{0, 0, white}, {1, 0, qRgb(51, 51, 51)}}});
    }
    for (const bool planar : {false, true}) {
        // The meshed rows are 20 bytes for 18 bytes of pixels; the planar ones are left at their
        // computed 6.
        auto rep = makeRep(6, 3, 8, 3, false, planar, RGB, planar ? 0 : 20);
        set8(*rep, 0, 0, {10, 20, 30});
        set8(*rep, 5, 2, {200, 100, 50});
        // Pixel (1, 1) is never written, so its black relies on a new store being zeroed.
        all.push_back({planar ? "RGB planar" : "RGB meshed padded",
                       rep,
                       QImage::Format_RGB888,
                       {{0, 0, qRgb(10, 20, 30)}, {5, 2, qRgb(200, 100, 50)}, {1, 1, black}}});
    }
    for (const bool planar : {false, true}) {
        auto rep = makeRep(4, 2, 8, 4, true, planar, RGB);
        // The stored colours are already multiplied by alpha, so the straight values expected
        // below are 100 * 255 / 128 = 199, 50 * 255 / 128 = 100 and 25 * 255 / 128 = 50, rounded.
        set8(*rep, 3, 1, {100, 50, 25, 128});
        set8(*rep, 0, 0, {255, 0, 0, 255});
        all.push_back(
            {planar ? "RGBA planar" : "RGBA meshed",
             rep,
             QImage::Format_RGBA8888_Premultiplied,
             {{3, 1, qRgba(199, 100, 50, 128)}, {0, 0, qRgb(255, 0, 0)}, {1, 0, qRgba(0, 0, 0, 0)}}});
    }
    {
        // Four samples but no alpha: the 99 must be skipped, neither shifting the next pixel nor
        // making this one translucent.
        auto rep = makeRep(4, 2, 8, 4, false, false, RGB);
        set8(*rep, 2, 1, {1, 2, 3, 99});
        all.push_back({"RGB with a carried sample", rep, QImage::Format_RGB888, {{2, 1, qRgb(1, 2, 3)}}});
    }
    {
        auto rep = makeRep(3, 1, 8, 2, true, false, White);
        // Grey is premultiplied too: 100 * 255 / 200 = 127.5, expected as 128.
        set8(*rep, 1, 0, {100, 200});
        all.push_back({"grey with alpha",
                       rep,
                       QImage::Format_ARGB32_Premultiplied,
                       {{1, 0, qRgba(128, 128, 128, 200)}}});
    }
    return all;
}

QRgb unpremultipliedPixel(const QImage& image, int x, int y)
{
    // pixel() hands back premultiplied values as they are stored; converting first divides the
    // alpha out again, so one comparison serves every format.
    return image.convertToFormat(QImage::Format_ARGB32).pixel(x, y);
}

TEST(BitmapImageRep, ToQImageForEachFormat)
{
    for (const Case& c : cases()) {
        ASSERT_TRUE(c.rep) << c.name;
        const QImage image = c.rep->toQImage();
        ASSERT_EQ(image.size(), QSize(c.rep->pixelsWide(), c.rep->pixelsHigh())) << c.name;
        EXPECT_EQ(image.format(), c.format) << c.name;
        for (const Pixel& p : c.pixels) {
            const QRgb actual = unpremultipliedPixel(image, p.x, p.y);
            // A fully transparent pixel has no colour left to recover, so it is compared as plain
            // zero.
            const QRgb expected = qAlpha(p.expected) == 0 ? 0 : p.expected;
            // Dividing by alpha after 8-bit rounding can be off by one, so colours get a tolerance
            // of 1. Alpha is copied, not computed, and must match exactly.
            EXPECT_NEAR(qRed(actual), qRed(expected), 1) << c.name << " at " << p.x << "," << p.y;
            EXPECT_NEAR(qGreen(actual), qGreen(expected), 1) << c.name << " at " << p.x << "," << p.y;
            EXPECT_NEAR(qBlue(actual), qBlue(expected), 1) << c.name << " at " << p.x << "," << p.y;
            EXPECT_EQ(qAlpha(actual), qAlpha(expected)) << c.name << " at " << p.x << "," << p.y;
        }
    }
}

// A picture with a red top row and a blue bottom row, 1 pixel per point.
std::shared_ptr<BitmapImageRep> topAndBottom()
{
    // The two rows between stay zero, which is black. With different ends, a picture drawn upside
    // down cannot pass.
    auto rep = makeRep(4, 4, 8, 3, false, false, RGB);
    for (int x = 0; x < 4; ++x) {
        set8(*rep, x, 0, {255, 0, 0});
        set8(*rep, x, 3, {0, 0, 255});
    }
    return rep;
}

TEST(BitmapImageRep, DrawsUprightOnOrdinaryAndFlippedPainters)
{
    auto rep = topAndBottom();
    // The picture must look the same on both painters, so drawInRect has to notice the mirrored y
    // axis and undo it for the image. Scaled from 4 to 8 pixels, the red row covers canvas rows 0
    // and 1 and the blue one rows 6 and 7.
    for (const bool flipped : {false, true}) {
        QImage canvas(8, 8, QImage::Format_RGB32);
        canvas.fill(Qt::white);
        QPainter painter(&canvas);
        if (flipped) {
            // y up, origin at the bottom-left, as the system's views draw
            painter.translate(0, 8);
            painter.scale(1, -1);
        }
        ASSERT_TRUE(rep->drawInRect(painter, QRectF(0, 0, 8, 8)));
        painter.end();
        EXPECT_EQ(canvas.pixel(4, 0), qRgb(255, 0, 0)) << flipped;
        EXPECT_EQ(canvas.pixel(4, 7), qRgb(0, 0, 255)) << flipped;
    }
}

TEST(BitmapImageRep, DrawsOnlyTheExposedRowsButAllOfThem)
{
    auto rep = makeRep(10, 100, 8, 1, false, false, White);
    // Row y is grey 2 * y, at most 198, so no two rows are alike and a shift by a single row shows
    // in the comparison.
    for (int y = 0; y < 100; ++y)
        std::memset(rep->bitmapData() + y * rep->bytesPerRow(), y * 2, 10);
    QImage whole(10, 100, QImage::Format_RGB32), clipped(10, 100, QImage::Format_RGB32);
    // Red marks pixels nobody painted; a grey bitmap cannot produce it.
    whole.fill(Qt::red);
    clipped.fill(Qt::red);
    {
        QPainter painter(&whole);
        rep->drawInRect(painter, QRectF(0, 0, 10, 100));
    }
    {
        QPainter painter(&clipped);
        painter.setClipRect(QRect(0, 40, 10, 20));
        rep->drawInRect(painter, QRectF(0, 0, 10, 100));
    }
    // Runs over the whole clip, rows 40 to 59, because a visible range cut one row short would
    // lose exactly the first or the last.
    for (int y = 40; y < 60; ++y)
        EXPECT_EQ(clipped.pixel(5, y), whole.pixel(5, y)) << y;
    // Well outside the clip, so it must still have the fill colour.
    EXPECT_EQ(clipped.pixel(5, 10), qRgb(255, 0, 0));
}

namespace {

// A widget that draws a bitmap over its whole area.
class BitmapWidget : public QWidget {
public:
    BitmapWidget(std::shared_ptr<BitmapImageRep> rep, QWidget* parent)
        : QWidget(parent), m_rep(std::move(rep))
    {}

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        m_rep->drawInRect(painter, QRectF(rect()));
    }

private:
    // Shared with the test, so the bitmap stays alive for as long as the widget may be asked to
    // paint.
    std::shared_ptr<BitmapImageRep> m_rep;
};

} // namespace

// A widget's painter maps its coordinates into the window's backing store: a widget that is not
// at the window's top must still see all its rows as visible.
TEST(BitmapImageRep, DrawsInWidgetsBelowTheTopOfAWindow)
{
    auto rep = makeRep(40, 20, 8, 1, false, false, White);
    // Zero is black in the white space, which stands out from the red window behind it.
    std::memset(rep->bitmapData(), 0, std::size_t(rep->bytesPerRow()) * 20);
    QWidget window;
    window.resize(100, 300);
    window.setAutoFillBackground(true);
    QPalette palette;
    palette.setColor(QPalette::Window, Qt::red);
    window.setPalette(palette);
    // Declared after window so that it is destroyed first and leaves its parent; in the other
    // order the window would delete a child that lives on the stack.
    BitmapWidget low(rep, &window);
    // Covers window rows 250 to 269 and columns 30 to 69. Of the points checked below, (50, 260)
    // is therefore inside the bitmap and (50, 240) is window background. If the visible rows were
    // worked out without the widget's offset, the bitmap would seem to lie out of view and stay
    // undrawn.
    low.setGeometry(30, 250, 40, 20);
    window.show();
    const QImage shot = window.grab().toImage();
    EXPECT_EQ(QColor(shot.pixel(50, 260)), QColor(Qt::black));
    EXPECT_EQ(QColor(shot.pixel(50, 240)), QColor(Qt::red));
}

TEST(Image, DrawsPageOneAndComposites)
{
    Image image;
    QPainter idle;
    // An image without representations reports false; the painter was never begun, so nothing
    // could be drawn with it anyway.
    EXPECT_FALSE(image.drawInRect(idle, QRectF(0, 0, 1, 1)));
    image.addRepresentation(topAndBottom());
    auto other = makeRep(4, 4, 8, 1, false, false, White); // page 2: black
    image.addRepresentation(other);
    // Four points for four pixels, so compositing is one to one and rows can be checked exactly.
    image.setSize(QSizeF(4, 4));

    QImage canvas(10, 10, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::white);
    QPainter painter(&canvas);
    // The point is where the picture's top-left corner goes: it covers rows and columns 3 to 6,
    // red in row 3 and blue in row 6, and leaves (2, 2) white. Had page 2 been drawn, both
    // coloured checks would find black.
    ASSERT_TRUE(image.compositeToPoint(painter, QPointF(3, 3), QPainter::CompositionMode_SourceOver));
    painter.end();
    EXPECT_EQ(canvas.pixel(4, 3), qRgb(255, 0, 0));
    EXPECT_EQ(canvas.pixel(4, 6), qRgb(0, 0, 255));
    EXPECT_EQ(canvas.pixel(2, 2), qRgb(255, 255, 255));
}

TEST(Image, CachedRepresentationsAreNotPages)
{
    QImage picture(6, 4, QImage::Format_RGB32);
    picture.fill(Qt::green);
    auto cached = std::make_shared<CachedImageRep>(picture);
    EXPECT_EQ(cached->size(), QSizeF(6, 4));
    EXPECT_EQ(cached->pixelsWide(), 6);

    Image image;
    auto a = makeRep(2, 2, 8, 1, false, false, White);
    auto b = makeRep(3, 3, 8, 1, false, false, White);
    image.addRepresentation(a);
    image.addRepresentation(cached);
    image.addRepresentation(b);
    // Representations are listed with the latest added first, whereas pages keep the order of
    // adding and hold bitmaps only, so the cached one drops out of the second list.
    EXPECT_EQ(image.representations(), (QList<std::shared_ptr<ImageRep>>{b, cached, a}));
    EXPECT_EQ(image.pages(), (QList<std::shared_ptr<BitmapImageRep>>{a, b}));
    EXPECT_EQ(image.size(), QSizeF(2, 2)); // the first added, as no size was set
    image.removeRepresentation(a.get());
    EXPECT_EQ(image.pageCount(), 1);
    image.removeRepresentation(b.get());
    // Only the cached picture is left, and as it is no page there is nothing to write.
    EXPECT_TRUE(image.TIFFRepresentation().isEmpty());

    QImage canvas(6, 4, QImage::Format_RGB32);
    canvas.fill(Qt::white);
    QPainter painter(&canvas);
    EXPECT_TRUE(image.drawInRect(painter, QRectF(0, 0, 6, 4))); // the cached picture stands in
    painter.end();
    EXPECT_EQ(canvas.pixel(3, 2), qRgb(0, 255, 0));

    image.setDataRetained(true);
    image.setScalesWhenResized(true);
    image.setUsesEPSOnResolutionMismatch(true);
    EXPECT_TRUE(image.isDataRetained() && image.scalesWhenResized() && image.usesEPSOnResolutionMismatch());
}

} // namespace
