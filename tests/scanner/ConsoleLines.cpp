/*
 * Installs a process-wide Qt message handler that appends each message to one shared,
 * mutex-guarded list, and puts the former handler back on destruction.
 */
#include "ConsoleLines.h"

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

ConsoleLines::ConsoleLines()
{
    // The list is static and outlives the object, so lines from an earlier one are dropped first.
    clear();
    m_previous = qInstallMessageHandler(&ConsoleLines::handler);
}

ConsoleLines::~ConsoleLines()
{
    qInstallMessageHandler(m_previous);
}

QStringList ConsoleLines::lines() const
{
    std::lock_guard lock(linesMutex());
    return captured();
}

void ConsoleLines::clear()
{
    std::lock_guard lock(linesMutex());
    captured().clear();
}

void ConsoleLines::handler(QtMsgType, const QMessageLogContext&, const QString& message)
{
    std::lock_guard lock(linesMutex());
    captured().append(message);
}
