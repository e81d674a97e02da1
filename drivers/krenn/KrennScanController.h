#pragma once

#include "app/scanner/GeneralScanController.h"
#include "drivers/krenn/KrennInquiry.h"

#include <QByteArray>
#include <QString>
#include <QVariantList>
#include <cstdint>
#include <memory>

class KrennLineSorter;
class KrennOptionController;
class SCSIKrennScanner;

// The scanner controller of the UMAX-family scanners. initForTarget() identifies the scanner from
// its inquiry data (148 bytes on the newer models, and the longer record where one is announced;
// the older ones send 36 or 96 and are completed from KrennModelTable; the Astra 600S's record is
// mended) and decodes modes, resolutions and bed size from it, then waits while the scanner's
// lamp warms up (waitForUnitReady).
//
// scan() sends the window parameter block (one descriptor, or three for one-pass colour), starts
// the scanner and reads straight into the bitmap, one pass or three colour planes; one-pass
// colour that the scanner sends line by line is meshed into the rows as it comes
// (KrennLineSorter). The option
// bytes of the block (brightness, contrast, gamma, inversion, the adapter ...) come from the
// option panel, KrennOptionController, which initForTarget() creates.
//
// The Q_INVOKABLE accessors serve callers that reach the bundle's class through the meta-object
// system (the program links only the base class).
class KrennScanController : public GeneralScanController {
    Q_OBJECT
public:
    KrennScanController();
    ~KrennScanController() override;

    bool initForTarget(quint8 target) override;
    bool presetScannerType(const QString& product) override;
    QString vendorName() const override;
    QString scannerName() const override;

    // Fills the capability part of inquiryBuffer for an older model.
    void fillInquiryBufferFor(int model);
    // The base resolution across the bed, which scanner positions are rounded to: the optical
    // one while the x resolution does not exceed it, else the largest x resolution.
    Q_INVOKABLE int getCalcResolution() const;
    // The base resolution along the bed, which the scanner counts its lines at: the optical one
    // while the y resolution does not exceed it, else the largest y resolution (the carriage
    // steps finer than the sensor's pixels on some models).
    Q_INVOKABLE int getCalcResolutionY() const;
    // A position in inches as the scanner counts it: 1/1200 inch, lowered to a whole number of
    // base-resolution pixels.
    Q_INVOKABLE int convertPosValueToScanner(float inches) const;

    Q_INVOKABLE int scannerTypeNumber() const { return scannerType; }
    Q_INVOKABLE bool isNewScannerModel() const { return isNewScanner; }
    Q_INVOKABLE bool canUseGetStatus() const { return canDoGetStatus; }
    Q_INVOKABLE bool usesPreviewMode() const { return shouldUsePreviewMode; }
    Q_INVOKABLE int windowDescriptorLenght() const { return winDescriptorLenght; }
    Q_INVOKABLE int lampDelayMS() const { return int(delayTimeMS); }
    // Whether the bed is the transparency adapter's area (the last setTransAdapt()).
    Q_INVOKABLE bool usesTransAdapt() const { return useTransAdapt; }
    Q_INVOKABLE QByteArray inquiryData() const { return inquiryBuffer.bytes(); }
    // With the bytes of the longer record (zero where the scanner has none).
    Q_INVOKABLE QByteArray extendedInquiryData() const { return inquiryBuffer.extendedBytes(); }
    // Whether a scan in the current mode receives colour line by line.
    Q_INVOKABLE bool sortsColorLines() const;

    // --- The scan ---
    void setScanMode(int mode) override;
    int bitsPerPixel() const override;
    // The bed becomes the transparency adapter's area (true) or the flatbed (false); the scan
    // area is clamped to it.
    Q_INVOKABLE void setTransAdapt(bool use);
    // The option panel's controller (owned by this controller), for code that holds only the
    // bundle's QObject.
    Q_INVOKABLE QObject* optionPanelController() const;
    void setScanWindowRect(QRectF& rect) override;
    bool setParameter() override;
    std::shared_ptr<BitmapImageRep> scan() override;
    bool requestSenseFor(const QString& command) override;

    // --- The document feeder ---
    // A scanner whose inquiry says a feeder is fitted (byte 1 bit 0) scans from it while it is
    // switched on: SCAN with the feeder flag draws the next sheet in, and the carriage going home
    // after the scan puts it out. OBJECT POSITION loads and unloads a sheet on command. The
    // feeder's faults (empty tray, jam, open cover) end the scan with adfFault() noted and no
    // alert of the driver's own: the caller knows what the run of pages does with them.
    bool setUseADFForce(bool use, bool force) override;
    Q_INVOKABLE bool usesADF() const { return m_useADF; }
    bool unloadADFDocument() override;
    bool changeADFDocument() override;
    // The feeder fault a sense says: 3A (no medium) while the feeder is used, and the family's
    // own 89/00-03 (cover open, lifted, jam, miss feed).
    ADFFault adfFaultOfSense(const std::uint8_t* sense, int length) const;
    // NOT READY 04/01, and on the scanners with the full inquiry record NOT READY without
    // additional sense bytes: the lamp is warming up.
    bool senseSaysBecomingReady(const std::uint8_t* sense, int length) const override;

    // Computes scanWdt, scanHgt and scanBpr; the bytes of one pass.
    Q_INVOKABLE int getRealDataSize();
    std::shared_ptr<BitmapImageRep> creatImageRep();
    // Bytes per READ without buffer status: whole rows, at most the scanner's memory and the
    // largest transfer.
    Q_INVOKABLE int maxReadMemory() const;
    bool readDataPlaneLenght(std::uint8_t* data, int length);
    bool readDataPlaneNewLenght(std::uint8_t* data, int length);
    // Polls REQUEST SENSE every 0.1 s, at most 200 times, until the scanner is ready, announcing
    // the warm-up on the progress panel meanwhile. False only when the user stopped during the
    // wait (the scan then ends); a scanner still not ready after the last poll answers true.
    bool waitForScannerReady();
    void sleepForLampBack();

    Q_INVOKABLE int scanWidth() const { return scanWdt; }
    Q_INVOKABLE int scanHeight() const { return scanHgt; }
    Q_INVOKABLE int scanBytesPerRow() const { return scanBpr; }
    Q_INVOKABLE int colorSelection() const { return selectColor; }
    // Progress values set during the last scan.
    Q_INVOKABLE int progressUpdates() const { return m_progressUpdates; }
    // Tests: sleeps are recorded (in milliseconds) instead of waited for.
    Q_INVOKABLE void setRecordSleeps(bool record) { m_recordSleeps = record; }
    Q_INVOKABLE QVariantList recordedSleeps() const { return m_sleeps; }
    const KrennInquiry& inquiry() const { return inquiryBuffer; }
    SCSIKrennScanner* krennScsi() const;

    static constexpr int minimumResolution = 10;      // dpi
    static constexpr int positionUnitsPerInch = 1200; // scanner positions
    static constexpr int hundred = 100;               // inquiry resolutions and sizes come in hundreds
    // The window parameter block holds an 8-byte header and one descriptor of at most 68 bytes.
    static constexpr int largestWindowDescriptor = 68;
    // The standard window descriptor (up to the bits per pixel and beyond) is 40 bytes.
    static constexpr int shortestWindowDescriptor = 40;

    // Mode codes of the scanner.
    static constexpr int lineArtCode = 0;
    static constexpr int ditherCode = 1;
    static constexpr int grayscaleCode = 2;
    static constexpr int colorCode = 5;

private:
    KrennOptionController* krennOptions() const;
    void refuse(const QString& message);
    // What in the decoded record no working scanner reports, in words ("largest x resolution:
    // 0 dpi"); empty when the record can be scanned with.
    QString impossibleRecordField() const;
    // The failure reasons of a scan that got no data, or more than it asked for (answers false).
    void noteNoData();
    bool impossibleAnswer(int received, int asked);
    // The scanner was reset before `opcode` was repeated: a SCAN gets its reservation and window
    // again; a reset while the picture is read has lost what was scanned, which is noted.
    void scannerWasReset(std::uint8_t opcode);
    // "Sense key: sense code" of fixed-format sense bytes, the key alone without a code.
    static QString senseText(const std::uint8_t* sense, int length);
    // Waits (pauseMS) or, in tests, records the wait; false when the user stopped meanwhile.
    bool sleepMS(int milliseconds);
    void setProgress(float value);
    bool isSinglePassColor() const;
    int modeCode() const;
    // The longer inquiry record, when the first one announces more than 148 bytes.
    void readLongerInquiry();
    // Mends what a model's record is known to get wrong.
    void correctInquiry(const QString& product);
    // The sorter for a scan into `image` in colour line order, or null.
    std::unique_ptr<KrennLineSorter> lineSorterFor(std::uint8_t* image);
    // One READ into `data`, or into the line sorter while it sorts.
    int readScanBlock(std::uint8_t* data, int length);
    // Pixels left of `length` base pixels once the scanner dropped its pixels for `resolution`.
    static int keptPixels(int length, int base, int resolution);
    // A copy of the scan's picture cut to its first `rows` rows (scanHgt becomes that), for a
    // scanner that ended the picture early.
    std::shared_ptr<BitmapImageRep> withRows(const BitmapImageRep& full, int rows);

    int m_progressUpdates = 0;
    bool m_recordSleeps = false;
    QVariantList m_sleeps;
    int m_senseDepth = 0;
    KrennLineSorter* m_lineSorter = nullptr; // while a scan sorts colour lines
    bool m_scanning = false; // between the first RESERVE UNIT of a scan and its end
    bool m_useADF = false;
    // The pass being read: bytes received, and whether the scanner said its picture ended.
    qint64 m_passBytes = 0;
    bool m_dataEnded = false;

protected:
    // Fields the scan uses.
    int selectColor = 0;
    int scannerType = 0;
    int scanBpr = 0;
    int scanHgt = 0;
    int scanWdt = 0;
    unsigned int delayTimeMS = 0;
    bool canDoGetStatus = false;
    bool isNewScanner = false;
    bool useTransAdapt = false;
    KrennInquiry inquiryBuffer;
    int winDescriptorLenght = 0;
    bool shouldUsePreviewMode = false;
};
