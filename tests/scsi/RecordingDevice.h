#pragma once

#include "emulator/EmulatedDevice.h"

#include <QByteArray>
#include <QList>
#include <mutex>

// A scanner-type device of the tests' own (bus file: Type = Recorder) that keeps every command it
// is given, as it arrived on the bus: CDB, logical unit, data phase and the bytes sent to it. It
// runs the generic commands as every device does and adds a few with a data phase:
//   data in   0x0F (6-byte, length in byte 4), GET WINDOW 0x25 and READ (10) 0x28 (length in bytes
//             6-8): sends that many bytes 0, 1, 2, ... (at most ReplyLength when the bus file gives
//             it)
//   data out  0x15 (6-byte, length in byte 4), SCAN 0x1B (window list length in byte 4),
//             SET WINDOW 0x24 and SEND 0x2A (length in bytes 6-8): takes that many bytes
class RecordingDevice : public EmulatedDevice {
public:
    struct Record {
        QByteArray cdb;
        int lun = 0;
        ScsiBackend::Direction direction = ScsiBackend::Direction::None;
        std::uint32_t bufferLength = 0;
        QByteArray dataOut;
    };

    RecordingDevice();

    bool configure(const QVariantMap& description, const QString& folder, QString* reason) override;
    QStringList configurationKeys() const override;

    QList<Record> records() const;
    void clearRecords();

    static constexpr int peripheralTypeScanner = 0x06;

protected:
    void testUnitReady(EmulatedCommand& command) override;
    void requestSense(EmulatedCommand& command) override;
    void inquiry(EmulatedCommand& command) override;
    void reserveUnit(EmulatedCommand& command) override;
    void releaseUnit(EmulatedCommand& command) override;
    void sendDiagnostic(EmulatedCommand& command) override;

private:
    void record(const EmulatedCommand& command, const QByteArray& dataOut = {});
    void sendPattern(EmulatedCommand& command, std::uint32_t length);
    void takeData(EmulatedCommand& command, std::uint32_t length);

    mutable std::mutex m_mutex; // records are written on the ASPI worker, read by the test
    QList<Record> m_records;
    int m_replyLength = -1;
};
