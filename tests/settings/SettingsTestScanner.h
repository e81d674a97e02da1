#pragma once

#include "app/scanner/GeneralScanController.h"

#include <QList>
#include <QSizeF>
#include <QStringList>
#include <optional>

// A scanner controller that only describes a scanner, as a driver does after its inquiry: mode
// names with their bits per pixel, resolution limits, an optional list of fixed resolutions, and
// the bed. Defaults: "Line Art" 1 bit, "Grayscale" 8 bits, "Color" 24 bits; 25 … 1200 dpi without
// a list, custom resolutions not allowed; bed 8.5 × 11.7 inches.
class SettingsTestScanner : public GeneralScanController {
public:
    static constexpr int defaultMinimum = 25;
    static constexpr int defaultMaximum = 1200;
    static constexpr float bedWidth = 8.5f;
    static constexpr float bedHeight = 11.7f;

    SettingsTestScanner();

    void setModes(const QStringList& names, const QList<int>& bits);
    void setLimits(int minimum, int maximum);
    void setResolutionList(const std::optional<QList<int>>& list) { m_list = list; }
    void setCustomResolution(bool allowed) { m_custom = allowed; }
    void setBed(QSizeF inches) { maxScanSize = inches; }

    int bitsPerPixel() const override;
    bool allowsCustomResolution() const override { return m_custom; }
    std::optional<QList<int>> resolutionValues() const override { return m_list; }

private:
    QList<int> m_bits;
    std::optional<QList<int>> m_list;
    bool m_custom = false;
};
