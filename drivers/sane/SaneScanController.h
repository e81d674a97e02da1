#pragma once

#include "app/scanner/GeneralScanController.h"
#include "drivers/sane/SaneLibrary.h"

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
// scan() reads the page on a thread of its own (SaneReader) while the progress panel shows the
// bytes read; Stop cancels. Line art, grey and colour become 1-bit, 8-bit and 24-bit bitmaps;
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
    SaneOptionController* optionPanel() const { return saneOptions(); }
    QString deviceName() const { return m_device; }
    SANE_Handle handle() const { return m_handle; }
    int optionCount() const;
    const SANE_Option_Descriptor* descriptor(int option) const;
    // The value of a one-word or string option (bool, int, double for fixed, string); invalid for
    // arrays, buttons and groups.
    QVariant optionValue(int option) const;
    // Sets it; answers the SANE info bits (SANE_INFO_RELOAD_OPTIONS ...), or -1 with the failure
    // shown to the user. A button is pressed with an invalid value.
    int setOptionValue(int option, const QVariant& value);
    // Whether the option belongs to the main window's controls (mode, resolution, area) rather
    // than the option panel.
    bool isStandardOption(int option) const;
    // After a change that reloads the options: modes, resolutions and bed read again.
    void optionsReloaded();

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
    int findOption(const char* name) const;
    void readStandardOptions();
    void readModes();
    void readResolutions();
    void readBed();
    double geometryValue(int option) const; // in millimetres
    bool setGeometry(int option, double millimetres);
    std::shared_ptr<BitmapImageRep> scanPage(bool endBatch);
    void closeDevice();
    SaneOptionController* saneOptions() const;

    std::unique_ptr<SaneLibrary::Use> m_library;
    SANE_Handle m_handle = nullptr;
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
