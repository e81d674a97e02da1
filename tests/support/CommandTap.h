#pragma once

#include "platform/aspi/ScsiBackend.h"

#include <QByteArray>
#include <QList>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

// Stands between the ASPI service and the emulated bus and keeps every command as it went onto
// the bus: address, CDB, direction, transfer length, the bytes sent and the status that came
// back. A command is kept as it goes out (a test sees one that has not come back yet, its status
// still 0). It can also play a host adapter that reports no residual counts, and let a test
// change what comes back, to play a scanner that answers what no working one does.
class CommandTap : public ScsiBackend {
public:
    struct Command {
        int target = 0;
        QByteArray cdb;
        Direction direction = Direction::None;
        std::uint32_t length = 0;
        QByteArray dataOut;
        std::uint8_t status = 0;
    };
    // Called with every request and the emulated device's answer (already in the buffer); may
    // change both.
    using Rewrite = std::function<void(const Request&, Result&)>;

    explicit CommandTap(std::unique_ptr<ScsiBackend> inner);

    QList<HostAdapter> hostAdapters() const override;
    int deviceType(int adapter, int target, int lun) override;
    Result execute(const Request& request) override;

    void setResidualSupported(bool supported) { m_residual = supported; }
    void setRewrite(Rewrite rewrite);
    QList<Command> commands() const;
    // The commands with this operation code, in order.
    QList<Command> commandsWith(std::uint8_t opcode) const;
    void clear();

private:
    std::unique_ptr<ScsiBackend> m_inner;
    bool m_residual = true;
    mutable std::mutex m_mutex; // commands arrive on the ASPI worker
    QList<Command> m_commands;
    quint64 m_clears = 0; // a command's place in m_commands holds until the next clear()
    Rewrite m_rewrite;
};
