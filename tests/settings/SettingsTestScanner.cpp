/*
 * Fills in the scanner description that the base controller holds, starting from defaults that the
 * setters can replace. A mode's position in the name list is its value, and the bit depths are
 * listed in the same order.
 */
#include "SettingsTestScanner.h"

SettingsTestScanner::SettingsTestScanner()
{
    setModes({QStringLiteral("Line Art"), QStringLiteral("Grayscale"), QStringLiteral("Color")}, {1, 8, 24});
    setLimits(defaultMinimum, defaultMaximum);
    setBed(QSizeF(bedWidth, bedHeight));
}

void SettingsTestScanner::setModes(const QStringList& names, const QList<int>& bits)
{
    m_scanModeNames = names;
    scanModeCount = int(names.size());
    scanModeValue.clear();
    for (int i = 0; i < scanModeCount; ++i)
        scanModeValue.push_back(i);
    m_bits = bits;
}

void SettingsTestScanner::setLimits(int minimum, int maximum)
{
    m_minResolution = minimum;
    m_maxResolution = maximum;
}

int SettingsTestScanner::bitsPerPixel() const
{
    const int code = scanModeCodeFor(m_scanMode);
    // A negative code, or one beyond the list of depths, gives 0 instead of reaching at(), which
    // requires a valid index.
    return code >= 0 && code < m_bits.size() ? m_bits.at(code) : 0;
}
