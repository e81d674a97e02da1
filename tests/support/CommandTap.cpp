/*
 * Forwards each request to the wrapped backend and records it in two steps: the command is
 * appended before execution, its status filled in afterwards. The mutex guards the list, the clear
 * counter and the rewrite function, but is never held while the inner backend or the rewrite runs.
 */
#include "tests/support/CommandTap.h"

CommandTap::CommandTap(std::unique_ptr<ScsiBackend> inner) : m_inner(std::move(inner)) {}

QList<ScsiBackend::HostAdapter> CommandTap::hostAdapters() const
{
    QList<HostAdapter> adapters = m_inner->hostAdapters();
    if (!m_residual) {
        for (HostAdapter& adapter : adapters)
            adapter.residualSupported = false;
    }
    return adapters;
}

int CommandTap::deviceType(int adapter, int target, int lun)
{
    return m_inner->deviceType(adapter, target, lun);
}

ScsiBackend::Result CommandTap::execute(const Request& request)
{
    Command command;
    command.target = request.target;
    command.cdb = QByteArray(reinterpret_cast<const char*>(request.cdb), request.cdbLength);
    command.direction = request.direction;
    command.length = request.length;
    if (request.direction == Direction::Out && request.buffer)
        command.dataOut = QByteArray(reinterpret_cast<const char*>(request.buffer), qsizetype(request.length));
    qsizetype at = 0;
    quint64 clears = 0;
    {
        std::lock_guard lock(m_mutex);
        m_commands.append(command);
        // Index and clear count together identify this entry once the lock is released.
        at = m_commands.size() - 1;
        clears = m_clears;
    }
    Result result = m_inner->execute(request);
    Rewrite rewrite;
    {
        std::lock_guard lock(m_mutex);
        // Calling a copy outside the lock lets the rewrite use commands() or clear() without
        // deadlock.
        rewrite = m_rewrite;
    }
    if (rewrite)
        rewrite(request, result);
    {
        std::lock_guard lock(m_mutex);
        // If clear() ran meanwhile, index 0 may already belong to a newer command, which must not
        // receive this status.
        if (clears == m_clears && at < m_commands.size())
            m_commands[at].status = result.targetStatus;
    }
    return result;
}

void CommandTap::setRewrite(Rewrite rewrite)
{
    std::lock_guard lock(m_mutex);
    m_rewrite = std::move(rewrite);
}

QList<CommandTap::Command> CommandTap::commands() const
{
    std::lock_guard lock(m_mutex);
    return m_commands;
}

QList<CommandTap::Command> CommandTap::commandsWith(std::uint8_t opcode) const
{
    QList<Command> found;
    // commands() returns a copy taken under the lock, so the loop needs none.
    for (const Command& c : commands()) {
        if (!c.cdb.isEmpty() && std::uint8_t(c.cdb[0]) == opcode)
            found.append(c);
    }
    return found;
}

void CommandTap::clear()
{
    std::lock_guard lock(m_mutex);
    m_commands.clear();
    ++m_clears;
}
