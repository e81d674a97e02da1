#pragma once

#include <QMainWindow>
#include <QTimer>
#include <Qt>

class RepWindowDelegate;

// The window of one image. Its delegate (the window's controller) hears when it becomes the
// active window and when it closes, and decides where a user's resize ends; myController saves
// the image when the user asks for it in the close check.
//
// Closing (the close button, close() or performClose()) first runs the close check: an unsaved
// image (the edited mark is set) asks "Image is unsaved !" with "Save", "Don't Save" and
// "Cancel". Only a successful save or "Don't Save" lets the window close; then the delegate gets
// windowDidClose() and is forgotten. forcedClose() closes without either.
//
// The edited mark shows in the title: whatever title is set gets Qt's "[*]" placeholder, which
// windowModified fills in. title() gives the title as set.
//
// Resize snapping: Qt cannot change a size while the user drags the window's frame, so the
// window waits until the resize has settled (no further resize for ResizeSettleMilliseconds)
// and then resizes to what the delegate's windowWillResizeToSize() answers for the frame size
// reached, with the modifiers held at that moment.
class RepWindow : public QMainWindow {
    Q_OBJECT
public:
    static constexpr int ResizeSettleMilliseconds = 300;

    explicit RepWindow(QWidget* parent = nullptr);
    ~RepWindow() override;

    // Neither is owned.
    void setDelegate(RepWindowDelegate* delegate) { m_delegate = delegate; }
    RepWindowDelegate* delegate() const { return m_delegate; }
    void setMyController(RepWindowDelegate* controller) { m_myController = controller; }
    RepWindowDelegate* myController() const { return m_myController; }

    void setDocumentEdited(bool edited);
    bool isDocumentEdited() const;
    // The window title without the edited mark's placeholder.
    QString title() const;

    // The close check, then the close; false when the window stays open.
    bool performClose();
    // Closes without the check and without telling the delegate.
    void forcedClose();

    // Hands the keyboard focus to the delegate's image view. True.
    bool becomeFirstResponder();

    // Asks the delegate for the frame size the current one should snap to and takes it.
    void snapToDelegateSize(Qt::KeyboardModifiers held);
    // A resize is waiting to settle before it snaps.
    bool isSnapPending() const { return m_resizeSettle.isActive(); }

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

private:
    // True when the window may close: nothing unsaved, saved, or the user chose not to save.
    bool closeCheck();

    RepWindowDelegate* m_delegate = nullptr;
    RepWindowDelegate* m_myController = nullptr;
    QTimer m_resizeSettle;
    bool m_forcedClose = false;
    bool m_snapping = false;
    bool m_settingTitle = false;
};
