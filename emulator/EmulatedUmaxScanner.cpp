#include "emulator/EmulatedUmaxScanner.h"

#include "emulator/BusFileValue.h"

namespace {

const QString vendorUmax = QStringLiteral("UMAX");
const QString modelKey = QStringLiteral("Model");
const QString adapterKey = QStringLiteral("TransparencyAdapter");
constexpr int modelNameLength = 16;

// Byte 1: what is fitted.
constexpr std::uint8_t adapterFittedBit = 0x02;
constexpr std::uint8_t lampOnBit = 0x04;
constexpr int cbhsShift = 3;
constexpr std::uint8_t cbhsMask = 0x03;

// Byte 36.
constexpr int featuresOffset = 36;
constexpr std::uint8_t qualityCalibrationBit = 0x01;
constexpr std::uint8_t fastPreviewBit = 0x02;
// Bytes 40-53: speed codes (line art and grey minimum, line art, grey, red, green, blue).
constexpr int speedCodesOffset = 40;
constexpr std::uint8_t speedCodes[] = {1, 1, 1, 1, 4, 4, 3, 3, 2, 2, 2, 2, 2, 2};
static_assert(sizeof speedCodes == 14);

// Byte 96: modes and colour passes.
constexpr int modesOffset = 96;
constexpr std::uint8_t threePassBit = 0x01;
constexpr std::uint8_t singlePassBit = 0x02;
constexpr std::uint8_t lineArtBit = 0x04;
constexpr std::uint8_t halftoneBit = 0x08;
constexpr std::uint8_t grayBit = 0x10;
constexpr std::uint8_t colorBit = 0x20;
constexpr std::uint8_t canTransAdaptBit = 0x40;
constexpr std::uint8_t canAdfBit = 0x80;
// Byte 97: image options.
constexpr int optionsOffset = 97;
constexpr std::uint8_t doubleResolutionBit = 0x01;
constexpr std::uint8_t reverseImageBit = 0x04;
constexpr std::uint8_t reverseImageByModeBit = 0x08;
// Bytes 102 and 104: 8-bit gamma tables in and out.
constexpr int gammaInputOffset = 102;
constexpr int gammaOutputOffset = 104;
constexpr std::uint8_t gamma8BitBit = 0x01;
// Byte 105: halftone download of 8 x 8.
constexpr int halftoneDownloadOffset = 105;
constexpr std::uint8_t halftoneDownload = 0x80 | 8;
// Byte 106: the 2x2, 4x4, 6x6, 8x8 and 12x12 patterns.
constexpr int halftonePatternsOffset = 106;
constexpr std::uint8_t halftonePatterns = 0x2F;
constexpr int colorOrderingOffset = 109;
constexpr std::uint8_t colorOrdering = 1;
constexpr int maxMemoryOffset = 110;
constexpr int opticalResolutionOffset = 115;
constexpr int xResolutionOffset = 116;
constexpr int yResolutionOffset = 117;
constexpr int bedWidthOffset = 118;
constexpr int bedHeightOffset = 120;
constexpr int adapterXOffset = 122;
constexpr int adapterYOffset = 124;
constexpr int adapterWidthOffset = 126;
constexpr int adapterHeightOffset = 128;
constexpr int lampWarmUpOffset = 145;
constexpr int descriptorLengthOffset = 146;

void put16(QByteArray& data, int offset, std::uint16_t value)
{
    data[offset] = char(value >> 8);
    data[offset + 1] = char(value & 0xFF);
}

void put32(QByteArray& data, int offset, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        data[offset + i] = char((value >> (24 - 8 * i)) & 0xFF);
}

} // namespace

EmulatedUmaxScanner::EmulatedUmaxScanner()
    : EmulatedDevice(peripheralTypeScanner), m_model(&UmaxScannerModel::defaultModel())
{
    setIdentification(vendorUmax, QLatin1String(m_model->product), QLatin1String(m_model->revision));
}

bool EmulatedUmaxScanner::configure(const QVariantMap& description, const QString& folder, QString* reason)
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
        m_model = UmaxScannerModel::named(name);
        if (!m_model) {
            *reason = QStringLiteral("Model: unknown model \"%1\" (known: %2)")
                          .arg(name, UmaxScannerModel::names().join(QStringLiteral(", ")));
            return false;
        }
    }
    if (description.contains(adapterKey)) {
        if (!BusFileValue::toBool(description.value(adapterKey), &m_transparencyAdapter, &why)) {
            *reason = adapterKey + QStringLiteral(": ") + why;
            return false;
        }
        if (m_transparencyAdapter && !m_model->canTransAdapt) {
            *reason =
                adapterKey + QStringLiteral(": the %1 takes no transparency adapter").arg(m_model->product);
            return false;
        }
    }
    // The model names the scanner unless the bus file says otherwise.
    setIdentification(
        description.contains(QStringLiteral("Vendor")) ? vendor() : vendorUmax,
        description.contains(QStringLiteral("Product")) ? product() : QLatin1String(m_model->product),
        description.contains(QStringLiteral("Revision")) ? revision() : QLatin1String(m_model->revision));
    return true;
}

QStringList EmulatedUmaxScanner::configurationKeys() const
{
    return EmulatedDevice::configurationKeys() << modelKey << adapterKey;
}

QByteArray EmulatedUmaxScanner::inquiryData() const
{
    const UmaxScannerModel& m = *m_model;
    QByteArray data = EmulatedDevice::inquiryData();
    std::uint8_t fitted = lampOnBit | std::uint8_t((m.cbhs & cbhsMask) << cbhsShift);
    if (m_transparencyAdapter)
        fitted |= adapterFittedBit;
    data[1] = char(std::uint8_t(data[1]) | fitted);
    if (m.inquiryLength <= data.size())
        return data;
    data.append(QByteArray(m.inquiryLength - data.size(), '\0'));
    // The older records end before the capability part, which their driver supplies itself.
    if (!m.hasFullInquiry())
        return data;

    data[featuresOffset] = char(qualityCalibrationBit | fastPreviewBit);
    for (std::size_t i = 0; i < sizeof speedCodes; ++i)
        data[speedCodesOffset + int(i)] = char(speedCodes[i]);

    std::uint8_t modes = 0;
    modes |= m.threePassColor ? threePassBit : 0;
    modes |= m.singlePassColor ? singlePassBit : 0;
    modes |= m.lineArt ? lineArtBit : 0;
    modes |= m.halftone ? halftoneBit : 0;
    modes |= m.gray ? grayBit : 0;
    modes |= m.color ? colorBit : 0;
    modes |= m.canTransAdapt ? canTransAdaptBit : 0;
    modes |= m.canAdf ? canAdfBit : 0;
    data[modesOffset] = char(modes);

    std::uint8_t options = 0;
    options |= m.maxXResolution >= 2 * m.opticalResolution ? doubleResolutionBit : 0;
    options |= m.reverseImage ? reverseImageBit : 0;
    options |= m.reverseImageByMode ? reverseImageByModeBit : 0;
    data[optionsOffset] = char(options);

    data[gammaInputOffset] = char(gamma8BitBit);
    data[gammaOutputOffset] = char(gamma8BitBit);
    data[halftoneDownloadOffset] = char(halftoneDownload);
    data[halftonePatternsOffset] = char(halftonePatterns);
    data[colorOrderingOffset] = char(colorOrdering);
    put32(data, maxMemoryOffset, m.maxMemory);
    data[opticalResolutionOffset] = char(m.opticalResolution);
    data[xResolutionOffset] = char(m.maxXResolution);
    data[yResolutionOffset] = char(m.maxYResolution);
    put16(data, bedWidthOffset, m.bedWidth);
    put16(data, bedHeightOffset, m.bedHeight);
    put16(data, adapterXOffset, m.adapterX);
    put16(data, adapterYOffset, m.adapterY);
    put16(data, adapterWidthOffset, m.adapterWidth);
    put16(data, adapterHeightOffset, m.adapterHeight);
    data[lampWarmUpOffset] = char(m.lampWarmUpSeconds);
    put16(data, descriptorLengthOffset, m.windowDescriptorLength);
    return data;
}
