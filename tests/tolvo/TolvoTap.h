#pragma once

#include "platform/aspi/ScsiBackend.h"

#include <QByteArray>
#include <QList>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

// Stands between the ASPI service and the emulated bus: keeps every command as it went onto the
// bus (address, CDB, direction, length, the bytes sent), and lets a test change what comes back,
// to play a scanner that answers what no working one does.
class TolvoTap : public ScsiBackend {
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

    explicit TolvoTap(std::unique_ptr<ScsiBackend> inner);

    QList<HostAdapter> hostAdapters() const override;
    int deviceType(int adapter, int target, int lun) override;
    Result execute(const Request& request) override;

    void setRewrite(Rewrite rewrite);
    QList<Command> commands() const;
    // The commands with this operation code, in order.
    QList<Command> commandsWith(std::uint8_t opcode) const;
    void clear();

private:
    std::unique_ptr<ScsiBackend> m_inner;
    mutable std::mutex m_mutex; // commands arrive on the ASPI worker
    QList<Command> m_commands;
    Rewrite m_rewrite;
};
