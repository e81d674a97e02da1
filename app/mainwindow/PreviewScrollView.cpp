#include "app/mainwindow/PreviewScrollView.h"

#include "app/mainwindow/RulerView.h"
#include "app/mainwindow/ScanView.h"
#include "app/shell/AppController.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/notify/NotificationCenter.h"

#include <QComboBox>
#include <QEvent>
#include <QLabel>
#include <QResizeEvent>
#include <QScrollBar>
#include <QShowEvent>
#include <algorithm>
#include <cmath>
#include <functional>

namespace {

constexpr double PointsPerInch = 72.0;
// The zooms offered besides the two fits, as scale factors: 25 %, 50 %, 100 %, 200 %.
constexpr float FixedScaleFactors[] = {4.0f, 2.0f, 1.0f, 0.5f};
constexpr int UnitLabelFontSize = 9;
constexpr int PopUpFontSize = 10;

// The whole per cent an entry shows for a scale factor.
int percentFor(float factor)
{
    return int(100.0f / factor + 0.5f);
}

} // namespace

PreviewScrollView::PreviewScrollView(QWidget* parent) : QScrollArea(parent)
{
    initRuler();

    m_unitTextView = new QLabel(this);
    m_unitTextView->setAlignment(Qt::AlignCenter);
    QFont labelFont = m_unitTextView->font();
    labelFont.setPixelSize(UnitLabelFontSize);
    m_unitTextView->setFont(labelFont);
    m_unitTextView->resize(RulerWidth, RulerHeight);

    m_popupListButton = new QComboBox(this);
    QFont popUpFont = m_popupListButton->font();
    popUpFont.setPixelSize(PopUpFontSize);
    m_popupListButton->setFont(popUpFont);
    m_popupListButton->setFixedWidth(PopUpRoom - 2 * PopUpInset);
    m_popupListButton->setFocusPolicy(Qt::NoFocus);
    addScrollBarWidget(m_popupListButton, Qt::AlignRight);
    connect(m_popupListButton, &QComboBox::activated, this, [this] { changeScale(); });

    // The ruler strips last: laying out the viewport tiles what is there.
    setViewportMargins(0, RulerHeight, RulerWidth, 0);

    NotificationCenter::defaultCenter()->addObserver(this, AppController::writeDefaultsNotification,
                                                     &PreviewScrollView::writeDefaults);
}

PreviewScrollView::~PreviewScrollView() = default;

void PreviewScrollView::initRuler()
{
    if (horRulerClipView)
        return;
    horRulerClipView = new QWidget(this);
    verRulerClipView = new QWidget(this);
    m_horRulerView = new RulerView(horRulerClipView);
    m_verRulerView = new RulerView(verRulerClipView);
    m_horRulerView->resize(RulerHeight * 2, RulerHeight);
    m_verRulerView->resize(RulerWidth, RulerWidth * 2);
}

void PreviewScrollView::setDocumentView(ScanView* view)
{
    if (!view || view == widget())
        return;
    setWidget(view);
    view->move(0, 0);
    fixUpRuler();
    fitToWindow();
    // A scroll area not shown yet has no size of its own to fit the zooms to.
    fitWhenShown = !isVisible();
}

void PreviewScrollView::fitToWindow()
{
    ScanView* view = documentView();
    if (!view)
        return;
    doItToThePopUp();
    m_popupListButton->setCurrentIndex(getDefaultScaleTag());
    changeScale();
    const qreal y = view->bounds().height() - viewport()->height();
    view->scrollPoint(QPointF(0, std::max<qreal>(y, 0)));
}

void PreviewScrollView::showEvent(QShowEvent* event)
{
    QScrollArea::showEvent(event);
    if (fitWhenShown) {
        fitWhenShown = false;
        fitToWindow();
    }
}

ScanView* PreviewScrollView::documentView() const
{
    return qobject_cast<ScanView*>(widget());
}

void PreviewScrollView::fixUpRuler()
{
    if (!m_unitTextView || !m_popupListButton)
        return; // still being built
    const QWidget* document = widget();
    const QSize documentSize = document ? document->size() : QSize();
    m_horRulerView->setGeometry(0, 0, std::max(documentSize.width(), horRulerClipView->width()), RulerHeight);
    m_verRulerView->setGeometry(0, 0, RulerWidth,
                                std::max(documentSize.height(), verRulerClipView->height()));
    tile();
    m_horRulerView->setNeedsDisplay();
    m_verRulerView->setNeedsDisplay();
}

void PreviewScrollView::tile()
{
    if (!m_unitTextView)
        return;
    // A preview smaller than the room left by the scroll bars and the ruler strips lies in the
    // middle of it, the rulers along its edges: the viewport margins take up what it leaves.
    const QMargins margins = viewportMargins();
    const QRect room = viewport()->geometry().marginsAdded(margins);
    const QWidget* document = widget();
    const QSize documentSize = document ? document->size() : QSize();
    const int spareWidth = std::max(0, room.width() - RulerWidth - documentSize.width());
    const int spareHeight = std::max(0, room.height() - RulerHeight - documentSize.height());
    const QMargins wanted(spareWidth / 2, RulerHeight + spareHeight / 2, RulerWidth + spareWidth - spareWidth / 2,
                          spareHeight - spareHeight / 2);
    if (document && wanted != margins) {
        setViewportMargins(wanted); // lays out again, and tiles through the viewport's resize
        return;
    }
    // The viewport has the area left by the scroll bars and the ruler margins.
    const QRect content = viewport()->geometry();
    horRulerClipView->setGeometry(content.left(), content.top() - RulerHeight, content.width(), RulerHeight);
    verRulerClipView->setGeometry(content.right() + 1, content.top(), RulerWidth, content.height());
    m_unitTextView->move(verRulerClipView->x(), horRulerClipView->y());
    followDocument();
}

void PreviewScrollView::followDocument()
{
    if (!m_horRulerView)
        return;
    // The document's place in the viewport is the scroll position (or its alignment when small).
    const QWidget* document = widget();
    const QPoint at = document ? document->pos() : QPoint();
    m_horRulerView->move(at.x(), 0);
    m_verRulerView->move(0, at.y());
}

void PreviewScrollView::scrollContentsBy(int dx, int dy)
{
    QScrollArea::scrollContentsBy(dx, dy);
    followDocument();
}

bool PreviewScrollView::viewportEvent(QEvent* event)
{
    // The viewport changes with the frame and with scroll bars coming and going.
    if (event->type() == QEvent::Resize || event->type() == QEvent::Move)
        fixUpRuler();
    return QScrollArea::viewportEvent(event);
}

bool PreviewScrollView::eventFilter(QObject* watched, QEvent* event)
{
    const bool handled = QScrollArea::eventFilter(watched, event);
    if (watched == widget()) {
        if (event->type() == QEvent::Resize)
            fixUpRuler();
        else if (event->type() == QEvent::Move)
            followDocument();
    }
    return handled;
}

QSizeF PreviewScrollView::visibleContentSize() const
{
    const QSize frame = contentsRect().size();
    const int scrollerWidth = verticalScrollBar()->sizeHint().width();
    const int scrollerHeight = horizontalScrollBar()->sizeHint().height();
    return QSizeF(frame.width() - scrollerWidth - RulerWidth, frame.height() - scrollerHeight - RulerHeight);
}

void PreviewScrollView::doItToThePopUp()
{
    popUpEntries = 0;
    m_popupListButton->clear();
    const ScanView* document = documentView();
    if (!document)
        return;
    const QSizeF bed = document->getScannerBedSize();
    if (!(bed.width() > 0) || !(bed.height() > 0))
        return;
    // A window not laid out yet may leave no room at all; one unit keeps the fits finite.
    const QSizeF visible = visibleContentSize().expandedTo(QSizeF(1, 1));

    const float fitHeight = float(PointsPerInch * bed.height() / visible.height());
    const float fitWidth = float(PointsPerInch * bed.width() / visible.width());
    bool useHeight = true, useWidth = true;
    if (percentFor(fitHeight) == percentFor(fitWidth)) {
        // Both show as the same per cent: only the larger factor (the smaller zoom) stays.
        if (fitHeight >= fitWidth)
            useWidth = false;
        else
            useHeight = false;
    }

    std::vector<std::pair<float, EntryKind>> factors;
    if (useHeight)
        factors.emplace_back(fitHeight, FitHeightEntry);
    if (useWidth)
        factors.emplace_back(fitWidth, FitWidthEntry);
    // The fixed zooms must magnify more than the fit to the height: a smaller zoom would only show
    // the whole bed smaller still. When the fit to the height was dropped as a duplicate, the fit
    // to the width that stayed stands for it (it shows the same per cent), so the fixed zooms
    // survive; counting the empty slot as 0 would drop them all. The fit to the width does not
    // bound them otherwise.
    const float bound = useHeight ? fitHeight : fitWidth;
    for (const float fixed : FixedScaleFactors) {
        const bool tooLarge = PointsPerInch * bed.width() / fixed > MaximumPreviewWidth ||
                              PointsPerInch * bed.height() / fixed > MaximumPreviewHeight;
        if (fixed < bound && !tooLarge)
            factors.emplace_back(fixed, FixedEntry);
    }
    // The smallest zoom first.
    std::stable_sort(factors.begin(), factors.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });

    for (const auto& [factor, kind] : factors) {
        if (popUpEntries == MaximumScaleEntries)
            break;
        popUpKind[size_t(popUpEntries)] = kind;
        popUpScaleFactor[size_t(popUpEntries++)] = factor;
        m_popupListButton->addItem(QString::asprintf("%d%%", percentFor(factor)));
    }
}

void PreviewScrollView::refitToWindow()
{
    const int index = m_popupListButton->currentIndex();
    if (!documentView() || index < 0 || index >= popUpEntries)
        return;
    const EntryKind kind = popUpKind[size_t(index)];
    const float factor = popUpScaleFactor[size_t(index)];
    doItToThePopUp();
    // The same entry again: the same fit (or the one fit left when both show the same per cent),
    // or the same fixed zoom; else the zoom nearest to the one in force.
    int chosen = -1;
    for (int i = 0; i < popUpEntries && chosen < 0; ++i) {
        const EntryKind k = popUpKind[size_t(i)];
        if (kind == FixedEntry ? (k == FixedEntry && popUpScaleFactor[size_t(i)] == factor) : k == kind)
            chosen = i;
    }
    for (int i = 0; i < popUpEntries && chosen < 0 && kind != FixedEntry; ++i) {
        if (popUpKind[size_t(i)] != FixedEntry)
            chosen = i;
    }
    for (int i = 0; i < popUpEntries && chosen < 0; ++i) {
        const auto distance = [&](int j) { return std::abs(std::log(popUpScaleFactor[size_t(j)] / factor)); };
        if (i == popUpEntries - 1 || distance(i) <= distance(i + 1))
            chosen = i;
    }
    m_popupListButton->setCurrentIndex(chosen);
    changeScale();
}

void PreviewScrollView::resizeEvent(QResizeEvent* event)
{
    QScrollArea::resizeEvent(event);
    // The viewport's resizes come here too (the scroll area handles its viewport's events): only
    // a new size of the scroll area itself refits. A fit follows it; a fixed zoom stays.
    if (size() == fittedSize)
        return;
    fittedSize = size();
    refitToWindow();
}

int PreviewScrollView::getDefaultScaleTag() const
{
    int tag = UserDefaults::standardUserDefaults().integerForKey(scaleDefaultsKey());
    tag = std::max(tag, 0);
    return std::min(tag, popUpEntries - 1);
}

void PreviewScrollView::changeScale()
{
    const int index = m_popupListButton->currentIndex();
    ScanView* document = documentView();
    if (index < 0 || index >= popUpEntries || !document)
        return;
    const float factor = popUpScaleFactor[size_t(index)];
    if (factor == document->scaleFactor())
        return;
    document->setScaleFactor(factor);
    m_horRulerView->setScale(factor);
    m_verRulerView->setScale(factor);
    fixUpRuler();
    viewport()->update();
}

QList<float> PreviewScrollView::popUpScaleFactors() const
{
    return QList<float>(popUpScaleFactor.begin(), popUpScaleFactor.begin() + popUpEntries);
}

void PreviewScrollView::writeDefaults(const Notification&)
{
    UserDefaults::standardUserDefaults().setObjectForKey(m_popupListButton->currentIndex(),
                                                         scaleDefaultsKey());
}

QString PreviewScrollView::scaleDefaultsKey()
{
    const AppController* app = AppController::applicationDelegate();
    return QStringLiteral("MainScaleValue_") + (app ? app->uniqueScannerName() : QString());
}
