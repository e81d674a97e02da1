/*
 * Shows pages as one column of numbered pictures and turns clicks and drags into the requests
 * pageChosen and pageMoveRequested; it does not reorder its rows itself. The owner answers a
 * change by calling setPages(), which rebuilds the rows and reuses the pictures of pages it knows.
 * A drag carries the process id and the row as text, which the drag and drop handlers check before
 * dropIndexFor() works out the target. While m_settingPages is set, changes of the current row are
 * not reported as the user's choice.
 */
#include "app/output/PageListView.h"

#include "app/output/PageThumbnail.h"
#include "platform/app/AlertPanel.h"
#include "platform/bundle/Bundle.h"
#include "platform/image/BitmapImageRep.h"

#include <QApplication>
#include <QDrag>
#include <QDropEvent>
#include <QMimeData>
#include <QPainter>
#include <QPixmap>
#include <QScrollBar>

const QString PageListView::PageMimeType = QStringLiteral("application/x-pictorin-page");

namespace {

constexpr int ItemMargin = 12;
constexpr int TextHeight = 18;

} // namespace

PageListView::PageListView(QWidget* parent) : QListWidget(parent)
{
    setViewMode(QListView::IconMode);
    setFlow(QListView::TopToBottom);
    setWrapping(false);
    setMovement(QListView::Snap);
    setResizeMode(QListView::Adjust);
    setIconSize(QSize(ThumbnailSide, ThumbnailSide));
    setGridSize(QSize(ThumbnailSide + ItemMargin, ThumbnailSide + TextHeight + ItemMargin));
    setSpacing(0);
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setDragEnabled(true);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    setDropIndicatorShown(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    setDefaultDropAction(Qt::MoveAction);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The signal also comes from clear(), with row −1, and from setCurrentRow() in setShownPage();
    // neither is a choice by the user.
    connect(this, &QListWidget::currentRowChanged, this, [this](int row) {
        if (!m_settingPages && row >= 0)
            Q_EMIT pageChosen(row);
    });
}

PageListView::~PageListView() = default;

QSize PageListView::sizeHint() const
{
    // One grid cell with the scroll bar beside it: the horizontal bar is off, so a cut-off part
    // could not be scrolled to.
    return QSize(gridSize().width() + verticalScrollBar()->sizeHint().width() + 2 * frameWidth(),
                 QListWidget::sizeHint().height());
}

QIcon PageListView::iconFor(const std::shared_ptr<BitmapImageRep>& page)
{
    const auto found = m_pictures.constFind(page.get());
    // A new page can get the address of a deleted one. The weak pointer kept with the picture then
    // does not match, and the picture is made anew.
    if (found != m_pictures.constEnd() && found->page.lock() == page)
        return found->icon;
    // The picture on a page-sized white square, so pages of every shape line up.
    const QImage picture = PageThumbnail::forPage(page.get(), QSize(ThumbnailSide, ThumbnailSide));
    QPixmap square(ThumbnailSide, ThumbnailSide);
    square.fill(Qt::transparent);
    if (!picture.isNull()) {
        QPainter painter(&square);
        const QPoint at((ThumbnailSide - picture.width()) / 2, (ThumbnailSide - picture.height()) / 2);
        painter.drawImage(at, picture);
        painter.setPen(palette().color(QPalette::Mid));
        // A one-pixel pen draws one pixel beyond the rectangle's width and height, so the frame is
        // made smaller to stay on the picture's edge.
        painter.drawRect(QRect(at, picture.size()).adjusted(0, 0, -1, -1));
    }
    // The picture as it is when selected too: the list marks the selection under it.
    QIcon icon(square);
    icon.addPixmap(square, QIcon::Selected);
    m_pictures.insert(page.get(), Picture{page, icon});
    return icon;
}

void PageListView::setPages(const QList<std::shared_ptr<BitmapImageRep>>& pages, int shown)
{
    // Set before clear(), which already changes the current row.
    m_settingPages = true;
    // Pictures of pages that are gone are dropped.
    for (auto it = m_pictures.begin(); it != m_pictures.end();)
        it = it->page.expired() ? m_pictures.erase(it) : std::next(it);
    clear();
    for (int i = 0; i < pages.size(); ++i) {
        auto* item = new QListWidgetItem(iconFor(pages.at(i)), QString::number(i + 1), this);
        item->setTextAlignment(Qt::AlignHCenter | Qt::AlignBottom);
        item->setToolTip(AlertPanel::formatMessage(Bundle::localizedString(QStringLiteral("Page %d")), {i + 1}));
        item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsDragEnabled);
    }
    setShownPage(shown);
    m_settingPages = false;
}

void PageListView::setShownPage(int index)
{
    // The old value is put back rather than false: inside setPages() the flag must stay set until
    // that method ends.
    const bool setting = m_settingPages;
    m_settingPages = true;
    if (index >= 0 && index < count()) {
        setCurrentRow(index);
        scrollToItem(item(index));
    }
    m_settingPages = setting;
}

QStringList PageListView::mimeTypes() const
{
    return {PageMimeType};
}

// For process 4711 and the third page the data reads "4711 2".
QMimeData* PageListView::mimeData(const QList<QListWidgetItem*>& items) const
{
    if (items.isEmpty())
        return nullptr;
    auto* data = new QMimeData;
    data->setData(PageMimeType, QStringLiteral("%1 %2")
                                    .arg(QCoreApplication::applicationPid())
                                    .arg(row(items.constFirst()))
                                    .toLatin1());
    return data;
}

Qt::DropActions PageListView::supportedDropActions() const
{
    return Qt::MoveAction;
}

// Gives the row, or −1 for other data, a malformed text or a drag from another process, whose rows
// mean nothing here.
int PageListView::draggedRow(const QMimeData* data)
{
    if (!data || !data->hasFormat(PageMimeType))
        return -1;
    const QList<QByteArray> parts = data->data(PageMimeType).split(' ');
    if (parts.size() != 2 || parts.at(0).toLongLong() != QCoreApplication::applicationPid())
        return -1;
    bool ok = false;
    const int row = parts.at(1).toInt(&ok);
    return ok ? row : -1;
}

// Qt's own drag would remove the dragged item after a move; the owner moves the page instead.
void PageListView::startDrag(Qt::DropActions supportedActions)
{
    Q_UNUSED(supportedActions);
    QListWidgetItem* dragged = currentItem();
    if (!dragged)
        return;
    auto* drag = new QDrag(this);
    drag->setMimeData(mimeData({dragged}));
    drag->setPixmap(dragged->icon().pixmap(iconSize()));
    drag->setHotSpot(QPoint(iconSize().width() / 2, iconSize().height() / 2));
    // By the time exec() returns, the drop may have rebuilt the rows and deleted the dragged item,
    // so it must not be used after this.
    drag->exec(Qt::MoveAction, Qt::MoveAction);
}

void PageListView::dragEnterEvent(QDragEnterEvent* event)
{
    if (draggedRow(event->mimeData()) < 0) {
        event->ignore();
        return;
    }
    QListWidget::dragEnterEvent(event);
    // Comes after the base class, which may have ignored the event by its own rules for drops.
    event->acceptProposedAction();
}

void PageListView::dragMoveEvent(QDragMoveEvent* event)
{
    if (draggedRow(event->mimeData()) < 0) {
        event->ignore();
        return;
    }
    QListWidget::dragMoveEvent(event);
    event->acceptProposedAction();
}

int PageListView::dropIndexFor(int from, QPoint position) const
{
    if (from < 0 || from >= count())
        return -1;
    // Before the page under the point when in its upper half, after it in its lower half; after
    // the last page below them all.
    int before = count();
    const QModelIndex under = indexAt(position);
    if (under.isValid()) {
        const QRect r = visualRect(under);
        before = position.y() < r.center().y() ? under.row() : under.row() + 1;
    } else if (count() > 0 && position.y() < visualRect(model()->index(0, 0)).top()) {
        before = 0;
    }
    // Taking the page out moves later ones up, so a gap behind it counts one less: row 0 dropped
    // before row 3 goes to 2, row 3 dropped before row 1 goes to 1. The gaps on either side of the
    // page lead to its own place and give −1.
    const int to = before > from ? before - 1 : before;
    return to == from ? -1 : to;
}

void PageListView::dropEvent(QDropEvent* event)
{
    const int from = draggedRow(event->mimeData());
    if (from < 0) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::MoveAction);
    event->accept();
    const int to = dropIndexFor(from, event->position().toPoint());
    // Sent last, as the owner may rebuild the rows in response. The base class is not called,
    // since it would handle the drop itself.
    if (to >= 0)
        Q_EMIT pageMoveRequested(from, to);
}
