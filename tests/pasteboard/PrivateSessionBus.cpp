/*
 * Runs a dbus-daemon for the life of the test program: SetUp() writes a configuration into a
 * temporary folder, starts the daemon on it and reads the address it prints. That address goes
 * into a static string for address() and into the environment for child processes. This has to
 * happen before anything connects to the session bus, since the variable is read on connecting.
 * TearDown() stops the daemon and then removes the folder with its socket.
 */
#include "tests/pasteboard/PrivateSessionBus.h"

#include <QByteArray>
#include <QFile>
#include <csignal>
#include <sys/prctl.h>

namespace {

constexpr int startTimeoutMs = 10000;
constexpr int stopTimeoutMs = 5000;

QString& busAddress()
{
    static QString address;
    return address;
}

// A session bus's configuration without the machine's service folders and include files.
QByteArray configuration(const QString& folder, bool allUsers)
{
    QByteArray text = "<busconfig>\n"
                      "  <type>session</type>\n"
                      "  <listen>unix:dir=" +
                      folder.toUtf8() +
                      "</listen>\n"
                      "  <auth>EXTERNAL</auth>\n"
                      "  <policy context=\"default\">\n";
    // Without this rule a session bus lets in just the user it runs as.
    if (allUsers)
        text += "    <allow user=\"*\"/>\n";
    text += "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
            "    <allow eavesdrop=\"true\"/>\n"
            "    <allow own=\"*\"/>\n"
            "  </policy>\n"
            "</busconfig>\n";
    return text;
}

} // namespace

PrivateSessionBus::PrivateSessionBus(Access access) : m_access(access) {}

PrivateSessionBus::~PrivateSessionBus() = default;

QString PrivateSessionBus::address()
{
    return busAddress();
}

void PrivateSessionBus::SetUp()
{
    m_folder = std::make_unique<QTemporaryDir>();
    ASSERT_TRUE(m_folder->isValid());
    const bool allUsers = m_access == Access::AllUsers;
    if (allUsers) {
        // Other users must reach the socket in it.
        ASSERT_TRUE(QFile::setPermissions(m_folder->path(), QFile::permissions(m_folder->path()) |
                                                                QFile::ExeGroup | QFile::ExeOther |
                                                                QFile::ReadGroup | QFile::ReadOther));
    }
    const QString config = m_folder->filePath(QStringLiteral("bus.conf"));
    QFile file(config);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(configuration(m_folder->path(), allUsers));
    // Closing flushes the text into the file before the daemon reads it.
    file.close();
    m_daemon = std::make_unique<QProcess>();
    // The daemon goes with the test program, even when that one crashes.
    m_daemon->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    m_daemon->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // With --nofork the daemon stays a direct child, so terminate() and the death signal reach it.
    // The address comes on standard output, the one channel still captured.
    m_daemon->start(QStringLiteral("dbus-daemon"),
                    {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                     QStringLiteral("--nopidfile"), QStringLiteral("--print-address=1")});
    ASSERT_TRUE(m_daemon->waitForStarted(startTimeoutMs))
        << "cannot start dbus-daemon (package dbus-daemon): " << m_daemon->errorString().toStdString();
    // waitForReadyRead() may return with part of a line, so the wait goes on until a line end is
    // there.
    while (!m_daemon->canReadLine()) {
        ASSERT_TRUE(m_daemon->waitForReadyRead(startTimeoutMs)) << "dbus-daemon printed no address";
    }
    const QByteArray line = m_daemon->readLine().trimmed();
    ASSERT_FALSE(line.isEmpty());
    busAddress() = QString::fromUtf8(line);
    qputenv("DBUS_SESSION_BUS_ADDRESS", line);
}

void PrivateSessionBus::TearDown()
{
    // m_daemon is null when SetUp() failed before creating it.
    if (m_daemon && m_daemon->state() != QProcess::NotRunning) {
        m_daemon->terminate();
        if (!m_daemon->waitForFinished(stopTimeoutMs)) {
            m_daemon->kill();
            m_daemon->waitForFinished(stopTimeoutMs);
        }
    }
    m_daemon.reset();
    m_folder.reset();
}
