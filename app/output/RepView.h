#pragma once

#include "platform/ui/View.h"

#include <QImage>
#include <QList>
#include <QRect>
#include <QSizeF>
#include <QStringList>
#include <memory>
#include <optional>

class BitmapImageRep;
class Image;
class Pasteboard;
class QPrinter;
class RepWindowDelegate;

// Shows one page of an image at the window's zoom. The pages are the image's bitmap
// representations, page 1 first; the view's frame is always the shown page's size at 100 %
// (orginalImageSize) times the zoom factor. Without a page (no image, an image without bitmaps,
// a page index past the last page) it shows light grey.
//
// Drawing goes through a cache of the zoomed page: it is rendered when the page, the zoom or the
// view's size changes, and every redraw copies the exposed rectangle out of it. The cache holds the
// visible part of the view plus a margin of CacheMargin units on each side, not the whole zoomed
// page: at high zooms a scan's whole zoomed page would need gigabytes, while the visible part costs
// the same at any zoom. Scrolling beyond the margin renders the newly visible part. Pages are
// reduced with a box filter of at most MaximumSamplesPerAxis² source pixels per screen pixel.
//
// It prints every page at 100 %, copies the shown page (or the selected part of it) to a
// pasteboard as TIFF, and serves the Services menu with it.
class RepView : public View {
    Q_OBJECT
public:
    // Height of the window's info line, which the good window size leaves room for.
    static constexpr float InfoTextHeight = 19.0f;
    // The cache reaches this many units beyond the visible part on every side.
    static constexpr int CacheMargin = 128;
    // Source pixels sampled per axis for one cache pixel when a page is reduced.
    static constexpr int MaximumSamplesPerAxis = 4;

    explicit RepView(QWidget* parent = nullptr);
    ~RepView() override;

    // Takes the image's pages and shows page 1; the frame becomes its size at 100 %, whatever the
    // zoom (the scroll view applies the zoom again). A null image, or one without bitmaps, shows
    // no page. Also measures the window's decoration for getGoodWindowSize().
    void setTheImage(const std::shared_ptr<Image>& image);
    // Shows the page at index (0-based) at the current zoom; an index outside the pages shows
    // light grey.
    void setRepNr(int index);
    int repCount() const;
    std::shared_ptr<BitmapImageRep> currentRep() const { return m_currentRep; }

    // Zooms to factor (1.0 = 100 %); ignored without a page or for a factor that is not positive.
    void scale(float factor);
    float scaleFactor() const { return m_currentScale; }
    QSizeF orginalImageSize() const { return m_orgSize; }

    void setImageInfoEnabled(bool on);
    // The window frame size that shows the whole zoomed page: the view's size plus the enclosing
    // scroll area's scroll bars, the window's decoration, one unit and the info line when shown.
    QSizeF getGoodWindowSize() const;

    // Shows the print dialog and prints every page chosen at 100 %.
    void print(QObject* sender);
    void printImage(QObject* sender);
    // Prints the printer's page range (all pages unless it names one), one printer page per image
    // page. Every page is drawn into the bounds of the shown page at 100 % (1 unit = 1 point),
    // from the top-left corner of the printable area, reduced to fit it when larger. The zoom is
    // left alone. False when there is no page or the printer could not print.
    bool printToPrinter(QPrinter& printer);
    // Always true: first 1, last the page count (1 for a single page or none).
    bool knowsPagesFirstLast(int& first, int& last) const;
    // For page (1-based) of the pages: makes it the page printed next and answers the rectangle
    // printed, the shown page's bounds at 100 %; the zero rectangle for any other number.
    QRectF rectForPage(int page);
    int printingPageNr() const { return m_printingPageNr; }

    // The view for a service that is sent TIFF and returns nothing; null otherwise (the view
    // never takes data back).
    QObject* validRequestorForSendTypeReturnType(const QString& sendType, const QString& returnType);
    // Puts the shown page, or its part the window's delegate has selected, on pboard as TIFF.
    // False when TIFF is not among types, there is no page, or it could not be put there.
    bool writeSelectionToPasteboardTypes(Pasteboard& pboard, const QStringList& types);
    // writeSelectionToPasteboardTypes() with the general pasteboard; a beep when it fails.
    void copy(QObject* sender);
    void saveAs(QObject* sender);
    // Selecting all removes the selection: no selection stands for the whole page.
    void selectAll(QObject* sender);

    // The delegate of the RepWindow the view lies in; null when none.
    RepWindowDelegate* windowDelegate() const;

    // The part of the view the cache holds (Qt's widget coordinates), its memory, and how often it
    // was rendered: for tests and benchmarks.
    QRect cachedRect() const { return m_cacheRect; }
    qsizetype cacheBytes() const { return m_cache.sizeInBytes(); }
    int cacheRenderCount() const { return m_cacheRenderCount; }

protected:
    void drawRect(QPainter& painter, const QRectF& rect) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void scaleTo(float factor);
    // Renders the cache when it is dirty or does not hold `exposed` (widget coordinates).
    void updateCache(const QRect& exposed);
    void renderCache(const QRect& area);

    QSizeF m_orgSize;
    bool m_updateCache = true;
    float m_currentScale = 1.0f;
    float m_windowDeltaWidth = 0;
    float m_windowDeltaHeight = 0;
    float m_infoTextHeight = InfoTextHeight;
    int m_printingPageNr = 0;
    std::shared_ptr<BitmapImageRep> m_currentRep;
    std::optional<QList<std::shared_ptr<BitmapImageRep>>> m_bitmapRepList;

    QImage m_cache; // the zoomed page over m_cacheRect, in device pixels
    QRect m_cacheRect;
    int m_cacheRenderCount = 0;
};
