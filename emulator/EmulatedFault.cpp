/*
 * Describes an injected fault and decides when it hits. fromDescription builds one from bus file
 * keys and refuses combinations that do not suit the kind. Afterwards counts tells whether a
 * command concerns the fault, and strike is called once for each such event. Two counters drive
 * the decision: events seen, compared with After, and hits made, compared with Times.
 */
#include "emulator/EmulatedFault.h"

#include "emulator/BusFileValue.h"
#include "emulator/ScsiOpcode.h"

#include <QStringList>
#include <limits>

// The selection default is set here, before fromDescription reads Times, so an explicit Times
// still replaces it.
EmulatedFault::EmulatedFault(Kind kind) : m_kind(kind)
{
    if (kind == Kind::SelectionTimeout)
        m_times = always;
}

std::optional<EmulatedFault> EmulatedFault::fromDescription(const QVariantMap& description, QString* reason)
{
    static const QStringList keys = {QStringLiteral("Kind"),  QStringLiteral("Opcode"),
                                     QStringLiteral("After"), QStringLiteral("Times"),
                                     QStringLiteral("Sense"), QStringLiteral("Bytes")};
    // Unknown keys are refused first, so a misspelt key is reported and not silently ignored.
    for (auto it = description.cbegin(); it != description.cend(); ++it) {
        if (!keys.contains(it.key())) {
            *reason = QStringLiteral("unknown key %1").arg(it.key());
            return std::nullopt;
        }
    }
    const QString kindText = description.value(QStringLiteral("Kind")).toString();
    Kind kind;
    if (kindText == QLatin1String("SelectionTimeout"))
        kind = Kind::SelectionTimeout;
    else if (kindText == QLatin1String("CheckCondition"))
        kind = Kind::CheckCondition;
    else if (kindText == QLatin1String("Busy"))
        kind = Kind::Busy;
    else if (kindText == QLatin1String("UnitAttention"))
        kind = Kind::UnitAttention;
    else if (kindText == QLatin1String("ShortRead"))
        kind = Kind::ShortRead;
    else {
        *reason = QStringLiteral(
            "Kind: expected SelectionTimeout, CheckCondition, Busy, UnitAttention or ShortRead");
        return std::nullopt;
    }
    EmulatedFault fault(kind);
    QString why;
    if (description.contains(QStringLiteral("Opcode"))) {
        const int opcode = ScsiOpcode::fromText(description.value(QStringLiteral("Opcode")).toString());
        if (opcode < 0) {
            *reason = QStringLiteral("Opcode: expected a number from 0 to 255 or a command name");
            return std::nullopt;
        }
        fault.m_opcode = opcode;
    }
    constexpr int largest = std::numeric_limits<int>::max();
    if (description.contains(QStringLiteral("After")) &&
        !BusFileValue::toInt(description.value(QStringLiteral("After")), 0, largest, &fault.m_after, &why)) {
        *reason = QStringLiteral("After: ") + why;
        return std::nullopt;
    }
    if (description.contains(QStringLiteral("Times"))) {
        const QVariant times = description.value(QStringLiteral("Times"));
        if (times.toString() == QLatin1String("Always")) {
            // From here on m_struck no longer matters to armed(), so the fault does not run out.
            fault.m_times = always;
        } else if (!BusFileValue::toInt(times, 1, largest, &fault.m_times, &why)) {
            *reason = QStringLiteral("Times: ") + why + QStringLiteral(", or Always");
            return std::nullopt;
        }
    }
    // Sense is required for CheckCondition and refused elsewhere; the device supplies fixed sense
    // for a UnitAttention.
    const bool hasSense = description.contains(QStringLiteral("Sense"));
    if (kind == Kind::CheckCondition) {
        if (!hasSense) {
            *reason = QStringLiteral("a CheckCondition fault needs Sense");
            return std::nullopt;
        }
        if (!BusFileValue::toData(description.value(QStringLiteral("Sense")), 1, maximumSenseLength,
                                  &fault.m_sense, &why)) {
            *reason = QStringLiteral("Sense: ") + why;
            return std::nullopt;
        }
    } else if (hasSense) {
        *reason = QStringLiteral("only a CheckCondition fault has Sense");
        return std::nullopt;
    }
    const bool hasBytes = description.contains(QStringLiteral("Bytes"));
    if (kind == Kind::ShortRead) {
        if (!hasBytes) {
            *reason = QStringLiteral("a ShortRead fault needs Bytes");
            return std::nullopt;
        }
        // 0 is allowed and lets no data-in bytes through.
        if (!BusFileValue::toInt(description.value(QStringLiteral("Bytes")), 0, largest, &fault.m_bytes,
                                 &why)) {
            *reason = QStringLiteral("Bytes: ") + why;
            return std::nullopt;
        }
    } else if (hasBytes) {
        *reason = QStringLiteral("only a ShortRead fault has Bytes");
        return std::nullopt;
    }
    return fault;
}

// A negative m_opcode matches any command. Nothing is counted here; that is left to strike.
bool EmulatedFault::counts(std::uint8_t opcode) const
{
    return m_kind == Kind::SelectionTimeout || m_opcode < 0 || m_opcode == opcode;
}

// With After 2 and Times 1 this is false while m_seen is 0 or 1 and true at 2; once m_struck
// reaches 1 it stays false.
bool EmulatedFault::armed() const
{
    return m_seen >= m_after && (m_times == always || m_struck < m_times);
}

bool EmulatedFault::strike()
{
    // Has to be read before m_seen rises: with After 1, counting first would already hit the first
    // event.
    const bool strikes = armed();
    // Both counters stop at the largest int, because signed overflow is undefined and a negative
    // m_seen would disarm the fault.
    if (m_seen < std::numeric_limits<int>::max())
        ++m_seen;
    if (strikes && m_struck < std::numeric_limits<int>::max())
        ++m_struck;
    return strikes;
}
