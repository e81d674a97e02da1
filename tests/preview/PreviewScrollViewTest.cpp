/*
 * Checks the scroll view that shows the scanner's bed between two rulers, and the pop-up that sets
 * its zoom. A test builds a view, gives it a ScanView as document and then works the pop-up, the
 * scroll bars or the window size. Scale factors run against the percentages: they tell how many
 * 72nds of an inch one shown pixel covers, so 0.5 is 200 % and 2 is 50 %. The zoom is remembered
 * as an entry number in the user defaults, so a test that wants a stored one writes it before
 * building the view.
 */
#include "app/mainwindow/PreviewScrollView.h"

#include "app/mainwindow/RulerView.h"
#include "app/mainwindow/ScanView.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/notify/NotificationCenter.h"
#include "tests/preview/TestScans.h"

#include <QComboBox>
#include <QLabel>
#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

namespace {

// In inches; in 72nds of an inch it is 612 x 842.4, the numbers behind the factors and sizes
// expected below.
const QSizeF LetterBed(8.5, 11.7);

class PreviewScrollViewTest : public ::testing::Test {
protected:
    // The stored entry outlives the view, so it is removed before and after each test; a leftover
    // would change the zoom the next one starts with.
    void SetUp() override { UserDefaults::standardUserDefaults().removeObjectForKey(key()); }
    void TearDown() override { UserDefaults::standardUserDefaults().removeObjectForKey(key()); }

    static QString key() { return PreviewScrollView::scaleDefaultsKey(); }

    // A scroll view whose visible preview area (both scroll bars and rulers shown) is `visible`.
    std::unique_ptr<PreviewScrollView> makeScrollView(QSize visible)
    {
        auto scroll = std::make_unique<PreviewScrollView>();
        // Bars that are always on take the same room whatever the document's size, so the visible
        // area does not shift when one is set.
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        scroll->resize(400, 400);
        const QSizeF now = scroll->visibleContentSize();
        // Bars, rulers and frame take part of the widget, so the size is corrected by what a first
        // try leaves. If 400 x 400 left 370 x 360 visible, a wish for 300 x 400 would give a
        // widget of 330 x 440.
        scroll->resize(400 + visible.width() - int(now.width()), 400 + visible.height() - int(now.height()));
        scroll->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(scroll.get()));
        EXPECT_EQ(scroll->visibleContentSize(), QSizeF(visible));
        return scroll;
    }

    // Returned without an owner; the tests hand it straight to setDocumentView().
    static ScanView* makePreview(QSizeF bed)
    {
        auto* view = new ScanView;
        view->setScannerBedSizeForResolution(bed, 50);
        return view;
    }

    static QStringList titles(const PreviewScrollView& scroll)
    {
        QStringList list;
        for (int i = 0; i < scroll.popupListButton()->count(); ++i)
            list << scroll.popupListButton()->itemText(i);
        return list;
    }
};

} // namespace

TEST_F(PreviewScrollViewTest, PopUpOffersBothFitsAndTheFixedZoomsAboveThem)
{
    auto scroll = makeScrollView(QSize(300, 400));
    scroll->setDocumentView(makePreview(LetterBed));
    // The bed's height fits at the factor 842.4 / 400 = 2.106, which is 47.5 %, and its width at
    // 612 / 300 = 2.04, which is 49.0 %. The titles leave out the decimals, and the smallest zoom
    // comes first.
    EXPECT_EQ(titles(*scroll), QStringList({"47%", "49%", "50%", "100%", "200%"}));
    const QList<float> factors = scroll->popUpScaleFactors();
    ASSERT_EQ(factors.size(), 5);
    EXPECT_NEAR(factors[0], 72 * 11.7 / 400, 1e-4);
    EXPECT_NEAR(factors[1], 72 * 8.5 / 300, 1e-4);
    EXPECT_FLOAT_EQ(factors[2], 2.0f);
    EXPECT_FLOAT_EQ(factors[3], 1.0f);
    EXPECT_FLOAT_EQ(factors[4], 0.5f);
    // Nothing stored: the first entry, the smallest zoom.
    EXPECT_EQ(scroll->popupListButton()->currentIndex(), 0);
    EXPECT_FLOAT_EQ(scroll->documentView()->scaleFactor(), factors[0]);
    EXPECT_FLOAT_EQ(scroll->horRulerView()->scale(), factors[0]);
    EXPECT_FLOAT_EQ(scroll->verRulerView()->scale(), factors[0]);
}

TEST_F(PreviewScrollViewTest, PopUpDropsDuplicateFitsAndZoomsTooLargeToShow)
{
    struct Row {
        const char* name;
        QSizeF bed;
        QSize visible;
        QStringList titles;
    };
    // In the second row the fits are 842.4 / 410 = 2.055 and 612 / 300 = 2.04, both shown as 49 %,
    // and here the height has the larger factor. In the third, 2592 / 800 = 3.24 and 1800 / 600 =
    // 3 give 31 % and 33 %, so both stay.
    const Row table[] = {
        // Both fits show 47 %; the fit to the width, the larger factor, stays and stands for the
        // fit to the height in bounding the fixed zooms.
        {"same per cent", LetterBed, QSize(288, 400), {"47%", "50%", "100%", "200%"}},
        {"fit to the height kept", LetterBed, QSize(300, 410), {"49%", "50%", "100%", "200%"}},
        // 200 % of a 25 × 36 inch bed would be 3600 units wide.
        {"large bed", QSizeF(25, 36), QSize(600, 800), {"31%", "33%", "50%", "100%"}},
    };
    for (const Row& row : table) {
        SCOPED_TRACE(row.name);
        auto scroll = makeScrollView(row.visible);
        scroll->setDocumentView(makePreview(row.bed));
        EXPECT_EQ(titles(*scroll), row.titles);
    }
}

TEST_F(PreviewScrollViewTest, StoredEntryIsLimitedToThePopUp)
{
    struct Row {
        int stored;
        int selected;
        float factor;
    };
    // The pop-up has five entries here, so 9 is brought down to the last index, 4, and -1 up to 0,
    // while 3 is valid and stays.
    for (const Row row : {Row{9, 4, 0.5f}, Row{-1, 0, float(72 * 11.7 / 400)}, Row{3, 3, 1.0f}}) {
        UserDefaults::standardUserDefaults().setObjectForKey(row.stored, key());
        auto scroll = makeScrollView(QSize(300, 400));
        scroll->setDocumentView(makePreview(LetterBed));
        EXPECT_EQ(scroll->getDefaultScaleTag(), row.selected) << row.stored;
        EXPECT_EQ(scroll->popupListButton()->currentIndex(), row.selected) << row.stored;
        EXPECT_NEAR(scroll->documentView()->scaleFactor(), row.factor, 1e-4) << row.stored;
    }
}

TEST_F(PreviewScrollViewTest, ChoosingTheZoomInEffectChangesNothing)
{
    UserDefaults::standardUserDefaults().setObjectForKey(3, key()); // 100 %
    auto scroll = makeScrollView(QSize(300, 400));
    scroll->setDocumentView(makePreview(LetterBed));
    ScanView* preview = scroll->documentView();
    ASSERT_FLOAT_EQ(preview->scaleFactor(), 1.0f);
    // The pointer serves as the picture's identity: choosing the same entry must keep this very
    // picture, not make an equal one.
    const Image* display = preview->displayedImage();
    const QSize frame = preview->size();

    scroll->popupListButton()->setCurrentIndex(3);
    scroll->changeScale();
    EXPECT_EQ(preview->displayedImage(), display) << "the display was rebuilt";
    EXPECT_EQ(preview->size(), frame);

    // Another entry does rebuild it and rescales the rulers.
    scroll->popupListButton()->setCurrentIndex(4);
    scroll->changeScale();
    EXPECT_NE(preview->displayedImage(), display);
    EXPECT_FLOAT_EQ(preview->scaleFactor(), 0.5f);
    // 612 / 0.5 is 1224, and 842.4 / 0.5 is 1684.8, rounded to 1685.
    EXPECT_EQ(preview->size(), QSize(1224, 1685));
    EXPECT_FLOAT_EQ(scroll->horRulerView()->scale(), 0.5f);
    EXPECT_GE(scroll->horRulerView()->width(), preview->width());
    EXPECT_GE(scroll->verRulerView()->height(), preview->height());
}

TEST_F(PreviewScrollViewTest, SelectedEntryIsStoredWhenDefaultsAreWritten)
{
    auto scroll = makeScrollView(QSize(300, 400));
    scroll->setDocumentView(makePreview(LetterBed));
    scroll->popupListButton()->setCurrentIndex(2);
    // The entry must be stored by the time this call returns, as it is read back straight away.
    // changeScale() is not called here: what gets stored is the index selected in the pop-up, not
    // the zoom last applied.
    NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("VQMWriteDefaults"));
    // Pins the key itself: under another one, a zoom saved earlier would no longer be found.
    EXPECT_EQ(key(), QStringLiteral("MainScaleValue_"));
    EXPECT_EQ(UserDefaults::standardUserDefaults().integerForKey(key()), 2);
}

TEST_F(PreviewScrollViewTest, RulersStayAlignedWithThePreview)
{
    UserDefaults::standardUserDefaults().setObjectForKey(4, key()); // 200 %
    auto scroll = makeScrollView(QSize(300, 400));
    scroll->setDocumentView(makePreview(LetterBed));
    ScanView* preview = scroll->documentView();
    RulerView* horizontal = scroll->horRulerView();
    RulerView* vertical = scroll->verRulerView();

    // The top-left corner shows first.
    EXPECT_EQ(scroll->horizontalScrollBar()->value(), 0);
    EXPECT_EQ(scroll->verticalScrollBar()->value(), 0);
    // The preview's vertical coordinate grows upwards, so its top edge shows when the visible
    // rectangle ends at the full height of the bounds.
    EXPECT_EQ(preview->visibleRect().top() + preview->visibleRect().height(), preview->bounds().height());

    // Each ruler strip runs along its edge of the viewport; the unit label sits in the corner.
    const QRect viewport = scroll->viewport()->geometry();
    const QWidget* horizontalClip = horizontal->parentWidget();
    const QWidget* verticalClip = vertical->parentWidget();
    EXPECT_EQ(horizontalClip->geometry(),
              QRect(viewport.left(), viewport.top() - PreviewScrollView::RulerHeight, viewport.width(),
                    PreviewScrollView::RulerHeight));
    // QRect::right() is the last column inside the rectangle, so + 1 puts the strip directly
    // beside the viewport.
    EXPECT_EQ(verticalClip->geometry(),
              QRect(viewport.right() + 1, viewport.top(), PreviewScrollView::RulerWidth, viewport.height()));
    EXPECT_EQ(scroll->unitTextView()->pos(), QPoint(verticalClip->x(), horizontalClip->y()));
    EXPECT_TRUE(vertical->usesVerticalRuler());
    EXPECT_FALSE(horizontal->usesVerticalRuler());

    QPointF origin(0, 0);
    // 425 x 585 pixels at 50 dpi are 8.5 x 11.7 inches, so the scan covers the whole bed and its
    // quadrants meet at the bed's centre.
    preview->setScanImageToPoint(quadrantScan(QSize(425, 585), 50), origin);
    scroll->horizontalScrollBar()->setValue(500);
    scroll->verticalScrollBar()->setValue(700);
    EXPECT_EQ(preview->pos(), QPoint(-500, -700));
    EXPECT_EQ(horizontal->x(), -500);
    EXPECT_EQ(vertical->y(), -700);
    // What shows is the display picture from the scroll position on (the bed's centre at
    // 612, 842 lies 112, 142 into the viewport).
    const QImage shown = scroll->viewport()->grab().toImage();
    EXPECT_TRUE(near(shown.pixel(105, 135), TopLeftColor));
    EXPECT_TRUE(near(shown.pixel(120, 135), TopRightColor));
    EXPECT_TRUE(near(shown.pixel(105, 150), BottomLeftColor));
    EXPECT_TRUE(near(shown.pixel(120, 150), BottomRightColor));

    // Through a zoom too.
    scroll->popupListButton()->setCurrentIndex(3);
    scroll->changeScale();
    scroll->horizontalScrollBar()->setValue(80);
    EXPECT_EQ(horizontal->x(), preview->x());
    EXPECT_EQ(vertical->y(), preview->y());
    // A ruler is as long as the preview but no shorter than its strip, so it leaves no gap. At 100
    // % the preview is 612 wide, more than the strip, and decides.
    EXPECT_EQ(horizontal->width(), std::max(preview->width(), horizontalClip->width()));
    EXPECT_EQ(vertical->height(), std::max(preview->height(), verticalClip->height()));
}

TEST_F(PreviewScrollViewTest, AFitFollowsTheWindowAndThePreviewLiesInTheMiddleWithTheRulersAlongIt)
{
    auto scroll = makeScrollView(QSize(300, 400));
    scroll->setDocumentView(makePreview(LetterBed));
    ScanView* preview = scroll->documentView();
    ASSERT_EQ(scroll->popupListButton()->currentIndex(), 0) << "the fit to the height";

    // The steps add up: from 300 x 400 the room becomes about 550 x 520, then 1150 x 920, then
    // 1050 x 840. Each is wider than the fitted bed, which at 520 high is only 378 wide.
    for (const QSize grow : {QSize(250, 120), QSize(600, 400), QSize(-100, -80)}) {
        SCOPED_TRACE(testing::Message() << "grown by " << grow.width() << " x " << grow.height());
        scroll->resize(scroll->size() + grow);
        QCoreApplication::processEvents();
        const QSizeF visible = scroll->visibleContentSize();
        // The whole bed as high as the room there is now.
        EXPECT_EQ(scroll->popupListButton()->currentIndex(), 0);
        EXPECT_NEAR(preview->scaleFactor(), 72 * 11.7 / visible.height(), 1e-4);
        EXPECT_NEAR(preview->height(), visible.height(), 1.0);

        // Narrower than the room: in its middle, the viewport just the preview, the vertical ruler
        // right beside it and the horizontal one no longer than it.
        const QRect viewport = scroll->viewport()->geometry();
        // The viewport shrinks to the picture instead of filling the room, which is why the room
        // is taken from visibleContentSize().
        EXPECT_EQ(viewport.size(), preview->size());
        const double spare = visible.width() - preview->width();
        ASSERT_GT(spare, 0);
        // An odd number of spare pixels cannot be halved exactly, hence the tolerance of one.
        EXPECT_NEAR(viewport.left() - scroll->contentsRect().left(), spare / 2, 1.0);
        const QWidget* verticalClip = scroll->verRulerView()->parentWidget();
        const QWidget* horizontalClip = scroll->horRulerView()->parentWidget();
        EXPECT_EQ(verticalClip->x(), viewport.right() + 1);
        EXPECT_EQ(horizontalClip->geometry(), QRect(viewport.left(), viewport.top() - PreviewScrollView::RulerHeight,
                                                    viewport.width(), PreviewScrollView::RulerHeight));
        EXPECT_EQ(scroll->horRulerView()->width(), preview->width());
        EXPECT_EQ(scroll->unitTextView()->pos(), QPoint(verticalClip->x(), horizontalClip->y()));
    }

    // A fixed zoom stays what it is.
    const int hundred = int(scroll->popUpScaleFactors().indexOf(1.0f));
    // indexOf() gives -1 when no entry has exactly this factor.
    ASSERT_GE(hundred, 0);
    scroll->popupListButton()->setCurrentIndex(hundred);
    scroll->changeScale();
    scroll->resize(scroll->size() - QSize(80, 60));
    QCoreApplication::processEvents();
    EXPECT_EQ(preview->scaleFactor(), 1.0f);
    // The entry is checked through its factor and not its number, since the fits are worked out
    // from the room and the list may change with it.
    EXPECT_EQ(scroll->popUpScaleFactors().at(scroll->popupListButton()->currentIndex()), 1.0f);
}

// Here the document comes before the final size and before showing. A fit worked out at that
// moment would be for the wrong room, so the factors must match the area measured once the window
// is up.
TEST_F(PreviewScrollViewTest, ADocumentSetBeforeShowingIsFittedWhenShown)
{
    PreviewScrollView scroll;
    scroll.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll.setDocumentView(makePreview(LetterBed));
    scroll.resize(600, 700);
    scroll.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&scroll));
    const QSizeF visible = scroll.visibleContentSize();
    ASSERT_FALSE(scroll.popUpScaleFactors().isEmpty());
    EXPECT_NEAR(scroll.popUpScaleFactors().first(), 72 * 11.7 / visible.height(), 1e-4);
}
