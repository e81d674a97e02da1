/*
 * Brings up a scanner driver for one SCSI target. initForTarget reads the INQUIRY answer, hands
 * its product text to presetScannerType for limits, resolutions, bed and mode table, and then
 * builds what depends on them: scan window, option controller and first mode. requestSenseFor and
 * checkReady work through the scsi object made there, so they need a successful initForTarget
 * first. The list given to the constructor is passed on to the parts and written to as they are
 * destroyed, so it must outlive the controller.
 */
#include "TestScanController.h"

#include "RecordingOptionController.h"
#include "platform/app/AlertPanel.h"
#include "platform/app/Application.h"

#include <array>
#include <cstdint>

namespace {

constexpr int inquiryLength = 36;
constexpr int vendorOffset = 8;
constexpr int vendorLength = 8;
constexpr int productOffset = 16;
constexpr int productLength = 16;

constexpr int senseLength = 18;
constexpr int senseKeyByte = 2;
// The upper four bits of sense byte 2 are not part of the key: 0x21 & 0x0F gives 0x1, a recovered
// error.
constexpr int senseKeyMask = 0x0F;
constexpr int senseCodeByte = 12;
constexpr int senseQualifierByte = 13;
constexpr int recoveredError = 0x1;

constexpr int lineArtCode = 0;
constexpr int grayCode = 2;
constexpr int colorCode = 5;
constexpr int lineArtBits = 1;
constexpr int grayBits = 8;
constexpr int colorBits = 24;

// The SCSI object, telling when it goes.
class TestSCSIScanner : public SCSIScannerGeneral {
public:
    explicit TestSCSIScanner(QStringList* destructions) : m_destructions(destructions) {}
    ~TestSCSIScanner() override
    {
        if (m_destructions)
            m_destructions->append(QStringLiteral("scsi"));
    }

private:
    QStringList* m_destructions;
};

// INQUIRY fields are padded with blanks and have no terminating zero, hence the explicit length
// and the trimming.
QString inquiryText(const std::array<std::uint8_t, inquiryLength>& data, int offset, int length)
{
    return QString::fromLatin1(reinterpret_cast<const char*>(data.data()) + offset, length).trimmed();
}

} // namespace

TestScanController::TestScanController(QStringList* destructions) : m_destructions(destructions) {}

TestScanController::~TestScanController() = default;

bool TestScanController::initForTarget(quint8 target)
{
    if (!GeneralScanController::initForTarget(target))
        return false;
    scsi = std::make_unique<TestSCSIScanner>(m_destructions);
    if (!scsi->init() || scsi->setTargetAndLun(target, 0) < 0)
        return false;
    // requestSenseFor passes a buffer of exactly senseLength bytes, so the two must stay equal.
    scsi->setSenseBufferLenght(senseLength);
    std::array<std::uint8_t, inquiryLength> data{};
    scsi->setInquiryBufferLenght(inquiryLength);
    if (scsi->inquiry(data.data()) != statusGood)
        return false;
    m_vendor = inquiryText(data, vendorOffset, vendorLength);
    m_product = inquiryText(data, productOffset, productLength);
    // An unknown product fails here, with vendor, product and scsi already set.
    if (!presetScannerType(m_product))
        return false;

    // maxScanSize comes from presetScannerType, so this cannot move above it.
    m_scanWindowRect = QRectF(QPointF(0.0, 0.0), maxScanSize);
    auto options = std::make_unique<RecordingOptionController>(m_destructions);
    // Taken before the move, which leaves the local pointer empty.
    m_options = options.get();
    optionController = std::move(options);
    setScanMode(0);
    return true;
}

// Matches the start of the name, case-sensitively; an unknown name returns false and changes
// nothing.
bool TestScanController::presetScannerType(const QString& product)
{
    if (product.startsWith(QLatin1String("FIXED"))) {
        m_minResolution = 75;
        m_maxResolution = 600;
        m_customResolution = false;
        m_resolutions = QList<int>{75, 150, 300, 600};
    } else if (product.startsWith(QLatin1String("CUSTOM"))) {
        m_minResolution = 10;
        m_maxResolution = 1200;
        m_customResolution = true;
        m_resolutions = QList<int>{100, 200, 300};
    } else if (product.startsWith(QLatin1String("PLAIN"))) {
        m_minResolution = 50;
        m_maxResolution = 600;
        m_customResolution = false;
        // No list at all, which callers can tell from an empty one.
        m_resolutions.reset();
    } else {
        return false;
    }
    maxScanSize = QSizeF(bedWidth, bedHeight);
    // Names and codes pair up by index: mode 2 is "Color" with code 5.
    setModeTable({QStringLiteral("Line Art"), QStringLiteral("Grayscale"), QStringLiteral("Color")},
                 {lineArtCode, grayCode, colorCode}, 3);
    return true;
}

// Goes from mode index to code to depth: mode 1 has code 2 and so 8 bits. Other codes give 0.
int TestScanController::bitsPerPixel() const
{
    switch (scanModeCodeFor(m_scanMode)) {
    case lineArtCode:
        return lineArtBits;
    case grayCode:
        return grayBits;
    case colorCode:
        return colorBits;
    default:
        return 0;
    }
}

bool TestScanController::requestSenseFor(const QString& command)
{
    std::array<std::uint8_t, senseLength> sense{};
    // Without sense data there is nothing to show, so the command counts as failed and no panel
    // appears.
    if (scsi->requestSense(sense.data()) != statusGood)
        return false;
    const quint8 key = sense[senseKeyByte] & senseKeyMask;
    qWarning("Sense Error in %s", qPrintable(command));
    AlertPanel::run(Application::processName(),
                    getSenseKeyStringFor(key) + QStringLiteral(": ") +
                        getSenseCodeStringFor(sense[senseCodeByte], sense[senseQualifierByte]),
                    QString());
    return key == recoveredError;
}

bool TestScanController::checkReady()
{
    return testReturnValueFor(scsi->testUnitReady(), QStringLiteral("testUnitReady"));
}

// Stores the three as given, so count may differ from the lengths of the lists.
void TestScanController::setModeTable(const QStringList& names, const std::vector<int>& codes, int count)
{
    m_scanModeNames = names;
    scanModeValue = codes;
    scanModeCount = count;
}
