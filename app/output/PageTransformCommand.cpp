/*
 * Applies a page transform through the editor and undoes it with the inverse one, each time
 * working from the pages the editor holds at that moment. This needs undo and redo to alternate
 * strictly, as a QUndoStack runs them: the inverse fits only pages the transform was applied to.
 */
#include "app/output/PageTransformCommand.h"

#include "app/output/PageEditor.h"
#include "platform/image/BitmapImageRep.h"

PageTransformCommand::PageTransformCommand(PageEditor* editor, RotateFilter::Transform transform, QList<int> indices,
                                           QList<std::shared_ptr<BitmapImageRep>> transformedPages, int shown,
                                           const QString& text)
    : QUndoCommand(text)
    , m_editor(editor)
    , m_transform(transform)
    , m_indices(std::move(indices))
    , m_firstPages(std::move(transformedPages))
    , m_shown(shown)
{
}

PageTransformCommand::~PageTransformCommand() = default;

void PageTransformCommand::undo()
{
    apply(RotateFilter::inverse(m_transform));
}

void PageTransformCommand::redo()
{
    if (!m_firstPages.isEmpty()) {
        m_editor->setPages(m_firstPages, m_shown);
        // Clearing the list releases the command's hold on the pages and marks the first redo as
        // done, so every later one computes.
        m_firstPages.clear();
        return;
    }
    apply(m_transform);
}

void PageTransformCommand::apply(RotateFilter::Transform transform)
{
    // Undo and redo cannot be refused: without memory for the pages they stay as they are, and
    // the user has been told.
    if (const auto pages = m_editor->transformedPages(m_editor->pages(), m_indices, transform, false))
        m_editor->setPages(*pages, m_shown);
}
