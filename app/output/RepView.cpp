/*
 * Shows one page of a bitmap image at a chosen zoom, and prints or copies it. Choosing an image or
 * page sets the current rep and its unscaled size, and the zoom is expressed purely as the
 * widget's size, from which rendering derives its scale. Changes of page or size mark the cache
 * stale; the next paint then renders the visible part plus a margin into m_cache and copies the
 * exposed piece from there. Common sample formats are averaged straight from the bitmap's bytes,
 * for large areas on several threads, and the others go through the rep's own drawing.
 */
#include "app/output/RepView.h"

#include "app/filter/CropFilter.h"
#include "app/foundation/GeneralMethods.h"
#include "app/output/RepWindow.h"
#include "app/output/RepWindowDelegate.h"
#include "platform/app/AlertPanel.h"
#include "platform/app/Application.h"
#include "platform/bundle/Bundle.h"
#include "platform/image/BitmapImageRep.h"
#include "platform/image/ColorSpaceNames.h"
#include "platform/image/Image.h"
#include "platform/pasteboard/Pasteboard.h"

#include <QAbstractScrollArea>
#include <QMainWindow>
#include <QPageLayout>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QResizeEvent>
#include <QStyle>
#include <QThread>
#include <QThreadPool>
#include <QtDebug>
#include <algorithm>
#include <cmath>
#include <latch>
#include <vector>

namespace {

constexpr qreal PointsPerInch = 72.0;
constexpr int MaximumSample = 255;

QColor backgroundColor()
{
    return QColor(Qt::lightGray);
}

// Source index of sample `sub` of `count` spread evenly over destination pixel `dst`, for a
// destination of dstSize pixels showing srcSize source pixels.
int sourceIndex(int dst, int sub, int count, int srcSize, int dstSize)
{
    // Samples sit at the centres of equal parts of the pixel. For 1000 source pixels on 250, pixel
    // 10 with 4 samples reads 40, 41, 42 and 43; for 100 on 200, pixel 3 with one sample reads 1.
    // The clamp keeps rounding at the edges inside the bitmap.
    const double at = (dst + (sub + 0.5) / count) * srcSize / dstSize;
    return std::clamp(int(at), 0, srcSize - 1);
}

// Samples per axis: the whole number of source pixels one destination pixel covers, bounded.
int samplesFor(int srcSize, int dstSize)
{
    // 1000 source pixels on 300 give 3 samples; an enlarged image gives 0, raised to 1. The inner
    // bound avoids a division by zero for an empty view.
    return std::clamp(srcSize / std::max(dstSize, 1), 1, RepView::MaximumSamplesPerAxis);
}

// What a cache render samples: the part `area` (device pixels) of a view of `view` device pixels
// that shows the whole of `rep`, with nx × ny source pixels per cache pixel.
struct SampleGrid {
    // Held by reference, so the bitmap has to outlive every band that is rendered from the grid.
    const BitmapImageRep& rep;
    QSize view;
    QRect area;
    int nx;
    int ny;
};

// Rows first to end (exclusive) of the area, written into the cache's pixels.
struct RowBand {
    unsigned char* bits;
    qsizetype bytesPerLine;
    int first;
    int end;
    // Rows count from the top of the cache, not of the view; sourceRow() adds the area's offset.
    QRgb* row(int y) const { return reinterpret_cast<QRgb*>(bits + y * bytesPerLine); }
};

// Fewer cache pixels than this are not worth a thread of their own.
constexpr qint64 PixelsPerBand = 64 * 1024;
constexpr int MaximumBands = 4;
// Averages are taken by a multiplication: sum × reciprocal >> AverageShift.
constexpr int AverageShift = 16;

// The formats the sampler reads directly: 8-bit samples of every arrangement, 1-, 2- and 4-bit grey.
bool canSample(const BitmapImageRep& rep)
{
    // Other colour counts are left to drawInRect() in renderCache().
    const int colors = rep.colorSamples();
    if (colors != 1 && colors != 3)
        return false;
    return rep.bitsPerSample() == 8 || (rep.samplesPerPixel() == 1 && !rep.isPlanar());
}

// For every cache column of the area, the source columns it samples.
std::vector<int> sourceColumns(const SampleGrid& grid)
{
    // A flat table: with 2 samples per pixel, cache pixel 10 owns entries 20 and 21. Columns are
    // the same for each row, so a band works them out just once.
    std::vector<int> columns(size_t(grid.area.width()) * size_t(grid.nx));
    for (int x = 0; x < grid.area.width(); ++x)
        for (int j = 0; j < grid.nx; ++j)
            columns[size_t(x) * size_t(grid.nx) + size_t(j)] =
                sourceIndex(grid.area.left() + x, j, grid.nx, grid.rep.pixelsWide(), grid.view.width());
    return columns;
}

const unsigned char* sourceRow(const SampleGrid& grid, int y, int sub)
{
    const int row = sourceIndex(grid.area.top() + y, sub, grid.ny, grid.rep.pixelsHigh(), grid.view.height());
    // Widened before the multiplication so that the byte offset of a large bitmap does not
    // overflow int. For planar data this points into the first plane.
    return grid.rep.bitmapData() + qsizetype(grid.rep.bytesPerRow()) * row;
}

// 8-bit samples, row by row: the sums of every cache pixel's samples are gathered from each
// sampled source row in turn, then turned into colours.
template <int Colors, bool Alpha, int Nx>
void renderBytes(const SampleGrid& grid, const RowBand& band, QRgb background)
{
    // Colours, alpha and samples per row are compile-time constants, giving the inner loops fixed
    // bounds. Nx has to equal grid.nx, because the column table is laid out by the latter and
    // walked by the former.
    constexpr int Channels = Colors + (Alpha ? 1 : 0);
    const BitmapImageRep& rep = grid.rep;
    const bool planar = rep.isPlanar();
    // Interleaved pixels lie samplesPerPixel() bytes apart, so with four samples column 5 starts
    // at byte 20. In planar data neighbours are one byte apart, and the plane offset selects the
    // sample.
    const int step = planar ? 1 : rep.samplesPerPixel();
    // Offsets of the colour samples (then alpha) from a pixel's first sample.
    qsizetype sampleOffset[Channels];
    for (int c = 0; c < Channels; ++c)
        sampleOffset[c] = planar ? c * rep.bytesPerPlane() : c;
    std::vector<int> columns = sourceColumns(grid);
    for (int& column : columns)
        column *= step;
    const bool black = rep.colorSpaceName() == NSCalibratedBlackColorSpace;
    const int count = Nx * grid.ny;
    // Rounded to nearest. For 9 samples it is 7282, and nine samples of 255 sum to 2295, which
    // comes back as exactly 255. The product stays near 255 × 65536, well within int.
    const int reciprocal = ((1 << AverageShift) + count / 2) / count;
    const int backgroundSample[3] = {qRed(background), qGreen(background), qBlue(background)};
    const int width = grid.area.width();
    std::vector<int> sums(size_t(width) * Channels);

    for (int y = band.first; y < band.end; ++y) {
        // The sums belong to one cache row and have to start at zero for each.
        std::fill(sums.begin(), sums.end(), 0);
        for (int i = 0; i < grid.ny; ++i) {
            const unsigned char* row = sourceRow(grid, y, i);
            const int* column = columns.data();
            int* sum = sums.data();
            for (int x = 0; x < width; ++x, column += Nx, sum += Channels) {
                for (int j = 0; j < Nx; ++j) {
                    const unsigned char* pixel = row + column[j];
                    for (int c = 0; c < Channels; ++c)
                        sum[c] += pixel[sampleOffset[c]];
                }
            }
        }
        QRgb* out = band.row(y);
        const int* sum = sums.data();
        for (int x = 0; x < width; ++x, sum += Channels) {
            // Without alpha the pixel counts as opaque, which turns the black conversion below
            // into a plain 255 − d.
            const int a = Alpha ? (sum[Colors] * reciprocal) >> AverageShift : MaximumSample;
            int value[3];
            for (int c = 0; c < Colors; ++c) {
                int v = (sum[c] * reciprocal) >> AverageShift;
                // Premultiplied darkness turns into premultiplied lightness: a − d.
                if (black)
                    v = std::max(a - v, 0);
                // The colour is already weighted by alpha, so only the background needs a weight:
                // at alpha 128 a background sample of 192 adds 95.
                if constexpr (Alpha)
                    v += backgroundSample[c] * (MaximumSample - a) / MaximumSample;
                // A sum above 255 would wrap round in qRgb() and show as a dark speck.
                value[c] = std::min(v, MaximumSample);
            }
            out[x] = Colors == 1 ? qRgb(value[0], value[0], value[0]) : qRgb(value[0], value[1], value[2]);
        }
    }
}

template <int Colors, bool Alpha>
void renderBytes(const SampleGrid& grid, const RowBand& band, QRgb background)
{
    // Turns the run-time sample count into a template argument. samplesFor() bounds the count, so
    // the default case stands for the maximum; raising that maximum calls for a case for each
    // count in between.
    switch (grid.nx) {
    case 1:
        return renderBytes<Colors, Alpha, 1>(grid, band, background);
    case 2:
        return renderBytes<Colors, Alpha, 2>(grid, band, background);
    case 3:
        return renderBytes<Colors, Alpha, 3>(grid, band, background);
    default:
        return renderBytes<Colors, Alpha, RepView::MaximumSamplesPerAxis>(grid, band, background);
    }
}

// 1-, 2- and 4-bit grey through a table of the few values there are.
void renderPacked(const SampleGrid& grid, const RowBand& band)
{
    const int bits = grid.rep.bitsPerSample();
    const int max = (1 << bits) - 1;
    const bool black = grid.rep.colorSpaceName() == NSCalibratedBlackColorSpace;
    int lut[1 << 4];
    // Spreads the values over 0 to 255: 2-bit samples become 0, 85, 170 and 255, and black-based
    // ones run the other way.
    for (int v = 0; v <= max; ++v)
        lut[v] = black ? MaximumSample - v * MaximumSample / max : v * MaximumSample / max;
    std::vector<int> columns = sourceColumns(grid);
    std::vector<int> shifts(columns.size());
    for (size_t k = 0; k < columns.size(); ++k) {
        // Samples are packed from the high bit down. With 2 bits, column 5 starts at bit 10, so it
        // lies in byte 1 and needs a shift of 4.
        const qsizetype bit = qsizetype(columns[k]) * bits;
        columns[k] = int(bit >> 3);
        shifts[k] = 8 - bits - int(bit & 7);
    }
    const int count = grid.nx * grid.ny;
    std::vector<const unsigned char*> rows(static_cast<size_t>(grid.ny));
    for (int y = band.first; y < band.end; ++y) {
        // Row addresses are found once per cache row instead of once per pixel.
        for (int i = 0; i < grid.ny; ++i)
            rows[size_t(i)] = sourceRow(grid, y, i);
        QRgb* out = band.row(y);
        for (int x = 0; x < grid.area.width(); ++x) {
            const size_t first = size_t(x) * size_t(grid.nx);
            int sum = 0;
            for (int i = 0; i < grid.ny; ++i)
                for (int j = 0; j < grid.nx; ++j)
                    sum +=
                        lut[(rows[size_t(i)][columns[first + size_t(j)]] >> shifts[first + size_t(j)]) & max];
            const int v = sum / count;
            out[x] = qRgb(v, v, v);
        }
    }
}

// Chooses the renderer for the bitmap's format. The packed one takes no background because it has
// no alpha to blend.
void renderRows(const SampleGrid& grid, const RowBand& band, QRgb background)
{
    const bool alpha = grid.rep.hasAlpha();
    if (grid.rep.bitsPerSample() != 8)
        renderPacked(grid, band);
    else if (grid.rep.colorSamples() == 1)
        alpha ? renderBytes<1, true>(grid, band, background) : renderBytes<1, false>(grid, band, background);
    else
        alpha ? renderBytes<3, true>(grid, band, background) : renderBytes<3, false>(grid, band, background);
}

// Renders `area` (device pixels) of a view of viewSize device pixels showing the whole of rep into
// cache, reading only the source pixels it samples: a box filter of up to
// MaximumSamplesPerAxis² pixels for each cache pixel. Large areas are rendered in bands of rows side
// by side on the global thread pool, the calling thread taking the first; it returns when all are
// done. Each band writes only its own rows.
void renderSampled(const BitmapImageRep& rep, QSize viewSize, const QRect& area, QImage& cache,
                   QRgb background)
{
    // Sample counts come from the size of the whole view, not of the area, so a pixel looks the
    // same whichever part is being rendered.
    const SampleGrid grid{rep, viewSize, area, samplesFor(rep.pixelsWide(), viewSize.width()),
                          samplesFor(rep.pixelsHigh(), viewSize.height())};
    // bits() may detach the image, so it is called once here, before any thread starts; the bands
    // then write through the plain pointer.
    RowBand whole{cache.bits(), cache.bytesPerLine(), 0, area.height()};
    const qint64 pixels = qint64(area.width()) * area.height();
    const int threads = std::clamp(QThread::idealThreadCount(), 1, MaximumBands);
    // An area of 300 × 300 gives 1 and stays on the calling thread; 1000 × 500 gives 7, cut to the
    // thread limit of at most 4.
    const int bands = int(std::clamp<qint64>(pixels / PixelsPerBand, 1, threads));
    if (bands == 1) {
        renderRows(grid, whole, background);
        return;
    }
    // Rounded up so that no row is left over: 501 rows in 4 bands give 126 each and 123 for the
    // last.
    const int rowsPerBand = (area.height() + bands - 1) / bands;
    std::latch done(bands - 1);
    for (int b = 1; b < bands; ++b) {
        RowBand band = whole;
        band.first = std::min(b * rowsPerBand, area.height());
        band.end = std::min(band.first + rowsPerBand, area.height());
        // The grid and the latch live on this stack and are captured by reference, so the wait
        // below has to happen before returning. The band is copied, as it ends with the loop pass.
        QThreadPool::globalInstance()->start([&grid, band, background, &done] {
            renderRows(grid, band, background);
            done.count_down();
        });
    }
    whole.end = std::min(rowsPerBand, area.height());
    renderRows(grid, whole, background);
    done.wait();
}

// rect reduced, keeping its proportions, to fit into room; unchanged when it fits.
QRectF fittedInto(const QRectF& rect, const QSizeF& room)
{
    if (rect.isEmpty() || room.isEmpty())
        return rect;
    // The 1.0 prevents enlarging. A rect of 1200 × 400 in a room of 600 × 800 is halved to 600 ×
    // 200.
    const qreal factor = std::min({1.0, room.width() / rect.width(), room.height() / rect.height()});
    return QRectF(rect.topLeft(), rect.size() * factor);
}

} // namespace

RepView::RepView(QWidget* parent) : View(parent)
{
    // Qt then skips clearing the background, so drawRect() has to cover every exposed pixel
    // itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
}

RepView::~RepView() = default;

void RepView::setTheImage(const std::shared_ptr<Image>& image)
{
    const QWidget* win = window();
    // A view without a parent is its own window; there is no surrounding frame to measure, and the
    // former deltas stay.
    if (win && win != this) {
        QSize content = win->size();
        const auto* mainWindow = qobject_cast<const QMainWindow*>(win);
        // In a main window the difference also includes what surrounds the central widget, such as
        // tool bars; otherwise it is only the window frame. getGoodWindowSize() adds it back.
        if (mainWindow && mainWindow->centralWidget())
            content = mainWindow->centralWidget()->size();
        const QSize frame = win->frameGeometry().size();
        m_windowDeltaWidth = float(frame.width() - content.width());
        m_windowDeltaHeight = float(frame.height() - content.height());
    }
    m_bitmapRepList = GeneralMethods::getBitmapImageRepListOfImage(image.get());
    if (m_bitmapRepList) {
        m_currentRep = m_bitmapRepList->first();
        m_orgSize = m_currentRep->size();
    } else {
        m_currentRep = nullptr;
    }
    m_updateCache = true;
    m_printingPageNr = 0;
    scaleTo(1.0f);
    update();
}

void RepView::setRepNr(int index)
{
    if (index >= 0 && index < repCount()) {
        m_currentRep = m_bitmapRepList->at(index);
        m_orgSize = m_currentRep->size();
    } else {
        // An index out of range leaves no page but keeps m_orgSize, so the view keeps its extent
        // and shows plain background.
        m_currentRep = nullptr;
    }
    // Needed even though scaleTo() follows: pages of equal size cause no resize event, and the old
    // page would stay on screen.
    m_updateCache = true;
    scaleTo(m_currentScale);
    update();
}

int RepView::repCount() const
{
    return m_bitmapRepList ? int(m_bitmapRepList->size()) : 0;
}

void RepView::scale(float factor)
{
    // Written as a negated comparison so that NaN is refused as well as zero and negative factors.
    if (!m_currentRep || !(factor > 0) || !std::isfinite(factor))
        return;
    m_currentScale = factor;
    scaleTo(factor);
}

// The widget's size is what carries the zoom: a page of 612 × 792 at 1.5 becomes 918 × 1188.
void RepView::scaleTo(float factor)
{
    // A widget cannot be larger than QWIDGETSIZE_MAX; a huge zoom stops there instead of wrapping.
    const auto extent = [factor](qreal points) {
        return int(std::clamp<qreal>(std::round(points * factor), 0, QWIDGETSIZE_MAX));
    };
    resize(extent(m_orgSize.width()), extent(m_orgSize.height()));
}

void RepView::resizeEvent(QResizeEvent* event)
{
    View::resizeEvent(event);
    // Another size changes which source pixels each cache pixel covers, so the whole cache is
    // stale.
    if (event->size() != event->oldSize())
        m_updateCache = true;
}

void RepView::setImageInfoEnabled(bool on)
{
    // Takes effect at the next getGoodWindowSize(); nothing is resized here.
    m_infoTextHeight = on ? InfoTextHeight : 0.0f;
}

QSizeF RepView::getGoodWindowSize() const
{
    // The scroll bars as they are laid out (the zoom list may make the horizontal one thicker).
    QSizeF scrollers;
    if (const QAbstractScrollArea* area = enclosingScrollArea()) {
        scrollers = QSizeF(area->size() - area->viewport()->size());
    } else {
        const qreal extent = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
        scrollers = QSizeF(extent, extent);
    }
    // The bounds already include the zoom, so the result is the outer window size that shows the
    // whole zoomed page.
    const QRectF b = bounds();
    return QSizeF(b.width() + scrollers.width() + m_windowDeltaWidth + 1,
                  b.height() + scrollers.height() + m_windowDeltaHeight + 1 + m_infoTextHeight);
}

void RepView::updateCache(const QRect& exposed)
{
    // A move to a screen of another pixel ratio needs a sharper (or smaller) cache.
    if (!m_updateCache && m_cacheRect.contains(exposed) && m_cache.devicePixelRatio() == devicePixelRatioF())
        return;
    // The visible part is included even if only a strip is exposed, and the margin lets short
    // scrolls be served without rendering. Cutting to the widget keeps the cache near the size of
    // the window rather than of the zoomed image.
    const QRect visible = convertRectToWidget(visibleRect()).toAlignedRect();
    const QRect area =
        (exposed | visible).adjusted(-CacheMargin, -CacheMargin, CacheMargin, CacheMargin) & rect();
    renderCache(area);
}

void RepView::renderCache(const QRect& area)
{
    const qreal ratio = devicePixelRatioF();
    // Device pixels: an area of 400 × 300 at a ratio of 1.5 needs 600 × 450.
    const QSize pixels = (QSizeF(area.size()) * ratio).toSize();
    if (m_cache.size() != pixels)
        m_cache = QImage(pixels, QImage::Format_RGB32);
    m_cacheRect = area;
    m_updateCache = false;
    ++m_cacheRenderCount;
    // QImage is null when its memory cannot be had. The emptied rect makes drawRect() fill with
    // the background and the next paint try again.
    if (m_cache.isNull()) {
        m_cacheRect = QRect();
        return;
    }
    // Set on each pass since a newly made image starts at 1. The sampler ignores it and writes
    // device pixels, while QPainter and drawRect() rely on it.
    m_cache.setDevicePixelRatio(ratio);
    const QRgb background = backgroundColor().rgb();
    if (!m_currentRep) {
        m_cache.fill(background);
        return;
    }
    const QSize viewPixels = (QSizeF(size()) * ratio).toSize();
    const QRect areaPixels(QPoint(qRound(area.left() * ratio), qRound(area.top() * ratio)), pixels);
    if (canSample(*m_currentRep)) {
        renderSampled(*m_currentRep, viewPixels, areaPixels, m_cache, background);
        return;
    }
    // The rare formats go through the platform's drawing, which converts only the rows it needs.
    m_cache.fill(background);
    // The painter works in widget units thanks to the pixel ratio; the shift moves the area's
    // corner to the cache's origin, so the page can be drawn at its full view size.
    QPainter painter(&m_cache);
    painter.translate(-area.topLeft());
    m_currentRep->drawInRect(painter, QRectF(QPointF(0, 0), QSizeF(size())));
}

void RepView::drawRect(QPainter& painter, const QRectF& rect)
{
    const QRect exposed = convertRectToWidget(rect).toAlignedRect() & QWidget::rect();
    if (exposed.isEmpty())
        return;
    updateCache(exposed);
    painter.save();
    // The exposed rect is in widget coordinates by now, so the transform set up by the caller must
    // not apply a second time; restore() gives it back.
    painter.resetTransform();
    if (m_cacheRect.contains(exposed)) {
        const qreal ratio = m_cache.devicePixelRatio();
        // The source rect is in the cache's device pixels: exposed from x = 110 with a cache from
        // 100 and a ratio of 2, it starts at 20.
        const QRectF source(QPointF(exposed.topLeft() - m_cacheRect.topLeft()) * ratio,
                            QSizeF(exposed.size()) * ratio);
        painter.drawImage(QPointF(exposed.topLeft()), m_cache, source);
    } else {
        painter.fillRect(exposed, backgroundColor()); // no memory for the cache
    }
    painter.restore();
}

void RepView::print(QObject*)
{
    int first = 1;
    int last = 1;
    knowsPagesFirstLast(first, last);
    QPrinter printer(QPrinter::HighResolution);
    QPrintDialog dialog(&printer, this);
    dialog.setMinMax(first, last);
    dialog.setFromTo(first, last);
    dialog.setOption(QAbstractPrintDialog::PrintPageRange);
    // Cancelling ends quietly; only a failed print brings up the alert.
    if (dialog.exec() != QDialog::Accepted)
        return;
    if (!printToPrinter(printer))
        AlertPanel::run(Application::processName(),
                        Bundle::localizedString("The image could not be printed."),
                        Bundle::localizedString("OK"));
}

void RepView::printImage(QObject* sender)
{
    print(sender);
}

bool RepView::printToPrinter(QPrinter& printer)
{
    if (!m_bitmapRepList)
        return false;
    int first = 1;
    int last = 1;
    knowsPagesFirstLast(first, last);
    // The chosen range is cut to the pages there are: 2 to 9 of 5 pages prints 2 to 5, while 7 to
    // 9 leaves nothing and fails before a print job is begun.
    if (printer.printRange() == QPrinter::PageRange && printer.fromPage() > 0) {
        first = std::max(first, printer.fromPage());
        if (printer.toPage() > 0)
            last = std::min(last, printer.toPage());
    }
    if (first > last)
        return false;

    QPainter painter;
    if (!painter.begin(&printer))
        return false;
    const QSizeF room = printer.pageLayout().paintRect(QPageLayout::Point).size();
    // Lets the pages be laid out in points: at 600 dots per inch one point is 8.33 device units.
    const qreal unitsPerPoint = printer.resolution() / PointsPerInch;
    bool printed = true;
    for (int page = first; page <= last && printed; ++page) {
        // begin() has already opened the first page, so a new one is asked for only between pages.
        if (page > first && !printer.newPage()) {
            printed = false;
            break;
        }
        // rectForPage() also sets m_printingPageNr, which the drawing below uses, so it has to be
        // called first.
        const QRectF target = fittedInto(rectForPage(page), room);
        painter.save();
        painter.scale(unitsPerPoint, unitsPerPoint);
        printed = m_bitmapRepList->at(m_printingPageNr)->drawInRect(painter, target);
        painter.restore();
    }
    // end() stands first so that the job is closed even after a page failed.
    return painter.end() && printed;
}

bool RepView::knowsPagesFirstLast(int& first, int& last) const
{
    first = 1;
    // Without an image the range is still 1 to 1, which keeps the print dialog's limits valid;
    // printToPrinter() then refuses.
    last = repCount() >= 2 ? repCount() : 1;
    return true;
}

QRectF RepView::rectForPage(int page)
{
    if (page < 1 || page > repCount())
        return QRectF();
    m_printingPageNr = page - 1;
    return QRectF(QPointF(0, 0), m_orgSize);
}

QObject* RepView::validRequestorForSendTypeReturnType(const QString& sendType, const QString& returnType)
{
    // Offers the view as a source of TIFF data; a request that also expects data back gets null.
    if (!sendType.isEmpty() && sendType == Pasteboard::TIFFPboardType && returnType.isEmpty())
        return this;
    return nullptr;
}

bool RepView::writeSelectionToPasteboardTypes(Pasteboard& pboard, const QStringList& types)
{
    if (!types.contains(Pasteboard::TIFFPboardType) || !m_currentRep)
        return false;
    QByteArray tiff;
    const RepWindowDelegate* delegate = windowDelegate();
    if (delegate && delegate->hasSelection()) {
        const std::shared_ptr<BitmapImageRep> crop =
            CropFilter::cropRepToSize(m_currentRep.get(), delegate->selectionRect());
        // A failed crop ends the copy instead of quietly putting the whole page on the pasteboard.
        if (!crop)
            return false;
        tiff = crop->TIFFRepresentation();
    } else {
        tiff = m_currentRep->TIFFRepresentation();
    }
    if (tiff.isEmpty()) {
        qWarning() << "RepView: the page could not be encoded as TIFF";
        return false;
    }
    // Declared only after encoding has succeeded, so a failure up to here leaves the pasteboard
    // untouched. The data is the page's own bitmap or a crop of it, independent of the zoom.
    pboard.declareTypesOwner({Pasteboard::TIFFPboardType}, nullptr);
    return pboard.setDataForType(tiff, Pasteboard::TIFFPboardType);
}

void RepView::copy(QObject*)
{
    Pasteboard* general = Pasteboard::generalPasteboard();
    // The beep covers a missing pasteboard, an empty view and a failed encoding alike.
    if (!general || !writeSelectionToPasteboardTypes(*general, {Pasteboard::TIFFPboardType}))
        Application::shared()->beep();
}

void RepView::saveAs(QObject* sender)
{
    if (RepWindowDelegate* delegate = windowDelegate())
        delegate->saveImageAs(sender);
}

void RepView::selectAll(QObject*)
{
    // The selection is kept by the delegate, not by the view; outside a RepWindow this does
    // nothing.
    if (RepWindowDelegate* delegate = windowDelegate())
        delegate->resetSelectionToAll();
}

RepWindowDelegate* RepView::windowDelegate() const
{
    const auto* repWindow = qobject_cast<const RepWindow*>(window());
    return repWindow ? repWindow->delegate() : nullptr;
}
