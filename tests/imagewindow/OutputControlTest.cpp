// One image window's controller: the window opened at the image's size, the info line, the
// selection and its crop, the selection following the zoom, resize snapping, names and paths.

#include "app/output/OutputControl.h"

#include "ImageWindowFixture.h"
#include "app/filter/CropFilter.h"
#include "app/mainwindow/RectSelectView.h"
#include "app/output/RepOutputControl.h"
#include "app/output/RepOutputScrollView.h"
#include "app/output/RepView.h"
#include "app/output/RepWindow.h"
#include "platform/image/BitmapImageRep.h"
#include "platform/image/Image.h"

#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QMenuBar>
#include <QProxyStyle>
#include <QScreen>
#include <QStyle>
#include <QStyleFactory>
#include <QTest>

namespace {

// GoogleTest builds a new fixture object for each test, so the manager below starts without
// windows every time and the first image opened in a test is window number 000. Tests reach a
// window through its controller, taken from the manager's list.
class OutputControlTest : public ImageWindowTest {
protected:
    // The newest window of the manager, for an image given to it.
    OutputControl* open(const std::shared_ptr<Image>& image)
    {
        // A refused image gives null, which the tests catch with ASSERT_NE before they touch the
        // controller.
        if (!output.setNewImage(image))
            return nullptr;
        // The manager appends new controllers, so the last one in its list belongs to the image
        // just given. Settling afterwards lets the window reach its final size and place before a
        // test measures it.
        OutputControl* controller = output.imageList().constLast();
        settle();
        return controller;
    }

    // A drag over the image view from one point to another, in Qt's widget coordinates of the view.
    static void drag(OutputControl* controller, QPoint from, QPoint to)
    {
        // The events go straight to the view that owns the selection, as press, two moves and
        // release. The stop halfway makes it a real drag and not a jump: from (440, 100) to (40,
        // 300) the pointer passes (240, 200).
        QWidget* surface = controller->selectionView();
        QTest::mousePress(surface, Qt::LeftButton, Qt::NoModifier, from);
        QTest::mouseMove(surface, (from + to) / 2);
        QTest::mouseMove(surface, to);
        QTest::mouseRelease(surface, Qt::LeftButton, Qt::NoModifier, to);
    }

    // The scroller's thickness depends on the style, so it is asked from the scroll view's own
    // style. The expected window sizes are then right for whichever style the tests run under.
    static int scrollerWidth(const OutputControl* controller)
    {
        return controller->scrollView()->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr,
                                                              controller->scrollView());
    }

    RepOutputControl output;
};

// The window's content (what lies under any menu bar) as the window shows it.
QSize contentSize(const OutputControl* controller)
{
    return controller->window()->centralWidget()->size();
}

} // namespace

TEST_F(OutputControlTest, WindowOpensAtTheImageSizeAsFarAsTheScreensFreeAreaAllows)
{
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // RepOutput.ui's minimum size.
    const QSize minimum(220, 160);
    // Says which rule decides a dimension: the image plus its scroller, the smallest window, or
    // the free area of the screen. Width and height have one each, because a 2000 x 100 image is
    // cut to the area across and raised to the minimum down. Inside this test the enumerator Image
    // hides the class of the same name.
    enum Fit { Image, Minimum, Area };
    struct Case {
        const char* name;
        QSize image;
        bool info;
        Fit width, height;
    };
    const QList<Case> cases = {
        {"small", {300, 250}, false, Image, Image},
        {"small with the info line", {300, 250}, true, Image, Image},
        {"larger than the old designed window", {700, 600}, false, Image, Image},
        {"tiny", {10, 10}, false, Minimum, Minimum},
        {"larger than the screen", {2000, 1500}, false, Area, Area},
        {"wide", {2000, 100}, false, Area, Minimum},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The switch is static and shared by the windows, and it has to be set before the window
        // opens, since the opening height includes the info line.
        OutputControl::setImagInfoTextEnabled(c.info);
        OutputControl* controller = open(greyImage(c.image.width(), c.image.height()));
        ASSERT_NE(controller, nullptr);
        const int sw = scrollerWidth(controller);
        const int info = c.info ? OutputControl::InfoTextHeight : 0;
        const QWidget* window = controller->window();
        // No other window is on screen: the frame is the estimated one.
        const QSize decoration = OutputControl::estimatedFrameDecoration(window);
        // The info line's height is added only where the image decides. A 300 x 250 image with the
        // line on expects a width of 300 + sw + 1 and a height of 250 + sw + 1 + InfoTextHeight.
        // Under the other two rules the line has to fit inside the limit, so extra is ignored.
        const auto expected = [&](Fit fit, int image, int extra, int minimumValue, int areaValue) {
            switch (fit) {
            case Image:
                return image + sw + 1 + extra;
            case Minimum:
                return minimumValue;
            case Area:
                return areaValue;
            }
            return 0;
        };
        const QSize content = contentSize(controller);
        // The area limits the window with its frame, while the content is measured without it, so
        // the decoration is taken off the area before comparing.
        EXPECT_EQ(content.width(), expected(c.width, c.image.width(), 0, minimum.width(),
                                            area.width() - decoration.width()));
        EXPECT_EQ(content.height(), expected(c.height, c.image.height(), info, minimum.height(),
                                             area.height() - decoration.height()));
        EXPECT_TRUE(area.contains(window->frameGeometry())) << "inside the free area";
        EXPECT_EQ(controller->infoTextField()->isVisibleTo(controller->window()), c.info);
        // The view starts at 100 % with the top of the image showing.
        EXPECT_FLOAT_EQ(controller->theView()->scaleFactor(), 1.0f);
        // Closes without asking about the unsaved image. It also keeps the next case honest: with
        // a window left on screen, the new one could take its frame size from there and not from
        // the estimate.
        controller->forcedCloseWindow();
    }
}

namespace {

// A style that draws no title bar and no window border: its frame estimate is none.
class NoFrameStyle : public QProxyStyle {
public:
    // QProxyStyle takes ownership of the base style created here, so nothing has to delete it.
    NoFrameStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}
    int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override
    {
        // These two metrics are answered with zero and the rest are passed on, so the window still
        // looks and measures like Fusion in other respects, scrollers included.
        if (metric == PM_TitleBarHeight || metric == PM_MdiSubWindowFrameWidth)
            return 0;
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
};

} // namespace

// A window as tall as the free area, opened before any window has been framed (a file given at
// start-up), keeps its title bar on the screen: its frame is estimated; once a window is framed,
// its frame serves for the next one.
TEST_F(OutputControlTest, ATallWindowKeepsItsFrameOnTheScreen)
{
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // An image 3000 points tall cannot fit, so the free area decides the window's height and an
    // error in the frame size shows up as a wrong height.
    OutputControl* first = open(greyImage(400, 3000));
    ASSERT_NE(first, nullptr);
    QWidget* window = first->window();
    const QSize estimate = OutputControl::estimatedFrameDecoration(window);
    EXPECT_GT(estimate.height(), estimate.width()) << "room for a title bar";
    // QWidget::height() leaves out the frame, so window height plus estimated decoration has to
    // fill the area exactly.
    EXPECT_EQ(window->height(), area.height() - estimate.height());
    // The window manager's frame is known only once the window is really on screen. Read earlier,
    // frameGeometry() could still equal the bare window.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    const QRect frame = window->frameGeometry();
    EXPECT_TRUE(area.contains(frame));
    EXPECT_EQ(frame.top(), area.top()) << "the title bar where the window manager draws it";

    OutputControl* second = open(greyImage(400, 3000));
    ASSERT_NE(second, nullptr);
    const QSize known = frame.size() - window->size();
    // If the platform drew no frame, the difference would be zero by zero and the next check would
    // say nothing about a measured frame being reused.
    ASSERT_FALSE(known.isNull());
    EXPECT_EQ(second->window()->height(), area.height() - known.height());
    second->forcedCloseWindow();
    first->forcedCloseWindow();
    // Both framed windows have to be gone before the next part. A remaining one would lend its
    // measured frame to the new window, and the style's estimate of zero would not be used.
    settle();

    // A frame larger than assumed is found when the window is first shown, and the window is
    // brought inside the free area.
    const QString style = QApplication::style()->name();
    // QApplication takes ownership of the new style and deletes the old one. That is why the old
    // style was remembered by name above and is created afresh at the end, instead of being kept
    // as a pointer.
    QApplication::setStyle(new NoFrameStyle);
    OutputControl* unframed = open(greyImage(400, 3000));
    ASSERT_NE(unframed, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(unframed->window()));
    settle();
    const QRect corrected = unframed->window()->frameGeometry();
    EXPECT_TRUE(area.contains(corrected)) << corrected.top() << " " << corrected.bottom();
    // Equality shows that the correction is exact: the window with its frame fills the free area,
    // so it gave up just the height the frame needed.
    EXPECT_EQ(corrected.height(), area.height());
    unframed->forcedCloseWindow();
    QApplication::setStyle(style);
}

TEST_F(OutputControlTest, AMenuBarDoesNotEatIntoTheFittedContent)
{
    // The provider is set before the image is opened, because the menu bar has to be there when
    // the window is fitted. The content is expected to be as large as without a menu, so the
    // window itself grows by the bar.
    output.setWindowMenuProvider(
        [](QMainWindow* window) { window->menuBar()->addMenu(QStringLiteral("File")); });
    OutputControl* controller = open(greyImage(300, 250));
    ASSERT_NE(controller, nullptr);
    // Guards the size check below, which would also pass if the provider had not been called and
    // there were no menu bar at all.
    ASSERT_NE(controller->window()->menuWidget(), nullptr);
    const int sw = scrollerWidth(controller);
    EXPECT_EQ(contentSize(controller), QSize(300 + sw + 1, 250 + sw + 1));
}

TEST_F(OutputControlTest, NewWindowIsTitledUnsavedAndLivesInTheHomeFolder)
{
    OutputControl* controller = open(greyImage(40, 30));
    ASSERT_NE(controller, nullptr);
    EXPECT_EQ(controller->imageName(), QStringLiteral("Untitled_000"));
    EXPECT_EQ(controller->window()->title(), QStringLiteral("Untitled_000"));
    EXPECT_EQ(controller->imagePath(), QDir::homePath());
    EXPECT_TRUE(controller->isImageUnsaved());
    EXPECT_TRUE(controller->window()->isVisible());

    // Null names and paths change nothing.
    controller->setImageName(QString());
    controller->setImagePath(QString());
    EXPECT_TRUE(controller->isImageUnsaved());
    EXPECT_EQ(controller->imageName(), QStringLiteral("Untitled_000"));

    // A path does three things at once: it clears the unsaved state, takes the name from its last
    // component, and puts both name and folder into the title.
    controller->setImagePath(QStringLiteral("/data/scans/page.tiff"));
    EXPECT_FALSE(controller->isImageUnsaved());
    EXPECT_EQ(controller->imageName(), QStringLiteral("page.tiff"));
    EXPECT_EQ(controller->imagePath(), QStringLiteral("/data/scans/page.tiff"));
    EXPECT_TRUE(controller->window()->title().startsWith(QStringLiteral("page.tiff")));
    EXPECT_TRUE(controller->window()->title().contains(QStringLiteral("/data/scans")));
}

TEST_F(OutputControlTest, InfoLineDescribesPageOne)
{
    const QString white = QStringLiteral("NSCalibratedWhiteColorSpace");
    const QString black = QStringLiteral("NSCalibratedBlackColorSpace");
    const QString rgb = QStringLiteral("NSCalibratedRGBColorSpace");
    // Resolution is pixels times 72 over points: 2550 x 72 / 612 = 300. The size is the
    // uncompressed data, 2550 x 3300 = 8415000 bytes, shown as 8.0 MB. The unit changes only above
    // 1024, so 1024 bytes stay bytes while 1025 become 1.0 kB. Bits are counted over the samples
    // of a pixel, alpha included: 4 x 8 = 32.
    struct Case {
        const char* name;
        std::shared_ptr<BitmapImageRep> page;
        QString expected;
    };
    // "pixel" gives the pixel counts, which equal the size in points only at 72 dpi.
    const QList<Case> cases = {
        {"300 dpi letter page", makeRep(2550, 3300, 8, 1, false, white, {612, 792}),
         QStringLiteral(" mono: 8 bit   dpi: 300 x 300   pixel: 2550 x 3300   size: 8.0 MB")},
        // 601 pixels over 144 points: the whole part of 601 × 72 / 144 + 0.5.
        {"601 pixels at 144 points", makeRep(601, 300, 8, 1, false, white, {144, 72}),
         QStringLiteral(" mono: 8 bit   dpi: 301 x 300   pixel: 601 x 300   size: 176.1 kB")},
        {"1024 bytes", makeRep(32, 32, 8, 1, false, white, {32, 32}),
         QStringLiteral(" mono: 8 bit   dpi: 72 x 72   pixel: 32 x 32   size: 1024.0 bytes")},
        {"1025 bytes", makeRep(1025, 1, 8, 1, false, white, {1025, 1}),
         QStringLiteral(" mono: 8 bit   dpi: 72 x 72   pixel: 1025 x 1   size: 1.0 kB")},
        {"1024 kB", makeRep(1024, 1024, 8, 1, false, white, {1024, 1024}),
         QStringLiteral(" mono: 8 bit   dpi: 72 x 72   pixel: 1024 x 1024   size: 1024.0 kB")},
        {"line art", makeRep(80, 10, 1, 1, false, black, {80, 10}),
         QStringLiteral(" mono: 1 bit   dpi: 72 x 72   pixel: 80 x 10   size: 100.0 bytes")},
        {"colour", makeRep(10, 10, 8, 3, false, rgb, {10, 10}),
         QStringLiteral(" color: 24 bit   dpi: 72 x 72   pixel: 10 x 10   size: 300.0 bytes")},
        {"colour with alpha", makeRep(10, 10, 8, 4, true, rgb, {5, 5}),
         QStringLiteral(" color: 32 bit   dpi: 144 x 144   pixel: 10 x 10   size: 400.0 bytes")},
        // A page without a size in points has no resolution rather than a division by zero.
        {"no size", makeRep(10, 10, 8, 1, false, white, {0, 0}),
         QStringLiteral(" mono: 8 bit   dpi: 0 x 0   pixel: 10 x 10   size: 100.0 bytes")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NE(c.page, nullptr);
        // With 1 as the second argument the line ends after the size. The part that counts pages
        // appears for a document of several pages, as the next test shows.
        EXPECT_EQ(OutputControl::infoTextForPage(c.page.get(), 1), c.expected);
    }
    EXPECT_EQ(OutputControl::infoTextForPage(nullptr, 1), QString());
}

TEST_F(OutputControlTest, InfoLineOfAWindowCountsPagesAndStaysEmptyWithoutBitmaps)
{
    OutputControl::setImagInfoTextEnabled(true);
    // Size in points equals size in pixels, which gives 72 dpi. The three pages differ in width,
    // so the text tells which page was described: 30 x 20 is the first, with 600 bytes.
    const auto page = [](int wide) { return greyRep(wide, 20, QSizeF(wide, 20)); };
    OutputControl* pages = open(imageOf({page(30), page(40), page(50)}));
    ASSERT_NE(pages, nullptr);
    EXPECT_EQ(pages->infoText(),
              QStringLiteral(" mono: 8 bit   dpi: 72 x 72   pixel: 30 x 20   size: 600.0 bytes   pages: 3"));
    EXPECT_EQ(pages->infoTextField()->text(), pages->infoText());

    // This image has a size but no pages. Its info line is empty, and asking for the selected
    // image returns the image itself instead of failing.
    OutputControl* empty = open(std::make_shared<Image>(QSizeF(50, 50)));
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->infoText(), QString());
    EXPECT_EQ(empty->getSelectedImage(), empty->theImage());
}

TEST_F(OutputControlTest, TogglingTheInfoLineResizesTheImageAreaOfEveryWindow)
{
    QList<OutputControl*> windows = {open(greyImage(900, 900)), open(greyImage(40, 40))};
    QList<int> heights;
    for (OutputControl* w : windows) {
        ASSERT_NE(w, nullptr);
        EXPECT_FALSE(w->infoTextField()->isVisible());
        // The heights are kept from before the toggle, since the check is about the difference.
        // The two images, one large and one small, open at different heights, and both have to
        // lose the same amount.
        heights.append(w->scrollView()->height());
    }
    EXPECT_TRUE(output.showImageInfo(nullptr));
    EXPECT_TRUE(output.isImageInfoOn());
    for (int i = 0; i < windows.size(); ++i) {
        EXPECT_TRUE(windows[i]->infoTextField()->isVisible());
        EXPECT_EQ(windows[i]->infoTextField()->text(), windows[i]->infoText());
        // The info line takes its room from the scroll view, so the image area shrinks by exactly
        // InfoTextHeight. The second toggle further down has to give back the same height.
        EXPECT_EQ(windows[i]->scrollView()->height(), heights[i] - OutputControl::InfoTextHeight);
    }
    output.showImageInfo(nullptr);
    for (int i = 0; i < windows.size(); ++i)
        EXPECT_EQ(windows[i]->scrollView()->height(), heights[i]);
}

TEST_F(OutputControlTest, SelectionIsStoredAtFullSizeWhateverTheZoom)
{
    OutputControl::setImagInfoTextEnabled(true);
    OutputControl* controller = open(greyImage(600, 500));
    ASSERT_NE(controller, nullptr);
    // A zoom takes two calls here: the view is scaled first, then the controller is told the new
    // factor so that it can bring the selection outline into line.
    controller->theView()->scale(2.0f);
    controller->changedScalefactorTo(2.0f);
    settle();
    ASSERT_FALSE(controller->hasSelection());

    // Dragged from right to left, 400 view points wide at 200 %.
    drag(controller, QPoint(440, 100), QPoint(40, 300));
    ASSERT_TRUE(controller->hasSelection());
    const QRectF selection = controller->selectionRect();
    // View points are divided by the zoom: 400 / 2 = 200 wide. The left edge comes from the
    // smaller x, where the drag ended: 40 / 2 = 20.
    EXPECT_DOUBLE_EQ(selection.width(), 200.0);
    EXPECT_GT(selection.height(), 99.0);
    EXPECT_LT(selection.height(), 102.0);
    EXPECT_DOUBLE_EQ(selection.x(), 20.0);
    EXPECT_TRUE(controller->infoTextField()->text().startsWith(QStringLiteral(" selection (200 x ")));
    EXPECT_TRUE(controller->infoTextField()->text().endsWith(QStringLiteral("),") + controller->infoText()));

    // Back to 100 %: the outline follows, the stored selection stays.
    controller->theView()->scale(1.0f);
    controller->changedScalefactorTo(1.0f);
    // The outline is in view coordinates, so at 100 % it has the stored numbers, 20 and 200, where
    // at 200 % it had 40 and 400. The stored rectangle is compared exactly below, because a zoom
    // must not write a converted value back into it.
    const QRectF shown = controller->selectionView()->getSelectedRect();
    EXPECT_NEAR(shown.x(), 20.0, 0.01);
    EXPECT_NEAR(shown.width(), 200.0, 0.01);
    EXPECT_EQ(controller->selectionRect(), selection);

    // Select-all removes the selection and brings the image's own line back.
    controller->resetSelectionToAll();
    EXPECT_FALSE(controller->hasSelection());
    EXPECT_FALSE(controller->selectionView()->isActive());
    EXPECT_EQ(controller->infoTextField()->text(), controller->infoText());
    // A zoom without a selection does not bring the old outline back.
    controller->changedScalefactorTo(1.0f);
    EXPECT_FALSE(controller->selectionView()->isActive());
}

// At 300 dpi a selection 100 points wide takes 417 pixels: the line gives the pixels the crop of
// the selection will have, whatever the rectangle's place and overhang.
TEST_F(OutputControlTest, SelectionSizeIsGivenInThePixelsOfTheCrop)
{
    // 1250 pixels over 300 points are 300 dpi, or about 4.17 pixels a point. Fractions of a pixel
    // therefore occur in most rectangles, and that is where a separately computed size could
    // differ from the crop.
    const auto page = greyRep(1250, 1000, QSizeF(300, 240));
    ASSERT_NE(page, nullptr);
    // The list covers a plain part, the whole page, a piece smaller than one pixel (0.1 points are
    // about 0.42 pixels), rectangles that hang over the far and the near edges, and odd fractions.
    const QRectF rects[] = {
        {10, 10, 100, 50},     {0, 0, 300, 240},    {0.3, 0.7, 0.1, 0.1}, {250, 200, 100, 100},
        {-20, -20, 60, 60},    {299.9, 239.9, 5, 5}, {123.45, 67.8, 9.99, 100.01},
    };
    for (const QRectF& r : rects) {
        SCOPED_TRACE(QStringLiteral("%1 %2 %3 %4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()).toStdString());
        // The crop filter itself serves as the reference, so changing its rounding without
        // changing selectionPixelSize, or the other way round, makes this test fail.
        const auto crop = CropFilter::cropRepToSize(page.get(), r);
        ASSERT_NE(crop, nullptr);
        EXPECT_EQ(OutputControl::selectionPixelSize(page.get(), r), QSize(crop->pixelsWide(), crop->pixelsHigh()));
    }
    // Without a page, or a page without a size in points, the size in points stays.
    EXPECT_EQ(OutputControl::selectionPixelSize(nullptr, QRectF(0, 0, 10.4, 20.6)), QSize(10, 21));

    OutputControl::setImagInfoTextEnabled(true);
    OutputControl* controller = open(imageOf({page}));
    ASSERT_NE(controller, nullptr);
    EXPECT_EQ(controller->infoText(),
              QStringLiteral(" mono: 8 bit   dpi: 300 x 300   pixel: 1250 x 1000   size: 1.2 MB"));
    drag(controller, QPoint(10, 10), QPoint(110, 60));
    ASSERT_TRUE(controller->hasSelection());
    const std::shared_ptr<Image> crop = controller->getSelectedImage();
    ASSERT_NE(crop, nullptr);
    const auto cropped = crop->pages().constFirst();
    EXPECT_EQ(controller->infoTextField()->text(),
              QStringLiteral(" selection (%1 x %2),").arg(cropped->pixelsWide()).arg(cropped->pixelsHigh()) +
                  controller->infoText());
    // A drag of 100 points has to give more than 400 pixels. A line that wrongly gave points would
    // show about 100.
    EXPECT_GT(cropped->pixelsWide(), 400);
}

TEST_F(OutputControlTest, SelectedImageIsTheImageItselfOrACachedCrop)
{
    OutputControl* controller = open(greyImage(300, 200));
    ASSERT_NE(controller, nullptr);
    // Without a selection the very same object is returned, not a copy, so the comparison is one
    // of pointers.
    EXPECT_EQ(controller->getSelectedImage(), controller->theImage());

    drag(controller, QPoint(10, 10), QPoint(110, 60));
    ASSERT_TRUE(controller->hasSelection());
    const std::shared_ptr<Image> crop = controller->getSelectedImage();
    ASSERT_NE(crop, nullptr);
    EXPECT_NE(crop, controller->theImage());
    EXPECT_NEAR(crop->size().width(), controller->selectionRect().width(), 0.5);
    ASSERT_EQ(crop->pageCount(), 1);
    EXPECT_EQ(crop->pages().constFirst()->pixelsWide(), 100);
    // Asking twice gives the same object: the crop is made once and kept. The drag below changes
    // the selection and has to drop it, or the old 100 pixel crop would be returned for the new 40
    // pixel selection.
    EXPECT_EQ(controller->getSelectedImage(), crop);

    // A drag outside the selection makes a new one.
    drag(controller, QPoint(150, 100), QPoint(190, 140));
    const std::shared_ptr<Image> second = controller->getSelectedImage();
    EXPECT_NE(second, crop);
    EXPECT_EQ(second->pages().constFirst()->pixelsWide(), 40);

    // The filter panel's small copies go with the selection they belong to.
    auto whole = greyImage(3, 3);
    auto part = greyImage(2, 2);
    controller->resetSelectionToAll();
    // Where the small copy is stored depends on whether a selection exists at the time of the
    // call. The one set here belongs to the whole image and has to survive the one set after the
    // drag.
    controller->setMiniImageSelection(whole);
    drag(controller, QPoint(20, 20), QPoint(60, 60));
    controller->setMiniImageSelection(part);
    EXPECT_EQ(controller->theMiniImageSelection(), part);
    controller->resetSelectionToAll();
    EXPECT_EQ(controller->theMiniImageSelection(), whole);
}

TEST_F(OutputControlTest, ResizeSnapsToTheGoodSizeUnlessAModifierIsHeld)
{
    OutputControl* controller = open(greyImage(900, 900));
    ASSERT_NE(controller, nullptr);
    RepWindow* window = controller->window();
    // Both trial sizes are measured from the good size. The first is 99 and 60 short and snaps in
    // both directions. The second is 150 and 40 short: its width is too far off and stays, its
    // height snaps, which shows that the two are decided separately.
    const QSizeF good = controller->theView()->getGoodWindowSize();
    const QSizeF near = good - QSizeF(99, 60);
    const QSizeF far = good - QSizeF(150, 40);

    EXPECT_EQ(controller->windowWillResizeToSize(window, near, Qt::NoModifier), good);
    EXPECT_EQ(controller->windowWillResizeToSize(window, far, Qt::NoModifier),
              QSizeF(far.width(), good.height()));
    for (Qt::KeyboardModifier held :
         {Qt::ShiftModifier, Qt::ControlModifier, Qt::AltModifier, Qt::MetaModifier})
        EXPECT_EQ(controller->windowWillResizeToSize(window, near, held), near);
    // Never below the window's minimum.
    const QSizeF tiny(10, 10);
    // With Shift held the size is answered as asked, even 10 x 10. Without a modifier the answer
    // is raised to at least the window's minimum.
    const QSizeF answered = controller->windowWillResizeToSize(window, tiny, Qt::ShiftModifier);
    EXPECT_EQ(answered, tiny);
    const QSizeF snapped = controller->windowWillResizeToSize(window, QSizeF(30, 30), Qt::NoModifier);
    EXPECT_GE(snapped.width(), window->minimumWidth());
    EXPECT_GE(snapped.height(), window->minimumHeight());
}

TEST_F(OutputControlTest, OnlyTheActiveWindowsOutlineMarches)
{
    OutputControl* first = open(greyImage(100, 100));
    OutputControl* second = open(greyImage(100, 100));
    ASSERT_TRUE(first && second);
    // The manager is told directly which window became main, so the test does not depend on the
    // window system's focus. Activating the second has to stop the first outline as well as start
    // its own.
    output.repWindowDidBecomeMain(first);
    EXPECT_TRUE(first->selectionView()->animated());
    output.repWindowDidBecomeMain(second);
    EXPECT_FALSE(first->selectionView()->animated());
    EXPECT_TRUE(second->selectionView()->animated());
    EXPECT_EQ(output.actualImageController(), second);
}
