/*
 * Passes each call on to the wrapped backend and logs what execute() carries. A request is copied
 * first, then run, then offered to the rewrite hook, and logged last with the status the caller
 * will see. One mutex guards the log and the hook.
 */
#include "tests/tolvo/TolvoTap.h"

TolvoTap::TolvoTap(std::unique_ptr<ScsiBackend> inner) : m_inner(std::move(inner)) {}

QList<ScsiBackend::HostAdapter> TolvoTap::hostAdapters() const
{
    return m_inner->hostAdapters();
}

int TolvoTap::deviceType(int adapter, int target, int lun)
{
    return m_inner->deviceType(adapter, target, lun);
}

ScsiBackend::Result TolvoTap::execute(const Request& request)
{
    Command command;
    command.target = request.target;
    command.cdb = QByteArray(reinterpret_cast<const char*>(request.cdb), request.cdbLength);
    command.direction = request.direction;
    command.length = request.length;
    if (request.direction == Direction::Out && request.buffer)
        command.dataOut = QByteArray(reinterpret_cast<const char*>(request.buffer), qsizetype(request.length));
    Result result = m_inner->execute(request);
    Rewrite rewrite;
    {
        std::lock_guard lock(m_mutex);
        rewrite = m_rewrite;
    }
    if (rewrite)
        rewrite(request, result);
    command.status = result.targetStatus;
    {
        std::lock_guard lock(m_mutex);
        m_commands.append(command);
    }
    return result;
}

void TolvoTap::setRewrite(Rewrite rewrite)
{
    std::lock_guard lock(m_mutex);
    m_rewrite = std::move(rewrite);
}

QList<TolvoTap::Command> TolvoTap::commands() const
{
    std::lock_guard lock(m_mutex);
    return m_commands;
}

QList<TolvoTap::Command> TolvoTap::commandsWith(std::uint8_t opcode) const
{
    QList<Command> found;
    // Walks a snapshot, so the lock isn't held while filtering; commands with an empty CDB are
    // skipped.
    for (const Command& c : commands()) {
        if (!c.cdb.isEmpty() && std::uint8_t(c.cdb[0]) == opcode)
            found.append(c);
    }
    return found;
}

void TolvoTap::clear()
{
    // Only the log is emptied; the rewrite hook stays set.
    std::lock_guard lock(m_mutex);
    m_commands.clear();
}
