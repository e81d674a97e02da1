#pragma once

#include "app/scanner/GeneralScanController.h"
#include "drivers/sane/SaneDevice.h"
#include "drivers/sane/SaneLibrary.h"
#include "drivers/sane/SaneOptionTable.h"

#include <QList>
#include <QString>
#include <QVariant>
#include <memory>
#include <sane/sane.h>
#include <vector>

class SaneOptionController;

// The scanner controller of a SANE device. initForDevice() opens the device by its SANE name and
// takes modes, resolutions (ranges and lists), the bed and the scan window from its standard
// options ("mode", "depth", "resolution", "tl-x" ... "br-y", "source", "preview"); the other
// options go to the generated option panel (SaneOptionController).
//
// Every call on the device runs on the device's own thread (SaneDevice), one at a time: option
// changes, the scan settings, and the page, which scan() reads there (SaneReader) while the
// progress panel shows the bytes read; Stop cancels. The page's size in points is what the
// device took: its pixels at the resolution it reports, the area read back (scannedArea()).
// Line art, grey and colour become 1-bit, 8-bit and 24-bit bitmaps;
// 16-bit samples are stored with 8 bits. A document feeder is the device's "source" value that
// names one; scanPageNotLast() keeps the feeder's batch going, scan() ends it.
class SaneScanController : public GeneralScanController {
    Q_OBJECT
public:
    SaneScanController();
    ~SaneScanController() override;

    bool initForTarget(quint8 target) override;
    bool initForDevice(const QString& device) override;
    QString vendorName() const override;
    QString scannerName() const override;
    QString getVendorNameAtTarget() const override;

    void setScanMode(int mode) override;
    int bitsPerPixel() const override;
    bool allowsCustomResolution() const override;
    std::optional<QList<int>> resolutionValues() const override;
    bool setParameter() override;
    std::shared_ptr<BitmapImageRep> scan() override;
    std::shared_ptr<BitmapImageRep> scanPageNotLast() override;

    bool setUseADFForce(bool use, bool force) override;
    bool unloadADFDocument() override;

    // Scans pages from the document feeder until it is empty (or `limit` pages, 0: no limit);
    // the feeder is switched on for it. The pages read; empty when the first failed.
    QList<std::shared_ptr<BitmapImageRep>> scanFeederUntilEmpty(int limit = 0);
    // The last page ended because the feeder had no more documents.
    bool feederWasEmpty() const { return m_feederEmpty; }
    // The last scan's samples came with 16 bits and were stored with 8.
    bool lastScanWasDeep() const { return m_lastDeep; }

    // --- The device's options, for the option panel ---
    // Every SANE call goes through the device's own thread (SaneDevice); the main thread reads
    // the options from the table that thread last made (SaneOptionTable).
    SaneOptionController* optionPanel() const { return saneOptions(); }
    QString deviceName() const { return m_device; }
    SaneDevice& device() { return *m_saneDevice; }
    int optionCount() const;
    // Valid until the next answer of the device is taken, which may happen during any wait
    // (setOptionValue(), a scan): do not keep it across one.
    const SANE_Option_Descriptor* descriptor(int option) const;
    // The value of a one-word or string option (bool, int, double for fixed, string); invalid for
    // arrays, buttons, groups and inactive options.
    QVariant optionValue(int option) const;
    // Sets it and waits for the answer (painting meanwhile); answers the SANE info bits
    // (SANE_INFO_RELOAD_OPTIONS ...), or -1 with the failure shown to the user. A button is
    // pressed with an invalid value.
    int setOptionValue(int option, const QVariant& value);
    // Sets it without waiting: the answer reaches the option panel's deviceAnswered() when it
    // comes (a failure shown to the user first). A scan started meanwhile waits for it.
    void requestOptionValue(int option, const QVariant& value);
    // Changes asked for with requestOptionValue() and not answered yet.
    int pendingChanges() const { return m_pendingChanges; }
    // Whether the option belongs to the main window's controls (mode, resolution, area) rather
    // than the option panel.
    bool isStandardOption(int option) const;
    // After a change that reloads the options: modes, resolutions and bed read again.
    void optionsReloaded();
    // The area the device took at the last setParameter() (it may round what it was asked for),
    // in inches on the bed; empty before the first.
    QRectF scannedArea() const { return m_scannedArea; }

    // Why a SANE call failed, for the alerts: the device and SANE's status text.
    QString failureText(const QString& what, SANE_Status status) const;

    static constexpr double millimetresPerInch = 25.4;

private:
    struct Mode {
        QString value; // the "mode" option's value; empty without such an option
        int depth;     // the depth it sets, 0: leaves it
        QString name;  // shown to the user
        int bits;      // bits per pixel of the bitmap
    };
    struct Change {
        int option;
        QVariant value;
    };
    struct Answer {
        int option;
        QString title; // the option's, when it was asked
        SANE_Status status;
        SANE_Int info;
    };
    struct Outcome {
        QList<Answer> answers;
        std::shared_ptr<const SaneOptionTable> table;
        bool reloaded = false;
    };
    int findOption(const char* name) const;
    void readStandardOptions();
    void readModes();
    void readResolutions();
    void readBed();
    double geometryValue(int option) const; // in millimetres
    void addGeometry(QList<Change>& changes, int option, double millimetres) const;
    // Runs on the device's thread: the changes in order, then the options read again.
    Outcome applyChanges(SANE_Handle handle, const QList<Change>& changes);
    // On the main thread: the new table taken, failures shown; -1 when one failed, else the
    // info bits of all.
    int takeOutcome(const Outcome& outcome, bool fromPanel);
    int setOptionValues(const QList<Change>& changes);
    std::shared_ptr<BitmapImageRep> scanPage(bool endBatch);
    void closeDevice();
    SaneOptionController* saneOptions() const;

    std::unique_ptr<SaneLibrary::Use> m_library;
    std::unique_ptr<SaneDevice> m_saneDevice; // after m_library: closed before the library ends
    std::shared_ptr<const SaneOptionTable> m_options;       // main thread
    std::shared_ptr<const SaneOptionTable> m_deviceOptions; // the device's thread
    quint64 m_generation = 0;                               // the device's thread
    int m_pendingChanges = 0;
    QRectF m_scannedArea;
    QString m_device;
    SaneLibrary::DeviceInfo m_info;
    std::vector<Mode> m_modes;
    QList<int> m_resolutionList; // fixed values, ascending; empty for a range
    bool m_resolutionIsFixed = false;
    double m_bedLeft = 0.0;
    double m_bedTop = 0.0;
    int m_modeOption = -1;
    int m_depthOption = -1;
    int m_resolutionOption = -1;
    int m_tlx = -1, m_tly = -1, m_brx = -1, m_bry = -1;
    int m_sourceOption = -1;
    int m_previewOption = -1;
    QString m_flatbedSource;
    QString m_feederSource;
    bool m_feederEmpty = false;
    bool m_lastDeep = false;
    bool m_batchOpen = false; // a feeder batch was left going by scanPageNotLast()
};
