/*
 * Places a zoom list and page controls in the scroll bars of a scroll area and turns their use
 * into calls on the RepView it scrolls. A chosen zoom item passes through changeScale(), which
 * works out a whole per cent, resizes the view by it and then tells the window's delegate. Page
 * buttons, the page field and outside callers meet in showPage(), which keeps the 1-based page and
 * hands the view a 0-based index. The view has to be set before these paths do anything to an
 * image, and tile() settles whether the page controls stay, so code that touches them afterwards
 * checks for null.
 */
#include "app/output/RepOutputScrollView.h"

#include "app/output/RepView.h"
#include "app/output/RepWindow.h"
#include "app/output/RepWindowDelegate.h"
#include "app/output/ScaleController.h"
#include "platform/bundle/Bundle.h"
#include "platform/defaults/NumberText.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QLineEdit>
#include <QScrollBar>
#include <QStyle>
#include <QToolButton>
#include <algorithm>

namespace {

constexpr int ControlFontSize = 10;
// The open zoom list is wider than its closed button: room for its frame and a scroll bar.
constexpr int PopUpListMargin = 24;
constexpr float PercentPerFactor = 100.0f;
// The fixed zooms of the list, before "Size to Fit".
constexpr int FixedPercents[] = {25, 50, 75, 100, 125, 150, 200, 400};

QString percentTitle(int percent)
{
    return QString::asprintf("%d%%", percent);
}

} // namespace

RepOutputScrollView::RepOutputScrollView(QWidget* parent) : QScrollArea(parent)
{
    // The controls live in the scroll bars, so both are always there.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

    QFont controlFont = font();
    controlFont.setPixelSize(ControlFontSize);

    m_popupListButton = new QComboBox(this);
    m_popupListButton->setFont(controlFont);
    m_popupListButton->setFixedWidth(PopUpRoom - 2 * ControlInset);
    m_popupListButton->setFocusPolicy(Qt::NoFocus);
    // The order of these calls fixes the indices: the eight percentages take 0 to 7 with 100 at 3,
    // the two commands take 8 and 9, and the custom item lands on 10. HundredPercentIndex and
    // CustomItemIndex have to follow a change here.
    for (const int percent : FixedPercents)
        addZoomItem(percentTitle(percent), PercentItem);
    addZoomItem(Bundle::localizedString("Size to Fit"), FitItem);
    addZoomItem(Bundle::localizedString("Set Custom..."), CustomDialogItem);
    addZoomItem(percentTitle(DefaultCustomPercent), PercentItem);
    // Done after the items are in, because the width hint comes from their titles.
    m_popupListButton->view()->setMinimumWidth(m_popupListButton->view()->sizeHintForColumn(0) +
                                               PopUpListMargin);
    addScrollBarWidget(m_popupListButton, Qt::AlignRight);
    // activated comes only from a user's choice, so the setCurrentIndex() calls in this class do
    // not re-enter changeScale(). It also comes when the same item is picked again, which lets
    // "Size to Fit" be repeated after the window changed size.
    connect(m_popupListButton, &QComboBox::activated, this, [this] { changeScale(); });
    popupFix();

    const int scroller = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    m_pageNrText = new QLineEdit(this);
    m_pageNrText->setFont(controlFont);
    m_pageNrText->setFixedWidth(PageFieldRoom - 2 * ControlInset);
    m_pageNrText->setAlignment(Qt::AlignCenter);
    m_pageNrText->setText(QString::number(m_curPageNr));
    // Sent on Return and on loss of focus, so it can arrive without a change of page;
    // pageNumberEdited() copes with that.
    connect(m_pageNrText, &QLineEdit::editingFinished, this, &RepOutputScrollView::pageNumberEdited);
    addScrollBarWidget(m_pageNrText, Qt::AlignLeft);

    const auto makePageButton = [this, scroller](Qt::ArrowType arrow, bool next) {
        auto* button = new QToolButton(this);
        button->setArrowType(arrow);
        // With a scroll bar 16 wide the button is 14 by 16; the lower bound keeps a very thin
        // style from giving a width of 0 or less.
        button->setFixedSize(std::max(scroller - 2 * ControlInset, 1), PageButtonRoom - 2 * ControlInset);
        button->setFocusPolicy(Qt::NoFocus);
        connect(button, &QToolButton::clicked, this, [this, next] { changedPageUpDown(next); });
        addScrollBarWidget(button, Qt::AlignBottom);
        return button;
    };
    // Previous above next, next at the very bottom.
    m_pageUpButton = makePageButton(Qt::UpArrow, false);
    m_pageDownButton = makePageButton(Qt::DownArrow, true);

    // Shown once tile() finds several pages.
    m_pageNrText->hide();
    m_pageUpButton->hide();
    m_pageDownButton->hide();
}

RepOutputScrollView::~RepOutputScrollView() = default;

void RepOutputScrollView::addZoomItem(const QString& title, ZoomItemKind kind)
{
    m_popupListButton->addItem(title, int(kind));
}

void RepOutputScrollView::setDocumentView(RepView* view)
{
    // Setting another view makes QScrollArea delete the previous one, so pointers to the old view
    // end here.
    if (!view || view == widget())
        return;
    setWidget(view);
    tile();
}

RepView* RepOutputScrollView::documentView() const
{
    return qobject_cast<RepView*>(widget());
}

RepWindowDelegate* RepOutputScrollView::windowDelegate() const
{
    // Looked up at each call since the scroll area can move to another window; null while the
    // top-level widget is no RepWindow.
    const auto* repWindow = qobject_cast<const RepWindow*>(window());
    return repWindow ? repWindow->delegate() : nullptr;
}

void RepOutputScrollView::popupFix()
{
    // Only the list changes: neither the view's zoom nor m_oldScaleValue is touched.
    m_popupListButton->setCurrentIndex(HundredPercentIndex);
    m_shownIndex = HundredPercentIndex;
}

void RepOutputScrollView::setCustomScalefactor(int percent)
{
    m_popupListButton->setItemText(CustomItemIndex, percentTitle(percent));
}

QSizeF RepOutputScrollView::contentSize() const
{
    return QSizeF(viewport()->size());
}

void RepOutputScrollView::restoreShownScale()
{
    // The first matching title wins, so a zoom of 125 selects the fixed item even if the custom
    // item reads the same. When no title matches, for instance because the custom title was
    // replaced, the index of the last applied choice is used.
    const int index = m_popupListButton->findText(percentTitle(m_oldScaleValue));
    m_popupListButton->setCurrentIndex(index >= 0 ? index : m_shownIndex);
}

void RepOutputScrollView::changeScale()
{
    RepView* view = documentView();
    const int index = m_popupListButton->currentIndex();
    if (!view || index < 0)
        return;
    RepWindowDelegate* delegate = windowDelegate();
    int value = NumberText::leadingInt(m_popupListButton->itemText(index));

    // The kind stored with the item decides, not its title, which is translated for the two
    // commands.
    switch (ZoomItemKind(m_popupListButton->itemData(index).toInt())) {
    case CustomDialogItem: {
        if (!m_scaleController)
            m_scaleController = std::make_unique<ScaleController>();
        // The list already shows the command itself at this point, so a cancelled dialog has to
        // put the former zoom back.
        if (!m_scaleController->runModalForText(m_popupListButton->itemText(CustomItemIndex))) {
            restoreShownScale();
            return;
        }
        const QString custom = m_scaleController->scaleValue();
        m_popupListButton->setItemText(CustomItemIndex, custom);
        value = NumberText::leadingInt(custom);
        if (delegate)
            delegate->changedCustomScalefactorTo(value);
        // A custom "150%" selects the fixed 150 item, as findText() returns the first match.
        const int same = m_popupListButton->findText(custom);
        m_popupListButton->setCurrentIndex(same >= 0 ? same : CustomItemIndex);
        break;
    }
    case FitItem: {
        const QSizeF cs = contentSize();
        const QSizeF os = view->orginalImageSize();
        if (os.isEmpty() || cs.isEmpty()) {
            restoreShownScale();
            return;
        }
        // The tighter side decides. An image of 400 × 300 in an area of 800 × 500 has the smaller
        // aspect ratio (1.33 against 1.6), so height limits it: 500 / 300 gives 1.667, cut to 166
        // %, which still fits.
        const qreal factor = os.width() / os.height() < cs.width() / cs.height() ? cs.height() / os.height()
                                                                                 : cs.width() / os.width();
        // At least 1 %: a zoom of 0 would leave nothing to show and nothing to scale a selection by.
        value = std::max(int(factor * PercentPerFactor), 1);
        if (delegate)
            delegate->changedCustomScalefactorTo(value);
        setCustomScalefactor(value);
        m_popupListButton->setCurrentIndex(CustomItemIndex);
        break;
    }
    case PercentItem:
        break;
    }

    if (value <= 0) {
        restoreShownScale();
        return;
    }
    // Stored before the test for an unchanged zoom, because two items can stand for the same per
    // cent and the newly picked one should be remembered.
    m_shownIndex = m_popupListButton->currentIndex();
    if (value == m_oldScaleValue)
        return;
    m_oldScaleValue = value;
    const float factor = float(value) / PercentPerFactor;
    // The view is resized before the delegate hears of the zoom, so the delegate finds the new
    // size in place.
    view->scale(factor);
    if (delegate)
        delegate->changedScalefactorTo(factor);
    viewport()->update();
}

void RepOutputScrollView::changedPageUpDown(bool next)
{
    RepView* view = documentView();
    if (!view)
        return;
    int page = m_curPageNr;
    if (next && page < view->repCount())
        ++page;
    else if (!next && page > 1)
        --page;
    // At either end the page stays the same and nothing is redrawn or signalled.
    if (page == m_curPageNr)
        return;
    if (m_pageNrText)
        m_pageNrText->setText(QString::number(page));
    showPage(page);
}

void RepOutputScrollView::pageNumberEdited()
{
    RepView* view = documentView();
    if (!view || !m_pageNrText)
        return;
    // The upper bound is applied first and 1 last, so a view without pages still yields 1. With 5
    // pages, 17 becomes 5 and 0 becomes 1.
    const int page = std::max(std::min(NumberText::leadingInt(m_pageNrText->text()), view->repCount()), 1);
    m_pageNrText->setText(QString::number(page));
    if (page != m_curPageNr)
        showPage(page);
}

void RepOutputScrollView::showPage(int pageNumber)
{
    // Stored before the signal, so a receiver that asks displayedPageNumber() gets the new page.
    m_curPageNr = pageNumber;
    if (RepView* view = documentView()) {
        view->setRepNr(pageNumber - 1);
        view->update();
    }
    Q_EMIT pageShown(pageNumber);
}

void RepOutputScrollView::showPageNumber(int pageNumber)
{
    // No comparison with the current page: showing the same number again makes the view reload
    // that page after an edit. The number is not brought into range here either, so the caller
    // passes an existing page.
    if (m_pageNrText)
        m_pageNrText->setText(QString::number(pageNumber));
    showPage(pageNumber);
}

void RepOutputScrollView::tile()
{
    const RepView* view = documentView();
    if (!view || !m_pageNrText)
        return;
    // No pages yet (the image may still come): decide at a later tile().
    if (view->repCount() == 0) {
        m_pageNrText->hide();
        m_pageUpButton->hide();
        m_pageDownButton->hide();
        return;
    }
    if (view->repCount() == 1) {
        removePageControls();
        return;
    }
    // isHidden() reports the explicit hide, even while the window itself is not yet on screen. The
    // test limits this to the first showing; a later tile() leaves text being typed alone.
    if (m_pageNrText->isHidden()) {
        m_pageNrText->setText(QString::number(m_curPageNr));
        m_pageNrText->show();
        m_pageUpButton->show();
        m_pageDownButton->show();
        m_pageNrText->selectAll();
    }
}

void RepOutputScrollView::removePageControls()
{
    // The three controls go together, so a null m_pageNrText stands for all of them in tile().
    delete m_pageNrText;
    delete m_pageUpButton;
    delete m_pageDownButton;
    m_pageNrText = nullptr;
    m_pageUpButton = nullptr;
    m_pageDownButton = nullptr;
}

void RepOutputScrollView::setScaleController(std::unique_ptr<ScaleController> controller)
{
    // The former dialog is destroyed; passing null makes changeScale() create a new one when next
    // needed.
    m_scaleController = std::move(controller);
}
