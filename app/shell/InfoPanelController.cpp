#include "app/shell/InfoPanelController.h"

#include "app/shell/AppController.h"
#include "platform/bundle/Bundle.h"
#include "platform/notify/NotificationCenter.h"
#include "ui_Info.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QIcon>
#include <QLabel>
#include <QLayout>
#include <QPalette>
#include <QScreen>
#include <QMouseEvent>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <QWindow>

namespace {
constexpr int iconSize = 64;
constexpr int statusMargin = 12;
} // namespace

InfoPanelController::InfoPanelController() : m_clock([] { return std::chrono::steady_clock::now(); })
{
    m_closeTimer = new QTimer(this);
    m_closeTimer->setSingleShot(true);
    connect(m_closeTimer, &QTimer::timeout, this, &InfoPanelController::closeStartupPanel);
    m_schedule = [this](std::chrono::milliseconds delay) { m_closeTimer->start(delay); };

    theInfoPanel = std::make_unique<QWidget>(nullptr, Qt::Dialog);
    Ui::Info ui;
    ui.setupUi(theInfoPanel.get());
    animationView = ui.contentView;
    appVersion = ui.appVersion;
    theInfoPanel->setWindowTitle(Bundle::localizedString(QStringLiteral("About Pictorin")));
    ui.descriptionLabel->setText(
        Bundle::localizedString(QStringLiteral("Scanning program for SCSI flatbed scanners")));
    ui.releaseLabel->setText(Bundle::localizedString(QStringLiteral("Release")));
    appVersion->setText(AppController::appVersion());
    // The release line is secondary: drawn in the palette's muted text colour.
    QPalette muted = ui.releaseLabel->palette();
    muted.setColor(QPalette::WindowText, muted.color(QPalette::PlaceholderText));
    ui.releaseLabel->setPalette(muted);
    appVersion->setPalette(muted);
    const QIcon icon = QApplication::windowIcon();
    if (!icon.isNull())
        ui.iconLabel->setPixmap(icon.pixmap(iconSize, iconSize));
    else
        ui.iconLabel->hide(); // no empty square beside the name
}

InfoPanelController::~InfoPanelController()
{
    if (animationPanel) {
        takeBackContentView();
        animationPanel->close();
        animationPanel.reset();
    }
}

QString InfoPanelController::versionText() const
{
    return appVersion->text();
}

void InfoPanelController::setClock(Clock clock)
{
    if (clock)
        m_clock = std::move(clock);
}

void InfoPanelController::setSchedule(Schedule schedule)
{
    if (schedule)
        m_schedule = std::move(schedule);
}

void InfoPanelController::initForStartup()
{
    if (animationPanel)
        return;
    // A splash window: no title bar, no border, not listed among the program's windows.
    auto panel = std::make_unique<QWidget>(nullptr, Qt::SplashScreen | Qt::FramelessWindowHint);
    panel->setWindowTitle(theInfoPanel->windowTitle());
    auto* layout = new QVBoxLayout(panel.get());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    theInfoPanel->layout()->removeWidget(animationView);
    layout->addWidget(animationView);
    animationView->show();
    // The status line sits on the panel's own background, under the content's frame.
    auto* status = new QLabel(panel.get());
    status->setObjectName(QStringLiteral("statusLabel"));
    status->setAlignment(Qt::AlignCenter);
    status->setContentsMargins(statusMargin, statusMargin / 2, statusMargin, statusMargin / 2);
    status->hide();
    layout->addWidget(status);
    m_statusLabel = status;
    panel->setAutoFillBackground(true);
    panel->adjustSize();
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame(QPoint(), panel->size());
        frame.moveCenter(screen->availableGeometry().center());
        panel->move(frame.topLeft());
    }
    // Told when a modal panel blocks it and when that panel has gone.
    panel->installEventFilter(this);
    watchClicks(panel.get());
    animationPanel = std::move(panel);
}

void InfoPanelController::watchClicks(QWidget* widget)
{
    widget->installEventFilter(this);
    const QList<QWidget*> children = widget->findChildren<QWidget*>();
    for (QWidget* child : children)
        child->installEventFilter(this);
}

void InfoPanelController::startup(int seconds)
{
    if (animationPanel) {
        // It floats above every other window while the bus search runs.
        setFloating(true);
        animationPanel->show();
        animationPanel->raise();
        animationPanel->activateWindow();
        redisplayWindow();
    }
    m_endDate = m_clock() + std::chrono::seconds(seconds);
}

void InfoPanelController::setFloating(bool floating)
{
    if (!animationPanel || animationPanel->windowFlags().testFlag(Qt::WindowStaysOnTopHint) == floating)
        return;
    const Qt::WindowFlags flags = animationPanel->windowFlags().setFlag(Qt::WindowStaysOnTopHint, floating);
    QWindow* window = animationPanel->windowHandle();
    if (!window || !animationPanel->isVisible()) {
        animationPanel->setWindowFlags(flags);
        return;
    }
    // A shown panel changes its stacking in place; QWidget::setWindowFlags would hide it.
    animationPanel->overrideWindowFlags(flags);
    window->setFlags(flags);
    if (floating)
        animationPanel->raise();
}

bool InfoPanelController::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonPress && animationPanel && watched->isWidgetType() &&
        static_cast<QWidget*>(watched)->window() == animationPanel.get()) {
        // Closed after this event: the widget that got the click may go with the panel's content.
        QTimer::singleShot(0, this, &InfoPanelController::closeStartupPanel);
        return true;
    }
    // The alerts and the scanner choice of the search are modal panels: they must show above the
    // start-up panel, which floats above the program's other windows only.
    if (animationPanel && watched == animationPanel.get()) {
        if (event->type() == QEvent::WindowBlocked)
            setFloating(false);
        else if (event->type() == QEvent::WindowUnblocked)
            setFloating(true);
    }
    return QObject::eventFilter(watched, event);
}

void InfoPanelController::redisplayWindow()
{
    // Paints at once: no events are handled while the search runs.
    if (animationPanel && animationPanel->isVisible())
        animationPanel->repaint();
}

void InfoPanelController::setStatusText(const QString& text)
{
    if (!m_statusLabel)
        return;
    m_statusLabel->setText(text);
    m_statusLabel->setVisible(!text.isEmpty());
    if (animationPanel) {
        animationPanel->adjustSize();
        redisplayWindow();
    }
}

QString InfoPanelController::statusText() const
{
    return m_statusLabel ? m_statusLabel->text() : QString();
}

void InfoPanelController::stopStartup()
{
    NotificationCenter::defaultCenter()->removeObserver(this);
    const TimePoint now = m_clock();
    if (animationPanel && m_endDate && now < *m_endDate) {
        // The rest of the minimum time runs with the event loop: the program's windows paint and
        // take input meanwhile.
        const auto remaining = std::chrono::ceil<std::chrono::milliseconds>(*m_endDate - now);
        m_closePending = true;
        setStatusText(QString());
        m_schedule(remaining);
        return;
    }
    closeStartupPanel();
}

void InfoPanelController::closeStartupPanel()
{
    m_closeTimer->stop();
    m_closePending = false;
    if (!animationPanel)
        return;
    takeBackContentView();
    animationPanel->close();
    animationPanel.reset();
    m_statusLabel = nullptr;
    Q_EMIT startupPanelClosed();
}

void InfoPanelController::takeBackContentView()
{
    if (!animationView || animationView->parentWidget() == theInfoPanel.get())
        return;
    if (QLayout* layout = animationPanel ? animationPanel->layout() : nullptr)
        layout->removeWidget(animationView);
    theInfoPanel->layout()->addWidget(animationView);
}

void InfoPanelController::makeKeyAndOrderFront(QObject* sender)
{
    Q_UNUSED(sender);
    theInfoPanel->show();
    theInfoPanel->raise();
    theInfoPanel->activateWindow();
}
