/*
 * Builds a complete new page list for each change to a window's image and only then pushes a
 * command on the undo stack. Pushing runs the command's redo() at once, and for deleting, moving
 * and straightening that leads back into setPages(), which swaps the list into the image,
 * refreshes the page list beside it and informs the controller. A step that fails or is stopped
 * before the push therefore leaves image and history as they were. Long work reports to one shared
 * progress panel, between startProgress() and endProgress(). The shown page is not stored here but
 * asked from the controller.
 */
#include "app/output/PageEditor.h"

#include "app/filter/PageStraightener.h"
#include "app/foundation/BarController.h"
#include "app/output/OutputControl.h"
#include "app/output/PageListCommand.h"
#include "app/output/PageListView.h"
#include "app/output/PageTransformCommand.h"
#include "app/output/RepWindow.h"
#include "app/output/StraightenDialog.h"
#include "platform/app/AlertPanel.h"
#include "platform/app/Application.h"
#include "platform/bundle/Bundle.h"
#include "platform/image/BitmapImageRep.h"
#include "platform/image/Image.h"

#include <QDockWidget>
#include <QMainWindow>
#include <cmath>

namespace {

const QString pageListName = QStringLiteral("pageListDock");

// The text serves twice: as the title of the progress panel and as the name of the undo step.
QString commandText(RotateFilter::Transform transform)
{
    switch (transform) {
    case RotateFilter::RotateRight:
        return Bundle::localizedString(QStringLiteral("Rotate Right"));
    case RotateFilter::RotateLeft:
        return Bundle::localizedString(QStringLiteral("Rotate Left"));
    case RotateFilter::Rotate180:
        return Bundle::localizedString(QStringLiteral("Rotate 180°"));
    case RotateFilter::FlipHorizontal:
        return Bundle::localizedString(QStringLiteral("Flip Horizontally"));
    case RotateFilter::FlipVertical:
        return Bundle::localizedString(QStringLiteral("Flip Vertically"));
    }
    // The switch has no default, so a compiler that warns about unhandled enum values points out a
    // transform added later.
    return QString();
}

qint64 bytesOf(const QList<std::shared_ptr<BitmapImageRep>>& pages, const QList<int>& indices)
{
    qint64 bytes = 0;
    for (const int i : indices)
        bytes += pages.at(i)->totalBytes();
    return bytes;
}

} // namespace

PageEditor::PageEditor(OutputControl* control) : m_control(control)
{
    // Both signals are needed: setClean() leaves the index where it is, and a second change after
    // a first leaves the clean flag as it is. A step across the clean position sends both, so
    // listeners may be called twice.
    connect(&m_undoStack, &QUndoStack::indexChanged, this, &PageEditor::savedStateChanged);
    connect(&m_undoStack, &QUndoStack::cleanChanged, this, &PageEditor::savedStateChanged);
}

PageEditor::~PageEditor()
{
    // The commands refer to this editor; they go first.
    m_undoStack.clear();
}

QList<std::shared_ptr<BitmapImageRep>> PageEditor::pages() const
{
    const std::shared_ptr<Image> image = m_control->theImage();
    return image ? image->pages() : QList<std::shared_ptr<BitmapImageRep>>();
}

// Gives an index that fits the list: number 5 with 3 pages gives 2. Without pages it gives 0,
// which is no valid index, so callers must rule out an empty list before using it.
int PageEditor::shownIndex() const
{
    const int count = int(pages().size());
    return std::clamp(m_control->displayedPageNumber() - 1, 0, std::max(count - 1, 0));
}

bool PageEditor::canPerform(Command command) const
{
    const int count = int(pages().size());
    if (count == 0)
        return false;
    const int shown = shownIndex();
    switch (command) {
    case DeletePageCommand:
        // The only page must stay: setPages() ignores an empty list, so the deletion would stand
        // in the history without having happened.
        return count > 1;
    case MoveEarlierCommand:
        return shown > 0;
    case MoveLaterCommand:
        return shown + 1 < count;
    case StraightenCommand:
        return pages().at(shown)->colorSamples() > 0;
    default:
        return true;
    }
}

// While the application has a modal window, the editing methods refuse to start, so that one
// change does not begin in the middle of another.
bool PageEditor::otherWorkRuns()
{
    Application* app = Application::shared();
    return app && app->modalWindow();
}

void PageEditor::tellNoMemory(const QString& message)
{
    AlertPanel::run(Application::processName(), message, Bundle::localizedString(QStringLiteral("OK")));
}

BarController* PageEditor::barController()
{
    if (!m_bar)
        m_bar = std::make_unique<BarController>();
    return m_bar.get();
}

// Returns whether the panel was put up; the caller hands that to endProgress(), so short work
// leaves the panel alone. Reaching the threshold is enough: 16 pages of 3 MiB make exactly the 48
// MiB of ProgressBytes and show it.
bool PageEditor::startProgress(qint64 bytes, qint64 threshold, const QString& title, bool stoppable)
{
    if (bytes < threshold)
        return false;
    BarController* bar = barController();
    bar->setTitle(title);
    bar->setStopEnabled(stoppable);
    bar->startBar();
    return true;
}

void PageEditor::endProgress(bool shown)
{
    if (shown && m_bar) {
        m_bar->stopBar();
        // The panel is kept and handed out by barController(), so the stop button goes back to
        // enabled after work that could not be stopped.
        m_bar->setStopEnabled(true);
    }
}

// Works on a copy of the list: pages outside indices stay shared with the original, and an early
// return just drops the pages turned so far. The indices must lie within pages.
std::optional<QList<std::shared_ptr<BitmapImageRep>>>
PageEditor::transformedPages(const QList<std::shared_ptr<BitmapImageRep>>& pages, const QList<int>& indices,
                             RotateFilter::Transform transform, bool stoppable)
{
    QList<std::shared_ptr<BitmapImageRep>> result = pages;
    const bool shown = startProgress(bytesOf(pages, indices), ProgressBytes, commandText(transform), stoppable);
    for (int n = 0; n < indices.size(); ++n) {
        const int i = indices.at(n);
        std::shared_ptr<BitmapImageRep> turned = RotateFilter::transformRep(pages.at(i).get(), transform);
        if (!turned) {
            // The panel is taken down before the alert opens. The message counts from 1, so index
            // 2 is named page 3.
            endProgress(shown);
            tellNoMemory(AlertPanel::formatMessage(
                Bundle::localizedString(QStringLiteral("Not enough memory to turn page %d.")), {i + 1}));
            return std::nullopt;
        }
        result[i] = std::move(turned);
        if (shown) {
            m_bar->setFloatValue(float(n + 1) / float(indices.size()));
            // A stop is looked at between pages only, and not after the last one, when it would
            // throw away a finished result.
            if (stoppable && n + 1 < indices.size() && m_bar->isRunning() && m_bar->hasStopped()) {
                endProgress(shown);
                return std::nullopt;
            }
        }
    }
    endProgress(shown);
    return result;
}

bool PageEditor::transform(RotateFilter::Transform transform, bool allPages)
{
    const QList<std::shared_ptr<BitmapImageRep>> current = pages();
    if (current.isEmpty() || otherWorkRuns())
        return false;
    const int shown = shownIndex();
    QList<int> indices;
    if (allPages)
        for (int i = 0; i < current.size(); ++i)
            indices.append(i);
    else
        indices.append(shown);
    std::optional<QList<std::shared_ptr<BitmapImageRep>>> turned =
        transformedPages(current, indices, transform, true);
    if (!turned)
        return false;
    QString text = commandText(transform);
    // For an image of one page the suffix would say nothing, so the plain name stays.
    if (allPages && current.size() > 1)
        text = AlertPanel::formatMessage(Bundle::localizedString(QStringLiteral("%@ (All Pages)")), {text});
    // The stack takes ownership of the command.
    m_undoStack.push(new PageTransformCommand(this, transform, indices, std::move(*turned), shown, text));
    return true;
}

bool PageEditor::deleteShownPage()
{
    if (!canPerform(DeletePageCommand) || otherWorkRuns())
        return false;
    const QList<std::shared_ptr<BitmapImageRep>> before = pages();
    const int shown = shownIndex();
    QList<std::shared_ptr<BitmapImageRep>> after = before;
    after.removeAt(shown);
    // The page that slides into the gap is shown, or the new last page: deleting index 2 of 3
    // gives min(2, 1) = 1, deleting index 0 gives 0. Undo shows the restored page again.
    m_undoStack.push(new PageListCommand(this, before, shown, after, std::min(shown, int(after.size()) - 1),
                                           Bundle::localizedString(QStringLiteral("Delete Page"))));
    return true;
}

// The target may lie outside the list, as −1 does for the first page and delta −1; movePage()
// turns that down.
bool PageEditor::moveShownPage(int delta)
{
    const int shown = shownIndex();
    return movePage(shown, shown + delta);
}

// The target is the place the page has after the move: moving 0 to 2 turns A B C into B C A. A
// move to its own place is refused, as it would leave an undo step that changes nothing.
bool PageEditor::movePage(int from, int to)
{
    const QList<std::shared_ptr<BitmapImageRep>> before = pages();
    if (from < 0 || from >= before.size() || to < 0 || to >= before.size() || from == to || otherWorkRuns())
        return false;
    QList<std::shared_ptr<BitmapImageRep>> after = before;
    after.move(from, to);
    // Redo shows the moved page at its new place, even if another page was on show; undo goes back
    // to that other page.
    m_undoStack.push(new PageListCommand(this, before, shownIndex(), after, to,
                                           Bundle::localizedString(QStringLiteral("Move Page"))));
    return true;
}

bool PageEditor::straightenShownPage()
{
    if (!canPerform(StraightenCommand) || otherWorkRuns())
        return false;
    const int index = shownIndex();
    // Holding the page here keeps it alive while the panel and the dialog are up.
    const std::shared_ptr<BitmapImageRep> page = pages().at(index);
    PageStraightener straightener;
    const bool shown = startProgress(page->totalBytes(), StraightenProgressBytes,
                                     Bundle::localizedString(QStringLiteral("Measuring the slant")), true);
    if (shown)
        straightener.setBarController(m_bar.get());
    const std::optional<double> slant = straightener.measureSlant(page.get());
    endProgress(shown);
    // A stop ends the command, whereas a missing slant does not: the dialog still opens and the
    // user can set the angle.
    if (straightener.wasStopped())
        return false;

    StraightenDialog dialog(m_control->window());
    dialog.setPage(page.get());
    dialog.setMeasuredSlant(slant);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    // straightenPage() checks for a modal window again, so it is called only after the panel is
    // down and exec() has returned.
    return straightenPage(index, dialog.angle());
}

bool PageEditor::straightenPage(int index, double degrees)
{
    const QList<std::shared_ptr<BitmapImageRep>> before = pages();
    // NaN has to be caught here, since the comparison with the smallest angle below is false for
    // it and would let it through.
    if (index < 0 || index >= before.size() || !std::isfinite(degrees) || otherWorkRuns())
        return false;
    if (std::abs(degrees) < PageStraightener::SmallestCorrection / 10)
        return false; // no turn: nothing to undo either
    PageStraightener straightener;
    const bool shown = startProgress(before.at(index)->totalBytes(), StraightenProgressBytes,
                                     Bundle::localizedString(QStringLiteral("Straighten")), true);
    if (shown)
        straightener.setBarController(m_bar.get());
    std::shared_ptr<BitmapImageRep> straight = straightener.rotateRep(before.at(index).get(), degrees);
    endProgress(shown);
    // Null stands for a stop as well as for a lack of memory, and only the second calls for an
    // alert.
    if (!straight) {
        if (!straightener.wasStopped())
            tellNoMemory(AlertPanel::formatMessage(
                Bundle::localizedString(QStringLiteral("Not enough memory to straighten page %d.")), {index + 1}));
        return false;
    }
    QList<std::shared_ptr<BitmapImageRep>> after = before;
    after[index] = std::move(straight);
    // The straightened page is shown after undo as well as after redo, even if it was not the page
    // on show before.
    m_undoStack.push(new PageListCommand(this, before, index, after, index,
                                           Bundle::localizedString(QStringLiteral("Straighten"))));
    return true;
}

// Records nothing for undo, so a call from outside a command would leave the lists kept by the
// commands out of step with the image. An empty list is refused before the old pages are taken
// out.
void PageEditor::setPages(const QList<std::shared_ptr<BitmapImageRep>>& newPages, int shown)
{
    const std::shared_ptr<Image> image = m_control->theImage();
    if (!image || newPages.isEmpty())
        return;
    // Pages that stay are taken out too and added again below, so that they follow the order of
    // newPages, which keeps them alive in between.
    for (const std::shared_ptr<BitmapImageRep>& page : image->pages())
        image->removeRepresentation(page.get());
    for (const std::shared_ptr<BitmapImageRep>& page : newPages)
        image->addRepresentation(page);
    // The image's size is that of its page 1, as when it was read.
    image->setSize(newPages.constFirst()->size());
    shown = std::clamp(shown, 0, int(newPages.size()) - 1);
    // The list gets its new rows before the controller hears of the change, so a pageWasShown()
    // sent in response finds the right rows.
    if (m_list)
        m_list->setPages(newPages, shown);
    m_control->pagesDidChange(shown);
}

void PageEditor::markSaved()
{
    // First the flag: setClean() tells the window at once.
    m_cleanIsSaved = true;
    m_undoStack.setClean();
}

// A fresh stack is clean too, though its image may never have been saved; the flag tells the two
// apart. A new change made after undoing past the saved position discards that position, and no
// undo leads back to it.
bool PageEditor::isAtSavedState() const
{
    return m_cleanIsSaved && m_undoStack.isClean();
}

void PageEditor::installPageList(QMainWindow* window)
{
    // The window owns the dock and the dock owns the list. The guarded pointers become null when
    // these are deleted, and until then a second call does nothing.
    if (!window || m_dock)
        return;
    auto* dock = new QDockWidget(Bundle::localizedString(QStringLiteral("Pages")), window);
    dock->setObjectName(pageListName);
    dock->setFeatures(QDockWidget::DockWidgetClosable);
    dock->setAllowedAreas(Qt::LeftDockWidgetArea | Qt::RightDockWidgetArea);
    auto* list = new PageListView(dock);
    dock->setWidget(list);
    window->addDockWidget(Qt::LeftDockWidgetArea, dock);
    m_dock = dock;
    m_list = list;
    list->setPages(pages(), shownIndex());
    connect(list, &PageListView::pageChosen, this, &PageEditor::showPage);
    connect(list, &PageListView::pageMoveRequested, this, [this](int from, int to) { movePage(from, to); });
    // Connected before setVisible() below, so a change made there is passed on as well.
    connect(dock, &QDockWidget::visibilityChanged, this, &PageEditor::pageListVisibilityChanged);
    dock->setVisible(pages().size() > 1);
}

void PageEditor::setPageListVisible(bool visible)
{
    if (m_dock)
        m_dock->setVisible(visible);
}

bool PageEditor::isPageListVisible() const
{
    // isHidden() asks about the dock itself; isVisible() would also be false while merely the
    // window is not on screen.
    return m_dock && !m_dock->isHidden();
}

void PageEditor::showPage(int index)
{
    if (index >= 0 && index < pages().size() && index != shownIndex())
        m_control->showPage(index);
}

// Page numbers start at 1, rows at 0. setShownPage() sends no pageChosen, so this does not run
// back into showPage().
void PageEditor::pageWasShown(int pageNumber)
{
    if (m_list)
        m_list->setShownPage(pageNumber - 1);
}
