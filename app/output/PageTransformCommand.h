#pragma once

#include "app/filter/RotateFilter.h"

#include <QList>
#include <QUndoCommand>
#include <memory>

class BitmapImageRep;
class PageEditor;

// Turning or mirroring pages, undone by the inverse transform: both are lossless, so the undo
// history keeps no copies of the pages. The first redo installs the pages the command was made
// with, already transformed.
class PageTransformCommand : public QUndoCommand {
public:
    PageTransformCommand(PageEditor* editor, RotateFilter::Transform transform, QList<int> indices,
                         QList<std::shared_ptr<BitmapImageRep>> transformedPages, int shown, const QString& text);
    ~PageTransformCommand() override;

    void undo() override;
    void redo() override;

private:
    void apply(RotateFilter::Transform transform);

    PageEditor* m_editor;
    RotateFilter::Transform m_transform;
    QList<int> m_indices;
    QList<std::shared_ptr<BitmapImageRep>> m_firstPages;
    int m_shown;
};
