#pragma once

#include <QObject>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QEvent;
class QLabel;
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
//     panel->stopStartup();         // waits out the rest of the time and closes the panel
//     panel.reset();
// The owner's pointer stands for the reference the panel keeps on itself until stopStartup.
//
// stopStartup blocks the main thread in one-second sleeps, so that the panel stays up even when
// the search is quick; nothing else runs meanwhile. Tests give it their own clock and sleep.
class InfoPanelController : public QObject {
    Q_OBJECT
public:
    using TimePoint = std::chrono::steady_clock::time_point;
    using Clock = std::function<TimePoint()>;
    using Sleep = std::function<void()>;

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
    // Once the minimum time has passed, closes the start-up panel and gives the content back to
    // the information panel.
    void stopStartup();

    // Shows the information panel and makes it the active window.
    void makeKeyAndOrderFront(QObject* sender);

    // The time source and the one-second wait of stopStartup (defaults: the steady clock and a
    // sleep of the calling thread).
    void setClock(Clock clock);
    void setSleep(Sleep sleep);

    QWidget* infoPanel() const { return theInfoPanel.get(); }
    // The start-up panel; null outside start-up use.
    QWidget* startupPanel() const { return animationPanel.get(); }
    // The earliest moment the start-up panel may close; empty before startup().
    std::optional<TimePoint> endDate() const { return m_endDate; }
    QString versionText() const;

protected:
    // Keeps the start-up panel below the modal panels that the search shows.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The start-up panel floats above the program's windows, but not above a modal panel.
    void setFloating(bool floating);
    // Puts the content view back into the information panel.
    void takeBackContentView();

    std::unique_ptr<QWidget> theInfoPanel;
    QLabel* appVersion = nullptr;            // in theInfoPanel's content
    std::unique_ptr<QWidget> animationPanel; // the borderless start-up panel
    QWidget* animationView = nullptr;        // the information panel's content view
    std::optional<TimePoint> m_endDate;

    Clock m_clock;
    Sleep m_sleep;
};
