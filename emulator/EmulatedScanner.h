#pragma once

#include "emulator/BedPicture.h"
#include "emulator/EmulatedDevice.h"

#include <functional>
#include <memory>
#include <vector>

// What the emulated flatbed scanners of every family share (type 6): the bus file keys of a
// scanner, the lamp's warm-up, the pictures on the bed and in the transparency adapter, and
// moving scan data to the initiator.
//
// Bus file keys besides the common ones:
//   Model                 a model of the family's table (the family's default without it); gives
//                         the product identification and the revision
//   TransparencyAdapter   YES: an adapter is fitted (only on models that take one)
//   DocumentFeeder        YES: a document feeder is fitted (only on models that take one)
//   Bed                   a TIFF lying on the bed (relative to the bus file's folder); white beyond
//   TransparencyBed       a TIFF the adapter scans
//   WarmUp                polls the lamp needs after power-on before the scanner is ready
//   BufferFill            what the data buffer gains per buffer status poll (0: all that is left)
// and the family's own (familyKeys). Vendor defaults to the family's; Product and Revision to the
// model's.
//
// While the lamp warms up, TEST UNIT READY ends CHECK CONDITION and a REQUEST SENSE of its own
// answers with warmUpSense(); each counts one poll.
class EmulatedScanner : public EmulatedDevice {
public:
    ~EmulatedScanner() override;

    bool configure(const QVariantMap& description, const QString& folder, QString* reason) final;
    QStringList configurationKeys() const final;

    bool hasTransparencyAdapter() const { return m_transparencyAdapter; }
    bool hasDocumentFeeder() const { return m_feeder; }
    const BedPicture* bedPicture() const { return m_bed.get(); }
    const BedPicture* transparencyBedPicture() const { return m_transparencyBed.get(); }
    int warmUpPollsLeft() const { return m_warmUpLeft; }

    static constexpr int peripheralTypeScanner = 0x06;

protected:
    explicit EmulatedScanner(const QString& vendor);

    // The family's models: the names a bus file may give, and choosing one (null: the family's
    // default); false for a name the family does not know.
    virtual QStringList modelNames() const = 0;
    virtual bool useModel(const QString* name) = 0;
    virtual QString modelProduct() const = 0;
    virtual QString modelRevision() const = 0;
    virtual bool takesTransparencyAdapter() const = 0;
    virtual bool takesDocumentFeeder() const = 0;
    // The family's own keys, read after the model (capabilities), after the accessories (what
    // depends on them), and last (what depends on the pictures and counts).
    virtual QStringList familyKeys() const { return {}; }
    virtual bool configureCapabilities(const QVariantMap&, QString*) { return true; }
    virtual bool configureAccessories(const QVariantMap&, QString*) { return true; }
    virtual bool finishConfiguration(const QVariantMap&, QString*) { return true; }

    void testUnitReady(EmulatedCommand& command) override;
    void requestSense(EmulatedCommand& command) override;
    // The sense of a poll while the lamp warms up: NOT READY, BECOMING READY (04/01).
    virtual QByteArray warmUpSense() const;
    // Counts one poll while the lamp warms up; false when it is ready.
    bool takeWarmUpPoll();
    // The lamp was switched off and warms up again.
    void restartWarmUp() { m_warmUpLeft = m_warmUp; }

    int bufferFill() const { return m_bufferFill; }
    BedPicture* transparencyBed() { return m_transparencyBed.get(); }

    // Moves `count` bytes of scan data that `make` writes: straight into the initiator's buffer,
    // as the scanner's DMA would put them, or through a staging copy where the transfer has to
    // be cut or refused. False when the transfer failed.
    bool sendScanData(EmulatedCommand& command, std::uint32_t count,
                      const std::function<void(char*, std::uint32_t)>& make);
    // The sense of a READ that met the end of the data: NO SENSE with VALID, EOM and ILI, and
    // what it lacked (bytes or lines, as the family counts) in the information field.
    static SenseData endOfData(std::uint32_t missing);

private:
    QString m_vendor;
    bool m_transparencyAdapter = false;
    bool m_feeder = false;
    std::unique_ptr<BedPicture> m_bed;
    std::unique_ptr<BedPicture> m_transparencyBed;
    int m_warmUp = 0;
    int m_warmUpLeft = 0;
    int m_bufferFill = 0;
    std::vector<char> m_transfer; // the bytes of one READ
};
