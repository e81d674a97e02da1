/*
 * Each callback appends a tag to one shared list and its value to a list of its own, so order and
 * values can be checked separately.
 */
#include "RecordingSettingDelegate.h"

void RecordingSettingDelegate::scanModeChanged(int mode)
{
    calls.append(QStringLiteral("mode"));
    modes.append(mode);
}

void RecordingSettingDelegate::resolutionChanged(int dpi)
{
    calls.append(QStringLiteral("res"));
    resolutions.append(dpi);
}

void RecordingSettingDelegate::scanWindowRectChanged(QRectF& rect)
{
    calls.append(QStringLiteral("rect"));
    // The clamp edits the caller's rectangle itself, so the clamped values are recorded.
    if (clamp)
        clamp(rect);
    rects.append(rect);
}

void RecordingSettingDelegate::clear()
{
    calls.clear();
    modes.clear();
    resolutions.clear();
    rects.clear();
}
