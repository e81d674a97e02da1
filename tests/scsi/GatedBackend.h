#pragma once

#include "platform/aspi/ScsiBackend.h"

#include <condition_variable>
#include <memory>
#include <mutex>

// Puts another backend behind two switches the emulated bus has no key for: host adapters that
// do not report residual counts, and a gate that holds execute requests until it is opened.
class GatedBackend : public ScsiBackend {
public:
    explicit GatedBackend(std::unique_ptr<ScsiBackend> inner);

    QList<HostAdapter> hostAdapters() const override;
    int deviceType(int adapter, int target, int lun) override;
    Result execute(const Request& request) override;

    void setResidualSupported(bool supported) { m_residual = supported; }
    // While closed, execute waits (on the ASPI worker) until open() is called.
    void close();
    void open();

private:
    std::unique_ptr<ScsiBackend> m_inner;
    bool m_residual = true;
    std::mutex m_mutex;
    std::condition_variable m_opened;
    bool m_closed = false;
};
