#include "emulator/EmulatedAgfaScanner.h"

#include "emulator/BusFileValue.h"

#include <algorithm>

namespace {

const QString vendorAgfa = QStringLiteral("AGFA");
const QString modelKey = QStringLiteral("Model");
const QString adapterKey = QStringLiteral("TransparencyAdapter");
const QString adapterOnKey = QStringLiteral("TransparencyAdapterOn");
constexpr int modelNameLength = 16;

constexpr int scsiFirmwareOffset = 1;
constexpr int scannerFirmwareOffset = 2;
constexpr int vendorStringOffset = 36;
constexpr int vendorStringLength = 20;

constexpr int resolutionStepsOffset = 56;
constexpr std::uint8_t onePercentBit = 0x01;
constexpr std::uint8_t fivePercentBit = 0x02;

constexpr int modesOffset = 57;
constexpr std::uint8_t lineArtBit = 0x01;
constexpr std::uint8_t halftoneBit = 0x02;
constexpr std::uint8_t multiBitBit = 0x04;
constexpr std::uint8_t colorBit = 0x08;
constexpr std::uint8_t transparentOnlyBit = 0x20;
constexpr std::uint8_t onePassBit = 0x40;

constexpr int halftoneOffset = 58;
constexpr std::uint8_t halftoneCountMask = 0x7F;
constexpr std::uint8_t halftoneDownloadBit = 0x80;

constexpr int movementOffset = 59;
constexpr std::uint8_t sensorMovementBit = 0x01;
constexpr std::uint8_t canAdfBit = 0x04;
constexpr std::uint8_t inchUnitsBit = 0x40;
constexpr std::uint8_t pixelUnitsBit = 0x80;

constexpr int bedSizeOffset = 60;
constexpr int settingsOffset = 61;
constexpr std::uint8_t nibbleMask = 0x0F;
constexpr int nibbleShift = 4;
constexpr int modelCodeOffset = 62;

constexpr int accessoriesOffset = 63;
constexpr std::uint8_t adapterOnBit = 0x20;
constexpr std::uint8_t adapterFittedBit = 0x40;

constexpr int expandedResolutionOffset = 64;
constexpr int toneOffset = 65;
constexpr std::uint8_t shadowHighlightBit = 0x01;
constexpr std::uint8_t midtoneBit = 0x02;
constexpr int lookupOffset = 66;
constexpr int gammaRangeShift = 5;
constexpr std::uint8_t gammaRangeMask = 0x07;
constexpr int sequencingOffset = 69;
constexpr std::uint8_t sequencingMask = 0x7F;
constexpr std::uint8_t cannotThreePassBit = 0x80;
constexpr int modeSelectOneOffset = 71;
constexpr int expandedContrastOffset = 72;
constexpr int expandedExposureOffset = 73;
constexpr int bitDepthsOffset = 74;
constexpr int adjustmentsOffset = 75;
constexpr std::uint8_t offsetOptionBit = 0x01;
constexpr std::uint8_t disableGammaBit = 0x02;
constexpr std::uint8_t disableRecalibrationBit = 0x04;

constexpr std::uint8_t responseFormat2 = 0x02;

} // namespace

EmulatedAgfaScanner::EmulatedAgfaScanner()
    : EmulatedDevice(peripheralTypeScanner), m_model(&AgfaScannerModel::defaultModel())
{
    setIdentification(vendorAgfa, QLatin1String(m_model->product), QLatin1String(m_model->revision));
}

bool EmulatedAgfaScanner::configure(const QVariantMap& description, const QString& folder, QString* reason)
{
    if (!EmulatedDevice::configure(description, folder, reason))
        return false;
    QString why;
    if (description.contains(modelKey)) {
        QString name;
        if (!BusFileValue::toAscii(description.value(modelKey), modelNameLength, &name, &why)) {
            *reason = modelKey + QStringLiteral(": ") + why;
            return false;
        }
        m_model = AgfaScannerModel::named(name);
        if (!m_model) {
            *reason = QStringLiteral("Model: unknown model \"%1\" (known: %2)")
                          .arg(name, AgfaScannerModel::names().join(QStringLiteral(", ")));
            return false;
        }
    }
    const struct {
        const QString& key;
        bool* value;
    } switches[] = {{adapterKey, &m_transparencyAdapter}, {adapterOnKey, &m_transparencyAdapterOn}};
    for (const auto& s : switches) {
        if (description.contains(s.key) && !BusFileValue::toBool(description.value(s.key), s.value, &why)) {
            *reason = s.key + QStringLiteral(": ") + why;
            return false;
        }
    }
    if (m_transparencyAdapter && !m_model->canTransAdapt) {
        *reason = adapterKey + QStringLiteral(": the %1 takes no transparency adapter").arg(m_model->product);
        return false;
    }
    if (m_transparencyAdapterOn && !m_transparencyAdapter) {
        *reason = adapterOnKey + QStringLiteral(": no transparency adapter is fitted");
        return false;
    }
    // The model names the scanner unless the bus file says otherwise.
    setIdentification(
        description.contains(QStringLiteral("Vendor")) ? vendor() : vendorAgfa,
        description.contains(QStringLiteral("Product")) ? product() : QLatin1String(m_model->product),
        description.contains(QStringLiteral("Revision")) ? revision() : QLatin1String(m_model->revision));
    return true;
}

QStringList EmulatedAgfaScanner::configurationKeys() const
{
    return EmulatedDevice::configurationKeys() << modelKey << adapterKey << adapterOnKey;
}

QByteArray EmulatedAgfaScanner::inquiryData() const
{
    const AgfaScannerModel& m = *m_model;
    QByteArray data = EmulatedDevice::inquiryData();
    data.append(QByteArray(AgfaScannerModel::inquiryLength - data.size(), '\0'));

    // This family puts its firmware versions where others keep the removable and version bytes.
    data[scsiFirmwareOffset] = char(m.scsiFirmware);
    data[scannerFirmwareOffset] = char(m.scannerFirmware);
    data[3] = char(responseFormat2);
    const QByteArray text = QByteArray(m.vendorString).leftJustified(vendorStringLength, ' ', true);
    std::copy(text.cbegin(), text.cend(), data.begin() + vendorStringOffset);

    data[resolutionStepsOffset] =
        char((m.onePercentSteps ? onePercentBit : 0) | (m.fivePercentSteps ? fivePercentBit : 0));
    std::uint8_t modes = 0;
    modes |= m.lineArt ? lineArtBit : 0;
    modes |= m.halftone ? halftoneBit : 0;
    modes |= m.multiBit ? multiBitBit : 0;
    modes |= m.color ? colorBit : 0;
    modes |= m.transparentOnly ? transparentOnlyBit : 0;
    modes |= m.onePassColor ? onePassBit : 0;
    data[modesOffset] = char(modes);
    data[halftoneOffset] =
        char((m.halftonePatterns & halftoneCountMask) | (m.canDownloadHalftone ? halftoneDownloadBit : 0));
    data[movementOffset] =
        char(sensorMovementBit | (m.canAdf ? canAdfBit : 0) | inchUnitsBit | pixelUnitsBit);
    data[bedSizeOffset] = char(m_transparencyAdapterOn ? m.adapterBedSize : m.bedSize);
    data[settingsOffset] =
        char((m.exposureSettings & nibbleMask) | ((m.contrastSettings & nibbleMask) << nibbleShift));
    data[modelCodeOffset] = char(m.modelCode);
    data[accessoriesOffset] =
        char((m_transparencyAdapter ? adapterFittedBit : 0) | (m_transparencyAdapterOn ? adapterOnBit : 0));
    data[expandedResolutionOffset] = char(m.expandedResolution ? 1 : 0);
    data[toneOffset] = char((m.shadowHighlight ? shadowHighlightBit : 0) | (m.midtone ? midtoneBit : 0));
    data[lookupOffset] =
        char((m.lookupTables & nibbleMask) | ((m.gammaRange & gammaRangeMask) << gammaRangeShift));
    // A one-pass scanner reads colour in one pass only.
    data[sequencingOffset] =
        char((m.colorSequencing & sequencingMask) | (m.onePassColor ? cannotThreePassBit : 0));
    data[modeSelectOneOffset] = char(m.modeSelectOne ? 1 : 0);
    data[expandedContrastOffset] = char(m.expandedContrast);
    data[expandedExposureOffset] = char(m.expandedExposure);
    data[bitDepthsOffset] = char(m.extraBitDepths & nibbleMask);
    data[adjustmentsOffset] =
        char((m.offsetOption ? offsetOptionBit : 0) | (m.canDisableGamma ? disableGammaBit : 0) |
             (m.canDisableRecalibration ? disableRecalibrationBit : 0));
    return data;
}
