/*
 * Turns the text a bus file gives for a command into its operation code, trying the known names
 * first and then a number.
 */
#include "emulator/ScsiOpcode.h"

#include <utility>

int ScsiOpcode::fromText(const QString& text)
{
    static const std::pair<const char*, std::uint8_t> names[] = {
        {"TestUnitReady", TestUnitReady},
        {"RequestSense", RequestSense},
        {"Read6", Read6},
        {"Inquiry", Inquiry},
        {"ReserveUnit", ReserveUnit},
        {"ReleaseUnit", ReleaseUnit},
        {"SendDiagnostic", SendDiagnostic},
        {"ReadCapacity", ReadCapacity},
        {"Read10", Read10},
        {"Send10", Send10},
        {"Scan", Scan},
        {"SetWindow", SetWindow},
        {"ObjectPosition", ObjectPosition},
        {"GetDataBufferStatus", GetDataBufferStatus},
    };
    const QString trimmed = text.trimmed();
    for (const auto& [name, opcode] : names) {
        if (trimmed.compare(QLatin1String(name), Qt::CaseInsensitive) == 0)
            return opcode;
    }
    // Base 0 lets the prefix choose the radix: "0x12" gives 18, "010" gives 8. Out-of-range values
    // such as "256" give -1, like unreadable text.
    bool ok = false;
    const int value = trimmed.toInt(&ok, 0);
    return ok && value >= 0 && value <= 0xFF ? value : -1;
}
