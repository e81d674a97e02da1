#pragma once

#include <QScrollArea>
#include <QSizeF>
#include <memory>

class QComboBox;
class QLineEdit;
class QToolButton;
class RepView;
class RepWindowDelegate;
class ScaleController;

// The scroll area of an image window. A zoom list sits at the right end of the horizontal scroll
// bar; for images with several pages a page-number field sits at its left end and two page
// buttons at the bottom of the vertical scroll bar. Zoom and page changes go to the image view,
// zoom changes also to the window's delegate.
//
// The zoom list: percentages (the number at the start of the title is the zoom), "Size to Fit",
// "Set Custom..." (a dialog asks for the per cent) and, at CustomItemIndex, the custom item whose
// title is the last custom per cent. Item HundredPercentIndex (100 %) is selected at the start.
class RepOutputScrollView : public QScrollArea {
    Q_OBJECT
public:
    static constexpr int HundredPercentIndex = 3;
    static constexpr int CustomItemIndex = 10;
    static constexpr int DefaultCustomPercent = 125;
    // Room the controls take from the scroll bars, each control 1 unit in from its room.
    static constexpr int PopUpRoom = 60;
    static constexpr int PageFieldRoom = 26;
    static constexpr int PageButtonRoom = 18;
    static constexpr int ControlInset = 1;

    explicit RepOutputScrollView(QWidget* parent = nullptr);
    ~RepOutputScrollView() override;

    // Takes the view as the scrolled widget (owned by the scroll area from now on), then tile().
    void setDocumentView(RepView* view);
    RepView* documentView() const;

    // Selects the 100 % item.
    void popupFix();
    // The custom item's title becomes "<percent>%"; the zoom stays as it is.
    void setCustomScalefactor(int percent);
    int displayedPageNumber() const { return m_curPageNr; }
    // The zoom in force, in per cent.
    int oldScaleValue() const { return m_oldScaleValue; }

    QComboBox* popupListButton() const { return m_popupListButton; }
    // The page controls; null once removed for an image of one page.
    QLineEdit* pageNrText() const { return m_pageNrText; }
    QToolButton* pageUpButton() const { return m_pageUpButton; }
    QToolButton* pageDownButton() const { return m_pageDownButton; }

    // The size of the area that shows the image (the viewport).
    QSizeF contentSize() const;

    // Applies the zoom list's selected item.
    void changeScale();
    // One page on (next) or back; nothing at the last or first page.
    void changedPageUpDown(bool next);
    // Shows the page typed into the page field, brought into 1 … page count.
    void pageNumberEdited();
    // Shows page pageNumber (1-based) and puts it in the page field, as the page controls do; for
    // the page list and after the pages were edited.
    void showPageNumber(int pageNumber);
    // Decides, once the document view shows its image, whether the page controls stay: they show
    // for images of several pages and are removed for good for one page. While the view has no
    // page they stay hidden and undecided.
    void tile();

    // The custom zoom dialog; created on first use when none was set.
    void setScaleController(std::unique_ptr<ScaleController> controller);
    ScaleController* scaleController() const { return m_scaleController.get(); }

Q_SIGNALS:
    // Another page is shown (1-based).
    void pageShown(int pageNumber);

private:
    enum ZoomItemKind { PercentItem, CustomDialogItem, FitItem };

    RepWindowDelegate* windowDelegate() const;
    void addZoomItem(const QString& title, ZoomItemKind kind);
    // Shows the zoom in force in the list again.
    void restoreShownScale();
    void removePageControls();
    void showPage(int pageNumber);

    QComboBox* m_popupListButton = nullptr;
    QLineEdit* m_pageNrText = nullptr;
    QToolButton* m_pageUpButton = nullptr;
    QToolButton* m_pageDownButton = nullptr;
    std::unique_ptr<ScaleController> m_scaleController;
    int m_oldScaleValue = 100;
    int m_curPageNr = 1;
    int m_shownIndex = HundredPercentIndex;
};
