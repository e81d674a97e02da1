/*
 * Identifies the scanner at a target and fills the vendor and product names the accessors return.
 * The base class must accept the target first; then either fixed names are used or a SCSI device
 * is queried.
 */
#include "tests/shell/testdriver/TestScanController.h"

#include <array>
#include <cstdint>

namespace {
constexpr quint8 imageFileTarget = 42;
constexpr int inquiryLength = 36;
constexpr int vendorOffset = 8;
constexpr int vendorLength = 8;
constexpr int productOffset = 16;
constexpr int productLength = 16;
} // namespace

bool TestScanController::initForTarget(quint8 target)
{
    if (!GeneralScanController::initForTarget(target))
        return false;
    if (target == imageFileTarget) {
        m_vendor = QStringLiteral("xld");
        m_product = QStringLiteral("Dummy_Scanner");
        return true;
    }
    auto device = std::make_unique<SCSIScannerGeneral>();
    // Standard inquiry data holds the vendor in bytes 8 to 15 and the product in bytes 16 to 31,
    // padded with spaces, hence trimmed().
    std::array<std::uint8_t, inquiryLength> data{};
    device->setInquiryBufferLenght(inquiryLength);
    if (!device->init() || device->setTargetAndLun(target, 0) < 0 ||
        device->inquiry(data.data()) != statusGood)
        return false;
    const char* bytes = reinterpret_cast<const char*>(data.data());
    m_vendor = QString::fromLatin1(bytes + vendorOffset, vendorLength).trimmed();
    m_product = QString::fromLatin1(bytes + productOffset, productLength).trimmed();
    if (m_product.startsWith(QLatin1String("Unsupported")))
        return false;
    // The device is kept only once accepted; on a refusal it is destroyed on return.
    scsi = std::move(device);
    return true;
}
