/*
 * Passes requests through to the wrapped backend and keeps a copy of each one for the tests to
 * inspect. A request is recorded before it is forwarded, so commands that fail are listed too. One
 * mutex guards the list, and readers get their own copy of it.
 */
#include "tests/krenn/TapBackend.h"

TapBackend::TapBackend(std::unique_ptr<ScsiBackend> inner) : m_inner(std::move(inner)) {}

QList<ScsiBackend::HostAdapter> TapBackend::hostAdapters() const
{
    QList<HostAdapter> adapters = m_inner->hostAdapters();
    for (HostAdapter& adapter : adapters)
        adapter.residualSupported = m_residual;
    return adapters;
}

int TapBackend::deviceType(int adapter, int target, int lun)
{
    return m_inner->deviceType(adapter, target, lun);
}

ScsiBackend::Result TapBackend::execute(const Request& request)
{
    Command command;
    command.target = request.target;
    command.cdb = QByteArray(reinterpret_cast<const char*>(request.cdb), request.cdbLength);
    command.direction = request.direction;
    command.length = request.length;
    // For other directions the buffer holds nothing that was sent, so dataOut stays empty.
    if (request.direction == Direction::Out && request.buffer)
        command.dataOut =
            QByteArray(reinterpret_cast<const char*>(request.buffer), qsizetype(request.length));
    {
        // The lock ends before the request is forwarded, so a slow command does not hold up
        // commands() or clear().
        std::lock_guard lock(m_mutex);
        m_commands.append(command);
    }
    return m_inner->execute(request);
}

QList<TapBackend::Command> TapBackend::commands() const
{
    std::lock_guard lock(m_mutex);
    return m_commands;
}

void TapBackend::clear()
{
    std::lock_guard lock(m_mutex);
    m_commands.clear();
}
