#include "app/mainwindow/RectSelectView.h"

#include "app/mainwindow/RectSelectViewDelegate.h"
#include "platform/image/Image.h"

#include <QBackingStore>
#include <QEvent>
#include <QMouseEvent>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QPixmap>
#include <QTimer>
#include <algorithm>
#include <cmath>

namespace {

// The cursor images are 16 × 16 with the hot spot in the middle.
constexpr int CursorHotSpot = 8;

// A handle zone is at most a fifth of the selection's size deep, shared between its inner and
// outer part by how much of the view the selection covers.
constexpr double HandleZoneShare = 0.2;
constexpr double RoundingHalf = 0.5;

constexpr double MillisecondsPerSecond = 1000.0;

struct CursorSource {
    const char* image;
    Qt::CursorShape fallback; // when the program's image is missing
};

// In the order of RectSelectView::Zone.
constexpr std::array<CursorSource, RectSelectView::ZoneCount> CursorSources = {{
    {"Top", Qt::SizeVerCursor},
    {"TopRight", Qt::SizeBDiagCursor},
    {"Right", Qt::SizeHorCursor},
    {"BottomRight", Qt::SizeFDiagCursor},
    {"Bottom", Qt::SizeVerCursor},
    {"BottomLeft", Qt::SizeBDiagCursor},
    {"Left", Qt::SizeHorCursor},
    {"TopLeft", Qt::SizeFDiagCursor},
    {"Inside", Qt::SizeAllCursor},
}};

QCursor cursorFrom(const CursorSource& source)
{
    const QString name = QString::fromLatin1(source.image);
    if (const std::shared_ptr<Image> image = Image::imageNamed(name)) {
        const QList<std::shared_ptr<BitmapImageRep>> pages = image->pages();
        const QImage picture = pages.isEmpty() ? QImage() : pages.first()->toQImage();
        if (!picture.isNull())
            return QCursor(QPixmap::fromImage(picture), CursorHotSpot, CursorHotSpot);
    }
    qWarning().noquote() << QStringLiteral("Cursor image %1 not found, using the standard cursor").arg(name);
    return QCursor(source.fallback);
}

// Also takes a NaN to the lower limit.
template <typename T>
T limited(T value, T low, T high)
{
    return std::max(low, std::min(value, high));
}

// The same rectangle with non-negative width and height.
QRectF normalized(const QRectF& r)
{
    double x = r.x(), y = r.y(), w = r.width(), h = r.height();
    if (w < 0) {
        x += w;
        w = -w;
    }
    if (h < 0) {
        y += h;
        h = -h;
    }
    return QRectF(x, y, w, h);
}

// Cuts r to the area a: an origin outside is moved onto a's edge (the size shrinking by as much
// where it lay before a), and the size ends at a's far edges.
QRectF clipped(const QRectF& r, const QRectF& a)
{
    double x = r.x(), y = r.y(), w = r.width(), h = r.height();
    const double right = a.x() + a.width();
    const double top = a.y() + a.height();
    if (x < a.x()) {
        w = std::max(0.0, w - (a.x() - x));
        x = a.x();
    }
    if (x > right)
        x = right;
    if (y < a.y()) {
        h = std::max(0.0, h - (a.y() - y));
        y = a.y();
    }
    if (y > top)
        y = top;
    return QRectF(x, y, std::min(w, right - x), std::min(h, top - y));
}

// A zone contains the points of its columns [x, x + w) and rows (y, y + h]: a mouse location's
// y is the view's height less the pixel row, so it names the top edge of the pixel under it.
bool zoneContains(const QRectF& zone, const QPointF& p)
{
    return zone.width() > 0 && zone.height() > 0 && p.x() >= zone.x() && p.x() < zone.x() + zone.width() &&
           p.y() > zone.y() && p.y() <= zone.y() + zone.height();
}

} // namespace

RectSelectView::RectSelectView(QWidget* parent) : View(parent)
{
    for (int i = 0; i < ZoneCount; ++i)
        m_cursors[i].cursor = cursorFrom(CursorSources[i]);
    // The zone cursors follow the mouse without a button held, too.
    setMouseTracking(true);
    // No background and no opaque painting: Qt draws the view below first, and this view adds
    // only the outline.
    setAutoFillBackground(false);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
}

RectSelectView::~RectSelectView()
{
    // Qt repaints the view below when a child goes, so only the timer and the observation end here.
    stopAnimation();
    observe(nullptr);
}

bool RectSelectView::initForView(View* view)
{
    if (!view)
        return false;
    lieOn(view);
    m_rectSelFlags.isAttached = true;
    observe(view);
    return true;
}

void RectSelectView::attachToView(View* view)
{
    if (!view)
        return;
    lieOn(view);
    // Follows the size of the view it lies on.
    observe(view);
    if (m_rectSelFlags.isActive) {
        if (m_rectSelFlags.isAnimated)
            startAnimation();
        else
            update();
        invalidateCursorRects();
    }
    m_rectSelFlags.isAttached = true;
}

void RectSelectView::lieOn(View* view)
{
    // Qt hides a widget that changes its parent.
    if (parentWidget() != view)
        setParent(view);
    setGeometry(view->rect());
    raise();
    show();
}

void RectSelectView::detach()
{
    stopAnimation();
    setParent(nullptr);
    m_rectSelFlags.isAttached = false;
}

void RectSelectView::setStepsize(float stepsize)
{
    m_stepsize = limited(stepsize, MinStepsize, MaxStepsize);
    update();
}

void RectSelectView::setDashlength(float dashlength)
{
    m_dashlength = limited(dashlength, MinDashlength, MaxDashlength);
    update();
}

void RectSelectView::setLinewidth(float linewidth)
{
    m_linewidth = limited(linewidth, MinLinewidth, MaxLinewidth);
    update();
}

void RectSelectView::setRange(float range)
{
    m_range = limited(range, MinRange, MaxRange);
}

void RectSelectView::setAnimationPeriod(float seconds)
{
    m_animationPeriod = limited(seconds, MinAnimationPeriod, MaxAnimationPeriod);
    if (m_rectSelFlags.isActive && m_rectSelFlags.isAnimated) {
        stopAnimation();
        startAnimation();
    }
}

void RectSelectView::setAnimated(bool animated)
{
    if (animated && !m_rectSelFlags.isAnimated && m_rectSelFlags.isActive)
        startAnimation();
    else if (!animated)
        stopAnimation();
    m_rectSelFlags.isAnimated = animated;
}

void RectSelectView::setSelectionRect(const QRectF& rect)
{
    m_trackedRect = clipped(normalized(rect), bounds());
    m_rectSelFlags.isActive = true;
    redisplayViewBelow(false);
    if (m_rectSelFlags.isAnimated)
        startAnimation();
    else
        update();
    invalidateCursorRects();
}

QRectF RectSelectView::getSelectedRect() const
{
    return QRectF(m_trackedRect.x(), m_trackedRect.y(), m_trackedRect.width(), m_trackedRect.height() + 1);
}

void RectSelectView::clear()
{
    stopAnimation();
    m_rectSelFlags.isActive = false;
    resetCursorRects();
    m_trackedRect = QRectF(0, 0, 0, 0);
    redisplayViewBelow(false);
}

void RectSelectView::animate()
{
    // A drag redraws the outline itself; the phase stands still meanwhile.
    if (m_rectSelFlags.isChanging)
        return;
    if (m_rectSelFlags.isAnimated) {
        m_dashoffset += m_stepsize;
        if (m_dashoffset >= 2 * m_dashlength)
            m_dashoffset = 0;
    }
    update();
}

void RectSelectView::resetCursorRects()
{
    for (ZoneEntry& entry : m_cursors)
        entry.rect = QRectF(0, 0, 0, 0);
    if (!m_rectSelFlags.isActive || m_rectSelFlags.isChanging)
        return;
    computeDynaRange();

    const double x = m_trackedRect.x(), y = m_trackedRect.y();
    const double w = m_trackedRect.width(), h = m_trackedRect.height();
    const double ix = m_dynaRange.inner.x(), iy = m_dynaRange.inner.y();
    const double ox = m_dynaRange.outer.x(), oy = m_dynaRange.outer.y();
    // The edge zones stop one point short of the corner zones.
    const double edgeX = x + ix + 1, edgeW = w - 2 * ix - 2;
    const double edgeY = y + iy + 1, edgeH = h - 2 * iy - 2;
    const double cornerW = ix + ox, cornerH = iy + oy;
    const double leftX = x - ox, rightX = x + w - ix;
    const double bottomY = y - oy, topY = y + h - iy;
    const std::array<QRectF, ZoneCount> zones = {
        QRectF(edgeX, topY, edgeW, cornerH),       // Top
        QRectF(rightX, topY, cornerW, cornerH),    // TopRight
        QRectF(rightX, edgeY, cornerW, edgeH),     // Right
        QRectF(rightX, bottomY, cornerW, cornerH), // BottomRight
        QRectF(edgeX, bottomY, edgeW, cornerH),    // Bottom
        QRectF(leftX, bottomY, cornerW, cornerH),  // BottomLeft
        QRectF(leftX, edgeY, cornerW, edgeH),      // Left
        QRectF(leftX, topY, cornerW, cornerH),     // TopLeft
        QRectF(edgeX, edgeY, edgeW, edgeH),        // Inside
    };
    // Only the visible part of a zone can be pointed at.
    const QRectF visible = visibleRect();
    for (int i = 0; i < ZoneCount; ++i)
        m_cursors[i].rect = clipped(zones[i], visible);
}

void RectSelectView::computeDynaRange()
{
    const double viewW = width(), viewH = height();
    const double w = m_trackedRect.width(), h = m_trackedRect.height();
    const double ix = viewW > 0 ? std::trunc(HandleZoneShare * w * w / viewW + RoundingHalf) : 0;
    const double ox = std::trunc(HandleZoneShare * w - ix);
    const double iy = viewH > 0 ? std::trunc(HandleZoneShare * h * h / viewH) : 0;
    const double oy = std::trunc(HandleZoneShare * h - iy);
    const double low = MinRange, high = m_range;
    m_dynaRange.inner = QPointF(limited(ix, low, high), limited(iy, low, high));
    m_dynaRange.outer = QPointF(limited(ox, low, high), limited(oy, low, high));
}

int RectSelectView::zoneAt(const QPointF& point) const
{
    for (int i = 0; i < ZoneCount; ++i)
        if (zoneContains(m_cursors[i].rect, point))
            return i;
    return NewRectangle;
}

void RectSelectView::drawRect(QPainter& painter, const QRectF&)
{
    if (!m_rectSelFlags.isActive || m_rectSelFlags.isChanging || !drawsToScreen(painter))
        return;
    drawOutline(painter);
}

void RectSelectView::paintEvent(QPaintEvent* event)
{
    if (!m_rectSelFlags.isChanging) {
        View::paintEvent(event);
        return;
    }
    // During a drag the outline goes straight over the view below, which has just been drawn.
    QPainter painter(this);
    painter.translate(0, height());
    painter.scale(1, -1);
    if (m_rectSelFlags.isActive && drawsToScreen(painter))
        drawOutline(painter);
}

bool RectSelectView::drawsToScreen(const QPainter& painter) const
{
    // On the screen a widget paints into its window's backing store, an image; printers, pictures,
    // PDF writers and grabs of a widget bring their own device.
    const QPaintEngine* engine = painter.paintEngine();
    QPaintDevice* device = engine ? engine->paintDevice() : nullptr;
    if (!device || device->devType() != QInternal::Image)
        return false;
    QBackingStore* store = backingStore();
    return store && device == store->paintDevice();
}

void RectSelectView::drawOutline(QPainter& painter) const
{
    const double x = m_trackedRect.x(), y = m_trackedRect.y();
    const double w = m_trackedRect.width(), h = m_trackedRect.height();
    QPainterPath path(QPointF(x, y));
    path.lineTo(x + w, y);
    path.lineTo(x + w, y + h);
    path.lineTo(x, y + h);
    path.lineTo(x, y);

    // A stroke narrower than a pixel may leave no pixel at all in Qt; the thinnest line the screen
    // shows is the cosmetic pen (width 0).
    const qreal penWidth = m_linewidth < 1 ? 0 : m_linewidth;
    QPen pen(Qt::white, penWidth, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    painter.strokePath(path, pen);

    // Qt measures dashes in pen widths, a cosmetic pen's being one pixel.
    const qreal dashUnit = std::max<qreal>(penWidth, 1);
    const qreal dash = m_dashlength / dashUnit;
    pen.setColor(Qt::black);
    pen.setDashPattern({dash, dash});
    pen.setDashOffset(m_dashoffset / dashUnit);
    painter.strokePath(path, pen);
}

void RectSelectView::mouseDown(QMouseEvent* event, const QPointF& location)
{
    if (event->button() != Qt::LeftButton) {
        View::mouseDown(event, location);
        return;
    }
    // The click that only brings an inactive window to the front leaves the selection alone.
    if (!m_acceptFirstMouse && window() && !window()->isActiveWindow()) {
        View::mouseDown(event, location);
        return;
    }
    event->accept();
    // A drag still in progress here lost its mouse-up (the grab went elsewhere); this one replaces it.
    m_rectSelFlags.isActive = true;
    m_rectSelFlags.isChanging = true;
    // The mode comes from the zones in force at the mouse-down; they are rebuilt once the drag is
    // over (endTracking).
    m_downLocation = location;
    m_downRect = m_trackedRect;
    m_workRect = m_trackedRect;
    m_trackMode = zoneAt(location);
    if (m_trackMode != NewRectangle)
        setCursor(m_cursors[m_trackMode].cursor);
    trackMouse(location);
}

void RectSelectView::mouseDragged(QMouseEvent* event, const QPointF& location)
{
    if (!m_rectSelFlags.isChanging || !(event->buttons() & Qt::LeftButton)) {
        View::mouseDragged(event, location);
        return;
    }
    event->accept();
    trackMouse(location);
}

void RectSelectView::mouseMoved(QMouseEvent* event, const QPointF& location)
{
    // A zone's cursor is set on entering it and stays when the mouse leaves the zone.
    const int zone = zoneAt(location);
    if (zone != NewRectangle)
        setCursor(m_cursors[zone].cursor);
    event->accept();
}

void RectSelectView::mouseUp(QMouseEvent* event, const QPointF& location)
{
    if (!m_rectSelFlags.isChanging || event->button() != Qt::LeftButton) {
        View::mouseUp(event, location);
        return;
    }
    event->accept();
    trackMouse(location);
    endTracking();
}

void RectSelectView::trackMouse(const QPointF& location)
{
    const QRectF b = bounds();
    const double boundsRight = b.x() + b.width();
    const double boundsTop = b.y() + b.height();
    QPointF p = location;
    // Handles and new rectangles stay on the view's pixels: x in [0, W − 1], y in [1, H].
    if (m_trackMode != index(Zone::Inside))
        p = QPointF(limited(p.x(), b.x(), boundsRight - 1), limited(p.y(), b.y() + 1, boundsTop));

    double x = m_workRect.x(), y = m_workRect.y(), w = m_workRect.width(), h = m_workRect.height();
    switch (m_trackMode) {
    case index(Zone::Top):
        h = p.y() - y;
        break;
    case index(Zone::TopRight):
        w = p.x() - x;
        h = p.y() - y;
        break;
    case index(Zone::Right):
        w = p.x() - x;
        break;
    case index(Zone::BottomRight):
        w = p.x() - x;
        h -= p.y() - y;
        y = p.y();
        break;
    case index(Zone::Bottom):
        h -= p.y() - y;
        y = p.y();
        break;
    case index(Zone::BottomLeft):
        w -= p.x() - x;
        x = p.x();
        h -= p.y() - y;
        y = p.y();
        break;
    case index(Zone::Left):
        w -= p.x() - x;
        x = p.x();
        break;
    case index(Zone::TopLeft):
        w -= p.x() - x;
        x = p.x();
        h = p.y() - y;
        break;
    case index(Zone::Inside):
        // A moved selection keeps one point off the right and the bottom border.
        x = std::max(m_downRect.x() + p.x() - m_downLocation.x(), b.x());
        y = std::max(m_downRect.y() + p.y() - m_downLocation.y(), b.y() + 1);
        if (x + w > boundsRight - 1)
            x = boundsRight - 1 - w;
        if (y + h > boundsTop)
            y = boundsTop - h;
        // A selection as wide or as high as the view has no room to keep off the far border: it
        // stays at the near one rather than going past it.
        x = std::max(x, b.x());
        y = std::max(y, b.y());
        break;
    default: // a new rectangle from the mouse-down location
        x = m_downLocation.x();
        y = m_downLocation.y();
        w = p.x() - x;
        h = p.y() - y;
        break;
    }
    m_workRect = QRectF(x, y, w, h);
    m_trackedRect = normalized(m_workRect);
    redisplayViewBelow(true);
    sendHasChanged();
}

void RectSelectView::endTracking()
{
    m_rectSelFlags.isChanging = false;
    display();
    sendHasChanged();
    if (m_trackedRect.width() == 0 || m_trackedRect.height() == 0) {
        clear();
        if (m_delegate)
            m_delegate->selectionHasCleared();
    } else {
        if (m_rectSelFlags.isAnimated)
            startAnimation();
        if (m_delegate)
            m_delegate->selectionDidEnd();
    }
    invalidateCursorRects();
}

void RectSelectView::sendHasChanged()
{
    if (m_delegate)
        m_delegate->selectionHasChanged();
}

void RectSelectView::redisplayViewBelow(bool now)
{
    // Redrawing the view below redraws this view over it as well.
    QWidget* below = parentWidget();
    QWidget* target = below ? below : this;
    if (now)
        target->repaint();
    else
        target->update();
}

void RectSelectView::startAnimation()
{
    if (m_timedEntry)
        return;
    m_timedEntry = std::make_unique<QTimer>();
    m_timedEntry->setInterval(qRound(m_animationPeriod * MillisecondsPerSecond));
    connect(m_timedEntry.get(), &QTimer::timeout, this, &RectSelectView::animate);
    m_timedEntry->start();
}

void RectSelectView::stopAnimation()
{
    m_timedEntry.reset();
}

void RectSelectView::invalidateCursorRects()
{
    resetCursorRects();
}

void RectSelectView::observe(View* view)
{
    if (m_observedView == view)
        return;
    if (m_observedView)
        m_observedView->removeEventFilter(this);
    m_observedView = view;
    if (view)
        view->installEventFilter(this);
}

void RectSelectView::viewFrameChanged()
{
    if (m_observedView)
        setFrame(QRectF(QPointF(0, 0), QSizeF(m_observedView->size())));
}

void RectSelectView::resizeEvent(QResizeEvent* event)
{
    View::resizeEvent(event);
    m_trackedRect = clipped(m_trackedRect, bounds());
    update();
    invalidateCursorRects();
}

void RectSelectView::showEvent(QShowEvent* event)
{
    View::showEvent(event);
    // The zones hold only what is visible, which may have changed meanwhile.
    invalidateCursorRects();
}

void RectSelectView::enterEvent(QEnterEvent* event)
{
    View::enterEvent(event);
    invalidateCursorRects();
}

bool RectSelectView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_observedView) {
        if (event->type() == QEvent::Resize)
            viewFrameChanged();
        else if (event->type() == QEvent::Move)
            invalidateCursorRects(); // scrolled: another part of it is visible
    }
    return View::eventFilter(watched, event);
}
