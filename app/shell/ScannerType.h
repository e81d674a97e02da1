#pragma once

#include <QString>

// One row of the driver table: scanners whose vendor identification begins with `vendorPrefix`
// are driven by the class `className` of the bundle `bundleName`.bundle in the program's
// resources. A row that is not enabled never matches.
struct ScannerType {
    QString vendorPrefix;
    QString bundleName;
    QString className;
    int enabled = 0;

    // Case-sensitive, trailing blanks of the vendor identification included.
    bool matches(const QString& vendor) const { return enabled != 0 && vendor.startsWith(vendorPrefix); }
};
