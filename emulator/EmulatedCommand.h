#pragma once

#include "emulator/ScsiStatus.h"
#include "emulator/SenseData.h"
#include "platform/aspi/ScsiBackend.h"

#include <QByteArray>
#include <cstdint>

// One command as an emulated target sees it: the CDB, the data phase the initiator set up (its
// direction and buffer), and the outcome the device builds while handling it.
//
// The data phases behave as on the bus: the device sends (data in) or takes (data out) as many
// bytes as it needs; moving the other way than the initiator set up, or more bytes than its buffer
// holds, is a transfer error the adapter reports (HASTAT_DO_DU) and ends the command. Fewer bytes
// leave a residual count.
class EmulatedCommand {
public:
    explicit EmulatedCommand(const ScsiBackend::Request& request);

    std::uint8_t opcode() const { return byte(0); }
    int cdbLength() const { return m_request.cdbLength; }
    // A CDB byte; 0 beyond the CDB.
    std::uint8_t byte(int index) const;
    // `count` CDB bytes from `first` read as one big-endian number.
    std::uint32_t field(int first, int count) const;
    // The logical unit the initiator selected.
    int lun() const { return m_request.lun; }

    ScsiBackend::Direction direction() const { return m_request.direction; }
    std::uint32_t bufferLength() const { return m_request.length; }
    std::uint32_t bytesMoved() const { return m_moved; }
    // The most data-in bytes the device moves in this command before it ends the data phase
    // early (a short transfer, GOOD with a residual); the largest number when it is not limited.
    std::uint32_t transferLimit() const;
    void limitTransfer(std::uint32_t bytes)
    {
        m_limit = bytes;
        m_limited = true;
    }

    // Data in: the device sends the bytes. False when the transfer failed (the command is over).
    bool sendData(const QByteArray& bytes);
    bool sendData(const char* bytes, std::uint32_t count);
    bool sendFill(std::uint8_t value, std::uint32_t count);
    // Data in without a staging copy: where the next `count` bytes go in the initiator's buffer;
    // they count as sent once this answers. Null when sendData would have to cut, refuse or
    // overrun this transfer: the device then sends through sendData, which does all that.
    char* dataInPlace(std::uint32_t count);
    // Data out: the device takes `count` bytes. False when the transfer failed.
    bool receiveData(std::uint32_t count, QByteArray* bytes);

    void setStatus(std::uint8_t status) { m_status = status; }
    // CHECK CONDITION with the given sense bytes (delivered with the command and kept by the device
    // for a following REQUEST SENSE).
    void checkCondition(const QByteArray& sense);
    void checkCondition(const SenseData& sense) { checkCondition(sense.bytes()); }
    // ILLEGAL REQUEST, INVALID FIELD IN CDB / IN PARAMETER LIST, pointing at the field.
    void invalidFieldInCdb(int byte, int bit = -1);
    void invalidFieldInParameterList(int byte, int bit = -1);
    // True when the bits of `mask` are all zero in CDB byte `index`; otherwise reports INVALID FIELD
    // IN CDB at the highest offending bit and answers false.
    bool requireZero(int index, std::uint8_t mask);
    // requireZero with every bit of CDB bytes `first` to `last`.
    bool requireZeroBytes(int first, int last);
    // ILLEGAL REQUEST, COMMAND SEQUENCE ERROR: the command came out of order.
    void commandSequenceError();
    // The adapter fails the command (parity, phase, transfer errors).
    void adapterError(std::uint8_t hostStatus);

    // A check condition or an adapter error ended the command.
    bool failed() const { return m_adapterFailed || m_status == ScsiStatus::CheckCondition; }
    std::uint8_t status() const { return m_status; }
    const QByteArray& sense() const { return m_sense; }
    ScsiBackend::Result result() const;

private:
    bool canMove(ScsiBackend::Direction wanted, std::uint32_t count);

    const ScsiBackend::Request& m_request;
    std::uint32_t m_moved = 0;
    std::uint32_t m_limit = 0;
    bool m_limited = false;
    std::uint8_t m_status = ScsiStatus::Good;
    QByteArray m_sense;
    bool m_adapterFailed = false;
    std::uint8_t m_hostStatus = 0;
};
