#pragma once

#include <QByteArray>
#include <QString>
#include <QVariantMap>
#include <cstdint>
#include <optional>

// A fault injected into an emulated device. In a bus file, one dictionary of a device's Faults:
//   Kind    SelectionTimeout | CheckCondition | Busy | UnitAttention | ShortRead (required)
//   Opcode  only commands with this operation code count: a number or a name  (default: all)
//   After   this many counted commands pass untouched first                   (default 0)
//   Times   how many counted commands the fault then strikes, or "Always"     (default 1; for
//           SelectionTimeout "Always")
//   Sense   CheckCondition only: the sense bytes returned, e.g. <70000500000000000a00000024000000>
//   Bytes   ShortRead only: the data-in bytes the device moves before it ends the data phase (0: a
//           zero-byte transfer); the command still ends GOOD, with a residual count
// A unit attention (power on or reset occurred, 06/29/00) is what a target reports once after it
// came up: INQUIRY passes it by, REQUEST SENSE returns it as its data, any other command ends in
// CHECK CONDITION with it.
// A selection time-out counts every selection (it ignores Opcode): the device stops answering,
// for ever or for Times selections.
class EmulatedFault {
public:
    enum class Kind { SelectionTimeout, CheckCondition, Busy, UnitAttention, ShortRead };

    static constexpr int always = -1;
    static constexpr int maximumSenseLength = 255;

    explicit EmulatedFault(Kind kind);
    static std::optional<EmulatedFault> fromDescription(const QVariantMap& description, QString* reason);

    Kind kind() const { return m_kind; }
    int opcode() const { return m_opcode; }
    int after() const { return m_after; }
    int times() const { return m_times; }
    const QByteArray& sense() const { return m_sense; }
    int bytes() const { return m_bytes; }

    void setOpcode(int opcode) { m_opcode = opcode; }
    void setAfter(int after) { m_after = after; }
    void setTimes(int times) { m_times = times; }
    void setSense(const QByteArray& sense) { m_sense = sense; }
    void setBytes(int bytes) { m_bytes = bytes; }

    // Whether a command with this operation code counts for the fault.
    bool counts(std::uint8_t opcode) const;
    // Whether the next counted command would be struck.
    bool armed() const;
    // Counts one command; true when the fault strikes it.
    bool strike();

private:
    Kind m_kind;
    int m_opcode = -1;
    int m_after = 0;
    int m_times = 1;
    QByteArray m_sense;
    int m_bytes = 0;
    int m_seen = 0;
    int m_struck = 0;
};
