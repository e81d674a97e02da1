#pragma once

#include <QList>
#include <QUndoCommand>
#include <memory>

class BitmapImageRep;
class PageEditor;

// A change of the page list itself: deleting, moving or replacing a page (straightening). The
// command keeps both lists; they share the pages, so only a deleted or replaced page costs memory,
// and only as long as the command can bring it back.
class PageListCommand : public QUndoCommand {
public:
    PageListCommand(PageEditor* editor, QList<std::shared_ptr<BitmapImageRep>> before, int shownBefore,
                    QList<std::shared_ptr<BitmapImageRep>> after, int shownAfter, const QString& text);
    ~PageListCommand() override;

    void undo() override;
    void redo() override;

private:
    PageEditor* m_editor;
    QList<std::shared_ptr<BitmapImageRep>> m_before;
    QList<std::shared_ptr<BitmapImageRep>> m_after;
    int m_shownBefore;
    int m_shownAfter;
};
