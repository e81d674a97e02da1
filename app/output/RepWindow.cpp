/*
 * Handles the Qt events of one image window and passes what matters on to a delegate it does not
 * own. Flags mark the title changes, resizes and closes that the window starts itself, so their
 * handlers treat these differently from outside ones. A resize starts a timer whose timeout asks
 * the delegate for the final size. A close asks about unsaved changes first, then detaches the
 * delegate before telling it.
 */
#include "app/output/RepWindow.h"

#include "app/output/RepView.h"
#include "app/output/RepWindowDelegate.h"
#include "platform/app/AlertPanel.h"
#include "platform/app/Application.h"
#include "platform/bundle/Bundle.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QResizeEvent>

namespace {
// Qt's placeholder for the edited mark in a window title; a doubled one shows as written.
const QString EditedPlaceholder = QStringLiteral("[*]");
} // namespace

RepWindow::RepWindow(QWidget* parent) : QMainWindow(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    // Qt warns about an edited mark without a placeholder in the title.
    setWindowTitle(EditedPlaceholder);
    // Each further resize starts this single-shot timer afresh, so a long drag ends in one snap,
    // not one per step.
    m_resizeSettle.setSingleShot(true);
    m_resizeSettle.setInterval(ResizeSettleMilliseconds);
    connect(&m_resizeSettle, &QTimer::timeout, this,
            [this] { snapToDelegateSize(QGuiApplication::queryKeyboardModifiers()); });
}

RepWindow::~RepWindow() = default;

void RepWindow::setDocumentEdited(bool edited)
{
    setWindowModified(edited);
}

bool RepWindow::isDocumentEdited() const
{
    return isWindowModified();
}

QString RepWindow::title() const
{
    QString shown = windowTitle();
    // Undoes what event() does to a title: "a[*]b" is stored as "a[*][*]b[*]"; the last mark is
    // cut off here and the doubled one made single again.
    if (shown.endsWith(EditedPlaceholder))
        shown.chop(EditedPlaceholder.size());
    return shown.replace(EditedPlaceholder + EditedPlaceholder, EditedPlaceholder);
}

bool RepWindow::event(QEvent* event)
{
    // Every title set from outside gets the placeholder; a "[*]" in a name stays literal.
    if (event->type() == QEvent::WindowTitleChange && !m_settingTitle) {
        const QString set = windowTitle();
        if (!set.isEmpty() && !set.endsWith(EditedPlaceholder)) {
            // setWindowTitle() sends another title change event straight back into this function;
            // the flag lets that one pass unmarked.
            m_settingTitle = true;
            QString marked = set;
            marked.replace(EditedPlaceholder, EditedPlaceholder + EditedPlaceholder);
            setWindowTitle(marked + EditedPlaceholder);
            m_settingTitle = false;
        }
    }
    return QMainWindow::event(event);
}

bool RepWindow::performClose()
{
    return close();
}

void RepWindow::forcedClose()
{
    m_forcedClose = true;
    // Without a delegate, a snap still waiting on the timer does nothing when it fires.
    m_delegate = nullptr;
    close();
    m_forcedClose = false;
}

bool RepWindow::closeCheck()
{
    if (!isDocumentEdited())
        return true;
    const int answer =
        AlertPanel::run(Application::processName(), Bundle::localizedString("Image is unsaved !"),
                        Bundle::localizedString("Save"), Bundle::localizedString("Don't Save"),
                        Bundle::localizedString("Cancel"));
    switch (answer) {
    case AlertDefaultReturn:
        // With no controller, or a failed save, the answer is false and the window stays open.
        return m_myController && m_myController->saveImage();
    case AlertAlternateReturn:
        return true;
    default:
        return false; // "Cancel", or no panel could be shown: nothing is lost
    }
}

void RepWindow::closeEvent(QCloseEvent* event)
{
    if (m_forcedClose) {
        event->accept();
        return;
    }
    // Turns null if the window is destroyed while the question or the save is running.
    QPointer<RepWindow> self(this);
    if (!closeCheck() || !self) {
        event->ignore();
        return;
    }
    event->accept();
    m_resizeSettle.stop();
    // Cleared before the call, so events that arrive during or after windowDidClose() no longer
    // reach the delegate.
    RepWindowDelegate* delegate = m_delegate;
    m_delegate = nullptr;
    if (delegate)
        delegate->windowDidClose(this);
}

void RepWindow::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && m_delegate)
        m_delegate->windowDidBecomeMain();
}

void RepWindow::focusInEvent(QFocusEvent* event)
{
    QMainWindow::focusInEvent(event);
    becomeFirstResponder();
}

bool RepWindow::becomeFirstResponder()
{
    if (RepView* view = m_delegate ? m_delegate->theView() : nullptr)
        view->setFocus(Qt::OtherFocusReason);
    return true;
}

void RepWindow::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    // The first resize event has no valid old size and is no user's drag, so it starts no timer.
    if (isVisible() && !m_snapping && m_delegate && event->oldSize().isValid())
        m_resizeSettle.start();
}

void RepWindow::snapToDelegateSize(Qt::KeyboardModifiers held)
{
    m_resizeSettle.stop();
    if (!m_delegate)
        return;
    const QSize frame = frameGeometry().size();
    const QSizeF wanted = m_delegate->windowWillResizeToSize(this, QSizeF(frame), held);
    const QSize target = wanted.toSize();
    if (target == frame || target.isEmpty())
        return;
    // resize() takes the size without the decoration.
    m_snapping = true;
    // Example: frame 820x640 around a window of 800x600 means 20x40 of decoration, so a target of
    // 900x700 becomes resize(880, 660).
    resize(target - (frame - size()));
    m_snapping = false;
}
