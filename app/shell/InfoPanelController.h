#pragma once

#include <QObject>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QEvent;
class QLabel;
class QTimer;
class QWidget;

// The information panel (Info.ui), which also serves as the start-up panel: while the program
// searches the SCSI bus, the panel's content is shown in a borderless panel in the middle of the
// screen for at least a minimum time.
//
// Start-up use, by the application controller that owns this object:
//     auto panel = std::make_unique<InfoPanelController>();
//     panel->initForStartup();
//     panel->startup(5);            // shown for at least five seconds from now
//     ...                           // the bus search, with panel->redisplayWindow() between steps
//     panel->stopStartup();         // closes the panel now, or once the minimum time is over
//     ...                           // release the controller on startupPanelClosed()
// The owner's pointer stands for the reference the panel keeps on itself until the panel closes.
//
// The rest of the minimum time is waited for by a timer, with the event loop running: the windows
// that come up meanwhile are painted, the panel stays in front of them, and a click on it closes it
// at once. Tests give it their own clock and timer.
class InfoPanelController : public QObject {
    Q_OBJECT
public:
    using TimePoint = std::chrono::steady_clock::time_point;
    using Clock = std::function<TimePoint()>;
    // Arranges for closeStartupPanel() to be called after the delay.
    using Schedule = std::function<void(std::chrono::milliseconds)>;

    // The information panel, loaded but not shown; its release field shows AppController's
    // appVersion.
    InfoPanelController();
    ~InfoPanelController() override;

    // The start-up form: the panel's content moves into a new borderless panel, centred on the
    // screen. Does nothing when the start-up panel exists already.
    void initForStartup();
    // Shows the start-up panel above all other windows; it may close `seconds` from now.
    void startup(int seconds);
    // Draws the start-up panel now; the search calls it after each long step.
    void redisplayWindow();
    // The line under the panel's content that tells what the program is doing ("warming up");
    // empty hides it. The panel is drawn again at once.
    void setStatusText(const QString& text);
    QString statusText() const;
    // Closes the start-up panel at once when the minimum time has passed, otherwise when it has
    // (or at a click on the panel). Returns at once either way; startupPanelClosed() tells when.
    void stopStartup();
    // Closes the start-up panel now and gives the content back to the information panel.
    void closeStartupPanel();
    // True from stopStartup() until the start-up panel has closed.
    bool isClosePending() const { return m_closePending; }

    // Shows the information panel and makes it the active window.
    void makeKeyAndOrderFront(QObject* sender);

    // The time source and the timer of stopStartup (defaults: the steady clock and a single-shot
    // timer of this object).
    void setClock(Clock clock);
    void setSchedule(Schedule schedule);

    QWidget* infoPanel() const { return theInfoPanel.get(); }
    // The start-up panel; null outside start-up use.
    QWidget* startupPanel() const { return animationPanel.get(); }
    // The earliest moment the start-up panel may close; empty before startup().
    std::optional<TimePoint> endDate() const { return m_endDate; }
    QString versionText() const;

Q_SIGNALS:
    // The start-up panel has closed; its owner may release the controller (not from inside this
    // signal: deleteLater).
    void startupPanelClosed();

protected:
    // Keeps the start-up panel below the modal panels that the search shows.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // A click anywhere on the start-up panel closes it.
    void watchClicks(QWidget* widget);
    // The start-up panel floats above the program's windows, but not above a modal panel.
    void setFloating(bool floating);
    // Puts the content view back into the information panel.
    void takeBackContentView();

    std::unique_ptr<QWidget> theInfoPanel;
    QLabel* appVersion = nullptr;            // in theInfoPanel's content
    std::unique_ptr<QWidget> animationPanel; // the borderless start-up panel
    QWidget* animationView = nullptr;        // the information panel's content view
    QLabel* m_statusLabel = nullptr;         // in animationPanel, under the content view
    std::optional<TimePoint> m_endDate;
    bool m_closePending = false;

    Clock m_clock;
    Schedule m_schedule;
    QTimer* m_closeTimer = nullptr; // the default schedule
};
