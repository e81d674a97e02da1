#pragma once

#include <QHash>
#include <QIcon>
#include <QList>
#include <QListWidget>
#include <memory>

class BitmapImageRep;

// The page list beside an image: a small picture of every page, in page order, the shown page
// selected. Clicking a page asks for it to be shown; dragging a page to another place asks for it
// to be moved there. The list never changes its order itself: its owner moves the page and sets
// the pages again, so list and image cannot disagree.
class PageListView : public QListWidget {
    Q_OBJECT
public:
    // The pictures fit this box.
    static constexpr int ThumbnailSide = 96;
    // The drag's data: the dragged row and this process's id, so drops from elsewhere are refused.
    static const QString PageMimeType;

    explicit PageListView(QWidget* parent = nullptr);
    ~PageListView() override;

    // The pages, page 1 first, with `shown` (0-based) selected. Pictures of pages seen before are
    // kept.
    void setPages(const QList<std::shared_ptr<BitmapImageRep>>& pages, int shown);
    void setShownPage(int index);
    // The final index a page dragged from row `from` and dropped at `position` (viewport
    // coordinates) goes to; -1 when the drop would leave it where it is.
    int dropIndexFor(int from, QPoint position) const;

    QSize sizeHint() const override;

Q_SIGNALS:
    void pageChosen(int index);
    void pageMoveRequested(int from, int to);

protected:
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QList<QListWidgetItem*>& items) const override;
    Qt::DropActions supportedDropActions() const override;
    void startDrag(Qt::DropActions supportedActions) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    // The row a drag of this program carries; -1 for anything else.
    static int draggedRow(const QMimeData* data);
    QIcon iconFor(const std::shared_ptr<BitmapImageRep>& page);

    struct Picture {
        std::weak_ptr<BitmapImageRep> page;
        QIcon icon;
    };
    QHash<const BitmapImageRep*, Picture> m_pictures;
    bool m_settingPages = false;
};
