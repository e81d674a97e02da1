// The program's ties to the session: logind's power-off (a fake logind on a private bus that
// stands in for the system bus: it hands out delay inhibitors and announces the shutdown), one
// program per session (the real Pictorin started a second time hands its files over), and the
// real Pictorin ended by SIGTERM and SIGINT, storing its settings.
#include "platform/app/Application.h"
#include "platform/app/SingleInstance.h"
#include "platform/defaults/PropertyList.h"
#include "platform/notify/NotificationCenter.h"
#include "platform/workspace/Workspace.h"
#include "tests/pasteboard/PrivateSessionBus.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <mutex>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int waitLimitMs = 60000;
constexpr qulonglong delayMaxUSec = 5000000;

// logind's manager as far as the program uses it.
class FakeLogind : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")
    Q_PROPERTY(qulonglong InhibitDelayMaxUSec READ inhibitDelayMaxUSec)
public:
    ~FakeLogind() override
    {
        for (int fd : m_readEnds)
            ::close(fd);
    }
    qulonglong inhibitDelayMaxUSec() const { return delayMaxUSec; }

    int inhibitCalls() const { return m_calls; }
    QStringList lastRequest() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_lastRequest;
    }
    // Whether the newest inhibitor is still held: its pipe's write end is open somewhere.
    bool newestHeld() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_readEnds.isEmpty())
            return false;
        pollfd p{m_readEnds.last(), POLLIN, 0};
        return ::poll(&p, 1, 0) == 0; // POLLHUP once every copy is closed
    }
    int heldCount() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        int held = 0;
        for (int fd : m_readEnds) {
            pollfd p{fd, POLLIN, 0};
            held += ::poll(&p, 1, 0) == 0;
        }
        return held;
    }

public Q_SLOTS:
    QDBusUnixFileDescriptor Inhibit(const QString& what, const QString& who, const QString& why,
                                    const QString& mode)
    {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0)
            return {};
        std::lock_guard<std::mutex> lock(m_mutex);
        m_readEnds.append(fds[0]);
        m_lastRequest = {what, who, why, mode};
        ++m_calls;
        QDBusUnixFileDescriptor handed(fds[1]); // a copy; ours goes now
        ::close(fds[1]);
        return handed;
    }

Q_SIGNALS:
    void PrepareForShutdown(bool start);

private:
    mutable std::mutex m_mutex;
    QList<int> m_readEnds;
    QStringList m_lastRequest;
    std::atomic<int> m_calls{0};
};

// The private bus is the session bus and, with the fake logind on it, the system bus too.
class LifecycleEnvironment : public PrivateSessionBus {
public:
    void SetUp() override
    {
        PrivateSessionBus::SetUp();
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", address().toLocal8Bit());
        thread = std::make_unique<QThread>();
        thread->start();
        fake = new FakeLogind;
        fake->moveToThread(thread.get());
        // Exported from its own thread, where its calls are answered.
        bool registered = false;
        QMetaObject::invokeMethod(
            fake,
            [&registered] {
                QDBusConnection bus = QDBusConnection::connectToBus(address(), QStringLiteral("fake-logind"));
                registered = bus.isConnected() &&
                             bus.registerObject(Workspace::LoginPath, fake,
                                                QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals |
                                                    QDBusConnection::ExportAllProperties) &&
                             bus.registerService(Workspace::LoginService);
            },
            Qt::BlockingQueuedConnection);
        ASSERT_TRUE(registered);
    }
    void TearDown() override
    {
        QMetaObject::invokeMethod(
            fake, [] { QDBusConnection::disconnectFromBus(QStringLiteral("fake-logind")); },
            Qt::BlockingQueuedConnection);
        fake->deleteLater();
        thread->quit();
        thread->wait();
        thread.reset();
        PrivateSessionBus::TearDown();
    }

    static inline FakeLogind* fake = nullptr;
    std::unique_ptr<QThread> thread;
};

[[maybe_unused]] ::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new LifecycleEnvironment);

template <typename Condition>
bool waitFor(Condition condition, int limitMs = waitLimitMs)
{
    for (int waited = 0; waited < limitMs; waited += 20) {
        if (condition())
            return true;
        QTest::qWait(20);
    }
    return condition();
}

void emitShutdown(bool start)
{
    QMetaObject::invokeMethod(
        LifecycleEnvironment::fake, [start] { Q_EMIT LifecycleEnvironment::fake->PrepareForShutdown(start); },
        Qt::QueuedConnection);
}

QString program()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/../Pictorin");
}

const QString instanceName = QStringLiteral("org.pictorin.instance.Pictorin");

} // namespace

// Delay inhibitor at start, held while the settings are written, given back afterwards; a
// shutdown that is called off takes a new one.
TEST(LifecycleTest, LogindsPowerOffIsAnnouncedWhileTheInhibitorIsHeld)
{
    FakeLogind* fake = LifecycleEnvironment::fake;
    Workspace* workspace = Workspace::shared();
    ASSERT_TRUE(workspace->startWatchingPowerOff());
    // Asked for without holding up the start.
    ASSERT_TRUE(waitFor([workspace] { return workspace->holdsInhibitor(); }));
    EXPECT_EQ(fake->inhibitCalls(), 1);
    const QStringList request = fake->lastRequest();
    ASSERT_EQ(request.size(), 4);
    EXPECT_EQ(request.at(0), QStringLiteral("shutdown"));
    EXPECT_EQ(request.at(3), QStringLiteral("delay"));
    EXPECT_TRUE(fake->newestHeld());

    // Given back (a shutdown went by) and called off: a new one.
    workspace->releaseInhibitor();
    EXPECT_TRUE(waitFor([fake] { return !fake->newestHeld(); }));
    emitShutdown(false);
    ASSERT_TRUE(waitFor([fake] { return fake->inhibitCalls() == 2; }));
    ASSERT_TRUE(waitFor([workspace] { return workspace->holdsInhibitor(); }));

    bool heldWhileStoring = false;
    int granted = -1;
    QObject observer;
    NotificationCenter::defaultCenter()->addObserver(
        &observer, Workspace::WillPowerOffNotification, [&](const Notification&) {
            granted = workspace->extendPowerOffBy(100000);
            heldWhileStoring = fake->newestHeld();
        });
    emitShutdown(true);
    ASSERT_TRUE(waitFor([] { return Application::shared()->hasTerminated(); }));
    EXPECT_TRUE(heldWhileStoring);
    EXPECT_EQ(granted, int(delayMaxUSec / 1000));
    EXPECT_FALSE(workspace->holdsInhibitor());
    EXPECT_TRUE(waitFor([fake] { return fake->heldCount() == 0; }));
}

// A later start of the real program gives its files to the running one, as absolute paths,
// and only files; a start without files brings the running program to the front.
TEST(LifecycleTest, ASecondStartHandsItsFilesToTheRunningProgram)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // Only handed over, never read here.
    QFile page(folder.filePath(QStringLiteral("page.tiff")));
    ASSERT_TRUE(page.open(QIODevice::WriteOnly));
    page.write("II*\0");
    page.close();
    const QString fifo = folder.filePath(QStringLiteral("pipe.tiff"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);

    SingleInstance running(instanceName);
    ASSERT_EQ(running.claim({}), SingleInstance::Role::Primary);
    QStringList handed;
    running.setFileHandler([&handed](const QString& path) { handed.append(path); });

    const auto start = [&folder](const QStringList& arguments) {
        QProcess second;
        second.setWorkingDirectory(folder.path());
        second.setProcessChannelMode(QProcess::SeparateChannels);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        second.setProcessEnvironment(env);
        second.start(program(), arguments);
        EXPECT_TRUE(second.waitForStarted());
        // The running program answers from its event loop: this one must keep running.
        EXPECT_TRUE(waitFor([&second] { return second.state() == QProcess::NotRunning; }));
        return std::make_pair(second.exitCode(), QString::fromLocal8Bit(second.readAllStandardError()));
    };

    const auto [code, error] = start({QStringLiteral("page.tiff")});
    EXPECT_EQ(code, 0) << error.toStdString();
    ASSERT_TRUE(waitFor([&handed] { return !handed.isEmpty(); }));
    EXPECT_EQ(handed, QStringList({folder.filePath(QStringLiteral("page.tiff"))}));

    handed.clear();
    const auto [refusedCode, refused] = start({fifo, QStringLiteral("missing.tiff")});
    EXPECT_EQ(refusedCode, 1);
    EXPECT_TRUE(refused.contains(QStringLiteral("not a regular file"))) << refused.toStdString();
    EXPECT_TRUE(refused.contains(QStringLiteral("no such file"))) << refused.toStdString();
    QTest::qWait(100);
    EXPECT_TRUE(handed.isEmpty());

    const auto [frontCode, front] = start({});
    EXPECT_EQ(frontCode, 0) << front.toStdString();
    ASSERT_TRUE(waitFor([&handed] { return !handed.isEmpty(); }));
    EXPECT_EQ(handed, QStringList({QString()}));

    // A path that is not absolute is refused when it comes over the bus.
    QDBusMessage call = QDBusMessage::createMethodCall(instanceName, SingleInstance::ObjectPath,
                                                       SingleInstance::InterfaceName, QStringLiteral("OpenFiles"));
    call << QStringList({QStringLiteral("page.tiff")});
    QDBusConnection other = QDBusConnection::connectToBus(PrivateSessionBus::address(), QStringLiteral("other"));
    handed.clear();
    QDBusMessage answer;
    QThread* caller = QThread::create([&] { answer = other.call(call, QDBus::Block, 10000); });
    caller->start();
    ASSERT_TRUE(waitFor([caller] { return caller->isFinished(); }));
    delete caller;
    EXPECT_EQ(answer.errorName(), SingleInstance::RefusedErrorName);
    QTest::qWait(50);
    EXPECT_TRUE(handed.isEmpty());
    QDBusConnection::disconnectFromBus(QStringLiteral("other"));
}

// The real program on the demonstration bus, ended by a signal: it stores its settings and ends
// normally, giving its inhibitor back.
class SignalEndTest : public ::testing::TestWithParam<int> {};

TEST_P(SignalEndTest, TheRealProgramEndsInOrderAndStoresItsSettings)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString settings = home.filePath(QStringLiteral("config/Pictorin/Pictorin.plist"));
    QProcess pictorin;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_STATE_HOME"), home.filePath(QStringLiteral("state")));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    pictorin.setProcessEnvironment(env);
    pictorin.setProcessChannelMode(QProcess::MergedChannels);
    pictorin.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    const int inhibitorsBefore = LifecycleEnvironment::fake->inhibitCalls();
    pictorin.start(program(), {QStringLiteral("--scsi-bus"), QStringLiteral("emulated:" PICTORIN_DEMO_BUS)});
    ASSERT_TRUE(pictorin.waitForStarted());
    // Up once it has taken logind's inhibitor and the session's name.
    QDBusConnectionInterface* daemon = QDBusConnection::sessionBus().interface();
    ASSERT_TRUE(waitFor([&] {
        return daemon->isServiceRegistered(instanceName).value() &&
               LifecycleEnvironment::fake->inhibitCalls() > inhibitorsBefore;
    }));
    // Wait for the start-up to be over: a file handed over opens once it is.
    QByteArray console;
    QProcess second;
    second.start(program(), {QStringLiteral(PICTORIN_SAMPLE_PAGE)});
    ASSERT_TRUE(second.waitForFinished(waitLimitMs));
    EXPECT_EQ(second.exitCode(), 0);
    ASSERT_TRUE(waitFor([&] {
        console += pictorin.readAll();
        return console.contains("handed over by another start");
    })) << console.constData();
    EXPECT_FALSE(QFile::exists(settings)) << "nothing is written before the end";

    ::kill(pid_t(pictorin.processId()), GetParam());
    ASSERT_TRUE(pictorin.waitForFinished(waitLimitMs));
    console += pictorin.readAll();
    EXPECT_EQ(pictorin.exitStatus(), QProcess::NormalExit) << console.constData();
    EXPECT_EQ(pictorin.exitCode(), 0) << console.constData();
    const QVariantMap stored = PropertyList::readFromFile(settings).toMap();
    EXPECT_EQ(stored.value(QStringLiteral("Version")).toString(), QStringLiteral("3.0beta1"));
    EXPECT_TRUE(stored.contains(QStringLiteral("RepOutput")));
    EXPECT_TRUE(waitFor([] { return !LifecycleEnvironment::fake->newestHeld(); }));
    // Nothing was unsaved: the recovery folder holds nothing.
    EXPECT_TRUE(QDir(home.filePath(QStringLiteral("state/Pictorin/recovery")))
                    .entryList(QDir::Dirs | QDir::NoDotAndDotDot)
                    .isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalEndTest, ::testing::Values(SIGTERM, SIGINT),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::string(info.param == SIGTERM ? "SIGTERM" : "SIGINT");
                         });

#include "LifecycleTest.moc"
