#pragma once

#include "platform/app/ModalSession.h"
#include "platform/app/Timer.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class ApplicationDelegate;
class QWidget;

// The application object: launch and termination messages to the delegate, calls deferred to the
// next turn of the event loop, timers, modal sessions of panels, hiding and beeping. It works on
// top of the running QApplication, which must exist before shared() is first called, and lives
// until the QApplication goes.
//
// Termination: terminate() asks the delegate, tells it the application will terminate, emits
// willTerminate() and, only when run() is running the event loop, ends that loop (run() then
// returns 0). Outside run(), for instance in tests, it has no other effect, so it can be watched
// through hasTerminated() and the signal without ending the process. terminate() always returns.
class Application : public QObject {
    Q_OBJECT
public:
    // Answers of the modal operations besides the codes given to stopModalWithCode().
    enum ModalResponse : int {
        RunStoppedResponse = -1000,
        RunAbortedResponse = -1001,
        RunContinuesResponse = -1002,
    };

    // The one application object; null (with a log line) when no QApplication exists.
    static Application* shared();
    // The title alert panels carry: the application's name.
    static QString processName();
    // Where unsaved images are kept for crash recovery: $XDG_STATE_HOME/<process name>/recovery
    // (by default ~/.local/state/<process name>/recovery).
    static QString recoveryFolderPath();

    ~Application() override;

    // The delegate is not owned; it must outlive the application object or be unset first.
    void setDelegate(ApplicationDelegate* delegate) { m_delegate = delegate; }
    ApplicationDelegate* delegate() const { return m_delegate; }

    // Files handed to applicationOpenFile() at launch. Unless set, they are the arguments after
    // the program name that do not start with '-' (a "--" ends the options).
    void setFilesToOpen(const QStringList& paths) { m_filesToOpen = paths; }
    static QStringList filesFromArguments(const QStringList& arguments);

    // Sends applicationWillFinishLaunching, then, once the event loop runs, finishLaunching(),
    // and runs the loop until terminate(). Answers the loop's exit code.
    int run();
    // Sends applicationWillFinishLaunching when not yet sent, hands the launch files to
    // applicationOpenFile, then sends applicationDidFinishLaunching. Only the first call has an
    // effect.
    void finishLaunching();
    bool isLaunched() const { return m_launched; }
    bool isRunning() const { return m_running; }
    bool isActive() const { return m_active; }

    void terminate(QObject* sender);
    bool hasTerminated() const { return m_terminated; }
    // The delegate has shut down on its own, without being asked (the machine powers off): tells
    // it the application will terminate, emits willTerminate() and ends run()'s loop.
    void terminateWithoutAsking(QObject* sender);

    // True while a modal panel, alert or dialog runs its own loop: whatever is on the stack under
    // it must not be torn down from inside that loop.
    bool isInModalLoop() const;
    // Calls `call` on the next turn of the event loop at which no modal loop runs (see
    // performDeferred for the receiver).
    void performWhenNotModal(QObject* receiver, std::function<void()> call);

    // Calls `call` on the next turn of the event loop, never before this function returns. The
    // call is dropped when `receiver` is destroyed first; a null receiver ties it to the
    // application.
    void performDeferred(QObject* receiver, std::function<void()> call);

    // A started timer; see Timer. Keep the pointer: destroying it stops the timer.
    [[nodiscard]] std::unique_ptr<Timer> scheduledTimer(double seconds, QObject* receiver,
                                                        std::function<void()> action, bool repeats);

    // Shows the panel application-modal: while the session lasts no other window takes input.
    // Null for a null panel or one that already has a session.
    ModalSession* beginModalSession(QWidget* panel);
    // Processes the pending events once, without waiting. Answers RunContinuesResponse, or the
    // stop code once stopModal…() or abortModal() ended the session, or RunAbortedResponse for
    // an unknown session or a destroyed panel.
    int runModalSession(ModalSession* session);
    // Ends the session and gives the panel back its former modality; the panel stays shown.
    void endModalSession(ModalSession* session);
    // Runs the panel's modal session until stopModal…() or abortModal(), and answers the code.
    // Closing or destroying the panel, or terminating, ends it with RunAbortedResponse.
    int runModalForWindow(QWidget* panel);
    // Stop the innermost modal session (answer RunStoppedResponse, the code, or
    // RunAbortedResponse).
    void stopModal();
    void stopModalWithCode(int code);
    void abortModal();
    // The panel of the innermost modal session, or null.
    QWidget* modalWindow() const;

    // Hides every window of the application; unhide() shows them again.
    void hide();
    void unhide();
    bool isHidden() const { return m_hidden; }

    // The system beep; beepCount() tells tests how often it sounded.
    void beep();
    int beepCount() const { return m_beepCount; }

    // Tests only: forgets the application object; the next shared() makes a fresh one.
    static void resetSharedForTesting();

Q_SIGNALS:
    void willTerminate();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    Application();

    void applicationStateChanged(Qt::ApplicationState state);
    void sendWillFinishLaunching();
    ModalSession* findSession(ModalSession* session) const;
    ModalSession* innermostSession() const;
    void stopInnermost(int code);
    static void setModality(QWidget* panel, Qt::WindowModality modality);

    ApplicationDelegate* m_delegate = nullptr;
    std::optional<QStringList> m_filesToOpen;
    std::vector<std::unique_ptr<ModalSession>> m_sessions;
    QList<QPointer<QWidget>> m_hiddenWindows;
    bool m_willFinishSent = false;
    bool m_launched = false;
    bool m_running = false;
    bool m_terminating = false;
    bool m_terminated = false;
    bool m_active = false;
    bool m_hidden = false;
    int m_beepCount = 0;
};
