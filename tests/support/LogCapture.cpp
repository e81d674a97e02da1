/*
 * Routes Qt's messages into one process-wide list, guarded by a mutex, for as long as an object
 * lives, then puts the previous handler back.
 */
#include "tests/support/LogCapture.h"

#include <mutex>

namespace {

std::mutex& linesMutex()
{
    static std::mutex instance;
    return instance;
}

QStringList& captured()
{
    static QStringList instance;
    return instance;
}

} // namespace

LogCapture::LogCapture()
{
    // The list outlives each capture, so old lines go before the handler can append.
    clear();
    m_previous = qInstallMessageHandler(&LogCapture::handler);
}

LogCapture::~LogCapture()
{
    qInstallMessageHandler(m_previous);
}

QStringList LogCapture::lines() const
{
    std::lock_guard lock(linesMutex());
    return captured();
}

void LogCapture::clear()
{
    std::lock_guard lock(linesMutex());
    captured().clear();
}

void LogCapture::handler(QtMsgType, const QMessageLogContext&, const QString& message)
{
    std::lock_guard lock(linesMutex());
    captured().append(message);
}
