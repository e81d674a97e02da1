/*
 * Starts the pictorin-service client as a child process and waits for it in a nested event loop,
 * so the calling test still gets its timers and D-Bus calls until the child finishes, fails to
 * start or reaches the limit.
 */
#include "tests/pasteboard/ClientProcess.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QProcess>
#include <QTimer>

QString ClientProcess::clientPath()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/../pictorin-service");
}

ClientProcess::Result ClientProcess::run(const QStringList& arguments, const QProcessEnvironment& environment,
                                         int limitMs)
{
    Result result;
    QProcess process;
    if (!environment.isEmpty())
        process.setProcessEnvironment(environment);
    QEventLoop loop;
    QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
    QObject::connect(&process, &QProcess::errorOccurred, &loop, [&loop](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            loop.quit();
    });
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
    process.start(clientPath(), arguments);
    limit.start(limitMs);
    loop.exec();
    // Still running here means that the limit ended the loop; exitCode then stays -1 and the
    // standard output is dropped.
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished();
        result.err = process.readAllStandardError();
        return result;
    }
    // A process that never started also reports NormalExit, so its error is checked besides;
    // exitCode counts only when finished is true.
    result.finished =
        process.exitStatus() == QProcess::NormalExit && process.error() != QProcess::FailedToStart;
    result.exitCode = process.exitCode();
    result.out = process.readAllStandardOutput();
    result.err = QString::fromUtf8(process.readAllStandardError());
    return result;
}
