/*
 * Swaps the image between two recorded page lists through PageEditor::setPages(), each with its
 * own page to show, so undoing restores a state instead of working a change out backwards.
 */
#include "app/output/PageListCommand.h"

#include "app/output/PageEditor.h"
#include "platform/image/BitmapImageRep.h"

PageListCommand::PageListCommand(PageEditor* editor, QList<std::shared_ptr<BitmapImageRep>> before, int shownBefore,
                                 QList<std::shared_ptr<BitmapImageRep>> after, int shownAfter, const QString& text)
    : QUndoCommand(text)
    , m_editor(editor)
    , m_before(std::move(before))
    , m_after(std::move(after))
    , m_shownBefore(shownBefore)
    , m_shownAfter(shownAfter)
{
}

PageListCommand::~PageListCommand() = default;

void PageListCommand::undo()
{
    m_editor->setPages(m_before, m_shownBefore);
}

// Also runs when the command is pushed, which makes the change the first time.
void PageListCommand::redo()
{
    m_editor->setPages(m_after, m_shownAfter);
}
