/*
 * Stores each request, announces its arrival and then gives the scripted answer. A test that calls
 * hold first can use waitForEntries to know that a request is inside execute, act while it is
 * pending, and let it finish with release.
 */
#include "RecordingBackend.h"

RecordingBackend::RecordingBackend(int adapterCount)
{
    for (int i = 0; i < adapterCount; ++i) {
        HostAdapter adapter;
        adapter.managerId = QStringLiteral("Recorder");
        adapter.identifier = QStringLiteral("Adapter %1").arg(i);
        adapter.maxTransferLength = 65536;
        adapter.scsiId = 7;
        m_adapters.append(adapter);
    }
}

int RecordingBackend::deviceType(int, int target, int lun)
{
    return lun == 0 ? m_types.value(target, -1) : -1;
}

ScsiBackend::Result RecordingBackend::execute(const Request& request)
{
    {
        std::lock_guard lock(m_mutex);
        // The CDB is copied, but the data buffer is kept only as a pointer, for comparing and not
        // for reading later.
        m_seen.append({request.adapter, request.target, request.lun,
                       QByteArray(reinterpret_cast<const char*>(request.cdb), request.cdbLength),
                       request.direction, request.buffer, request.length});
    }
    // Raised after the request is stored, so once waitForEntries returns, seen() already includes
    // that many requests.
    m_entries.fetch_add(1);
    m_entries.notify_all();
    while (m_held.load())
        m_held.wait(true);
    // Read without the lock, so set m_answer before sending or while the request is held.
    return m_answer;
}

QList<RecordingBackend::Seen> RecordingBackend::seen() const
{
    std::lock_guard lock(m_mutex);
    return m_seen;
}

void RecordingBackend::release()
{
    m_held.store(false);
    m_held.notify_all();
}

void RecordingBackend::waitForEntries(int count)
{
    for (int n = m_entries.load(); n < count; n = m_entries.load())
        m_entries.wait(n);
}
