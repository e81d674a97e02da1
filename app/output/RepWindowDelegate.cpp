/*
 * Supplies the neutral answers for callbacks a delegate does not override: null, false, an empty
 * rectangle or no action.
 */
#include "app/output/RepWindowDelegate.h"

RepWindowDelegate::~RepWindowDelegate() = default;

RepView* RepWindowDelegate::theView() const
{
    return nullptr;
}

bool RepWindowDelegate::hasSelection() const
{
    return false;
}

QRectF RepWindowDelegate::selectionRect() const
{
    return {};
}

bool RepWindowDelegate::saveImage()
{
    return false;
}

void RepWindowDelegate::saveImageAs(QObject*) {}

void RepWindowDelegate::resetSelectionToAll() {}

void RepWindowDelegate::windowDidBecomeMain() {}

void RepWindowDelegate::windowDidClose(RepWindow*) {}

QSizeF RepWindowDelegate::windowWillResizeToSize(RepWindow*, QSizeF proposedFrameSize, Qt::KeyboardModifiers)
{
    // Handing the size back unchanged makes RepWindow find its target equal to its frame, so it
    // does not resize.
    return proposedFrameSize;
}

void RepWindowDelegate::changedCustomScalefactorTo(int) {}

void RepWindowDelegate::changedScalefactorTo(float) {}
