/*
 * Checks a view that shows one page of a multi-page image: choosing and zooming pages, drawing,
 * the render cache, printing, copying and the services menu. Pages are built with known pixel
 * values, and the tests compare these with what comes out again: the grabbed view, the TIFF on a
 * pasteboard or the printed PDF. A bare RepView is enough for paging and drawing; tests that need
 * scroll bars, a window or a delegate with a selection take an ImageWindowFixture. The image is
 * set before the page or the zoom, because setting an image goes back to page 1 at its own size.
 */
#include "app/output/RepView.h"

#include "ImageWindowFixture.h"
#include "app/output/RepOutputScrollView.h"
#include "app/output/RepWindow.h"
#include "platform/app/Application.h"
#include "platform/image/BitmapImageRep.h"
#include "platform/image/ColorSpaceNames.h"
#include "platform/image/Image.h"
#include "platform/pasteboard/Pasteboard.h"

#include <QFile>
#include <QPrinter>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

QColor lightGrey()
{
    return QColor(Qt::lightGray);
}

// Every pixel of the grabbed view has the colour.
bool allPixelsAre(const QImage& image, QColor colour)
{
    // The comparison is exact and stops at the first difference. An image without pixels passes
    // too, so a caller must make sure that the view has a size.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y) != colour)
                return false;
    return true;
}

// The grey values of a pasteboard's TIFF, decoded through the platform's reader.
std::shared_ptr<BitmapImageRep> decodedTIFF(const Pasteboard& pboard)
{
    const QList<std::shared_ptr<BitmapImageRep>> reps =
        BitmapImageRep::imageRepsWithData(pboard.dataForType(Pasteboard::TIFFPboardType));
    // A TIFF with no page or with several gives null, so callers assert the pointer before they
    // look at pixels.
    return reps.size() == 1 ? reps.first() : nullptr;
}

// The rep holds exactly the pixels of a makeGreyPage page from (x0, y0) on.
void expectPixelsOf(const BitmapImageRep& rep, int x0, int y0, int seed)
{
    // The loop below reads one byte per pixel, which holds only for 8-bit pages with one sample. A
    // failed ASSERT leaves just this helper; the calling test goes on.
    ASSERT_EQ(rep.bitsPerSample(), 8);
    ASSERT_EQ(rep.samplesPerPixel(), 1);
    // Mismatches are counted and checked once at the end, so a wrong page gives one failure
    // instead of thousands.
    int wrong = 0;
    // Rows are found through bytesPerRow(), not the width, since a row may be padded. For a
    // cropped rep, (x0, y0) is the place of its first pixel in the full page.
    for (int y = 0; y < rep.pixelsHigh(); ++y)
        for (int x = 0; x < rep.pixelsWide(); ++x)
            wrong += rep.bitmapData()[qsizetype(y) * rep.bytesPerRow() + x] != greyAt(x0 + x, y0 + y, seed);
    EXPECT_EQ(wrong, 0);
}

// The pages of a PDF file: their /MediaBox entries, in file order.
QList<QRectF> mediaBoxes(const QByteArray& pdf)
{
    QList<QRectF> boxes;
    // Captures the four numbers of a box; only plain decimals without a sign match.
    static const QRegularExpression box(
        QStringLiteral(R"(/MediaBox\s*\[\s*([\d.]+)\s+([\d.]+)\s+([\d.]+)\s+([\d.]+)\s*\])"));
    // Latin-1 turns each byte into one character, so the binary streams in the PDF cannot upset
    // the conversion.
    auto it = box.globalMatch(QString::fromLatin1(pdf));
    while (it.hasNext()) {
        const auto m = it.next();
        // A PDF box lists two opposite corners, not a width and height: "0 0 612 792" becomes a
        // rectangle at the origin, 612 wide and 792 high.
        boxes.append(QRectF(QPointF(m.captured(1).toDouble(), m.captured(2).toDouble()),
                            QPointF(m.captured(3).toDouble(), m.captured(4).toDouble())));
    }
    return boxes;
}

// The pixel widths of the PDF's image objects, in file order.
QList<int> imageWidths(const QByteArray& pdf)
{
    QList<int> widths;
    // [^>]*? cannot run past the end of the object's dictionary, so the width found belongs to the
    // same image. It has to follow /Subtype in that dictionary to be found.
    static const QRegularExpression image(QStringLiteral(R"(/Subtype\s*/Image[^>]*?/Width\s+(\d+))"));
    auto it = image.globalMatch(QString::fromLatin1(pdf));
    while (it.hasNext())
        widths.append(it.next().captured(1).toInt());
    return widths;
}

// No two pages have the same size, so a frame size alone tells which page is shown.
std::shared_ptr<Image> threePages()
{
    return makeImage({makeGreyPage(60, 40, {}, 0), makeGreyPage(30, 50, {}, 1), makeGreyPage(20, 20, {}, 2)});
}

} // namespace

TEST(RepView, ShowsThePagesInOrderAtTheirSize)
{
    const auto image = threePages();
    RepView view;
    view.setTheImage(image);
    ASSERT_EQ(view.repCount(), 3);
    EXPECT_EQ(view.currentRep(), image->pages().at(0));
    EXPECT_EQ(view.frame().size(), QSizeF(60, 40));

    // The zoom is set on page 1 and must carry over: page 2 is 30 × 50, so the frame becomes 60 ×
    // 100 while orginalImageSize() stays unzoomed.
    view.scale(2.0f);
    view.setRepNr(1);
    EXPECT_EQ(view.currentRep(), image->pages().at(1));
    EXPECT_EQ(view.orginalImageSize(), QSizeF(30, 50));
    EXPECT_EQ(view.frame().size(), QSizeF(60, 100)) << "the zoom applies to the new page";

    // A new image comes at its page 1 size; the scroll view applies the zoom again.
    view.setTheImage(image);
    EXPECT_EQ(view.frame().size(), QSizeF(60, 40));
}

TEST(RepView, WithoutAPageShowsLightGreyAndIgnoresTheZoom)
{
    const auto image = threePages();
    RepView view;
    view.setTheImage(image);
    view.setRepNr(3); // one past the last page
    EXPECT_EQ(view.currentRep(), nullptr);
    EXPECT_TRUE(allPixelsAre(view.grab().toImage(), lightGrey()));
    // With no page there is nothing to zoom: the factor stays at 1 instead of taking the 3.
    view.scale(3.0f);
    EXPECT_EQ(view.scaleFactor(), 1.0f);
    view.setRepNr(-1);
    EXPECT_EQ(view.currentRep(), nullptr);

    // This image has a size but no pages, which is a different way to have no current page than a
    // number out of range.
    RepView empty;
    empty.setTheImage(std::make_shared<Image>(QSizeF(10, 10)));
    EXPECT_EQ(empty.repCount(), 0);
    // Gives the view some pixels of its own to grab; allPixelsAre() would pass on an empty picture
    // without looking at anything.
    empty.resize(20, 20);
    EXPECT_TRUE(allPixelsAre(empty.grab().toImage(), lightGrey()));
}

TEST(RepView, DrawsTheZoomedPageUpright)
{
    // Black top half, white bottom half; at 50 % the view is 40 × 20.
    auto page = BitmapImageRep::create(80, 40, 8, 1, false, false, NSCalibratedWhiteColorSpace);
    // Whitens rows 20 to 39. The test relies on the first 20 rows being zero as create() returns
    // them.
    std::memset(page->bitmapData() + 20 * page->bytesPerRow(), 255, size_t(20 * page->bytesPerRow()));
    RepView view;
    view.setTheImage(makeImage({page}));
    view.scale(0.5f);
    const QImage shown = view.grab().toImage();
    ASSERT_EQ(shown.size(), QSize(40, 20));
    // Both points lie well away from the edge between the halves, which falls at view row 10. Row
    // 2 comes from about page row 4 and row 17 from about row 34, so a flipped page would swap the
    // two colours.
    EXPECT_EQ(shown.pixelColor(5, 2), QColor(Qt::black));
    EXPECT_EQ(shown.pixelColor(35, 17), QColor(Qt::white));
}

TEST(RepView, ReducesWithAnAverageOfTheSourcePixels)
{
    // A black-is-set 1-bit checkerboard at a quarter shows as mid grey, not as a sampled colour.
    auto page = BitmapImageRep::create(64, 64, 1, 1, false, false, NSCalibratedBlackColorSpace);
    // 0x55 is 01010101 and 0xAA is 10101010, so alternating them by row shifts the pattern by one
    // pixel and makes the checkerboard.
    for (int y = 0; y < 64; ++y)
        std::memset(page->bitmapData() + y * page->bytesPerRow(), y % 2 ? 0xAA : 0x55,
                    size_t(page->bytesPerRow()));
    RepView view;
    view.setTheImage(makeImage({page}));
    view.scale(0.25f);
    const QColor middle = view.grab().toImage().pixelColor(8, 8);
    // At a quarter each view pixel covers 4 × 4 page pixels, 8 of them black, so the average is
    // 127.5. Picking a single source pixel would give 0 or 255. The tolerance allows rounding
    // either way.
    EXPECT_NEAR(middle.red(), 127, 2);
}

TEST(RepView, DrawsEveryPixelFormatInItsColours)
{
    // Uniform pages: whatever the reduction or enlargement, the view shows the page's colour.
    struct Case {
        const char* name;
        int bitsPerSample;
        int samples;
        bool alpha;
        bool planar;
        QLatin1String space;
        QList<int> sampleValues; // one per sample; 8-bit only
        int fillByte;            // packed formats: every byte
        QColor shown;
    };
    // Where black is set, the shown value is the complement: 200 gives 255 − 200 = 55. In the
    // 2-bit case 0xAA holds four pixels of value 2 out of 3, and 2 × 255 / 3 = 170.
    const QList<Case> cases = {
        {"grey", 8, 1, false, false, NSCalibratedWhiteColorSpace, {200}, 0, QColor(200, 200, 200)},
        {"grey, black is set", 8, 1, false, false, NSCalibratedBlackColorSpace, {200}, 0, QColor(55, 55, 55)},
        {"RGB", 8, 3, false, false, NSCalibratedRGBColorSpace, {10, 120, 230}, 0, QColor(10, 120, 230)},
        {"RGB planar", 8, 3, false, true, NSCalibratedRGBColorSpace, {10, 120, 230}, 0, QColor(10, 120, 230)},
        {"RGB and a fourth sample",
         8,
         4,
         false,
         false,
         NSCalibratedRGBColorSpace,
         {10, 120, 230, 7},
         0,
         QColor(10, 120, 230)},
        // Premultiplied by half: over the light grey background (192) each sample gains 95.
        {"RGB with alpha",
         8,
         4,
         true,
         false,
         NSCalibratedRGBColorSpace,
         {50, 60, 64, 128},
         0,
         QColor(145, 155, 159)},
        {"2-bit grey", 2, 1, false, false, NSCalibratedWhiteColorSpace, {}, 0xAA, QColor(170, 170, 170)},
        {"1-bit, white is set", 1, 1, false, false, NSCalibratedWhiteColorSpace, {}, 0xFF, QColor(Qt::white)},
        {"4-bit RGB", 4, 3, false, false, NSCalibratedRGBColorSpace, {}, 0x00, QColor(Qt::black)},
    };
    constexpr int Side = 40;
    for (const Case& c : cases) {
        auto page =
            BitmapImageRep::create(Side, Side, c.bitsPerSample, c.samples, c.alpha, c.planar, c.space);
        ASSERT_TRUE(page) << c.name;
        // Packed samples do not start on byte boundaries, so these pages are filled bytewise; an
        // empty sample list picks this way.
        if (c.sampleValues.isEmpty()) {
            std::memset(page->bitmapData(), c.fillByte, size_t(page->totalBytes()));
        } else {
            for (int y = 0; y < Side; ++y)
                for (int x = 0; x < Side; ++x)
                    for (int k = 0; k < c.samples; ++k) {
                        // Planar data keeps one whole plane per sample, one after the other;
                        // otherwise the samples of a pixel lie side by side. For RGB, the blue
                        // sample (k = 2) of pixel 5 in row 0 is at byte 5 × 3 + 2 = 17, or at 5
                        // within the third plane.
                        const qsizetype at = c.planar
                                                 ? k * page->bytesPerPlane() + y * page->bytesPerRow() + x
                                                 : y * page->bytesPerRow() + x * c.samples + k;
                        page->bitmapData()[at] = static_cast<unsigned char>(c.sampleValues[k]);
                    }
        }
        RepView view;
        view.setTheImage(makeImage({page}));
        for (const float zoom : {0.25f, 1.0f, 3.0f}) {
            view.scale(zoom);
            const QImage shown = view.grab().toImage();
            // The centre keeps clear of the borders, where scaling may blend in the background.
            // The tolerance of 2 below covers rounding in scaling and alpha blending.
            const QColor centre = shown.pixelColor(shown.width() / 2, shown.height() / 2);
            EXPECT_NEAR(centre.red(), c.shown.red(), 2) << c.name << " at " << zoom;
            EXPECT_NEAR(centre.green(), c.shown.green(), 2) << c.name << " at " << zoom;
            EXPECT_NEAR(centre.blue(), c.shown.blue(), 2) << c.name << " at " << zoom;
        }
    }
}

TEST(RepView, CachesOnlyAroundTheVisiblePartAndRendersOncePerChange)
{
    // A 600 dpi A4 page kept at 72 dpi points: at 400 % the whole zoomed page would take 8.9 GB.
    ImageWindowFixture fixture(makeImage({makeGreyPage(4960, 7016)}), QSize(400, 300));
    RepView* view = fixture.view;
    view->scale(4.0f);
    // repaint() paints at once, so the counter read next already includes this drawing.
    view->repaint();
    // How many renders it took to get here does not matter; the checks below look only at the
    // difference from this number.
    const int renders = view->cacheRenderCount();
    // The visible part is at most 400 × 300, with a margin on both sides, at 4 bytes per pixel.
    // The cast on the first factor keeps the whole product in 64 bits.
    const qsizetype limit = qsizetype(400 + 2 * RepView::CacheMargin) * (300 + 2 * RepView::CacheMargin) * 4;
    EXPECT_GT(view->cacheBytes(), 0);
    EXPECT_LE(view->cacheBytes(), limit);

    view->repaint();
    EXPECT_EQ(view->cacheRenderCount(), renders) << "a redraw without a change copies from the cache";

    // Scrolling far away needs the newly visible part rendered.
    fixture.scrollView->verticalScrollBar()->setValue(20000);
    // The jump goes far beyond the cached margin, so the old cache cannot serve the new position.
    // One render must be enough, and its result must cover everything visible.
    view->repaint();
    EXPECT_EQ(view->cacheRenderCount(), renders + 1);
    EXPECT_TRUE(view->cachedRect().contains(view->visibleRegion().boundingRect()));
}

TEST(RepView, ReportsItsPagesToThePrintSystem)
{
    struct Case {
        int pages;
        int last;
    };
    for (const Case c : {Case{1, 1}, Case{3, 3}}) {
        QList<std::shared_ptr<BitmapImageRep>> pages;
        for (int i = 0; i < c.pages; ++i)
            pages.append(makeGreyPage(10 + i, 10, {}, i));
        RepView view;
        view.setTheImage(makeImage(pages));
        // Both start at 0, which is no valid answer here, so the checks pass only if the call
        // writes them.
        int first = 0, last = 0;
        EXPECT_TRUE(view.knowsPagesFirstLast(first, last));
        EXPECT_EQ(first, 1);
        EXPECT_EQ(last, c.last);
        // Print pages count from 1, printingPageNr() from 0. Asking for page 2 makes 1 the page to
        // print, yet the rectangle stays 10 × 10, since the page on screen does not change.
        for (int page = 1; page <= c.pages; ++page) {
            EXPECT_EQ(view.rectForPage(page), QRectF(0, 0, 10, 10)) << "the shown page's bounds";
            EXPECT_EQ(view.printingPageNr(), page - 1);
        }
        // A number outside the range gives an empty rectangle and leaves the page to print alone:
        // after three pages it is still 2.
        EXPECT_EQ(view.rectForPage(c.pages + 1), QRectF());
        EXPECT_EQ(view.rectForPage(0), QRectF());
        EXPECT_EQ(view.printingPageNr(), c.pages - 1);
    }
}

TEST(RepView, PrintsEveryPageOnItsOwnSheetAndKeepsTheZoom)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("print.pdf");
    // The widths 300 and 123 identify the pages again in the PDF.
    const auto image = makeImage({makeGreyPage(300, 200, {}, 0), makeGreyPage(123, 456, {}, 1)});
    ImageWindowFixture fixture(image);
    fixture.view->scale(2.0f);

    QPrinter printer;
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(path);
    printer.setPageSize(QPageSize(QPageSize::Letter));
    ASSERT_TRUE(fixture.view->printToPrinter(printer));

    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray pdf = file.readAll();
    const QList<QRectF> boxes = mediaBoxes(pdf);
    ASSERT_EQ(boxes.size(), 2);
    // Letter paper is 8.5 × 11 inches, at 72 points to the inch 612 × 792. The sheet does not
    // follow the size of the page on it.
    for (const QRectF& box : boxes)
        EXPECT_EQ(box, QRectF(0, 0, 612, 792));
    EXPECT_EQ(imageWidths(pdf), (QList<int>{300, 123})) << "page n prints the n-th page";

    // Printing must leave the screen as it was: still page 1 at 200 %, that is 600 × 400.
    EXPECT_EQ(fixture.view->scaleFactor(), 2.0f);
    EXPECT_EQ(fixture.view->frame().size(), QSizeF(600, 400));

    // A page range prints only its pages.
    printer.setPrintRange(QPrinter::PageRange);
    // The range counts pages from 1, so this is the second page alone, the one 123 pixels wide.
    // The output goes to the same path as before.
    printer.setFromTo(2, 2);
    ASSERT_TRUE(fixture.view->printToPrinter(printer));
    // The first file has been read to its end; opening it again starts at the beginning of the new
    // output.
    file.close();
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray second = file.readAll();
    EXPECT_EQ(mediaBoxes(second).size(), 1);
    EXPECT_EQ(imageWidths(second), QList<int>{123});
}

TEST(RepView, CopiesTheShownPageOrItsSelectedPart)
{
    // The pages differ in size and in seed, so both the dimensions and the pixel values would give
    // away a copy of the wrong page.
    ImageWindowFixture fixture(makeImage({makeGreyPage(100, 80, {}, 0), makeGreyPage(90, 70, {}, 5)}));
    RepView* view = fixture.view;
    view->setRepNr(1);

    Pasteboard whole;
    ASSERT_TRUE(view->writeSelectionToPasteboardTypes(whole, {Pasteboard::TIFFPboardType}));
    auto rep = decodedTIFF(whole);
    ASSERT_TRUE(rep);
    EXPECT_EQ(QSize(rep->pixelsWide(), rep->pixelsHigh()), QSize(90, 70)) << "the shown page only";
    expectPixelsOf(*rep, 0, 0, 5);

    // Selection (10, 20, 30, 15) in points of a 72 dpi page: rows from 70 − 20 − 15 + 1 = 36 on.
    fixture.delegate.selection = true;
    fixture.delegate.selected = QRectF(10, 20, 30, 15);
    Pasteboard part;
    ASSERT_TRUE(view->writeSelectionToPasteboardTypes(
        part, {QStringLiteral("text/plain"), Pasteboard::TIFFPboardType}));
    // Only the TIFF is offered, although plain text was asked for first; a type the view cannot
    // supply is left out and does not fail the request.
    EXPECT_EQ(part.types(), QStringList{Pasteboard::TIFFPboardType});
    rep = decodedTIFF(part);
    ASSERT_TRUE(rep);
    EXPECT_EQ(QSize(rep->pixelsWide(), rep->pixelsHigh()), QSize(30, 15));
    // The first pixel of the part is pixel (10, 36) of the page. The row is counted from the top,
    // whereas the selection's y counts from the bottom.
    expectPixelsOf(*rep, 10, 36, 5);

    Pasteboard untouched;
    // With no usable type in the list the request fails and declares nothing on the pasteboard.
    EXPECT_FALSE(view->writeSelectionToPasteboardTypes(untouched, {QStringLiteral("text/plain")}));
    EXPECT_TRUE(untouched.types().isEmpty());
}

TEST(RepView, CopyToTheGeneralPasteboardBeepsWhenNothingCanBeCopied)
{
    ImageWindowFixture fixture(makeImage({makeGreyPage(40, 30)}));
    Application* app = Application::shared();
    // The application object is shared by the tests in this process, so beeps are counted from
    // here on.
    const int beeps = app->beepCount();

    fixture.view->copy(nullptr);
    EXPECT_EQ(app->beepCount(), beeps);
    const QByteArray tiff = Pasteboard::generalPasteboard()->dataForType(Pasteboard::TIFFPboardType);
    EXPECT_EQ(BitmapImageRep::imageRepsWithData(tiff).size(), 1);

    // The image has one page, number 0, so the view now shows none and the copy ends in exactly
    // one beep.
    fixture.view->setRepNr(1); // no such page
    fixture.view->copy(nullptr);
    EXPECT_EQ(app->beepCount(), beeps + 1);

    // A selection outside the page cannot be cropped.
    fixture.view->setRepNr(0);
    fixture.delegate.selection = true;
    fixture.delegate.selected = QRectF(500, 500, 10, 10);
    fixture.view->copy(nullptr);
    // At least two, because the failed crop and the failed copy may each beep.
    EXPECT_GE(app->beepCount(), beeps + 2) << "the crop beeps too";
}

TEST(RepView, ServesOnlyServicesThatAreSentTIFF)
{
    RepView view;
    const QString tiff = Pasteboard::TIFFPboardType;
    struct Case {
        QString send;
        QString give;
        bool served;
    };
    // A request is served only if it sends TIFF and wants nothing back; the view then names itself
    // as the requestor. TIFF in both directions is refused because of the return type.
    for (const Case& c : {Case{tiff, {}, true}, Case{{}, tiff, false}, Case{tiff, tiff, false},
                          Case{QStringLiteral("text/plain"), {}, false}, Case{{}, {}, false}})
        EXPECT_EQ(view.validRequestorForSendTypeReturnType(c.send, c.give), c.served ? &view : nullptr)
            << c.send.toStdString() << " / " << c.give.toStdString();
}

TEST(RepView, PassesSaveAsAndSelectAllToTheWindowsDelegate)
{
    ImageWindowFixture fixture(makeImage({makeGreyPage(40, 30)}));
    // The view does neither itself: both commands go on to the window's delegate, where Select All
    // arrives as a reset of the selection.
    fixture.view->saveAs(nullptr);
    fixture.view->selectAll(nullptr);
    EXPECT_EQ(fixture.delegate.saveAsCalls, 1);
    EXPECT_EQ(fixture.delegate.resetSelectionCalls, 1);
    EXPECT_EQ(fixture.view->windowDelegate(), &fixture.delegate);

    // A view without a window has no delegate, and the command must end quietly instead of
    // following the null pointer.
    RepView alone;
    EXPECT_EQ(alone.windowDelegate(), nullptr);
    alone.saveAs(nullptr); // nobody to tell
}

TEST(RepView, GoodWindowSizeShowsTheWholeZoomedPage)
{
    ImageWindowFixture fixture(makeImage({makeGreyPage(200, 100)}));
    RepView* view = fixture.view;
    // The window's decoration: measured by setTheImage() as frame minus content.
    const QSizeF decoration(fixture.window->frameGeometry().size() - fixture.window->centralWidget()->size());
    // What the scroll view takes beyond its viewport, in each direction.
    const QSizeF scrollers(fixture.scrollView->size() - fixture.scrollView->viewport()->size());
    // Setting an image again makes the view measure the window as it is now, in the same state as
    // the two sizes above.
    view->setTheImage(makeImage({makeGreyPage(200, 100)}));
    view->scale(1.5f);
    // The page of 200 × 100 at 150 % takes 300 × 150. One more point is added each way, and 19 in
    // height for the info line, which drop out when the line is turned off below.
    EXPECT_EQ(view->getGoodWindowSize(), QSizeF(300, 150) + scrollers + decoration + QSizeF(1, 1 + 19));
    view->setImageInfoEnabled(false);
    EXPECT_EQ(view->getGoodWindowSize(), QSizeF(300, 150) + scrollers + decoration + QSizeF(1, 1));
}
