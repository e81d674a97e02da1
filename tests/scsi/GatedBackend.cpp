/*
 * Forwards each call to the wrapped backend, overwriting the residual flag of the adapters and
 * holding back execute while the gate is closed.
 */
#include "GatedBackend.h"

GatedBackend::GatedBackend(std::unique_ptr<ScsiBackend> inner) : m_inner(std::move(inner)) {}

QList<ScsiBackend::HostAdapter> GatedBackend::hostAdapters() const
{
    QList<HostAdapter> adapters = m_inner->hostAdapters();
    for (HostAdapter& adapter : adapters)
        adapter.residualSupported = m_residual;
    return adapters;
}

int GatedBackend::deviceType(int adapter, int target, int lun)
{
    return m_inner->deviceType(adapter, target, lun);
}

ScsiBackend::Result GatedBackend::execute(const Request& request)
{
    {
        std::unique_lock lock(m_mutex);
        m_opened.wait(lock, [this] { return !m_closed; });
    }
    // Runs without the lock, so close() and open() need not wait for it; a request already past
    // the gate is not stopped.
    return m_inner->execute(request);
}

void GatedBackend::close()
{
    std::lock_guard lock(m_mutex);
    m_closed = true;
}

void GatedBackend::open()
{
    {
        std::lock_guard lock(m_mutex);
        m_closed = false;
    }
    m_opened.notify_all();
}
