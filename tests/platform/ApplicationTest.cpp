/*
 * Tests the shared application object: deferred calls, timers, modal sessions, launch and
 * termination, activation and hiding. The fixture installs a delegate that logs its messages as
 * short words, so comparing the log shows both which messages came and in what order. Blocking
 * calls are ended from inside: a deferred call queued beforehand, or a delegate message, runs
 * during the loop and stops it. The shared object is reset after each test.
 */
#include "platform/app/Application.h"

#include "platform/app/ApplicationDelegate.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEventLoop>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>
#include <QWindow>
#include <gtest/gtest.h>
#include <memory>

namespace {

// Writes down every message it gets; its answers are set by the test.
class RecordingDelegate : public ApplicationDelegate {
public:
    QStringList log;
    bool allowTermination = true;
    std::function<void(Application*)> onDidFinish;

    void applicationWillFinishLaunching(Application*) override { log.append("willFinish"); }
    void applicationDidFinishLaunching(Application* app) override
    {
        log.append("didFinish");
        if (onDidFinish)
            onDidFinish(app);
    }
    void applicationDidBecomeActive(Application*) override { log.append("active"); }
    void applicationDidResignActive(Application*) override { log.append("inactive"); }
    bool applicationShouldTerminate(Application*) override
    {
        log.append("shouldTerminate");
        return allowTermination;
    }
    void applicationWillTerminate(Application*) override { log.append("willTerminate"); }
    bool applicationOpenFile(Application*, const QString& path) override
    {
        log.append("open " + path);
        return true;
    }
};

// A window with one button filling its top left corner.
struct ButtonWindow {
    explicit ButtonWindow(const QString& title)
    {
        window.setWindowTitle(title);
        window.resize(200, 120);
        button.setGeometry(0, 0, 100, 40);
        QObject::connect(&button, &QPushButton::clicked, [this] { ++clicks; });
    }
    // Queues a click at the button as the window system would deliver it: to the window.
    void postClick()
    {
        // Asking for the id creates the native window; without one, windowHandle() is null for a
        // widget that was never shown.
        window.winId();
        QWindow* handle = window.windowHandle();
        const QPointF at(10, 10);
        // The event queue takes ownership of both events. The point (10, 10) lies within the
        // button's 100 by 40 area, and a click needs the press delivered before the release.
        QCoreApplication::postEvent(handle, new QMouseEvent(QEvent::MouseButtonPress, at, at, Qt::LeftButton,
                                                            Qt::LeftButton, Qt::NoModifier));
        QCoreApplication::postEvent(handle, new QMouseEvent(QEvent::MouseButtonRelease, at, at,
                                                            Qt::LeftButton, Qt::NoButton, Qt::NoModifier));
    }
    // Declared before the button, so it is destroyed after it: the button takes itself out of its
    // parent first, and the window does not delete a member as its child.
    QWidget window;
    QPushButton button{QStringLiteral("Stop"), &window};
    int clicks = 0;
};

class ApplicationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        app = Application::shared();
        ASSERT_NE(app, nullptr);
        // The delegate is a member of the fixture, so it is still alive when TearDown() resets the
        // application.
        app->setDelegate(&delegate);
    }
    void TearDown() override
    {
        // Delivers posted events a test left behind while the delegate still exists, so that they
        // do not arrive during the next test.
        QCoreApplication::sendPostedEvents();
        Application::resetSharedForTesting();
    }
    Application* app = nullptr;
    RecordingDelegate delegate;
};

} // namespace

TEST_F(ApplicationTest, SharedIsOneObjectUntilReset)
{
    EXPECT_EQ(Application::shared(), app);
    Application::resetSharedForTesting();
    Application* fresh = Application::shared();
    EXPECT_NE(fresh, nullptr);
    // The new object may lie at the old address, so the missing delegate, not the pointer, shows
    // that it is new.
    EXPECT_EQ(fresh->delegate(), nullptr);
    app = fresh;
}

TEST_F(ApplicationTest, DeferredCallsRunOnTheNextTurnInOrder)
{
    QObject receiver;
    QStringList calls;
    // The inner call is queued while the first one runs, so it waits a turn: the first
    // processEvents() gives first and second, the next one gives nested.
    app->performDeferred(&receiver, [&] {
        calls.append("first");
        app->performDeferred(&receiver, [&] { calls.append("nested"); });
    });
    app->performDeferred(nullptr, [&] { calls.append("second"); });
    EXPECT_TRUE(calls.isEmpty());

    QCoreApplication::processEvents();
    EXPECT_EQ(calls, QStringList({"first", "second"}));
    QCoreApplication::processEvents();
    EXPECT_EQ(calls, QStringList({"first", "second", "nested"}));
}

TEST_F(ApplicationTest, DeferredCallIsDroppedWhenItsReceiverDies)
{
    auto receiver = std::make_unique<QObject>();
    bool called = false;
    app->performDeferred(receiver.get(), [&] { called = true; });
    receiver.reset();
    QCoreApplication::processEvents();
    EXPECT_FALSE(called);
}

TEST_F(ApplicationTest, RepeatingTimerFiresUntilInvalidated)
{
    QObject receiver;
    QEventLoop loop;
    int fires = 0;
    std::unique_ptr<Timer> timer;
    timer = app->scheduledTimer(
        0.001, &receiver,
        [&] {
            if (++fires == 3) {
                // The action reaches its own timer through the variable, which is assigned by the
                // time the loop runs.
                timer->invalidate();
                loop.quit();
            }
        },
        true);
    EXPECT_TRUE(timer->repeats());
    // Only a guard against a hang, not part of what is checked.
    QTimer::singleShot(10000, &loop, [&] { loop.exit(1); });
    ASSERT_EQ(loop.exec(), 0);
    EXPECT_EQ(fires, 3);
    EXPECT_FALSE(timer->isValid());
    timer->fire();
    EXPECT_EQ(fires, 3);
}

TEST_F(ApplicationTest, OneShotTimerFiresOnceAndNotForADeadReceiver)
{
    auto receiver = std::make_unique<QObject>();
    int fires = 0;
    // With so long an interval and no event loop running, only the explicit fire() calls can raise
    // the count.
    auto timer = app->scheduledTimer(
        1000, receiver.get(), [&] { ++fires; }, false);
    timer->fire(); // as if its time had come
    EXPECT_EQ(fires, 1);
    EXPECT_FALSE(timer->isValid());
    timer->fire();
    EXPECT_EQ(fires, 1);

    // A repeating timer, so it is the dead receiver and not a used-up shot that keeps it from
    // acting.
    auto orphan = app->scheduledTimer(
        1000, receiver.get(), [&] { ++fires; }, true);
    receiver.reset();
    orphan->fire();
    EXPECT_EQ(fires, 1);
}

TEST_F(ApplicationTest, TimerMayBeDestroyedByItsOwnAction)
{
    QObject receiver;
    int fires = 0;
    std::unique_ptr<Timer> timer;
    timer = app->scheduledTimer(
        1000, &receiver,
        [&] {
            // Counted before the reset, since destroying the timer may destroy this closure and
            // its captures. For the same reason fire() must not touch its own members after the
            // action returns.
            ++fires;
            timer.reset();
        },
        true);
    timer->fire();
    EXPECT_EQ(fires, 1);
    EXPECT_EQ(timer, nullptr);
}

TEST_F(ApplicationTest, ModalSessionTakesTheInputOfOtherWindows)
{
    ButtonWindow main(QStringLiteral("Main"));
    ButtonWindow panel(QStringLiteral("Progress"));
    main.window.show();
    QObject::connect(&panel.button, &QPushButton::clicked, app, [this] { app->stopModal(); });

    ModalSession* session = app->beginModalSession(&panel.window);
    ASSERT_NE(session, nullptr);
    EXPECT_TRUE(panel.window.isVisible());
    EXPECT_EQ(panel.window.windowModality(), Qt::ApplicationModal);
    EXPECT_EQ(app->modalWindow(), &panel.window);
    EXPECT_EQ(app->beginModalSession(&panel.window), nullptr); // one session per panel

    // Nothing pending: the session goes on at once.
    EXPECT_EQ(app->runModalSession(session), Application::RunContinuesResponse);

    // This click is swallowed while the session runs. It does not arrive later either: the count
    // at the end is 1, from the second click alone.
    main.postClick();
    EXPECT_EQ(app->runModalSession(session), Application::RunContinuesResponse);
    EXPECT_EQ(main.clicks, 0);

    panel.postClick();
    EXPECT_EQ(app->runModalSession(session), Application::RunStoppedResponse);
    EXPECT_EQ(panel.clicks, 1);
    // The stop is remembered: the session keeps giving this answer until it is ended.
    EXPECT_EQ(app->runModalSession(session), Application::RunStoppedResponse);

    app->endModalSession(session);
    EXPECT_EQ(app->modalWindow(), nullptr);
    // Ending the session undoes the modality but leaves the panel on screen; hiding it is up to
    // the caller.
    EXPECT_EQ(panel.window.windowModality(), Qt::NonModal);
    EXPECT_TRUE(panel.window.isVisible());

    // Input reaches the main window again.
    main.postClick();
    QCoreApplication::processEvents();
    EXPECT_EQ(main.clicks, 1);
}

TEST_F(ApplicationTest, RunModalForWindowAnswersTheStopCode)
{
    ButtonWindow panel(QStringLiteral("Choose"));
    // Queued first because runModalForWindow() blocks; the call then runs inside the modal loop,
    // and its code, here 4, becomes the return value.
    app->performDeferred(nullptr, [this] { app->stopModalWithCode(4); });
    EXPECT_EQ(app->runModalForWindow(&panel.window), 4);
    EXPECT_EQ(app->modalWindow(), nullptr);
    EXPECT_EQ(panel.window.windowModality(), Qt::NonModal);

    app->performDeferred(nullptr, [this] { app->stopModal(); });
    EXPECT_EQ(app->runModalForWindow(&panel.window), Application::RunStoppedResponse);
    app->performDeferred(nullptr, [this] { app->abortModal(); });
    EXPECT_EQ(app->runModalForWindow(&panel.window), Application::RunAbortedResponse);
}

TEST_F(ApplicationTest, RunModalForWindowEndsWhenThePanelCloses)
{
    ButtonWindow panel(QStringLiteral("Choose"));
    app->performDeferred(&panel.window, [&] { panel.window.close(); });
    EXPECT_EQ(app->runModalForWindow(&panel.window), Application::RunAbortedResponse);

    auto doomed = std::make_unique<QWidget>();
    // The window is deleted while its own modal loop runs, so the loop must notice this and not
    // use the pointer afterwards.
    app->performDeferred(nullptr, [&] { doomed.reset(); });
    EXPECT_EQ(app->runModalForWindow(doomed.get()), Application::RunAbortedResponse);
    EXPECT_EQ(app->modalWindow(), nullptr);
}

TEST_F(ApplicationTest, NestedModalSessionsStopInnermostFirst)
{
    ButtonWindow outer(QStringLiteral("Outer"));
    ButtonWindow inner(QStringLiteral("Inner"));
    ModalSession* session = app->beginModalSession(&outer.window);
    // Runs in the inner loop, so code 2 ends that one alone; the outer session is then current
    // again and still continues.
    app->performDeferred(nullptr, [this] { app->stopModalWithCode(2); });
    EXPECT_EQ(app->runModalForWindow(&inner.window), 2);
    EXPECT_EQ(app->modalWindow(), &outer.window);
    EXPECT_EQ(app->runModalSession(session), Application::RunContinuesResponse);
    app->endModalSession(session);
    EXPECT_EQ(app->runModalSession(session), Application::RunAbortedResponse); // gone
}

TEST_F(ApplicationTest, TerminateAsksTheDelegate)
{
    QSignalSpy terminated(app, &Application::willTerminate);
    delegate.allowTermination = false;
    app->terminate(nullptr);
    // A refusal ends the matter at the question: no applicationWillTerminate and no signal.
    EXPECT_EQ(delegate.log, QStringList({"shouldTerminate"}));
    EXPECT_FALSE(app->hasTerminated());
    EXPECT_EQ(terminated.count(), 0);

    delegate.allowTermination = true;
    app->terminate(nullptr);
    EXPECT_EQ(delegate.log, QStringList({"shouldTerminate", "shouldTerminate", "willTerminate"}));
    EXPECT_TRUE(app->hasTerminated());
    EXPECT_EQ(terminated.count(), 1);

    app->terminate(nullptr); // once is enough
    // Still three entries: once terminated, the application does not even ask the delegate again.
    EXPECT_EQ(delegate.log.size(), 3);
}

TEST_F(ApplicationTest, RunLaunchesOpensFilesAndEndsOnTerminate)
{
    app->setFilesToOpen({QStringLiteral("/tmp/scan.tiff")});
    delegate.onDidFinish = [&](Application* a) {
        EXPECT_TRUE(a->isRunning());
        // Terminates from within a launch message; run() must still come to its end and return 0.
        a->terminate(nullptr);
    };
    EXPECT_EQ(app->run(), 0);
    EXPECT_EQ(delegate.log, QStringList({"willFinish", "open /tmp/scan.tiff", "didFinish", "shouldTerminate",
                                         "willTerminate"}));
    EXPECT_FALSE(app->isRunning());
    EXPECT_TRUE(app->isLaunched());
}

TEST_F(ApplicationTest, RefusedTerminationKeepsTheLoopRunning)
{
    app->setFilesToOpen({});
    delegate.allowTermination = false;
    int turns = 0;
    delegate.onDidFinish = [&](Application* a) {
        a->terminate(nullptr); // refused
        // This turn comes only if the loop survived the refusal. The pointer a is copied because
        // it is a parameter of the outer lambda, which has returned by then; the locals of the
        // test live on during run().
        a->performDeferred(nullptr, [&, a] {
            ++turns;
            delegate.allowTermination = true;
            a->terminate(nullptr);
        });
    };
    EXPECT_EQ(app->run(), 0);
    EXPECT_EQ(turns, 1);
    EXPECT_EQ(delegate.log, QStringList({"willFinish", "didFinish", "shouldTerminate", "shouldTerminate",
                                         "willTerminate"}));
}

TEST_F(ApplicationTest, FinishLaunchingRunsOnce)
{
    app->setFilesToOpen({QStringLiteral("a.tif"), QStringLiteral("b.pictofilter")});
    app->finishLaunching();
    app->finishLaunching();
    EXPECT_EQ(delegate.log, QStringList({"willFinish", "open a.tif", "open b.pictofilter", "didFinish"}));
}

TEST(ApplicationArguments, FilesAreTheArgumentsThatAreNoOptions)
{
    // The first argument is the program name and is skipped. -NSHost is dropped as an option,
    // a.tiff is kept, and -- ends the options, so -odd.tif counts as a file despite its dash.
    EXPECT_EQ(Application::filesFromArguments({"Pictorin", "-NSHost", "a.tiff", "--", "-odd.tif"}),
              QStringList({"a.tiff", "-odd.tif"}));
    EXPECT_TRUE(Application::filesFromArguments({"Pictorin"}).isEmpty());
    EXPECT_TRUE(Application::filesFromArguments({}).isEmpty());
}

TEST_F(ApplicationTest, ActivationReachesTheDelegate)
{
    // The offscreen platform never deactivates; the state changes come as the platform sends them.
    Q_EMIT qApp->applicationStateChanged(Qt::ApplicationActive);
    // Whether the first signal caused a message depends on the state before it, so the log starts
    // here, with the application active.
    delegate.log.clear();
    Q_EMIT qApp->applicationStateChanged(Qt::ApplicationInactive);
    Q_EMIT qApp->applicationStateChanged(Qt::ApplicationHidden); // still not active: no new message
    EXPECT_FALSE(app->isActive());
    Q_EMIT qApp->applicationStateChanged(Qt::ApplicationActive);
    EXPECT_TRUE(app->isActive());
    EXPECT_EQ(delegate.log, QStringList({"inactive", "active"}));
}

TEST_F(ApplicationTest, HideAndUnhideTheWindows)
{
    QWidget shown;
    QWidget notShown;
    shown.show();
    // hide() has to remember which windows it hid: unhide() brings those back and leaves alone the
    // window that was never shown.
    app->hide();
    EXPECT_TRUE(app->isHidden());
    EXPECT_FALSE(shown.isVisible());
    app->unhide();
    EXPECT_FALSE(app->isHidden());
    EXPECT_TRUE(shown.isVisible());
    EXPECT_FALSE(notShown.isVisible());
}

TEST_F(ApplicationTest, BeepIsCounted)
{
    const int before = app->beepCount();
    app->beep();
    EXPECT_EQ(app->beepCount(), before + 1);
}
