#pragma once

#include <QRectF>

// What the scan settings controller tells its owner about accepted changes. Every function does
// nothing by default, so the controller can be its own delegate.
class GeneralSettingDelegate {
public:
    virtual ~GeneralSettingDelegate();

    // The user chose a scan mode (index into the scanner controller's scanModeNames).
    virtual void scanModeChanged(int mode);
    // The resolution in dpi, after the limits were applied.
    virtual void resolutionChanged(int dpi);
    // The scan area in inches, origin at the top-left corner of the bed; the delegate may change
    // it in place (clamp it to what the scanner takes).
    virtual void scanWindowRectChanged(QRectF& rect);
};
