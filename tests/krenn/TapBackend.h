#pragma once

#include "platform/aspi/ScsiBackend.h"

#include <QByteArray>
#include <QList>
#include <memory>
#include <mutex>

// Stands between the ASPI service and the emulated bus and keeps every command as it went onto
// the bus: address, CDB, direction, transfer length and the bytes sent. It can also play a host
// adapter that reports no residual counts.
class TapBackend : public ScsiBackend {
public:
    struct Command {
        int target = 0;
        QByteArray cdb;
        Direction direction = Direction::None;
        std::uint32_t length = 0;
        QByteArray dataOut;
    };

    explicit TapBackend(std::unique_ptr<ScsiBackend> inner);

    QList<HostAdapter> hostAdapters() const override;
    int deviceType(int adapter, int target, int lun) override;
    Result execute(const Request& request) override;

    void setResidualSupported(bool supported) { m_residual = supported; }
    QList<Command> commands() const;
    void clear();

private:
    std::unique_ptr<ScsiBackend> m_inner;
    bool m_residual = true;
    mutable std::mutex m_mutex; // commands arrive on the ASPI worker
    QList<Command> m_commands;
};
