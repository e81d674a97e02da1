// The page tools of an image window, driven through the Image menu as a user does: turning in place
// with undo and redo and the saved state following them, reordering (by the page list's drag and
// by the menu) and deleting pages and then saving one multi-page TIFF, read back page by page, and
// straightening a slanted page through its dialog.

#include "app/output/PageEditor.h"

#include "app/filter/PageStraightener.h"
#include "app/filter/RotateFilter.h"
#include "app/foundation/BarController.h"
#include "app/output/ImageMenu.h"
#include "app/output/OutputControl.h"
#include "app/output/PageListView.h"
#include "app/output/RepOutputControl.h"
#include "app/output/RepOutputScrollView.h"
#include "app/output/RepWindow.h"
#include "app/output/StraightenDialog.h"
#include "app/saving/SavePanelScript.h"
#include "platform/app/AlertPanel.h"
#include "platform/app/AlertScript.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/image/BitmapImageRep.h"
#include "platform/image/ColorSpaceNames.h"
#include "platform/image/Image.h"
#include "platform/notify/NotificationCenter.h"
#include "tests/crop/PixelFixture.h"
#include "tests/pagetools/TextPage.h"

#include <QAction>
#include <QApplication>
#include <QDockWidget>
#include <QDropEvent>
#include <QKeyEvent>
#include <QDoubleSpinBox>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <cstring>
#include <gtest/gtest.h>

namespace {

void settle()
{
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// A grey page whose every pixel tells the page and its place: value = page × 50 + (x + 3y) mod 50.
std::shared_ptr<BitmapImageRep> markedPage(int page, int width, int height, double dpi)
{
    auto rep = BitmapImageRep::create(width, height, 8, 1, false, false, NSCalibratedWhiteColorSpace);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            rep->bitmapData()[qsizetype(y) * rep->bytesPerRow() + x] =
                static_cast<unsigned char>(page * 50 + (x + 3 * y) % 50);
    rep->setSize(QSizeF(width * 72.0 / dpi, height * 72.0 / dpi));
    return rep;
}

bool samePixels(const BitmapImageRep& a, const BitmapImageRep& b)
{
    std::string why;
    return a.pixelsWide() == b.pixelsWide() && a.pixelsHigh() == b.pixelsHigh() && sameFormat(a, b) &&
           matchesRegion(a, b, QPoint(0, 0), &why);
}

// A drag entering the list and dropped at point (viewport coordinates), as the window system
// delivers it: Qt hands a drop only to the widget that took the drag's entry. False when the list
// refused the drag.
bool dropOn(PageListView* list, QPoint point, const QMimeData* data)
{
    QDragEnterEvent enter(point, Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(list->viewport(), &enter);
    if (!enter.isAccepted())
        return false;
    QDragMoveEvent move(point, Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(list->viewport(), &move);
    QDropEvent drop(point, Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(list->viewport(), &drop);
    return drop.isAccepted();
}

class PageEditorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        UserDefaults::standardUserDefaults().removeObjectForKey(QStringLiteral("RepOutput"));
        OutputControl::setImagInfoTextEnabled(false);
        output.setWindowMenuProvider([this](QMainWindow* window) { menu.installInWindow(window); });
        pages = {markedPage(1, 40, 30, 72), markedPage(2, 33, 21, 150), markedPage(3, 17, 45, 300)};
    }

    void TearDown() override { settle(); }

    // A window for an image of the pages, the active one, as when it is clicked.
    OutputControl* open(const QList<std::shared_ptr<BitmapImageRep>>& list)
    {
        auto image = std::make_shared<Image>();
        for (const auto& page : list)
            image->addRepresentation(page);
        if (!output.setNewImage(image))
            return nullptr;
        return activateNewest();
    }

    // The same from a multi-page TIFF file, so the window starts saved.
    OutputControl* openFile(const QList<std::shared_ptr<BitmapImageRep>>& list)
    {
        const QString path = dir.filePath(QStringLiteral("batch.tiff"));
        if (!BitmapImageRep::writeTIFFOfImageRepsInArrayToFile(list, path, BitmapImageRep::TIFFCompressionNone, 0))
            return nullptr;
        if (!output.setNewImageFromFile(path))
            return nullptr;
        return activateNewest();
    }

    OutputControl* activateNewest()
    {
        OutputControl* controller = output.imageList().constLast();
        settle();
        output.repWindowDidBecomeMain(controller);
        menu.validate();
        return controller;
    }

    // Chooses the menu item as a user does: only an enabled item does anything.
    bool choose(QAction* item)
    {
        menu.validate();
        if (!item->isEnabled())
            return false;
        item->trigger();
        settle();
        return true;
    }

    bool choose(PageEditor::Command command) { return choose(menu.pageAction(command)); }

    static QList<std::shared_ptr<BitmapImageRep>> pagesOf(const OutputControl* controller)
    {
        return controller->theImage()->pages();
    }

    RepOutputControl output;
    ImageMenu menu{&output};
    QList<std::shared_ptr<BitmapImageRep>> pages;
    QTemporaryDir dir;
};

TEST_F(PageEditorTest, TurnsInPlaceAndUndoesThroughSeveralStepsBackToTheSavedState)
{
    OutputControl* window = openFile(pages);
    ASSERT_TRUE(window);
    const std::shared_ptr<Image> image = window->theImage();
    const QList<std::shared_ptr<BitmapImageRep>> original = pagesOf(window);
    ASSERT_EQ(original.size(), 3);
    EXPECT_FALSE(window->isImageUnsaved());
    QUndoStack* undo = window->pageEditor()->undoStack();

    // Ctrl+R turns the shown page (page 1) clockwise, in place.
    EXPECT_EQ(menu.pageAction(PageEditor::RotateRightCommand)->shortcut(), QKeySequence(QStringLiteral("Ctrl+R")));
    EXPECT_EQ(menu.pageAction(PageEditor::RotateLeftCommand)->shortcut(),
              QKeySequence(QStringLiteral("Ctrl+Shift+R")));
    ASSERT_TRUE(choose(PageEditor::RotateRightCommand));
    EXPECT_EQ(window->theImage(), image);
    QList<std::shared_ptr<BitmapImageRep>> now = pagesOf(window);
    ASSERT_EQ(now.size(), 3);
    EXPECT_TRUE(samePixels(*now[0], *RotateFilter::transformRep(original[0].get(), RotateFilter::RotateRight)));
    EXPECT_EQ(now[0]->size(), original[0]->size().transposed());
    EXPECT_EQ(image->size(), now[0]->size());
    EXPECT_EQ(now[1], original[1]);
    EXPECT_TRUE(window->isImageUnsaved());
    EXPECT_EQ(undo->undoText(), QStringLiteral("Rotate Right"));

    // Every page mirrored, then page 2 turned left.
    menu.allPagesAction()->setChecked(true);
    ASSERT_TRUE(choose(PageEditor::FlipVerticalCommand));
    menu.allPagesAction()->setChecked(false);
    window->scrollView()->showPageNumber(2);
    ASSERT_TRUE(choose(PageEditor::RotateLeftCommand));
    now = pagesOf(window);
    EXPECT_TRUE(samePixels(*now[2], *RotateFilter::transformRep(original[2].get(), RotateFilter::FlipVertical)));
    const auto flipped1 = RotateFilter::transformRep(original[1].get(), RotateFilter::FlipVertical);
    EXPECT_TRUE(samePixels(*now[1], *RotateFilter::transformRep(flipped1.get(), RotateFilter::RotateLeft)));
    EXPECT_EQ(window->displayedPageNumber(), 2);
    EXPECT_EQ(undo->count(), 3);

    // Undone step by step: unsaved until the last step, then saved again, every pixel as it was.
    undo->undo();
    undo->undo();
    EXPECT_TRUE(window->isImageUnsaved());
    undo->undo();
    EXPECT_FALSE(window->isImageUnsaved());
    now = pagesOf(window);
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(samePixels(*now[i], *original[i])) << "page " << i + 1;
        EXPECT_EQ(now[i]->size(), original[i]->size());
    }
    undo->redo();
    EXPECT_TRUE(window->isImageUnsaved());
    EXPECT_TRUE(samePixels(*pagesOf(window)[0], *RotateFilter::transformRep(original[0].get(), RotateFilter::RotateRight)));

    // Saved here: undoing goes away from the saved state, redoing comes back to it.
    SavePanelScript names({dir.filePath(QStringLiteral("turned.tiff"))});
    ASSERT_TRUE(output.saveFileFromWindow(window));
    EXPECT_FALSE(window->isImageUnsaved());
    undo->undo();
    EXPECT_TRUE(window->isImageUnsaved());
    undo->redo();
    EXPECT_FALSE(window->isImageUnsaved());
}

TEST_F(PageEditorTest, AScanNeverSavedStaysUnsavedWhenItsChangesAreUndone)
{
    OutputControl* window = open({pages[0]});
    ASSERT_TRUE(window);
    EXPECT_TRUE(window->isImageUnsaved());
    ASSERT_TRUE(choose(PageEditor::Rotate180Command));
    window->pageEditor()->undoStack()->undo();
    EXPECT_TRUE(window->isImageUnsaved());
    EXPECT_EQ(pagesOf(window)[0]->size(), pages[0]->size());
    // One page: nothing to delete, nowhere to move it, nothing to do on all pages.
    menu.validate();
    EXPECT_FALSE(menu.pageAction(PageEditor::DeletePageCommand)->isEnabled());
    EXPECT_FALSE(menu.pageAction(PageEditor::MoveEarlierCommand)->isEnabled());
    EXPECT_FALSE(menu.pageAction(PageEditor::MoveLaterCommand)->isEnabled());
    EXPECT_FALSE(menu.allPagesAction()->isEnabled());
    EXPECT_TRUE(menu.pageAction(PageEditor::RotateRightCommand)->isEnabled());
    // No image window active: nothing is enabled.
    NotificationCenter::defaultCenter()->postNotificationName(RepOutputControl::activatedNotification, nullptr);
    menu.validate();
    EXPECT_FALSE(menu.pageAction(PageEditor::RotateRightCommand)->isEnabled());
}

TEST_F(PageEditorTest, ReorderedAndDeletedPagesAreSavedInTheOrderShown)
{
    OutputControl* window = open(pages);
    ASSERT_TRUE(window);
    PageListView* list = window->pageEditor()->pageList();
    ASSERT_TRUE(list);
    EXPECT_TRUE(window->pageEditor()->isPageListVisible());
    ASSERT_EQ(list->count(), 3);

    // Page 3 dragged in the list to the top half of page 1: C, A, B.
    const QRect first = list->visualItemRect(list->item(0));
    std::unique_ptr<QMimeData> drag(new QMimeData);
    {
        std::unique_ptr<QMimeData> made(list->model()->mimeData({list->model()->index(2, 0)}));
        ASSERT_TRUE(made);
        drag->setData(PageListView::PageMimeType, made->data(PageListView::PageMimeType));
    }
    const QPoint target(first.center().x(), first.top() + 2);
    dropOn(list, target, drag.get());
    settle();
    QList<std::shared_ptr<BitmapImageRep>> now = pagesOf(window);
    ASSERT_EQ(now.size(), 3);
    EXPECT_EQ(now[0], pages[2]);
    EXPECT_EQ(now[1], pages[0]);
    EXPECT_EQ(now[2], pages[1]);
    EXPECT_EQ(window->displayedPageNumber(), 1);
    EXPECT_EQ(list->currentRow(), 0);
    EXPECT_TRUE(window->isImageUnsaved());

    // A drop from elsewhere moves nothing.
    QMimeData foreign;
    foreign.setData(PageListView::PageMimeType, QByteArrayLiteral("1 0"));
    EXPECT_FALSE(dropOn(list, first.center(), &foreign));
    EXPECT_EQ(window->pageEditor()->undoStack()->count(), 1);

    // Page 2 (A) chosen in the list, moved later (C, B, A), then deleted (C, B).
    list->setCurrentRow(1);
    EXPECT_EQ(window->displayedPageNumber(), 2);
    ASSERT_TRUE(choose(PageEditor::MoveLaterCommand));
    EXPECT_EQ(window->displayedPageNumber(), 3);
    EXPECT_FALSE(menu.pageAction(PageEditor::MoveLaterCommand)->isEnabled());
    ASSERT_TRUE(choose(PageEditor::DeletePageCommand));
    now = pagesOf(window);
    ASSERT_EQ(now.size(), 2);
    EXPECT_EQ(now[0], pages[2]);
    EXPECT_EQ(now[1], pages[1]);
    EXPECT_EQ(window->displayedPageNumber(), 2);
    EXPECT_EQ(list->count(), 2);
    EXPECT_EQ(window->theImage()->size(), pages[2]->size());

    const QString path = dir.filePath(QStringLiteral("reordered.tiff"));
    SavePanelScript names({path});
    ASSERT_TRUE(output.saveFileFromWindow(window));
    const std::unique_ptr<Image> back = Image::imageWithContentsOfFile(path);
    ASSERT_TRUE(back);
    const QList<std::shared_ptr<BitmapImageRep>> read = back->pages();
    ASSERT_EQ(read.size(), 2);
    EXPECT_TRUE(samePixels(*read[0], *pages[2]));
    EXPECT_TRUE(samePixels(*read[1], *pages[1]));
    EXPECT_NEAR(read[0]->size().width(), pages[2]->size().width(), 0.01);

    // Everything undone: A, B, C again.
    while (window->pageEditor()->undoStack()->canUndo())
        window->pageEditor()->undoStack()->undo();
    EXPECT_EQ(pagesOf(window), pages);
    EXPECT_EQ(list->count(), 3);
}

TEST_F(PageEditorTest, UndoingTheDeletionOfAllButOnePageBringsThePageListBack)
{
    OutputControl* window = open({pages[0], pages[1]});
    ASSERT_TRUE(window);
    PageEditor* editor = window->pageEditor();
    editor->setPageListVisible(false);
    ASSERT_TRUE(choose(PageEditor::DeletePageCommand));
    EXPECT_EQ(window->scrollView()->pageNrText(), nullptr); // one page: the page controls are gone
    editor->undoStack()->undo();
    EXPECT_EQ(pagesOf(window).size(), 2);
    EXPECT_TRUE(editor->isPageListVisible());
    editor->pageList()->setCurrentRow(1);
    EXPECT_EQ(window->displayedPageNumber(), 2);
}

TEST_F(PageEditorTest, ThePageListFollowsThePageShownAndCanBeHidden)
{
    OutputControl* window = open(pages);
    ASSERT_TRUE(window);
    PageEditor* editor = window->pageEditor();
    PageListView* list = editor->pageList();
    window->scrollView()->changedPageUpDown(true);
    EXPECT_EQ(list->currentRow(), 1);
    EXPECT_EQ(list->item(2)->text(), QStringLiteral("3"));
    EXPECT_FALSE(list->item(0)->icon().isNull());

    menu.validate();
    EXPECT_TRUE(menu.pageListAction()->isChecked());
    menu.pageListAction()->trigger();
    EXPECT_FALSE(editor->isPageListVisible());
    menu.validate();
    EXPECT_FALSE(menu.pageListAction()->isChecked());
    menu.pageListAction()->trigger();
    EXPECT_TRUE(editor->isPageListVisible());

    // A window of one page starts without it.
    OutputControl* single = open({pages[0]});
    ASSERT_TRUE(single);
    EXPECT_FALSE(single->pageEditor()->isPageListVisible());
    // The image window's Edit menu has Undo and Redo named after the change.
    ASSERT_TRUE(choose(PageEditor::FlipHorizontalCommand));
    QMenu* edit = nullptr;
    for (QAction* item : single->window()->menuBar()->actions())
        if (item->menu() && item->text().contains(QStringLiteral("Edit")))
            edit = item->menu();
    ASSERT_TRUE(edit);
    ASSERT_FALSE(edit->actions().isEmpty());
    EXPECT_EQ(edit->actions().first()->text(), QStringLiteral("Undo Flip Horizontally"));
}

TEST_F(PageEditorTest, StraightenShowsTheMeasuredAngleAndAppliesTheAdjustedOne)
{
    const auto slanted = textPage(QStringLiteral("grey8"), 620, 877, 4.0);
    slanted->setSize(QSizeF(620 * 72.0 / 75, 877 * 72.0 / 75));
    OutputControl* window = open({slanted});
    ASSERT_TRUE(window);

    // Cancelled: nothing changes.
    QString measured;
    double proposed = 0;
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<StraightenDialog*>(QApplication::activeModalWidget());
        ASSERT_TRUE(dialog);
        measured = dialog->measuredText();
        proposed = dialog->angle();
        dialog->reject();
    });
    EXPECT_TRUE(choose(PageEditor::StraightenCommand));
    // "The page's lines slant by 3.98°."
    const QRegularExpressionMatch number = QRegularExpression(QStringLiteral("(-?[0-9]+\\.[0-9]+)°")).match(measured);
    ASSERT_TRUE(number.hasMatch()) << measured.toStdString();
    EXPECT_NEAR(number.captured(1).toDouble(), 4.0, 0.1);
    EXPECT_NEAR(proposed, -4.0, 0.1);
    EXPECT_EQ(window->pageEditor()->undoStack()->count(), 0);
    EXPECT_EQ(pagesOf(window)[0], slanted);

    // Adjusted by a tenth and applied.
    QString direction;
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<StraightenDialog*>(QApplication::activeModalWidget());
        ASSERT_TRUE(dialog);
        auto* field = qobject_cast<QDoubleSpinBox*>(dialog->angleField());
        field->setValue(field->value() + 0.1);
        direction = dialog->directionText();
        qobject_cast<QPushButton*>(dialog->okButton())->click();
    });
    EXPECT_TRUE(choose(PageEditor::StraightenCommand));
    EXPECT_EQ(direction, QStringLiteral("clockwise"));
    const std::shared_ptr<BitmapImageRep> straight = pagesOf(window)[0];
    ASSERT_NE(straight, slanted);
    EXPECT_EQ(straight->size(), slanted->size());
    const std::optional<double> after = PageStraightener().measureSlant(straight.get());
    ASSERT_TRUE(after);
    EXPECT_NEAR(*after, 0.1, 0.1);
    EXPECT_EQ(window->pageEditor()->undoStack()->undoText(), QStringLiteral("Straighten"));
    window->pageEditor()->undoStack()->undo();
    EXPECT_EQ(pagesOf(window)[0], slanted);
}

TEST_F(PageEditorTest, StoppedWorkOnLargePagesLeavesThemAsTheyWere)
{
    // Two colour pages of 36 MB: together large enough for the progress panel.
    QList<std::shared_ptr<BitmapImageRep>> large;
    for (const int fill : {77, 99}) {
        auto rep = BitmapImageRep::create(4000, 3000, 8, 3, false, false, NSCalibratedRGBColorSpace);
        ASSERT_TRUE(rep);
        std::memset(rep->bitmapData(), fill, size_t(rep->totalBytes()));
        large.append(rep);
    }
    OutputControl* window = open(large);
    ASSERT_TRUE(window);
    PageEditor* editor = window->pageEditor();
    BarController::setPollInterval(0);
    const quint64 shown = AlertPanel::shownAlertCount();
    const auto pressStop = [window] {
        // The space bar, pressed once the work has started, is the progress panel's Stop.
        QCoreApplication::postEvent(window->window(), new QKeyEvent(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier,
                                                                    QStringLiteral(" ")));
    };

    pressStop();
    EXPECT_FALSE(editor->transform(RotateFilter::RotateRight, true));
    pressStop();
    EXPECT_FALSE(editor->straightenPage(0, 5.0));
    settle();
    EXPECT_EQ(pagesOf(window), large);
    EXPECT_EQ(editor->undoStack()->count(), 0);
    EXPECT_TRUE(AlertPanel::alertsShownSince(shown).isEmpty());
    EXPECT_FALSE(editor->barController()->isRunning());

    // Not stopped, the turn of both pages goes through.
    EXPECT_TRUE(editor->transform(RotateFilter::RotateRight, true));
    EXPECT_EQ(pagesOf(window)[1]->pixelsWide(), 3000);
    EXPECT_EQ(editor->undoStack()->count(), 1);
    BarController::setPollInterval(2000);
}

} // namespace
