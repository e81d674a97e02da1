/*
 * Drives a Qt program's launch, event loop and termination on behalf of a delegate, and keeps its
 * modal panels. Launching starts in run() and finishes inside the event loop, which termination
 * then ends. Modal sessions form a stack in m_sessions with the innermost at the back; a stop only
 * marks a session, and whoever runs it reads the code and ends it. The event filter links the two
 * halves, turning quit requests into terminate() and hidden panels into aborted loops.
 */
#include "platform/app/Application.h"

#include "platform/app/ApplicationDelegate.h"
#include "platform/defaults/UserDefaults.h"

#include <QApplication>
#include <QDebug>
#include <QDir>
#include <QEvent>
#include <QEventLoop>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <utility>

namespace {
// Becomes null by itself when the object is deleted, directly or with its parent QApplication, so
// shared() then builds a new one.
QPointer<Application> s_shared;
constexpr int modalRetryMs = 100;
}

Application* Application::shared()
{
    if (s_shared.isNull()) {
        if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
            qCritical("Application: a QApplication must exist before the application object is used");
            return nullptr;
        }
        s_shared = new Application;
    }
    return s_shared.data();
}

void Application::resetSharedForTesting()
{
    delete s_shared.data();
}

QString Application::processName()
{
    return UserDefaults::processName();
}

QString Application::recoveryFolderPath()
{
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    // XDG base directories must be absolute: a relative value is ignored.
    if (state.isEmpty() || !QDir::isAbsolutePath(state))
        state = QDir::homePath() + QStringLiteral("/.local/state");
    return QDir::cleanPath(state + QLatin1Char('/') + processName() + QStringLiteral("/recovery"));
}

Application::Application() : QObject(QCoreApplication::instance())
{
    m_active = QGuiApplication::applicationState() == Qt::ApplicationActive;
    connect(qApp, &QGuiApplication::applicationStateChanged, this, &Application::applicationStateChanged);
}

Application::~Application()
{
    // Leave no panel application-modal behind.
    while (!m_sessions.empty())
        endModalSession(m_sessions.back().get());
}

QStringList Application::filesFromArguments(const QStringList& arguments)
{
    QStringList files;
    bool options = true;
    // Starts at 1 to pass over the program name. For example, "prog -v a.tif -- -b.tif" gives
    // a.tif and -b.tif: -v is dropped, and after "--" a leading dash no longer matters.
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& arg = arguments.at(i);
        if (options && arg == QLatin1String("--")) {
            options = false;
            continue;
        }
        if (options && arg.startsWith(QLatin1Char('-')))
            continue;
        files.append(arg);
    }
    return files;
}

int Application::run()
{
    if (m_running) {
        qWarning("Application: run() is already running");
        return -1;
    }
    m_terminated = false;
    // The program ends through terminate() only, never because its last window closed.
    const bool quitOnLastWindowClosed = QGuiApplication::quitOnLastWindowClosed();
    QGuiApplication::setQuitOnLastWindowClosed(false);
    qApp->installEventFilter(this);

    sendWillFinishLaunching();
    int code = 0;
    // The delegate may terminate during its first launch message. m_running is still false then,
    // so terminate() has no loop to exit; this test keeps the loop from starting, and run()
    // returns 0.
    if (!m_terminated) {
        // Queued, so that it runs inside exec() with m_running set and a terminate() made by the
        // delegate during launch can exit the loop.
        if (!m_launched)
            performDeferred(this, [this] { finishLaunching(); });
        m_running = true;
        code = QCoreApplication::exec();
        m_running = false;
    }

    qApp->removeEventFilter(this);
    QGuiApplication::setQuitOnLastWindowClosed(quitOnLastWindowClosed);
    return code;
}

void Application::sendWillFinishLaunching()
{
    if (m_willFinishSent)
        return;
    m_willFinishSent = true;
    if (m_delegate)
        m_delegate->applicationWillFinishLaunching(this);
}

void Application::finishLaunching()
{
    if (m_launched)
        return;
    sendWillFinishLaunching();
    m_launched = true;
    // As on the original platform, files given at launch reach the delegate before it hears that
    // launching has finished.
    const QStringList files = m_filesToOpen.value_or(filesFromArguments(QCoreApplication::arguments()));
    // A list set with setFilesToOpen() replaces the arguments even when it is empty, in which case
    // nothing is opened.
    for (const QString& path : files) {
        if (m_delegate)
            m_delegate->applicationOpenFile(this, path);
    }
    if (m_delegate)
        m_delegate->applicationDidFinishLaunching(this);
}

void Application::terminate(QObject* sender)
{
    if (m_terminating || m_terminated)
        return;
    // Held while the delegate decides, possibly with an alert open: further terminate() calls
    // return at once, and isInModalLoop() answers true, so deferred work keeps waiting. It is
    // cleared after the answer, so a refused termination can be asked for again.
    m_terminating = true;
    const bool allowed = !m_delegate || m_delegate->applicationShouldTerminate(this);
    m_terminating = false;
    if (!allowed)
        return;
    m_terminated = true;
    if (m_delegate)
        m_delegate->applicationWillTerminate(this);
    Q_EMIT willTerminate();
    if (m_running)
        QCoreApplication::exit(0);
}

void Application::terminateWithoutAsking(QObject* sender)
{
    Q_UNUSED(sender);
    if (m_terminated)
        return;
    m_terminated = true;
    if (m_delegate)
        m_delegate->applicationWillTerminate(this);
    Q_EMIT willTerminate();
    if (m_running)
        QCoreApplication::exit(0);
}

bool Application::isInModalLoop() const
{
    return !m_sessions.empty() || QApplication::activeModalWidget() != nullptr || m_terminating;
}

void Application::performWhenNotModal(QObject* receiver, std::function<void()> call)
{
    if (!call)
        return;
    QObject* target = receiver ? receiver : this;
    QPointer<QObject> guard(target);
    // While something is modal, the call is looked at again every modalRetryMs or so: if a panel
    // closes after 250 ms, the checks near 0, 100 and 200 ms fail and the one near 300 ms makes
    // the call.
    performDeferred(target, [this, guard, call = std::move(call)]() mutable {
        if (!guard)
            return;
        if (!isInModalLoop()) {
            call();
            return;
        }
        // Looked at again shortly: a modal loop ends at the user's answer.
        QTimer::singleShot(modalRetryMs, guard.data(), [this, guard, call = std::move(call)]() mutable {
            if (guard)
                performWhenNotModal(guard.data(), std::move(call));
        });
    });
}

void Application::performDeferred(QObject* receiver, std::function<void()> call)
{
    if (!call)
        return;
    // A queued call is a posted event of its receiver: Qt drops it when the receiver dies.
    QMetaObject::invokeMethod(receiver ? receiver : this, std::move(call), Qt::QueuedConnection);
}

std::unique_ptr<Timer> Application::scheduledTimer(double seconds, QObject* receiver,
                                                   std::function<void()> action, bool repeats)
{
    return std::make_unique<Timer>(seconds, receiver, std::move(action), repeats);
}

// Hiding the panel sends a Hide event, which eventFilter() reads as a closed panel when it finds a
// session with a loop. The callers therefore change the modality before the session enters
// m_sessions or after it has left.
void Application::setModality(QWidget* panel, Qt::WindowModality modality)
{
    if (panel->windowModality() == modality)
        return;
    // Qt applies a new modality only when the window is shown again.
    const bool visible = panel->isVisible();
    if (visible)
        panel->hide();
    panel->setWindowModality(modality);
    if (visible)
        panel->show();
}

ModalSession* Application::beginModalSession(QWidget* panel)
{
    if (!panel)
        return nullptr;
    if (!panel->isWindow()) {
        qWarning() << "Application: a modal session needs a window, not" << panel;
        return nullptr;
    }
    const bool busy = std::any_of(m_sessions.begin(), m_sessions.end(),
                                  [panel](const auto& s) { return s->panel() == panel; });
    if (busy) {
        qWarning() << "Application: the panel already has a modal session" << panel;
        return nullptr;
    }
    auto session = std::make_unique<ModalSession>(panel);
    setModality(panel, Qt::ApplicationModal);
    panel->show();
    panel->raise();
    panel->activateWindow();
    m_sessions.push_back(std::move(session));
    return m_sessions.back().get();
}

ModalSession* Application::findSession(ModalSession* session) const
{
    const auto it = std::find_if(m_sessions.begin(), m_sessions.end(),
                                 [session](const auto& s) { return s.get() == session; });
    return it == m_sessions.end() ? nullptr : it->get();
}

ModalSession* Application::innermostSession() const
{
    return m_sessions.empty() ? nullptr : m_sessions.back().get();
}

int Application::runModalSession(ModalSession* session)
{
    if (!session || !findSession(session)) {
        qWarning("Application: runModalSession with a session that is not running");
        return RunAbortedResponse;
    }
    // A stopped session handles no more events here; it goes on answering its code until the
    // caller passes it to endModalSession().
    if (!session->m_stopped && session->panel())
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    // Events may have ended or destroyed the session's panel.
    if (!findSession(session) || !session->panel())
        return RunAbortedResponse;
    return session->m_stopped ? session->m_stopCode : int(RunContinuesResponse);
}

void Application::endModalSession(ModalSession* session)
{
    const auto it = std::find_if(m_sessions.begin(), m_sessions.end(),
                                 [session](const auto& s) { return s.get() == session; });
    if (!session || it == m_sessions.end())
        return;
    // Taken out of the list before the panel is touched, so events caused by restoring the
    // modality no longer find the session, while this pointer keeps it alive until the function
    // returns.
    std::unique_ptr<ModalSession> ended = std::move(*it);
    m_sessions.erase(it);
    if (QWidget* panel = ended->panel()) {
        panel->removeEventFilter(this);
        setModality(panel, ended->m_previousModality);
    }
}

int Application::runModalForWindow(QWidget* panel)
{
    ModalSession* session = beginModalSession(panel);
    if (!session)
        return RunAbortedResponse;
    // Showing the panel can already have led to a stop. An exit() made before exec() would be
    // lost, so the loop is skipped and the stop code answered.
    if (!session->m_stopped) {
        QEventLoop loop;
        session->m_loop = &loop;
        panel->installEventFilter(this);
        connect(panel, &QObject::destroyed, &loop, [&loop] { loop.exit(RunAbortedResponse); });
        // The result of exec() is not used; the answer comes from m_stopped and m_stopCode. After
        // stopModalWithCode(5), a panel hidden before the loop returns still answers 5, because
        // the abort in eventFilter() leaves both fields alone.
        loop.exec(QEventLoop::DialogExec);
        session->m_loop = nullptr;
    }
    // Ended by stopModal…(), or by something else: the panel closed or destroyed, or terminate().
    const int code = session->m_stopped ? session->m_stopCode : int(RunAbortedResponse);
    endModalSession(session);
    return code;
}

void Application::stopInnermost(int code)
{
    ModalSession* session = innermostSession();
    if (!session) {
        qWarning("Application: no modal session to stop");
        return;
    }
    // A session driven by runModalSession() has no m_loop and notices this flag on its next call;
    // one in runModalForWindow() also has its loop told to exit. The session stays innermost until
    // it is ended, so a second stop before then replaces the code.
    session->m_stopped = true;
    session->m_stopCode = code;
    if (session->m_loop)
        session->m_loop->exit(code);
}

void Application::stopModal()
{
    stopInnermost(RunStoppedResponse);
}

void Application::stopModalWithCode(int code)
{
    stopInnermost(code);
}

void Application::abortModal()
{
    stopInnermost(RunAbortedResponse);
}

QWidget* Application::modalWindow() const
{
    const ModalSession* session = innermostSession();
    return session ? session->panel() : nullptr;
}

// Installed on qApp during run(), where it sees the events of other objects too, and on the panel
// during runModalForWindow(), so that closing a panel is noticed outside run() as well.
bool Application::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == qApp && event->type() == QEvent::Quit) {
        // A quit request from the system or Qt goes through the delegate like any other.
        terminate(nullptr);
        // Consuming the event keeps Qt from quitting by itself when the delegate has refused.
        return true;
    }
    if (event->type() == QEvent::Hide && watched->isWidgetType()) {
        // A panel closed while runModalForWindow() runs it would leave an invisible modal loop.
        const auto it = std::find_if(m_sessions.begin(), m_sessions.end(),
                                     [watched](const auto& s) { return s->panel() == watched; });
        // A minimized window can receive a Hide event while isVisible() stays true, so only a
        // panel that is really hidden ends its loop.
        if (it != m_sessions.end() && (*it)->m_loop && !static_cast<QWidget*>(watched)->isVisible())
            (*it)->m_loop->exit(RunAbortedResponse);
    }
    return QObject::eventFilter(watched, event);
}

void Application::applicationStateChanged(Qt::ApplicationState state)
{
    const bool active = state == Qt::ApplicationActive;
    // Qt has several inactive states; a move between two of them, such as inactive to hidden, is
    // not reported to the delegate.
    if (active == m_active)
        return;
    m_active = active;
    if (!m_delegate)
        return;
    if (active)
        m_delegate->applicationDidBecomeActive(this);
    else
        m_delegate->applicationDidResignActive(this);
}

void Application::hide()
{
    if (m_hidden)
        return;
    m_hidden = true;
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget* window : windows) {
        // Only windows visible now are remembered, so unhide() does not bring up ones that were
        // already hidden.
        if (window->isVisible() && window->windowType() != Qt::Desktop) {
            m_hiddenWindows.append(window);
            window->hide();
        }
    }
}

void Application::unhide()
{
    if (!m_hidden)
        return;
    m_hidden = false;
    // The list is emptied before any window is shown, so a hide() triggered by showing one starts
    // a fresh list. Windows destroyed meanwhile have become null and are passed over.
    const QList<QPointer<QWidget>> windows = std::exchange(m_hiddenWindows, {});
    for (const QPointer<QWidget>& window : windows) {
        if (window)
            window->show();
    }
}

void Application::beep()
{
    ++m_beepCount;
    QApplication::beep();
}
