#include "app/scanner/OptionController.h"

#include "app/shell/AppController.h"

#include <QApplication>
#include <QEvent>
#include <QMainWindow>
#include <QPointer>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <optional>

namespace {

// Shows a panel once its main window has been mapped and placed by the window manager: only then
// is there a frame to place the panel beside.
class ShowWhenExposed : public QObject {
public:
    ShowWhenExposed(QWidget* panel, QWidget* main, bool activate)
        : QObject(panel), m_panel(panel), m_main(main), m_activate(activate)
    {
        main->windowHandle()->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Expose && m_main && m_main->windowHandle() == watched &&
            m_main->windowHandle()->isExposed()) {
            watched->removeEventFilter(this);
            if (m_panel) {
                OptionController::placePanelBeside(m_panel, m_main);
                OptionController::showPanel(m_panel, m_activate);
            }
            deleteLater();
        }
        return false;
    }

private:
    QPointer<QWidget> m_panel;
    QPointer<QWidget> m_main;
    bool m_activate;
};

QWidget* programMainWindow()
{
    const AppController* app = AppController::applicationDelegate();
    return app ? app->mainWindow() : nullptr;
}

} // namespace

OptionController::OptionController() = default;

OptionController::~OptionController() = default;

void OptionController::orderPanelFront(QWidget* panel, bool activate)
{
    if (!panel)
        return;
    if (!panel->isVisible()) {
        QWidget* main = programMainWindow();
        if (main && main->isVisible() && main->windowHandle() && !main->windowHandle()->isExposed()) {
            new ShowWhenExposed(panel, main, activate);
            return;
        }
        placePanelBeside(panel, main);
    }
    showPanel(panel, activate);
}

void OptionController::showPanel(QWidget* panel, bool activate)
{
    panel->setAttribute(Qt::WA_ShowWithoutActivating, !activate);
    panel->show();
    panel->raise();
    if (activate)
        panel->activateWindow();
}

namespace {

// The frames of the program's other panels on screen, which a panel being placed keeps clear of:
// tool panels and plain windows such as the preferences; image windows and menus do not count.
QList<QRect> otherPanels(const QWidget* panel, const QWidget* main)
{
    QList<QRect> frames;
    for (const QWidget* window : QApplication::topLevelWidgets()) {
        if (window == panel || window == main || !window->isVisible() || qobject_cast<const QMainWindow*>(window))
            continue;
        const Qt::WindowType type = window->windowType();
        if (type == Qt::Tool || type == Qt::Window || type == Qt::Dialog)
            frames.append(window->frameGeometry());
    }
    return frames;
}

// The first place at `left` from `top` downwards where the frame meets none of the panels and
// stays inside the area; none when there is no such place.
std::optional<QPoint> freePlace(int left, int top, QSize frame, const QRect& area, const QList<QRect>& panels,
                                int gap)
{
    QPoint place(left, top);
    for (int tries = 0; tries <= panels.size(); ++tries) {
        const QRect wanted(place, frame);
        const auto hit = std::find_if(panels.begin(), panels.end(),
                                      [&wanted](const QRect& other) { return other.intersects(wanted); });
        if (hit == panels.end())
            return area.contains(wanted) ? std::optional<QPoint>(place) : std::nullopt;
        place.setY(hit->bottom() + 1 + gap);
    }
    return std::nullopt;
}

} // namespace

void OptionController::placePanelBeside(QWidget* panel, QWidget* main, int gap)
{
    if (!panel || !main || !main->isVisible() || !main->screen())
        return;
    const QRect area = main->screen()->availableGeometry();
    const QRect mainFrame = main->frameGeometry();
    // A panel not shown yet has no frame of its own: count the main window's decoration.
    const QSize decoration = (mainFrame.size() - main->geometry().size()).expandedTo({0, 0});
    const QSize frame =
        panel->size().expandedTo(panel->sizeHint()).expandedTo(panel->minimumSize()) + decoration;
    const QList<QRect> panels = otherPanels(panel, main);

    // Where the user (or a stored frame) put it stays, as long as it is on the screen and off the
    // main window and the other panels.
    const QRect current(panel->pos(), frame);
    const bool clear = std::none_of(panels.begin(), panels.end(),
                                    [&current](const QRect& other) { return other.intersects(current); });
    if (panel->testAttribute(Qt::WA_Moved) && area.contains(current) && !current.intersects(mainFrame) && clear)
        return;

    const int top = std::clamp(mainFrame.top(), area.top(), std::max(area.top(), area.bottom() + 1 - frame.height()));
    const int roomRight = area.right() - mainFrame.right() - gap;
    const int roomLeft = mainFrame.left() - area.left() - gap;
    if (roomRight >= frame.width()) {
        if (const auto place = freePlace(mainFrame.right() + 1 + gap, top, frame, area, panels, gap)) {
            panel->move(*place);
            return;
        }
    }
    if (roomLeft >= frame.width()) {
        if (const auto place = freePlace(mainFrame.left() - gap - frame.width(), top, frame, area, panels, gap)) {
            panel->move(*place);
            return;
        }
    }
    if (roomRight >= frame.width()) {
        panel->move(mainFrame.right() + 1 + gap, top);
        return;
    }

    // No room on either side: the main window makes some, moving over and, when the two do not fit
    // side by side, growing narrower down to its least width. A maximised or full-screen window
    // keeps its place, and the panel goes to the screen's right edge.
    const int mainLeast = std::max(main->minimumSizeHint().width(), main->minimumWidth()) + decoration.width();
    const int width = std::min(mainFrame.width(), area.width() - gap - frame.width());
    const bool canMakeRoom = !(main->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)) &&
                             width >= mainLeast;
    if (!canMakeRoom) {
        panel->move(area.right() + 1 - frame.width(), top);
        return;
    }
    const int left = area.left() + (area.width() - (width + gap + frame.width())) / 2;
    if (width < mainFrame.width())
        main->resize(width - decoration.width(), main->height());
    main->move(left, mainFrame.top());
    const int beside = left + width + gap;
    panel->move(freePlace(beside, top, frame, area, panels, gap).value_or(QPoint(beside, top)));
}
