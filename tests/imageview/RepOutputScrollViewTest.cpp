/*
 * Drives the zoom list, the custom zoom dialog and the page controls of a scroll view inside a
 * real, shown window. A test picks a list row or works a page control, then compares the list
 * titles, the view's frame or page, and the values the recording delegate received. The custom
 * dialog is replaced by a scripted controller, so no test waits for input. Scale factors and
 * custom percents are recorded separately, which lets the tests tell a zoom from a mere change of
 * the custom title.
 */
#include "app/output/RepOutputScrollView.h"

#include "ImageWindowFixture.h"
#include "app/output/RepView.h"
#include "app/output/RepWindow.h"
#include "app/output/ScaleController.h"
#include "platform/app/Application.h"
#include "platform/image/Image.h"

#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QStyle>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

// Answers the custom zoom dialog from a script: types each text in turn and presses OK, then
// Cancel when told to, all without a modal session.
class ScriptedScaleController : public ScaleController {
public:
    // Read when the dialog runs, so the script must be filled in before the custom row is chosen.
    QStringList typed;
    bool cancelAtEnd = false;
    QStringList shownTexts; // what the field showed when the dialog came up
    QList<bool> stillOpen;  // after each OK, whether the dialog was still showing

protected:
    // Plays the whole script synchronously while the dialog is up. The visibility is noted after
    // each OK, because the caller closes the window only once this returns.
    int runModal() override
    {
        shownTexts.append(textField()->text());
        for (const QString& text : typed) {
            textField()->setText(text);
            ok();
            stillOpen.append(window()->isVisible());
        }
        if (cancelAtEnd)
            cancel();
        return 0;
    }
};

// Pixels and points are equal in number, so at 100% a page's frame measures the same as its
// points. The index serves as the seed, which gives each page different grey values.
std::shared_ptr<Image> pages(int count, QSizeF points = {612, 792})
{
    QList<std::shared_ptr<BitmapImageRep>> list;
    for (int i = 0; i < count; ++i)
        list.append(makeGreyPage(int(points.width()), int(points.height()), points, i));
    return makeImage(list);
}

// Setting the index from code does not emit the combo box's activated() signal, so changeScale()
// is called directly. This also lets a test choose the row that is already current.
void choose(RepOutputScrollView& scrollView, int index)
{
    scrollView.popupListButton()->setCurrentIndex(index);
    scrollView.changeScale();
}

ScriptedScaleController* scriptedDialog(RepOutputScrollView& scrollView)
{
    auto controller = std::make_unique<ScriptedScaleController>();
    // The pointer is taken before the move hands the controller to the scroll view; it is usable
    // as long as the scroll view keeps that controller.
    ScriptedScaleController* script = controller.get();
    scrollView.setScaleController(std::move(controller));
    return script;
}

// Rows of the zoom list, counted from 0; they have to follow any change to the order of its items.
constexpr int FiftyPercentIndex = 1;
constexpr int FitIndex = 8;
constexpr int CustomDialogIndex = 9;

} // namespace

TEST(RepOutputScrollView, ZoomListStartsAtOneHundredPercent)
{
    ImageWindowFixture fixture(pages(1));
    const QComboBox* list = fixture.scrollView->popupListButton();
    // The count is asserted first, since the title lookups below rely on the rows being there.
    ASSERT_EQ(list->count(), 11);
    EXPECT_EQ(list->itemText(RepOutputScrollView::HundredPercentIndex), "100%");
    EXPECT_EQ(list->itemText(RepOutputScrollView::CustomItemIndex), "125%");
    EXPECT_EQ(list->itemText(FitIndex), "Size to Fit");
    EXPECT_EQ(list->itemText(CustomDialogIndex), "Set Custom...");
    EXPECT_EQ(list->currentIndex(), RepOutputScrollView::HundredPercentIndex);
    EXPECT_EQ(fixture.scrollView->oldScaleValue(), 100);
    EXPECT_EQ(fixture.scrollView->documentView(), fixture.view);
}

TEST(RepOutputScrollView, PercentItemZoomsOnceAndLeavesTheCustomZoomAlone)
{
    ImageWindowFixture fixture(pages(1));
    choose(*fixture.scrollView, FiftyPercentIndex);
    // Half of the 612 × 792 page.
    EXPECT_EQ(fixture.view->frame().size(), QSizeF(306, 396));
    EXPECT_EQ(fixture.delegate.scaleFactors, QList<float>{0.5f});

    choose(*fixture.scrollView, FiftyPercentIndex);
    EXPECT_EQ(fixture.delegate.scaleFactors.size(), 1) << "the zoom in force again changes nothing";
    // 50% is a fixed row of the list, so no custom percent is reported.
    EXPECT_TRUE(fixture.delegate.customPercents.isEmpty());
}

TEST(RepOutputScrollView, SizeToFitTakesTheSideThatLimits)
{
    ImageWindowFixture fixture(pages(1), QSize(400, 300));
    // The fit is worked out from this size, so the percentages below hold only if it is exact.
    ASSERT_EQ(fixture.scrollView->contentSize(), QSizeF(400, 300));
    choose(*fixture.scrollView, FitIndex);
    // 300 / 792 = 0.378…: 37 %.
    EXPECT_EQ(fixture.delegate.customPercents, QList<int>{37});
    // The percentage is cut, not rounded: 37.9 would round to 38, and 792 * 0.38 is about 301, one
    // more than the 300 available. The width alone would have allowed 400 / 612, about 65%.
    EXPECT_EQ(fixture.delegate.scaleFactors, QList<float>{0.37f});
    const QComboBox* list = fixture.scrollView->popupListButton();
    EXPECT_EQ(list->itemText(RepOutputScrollView::CustomItemIndex), "37%");
    EXPECT_EQ(list->currentIndex(), RepOutputScrollView::CustomItemIndex);
    EXPECT_EQ(fixture.view->frame().size(), QSizeF(qRound(612 * 0.37f), qRound(792 * 0.37f)));

    // A wide page is limited by the width: 400 / 1000 = 40 %.
    ImageWindowFixture wide(pages(1, {1000, 100}), QSize(400, 300));
    choose(*wide.scrollView, FitIndex);
    // The height would allow 300%, so this catches a fit that looks at the height only.
    EXPECT_EQ(wide.delegate.customPercents, QList<int>{40});
}

TEST(RepOutputScrollView, CustomZoomRefusesTenOrLessAndTakesTheTypedValue)
{
    ImageWindowFixture fixture(pages(1));
    ScriptedScaleController* script = scriptedDialog(*fixture.scrollView);
    script->typed = {"5", "10", "250"};
    Application* app = Application::shared();
    // The counter belongs to the shared application and may already have counted other beeps, so
    // only the difference is compared.
    const int beeps = app->beepCount();

    choose(*fixture.scrollView, CustomDialogIndex);
    // The field opens with the number from the custom row, without its percent sign.
    EXPECT_EQ(script->shownTexts, QStringList{"125"});
    // Even the accepted 250 leaves the dialog showing at this point, since it is closed after the
    // modal run.
    EXPECT_EQ(script->stillOpen, (QList<bool>{true, true, true}));
    // One beep each for 5 and 10: the limit itself is refused as well.
    EXPECT_EQ(app->beepCount(), beeps + 2);
    const QComboBox* list = fixture.scrollView->popupListButton();
    EXPECT_EQ(list->itemText(RepOutputScrollView::CustomItemIndex), "250%");
    EXPECT_EQ(list->currentIndex(), RepOutputScrollView::CustomItemIndex);
    EXPECT_EQ(fixture.delegate.customPercents, QList<int>{250});
    // A single entry shows that the refused values never reached the view as a zoom.
    EXPECT_EQ(fixture.delegate.scaleFactors, QList<float>{2.5f});
    EXPECT_EQ(fixture.view->scaleFactor(), 2.5f);
    EXPECT_FALSE(script->window()->isVisible()) << "closed after the run";
}

TEST(RepOutputScrollView, CancelledCustomZoomShowsTheZoomInForce)
{
    ImageWindowFixture fixture(pages(1));
    choose(*fixture.scrollView, FiftyPercentIndex);
    ScriptedScaleController* script = scriptedDialog(*fixture.scrollView);
    // 300 is a valid value and is confirmed with OK before Cancel, so the test shows that a later
    // Cancel still discards it.
    script->typed = {"300"};
    script->cancelAtEnd = true;

    choose(*fixture.scrollView, CustomDialogIndex);
    const QComboBox* list = fixture.scrollView->popupListButton();
    // The list had moved to the dialog's row and must return to the zoom that was in force, while
    // the custom row keeps its old title.
    EXPECT_EQ(list->currentText(), "50%");
    EXPECT_EQ(list->itemText(RepOutputScrollView::CustomItemIndex), "125%");
    EXPECT_EQ(fixture.delegate.scaleFactors, QList<float>{0.5f});
    EXPECT_TRUE(fixture.delegate.customPercents.isEmpty());
}

TEST(RepOutputScrollView, CustomTitleFromTheControllerDoesNotZoom)
{
    ImageWindowFixture fixture(pages(1));
    fixture.scrollView->setCustomScalefactor(175);
    EXPECT_EQ(fixture.scrollView->popupListButton()->itemText(RepOutputScrollView::CustomItemIndex), "175%");
    // Only the title has changed so far; choosing the row is what applies 175 / 100 = 1.75.
    EXPECT_EQ(fixture.view->scaleFactor(), 1.0f);
    choose(*fixture.scrollView, RepOutputScrollView::CustomItemIndex);
    EXPECT_EQ(fixture.delegate.scaleFactors, QList<float>{1.75f});
}

TEST(RepOutputScrollView, PageButtonsStopAtTheFirstAndLastPage)
{
    const auto image = pages(3, {50, 40});
    ImageWindowFixture fixture(image);
    RepOutputScrollView* scrollView = fixture.scrollView;
    struct Step {
        bool next;
        int page;
    };
    // Starts on page 1 with a step back, goes one step past page 3, then returns and steps back
    // once too often. Each step continues from the page the previous one left.
    for (const Step step : {Step{false, 1}, Step{true, 2}, Step{true, 3}, Step{true, 3}, Step{false, 2},
                            Step{false, 1}, Step{false, 1}}) {
        step.next ? scrollView->pageDownButton()->click() : scrollView->pageUpButton()->click();
        EXPECT_EQ(scrollView->displayedPageNumber(), step.page);
        EXPECT_EQ(scrollView->pageNrText()->text(), QString::number(step.page));
        // Page numbers count from 1 and the list from 0. Comparing the pointers proves that the
        // view really changed page, not just the number in the field.
        EXPECT_EQ(fixture.view->currentRep(), image->pages().at(step.page - 1));
    }
}

TEST(RepOutputScrollView, TypedPageIsBroughtIntoRange)
{
    const auto image = pages(3, {50, 40});
    ImageWindowFixture fixture(image);
    RepOutputScrollView* scrollView = fixture.scrollView;
    struct Case {
        const char* typed;
        int page;
    };
    // Too large a number gives the last page, zero and negative numbers the first. Text without a
    // number counts as page 1, and for "3 pages" the leading number is taken.
    for (const Case c :
         {Case{"7", 3}, Case{"2", 2}, Case{"0", 1}, Case{"-4", 1}, Case{"x", 1}, Case{"3 pages", 3}}) {
        scrollView->pageNrText()->setText(c.typed);
        // Setting the text from code does not emit editingFinished(), so the handler is called
        // directly.
        scrollView->pageNumberEdited();
        EXPECT_EQ(scrollView->pageNrText()->text(), QString::number(c.page)) << c.typed;
        EXPECT_EQ(scrollView->displayedPageNumber(), c.page) << c.typed;
        EXPECT_EQ(fixture.view->currentRep(), image->pages().at(c.page - 1)) << c.typed;
    }
}

TEST(RepOutputScrollView, PageControlsOnlyForSeveralPages)
{
    ImageWindowFixture single(pages(1, {50, 40}));
    EXPECT_EQ(single.scrollView->pageNrText(), nullptr);
    EXPECT_EQ(single.scrollView->pageUpButton(), nullptr);
    EXPECT_EQ(single.scrollView->pageDownButton(), nullptr);
    // Laying out again must not create the controls later on.
    single.scrollView->tile();
    EXPECT_EQ(single.scrollView->pageNrText(), nullptr);
    // Without controls the page can still be asked to change; with a single page it stays at 1.
    single.scrollView->changedPageUpDown(true);
    EXPECT_EQ(single.scrollView->displayedPageNumber(), 1);

    ImageWindowFixture several(pages(3, {50, 40}));
    ASSERT_NE(several.scrollView->pageNrText(), nullptr);
    EXPECT_TRUE(several.scrollView->pageNrText()->isVisible());
    EXPECT_TRUE(several.scrollView->pageUpButton()->isVisible());
    EXPECT_TRUE(several.scrollView->pageDownButton()->isVisible());
    EXPECT_EQ(several.scrollView->pageNrText()->text(), "1");
}

TEST(RepOutputScrollView, ConfirmedCustomZoomKeepsItsPercentSignInTheFieldAndTheList)
{
    // The longest value the field takes, and what scaleValue() shows in it afterwards.
    ImageWindowFixture fixture(pages(1));
    ScriptedScaleController* script = scriptedDialog(*fixture.scrollView);
    // Nine digits still fit in a 32-bit int, and the added percent sign makes ten characters.
    script->typed = {"123456789"};

    choose(*fixture.scrollView, CustomDialogIndex);
    EXPECT_EQ(fixture.scrollView->popupListButton()->itemText(RepOutputScrollView::CustomItemIndex),
              "123456789%");
    QLineEdit* field = script->textField();
    EXPECT_EQ(field->text(), "123456789%");
    // The whole text fits the field's width, the "%" included.
    const int shown = field->width() - 2 * field->style()->pixelMetric(QStyle::PM_DefaultFrameWidth);
    EXPECT_LE(field->fontMetrics().horizontalAdvance(field->text()), shown);
}
