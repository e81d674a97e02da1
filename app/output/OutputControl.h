#pragma once

#include "app/mainwindow/RectSelectViewDelegate.h"
#include "app/output/RepWindowDelegate.h"

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QRectF>
#include <QSize>
#include <QSizeF>
#include <QString>
#include <memory>

class BitmapImageRep;
class Image;
class PageEditor;
class QLabel;
class QWidget;
class RectSelectView;
class RepOutputControl;
class RepOutputScrollView;
class RepView;
class RepWindow;

// The controller of one image window: it builds the window from RepOutput.ui, fits it to the
// image, shows the image in a RepView inside a RepOutputScrollView with an optional one-line info
// text under it, lays an animated selection rectangle over the image, and keeps the image's name,
// file path and saved state (the window's edited mark). It is the delegate of the window and of the
// selection view, and relays the window's events to the output image manager.
//
// Owns its image and its window (the window, the views in it and the selection view go together;
// a closed window is deleted once the current event is done). The manager owns the controller.
// Main thread only.
class OutputControl : public QObject, public RectSelectViewDelegate, public RepWindowDelegate {
    Q_OBJECT
public:
    // The info strip under the image is this high when shown.
    static constexpr int InfoTextHeight = 19;
    // A resize that ends within this many points of the good size snaps to it, per axis.
    static constexpr double SnapDistance = 100.0;
    // The selection rectangle's outline: the thinnest line, marching every half second.
    static constexpr float SelectionLinewidth = 0.0f;
    static constexpr float SelectionAnimationPeriod = 0.5f;

    OutputControl();
    ~OutputControl() override;

    // The full set-up: the window for image with name as its title, placed with its top-left
    // corner at topLeft (screen coordinates, y down), shown without becoming key. False for a null
    // image.
    bool initForImageControlNameAtWindowPos(const std::shared_ptr<Image>& image, RepOutputControl* control,
                                            const QString& name, QPoint topLeft);

    // Whether new and adjusted windows show the info line; windows change only on
    // adjustImageInfoText().
    static void setImagInfoTextEnabled(bool on);
    static bool isImagInfoTextEnabled();

    // --- Accessors ---

    std::shared_ptr<Image> theImage() const { return myImage; }
    RepView* theView() const override { return myRepView; }
    // Null once the window has closed.
    RepWindow* window() const;
    RepOutputScrollView* scrollView() const { return theScrollView; }
    QLabel* infoTextField() const { return imageInfoText; }
    RectSelectView* selectionView() const;
    QString imageName() const { return the_image_name; }
    QString imagePath() const { return the_image_path; }
    // The info line as setupInfoText() last built it.
    QString infoText() const { return the_info_text; }
    std::shared_ptr<Image> theMiniImage() const { return miniImage; }
    void setMiniImage(const std::shared_ptr<Image>& image) { miniImage = image; }
    // The window's edited mark: a new image is unsaved until it was saved or came from a file.
    bool isImageUnsaved() const;
    // The page shown, 1-based.
    int displayedPageNumber() const;
    // The page tools: turning, moving, deleting and straightening pages, with undo.
    PageEditor* pageEditor() const { return m_pageEditor.get(); }

    // --- Pages ---

    // The image's pages were changed in place: shows page `shown` (0-based) of them, drops the
    // selection and the small copies made of the old pages, and tells the manager.
    void pagesDidChange(int shown);
    // Shows page index (0-based) as the page controls do.
    void showPage(int index);

    // --- Naming and saving ---

    // Null strings are ignored. The name becomes the window title and the image counts as saved.
    void setImageName(const QString& name);
    // setImageName() with the file's name; the title names the file and its folder.
    void setImagePath(const QString& path);
    // Asks the manager to save this window; the window's close check calls it.
    bool saveImage() override;
    // Asks the manager to save the active window.
    void saveImageAs(QObject* sender) override;

    // --- Window events ---

    void windowDidBecomeMain() override;
    void windowDidClose(RepWindow* window) override;
    // Snaps a user's resize to the size that shows the whole image, unless a modifier is held.
    QSizeF windowWillResizeToSize(RepWindow* window, QSizeF proposedFrameSize,
                                  Qt::KeyboardModifiers held) override;
    // Closes the window without asking and without telling the manager.
    void forcedCloseWindow();
    void makeKeyAndOrderFront(QObject* sender);

    // --- Zoom ---

    // The title of the custom zoom item; the zoom stays.
    void setCustomScalefactor(int percent);
    void changedCustomScalefactorTo(int percent) override;
    // The view was zoomed: the selection outline follows.
    void changedScalefactorTo(float factor) override;

    // --- Info line ---

    void setupInfoText();
    // Shows or hides the info strip as isImagInfoTextEnabled() says.
    void adjustImageInfoText();
    // The info line of a bitmap page: " color: 24 bit   dpi: 300 x 300   pixel: 2550 x 3300   size: …"
    // (the pixel counts, whatever the resolution); pageCount above 1 appends "   pages: n". Empty
    // for a null page.
    static QString infoTextForPage(const BitmapImageRep* page, int pageCount);
    // The pixels of page a selection rect (points, from the bottom-left) takes, as the crop of the
    // selection will have them; the size in whole points without a page or without a size in
    // points.
    static QSize selectionPixelSize(const BitmapImageRep* page, const QRectF& rect);

    // --- Selection ---

    bool hasSelection() const override { return m_hasSelection; }
    QRectF selectionRect() const override { return m_selectionRect; }
    // The whole image without a selection; the crop of the image to the selection with one, made
    // once per selection. Null when the crop fails.
    std::shared_ptr<Image> getSelectedImage();
    // The filter panel's small copy: that of the selection while there is one, else of the image.
    std::shared_ptr<Image> theMiniImageSelection() const;
    void setMiniImageSelection(const std::shared_ptr<Image>& image);
    // Only the active window's outline marches.
    void animateSelectionView(bool on);
    // Select-all: no selection stands for the whole image.
    void resetSelectionToAll() override;

    void selectionHasChanged() override;
    void selectionDidEnd() override;
    void selectionHasCleared() override;

    // The frame assumed round a window before the window manager has framed any: the style's
    // title bar and window border.
    static QSize estimatedFrameDecoration(const QWidget* window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool init();
    void fitWindowToImage(QPoint topLeft);
    void keepFrameInFreeArea();
    void setWindowTitleText(const QString& title);
    void dropSelectionImages();
    void focusImageView();
    // The page list beside the image, the window widened to make room for it.
    void installPageList();
    // The edited mark follows the undo stack: set after a change, cleared back at the saved state.
    void undoStateChanged();

    RepView* myRepView = nullptr;
    // The window deletes its views; the controller deletes the window.
    QPointer<RepWindow> myRepWindow;
    std::shared_ptr<Image> myImage;
    std::shared_ptr<Image> miniImage;
    RepOutputControl* theController = nullptr;
    RepOutputScrollView* theScrollView = nullptr;
    QLabel* imageInfoText = nullptr;
    // A child of the image view, deleted with it.
    QPointer<RectSelectView> selectionView_;
    QString the_image_path;
    QString the_image_name;
    QString the_info_text;
    std::shared_ptr<Image> myImageSelection;
    std::shared_ptr<Image> miniImageSelection;
    QRectF m_selectionRect;
    bool m_hasSelection = false;
    std::unique_ptr<PageEditor> m_pageEditor;
    // The window manager's frame as the window was fitted with it.
    QSize m_assumedDecoration;

    static bool isImageInfoTextEnabled;
};
