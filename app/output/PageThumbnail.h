#pragma once

#include <QImage>
#include <QSize>

class BitmapImageRep;

// Small pictures of pages for the page list and the straighten dialog. The page is first brought
// down with the down-sizing primitive (nearest pixels, cheap at any page size) to twice the
// picture's size, then smoothed down to it, which keeps thin lines of text visible.
class PageThumbnail {
public:
    PageThumbnail() = delete;

    // page fitted into box (device-independent pixels), keeping its proportions by its size in
    // points; a null image for a null page.
    static QImage forPage(const BitmapImageRep* page, QSize box);
};
