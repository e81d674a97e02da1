#pragma once

#include "emulator/EmulatedCommand.h"
#include "emulator/EmulatedFault.h"
#include "platform/aspi/ScsiBackend.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <array>
#include <cstdint>
#include <functional>

// A SCSI-2 target with one logical unit (LUN 0), as seen from the bus.
//
// For every command the device checks what a real target checks before it acts: the operation code
// (its group gives the CDB length: 6, 10 or 12 bytes; the reserved and vendor groups only with a
// registered length; an adapter that sends another number of CDB bytes gets a phase error), the
// LUN bits of byte 1 (0 or the selected LUN), the control byte (no linked commands, reserved bits
// zero) and then, in the command's handler, its reserved bits, fields and parameter list. Anything
// malformed answers CHECK CONDITION, ILLEGAL REQUEST with the field pointer. The sense of a check
// condition comes back with the command (auto request sense) and is kept for one following REQUEST
// SENSE (contingent allegiance); any other command clears it.
//
// Subclasses add their commands with setCommandHandler (or replace the generic ones), read their own
// keys of the bus file in configure, and may append vendor-specific bytes to inquiryData. The
// generic commands are TEST UNIT READY, REQUEST SENSE, INQUIRY, RESERVE UNIT, RELEASE UNIT and SEND
// DIAGNOSTIC; everything else is INVALID COMMAND OPERATION CODE.
//
// A device is used by one thread at a time (the ASPI worker).
class EmulatedDevice {
public:
    using Handler = std::function<void(EmulatedCommand&)>;

    explicit EmulatedDevice(int peripheralType);
    virtual ~EmulatedDevice();
    EmulatedDevice(const EmulatedDevice&) = delete;
    EmulatedDevice& operator=(const EmulatedDevice&) = delete;

    // Reads the device's keys of its bus file entry (the bus has checked that only keys of
    // configurationKeys are present). `folder` is the bus file's folder, against which relative
    // paths are resolved. False with a reason for a bad value.
    virtual bool configure(const QVariantMap& description, const QString& folder, QString* reason);
    // The keys configure reads: Vendor, Product, Revision, Removable, plus a subclass's own.
    virtual QStringList configurationKeys() const;

    int peripheralType() const { return m_peripheralType; }
    // The device type this device reports at a LUN, or -1 when nothing answers there.
    int deviceTypeAt(int lun) const;

    void addFault(const EmulatedFault& fault);
    // Whether the device would answer selection now (without counting a selection).
    bool wouldAnswerSelection() const;
    // One selection of the device: false when it does not answer (counts selection faults).
    bool select();
    // Runs one command after a successful selection.
    ScsiBackend::Result execute(const ScsiBackend::Request& request);

    void setIdentification(const QString& vendor, const QString& product, const QString& revision);
    QString vendor() const { return m_vendor; }
    QString product() const { return m_product; }
    QString revision() const { return m_revision; }
    bool isReserved() const { return m_reserved; }
    // Sense data waiting for REQUEST SENSE (empty when none).
    const QByteArray& pendingSense() const { return m_pendingSense; }

    static constexpr int vendorLength = 8;
    static constexpr int productLength = 16;
    static constexpr int revisionLength = 4;
    static constexpr int standardInquiryLength = 36;
    static constexpr std::uint8_t unsupportedLun = 0x7F; // qualifier 011b, type 1Fh

protected:
    // Registers or replaces the handler of an operation code. `cdbLength` 0: the standard length
    // of the code's group; the reserved and vendor groups need an explicit length. `controlBits`:
    // bits of the control byte the command gives a meaning of its own (its handler checks them)
    // instead of the reserved bits SCSI-2 has there.
    void setCommandHandler(std::uint8_t opcode, Handler handler, int cdbLength = 0,
                           std::uint8_t controlBits = 0);
    // The CDB length the device expects for an operation code; 0 when it does not know the code.
    int commandLength(std::uint8_t opcode) const;

    // Whether the device answers selection at all (an empty target does not).
    virtual bool answersSelection() const { return true; }

    virtual void testUnitReady(EmulatedCommand& command);
    virtual void requestSense(EmulatedCommand& command);
    virtual void inquiry(EmulatedCommand& command);
    virtual void reserveUnit(EmulatedCommand& command);
    virtual void releaseUnit(EmulatedCommand& command);
    virtual void sendDiagnostic(EmulatedCommand& command);

    // The standard inquiry data: 36 bytes, SCSI-2, with the identification padded with blanks.
    // Subclasses may append vendor-specific bytes; the additional length follows the size.
    virtual QByteArray inquiryData() const;

    void setRemovable(bool removable) { m_removable = removable; }
    // Older targets look at INQUIRY's page code only with EVPD; by default a page code without
    // EVPD is an invalid field.
    void setInquiryPageCodeNeedsEvpd(bool needs) { m_pageCodeNeedsEvpd = needs; }
    // Makes sense data wait for the next REQUEST SENSE, as a check condition leaves it.
    void setPendingSense(const QByteArray& sense) { m_pendingSense = sense; }
    // A path of the bus file, resolved against the bus file's folder.
    QString resolvePath(const QString& path) const;
    QString busFolder() const { return m_folder; }

private:
    struct Command {
        Handler handler;
        int cdbLength = 0;
        std::uint8_t controlBits = 0;
    };

    void dispatch(EmulatedCommand& command);
    // RESERVE / RELEASE UNIT of the whole unit by this initiator; refuses the others.
    static bool plainReservation(EmulatedCommand& command);

    int m_peripheralType;
    QString m_vendor = QStringLiteral("PICTORIN");
    QString m_product = QStringLiteral("EMULATED DEVICE");
    QString m_revision = QStringLiteral("1.0");
    bool m_removable = false;
    bool m_pageCodeNeedsEvpd = false;
    QString m_folder;
    std::array<Command, 256> m_commands;
    QList<EmulatedFault> m_faults;
    QByteArray m_pendingSense;
    bool m_reserved = false;
};
