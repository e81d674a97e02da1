#pragma once

// Told by a RectSelectView about changes of its selection. Every function does nothing by
// default. None carries the rectangle: the delegate reads it with RectSelectView::getSelectedRect().
class RectSelectViewDelegate {
public:
    virtual ~RectSelectViewDelegate();

    // The selection moved or changed its size; sent for every mouse event of a drag.
    virtual void selectionHasChanged();
    // A drag ended with a selection of non-zero width and height.
    virtual void selectionDidEnd();
    // A drag ended with an empty rectangle (a plain click): there is no selection any more.
    virtual void selectionHasCleared();
};
