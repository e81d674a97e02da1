#pragma once

#include "emulator/AgfaModeParameters.h"
#include "emulator/AgfaScanJob.h"
#include "emulator/AgfaScannerModel.h"
#include "emulator/AgfaWindow.h"
#include "emulator/EmulatedScanner.h"

#include <memory>
#include <optional>
#include <vector>

// An AGFA-family flatbed scanner (type 6). Bus file keys besides the common ones:
//   Model                   a model of AgfaScannerModel (default "ARCUS II"); gives the product
//                           identification, the revision and the capabilities in the inquiry data
//   TransparencyAdapter     YES: a transparency adapter is fitted (only on models that take one)
//   TransparencyAdapterOn   YES: the fitted adapter is switched on at power-up
//   DocumentFeeder          YES: a document feeder is fitted (only on models that take one); it
//                           is selected at power-up and holds no paper, so a SCAN from it ends
//                           NOT READY, MEDIUM NOT PRESENT (02/3A/00) until the feeder is deselected
//   Bed                     a TIFF lying on the bed (relative to the bus file's folder); white
//                           beyond it
//   TransparencyBed         a TIFF the adapter lights, at the corner of its area; light beyond it
//   WarmUp                  polls (TEST UNIT READY, REQUEST SENSE, SCAN) the lamp needs after
//                           power-up before the scanner is ready (default 0)
//   Repositioning           SCAN starts answered BUSY after each pass while the carriage returns
//                           (default 0)
//   BufferFill              lines the buffer gains per buffer status poll (default 0: all left)
// Vendor defaults to "AGFA"; Product and Revision override the model's.
//
// Commands besides the generic ones (6-byte CDBs; bytes 1-3 zero unless said):
//   DEFINE WINDOW PARAMETERS (0x04)   byte 4 the list length, 9: the window block (AgfaWindow)
//   READ (0x08)             bytes 2-4 the number of lines; moves lines × bytes a line (one-pass
//                           colour: three colour lines a line). A READ past the end moves what is
//                           left and ends CHECK CONDITION, NO SENSE with VALID, EOM and ILI and the
//                           lines missing in the information bytes
//   GET BUFFER STATUS (0x0F)  byte 4 the allocation length; 6 bytes: 0 reserved, 1-2 bytes a line
//                           (one colour line in one-pass colour), 3-5 lines. The first status of a
//                           pass gives the lines of the whole pass, every later one the lines
//                           ready to be read
//   SET ACCESSORY (0x10)    byte 4: bit 0 select the document feeder, bit 2 transparency
//                           adapter on, bit 5 the adapter bit is valid, bit 6 deselect the
//                           feeder; bits 1, 3, 4, 7 reserved. What is not fitted is refused
//   MODE SELECT (0x15)      byte 4 the list length, 10 or 11 (AgfaModeParameters)
//   0x16                    with a list length in byte 4 on models with the second mode page
//                           (inquiry byte 71): that page (10 bytes); else RESERVE UNIT
//   SCAN (0x1B)             byte 4 the scan flags: bit 0 start (1) or stop (0), bits 1-2
//                           reserved, bits 3-4 the colour of a three-pass pass (1 red, 2 green,
//                           3 blue), bit 5 colour, bit 6 more than one bit a sample (grey,
//                           colour), bit 7 above the optical resolution (the expanded base of
//                           1200 dpi). A start while the lamp warms up or the carriage returns
//                           answers BUSY
// Out of order: SCAN without a window, READ or buffer status without a pass, a window, mode or
// accessory change or a start while a pass has data left: COMMAND SEQUENCE ERROR (2C/00).
// While the lamp warms up, TEST UNIT READY ends CHECK CONDITION, NOT READY, LOGICAL UNIT IS IN
// PROCESS OF BECOMING READY (04/01).
class EmulatedAgfaScanner : public EmulatedScanner {
public:
    EmulatedAgfaScanner();
    ~EmulatedAgfaScanner() override;

    const AgfaScannerModel& model() const { return *m_model; }
    bool isTransparencyAdapterOn() const { return m_transparencyAdapterOn; }
    bool isDocumentFeederSelected() const { return m_feederSelected; }
    const std::optional<AgfaWindow>& window() const { return m_window; }
    const AgfaModeParameters& modeParameters() const { return m_mode; }
    // The pass in progress or last ended with its data read, or null.
    const AgfaScanJob* scanJob() const { return m_job.get(); }
    // The flags byte of the last SCAN that started a pass.
    std::uint8_t lastScanFlags() const { return m_lastFlags; }

    // The bed the scanner offers now (with the adapter on: the area it lights), 1/600 inch.
    std::uint32_t bedWidth() const;
    std::uint32_t bedLength() const;
    std::uint8_t bedSizeCode() const;

protected:
    QByteArray inquiryData() const override;

    QStringList modelNames() const override;
    bool useModel(const QString* name) override;
    QString modelProduct() const override;
    QString modelRevision() const override;
    bool takesTransparencyAdapter() const override { return m_model->canTransAdapt; }
    bool takesDocumentFeeder() const override { return m_model->canAdf; }
    QStringList familyKeys() const override;
    bool configureAccessories(const QVariantMap& description, QString* reason) override;
    bool finishConfiguration(const QVariantMap& description, QString* reason) override;

private:
    // Checks CDB bytes 1-3 and takes the parameter list of byte 4's length, which a pass with
    // data left refuses (COMMAND SEQUENCE ERROR); false when the command is over.
    bool receiveParameters(EmulatedCommand& command, QByteArray* list);
    void defineWindow(EmulatedCommand& command);
    void read(EmulatedCommand& command);
    void bufferStatus(EmulatedCommand& command);
    void setAccessory(EmulatedCommand& command);
    void modeSelect(EmulatedCommand& command);
    void modeSelectSecondOrReserve(EmulatedCommand& command);
    void scan(EmulatedCommand& command);
    bool passHasData() const { return m_job && m_job->bytesLeft() > 0; }
    void endPass();

    const AgfaScannerModel* m_model;
    bool m_transparencyAdapterOn = false;
    bool m_feederSelected = false;
    int m_repositioning = 0;
    int m_repositionLeft = 0;
    std::optional<AgfaWindow> m_window;
    AgfaModeParameters m_mode;
    std::unique_ptr<AgfaScanJob> m_job;
    bool m_firstStatus = false;
    std::uint32_t m_buffered = 0; // lines
    std::uint8_t m_lastFlags = 0;
};
