#pragma once

#include <QRectF>
#include <QSizeF>
#include <Qt>

class QObject;
class RepView;
class RepWindow;

// What an image window, its view and its scroll view ask of the window's controller. Every
// function has a harmless default, so a delegate overrides only what it answers.
//
// Rectangles and sizes given to and taken from the delegate: selections in image coordinates
// (points at 100 % zoom, origin at the page's bottom-left), window sizes as frame sizes (the
// window with its decoration).
class RepWindowDelegate {
public:
    virtual ~RepWindowDelegate();

    // The image view of the window; null by default.
    virtual RepView* theView() const;
    // Whether a selection exists, and where; copying takes only the selected part then.
    virtual bool hasSelection() const;
    virtual QRectF selectionRect() const;

    // Saves the window's image; false (the default) when it was not saved, so the close check
    // keeps the window open.
    virtual bool saveImage();
    virtual void saveImageAs(QObject* sender);
    virtual void resetSelectionToAll();

    virtual void windowDidBecomeMain();
    // The window has passed its close check and closes. The window is still alive: a delegate that
    // drops it must do so with deleteLater(), never delete it from here.
    virtual void windowDidClose(RepWindow* window);
    // The frame size a user's resize should end at; the proposed size by default. `held`: the
    // keyboard modifiers held when the resize ended.
    virtual QSizeF windowWillResizeToSize(RepWindow* window, QSizeF proposedFrameSize,
                                          Qt::KeyboardModifiers held);

    // The custom zoom (the per cent of the custom zoom item) changed.
    virtual void changedCustomScalefactorTo(int percent);
    // The image view was zoomed to factor (1.0 = 100 %).
    virtual void changedScalefactorTo(float factor);
};
