#pragma once

#include "app/scsi/SCSIScannerGeneral.h"

#include <QByteArray>
#include <QList>
#include <chrono>
#include <optional>

// A driver-style subclass for the tests: it counts the one-second waits instead of sleeping, keeps
// the pauses before a BUSY target is asked again instead of waiting them, counts the resets it is
// told of, can
// shorten the wait for the ASPI completion, sends CDBs of its own the way a driver does, and lets
// the tests read the protected state.
class ProbeScanner : public SCSIScannerGeneral {
public:
    int sleeps() const { return m_sleeps; }
    const QList<int>& pauses() const { return m_pauses; }
    int resets() const { return m_resets; }
    void setCompletionLimit(std::chrono::milliseconds limit) { m_limit = limit; }

    // READ (10) with a 24-bit length in bytes 6-8, read form, observing selection time-outs.
    int readScanData(void* buffer, int length);
    // TEST UNIT READY through the write form with the given observe switch.
    int testUnitReadyObserving(bool observe);
    // Any CDB, sent as given through the write form (print on, observe off).
    int sendRawCdb(const QByteArray& cdb, int direction = SR_DMA_WR, void* data = nullptr, int length = 0);

    void setAutoRequestSense(bool on) { autoRequestSense = on; }
    bool autoRequestSenseOn() const { return autoRequestSense; }
    int timeOut() const { return time_out; }
    void setCommandStatus(std::uint8_t status) { scsiCommandStatus = status; }

protected:
    void sleepOneSecond() override { ++m_sleeps; }
    void pauseBeforeRetry(int milliseconds) override { m_pauses.append(milliseconds); }
    void deviceWasReset() override { ++m_resets; }
    std::chrono::milliseconds completionWaitLimit() const override
    {
        return m_limit ? *m_limit : SCSIScannerGeneral::completionWaitLimit();
    }

private:
    int m_sleeps = 0;
    QList<int> m_pauses;
    int m_resets = 0;
    std::optional<std::chrono::milliseconds> m_limit;
};
