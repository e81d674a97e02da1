#pragma once

#include "app/scanner/GeneralScanController.h"

#include <QString>

// The driver of the start-up tests. It answers under the class names of the real drivers, so that
// copies of its bundle can stand in for Krenn, Tolvo and Mockimage in a test's resources. Like a
// real driver it reads the scanner's inquiry data and refuses models it does not know: those
// whose product identification begins with "Unsupported". Target 42 is the image-file scanner,
// which has no SCSI device.
class TestScanController : public GeneralScanController {
    Q_OBJECT
public:
    bool initForTarget(quint8 target) override;
    QString vendorName() const override { return m_vendor; }
    QString scannerName() const override { return m_product; }

private:
    QString m_vendor;
    QString m_product;
};
