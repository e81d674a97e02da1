#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

// Finds scanners that the SCSI search does not reach (USB and network scanners behind another
// scanner library). A driver bundle for such devices lists a subclass of it in its class table,
// beside its GeneralScanController subclass; the start-up creates it after the SCSI search, asks
// it once and deletes it. The scanners it finds are offered with the SCSI scanners, and the one
// chosen is opened with the driver's initForDevice(device).
//
// The start-up knows these bundles from its device bundle table (AppController::deviceBundleTable):
// bundle name, finder class, controller class. A bundle that is absent or cannot be loaded (its
// library is missing) is left out with one line in the console.
//
// Main thread. findScanners() may take a while (network scanners answer slowly): it keeps the
// windows painted meanwhile and takes no user input.
class ScannerFinder : public QObject {
    Q_OBJECT
public:
    struct Found {
        QString device; // the name initForDevice() opens, unique among the bundle's devices
        QString label;  // what the user sees: maker and model
        QString place;  // how it is reached, short ("USB", "network", "test")
    };

    ScannerFinder();
    ~ScannerFinder() override;

    // The scanners present now. `claimedDevices`: the device files ("/dev/sg3") through which
    // the program's own SCSI drivers reach the scanners they drive; devices behind them are left
    // out.
    virtual QList<Found> findScanners(const QStringList& claimedDevices) = 0;
};
