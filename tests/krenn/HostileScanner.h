#pragma once

#include "emulator/EmulatedDevice.h"

#include <QByteArray>
#include <cstdint>

// A scanner of the tests' own (bus file: Type = HostileScanner) that says whatever it is told to:
// an inquiry record of any length and content, and for every other command an answer taken from
// a script, so that tests and the fuzz target can feed the driver impossible answers. It checks
// nothing: it is not a model of a real scanner (emulator/ has those), only of a broken one.
//
// Keys:
//   Inquiry  the record INQUIRY answers (cut to the allocation length), status GOOD
//   Script   the answers of the other commands, consumed in order, one answer per command:
//            a status byte s, then what that answer needs:
//              s % 8 in 0..4   GOOD; a data-in command then takes its data (below)
//              s % 8 == 5      BUSY
//              s % 8 == 6      CHECK CONDITION: a length byte n, then n sense bytes
//              s % 8 == 7      CHECK CONDITION, UNIT ATTENTION (06/29/00)
//            Data of a GOOD answer:
//              REQUEST SENSE, GET DATA BUFFER STATUS   a length byte n, then n bytes
//              READ                                    three bytes of count, one fill byte: that
//                                                      many bytes (at most the buffer) of the fill
//            Once the script is used up every command answers GOOD: REQUEST SENSE with "no
//            sense" (ready), GET DATA BUFFER STATUS with 0xFFFFFF bytes ready, READ with zero
//            bytes.
class HostileScanner : public EmulatedDevice {
public:
    HostileScanner();

    bool configure(const QVariantMap& description, const QString& folder, QString* reason) override;
    QStringList configurationKeys() const override;

    // Registers the kind "HostileScanner" with the emulator's device factory.
    static void registerKind();

    static constexpr int peripheralTypeScanner = 0x06;

protected:
    void testUnitReady(EmulatedCommand& command) override;
    void requestSense(EmulatedCommand& command) override;
    void inquiry(EmulatedCommand& command) override;
    void reserveUnit(EmulatedCommand& command) override;
    void releaseUnit(EmulatedCommand& command) override;
    void sendDiagnostic(EmulatedCommand& command) override;

private:
    enum class Answer { Good, Done };
    // Plays the next status of the script; Good when the command is to go on with its data.
    Answer status(EmulatedCommand& command);
    int next();
    QByteArray take(int count);
    void sendCounted(EmulatedCommand& command);
    void read(EmulatedCommand& command);
    void takeData(EmulatedCommand& command, std::uint32_t length);

    QByteArray m_inquiry;
    QByteArray m_script;
    qsizetype m_at = 0;
};
