/*
 * Runs the program as a child process and steers it from outside. Defaults have to be written
 * before start(), since the child reads them as it comes up; start() sets environment, channels
 * and the death signal before launching. The waiting methods then alternate between a check and a
 * short turn of the event loop, which also delivers the child's output to the kept console.
 */
#include "tests/support/ProgramUnderTest.h"

#include "platform/defaults/PropertyList.h"
#include "platform/pasteboard/ServicesBridge.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTimer>
#include <csignal>
#include <sys/prctl.h>

ProgramUnderTest::~ProgramUnderTest()
{
    // The child ends while m_console still exists: members are destroyed in reverse order, and
    // output arriving during the wait is appended to it.
    stop();
}

bool ProgramUnderTest::writeDefaults(const QVariantMap& defaults)
{
    const QString path = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                         QStringLiteral("/Pictorin/Pictorin.plist");
    return QDir().mkpath(QFileInfo(path).absolutePath()) && PropertyList::writeToFile(defaults, path);
}

bool ProgramUnderTest::start(const QStringList& arguments, const QProcessEnvironment& environment,
                             Console console)
{
    if (!environment.isEmpty())
        m_process.setProcessEnvironment(environment);
    if (console == Console::Kept) {
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        QObject::connect(&m_process, &QProcess::readyReadStandardOutput,
                         [this] { m_console += m_process.readAllStandardOutput(); });
    } else {
        m_process.setProcessChannelMode(QProcess::ForwardedChannels);
    }
    // A test program that dies takes the program with it.
    m_process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    m_process.start(QCoreApplication::applicationDirPath() + QStringLiteral("/../Pictorin"), arguments);
    return m_process.waitForStarted();
}

bool ProgramUnderTest::waitForService()
{
    const QString name = ServicesBridge::busNameForPort(QStringLiteral("Pictorin"));
    QDBusConnectionInterface* daemon = QDBusConnection::sessionBus().interface();
    if (!daemon)
        return false;
    // Only the pauses are counted, not the time of the bus calls: 90000 ms in steps of 200 ms
    // gives at most 450 looks.
    for (int waited = 0; waited < startLimitMs; waited += pollMs) {
        if (daemon->isServiceRegistered(name).value())
            return true;
        if (!isRunning())
            return false;
        waitMs(pollMs);
    }
    return false;
}

bool ProgramUnderTest::waitFor(const std::function<bool()>& done, int limitMs)
{
    for (int waited = 0; waited < limitMs && isRunning(); waited += pollMs) {
        if (done())
            return true;
        waitMs(pollMs);
    }
    // A last look, because the condition may have come true during the final pause or just as the
    // program ended.
    return done();
}

void ProgramUnderTest::stop()
{
    if (isRunning()) {
        m_process.terminate();
        if (!m_process.waitForFinished(stopLimitMs)) {
            m_process.kill();
            m_process.waitForFinished(stopLimitMs);
        }
    }
}

QByteArray ProgramUnderTest::console()
{
    // Picks up output that is buffered but not yet signalled.
    m_console += m_process.readAllStandardOutput();
    return m_console;
}

void ProgramUnderTest::waitMs(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}
