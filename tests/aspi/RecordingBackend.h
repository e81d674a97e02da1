#pragma once

#include "platform/aspi/ScsiBackend.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <atomic>
#include <mutex>

// A backend that answers every request with a scripted result and records what it was asked.
// With hold() set, execute waits until release() before answering.
class RecordingBackend : public ScsiBackend {
public:
    explicit RecordingBackend(int adapterCount = 1);

    QList<HostAdapter> hostAdapters() const override { return m_adapters; }
    int deviceType(int adapter, int target, int lun) override;
    Result execute(const Request& request) override;

    QList<HostAdapter> m_adapters;
    QMap<int, int> m_types; // target -> device type, on every adapter, LUN 0
    Result m_answer;

    struct Seen {
        int adapter, target, lun;
        QByteArray cdb;
        Direction direction;
        std::uint8_t* buffer;
        std::uint32_t length;
    };
    QList<Seen> seen() const;

    void hold() { m_held.store(true); }
    void release();
    // Blocks until execute has been entered `count` times.
    void waitForEntries(int count);

private:
    mutable std::mutex m_mutex;
    QList<Seen> m_seen;
    std::atomic<bool> m_held{false};
    std::atomic<int> m_entries{0};
};
