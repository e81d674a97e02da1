#include "app/output/OutputControl.h"

#include "app/filter/CropFilter.h"
#include "app/foundation/GeneralMethods.h"
#include "app/mainwindow/RectSelectView.h"
#include "app/output/PageEditor.h"
#include "app/output/RepOutputControl.h"
#include "app/output/RepOutputScrollView.h"
#include "app/output/RepView.h"
#include "app/output/RepWindow.h"
#include "platform/app/AlertPanel.h"
#include "platform/app/Application.h"
#include "platform/bundle/Bundle.h"
#include "platform/image/BitmapImageRep.h"
#include "platform/image/ColorSpaceNames.h"
#include "platform/image/Image.h"
#include "ui_RepOutput.h"

#include <QApplication>
#include <QDir>
#include <QDockWidget>
#include <QGuiApplication>
#include <QFileInfo>
#include <QIcon>
#include <QLabel>
#include <QLayout>
#include <QPixmap>
#include <QScreen>
#include <QStyle>
#include <QWindow>
#include <QtMath>
#include <cmath>

bool OutputControl::isImageInfoTextEnabled = false;

namespace {

// Byte counts above this are given in the next larger unit.
constexpr double bytesPerKilo = 1024.0;
constexpr double pointsPerInch = 72.0;
constexpr double bitsPerByte = 8.0;
// int(x + 0.5): the rounding of the info line.
constexpr double roundingHalf = 0.5;
// A view at least this high is scrolled to show its top.
constexpr int minimumScrollableHeight = 1;
// The keys that turn resize snapping off while held.
constexpr Qt::KeyboardModifiers noSnapModifiers =
    Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;

const QString miniWindowImage = QStringLiteral("RepMiniWindow");

int roundedInt(double value)
{
    return int(value + roundingHalf);
}

// Dots per inch of pixels over a length in points; 0 for a page without a size.
int resolution(int pixels, double points)
{
    return points > 0 ? roundedInt(pixels * pointsPerInch / points) : 0;
}

QString sizeText(double bytes)
{
    if (bytes <= bytesPerKilo)
        return QString::asprintf("%.1f bytes", bytes);
    const double kilo = bytes / bytesPerKilo;
    if (kilo <= bytesPerKilo)
        return QString::asprintf("%.1f kB", kilo);
    return QString::asprintf("%.1f MB", kilo / bytesPerKilo);
}

} // namespace

OutputControl::OutputControl() : m_pageEditor(std::make_unique<PageEditor>(this))
{
    connect(m_pageEditor.get(), &PageEditor::savedStateChanged, this, &OutputControl::undoStateChanged);
}

OutputControl::~OutputControl()
{
    if (myRepWindow) {
        myRepWindow->setDelegate(nullptr);
        myRepWindow->setMyController(nullptr);
        myRepWindow->setDocumentEdited(false);
        delete myRepWindow.data();
    }
}

void OutputControl::setImagInfoTextEnabled(bool on)
{
    isImageInfoTextEnabled = on;
}

bool OutputControl::isImagInfoTextEnabled()
{
    return isImageInfoTextEnabled;
}

// The window from RepOutput.ui, the image view and the selection rectangle lying on it.
bool OutputControl::init()
{
    if (myRepWindow)
        return true;
    auto* window = new RepWindow;
    Ui::RepOutput ui;
    ui.setupUi(window);
    myRepWindow = window;
    theScrollView = ui.theScrollView;
    imageInfoText = ui.imageInfoText;
    window->setDelegate(this);
    window->setMyController(this);

    // Owned by the scroll view once it is its document view (set-up), until then by the window.
    myRepView = new RepView(window);
    auto* selection = new RectSelectView;
    if (!selection->initForView(myRepView)) {
        delete selection;
        return false;
    }
    selectionView_ = selection;
    selection->setDelegate(this);
    selection->attachToView(myRepView);
    selection->setLinewidth(SelectionLinewidth);
    selection->setAnimationPeriod(SelectionAnimationPeriod);
    selection->setAnimated(true);
    selection->setAcceptFirstMouse(true);
    return true;
}

bool OutputControl::initForImageControlNameAtWindowPos(const std::shared_ptr<Image>& image,
                                                       RepOutputControl* control, const QString& name,
                                                       QPoint topLeft)
{
    if (!image || !init())
        return false;
    theController = control;
    myImage = image;
    miniImage.reset();
    if (theController)
        theController->installWindowMenus(myRepWindow);

    myRepView->setTheImage(myImage);
    myRepView->setImageInfoEnabled(isImageInfoTextEnabled);

    theScrollView->setFrameShape(QFrame::NoFrame);
    theScrollView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    theScrollView->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    fitWindowToImage(topLeft);

    theScrollView->setDocumentView(myRepView);
    theScrollView->tile();
    connect(theScrollView, &RepOutputScrollView::pageShown, m_pageEditor.get(), &PageEditor::pageWasShown);
    installPageList();

    setupInfoText();
    adjustImageInfoText();

    myRepWindow->setWindowTitle(name);
    myRepWindow->setDocumentEdited(true);

    // Shown in front, but the key window stays where it is.
    myRepWindow->setAttribute(Qt::WA_ShowWithoutActivating, true);
    myRepWindow->show();
    myRepWindow->raise();
    myRepWindow->setAttribute(Qt::WA_ShowWithoutActivating, false);
    // The window manager's frame is known once the window is first exposed.
    if (QWindow* handle = myRepWindow->windowHandle())
        handle->installEventFilter(this);
    if (const std::shared_ptr<Image> mini = Image::imageNamed(miniWindowImage); mini && mini->pageCount() > 0)
        myRepWindow->setWindowIcon(QIcon(QPixmap::fromImage(mini->pages().constFirst()->toQImage())));

    the_image_name = name;
    the_image_path = QDir::homePath();

    // The top of the image shows first; once more after the window has come up, when the scroll
    // range is known.
    focusImageView();
    if (Application* app = Application::shared())
        app->performDeferred(this, [this] { focusImageView(); });
    return true;
}

namespace {

// The window manager's frame round a window, as the program's shown windows have it; none before
// any window is on screen.
QSize windowDecoration(const QWidget* except)
{
    for (const QWidget* window : QApplication::topLevelWidgets()) {
        if (window == except || !window->isVisible() || window->windowFlags().testFlag(Qt::Tool))
            continue;
        const QSize decoration = window->frameGeometry().size() - window->geometry().size();
        if (decoration.width() > 0 || decoration.height() > 0)
            return decoration.expandedTo({0, 0});
    }
    return {0, 0};
}

// The frame a window manager is likely to give a window before any has been framed: a title bar
// as high as the style draws one and the style's window border all round. Window managers mostly
// draw less, so the window rather comes out a little smaller than it could be than too large.
QSize estimatedDecoration(const QWidget* window)
{
    const QStyle* style = window->style();
    const int title = style->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, window);
    const int border = style->pixelMetric(QStyle::PM_MdiSubWindowFrameWidth, nullptr, window);
    return QSize(2 * border, title + 2 * border).expandedTo({0, 0});
}

// topLeft moved back as far as it must for a frame of this size to lie inside area.
QPoint insideArea(QPoint topLeft, QSize frame, const QRect& area)
{
    return QPoint(std::max(area.left(), std::min(topLeft.x(), area.right() + 1 - frame.width())),
                  std::max(area.top(), std::min(topLeft.y(), area.bottom() + 1 - frame.height())));
}

} // namespace

QSize OutputControl::estimatedFrameDecoration(const QWidget* window)
{
    return window ? estimatedDecoration(window) : QSize();
}

// The window opens showing the whole image at the zoom in force (with room for the scroll bars
// and the info line), as far as the screen's free area allows, never below its minimum; a larger
// image gets scrolled.
void OutputControl::fitWindowToImage(QPoint topLeft)
{
    QMainWindow* window = myRepWindow;
    const QWidget* menu = window->menuWidget();
    const int menuHeight = menu ? menu->sizeHint().height() : 0;
    const QSize minimum(window->minimumWidth(), std::max(0, window->minimumHeight() - menuHeight));
    const int scroller =
        theScrollView->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, theScrollView);
    const int info = isImageInfoTextEnabled ? InfoTextHeight : 0;
    const QSizeF image = myImage->size() * qreal(myRepView->scaleFactor());

    QSize content(qCeil(std::min<qreal>(image.width(), QWIDGETSIZE_MAX / 2)) + scroller + 1,
                  qCeil(std::min<qreal>(image.height(), QWIDGETSIZE_MAX / 2)) + scroller + 1 + info);
    const QScreen* screen = QGuiApplication::screenAt(topLeft);
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen) {
        window->resize(content.expandedTo(minimum) + QSize(0, menuHeight));
        window->move(topLeft);
        return;
    }
    const QRect area = screen->availableGeometry();
    // The frame of the program's other windows; before any is on screen, an estimate. A window
    // that is not created yet is placed by its frame's corner (the window manager puts the title
    // bar there), so it must not be created here.
    QSize decoration = windowDecoration(window);
    if (decoration.isNull())
        decoration = estimatedDecoration(window);
    m_assumedDecoration = decoration;
    const QSize room(area.width() - decoration.width(), area.height() - decoration.height() - menuHeight);
    content = content.boundedTo(room).expandedTo(minimum);
    window->resize(content.width(), content.height() + menuHeight);

    // At its place in the cascade, moved back as far as it must to lie inside the free area.
    window->move(insideArea(topLeft, window->size() + decoration, area));
}

// Once the window manager has framed the window, its real frame is known: a frame larger than the
// one assumed would leave part of the window (perhaps its title bar) outside the free area.
void OutputControl::keepFrameInFreeArea()
{
    QMainWindow* window = myRepWindow;
    const QScreen* screen = window ? window->screen() : nullptr;
    if (!screen)
        return;
    const QRect frame = window->frameGeometry();
    const QSize decoration = frame.size() - window->size();
    const QRect area = screen->availableGeometry();
    if (decoration.isNull() || area.contains(frame))
        return;
    const QSize size = window->size().boundedTo(area.size() - decoration).expandedTo(window->minimumSize());
    if (size != window->size())
        window->resize(size);
    const QPoint place = insideArea(frame.topLeft(), size + decoration, area);
    if (place != frame.topLeft())
        window->move(place);
}

bool OutputControl::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Expose && myRepWindow && watched == myRepWindow->windowHandle() &&
        myRepWindow->windowHandle()->isExposed()) {
        watched->removeEventFilter(this);
        keepFrameInFreeArea();
    }
    return QObject::eventFilter(watched, event);
}

void OutputControl::focusImageView()
{
    if (!myRepWindow || !myRepView)
        return;
    const double height = myRepView->frame().height();
    if (height >= minimumScrollableHeight)
        myRepView->scrollPoint(QPointF(0, height - 1));
    myRepView->setFocus(Qt::OtherFocusReason);
}

RepWindow* OutputControl::window() const
{
    return myRepWindow.data();
}

RectSelectView* OutputControl::selectionView() const
{
    return selectionView_.data();
}

bool OutputControl::isImageUnsaved() const
{
    return myRepWindow && myRepWindow->isDocumentEdited();
}

int OutputControl::displayedPageNumber() const
{
    return theScrollView ? theScrollView->displayedPageNumber() : 1;
}

void OutputControl::setImageName(const QString& name)
{
    if (name.isNull())
        return;
    // Saved as it is now: undoing back to here is saved again.
    m_pageEditor->markSaved();
    the_image_name = name;
    if (myRepWindow) {
        myRepWindow->setWindowTitle(name);
        myRepWindow->setDocumentEdited(false);
    }
}

void OutputControl::setImagePath(const QString& path)
{
    if (path.isNull())
        return;
    const QFileInfo file(path);
    setImageName(file.fileName().isEmpty() ? path : file.fileName());
    if (myRepWindow) {
        // The title names the file and the folder it is in.
        myRepWindow->setWindowFilePath(path);
        myRepWindow->setWindowTitle(QStringLiteral("%1  \u2014  %2")
                                        .arg(file.fileName(), QDir::toNativeSeparators(file.absolutePath())));
    }
    the_image_path = path;
}

bool OutputControl::saveImage()
{
    return theController && theController->saveFileFromWindow(this);
}

void OutputControl::saveImageAs(QObject* sender)
{
    Q_UNUSED(sender);
    if (theController)
        theController->saveFileFromWindow(nullptr);
}

void OutputControl::windowDidBecomeMain()
{
    if (theController)
        theController->repWindowDidBecomeMain(this);
    if (myRepView)
        myRepView->setFocus(Qt::ActiveWindowFocusReason);
}

void OutputControl::windowDidClose(RepWindow* window)
{
    Q_UNUSED(window);
    // The window is still closing: it goes once the current event is done.
    if (myRepWindow) {
        myRepWindow->setDelegate(nullptr);
        myRepWindow->deleteLater();
        myRepWindow = nullptr;
    }
    myRepView = nullptr;
    theScrollView = nullptr;
    imageInfoText = nullptr;
    if (theController)
        theController->imageWillFree(this);
}

QSizeF OutputControl::windowWillResizeToSize(RepWindow* window, QSizeF proposedFrameSize,
                                             Qt::KeyboardModifiers held)
{
    if ((held & noSnapModifiers) || !myRepView || !window)
        return proposedFrameSize;
    const QSizeF good = myRepView->getGoodWindowSize();
    QSizeF size = proposedFrameSize;
    if (std::abs(size.width() - good.width()) < SnapDistance)
        size.setWidth(good.width());
    if (std::abs(size.height() - good.height()) < SnapDistance)
        size.setHeight(good.height());
    // The minimum as a frame size: the window's minimum plus its decoration.
    const QSizeF minimum = window->minimumSize() + (window->frameGeometry().size() - window->size());
    return size.expandedTo(minimum);
}

void OutputControl::forcedCloseWindow()
{
    if (!myRepWindow)
        return;
    RepWindow* window = myRepWindow;
    myRepWindow = nullptr;
    myRepView = nullptr;
    theScrollView = nullptr;
    imageInfoText = nullptr;
    window->setDelegate(nullptr);
    window->setDocumentEdited(false);
    window->forcedClose();
    window->deleteLater();
}

void OutputControl::makeKeyAndOrderFront(QObject* sender)
{
    Q_UNUSED(sender);
    if (!myRepWindow)
        return;
    myRepWindow->show();
    myRepWindow->raise();
    myRepWindow->activateWindow();
}

void OutputControl::setCustomScalefactor(int percent)
{
    if (theScrollView)
        theScrollView->setCustomScalefactor(percent);
}

void OutputControl::changedCustomScalefactorTo(int percent)
{
    if (theController)
        theController->changedCustomScalefactorTo(percent);
}

void OutputControl::changedScalefactorTo(float factor)
{
    // Without a selection the outline stays away: a zoom must not bring back a cleared one.
    if (!m_hasSelection || !selectionView_ || !myRepView)
        return;
    const QRectF r(m_selectionRect.x() * factor, m_selectionRect.y() * factor,
                   m_selectionRect.width() * factor, m_selectionRect.height() * factor);
    selectionView_->setSelectionRect(r);
    myRepView->scrollPoint(QPointF(r.x(), r.y() < 1 ? r.y() : r.y() - 1));
}

QString OutputControl::infoTextForPage(const BitmapImageRep* page, int pageCount)
{
    if (!page)
        return QString();
    const int bits = page->samplesPerPixel() * page->bitsPerSample();
    const double bytes = double(bits) * page->pixelsHigh() * page->pixelsWide() / bitsPerByte;
    const QString colour = page->colorSpaceName() == NSCalibratedRGBColorSpace
                               ? Bundle::localizedString("color")
                               : Bundle::localizedString("mono");
    const QSizeF size = page->size();
    QString line = AlertPanel::formatMessage(
        Bundle::localizedString(" %@: %d bit   dpi: %d x %d   pixel: %d x %d   size: %@"),
        {colour, bits, resolution(page->pixelsWide(), size.width()),
         resolution(page->pixelsHigh(), size.height()), page->pixelsWide(), page->pixelsHigh(),
         sizeText(bytes)});
    if (pageCount > 1)
        line += AlertPanel::formatMessage(Bundle::localizedString("   pages: %d"), {pageCount});
    return line;
}

void OutputControl::setupInfoText()
{
    const std::optional<GeneralMethods::BitmapRepList> pages =
        GeneralMethods::getBitmapImageRepListOfImage(myImage.get());
    the_info_text.clear();
    if (pages) {
        // Page 1 stands for the image.
        const std::shared_ptr<BitmapImageRep> first = GeneralMethods::getBitmapRepOfImage(myImage.get());
        the_info_text = infoTextForPage(first.get(), int(pages->size()));
    }
    if (imageInfoText)
        imageInfoText->setText(the_info_text);
}

void OutputControl::adjustImageInfoText()
{
    if (!imageInfoText || !myRepView)
        return;
    const bool on = isImageInfoTextEnabled;
    myRepView->setImageInfoEnabled(on);
    // The strip under the image: the scroll view gives it up or takes it back.
    imageInfoText->setFrameShape(on ? QFrame::StyledPanel : QFrame::NoFrame);
    imageInfoText->setFrameShadow(QFrame::Sunken);
    imageInfoText->setVisible(on);
    if (QLayout* layout = imageInfoText->parentWidget()->layout())
        layout->activate();
    theScrollView->tile();
    myRepWindow->update();
}

std::shared_ptr<Image> OutputControl::getSelectedImage()
{
    if (!m_hasSelection)
        return myImage;
    if (!myImageSelection)
        myImageSelection = CropFilter::cropImageToSize(myImage.get(), m_selectionRect);
    return myImageSelection;
}

std::shared_ptr<Image> OutputControl::theMiniImageSelection() const
{
    return m_hasSelection ? miniImageSelection : miniImage;
}

void OutputControl::setMiniImageSelection(const std::shared_ptr<Image>& image)
{
    if (m_hasSelection)
        miniImageSelection = image;
    else
        miniImage = image;
}

void OutputControl::animateSelectionView(bool on)
{
    if (selectionView_)
        selectionView_->setAnimated(on);
}

void OutputControl::resetSelectionToAll()
{
    if (selectionView_)
        selectionView_->clear();
    selectionHasCleared();
}

void OutputControl::selectionHasChanged()
{
    if (!selectionView_ || !myRepView)
        return;
    float factor = myRepView->scaleFactor();
    if (!(factor > 0))
        factor = 1.0f;
    // A rectangle dragged leftwards or downwards keeps its place with a positive size.
    const QRectF r = selectionView_->getSelectedRect().normalized();
    m_selectionRect = QRectF(r.x() / factor, r.y() / factor, r.width() / factor, r.height() / factor);
    if (imageInfoText) {
        const std::shared_ptr<BitmapImageRep> first = GeneralMethods::getBitmapRepOfImage(myImage.get());
        const QSize pixels = selectionPixelSize(first.get(), m_selectionRect);
        imageInfoText->setText(AlertPanel::formatMessage(
            Bundle::localizedString(" %@ (%d x %d),%@"),
            {Bundle::localizedString("selection"), pixels.width(), pixels.height(), the_info_text}));
    }
}

QSize OutputControl::selectionPixelSize(const BitmapImageRep* page, const QRectF& rect)
{
    const QSize points(roundedInt(std::max(rect.width(), 0.0)), roundedInt(std::max(rect.height(), 0.0)));
    if (!page)
        return points;
    const double sw = page->size().width();
    const double sh = page->size().height();
    if (!(sw > 0) || !(sh > 0) || !std::isfinite(sw) || !std::isfinite(sh))
        return points;
    // The crop's own rule: the part inside the page, rounded to pixels, at least one, no more than
    // the page has from the first column and row on.
    const double left = std::max(rect.x(), 0.0);
    const double bottom = std::max(rect.y(), 0.0);
    const double width = std::max(std::min(rect.x() + std::max(rect.width(), 0.0), sw) - left, 0.0);
    const double height = std::max(std::min(rect.y() + std::max(rect.height(), 0.0), sh) - bottom, 0.0);
    const double xs = page->pixelsWide() / sw;
    const double ys = page->pixelsHigh() / sh;
    const int x0 = std::min(int(left * xs + roundingHalf), page->pixelsWide() - 1);
    const int y0 = std::min(int((sh - bottom - height + 1) * ys + roundingHalf), page->pixelsHigh() - 1);
    return QSize(std::min(std::max(int(width * xs + roundingHalf), 1), page->pixelsWide() - x0),
                 std::min(std::max(int(height * ys + roundingHalf), 1), page->pixelsHigh() - y0));
}

void OutputControl::selectionDidEnd()
{
    m_hasSelection = true;
    dropSelectionImages();
    selectionHasChanged();
    if (theController)
        theController->selectionChangedIn(this);
}

void OutputControl::selectionHasCleared()
{
    m_hasSelection = false;
    if (imageInfoText)
        imageInfoText->setText(the_info_text);
    dropSelectionImages();
    if (theController)
        theController->selectionChangedIn(this);
}

void OutputControl::dropSelectionImages()
{
    myImageSelection.reset();
    miniImageSelection.reset();
}

void OutputControl::installPageList()
{
    m_pageEditor->installPageList(myRepWindow);
    QDockWidget* dock = m_pageEditor->pageListDock();
    if (!dock || dock->isHidden())
        return;
    // The list takes its room beside the image, not from it, as far as the screen allows.
    const int wanted = myRepWindow->width() + dock->sizeHint().width();
    const QScreen* screen = myRepWindow->screen();
    const int room =
        screen ? screen->availableGeometry().right() + 1 - myRepWindow->x() - m_assumedDecoration.width()
               : wanted;
    myRepWindow->resize(std::max(myRepWindow->width(), std::min(wanted, room)), myRepWindow->height());
}

void OutputControl::undoStateChanged()
{
    if (myRepWindow)
        myRepWindow->setDocumentEdited(!m_pageEditor->isAtSavedState());
}

void OutputControl::pagesDidChange(int shown)
{
    // The selection and the filter panel's small copies were of the old pages.
    miniImage.reset();
    if (selectionView_)
        selectionView_->clear();
    m_hasSelection = false;
    dropSelectionImages();
    if (myRepView && theScrollView) {
        myRepView->setTheImage(myImage);
        theScrollView->tile();
        theScrollView->showPageNumber(shown + 1);
        // The page controls go for good once a single page is left; when an undo brings pages
        // back, the page list is the way between them.
        if (myRepView->repCount() > 1 && !theScrollView->pageNrText())
            m_pageEditor->setPageListVisible(true);
    }
    setupInfoText();
    if (theController) {
        theController->selectionChangedIn(this);
        theController->pagesChangedIn(this);
    }
}

void OutputControl::showPage(int index)
{
    if (theScrollView)
        theScrollView->showPageNumber(index + 1);
}
