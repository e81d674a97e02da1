#pragma once

#include "app/mainwindow/GeneralSettingDelegate.h"

#include <QList>
#include <QRectF>
#include <QStringList>
#include <functional>

// Records every callback of the settings controller, in order ("mode", "res", "rect"), with its
// value. An optional clamp stands in for a scanner controller that changes the rectangle.
class RecordingSettingDelegate : public GeneralSettingDelegate {
public:
    void scanModeChanged(int mode) override;
    void resolutionChanged(int dpi) override;
    void scanWindowRectChanged(QRectF& rect) override;

    void clear();

    QStringList calls;
    QList<int> modes;
    QList<int> resolutions;
    QList<QRectF> rects;
    std::function<void(QRectF&)> clamp;
};
