#pragma once

#include "app/scanner/GeneralScanController.h"
#include "drivers/tolvo/TolvoInquiry.h"

#include <QByteArray>
#include <QSizeF>
#include <QString>
#include <QVariantList>
#include <cstdint>
#include <memory>
#include <vector>

class SCSITolvoScanner;
class TolvoOptionController;

// The scanner controller of the AGFA-family scanners (the ARCUS II). initForTarget() identifies the
// scanner from its 96-byte inquiry data, measures its bed with and without the transparency
// adapter, and waits while its lamp warms up.
//
// scan() sends the accessory byte, the mode blocks and the window, starts the scanner (asking again
// while it is busy) and reads as its buffer fills: one pass, or three colour planes. One-pass colour
// comes as tagged colour lines, sorted straight into the planes of the bitmap (redLine, greenLine,
// blueLine count the rows each plane has); there is no second picture. The option values come from
// TolvoOptionController, which initForTarget() creates.
//
// The unit is reserved for a scan (RESERVE UNIT: 0x16 without a parameter list, which with one is
// the family's second mode page) and released at its end, whatever ends it; whatever ends a scan
// early first tells the scanner to stop (SCAN with the start bit cleared).
//
// The Q_INVOKABLE accessors serve callers that reach the bundle's class through the meta-object
// system (the program links only the base class).
class TolvoScanController : public GeneralScanController {
    Q_OBJECT
public:
    TolvoScanController();
    ~TolvoScanController() override;

    bool initForTarget(quint8 target) override;
    bool presetScannerType(const QString& product) override;
    QString vendorName() const override;
    QString scannerName() const override;

    // The bed of the current bed size code, and the table behind it.
    QSizeF getBedSize() const;
    static QSizeF bedSizeFor(int code);
    // Measures the bed with and without the transparency adapter (switching it for that).
    void calcBedSizes();

    // --- The scan ---
    void setResolution(int dpi) override;
    int bitsPerPixel() const override;
    bool setParameter() override;
    // Sets the flag bits and sends accessory byte, mode blocks and window; always true.
    bool setParameter(std::uint8_t* flags);
    // The bed becomes the adapter's (true) or the flatbed (false); the scan area is kept on it.
    Q_INVOKABLE void setTransAdapt(bool use);
    std::shared_ptr<BitmapImageRep> scan() override;
    // One pass into `bitmap` (created from the first buffer status when null); null on failure.
    std::shared_ptr<BitmapImageRep> readDataPlaneForPlane(std::shared_ptr<BitmapImageRep> bitmap, int pass);
    // Sorts `lines` one-pass colour lines of `bytes` bytes in all from `buffer` into the planes.
    bool convertToRGBMeshed(const std::uint8_t* buffer, BitmapImageRep& bitmap, int lines, int bytes);
    // The bitmap for `lines` lines of `bytesPerLine` bytes in the current mode, or null.
    std::shared_ptr<BitmapImageRep> creatImageRepFor(int bytesPerLine, int lines);
    void setBarTitleForPlane(int pass);
    bool requestSenseFor(const QString& command) override;
    // NOT READY 04/01, in the four sense bytes or in the full sense the adapter kept.
    bool senseSaysBecomingReady(const std::uint8_t* sense, int length) const override;

    // The scan flags byte as the last setParameter() left it.
    Q_INVOKABLE int scanFlags() const { return m_flags; }
    Q_INVOKABLE QByteArray inquiryData() const { return inquiryBuffer.bytes(); }
    Q_INVOKABLE QSizeF normalScanSizeValue() const { return normalScanSize; }
    Q_INVOKABLE QSizeF accessoryScanSizeValue() const { return accessoryScanSize; }
    Q_INVOKABLE bool usesOnePassColor() const;
    Q_INVOKABLE QObject* optionPanelController() const;
    // Rows each plane received in the last one-pass colour pass.
    Q_INVOKABLE QVariantList planeRows() const { return {redLine, greenLine, blueLine}; }
    Q_INVOKABLE int progressUpdates() const { return m_progressUpdates; }
    // Tests: the waits between start attempts and status polls are recorded instead of waited.
    Q_INVOKABLE void setRecordSleeps(bool record) { m_recordSleeps = record; }
    Q_INVOKABLE QVariantList recordedSleeps() const { return m_sleeps; }
    // How long a scanner may report nothing to read before the scan is given up (milliseconds).
    Q_INVOKABLE void setStallLimit(int milliseconds) { m_stallLimitMS = milliseconds; }
    const TolvoInquiry& inquiry() const { return inquiryBuffer; }
    SCSITolvoScanner* tolvoScsi() const;

    // Mode codes of the scanner.
    static constexpr int lineArtCode = 0;
    static constexpr int halftoneCode = 1;
    static constexpr int grayscaleCode = 2;
    static constexpr int colorCode = 3;

    static constexpr int opticalResolution = 600; // dpi
    static constexpr int positionUnitsPerInch = 600;
    static constexpr int startAttempts = 300;
    static constexpr int startPauseMS = 100;
    static constexpr int conversionBufferLenght = 65535;
    // Conversion buffers in flight while one-pass colour lines are sorted.
    static constexpr int conversionBuffers = 16;
    static constexpr int defaultStallLimitMS = 30000;
    // startScanner(): the scanner stayed busy, or the user stopped while it was.
    static constexpr int failedStart = -1000;

private:
    TolvoOptionController* tolvoOptions() const;
    void refuse(const QString& message);
    int modeCode() const;
    // Sends SCAN with the flags until the scanner is no longer busy; the status, or
    // SCSIScannerGeneral::failedRequest when it stayed busy or the user stopped.
    int startScanner(std::uint8_t* flags);
    // Tells the scanner to stop after a failure or Stop.
    void stopScanner(std::uint8_t flags);
    // The unit is held for the scan and let go at its end; true when the scanner took it.
    bool reserveOrRelease(bool reserve);
    // Whether the last command's sense says the scanner's data ended (READ past the end).
    bool endOfData() const;
    bool sleepMS(int milliseconds);
    void setProgress(float value);
    void noteNoData();
    void noteReason(const char* text);
    // Whether the command's result leaves the scanner doing what it was told: good, or a check
    // condition whose sense says no error or a recovered one.
    bool accepted(int result) const;
    // Whether a pass of `line` × `lines` bytes fits the scan area at the resolution.
    bool plausiblePass(qint64 line, qint64 lines) const;
    // The bytes the last data-in command moved of `asked`: all of them on an adapter that does
    // not count them.
    int movedBytes(int asked) const;

    bool m_recordSleeps = false;
    QVariantList m_sleeps;
    int m_progressUpdates = 0;
    int m_senseDepth = 0;
    int m_stallLimitMS = defaultStallLimitMS;
    std::uint8_t m_flags = 0;
    std::uint8_t m_lastSenseKey = 0;
    bool m_parameterRefused = false;
    bool m_resetWhileScanning = false;
    bool m_scanning = false;

protected:
    TolvoInquiry inquiryBuffer;
    QSizeF normalScanSize;
    QSizeF accessoryScanSize;
    int redLine = 0;
    int greenLine = 0;
    int blueLine = 0;
    int maxOpticalResolution = opticalResolution;
    QString m_vendorName;
    QString m_scannerName;
};
