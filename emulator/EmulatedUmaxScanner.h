#pragma once

#include "emulator/EmulatedScanner.h"
#include "emulator/UmaxFeeder.h"
#include "emulator/UmaxScanJob.h"
#include "emulator/UmaxScannerModel.h"
#include "emulator/UmaxToneMap.h"
#include "emulator/UmaxWindow.h"

#include <memory>
#include <optional>
#include <vector>

// A UMAX-family flatbed scanner (type 6). Bus file keys besides the common ones:
//   Model                 a model of UmaxScannerModel (default "Astra 1200S"); gives the product
//                         identification, the revision and the capabilities in the inquiry data
//   TransparencyAdapter   YES: a transparency adapter is fitted (only on models that take one)
//   TransparencyBed       a TIFF the adapter scans, lying at the adapter area's origin
//   DocumentFeeder        YES: a document feeder is fitted (only on models that take one)
//   FeederPages           the TIFF pictures of the sheets in the feeder's tray, top sheet first
//   FeederCoverOpen       YES: the feeder's cover is open
//   FeederJam             n (1-based): the n-th sheet drawn in jams (0, the default: none)
//   Bed                   a TIFF file lying on the bed (relative to the bus file's folder); its
//                         size in inches is its pixels over its resolution; white beyond it
//   WarmUp                TEST UNIT READY / REQUEST SENSE polls the lamp needs after power-on and
//                         after each SCAN before the scanner reports ready (default 0)
//   BufferFill            bytes of scan data the buffer gains per GET DATA BUFFER STATUS poll
//                         (default 0: everything that is left, up to the scanner's memory)
//   RangeCode             0-3: the brightness/contrast/highlight/shadow range code (cbhs, inquiry
//                         byte 1 bits 3-4) instead of the model's; 0 coarse, else fine ranges
//   ReverseImage          reverse image (RIF, byte 97 bit 2); without it SET WINDOW refuses the
//                         reverse bit (byte 37 bit 7)
//   ReverseImageByMode    reverse image by mode (RMIF, byte 97 bit 3); without it SET WINDOW
//                         refuses byte 56 bit 2
//   NoShadow              the scanner has no shadow setting (byte 97 bit 4)
//   GammaDownload         gamma curves: built-in ones by window byte 54, downloaded ones by SEND
//                         (GDA, byte 100 bit 7; default NO with the full record, YES without)
// and every field of the capability table (modelFieldKeys). The inquiry bits are reported only
// by the models with the full record; the older ones leave that part to their driver.
// Vendor defaults to "UMAX"; Product and Revision override the model's.
//
// Commands besides the generic ones (see UmaxWindow, UmaxScanJob and UmaxToneMap for the data):
//   INQUIRY (0x12)          the page code counts only with EVPD, which is refused
//   SET WINDOW (0x24)       parameter list length in bytes 6-8; a header and one window
//                           descriptor of a length the model takes, three for one-pass colour
//   SCAN (0x1B)             window list length in byte 4, the listed ids (0 or defined ones);
//                           control bit 5 quality calibration, bit 6 the document feeder (each
//                           refused where the scanner lacks it), bit 7 a preview. Starts the pass
//   SEND (0x2A)             data type in byte 2 (3 gamma curves, 2 halftone mask), transfer
//                           length in bytes 6-8, the length checked against the format
//   READ (0x28)             data type 0 (image) in byte 2, transfer length in bytes 6-8; the
//                           rows of the pass, made as they are asked for. A READ that runs into
//                           the end of the data moves what was left and ends CHECK CONDITION,
//                           NO SENSE with EOM and ILI, the residue in the information field
//   GET DATA BUFFER STATUS (0x34)  byte 1 bit 0 wait, allocation length in bytes 7-8; 12 bytes:
//                           0-2 the length that follows (9), 3 block bit (0), 4-6 buffer
//                           capacity, 7-8 reserved, 9-11 bytes ready to read
//   OBJECT POSITION (0x31)  position type 0 (unload: carriage home, and the feeder's sheet out)
//                           and, with a feeder, 1 (load: the next sheet onto the glass); ends
//                           the pass
// Out of order: SCAN without a window, READ without a pass, SET WINDOW or SEND while a pass has
// data left, SEND before any window answer COMMAND SEQUENCE ERROR (2C/00).
//
// The document feeder: a SCAN with control bit 6 scans the sheet on the glass, drawing the top
// sheet of the tray in when there is none (UmaxFeeder); the sheet stays until OBJECT POSITION
// unloads it. Empty tray: NOT READY, MEDIUM NOT PRESENT (3A/00); cover open: NOT READY, ADF
// COVER OPEN (vendor 89/00); the jamming sheet stops its pass at the first READ or buffer status
// with MEDIUM ERROR, DOCUMENT JAM (vendor 89/02), and every feeder command after it says so
// again until the sheet leaves the paper path: OBJECT POSITION unload ejects it (GOOD), or the
// user opens the cover (setFeederCoverOpen) and takes it out. The feeder then goes on with the
// sheets left in the tray.
//
// While the lamp warms up, TEST UNIT READY ends CHECK CONDITION and REQUEST SENSE answers NOT
// READY, LOGICAL UNIT IS IN PROCESS OF BECOMING READY (04/01) with the polls still needed in
// information byte 0 (byte 3); the models with the full inquiry record then give an additional
// sense length of 0, which is what their driver polls for.
class EmulatedUmaxScanner : public EmulatedScanner {
public:
    EmulatedUmaxScanner();
    ~EmulatedUmaxScanner() override;

    const UmaxScannerModel& model() const { return *m_model; }
    // The feeder's tray, glass and output tray; empty without a feeder.
    const UmaxFeeder& feeder() const { return m_sheets; }
    // The user opens or closes the feeder's cover (taking a stuck sheet out while it is open).
    // Call it between commands.
    void setFeederCoverOpen(bool open) { m_sheets.setCoverOpen(open); }
    // Whether the last SCAN scanned from the feeder.
    bool lastScanUsedFeeder() const { return m_feederScan; }
    // What the last SCAN asked for: quality calibration, the adapter's picture.
    bool lastScanWasCalibrated() const { return m_calibrated; }
    bool lastScanUsedAdapter() const { return m_adapterScan; }
    // The downloaded gamma curves (256 bytes each) and halftone mask of the window set.
    const QByteArray& downloadedCurves() const { return m_curves; }
    const QByteArray& downloadedHalftoneMask() const { return m_halftoneMask; }
    // The bus file keys that set fields of the capability table.
    static QStringList modelFieldKeys();
    const std::vector<UmaxWindow>& windows() const { return m_windows; }
    // The pass in progress, or null.
    const UmaxScanJob* scanJob() const { return m_job.get(); }
    bool isCarriageHome() const { return m_carriageHome; }
    bool lastScanWasPreview() const { return m_preview; }

protected:
    QByteArray inquiryData() const override;
    QByteArray warmUpSense() const override;

    QStringList modelNames() const override;
    bool useModel(const QString* name) override;
    QString modelProduct() const override;
    QString modelRevision() const override;
    bool takesTransparencyAdapter() const override { return m_model->canTransAdapt; }
    bool takesDocumentFeeder() const override { return m_model->canAdf; }
    QStringList familyKeys() const override;
    bool configureCapabilities(const QVariantMap& description, QString* reason) override;
    bool configureAccessories(const QVariantMap& description, QString* reason) override;
    bool finishConfiguration(const QVariantMap& description, QString* reason) override;

private:
    void setWindow(EmulatedCommand& command);
    void send(EmulatedCommand& command);
    void scan(EmulatedCommand& command);
    void read(EmulatedCommand& command);
    void getDataBufferStatus(EmulatedCommand& command);
    void objectPosition(EmulatedCommand& command);
    // Ends the command with the feeder's refusal, if it has one; true when it refused.
    bool refusedByFeeder(EmulatedCommand& command, std::optional<SenseData> refusal);
    std::uint32_t bufferCapacity() const;

    const UmaxScannerModel* m_model;
    UmaxScannerModel m_ownModel{}; // the model with the bus file's capabilities, once configured
    bool m_noShadow = false;
    bool m_gammaDownload = false;
    UmaxFeeder m_sheets;
    bool m_feederScan = false;
    QByteArray m_curves;
    QByteArray m_halftoneMask;
    bool m_calibrated = false;
    bool m_adapterScan = false;
    std::vector<UmaxWindow> m_windows;
    std::unique_ptr<UmaxScanJob> m_job;
    std::uint64_t m_buffered = 0;
    bool m_carriageHome = true;
    bool m_preview = false;
};
