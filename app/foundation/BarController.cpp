#include "app/foundation/BarController.h"

#include "app/foundation/BarView.h"
#include "platform/app/Application.h"
#include "platform/bundle/Bundle.h"
#include "ui_BarController.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEventLoop>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <algorithm>

BarController::BarController() = default;

BarController::~BarController()
{
    if (barPanel)
        stopBar();
}

void BarController::setDelegate(BarControllerDelegate* newDelegate)
{
    delegate = newDelegate;
}

bool BarController::loadPanel()
{
    if (barPanel)
        return true;
    // A small tool window without a close button: it goes away through stopBar() only.
    auto panel = std::make_unique<QWidget>(nullptr, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    Ui::BarController ui;
    ui.setupUi(panel.get());
    barView = ui.barView;
    barTitle = ui.barTitle;
    stopButton = ui.stopButton;
    panel->setWindowTitle(Bundle::localizedString(QStringLiteral("Progress")));
    stopButton->setText(Bundle::localizedString(QStringLiteral("Stop")));
    stopButton->setEnabled(enableStopButton);
    connect(stopButton, &QPushButton::clicked, this, [this] { stop(stopButton); });
    barPanel = std::move(panel);
    return true;
}

void BarController::setTitle(const QString& title)
{
    if (!loadPanel())
        return;
    barTitle->setText(title);
    barTitle->repaint();
}

void BarController::setWindowTitle(const QString& title)
{
    if (!loadPanel())
        return;
    barPanel->setWindowTitle(title);
}

void BarController::setStopEnabled(bool flag)
{
    enableStopButton = flag;
    if (!flag)
        m_stopRequested = false; // a request taken while Stop could still be used
    if (stopButton)
        stopButton->setEnabled(flag);
}

void BarController::startBar()
{
    if (!loadPanel() || doesModal)
        return;
    Application* app = Application::shared();
    if (!app || app->isHidden())
        return;
    stopButton->setEnabled(enableStopButton);
    placeOverItsWindow();
    // The session shows the panel, brings it to the front and makes it key.
    aSession = app->beginModalSession(barPanel.get());
    if (!aSession)
        return;
    if (QLayout* layout = barPanel->layout())
        layout->activate();
    barPanel->repaint();
    const QRect frame = stopButton->geometry();
    buttonRect =
        QRectF(frame.x(), barPanel->height() - frame.y() - frame.height(), frame.width(), frame.height());
    doesModal = true;
    m_stopRequested = false;
    m_lastPoll.invalidate();
    m_takenButtons = {};
    m_takenKeys.clear();
    qApp->installEventFilter(this);
    // Once, for what is pending now; from here on only hasStopped() lets events in.
    app->runModalSession(aSession);
}

QWidget* BarController::windowItWorksFor() const
{
    // The window the user started the work in; once that is gone (an alert before the scan), the
    // program's main window.
    QWidget* active = QApplication::activeWindow();
    if (active && active != barPanel.get() && active->isVisible())
        return active;
    const QList<QWidget*> windows = QApplication::topLevelWidgets();
    const auto main = std::find_if(windows.begin(), windows.end(), [](const QWidget* window) {
        return window->isVisible() && window->inherits("QMainWindow");
    });
    return main == windows.end() ? nullptr : *main;
}

void BarController::placeOverItsWindow()
{
    QWidget* over = windowItWorksFor();
    if (QLayout* layout = barPanel->layout())
        layout->activate();
    barPanel->resize(barPanel->size().expandedTo(barPanel->sizeHint()));
    const QScreen* screen = over ? over->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    const QRect anchor = over ? over->frameGeometry() : area;
    // A panel not shown yet has no frame of its own: count that of the window it goes over.
    const QSize decoration =
        over ? (over->frameGeometry().size() - over->geometry().size()).expandedTo({0, 0}) : QSize();
    const QSize frame = barPanel->size() + decoration;
    QPoint place = anchor.center() - QPoint(frame.width() / 2, frame.height() / 2) + QPoint(1, 1);
    place.setX(std::clamp(place.x(), area.left(), std::max(area.left(), area.right() + 1 - frame.width())));
    place.setY(std::clamp(place.y(), area.top(), std::max(area.top(), area.bottom() + 1 - frame.height())));
    barPanel->move(place);
    // Kept above that window by the window manager, and going with it.
    if (over && over->windowHandle()) {
        barPanel->winId();
        if (QWindow* handle = barPanel->windowHandle())
            handle->setTransientParent(over->windowHandle());
    }
}

void BarController::setFloatValue(float value)
{
    if (barView)
        barView->setDoubleValue(value);
}

void BarController::setFloatPointerValue(const float* value)
{
    if (value)
        setFloatValue(*value);
}

namespace {
qint64 s_pollIntervalMicroseconds = 2000;
} // namespace

void BarController::setPollInterval(qint64 microseconds)
{
    s_pollIntervalMicroseconds = qMax<qint64>(0, microseconds);
}

qint64 BarController::pollInterval()
{
    return s_pollIntervalMicroseconds;
}

bool BarController::hasStopped()
{
    // A step that came too soon after the last drawing is drawn here when the work stalls.
    if (doesModal && barView)
        barView->displayIfDue();
    if (enableStopButton && doesModal) {
        if (m_lastPoll.isValid() && m_lastPoll.nsecsElapsed() < s_pollIntervalMicroseconds * 1000)
            return false;
        m_lastPoll.start();
        // No waiting; timers and socket notifiers wait for the event loop (see the header).
        QCoreApplication::processEvents(QEventLoop::ExcludeSocketNotifiers | QEventLoop::X11ExcludeTimers);
        if (doesModal && m_stopRequested) {
            m_stopRequested = false;
            stopButton->click();
        }
    }
    return !doesModal;
}

void BarController::stop(QObject*)
{
    if (delegate)
        delegate->userWantsToStop();
    if (doesModal) {
        endSession();
        if (stopButton)
            stopButton->setEnabled(false);
    }
}

void BarController::userWantsToStop() {}

void BarController::stopBar()
{
    if (doesModal)
        endSession();
    if (barPanel)
        barPanel->hide();
    if (barView)
        barView->setFloatValue(0.0f);
}

void BarController::endSession()
{
    qApp->removeEventFilter(this);
    if (Application* app = Application::shared())
        app->endModalSession(aSession);
    aSession = nullptr;
    doesModal = false;
    m_stopRequested = false;
    m_takenButtons = {};
    m_takenKeys.clear();
}

bool BarController::isStopClick(QObject* watched, const QPointF& position) const
{
    // Only a click aimed at the panel can hit its Stop button. The window system delivers it to
    // the panel's window (window coordinates); a click sent to a widget has widget coordinates.
    QPointF inPanel;
    if (watched == barPanel->windowHandle()) {
        inPanel = position;
    } else if (watched->isWidgetType()) {
        const auto* widget = static_cast<const QWidget*>(watched);
        if (widget->window() != barPanel.get())
            return false;
        inPanel = widget->mapTo(barPanel.get(), position);
    } else {
        return false;
    }
    const qreal x = inPanel.x();
    const qreal y = barPanel->height() - inPanel.y();
    return x > buttonRect.x() && y > buttonRect.y() && x < buttonRect.x() + buttonRect.width() &&
           y < buttonRect.y() + buttonRect.height();
}

bool BarController::eventFilter(QObject* watched, QEvent* event)
{
    if (!doesModal || !enableStopButton)
        return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        m_takenButtons |= mouse->button();
        if (mouse->button() == Qt::LeftButton && isStopClick(watched, mouse->position()))
            m_stopRequested = true;
        return true;
    }
    case QEvent::MouseButtonRelease: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (!(m_takenButtons & mouse->button()))
            return false;
        m_takenButtons &= ~mouse->button();
        return true;
    }
    case QEvent::KeyPress: {
        const auto* key = static_cast<QKeyEvent*>(event);
        m_takenKeys.insert(key->key());
        if (key->key() == Qt::Key_Space || key->text() == QLatin1String(" "))
            m_stopRequested = true;
        return true;
    }
    case QEvent::KeyRelease: {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (!m_takenKeys.contains(key->key()))
            return false;
        if (!key->isAutoRepeat())
            m_takenKeys.remove(key->key());
        return true;
    }
    case QEvent::ShortcutOverride:
        // Claimed, so that no shortcut fires; the key press that follows is taken above.
        event->accept();
        return true;
    case QEvent::Close:
        if (watched != barPanel.get())
            return false;
        event->ignore();
        return true;
    default:
        return false;
    }
}
