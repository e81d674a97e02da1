#pragma once

#include "app/foundation/BarController.h"
#include "app/scanner/OptionController.h"
#include "app/scsi/SCSIScannerGeneral.h"

#include <QObject>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class BitmapImageRep;
class QWidget;
class SettingTable;

// The scanner controller: the one object through which the program talks to a scanner. Every
// driver bundle subclasses it; the program creates exactly one instance at start-up and keeps it
// for the life of the application. The base class holds the common state, answers every operation
// with neutral behaviour, judges SCSI results and turns sense data into text.
//
// Writing a driver
// ----------------
//     class MyScanController : public GeneralScanController {
//         Q_OBJECT
//     public:
//         bool initForTarget(quint8 target) override;
//         bool presetScannerType(const QString& product) override;
//         QString vendorName() const override { return QStringLiteral("Maker"); }
//         QString scannerName() const override;
//         int bitsPerPixel() const override;
//         bool setParameter() override;
//         std::shared_ptr<BitmapImageRep> scan() override;
//         bool requestSenseFor(const QString& command) override;
//     };
//     PICTORIN_BUNDLE_CLASSES(PICTORIN_BUNDLE_CLASS(MyScanController));
//
// - The class is a QObject with a default constructor, listed in the bundle's class table
//   (platform/bundle/BundleClass.h). The program creates it and calls initForTarget() once.
// - initForTarget(target): call the base first (it resets the fields, sets scsiTarget and creates
//   the progress panel), then create `scsi` (your SCSIScannerGeneral subclass; init() and
//   setTargetAndLun()), read the inquiry data, decide the model in presetScannerType(), and fill:
//     minResolution / maxResolution     (m_minResolution, m_maxResolution), dpi
//     m_scanModeNames, scanModeCount    user-visible mode names in menu order and their number
//     scanModeValue                     your own code for each mode index (same length)
//     maxScanSize                       the bed in inches
//     resolutionX / resolutionY, m_scanMode, m_scanWindowRect   the starting values
//   and create your OptionController subclass into `optionController` if you have options.
//   Answer false when the scanner cannot be used: the program then deletes the object.
// - Geometry is in inches on the bed, origin at its top-left corner, y growing downwards, and is
//   kept at 32-bit float precision: the values handed out (getMaxScanSize, scanWindowRect) are
//   rounded to float, and setScanWindowRect clamps in float arithmetic, as the window descriptors
//   sent to scanners are computed.
// - bitsPerPixel() answers for m_scanMode (1 line art, 8 grey, 24 colour, ...). Use
//   scanModeCodeFor(m_scanMode) to find your code: bitsPerPixelForMode() sets the index unchecked.
// - setParameter() sends mode, resolution and area to the scanner.
// - scan() performs one complete scan of the scan area and answers a new bitmap whose size in
//   points matches the area, or null on failure or when the user stopped. Drive the progress panel
//   while reading:
//       barController->setTitle(Bundle::localizedString("Preparing Scanner"));
//       barController->startBar();
//       ... for each block: read it, barController->setFloatValue(done / total);
//           if (userAbortedScan()) { barController->stopBar(); return nullptr; } ...
//       barController->stopBar();
// - Once the scanner is addressed, waitForUnitReady("Init") instead of a bare TEST UNIT READY: a
//   scanner switched on with the computer is still warming its lamp up, and is waited for with
//   the status announced (ScannerStatusTextNotification) rather than reported as an error.
// - Judge each SCSI result with testReturnValueFor(result, "commandName"); a check condition goes
//   to requestSenseFor(), which a driver overrides to read the sense bytes (scsi->requestSense)
//   and report them, using getSenseKeyStringFor() and getSenseCodeStringFor() for the texts.
//
// Fields that share their name with an accessor carry the prefix m_; the others are named as the
// framework has always named them (has_adf, scsiTarget ...).
//
// Main thread only. A scan blocks the main thread; the progress panel keeps its Stop button usable.
class GeneralScanController : public QObject {
    Q_OBJECT
public:
    // Statuses testReturnValueFor() knows; anything else is an error of the named command.
    static constexpr int statusGood = 0;
    static constexpr int statusCheckCondition = 2;
    static constexpr int statusBusy = 8;
    static constexpr int statusFailedRequest = SCSIScannerGeneral::failedRequest; // below SCSI, logged there

    // Starting values of a controller.
    static constexpr int defaultResolution = 72;
    static constexpr float defaultScanSize = 1.0f; // inches, bed and scan area

    GeneralScanController();
    // Releases scsi, scanModeValue, the mode names, the option controller and the progress panel,
    // in this order.
    ~GeneralScanController() override;

    // --- Creation and identity ---

    // Sets the fields to their starting values with scsiTarget = target, and creates the progress
    // panel. True: the controller is usable; false: the caller deletes it.
    virtual bool initForTarget(quint8 target);
    // Decides and decodes the scanner model from its product identification. True in the base.
    virtual bool presetScannerType(const QString& product);
    // "General" in the base.
    virtual QString vendorName() const;
    // "" in the base. Also the scanner's unique name in the keys of its settings.
    virtual QString scannerName() const;
    int target() const { return scsiTarget; }
    // The main window's title: "%@ - %@ at SCSI Target %d" (localized) with vendorName,
    // scannerName and target.
    // Devices that are not on the SCSI bus override it to name their own place.
    virtual QString getVendorNameAtTarget() const;
    // For drivers of devices that are not on the SCSI bus (a ScannerFinder of the same bundle
    // found them): opens the device by the name its finder gave, instead of initForTarget().
    // Such a driver calls initForTarget(0) first for the common fields. False in the base.
    virtual bool initForDevice(const QString& device);

    // --- Scan parameters ---

    // Clamps the rectangle in place to the bed W × H and stores it:
    //   x + width > W   → width = W − x
    //   y + height > H  → height = H − y
    //   x ≥ W or y ≥ H  → the whole bed (0, 0, W, H)
    // Negative origins and sizes are kept as given. Drivers that keep their own units override it
    // and call the base.
    virtual void setScanWindowRect(QRectF& rect);
    QRectF scanWindowRect() const;

    // Clamps to minResolution … maxResolution; a value inside the range is snapped to the nearest
    // of resolutionValues() (a tie goes to the smaller) when allowsCustomResolution() is false.
    // Sets resolutionX and resolutionY.
    virtual void setResolution(int dpi);
    int resolution() const { return resolutionX; }

    // Clamps the index to 0 … scanModeCount − 1 and stores it, then tells the option controller
    // the mode's code.
    virtual void setScanMode(int mode);
    int scanMode() const { return m_scanMode; }
    // The user-visible mode names, index = mode.
    const QStringList& scanModeNames() const { return m_scanModeNames; }
    int maxScanMode() const { return scanModeCount - 1; }
    // The driver's code of a mode index; -1 when the index has no code.
    int scanModeCodeFor(int mode) const;

    // The bed size in inches.
    QSizeF getMaxScanSize() const;
    int minResolution() const { return m_minResolution; }
    int maxResolution() const { return m_maxResolution; }

    // Bits per pixel of the current mode; 0 in the base.
    virtual int bitsPerPixel() const;
    // bitsPerPixel() of another mode index, taken without clamping and without telling the option
    // controller; the current mode is the same afterwards.
    int bitsPerPixelForMode(int mode);

    // True in the base: any whole number between the minimum and the maximum is allowed.
    virtual bool allowsCustomResolution() const;
    // The fixed resolutions in ascending order, or nothing (the base) when the driver has no list.
    virtual std::optional<QList<int>> resolutionValues() const;

    // --- Scanning ---

    // Sends mode, resolution and area to the scanner. True in the base.
    virtual bool setParameter();
    // One complete scan of the scan area at the current mode and resolution: a new bitmap, or null
    // on failure or when the user stopped. The base sends the parameters and answers null.
    virtual std::shared_ptr<BitmapImageRep> scan();
    // Used for every page of a multi-page run but the last; scan() in the base.
    virtual std::shared_ptr<BitmapImageRep> scanPageNotLast();
    // The progress panel; the main window sets its window title per page. Null before
    // initForTarget().
    BarController* theBarController() const { return barController.get(); }
    // Whether the user pressed Stop on the progress panel; drivers poll it between data blocks.
    bool userAbortedScan();

    // --- Document feeder ---

    // True (accepted) in the base.
    virtual bool setUseADFForce(bool use, bool force);
    bool hasADF() const { return has_adf; }
    bool canADFDoLoad() const { return adf_can_do_load; }
    bool canADFDoUnload() const { return adf_can_do_unload; }
    // False (nothing done) in the base.
    virtual bool unloadADFDocument();
    virtual bool changeADFDocument();
    // What stopped the feeder in the last scan or feeder command: a driver notes it (with the
    // reason in words, failureReason()) so that a run of pages can end as the fault asks: an empty
    // tray ends it with the pages scanned, a jam or an open cover needs the user's hand. Cleared
    // with clearFailureReason().
    enum class ADFFault { None, Empty, PaperJam, CoverOpen };
    ADFFault adfFault() const { return m_adfFault; }
    void noteADFFault(ADFFault fault);

    // --- Options and settings ---

    // Shows the option panel, or tells the user that this scanner has no options.
    virtual void showOptionPanel(QObject* sender);
    // The option controls for embedding elsewhere; null without an option controller.
    virtual QWidget* optionContentView();
    // Hands the table to the option controller; false without one.
    virtual bool loadOptionSettingsFrom(SettingTable& table);
    virtual bool writeOptionSettingsTo(SettingTable& table);
    // Hooks for a driver's own settings; nothing in the base.
    virtual void loadSettingsFrom(SettingTable& table);
    virtual void writeSettingsTo(SettingTable& table);

    // --- SCSI results ---

    // Judges the result of a SCSI call of the command `command`:
    //   0 (good)                true
    //   2 (check condition)     requestSenseFor(command)
    //   8 (busy)                false, logged as "SCSI : Error in <command>": the SCSI layer has
    //                           asked the target again a few times already, and it stayed busy
    //   -99 (failed below SCSI) false; the SCSI layer has logged why
    //   anything else           false, logged as "SCSI : Error in <command>"
    // A false answer notes its reason (failureReason()).
    virtual bool testReturnValueFor(int value, const QString& command);
    // Judges the sense data of a check condition; true: the command may be taken as done. The base
    // shows a critical "Sense Error" alert and answers true.
    virtual bool requestSenseFor(const QString& command);

    // Why the scanner failed since clearFailureReason(), in words for the user: the sense texts
    // of a check condition ("Hardware error: Lamp failure."), a scanner that stayed busy or
    // stopped answering, an answer the driver could not use. The first reason noted is kept:
    // what fails after it (sending the carriage home, releasing the unit) follows from it.
    // Empty when nothing failed. Drivers clear it when a scan starts; the main window shows it
    // with its "couldn't scan" messages.
    QString failureReason() const { return m_failureReason; }
    void clearFailureReason()
    {
        m_failureReason.clear();
        m_adfFault = ADFFault::None;
    }
    // Notes a reason unless one is noted already (see failureReason()).
    void noteFailureReason(const QString& reason);

    // --- Readiness ---

    // Asks TEST UNIT READY until the scanner is ready. A UNIT ATTENTION (power on, reset) is asked
    // past at once, a few times at most. While it answers CHECK CONDITION with sense that says it
    // is on its way (senseSaysBecomingReady(): the lamp warms up after power-on), it is asked
    // again every readyPollInterval() for at most readyTimeOut(), with
    // warmingUpText() announced (announceStatusText()) and the windows painted meanwhile
    // (pauseMS()). Any other answer is judged by testReturnValueFor(result, command); a scanner
    // still on its way after the time-out gets one alert naming its target and the reason. True
    // when the scanner answered ready (or as testReturnValueFor() judged).
    bool waitForUnitReady(const QString& command);
    // Whether the sense data of a check condition says that the unit is becoming ready: sense key
    // NOT READY with additional sense code 04, qualifier 01. Drivers add their family's own ways
    // of saying so.
    virtual bool senseSaysBecomingReady(const std::uint8_t* sense, int length) const;

    // How waitForUnitReady() polls, for every controller of the process (milliseconds): every
    // 100 ms for at most 60 s unless set. Tests make them short.
    static void setReadyWait(int pollIntervalMS, int timeOutMS);
    static int readyPollInterval();
    static int readyTimeOut();

    // Status texts while a driver waits for its scanner. announceStatusText() posts the
    // notification ScannerStatusTextNotification ("ScannerStatusText") through the default
    // NotificationCenter with this controller as its object and the user info
    //     StatusTextKey ("Text")       the text to show, localized; empty: the wait is over
    //     StatusTargetKey ("Target")   the scanner's SCSI target, an int
    // logs a text that is not empty, and while the progress panel runs shows the text as its title
    // (the title before it comes back when the wait is over). The start-up panel observes it; at
    // start-up the controller is still inside initForTarget(), so observers take the text and the
    // target and ask the controller nothing.
    static const QString ScannerStatusTextNotification;
    static const QString StatusTextKey;
    static const QString StatusTargetKey;
    void announceStatusText(const QString& text);
    // "Waiting for the scanner to warm up ..." (localized).
    static QString warmingUpText();

    // Lets the time pass without holding up the windows: a local event loop runs in slices of at
    // most a frame, painting and posted calls go on, while user input stays queued (the progress
    // panel takes it at its next poll) and socket notifiers wait (nothing arriving on a socket of
    // the main thread starts work in the middle of a wait). With the progress panel running, a
    // Stop ends the pause early: false then.
    bool pauseMS(int milliseconds);

    // The text of a sense key ("Unkown error" for keys not in the table).
    static QString getSenseKeyStringFor(quint8 key);
    // The text of an additional sense code and qualifier ("Unkown error, see console for further
    // information." for pairs not in the table).
    static QString getSenseCodeStringFor(quint8 code, quint8 qual);

private:
    void reportNotReady(const std::uint8_t* sense, int length);
    QString m_titleBeforeStatus; // the progress panel's title an announcement replaced
    QString m_failureReason;
    ADFFault m_adfFault = ADFFault::None;
    bool m_statusShown = false;

protected:
    int m_minResolution = 0;
    int m_maxResolution = 0;
    int resolutionX = defaultResolution;
    int resolutionY = defaultResolution; // always set together with resolutionX
    int m_scanMode = 0;                  // index into m_scanModeNames
    int scanModeCount = 0;
    int scsiTarget = 0;
    QSizeF maxScanSize{defaultScanSize, defaultScanSize};
    QRectF m_scanWindowRect{0.0, 0.0, defaultScanSize, defaultScanSize};
    QStringList m_scanModeNames;
    std::vector<int> scanModeValue; // the driver's code of each mode index
    std::unique_ptr<SCSIScannerGeneral> scsi;
    std::unique_ptr<OptionController> optionController;
    std::unique_ptr<BarController> barController;
    bool has_adf = false;
    bool adf_can_do_load = false;
    bool adf_can_do_unload = false;
};
