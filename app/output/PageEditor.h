#pragma once

#include "app/filter/RotateFilter.h"
#include "app/output/PageListView.h"

#include <QDockWidget>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QUndoStack>
#include <memory>
#include <optional>

class BarController;
class BitmapImageRep;
class OutputControl;
class QMainWindow;

// The page tools of one image window: turning and mirroring the shown page or every page,
// deleting the shown page, moving pages, straightening a slanted page, and the page list beside
// the image. Every change goes through the window's undo stack (Edit ▸ Undo and Redo) and is made
// in place: the window's image keeps its identity, its pages change. The window counts as unsaved
// after a change and as saved again when undone back to where it was last saved.
//
// Work on large pages shows the progress panel; a change the user stops leaves the pages as they
// were. Owned by the window's controller; main thread only.
class PageEditor : public QObject {
    Q_OBJECT
public:
    enum Command {
        RotateRightCommand,
        RotateLeftCommand,
        Rotate180Command,
        FlipHorizontalCommand,
        FlipVerticalCommand,
        DeletePageCommand,
        MoveEarlierCommand,
        MoveLaterCommand,
        StraightenCommand,
    };
    // Work on more bytes of pages than this shows the progress panel: turns and mirrors only move
    // bytes, straightening interpolates every sample.
    static constexpr qint64 ProgressBytes = qint64(48) << 20;
    static constexpr qint64 StraightenProgressBytes = qint64(16) << 20;

    explicit PageEditor(OutputControl* control);
    ~PageEditor() override;

    QUndoStack* undoStack() { return &m_undoStack; }
    // Whether the command can be carried out now (a page to delete, somewhere to move it...).
    bool canPerform(Command command) const;

    // The shown page (or every page) transformed; false when stopped, or (with an alert) when the
    // memory ran out.
    bool transform(RotateFilter::Transform transform, bool allPages);
    // False for the only page.
    bool deleteShownPage();
    // One place earlier (delta −1) or later (+1).
    bool moveShownPage(int delta);
    bool movePage(int from, int to);
    // Measures the shown page and lets the user confirm or adjust the angle; false when cancelled.
    bool straightenShownPage();
    // Turns page index by degrees (counter-clockwise positive) in place.
    bool straightenPage(int index, double degrees);

    // The pages, page 1 first, and the shown one (0-based).
    QList<std::shared_ptr<BitmapImageRep>> pages() const;
    int shownIndex() const;
    // Puts pages into the image and shows page `shown`: the commands' way to change the image.
    void setPages(const QList<std::shared_ptr<BitmapImageRep>>& pages, int shown);
    // pages with those at indices transformed; nothing when stoppable and the user stopped, or
    // (with an alert) when the memory ran out.
    std::optional<QList<std::shared_ptr<BitmapImageRep>>>
    transformedPages(const QList<std::shared_ptr<BitmapImageRep>>& pages, const QList<int>& indices,
                     RotateFilter::Transform transform, bool stoppable);

    // The image was saved (or read from a file) as it is now.
    void markSaved();
    // Undone or redone back to where it was saved.
    bool isAtSavedState() const;

    // The page list, docked at the window's side; shown at first for images of several pages.
    void installPageList(QMainWindow* window);
    QDockWidget* pageListDock() const { return m_dock; }
    PageListView* pageList() const { return m_list; }
    void setPageListVisible(bool visible);
    bool isPageListVisible() const;
    // The page shown follows the list, and the list the page shown.
    void showPage(int index);
    void pageWasShown(int pageNumber);

    // The progress panel of long work; made on first use.
    BarController* barController();

Q_SIGNALS:
    // The undo stack moved: the saved state may have changed.
    void savedStateChanged();
    void pageListVisibilityChanged(bool visible);

private:
    bool startProgress(qint64 bytes, qint64 threshold, const QString& title, bool stoppable);
    void endProgress(bool shown);
    static bool otherWorkRuns();
    static void tellNoMemory(const QString& message);

    OutputControl* m_control;
    QUndoStack m_undoStack;
    std::unique_ptr<BarController> m_bar;
    QPointer<QDockWidget> m_dock;
    QPointer<PageListView> m_list;
    // Whether the undo stack's clean state is the saved file.
    bool m_cleanIsSaved = false;
};
