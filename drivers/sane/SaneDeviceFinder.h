#pragma once

#include "app/scanner/ScannerFinder.h"

// The scanners SANE reaches (USB, network, and any backend configured), for the start-up. Those
// SANE would reach through a SCSI generic device the program's own drivers drive are left out.
class SaneDeviceFinder : public ScannerFinder {
    Q_OBJECT
public:
    SaneDeviceFinder();
    ~SaneDeviceFinder() override;

    QList<Found> findScanners(const QStringList& claimedDevices) override;

    // Whether the SANE device name ("backend:/dev/sg3", or a link to it) stands for one of the
    // claimed device files.
    static bool isClaimed(const QString& saneName, const QStringList& claimedDevices);
};
