#include "drivers/krenn/KrennScanController.h"

#include "drivers/krenn/KrennModelTable.h"
#include "drivers/krenn/KrennResources.h"
#include "drivers/krenn/KrennSwitches.h"
#include "drivers/krenn/SCSIKrennScanner.h"
#include "platform/app/AlertPanel.h"

#include <QtDebug>
#include <algorithm>

namespace {

using I = KrennInquiry;

// Names are cut at the first two blanks or control characters in a row, and after 15 characters.
constexpr std::uint8_t lastBlankCode = 0x20;
constexpr int longestScannerName = 15;

// Upper-case product prefixes of the models that scan only with the preview flag and have no
// usable buffer status command.
const QString vistaPrefix = QStringLiteral("VISTA");
const QString vistaS6ePrefix = QStringLiteral("VISTA-S6E");
const QString s6ePrefix = QStringLiteral("UMAX S-6E");

} // namespace

KrennScanController::KrennScanController() = default;

KrennScanController::~KrennScanController() = default;

SCSIKrennScanner* KrennScanController::krennScsi() const
{
    return static_cast<SCSIKrennScanner*>(scsi.get());
}

void KrennScanController::refuse(const QString& message)
{
    AlertPanel::run(KrennResources::localizedString(QStringLiteral("Error")),
                    AlertPanel::formatMessage(KrennResources::localizedString(message), {scsiTarget}));
}

bool KrennScanController::initForTarget(quint8 target)
{
    if (!GeneralScanController::initForTarget(target))
        return false;
    auto krenn = std::make_unique<SCSIKrennScanner>();
    if (!krenn->init()) {
        qWarning("Can't allocate SCSI controller");
        return false;
    }
    scsi = std::move(krenn);
    if (scsi->setTargetAndLun(target, 0) < 0) {
        qWarning("Can't access target %d", int(target));
        return false;
    }

    const int received = krennScsi()->inquiryLenght(inquiryBuffer.data(), KrennInquiry::length);
    inquiryBuffer.keepReceived(received);
    const QByteArray prefix = KrennSwitches::vendorPrefix().toLatin1();
    if (received <= 0 || !inquiryBuffer.text(I::vendor_id).startsWith(prefix)) {
        refuse(QStringLiteral("Scanner vendor at target %d not supportet !"));
        return false;
    }

    inquiryBuffer.cutText(I::vendor_id, int(prefix.size()));
    const std::uint8_t* product = inquiryBuffer.data() + I::product_id.offset;
    int cut = longestScannerName;
    for (int i = 0; i < longestScannerName; ++i) {
        if (product[i] <= lastBlankCode && product[i + 1] <= lastBlankCode) {
            cut = i;
            break;
        }
    }
    inquiryBuffer.cutText(I::product_id, cut);
    useTransAdapt = false;
    isNewScanner = received >= KrennInquiry::length;

    if (!presetScannerType(scannerName())) {
        refuse(QStringLiteral("Scanner type not supportet !"));
        return false;
    }

    resolutionX = defaultResolution;
    resolutionY = defaultResolution;
    m_scanMode = 0;
    m_scanWindowRect = QRectF(QPointF(0.0, 0.0), maxScanSize);

    // A scanner that is not ready yet is reported, and used all the same.
    testReturnValueFor(scsi->testUnitReady(), QStringLiteral("Init"));

    delayTimeMS = KrennSwitches::lampBackDelay();
    return true;
}

bool KrennScanController::presetScannerType(const QString& product)
{
    canDoGetStatus = false;
    if (KrennSwitches::newLikeOld())
        isNewScanner = false;
    if (KrennSwitches::usePreviewMode())
        shouldUsePreviewMode = true;

    if (!isNewScanner) {
        const int model = KrennModelTable::modelFor(product);
        if (model == 0) {
            qWarning("Scanner Type %s at target %d not supported", qPrintable(product), scsiTarget);
            return false;
        }
        scannerType = model;
        fillInquiryBufferFor(model);
    } else {
        scannerType = KrennModelTable::fullInquiryModel;
        const QString upper = product.toUpper();
        const bool s6e = upper.startsWith(s6ePrefix);
        if (!upper.startsWith(vistaPrefix) && !s6e && !KrennSwitches::dontUseGetStatus())
            canDoGetStatus = true;
        if (upper.startsWith(vistaS6ePrefix) || s6e)
            shouldUsePreviewMode = true;
    }

    // The window parameter block has room for one descriptor of at most 68 bytes; a scanner
    // asking for more cannot be driven.
    const int descriptor = inquiryBuffer.get(I::win_descriptor_len);
    if (descriptor > largestWindowDescriptor) {
        qWarning("Window descriptor of %d bytes at target %d not supported", descriptor, scsiTarget);
        return false;
    }

    m_minResolution = minimumResolution;
    m_maxResolution = hundred * std::min(inquiryBuffer.get(I::max_xres), inquiryBuffer.get(I::max_yres));
    maxScanSize = QSizeF(double(inquiryBuffer.get(I::max_width)) / hundred,
                         double(inquiryBuffer.get(I::max_height)) / hundred);
    winDescriptorLenght = descriptor;

    struct Mode {
        I::Bits bit;
        const char* name;
        int code;
    };
    static const Mode modes[] = {
        {I::lineart_mode, "Line Art", lineArtCode},
        {I::halftone_mode, "Dither", ditherCode},
        {I::gray_mode, "Grayscale", grayscaleCode},
        {I::color_mode, "Color", colorCode},
    };
    m_scanModeNames.clear();
    scanModeValue.clear();
    for (const Mode& mode : modes) {
        if (inquiryBuffer.get(mode.bit)) {
            m_scanModeNames.append(KrennResources::localizedString(QLatin1String(mode.name)));
            scanModeValue.push_back(mode.code);
        }
    }
    scanModeCount = int(scanModeValue.size());
    return true;
}

void KrennScanController::fillInquiryBufferFor(int model)
{
    KrennModelTable::fillInquiry(inquiryBuffer, model);
}

QString KrennScanController::vendorName() const
{
    return QString::fromLatin1(inquiryBuffer.text(I::vendor_id));
}

QString KrennScanController::scannerName() const
{
    return QString::fromLatin1(inquiryBuffer.text(I::product_id));
}

int KrennScanController::getCalcResolution() const
{
    const int optical = hundred * inquiryBuffer.get(I::max_optical_res);
    return resolutionX <= optical ? optical : hundred * inquiryBuffer.get(I::max_xres);
}

int KrennScanController::convertPosValueToScanner(float inches) const
{
    int value = int(double(inches) * positionUnitsPerInch + 0.5);
    const int base = getCalcResolution();
    // A scanner reporting no resolution gets unrounded positions rather than a division by zero.
    const int step = base > 0 ? positionUnitsPerInch / base : 1;
    if (step > 1)
        value = value / step * step;
    return value;
}
