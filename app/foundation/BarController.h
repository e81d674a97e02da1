#pragma once

#include "app/foundation/BarControllerDelegate.h"

#include <QElapsedTimer>
#include <QObject>
#include <QRectF>
#include <QSet>
#include <memory>

class BarView;
class ModalSession;
class QLabel;
class QPushButton;
class QWidget;

// The progress panel of a long operation that runs on the main thread: a text line, a bar and a
// Stop button in a small tool window, shown as an application-modal session while the operation
// works. Scanner drivers and the filter panel own one each.
//
// How an operation uses it:
//     bar->setTitle(Bundle::localizedString("Preparing Scanner"));
//     bar->startBar();
//     for (each block) {
//         ... read the block ...
//         bar->setFloatValue(done / total);
//         if (bar->hasStopped()) { bar->stopBar(); return nullptr; }   // the user pressed Stop
//     }
//     bar->stopBar();                                                  // on every path out
//
// The panel is loaded on first use (setTitle, setWindowTitle, startBar); before that the other
// operations change nothing visible. setTitle and every bar change draw at once (QWidget::repaint),
// so progress shows although the event loop does not run during the operation.
//
// Input during the session. Events reach the panel only when the operation calls hasStopped().
// From startBar() to the end of the session an application-wide event filter takes every mouse
// press and key press, wherever it is aimed (the session is application-modal), together with
// the releases that belong to them, so no widget sees half a click; shortcuts do not fire either.
// A left press strictly inside the Stop button's frame (buttonRect, taken when the panel is
// shown), aimed at the panel, or a press of the space bar is remembered as a stop request; every
// other press is dropped. Other kinds of events (paint, expose, enter and leave, wheel, ...) are
// left alone; a close request for the panel is refused while the session runs.
//
// hasStopped() makes one pass over the pending events without waiting
// (QCoreApplication::processEvents with ExcludeSocketNotifiers and X11ExcludeTimers): input from
// the window system and posted events (repaints, deferred calls) are delivered, timers and socket
// notifiers are held back until the event loop runs again, so nothing timed re-enters the running
// operation. Deferred calls cannot be held back in Qt without being dropped: code that defers work
// must not start a second operation while a progress panel runs (Application::modalWindow() tells).
// After the pass a stop request clicks Stop (QAbstractButton::click), which runs stop(): the
// delegate hears userWantsToStop(), the session ends and Stop is disabled; the panel stays shown
// until stopBar(). A real click on the Stop button (press and release through the filter) is a
// stop request like any other. With Stop disabled (setStopEnabled(false)) the filter lets every
// event pass, hasStopped() processes nothing and answers false while the session runs: input
// stays queued and is delivered once the event loop runs after the operation.
//
// hasStopped() answers true whenever no session runs: after Stop, after stopBar(), and also when
// startBar() showed nothing because the application is hidden, so a driver asking it then gives
// up at its first check.
//
// Main thread only.
class BarController : public QObject, public BarControllerDelegate {
    Q_OBJECT
public:
    BarController();
    ~BarController() override;

    // Not owned; null: nobody is told. The controller itself at creation.
    void setDelegate(BarControllerDelegate* delegate);

    void setTitle(const QString& title);
    void setWindowTitle(const QString& title);
    void setStopEnabled(bool flag);

    void startBar();
    void setFloatValue(float value);
    void setFloatPointerValue(const float* value);
    // Drivers call this once per row; it lets pending input in at most once per poll interval
    // (the first call after startBar always does), so polling costs nothing next to the work.
    bool hasStopped();
    void stop(QObject* sender);
    void userWantsToStop() override;
    void stopBar();

    // For owners and tests: the panel and its parts (null until loaded), the session state.
    QWidget* panel() const { return barPanel.get(); }
    BarView* bar() const { return barView; }
    QLabel* titleField() const { return barTitle; }
    QPushButton* stopButtonWidget() const { return stopButton; }
    // The Stop button's frame in the panel's coordinates, y up from the panel's bottom edge.
    QRectF stopButtonRect() const { return buttonRect; }
    bool isRunning() const { return doesModal; }
    bool isStopEnabled() const { return enableStopButton; }

    // The least time between two passes over pending input in hasStopped(): 2 ms by default, far
    // below what a person notices. Tests that post input and poll at once set it to 0.
    static void setPollInterval(qint64 microseconds);
    static qint64 pollInterval();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool loadPanel();
    // The panel goes centred over the window the work is done for (the active window, else the
    // main window), inside that window's screen.
    void placeOverItsWindow();
    QWidget* windowItWorksFor() const;
    void endSession();
    bool isStopClick(QObject* watched, const QPointF& position) const;

    std::unique_ptr<QWidget> barPanel;
    BarView* barView = nullptr;
    QLabel* barTitle = nullptr;
    BarControllerDelegate* delegate = this;
    QPushButton* stopButton = nullptr;
    QRectF buttonRect;
    bool doesModal = false;
    bool enableStopButton = true;
    ModalSession* aSession = nullptr;

    // What the event filter took during the session.
    bool m_stopRequested = false;
    QElapsedTimer m_lastPoll;
    Qt::MouseButtons m_takenButtons;
    QSet<int> m_takenKeys;
};
