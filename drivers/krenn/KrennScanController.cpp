/*
 * Drives one SCSI scanner from identification to finished picture. initForTarget() reads the
 * inquiry record, completes it from a model table or by correction, and derives modes, resolutions
 * and bed size from it; later geometry comes from the same record. scan() works out the picture
 * size first, because the image, the line sorter and the block size all read the scanWdt, scanHgt
 * and scanBpr it leaves behind. It then runs one pass, or three for colour planes, each with its
 * own window and data loop. Failures go through testReturnValueFor() and the noted failure reason.
 */
#include "drivers/krenn/KrennScanController.h"

#include "drivers/krenn/KrennBytes.h"
#include "drivers/krenn/KrennLineSorter.h"
#include "drivers/krenn/KrennModelTable.h"
#include "drivers/krenn/KrennOptionController.h"
#include "drivers/krenn/KrennResources.h"
#include "drivers/krenn/KrennSwitches.h"
#include "drivers/krenn/SCSIKrennScanner.h"
#include "platform/app/AlertPanel.h"
#include "platform/app/Application.h"
#include "platform/image/BitmapImageRep.h"
#include "platform/image/ColorSpaceNames.h"

#include <QScopeGuard>
#include <QtDebug>
#include <algorithm>
#include <array>
#include <climits>
#include <cmath>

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

// The window parameter block: an 8-byte header, then the descriptors.
constexpr int headerLength = 8;
constexpr int descriptorLengthByte = 7;
constexpr int windowIdByte = 8;
constexpr int xResolutionByte = 10;
constexpr int yResolutionByte = 12;
constexpr int leftByte = 14;
constexpr int topByte = 18;
constexpr int widthByte = 22;
constexpr int heightByte = 26;
constexpr int compositionByte = 33;
constexpr int bitsPerPixelByte = 34;
constexpr int halftoneByte = 35;
constexpr int paddingByte = 37;
constexpr int fixedOneByte = 48;
constexpr int colorSelectionByte = 49;
constexpr int lineArrangementByte = 65;
constexpr int lastFlagsByte = 66;
constexpr int halftonePattern = 0x0003;
constexpr std::uint8_t paddingType = 0x03;
constexpr std::uint8_t lastFlags = 0x01;
// Line order: byte 65 bit 5 says the driver arranges the lines; byte 66 bits 0-4 the ordering.
constexpr std::uint8_t lineArrangementByDriver = 0x20;
constexpr std::uint8_t colorOrderingMask = 0x1F;
constexpr int colorPasses = 3;
// One-pass colour: three descriptors of at most 68 bytes behind the header.
constexpr int largestBlock = headerLength + colorPasses * KrennScanController::largestWindowDescriptor;
// setParameterToBuffer() refuses a shorter block and leaves it untouched, so a smaller array would
// silently drop the options from the window.
static_assert(largestBlock >= KrennOptionController::minimumBlock);

// The Astra 600S's record (additional length 0x8F, 148 bytes) says pixel order; the scanner
// sends line order with its CCD's colour rows 8 lines (of 300 dpi) apart, green leading, in its
// own arrangement.
const QString astra600S = QStringLiteral("Astra 600S");
constexpr int astra600SAdditionalLength = 0x8F;
constexpr int astra600SLineDistance = 8;
constexpr int astra600SArrangement = 32;

constexpr int selectRed = 0x80;
constexpr int selectGreen = 0x40;
constexpr int selectBlue = 0x20;

// Buffer status: 12 bytes, bytes 9-11 the bytes ready.
constexpr int bufferStatusLenght = 12;
constexpr int bytesReadyByte = 9;
constexpr int smallestTransfer = 8192;
constexpr int maxEmptyPolls = 199;
constexpr int emptyPollsAtEnd = 10;
constexpr int maxProgressSteps = 40;

// Readiness: REQUEST SENSE every 0.1 s, at most 200 times.
constexpr int readyPolls = 200;
constexpr int readyPollMS = 100;
constexpr int senseLengthByte = 7;
constexpr int infoByte0 = 3;

// Sense data.
constexpr int senseKeyByte = 2;
constexpr std::uint8_t senseKeyMask = 0x0F;
constexpr std::uint8_t unitAttention = 0x06;
constexpr std::uint8_t notReady = 0x02;
// A sense report's follow-up TEST UNIT READY may fail again; reports nest at most this deep.
constexpr int deepestSenseReport = 1;

constexpr double pointsPerInch = 72.0;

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

// Returns false as soon as a step fails; the later steps rely on what the earlier ones stored. The
// record has to be read and its names cut before presetScannerType() looks the product up, and
// that has to come before the plausibility check and the initial scan window, which use the values
// it derives.
bool KrennScanController::initForTarget(quint8 target)
{
    if (!GeneralScanController::initForTarget(target))
        return false;
    auto krenn = std::make_unique<SCSIKrennScanner>();
    if (!krenn->init()) {
        qWarning("Can't allocate SCSI controller");
        return false;
    }
    // Both handlers hold this controller's address, so the SCSI object must not outlive it. They
    // are in place before the INQUIRY below is sent.
    krenn->setSleeper([this](int milliseconds) { sleepMS(milliseconds); });
    krenn->setResetHandler([this](std::uint8_t opcode) { scannerWasReset(opcode); });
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
    // The loop looks one byte ahead, so a single blank inside a name is kept: "Astra 600S"
    // followed by blanks is cut at index 10, where two blanks meet, not at index 5. The exact cut
    // matters because correctInquiry() compares the whole name.
    int cut = longestScannerName;
    for (int i = 0; i < longestScannerName; ++i) {
        if (product[i] <= lastBlankCode && product[i + 1] <= lastBlankCode) {
            cut = i;
            break;
        }
    }
    inquiryBuffer.cutText(I::product_id, cut);
    useTransAdapt = false;
    // A complete record lets the scanner describe itself; a shorter one leaves isNewScanner false,
    // and presetScannerType() then fills the record from the model table.
    isNewScanner = received >= KrennInquiry::length;
    if (isNewScanner)
        readLongerInquiry();

    if (!presetScannerType(scannerName())) {
        refuse(QStringLiteral("Scanner type not supportet !"));
        return false;
    }
    if (const QString impossible = impossibleRecordField(); !impossible.isEmpty()) {
        qWarning("Scanner at target %d reports an impossible %s", scsiTarget, qPrintable(impossible));
        AlertPanel::runInformative(
            KrennResources::localizedString(QStringLiteral("Error")),
            AlertPanel::formatMessage(KrennResources::localizedString(QStringLiteral(
                                          "Scanner at target %d reports data that cannot be right !")),
                                      {scsiTarget}),
            impossible);
        return false;
    }

    // A fitted feeder loads and unloads its sheets through OBJECT POSITION.
    has_adf = inquiryBuffer.get(I::has_adf) != 0;
    adf_can_do_load = has_adf;
    adf_can_do_unload = has_adf;
    m_useADF = false;

    resolutionX = defaultResolution;
    resolutionY = defaultResolution;
    m_scanMode = 0;
    m_scanWindowRect = QRectF(QPointF(0.0, 0.0), maxScanSize);

    // A lamp still warming up is waited for; a scanner not ready for another reason, or for too
    // long, is reported, and used all the same.
    waitForUnitReady(QStringLiteral("Init"));

    // The option controller works on the address of inquiryBuffer, so the record must stay in
    // place as long as that controller exists. It becomes optionController only after it has
    // accepted the record.
    auto options = std::make_unique<KrennOptionController>();
    if (!options->initForInquiryBufferFromControl(&inquiryBuffer, this))
        return false;
    optionController = std::move(options);
    optionController->setScanMode(scanModeCodeFor(0));

    delayTimeMS = KrennSwitches::lampBackDelay();
    return true;
}

// Chooses where the scanner's properties come from and derives the limits of a scan from them. An
// older scanner must be in the model table, or it is refused; a newer one is taken at its own word
// apart from correctInquiry(). Both ways end with a filled record, so the code after the branch
// need not know which was taken.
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
        // canDoGetStatus decides in scan() whether the data is read by polling the buffer status
        // or in blocks of a size worked out beforehand.
        if (!upper.startsWith(vistaPrefix) && !s6e && !KrennSwitches::dontUseGetStatus())
            canDoGetStatus = true;
        if (upper.startsWith(vistaS6ePrefix) || s6e)
            shouldUsePreviewMode = true;
        correctInquiry(product);
    }

    // The window parameter block has room for one descriptor of at most 68 bytes; a scanner
    // asking for more cannot be driven.
    const int descriptor = inquiryBuffer.get(I::win_descriptor_len);
    // setParameter() lays up to three descriptors of this length into an array of fixed size; this
    // limit keeps them inside it.
    if (descriptor > largestWindowDescriptor) {
        qWarning("Window descriptor of %d bytes at target %d not supported", descriptor, scsiTarget);
        return false;
    }

    m_minResolution = minimumResolution;
    // The record counts resolutions in hundreds of dpi and lengths in hundredths of an inch. One
    // limit serves both directions, so the smaller counts: 6 and 12 give 600 dpi. A width of 850
    // gives 8.5 inches.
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
    // The two lists are filled together and share their index, which is what m_scanMode holds. A
    // scanner offering just grayscale and colour has Grayscale at 0 and Color at 1. Clearing first
    // keeps a second call from doubling the entries.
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

// Fetches the part of the record behind the standard length, when the scanner announces one. The
// first record supplies the announced length, so it must have been read already.
void KrennScanController::readLongerInquiry()
{
    const int announced = inquiryBuffer.announcedLength();
    if (announced <= KrennInquiry::length)
        return;
    KrennInquiry longer;
    const int received = krennScsi()->inquiryLenght(longer.data(), announced);
    // Without it the first record stands.
    if (received <= KrennInquiry::length)
        return;
    longer.keepReceived(received);
    // Just the tail is taken over: the start of the record already holds the vendor and product
    // names as cut by initForTarget(), and copying it would bring the uncut ones back.
    std::copy(longer.data() + KrennInquiry::length, longer.data() + KrennInquiry::extendedLength,
              inquiryBuffer.data() + KrennInquiry::length);
}

// Replaces three fields of a record that matches both the name and the additional length; other
// records stay as sent. The new ordering values reach setParameter() and the line sorter through
// the record, so neither needs to know the model.
void KrennScanController::correctInquiry(const QString& product)
{
    if (product == astra600S && inquiryBuffer.get(I::add_lenght) == astra600SAdditionalLength) {
        inquiryBuffer.set(I::color_ordering, I::lineDistanceOrdering);
        inquiryBuffer.set(I::fb_line_arrangement, astra600SArrangement);
        inquiryBuffer.set(I::ccd_line_distance, astra600SLineDistance);
    }
}

QString KrennScanController::impossibleRecordField() const
{
    // Every value a scan divides by or sizes with: a resolution of 0 or an empty bed cannot come
    // from a working scanner, and a descriptor shorter than the standard window descriptor has
    // no room for the geometry and the mode.
    const int xres = inquiryBuffer.get(I::max_xres);
    const int yres = inquiryBuffer.get(I::max_yres);
    const int width = inquiryBuffer.get(I::max_width);
    const int height = inquiryBuffer.get(I::max_height);
    auto text = [](const char* format, int value) {
        return AlertPanel::formatMessage(KrennResources::localizedString(QLatin1String(format)), {value});
    };
    if (xres <= 0)
        return text("largest x resolution: %d dpi", hundred * xres);
    if (yres <= 0)
        return text("largest y resolution: %d dpi", hundred * yres);
    if (width <= 0)
        return text("bed width: %d/100 inch", width);
    if (height <= 0)
        return text("bed height: %d/100 inch", height);
    // This length and the mode count below are set by presetScannerType(), not read from the
    // record here, so that method has to run first.
    if (winDescriptorLenght < shortestWindowDescriptor)
        return text("window descriptor length: %d bytes", winDescriptorLenght);
    if (scanModeCount <= 0)
        return KrennResources::localizedString(QStringLiteral("scan modes: none"));
    return {};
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

// The resolution the scanner counts its pixels at, before it drops some. With an optical
// resolution of 600 dpi and a largest of 1200, a request for 300 gives 600 and one for 800 gives
// 1200. Lines use getCalcResolutionY(), whose upper value comes from the y direction.
int KrennScanController::getCalcResolution() const
{
    const int optical = hundred * inquiryBuffer.get(I::max_optical_res);
    return resolutionX <= optical ? optical : hundred * inquiryBuffer.get(I::max_xres);
}

int KrennScanController::getCalcResolutionY() const
{
    const int optical = hundred * inquiryBuffer.get(I::max_optical_res);
    return resolutionY <= optical ? optical : hundred * inquiryBuffer.get(I::max_yres);
}

// Rounds to the nearest unit, then down to a whole pixel at the base resolution, so that an edge
// does not fall between two pixels. If an inch had 1200 units, a base of 300 would give steps of
// 4, and 1203 would become 1200. A base finer than the units gives a step of 0 and leaves the
// value as it is.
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

int KrennScanController::modeCode() const
{
    return scanModeCodeFor(m_scanMode);
}

bool KrennScanController::isSinglePassColor() const
{
    return modeCode() == colorCode && inquiryBuffer.get(I::single_pass_color);
}

// The base class is called first because modeCode() must already see the new mode. Colour starts
// with red selected, which scan() moves on for the later planes; the other modes select no colour.
void KrennScanController::setScanMode(int mode)
{
    GeneralScanController::setScanMode(mode);
    selectColor = modeCode() == colorCode ? selectRed : 0;
}

int KrennScanController::bitsPerPixel() const
{
    switch (modeCode()) {
    case grayscaleCode:
        return 8;
    case colorCode:
        return 24;
    default:
        return 1;
    }
}

KrennOptionController* KrennScanController::krennOptions() const
{
    return static_cast<KrennOptionController*>(optionController.get());
}

QObject* KrennScanController::optionPanelController() const
{
    return optionController.get();
}

// maxScanSize is changed first, so that the area is set again under the limits of the new bed. The
// area goes in as a copy because the base class takes a reference it may change.
void KrennScanController::setTransAdapt(bool use)
{
    useTransAdapt = use;
    if (use)
        maxScanSize = QSizeF(double(inquiryBuffer.get(I::ta_max_width)) / hundred,
                             double(inquiryBuffer.get(I::ta_max_height)) / hundred);
    else
        maxScanSize = QSizeF(double(inquiryBuffer.get(I::max_width)) / hundred,
                             double(inquiryBuffer.get(I::max_height)) / hundred);
    // The scan area stays on the new bed: the flatbed's whole bed is larger than the adapter's
    // area, and a window beyond it is refused by the scanner.
    QRectF area = m_scanWindowRect;
    GeneralScanController::setScanWindowRect(area);
}

void KrennScanController::setScanWindowRect(QRectF& rect)
{
    GeneralScanController::setScanWindowRect(rect);
}

// Builds the window for the current pass and sends it. The first descriptor is completed with
// geometry, mode and options before it serves as the pattern for the other colours; copying it
// earlier would leave the second and third windows without the options.
bool KrennScanController::setParameter()
{
    std::array<std::uint8_t, largestBlock> block{};
    const int length = winDescriptorLenght;
    const int code = modeCode();
    const QRectF area = scanWindowRect();
    float x = float(area.x());
    float y = float(area.y());
    KrennOptionController* options = krennOptions();
    // The scan area is measured from the adapter's own corner, while the scanner counts from the
    // flatbed's, so the adapter's position is added; width and height need no shift.
    if (options && options->useTransAdapt()) {
        x += float(inquiryBuffer.get(I::ta_xpos)) / hundred;
        y += float(inquiryBuffer.get(I::ta_ypos)) / hundred;
    }

    block[descriptorLengthByte] = std::uint8_t(length & 0xFF);
    block[windowIdByte] = 0;
    SHORT2CHARS(resolutionX, &block[xResolutionByte]);
    SHORT2CHARS(resolutionY, &block[yResolutionByte]);
    INT2CHARS(convertPosValueToScanner(x), &block[leftByte]);
    INT2CHARS(convertPosValueToScanner(y), &block[topByte]);
    INT2CHARS(convertPosValueToScanner(float(area.width())), &block[widthByte]);
    INT2CHARS(convertPosValueToScanner(float(area.height())), &block[heightByte]);
    block[compositionByte] = std::uint8_t(code);
    block[bitsPerPixelByte] = std::uint8_t(code == colorCode ? bitsPerPixel() / colorPasses : bitsPerPixel());
    SHORT2CHARS(halftonePattern, &block[halftoneByte]);
    block[paddingByte] = paddingType;
    block[fixedOneByte] = 1;
    block[colorSelectionByte] = std::uint8_t(selectColor);
    block[lastFlagsByte] = lastFlags;
    if (sortsColorLines()) {
        // Ask for the line order that will be sorted, not for pixel order.
        const int ordering = inquiryBuffer.get(I::color_ordering);
        // The mask takes out the ordering bit that lastFlags carries, so that just the ordering
        // chosen here is requested. A record naming both kinds gets plain line ordering.
        block[lastFlagsByte] =
            std::uint8_t((lastFlags & ~colorOrderingMask) |
                         ((ordering & I::lineOrdering) ? I::lineOrdering : I::lineDistanceOrdering));
        block[lineArrangementByte] = lineArrangementByDriver;
    }
    if (options)
        options->setParameterToBuffer(block);

    // The descriptor length decides how much of the block is sent: 48 bytes make 56 in all, so
    // bytes set further back, such as 65 and 66, are then not part of the window.
    int sent = headerLength + length;
    if (isSinglePassColor()) {
        // Three windows over the same area, one per colour, in the order red, green, blue.
        static constexpr int selections[colorPasses] = {selectRed, selectGreen, selectBlue};
        for (int w = colorPasses - 1; w >= 0; --w) {
            std::uint8_t* descriptor = block.data() + headerLength + w * length;
            if (w > 0)
                std::copy_n(block.data() + headerLength, length, descriptor);
            descriptor[0] = std::uint8_t(w + 1);
            // The colour selection is byte 41 of a descriptor. Without this test a shorter
            // descriptor would have the value written into the next one, or behind the last.
            if (colorSelectionByte - headerLength < length)
                descriptor[colorSelectionByte - headerLength] = std::uint8_t(selections[w]);
        }
        block[descriptorLengthByte] = std::uint8_t((colorPasses * length) & 0xFF);
        sent = headerLength + colorPasses * length;
    }
    testReturnValueFor(scsi->defineWindowParameterLength(block.data(), sent),
                       QStringLiteral("defineWindowParameter"));
    return true;
}

// setParameter() and lineSorterFor() both ask here, so the order requested from the scanner and
// the sorting of its answer go together.
bool KrennScanController::sortsColorLines() const
{
    return modeCode() == colorCode && isSinglePassColor() && KrennLineSorter::sendsLines(inquiryBuffer);
}

// Null means that the data can go straight into the image. getRealDataSize() must have run for the
// same window, since the sorter takes over its width, rows and bytes per row.
std::unique_ptr<KrennLineSorter> KrennScanController::lineSorterFor(std::uint8_t* image)
{
    if (!sortsColorLines())
        return nullptr;
    // The same base and window as the rows of getRealDataSize(): lines are counted along the bed.
    const int base = getCalcResolutionY();
    KrennLineSorter::Geometry g;
    g.pixels = scanWdt;
    g.rows = scanHgt;
    g.bytesPerRow = scanBpr;
    // The number of lines at the base resolution, before the scanner drops some: 10 inches at a
    // base of 600 dpi are 6000. The 64-bit product keeps a long window at a high resolution from
    // overflowing.
    g.baseLines =
        int(qint64(convertPosValueToScanner(float(scanWindowRect().height()))) * base / positionUnitsPerInch);
    g.base = base;
    g.resolution = resolutionY;
    g.distance = KrennLineSorter::distanceFor(inquiryBuffer, base);
    return std::make_unique<KrennLineSorter>(image, g, KrennLineSorter::orderFor(inquiryBuffer));
}

// Reads one block for either data loop and returns a byte count or a negative SCSI status. When
// the scanner has ended the picture, the result is the count that still arrived, possibly 0, with
// m_dataEnded set, so callers have to test that flag before they treat 0 as a failure.
int KrennScanController::readScanBlock(std::uint8_t* data, int length)
{
    std::uint8_t* into = m_lineSorter ? m_lineSorter->space(length) : data;
    int r = krennScsi()->readScanDataLenght(into, length);
    // The scanner ended the picture within this READ: what it sent before is good data.
    if (r == -statusCheckCondition) {
        if (const int moved = krennScsi()->bytesBeforeEndOfData(); moved >= 0) {
            if (!m_dataEnded)
                qWarning("Scanner at target %d has no more data after %lld bytes of this pass", scsiTarget,
                         static_cast<long long>(m_passBytes + moved));
            m_dataEnded = true;
            r = moved;
        }
    }
    if (r > 0) {
        // The bookkeeping is limited to length, but r goes back unchanged so that the caller can
        // notice an answer larger than its request.
        if (m_lineSorter)
            m_lineSorter->received(std::min(r, length));
        m_passBytes += std::min(r, length);
    }
    return r;
}

// Works out how many of length pixels remain when the scanner goes down from base to resolution by
// leaving pixels out. For length 10, base 300 and resolution 200, d is 100 and dropped is (11 *
// 100 - 1) / 300 = 3, namely pixels 3, 6 and 9, which leaves 7. A resolution at or above the base
// drops nothing.
int KrennScanController::keptPixels(int length, int base, int resolution)
{
    if (resolution == base || resolution <= 0 || resolution > base)
        return length;
    // The i >= 1 with base * i / d <= length (integer division) are those with
    // base * i <= (length + 1) * d - 1.
    const qint64 d = base - resolution;
    const qint64 dropped = length < 0 ? 0 : ((qint64(length) + 1) * d - 1) / base;
    return int(length - std::min<qint64>(dropped, length));
}

// Sets scanWdt, scanHgt and scanBpr for the current window and returns the bytes of one pass; in
// three-pass colour that is one plane. A result of 0 stops the scan before an image is created,
// and the two size checks note the reason for the user.
int KrennScanController::getRealDataSize()
{
    // The fast scan's geometry is the only one this driver knows.
    if (KrennOptionController* options = krennOptions(); options && !options->fastScan())
        return 0;
    // Each direction has its own base: pixels at the x one, lines at the y one. Above the optical
    // resolution they differ on scanners whose largest x and y resolutions differ.
    const int baseX = getCalcResolution();
    const int baseY = getCalcResolutionY();
    const QRectF area = scanWindowRect();
    const int w = int(qint64(convertPosValueToScanner(float(area.width()))) * baseX / positionUnitsPerInch);
    const int h = int(qint64(convertPosValueToScanner(float(area.height()))) * baseY / positionUnitsPerInch);
    scanWdt = keptPixels(w, baseX, resolutionX);
    scanHgt = keptPixels(h, baseY, resolutionY);
    const int code = modeCode();
    // One-bit rows hold whole bytes: 1003 pixels give 125 bytes, and the last 3 pixels are not
    // counted. Fewer than 8 pixels give 0, which the check below refuses.
    scanBpr = (code == lineArtCode || code == ditherCode) ? scanWdt / 8 : scanWdt;
    if (isSinglePassColor())
        scanBpr *= colorPasses;
    if (scanBpr <= 0 || scanHgt <= 0) {
        noteFailureReason(KrennResources::localizedString(
            QStringLiteral("The scan area holds no whole row of pixels at this resolution.")));
        return 0;
    }
    const qint64 size = qint64(scanBpr) * scanHgt;
    if (size > INT_MAX) {
        noteFailureReason(KrennResources::localizedString(
            QStringLiteral("The scan area is too large for one picture at this resolution.")));
        return 0;
    }
    return int(size);
}

// Needs the fields set by getRealDataSize(). One-pass colour has its three samples side by side in
// 24 bits, while three-pass colour has three separate planes of 8 bits, because each pass delivers
// one colour complete.
std::shared_ptr<BitmapImageRep> KrennScanController::creatImageRep()
{
    int w = scanWdt;
    const int h = scanHgt;
    std::shared_ptr<BitmapImageRep> rep;
    switch (modeCode()) {
    case lineArtCode:
    case ditherCode:
        w = std::min(w / 8 * 8, 8 * scanBpr);
        rep = BitmapImageRep::create(w, h, 1, 1, false, false, NSCalibratedBlackColorSpace, scanBpr, 1);
        break;
    case grayscaleCode:
        w = std::min(w, scanBpr);
        rep = BitmapImageRep::create(w, h, 8, 1, false, false, NSCalibratedWhiteColorSpace, scanBpr, 8);
        break;
    case colorCode:
        w = std::min(w, scanBpr);
        if (isSinglePassColor())
            rep = BitmapImageRep::create(w, h, 8, colorPasses, false, false, NSCalibratedRGBColorSpace,
                                         scanBpr, 24);
        else
            rep = BitmapImageRep::create(w, h, 8, colorPasses, false, true, NSCalibratedRGBColorSpace,
                                         scanBpr, 8);
        break;
    default:
        AlertPanel::run(Application::processName(),
                        KrennResources::localizedString(QStringLiteral("Not supported format !")));
        return nullptr;
    }
    // The size in points exactly, not in whole points: the resolution a saved file states and the
    // paper size a print takes are worked out from it.
    if (rep)
        rep->setSize(QSizeF(pointsPerInch * double(rep->pixelsWide()) / resolutionX,
                            pointsPerInch * double(h) / resolutionY));
    return rep;
}

// The block size for one READ is the smallest of the picture, the scanner's memory and the
// transfer limit, rounded down to whole rows. With 5100 bytes per row and a limit of 65536 it is
// 12 rows, or 61200 bytes. One row is the least, even when it is longer than the limit.
int KrennScanController::maxReadMemory() const
{
    const qint64 need = qint64(scanBpr) * scanHgt;
    qint64 mem = inquiryBuffer.get(I::max_memory);
    int limit = KrennSwitches::maxTransferLenght();
    if (limit < 0)
        limit = KrennSwitches::defaultMaxTransfer;
    if (mem > limit && !KrennSwitches::noMemoryLimit())
        mem = limit;
    const qint64 bytes = std::min(need, mem);
    const qint64 rows = scanBpr > 0 ? std::max<qint64>(1, bytes / scanBpr) : 1;
    return int(rows * scanBpr);
}

void KrennScanController::setProgress(float value)
{
    ++m_progressUpdates;
    barController->setFloatValue(value);
}

// Reads one pass by asking for blocks until length bytes have come. remaining is lowered before
// each read, so it counts what is left after the block now requested. True also covers a picture
// the scanner ended early; scan() learns that from m_passBytes.
bool KrennScanController::readDataPlaneLenght(std::uint8_t* data, int length)
{
    m_passBytes = 0;
    m_dataEnded = false;
    const int block = maxReadMemory();
    if (block <= 0 || length <= 0)
        return false;
    // The bar moves in about 40 steps at most, however many blocks there are: mark is the value
    // remaining has to fall below before the next update. 1000000 bytes in blocks of 61200 give 16
    // steps of 62500.
    const int steps = std::clamp(length / block, 1, maxProgressSteps);
    const int step = length / steps;
    int mark = length;
    int remaining = length;
    bool last = false;
    while (!last) {
        if (userAbortedScan())
            return false;
        int chunk = block;
        remaining -= block;
        if (remaining <= 0) {
            // remaining is zero or negative here, so the sum is what was still missing: with 20800
            // bytes left and blocks of 61200 it is -40400, and the chunk is 20800.
            chunk = block + remaining;
            remaining = 0;
            last = true;
        }
        const int r = readScanBlock(data, chunk);
        if (r < 0) {
            testReturnValueFor(-r, QStringLiteral("read_data"));
            return false;
        }
        // Checked before data moves on, since a count beyond the request would push the pointer
        // past the space meant for this block.
        if (r > chunk)
            return impossibleAnswer(r, chunk);
        // The picture is shorter than the window promised; scan() keeps the rows that came.
        if (m_dataEnded)
            return true;
        if (r == 0) {
            testReturnValueFor(0, QStringLiteral("read_data"));
            qWarning("Receive 0 Bytes from Scanner instead of %d", chunk);
            noteNoData();
            return false;
        }
        if (mark > remaining) {
            setProgress(1.0f - float(remaining) / float(length));
            mark -= step;
        }
        // A short transfer leaves the rest of the block with the scanner: it is read next, so no
        // row is lost at the end of the picture.
        if (r < chunk) {
            remaining += chunk - r;
            last = false;
        }
        data += r;
    }
    return true;
}

// Reads one pass by asking the buffer status how much is ready and fetching that much. Before the
// first data, 200 empty answers in a row are a failure. Once data has come, the twelfth empty
// answer in a row is taken as the end of the picture and returns true; scan() then shortens the
// picture from m_passBytes.
bool KrennScanController::readDataPlaneNewLenght(std::uint8_t* data, int length)
{
    int limit = KrennSwitches::maxTransferLenght();
    if (limit <= 0)
        limit = smallestTransfer;
    const bool unlimited = KrennSwitches::noMemoryLimit();
    m_passBytes = 0;
    m_dataEnded = false;
    bool first = true;
    int emptyPolls = 0;
    bool done = false;
    int remaining = length;
    while (!done && emptyPolls <= maxEmptyPolls) {
        if (userAbortedScan())
            return false;
        std::array<std::uint8_t, bufferStatusLenght> status{};
        const int got = krennScsi()->getBufferStatusLenghtWait(status.data(), bufferStatusLenght, false);
        if (got < 0) {
            testReturnValueFor(-got, QStringLiteral("getBufferStatus"));
            return false;
        }
        if (got == 0) {
            testReturnValueFor(0, QStringLiteral("getBufferStatus"));
            qWarning("GetBufferStatus : Receive 0 Bytes from Scanner instead of %d", bufferStatusLenght);
            noteNoData();
            return false;
        }
        // Bytes the scanner did not send stay cleared, so a short status reads as nothing ready.
        int avail = got >= bytesReadyByte + 3 ? CHARS2SINT(&status[bytesReadyByte]) : 0;
        if (avail > limit && !unlimited)
            avail = limit;
        if (avail >= remaining) {
            avail = remaining;
            done = true;
        }
        if (avail == 0) {
            if (!first) {
                done = false;
                if (emptyPolls > emptyPollsAtEnd) {
                    qWarning("Scanner has no more bytes for me !");
                    return true;
                }
            }
            ++emptyPolls;
        } else {
            first = false;
            const int r = readScanBlock(data, avail);
            if (r < 0) {
                testReturnValueFor(-r, QStringLiteral("read_data"));
                return false;
            }
            if (r > avail)
                return impossibleAnswer(r, avail);
            // The picture is shorter than the window promised; scan() keeps the rows that came.
            if (m_dataEnded)
                return true;
            if (r == 0) {
                qWarning("Receive 0 Bytes from Scanner instead of %d", avail);
                noteNoData();
                return false;
            }
            emptyPolls = 0;
            remaining -= r;
            data += r;
        }
        setProgress(1.0f - float(remaining) / float(length));
        // This line, not the earlier assignments, ends the loop: after a short read remaining is
        // above 0 and polling goes on, even when the last request covered everything left.
        done = remaining == 0;
    }
    if (emptyPolls > maxEmptyPolls) {
        qWarning("Ran out of saftey count");
        noteNoData();
    }
    return done;
}

void KrennScanController::noteNoData()
{
    noteFailureReason(AlertPanel::formatMessage(
        KrennResources::localizedString(QStringLiteral("The scanner at SCSI Target %d sent no image data.")),
        {scsiTarget}));
}

bool KrennScanController::impossibleAnswer(int received, int asked)
{
    qWarning("Scanner at target %d sent %d bytes where %d were asked for", scsiTarget, received, asked);
    noteFailureReason(AlertPanel::formatMessage(
        KrennResources::localizedString(
            QStringLiteral("The scanner at SCSI Target %d sent %d bytes where %d were asked for.")),
        {scsiTarget, received, asked}));
    return false;
}

// waitForScannerReady() takes a false result as a stop. Lengths of 0 or less count as done at
// once, and with m_recordSleeps set the length is noted in m_sleeps and no time passes.
bool KrennScanController::sleepMS(int milliseconds)
{
    if (milliseconds <= 0)
        return true;
    if (m_recordSleeps) {
        m_sleeps.append(milliseconds);
        return true;
    }
    return pauseMS(milliseconds);
}

bool KrennScanController::senseSaysBecomingReady(const std::uint8_t* sense, int length) const
{
    if (GeneralScanController::senseSaysBecomingReady(sense, length))
        return true;
    // The scanners with the full inquiry record send no additional sense bytes while the lamp
    // warms up, as the readiness poll of a scan reads it.
    return sense && length > senseLengthByte && isNewScanner &&
           (sense[senseKeyByte] & senseKeyMask) == notReady && sense[senseLengthByte] == 0;
}

// Waits for the lamp before a pass. False means that the wait was stopped; after 200 polls of 100
// ms, about 20 seconds, it returns true and lets the scan go on. A scanner with the full record
// counts as ready once byte 7 is not 0; an older one must also have 0 in byte 3.
bool KrennScanController::waitForScannerReady()
{
    std::array<std::uint8_t, SCSIKrennScanner::krennSenseLenght> sense{};
    bool announced = false;
    bool stopped = false;
    for (int i = 0; i < readyPolls; ++i) {
        sense.fill(0);
        krennScsi()->forceRequestSense(sense.data());
        if (sense[senseLengthByte] != 0 && (isNewScanner || sense[infoByte0] == 0))
            break;
        if (!announced) {
            announceStatusText(warmingUpText());
            announced = true;
        }
        stopped = userAbortedScan() || !sleepMS(readyPollMS);
        if (stopped)
            break;
    }
    if (announced)
        announceStatusText(QString());
    return !stopped;
}

// Waits for the carriage to return from the lower edge of the area, counted in whole inches: an
// area starting at 1.0 with a height of 10.7 gives 11, and at 100 ms an inch that is 1100 ms.
void KrennScanController::sleepForLampBack()
{
    if (delayTimeMS == 0)
        return;
    const QRectF area = scanWindowRect();
    const int inches = int(std::trunc(float(area.y()) + float(area.height())));
    sleepMS(inches * int(delayTimeMS));
}

// Receives the command that met a unit attention. A reset noticed at SCAN is answered by reserving
// the unit and sending the window again; once data is being read the picture cannot be resumed
// that way, so the reason is noted for the user.
void KrennScanController::scannerWasReset(std::uint8_t opcode)
{
    qWarning("SCSI-Target %d was reset (unit attention)", scsiTarget);
    if (!m_scanning)
        return;
    if (opcode == SCSIKrennScanner::opScan) {
        testReturnValueFor(scsi->reserveUnit(), QStringLiteral("reserveUnit"));
        setParameter();
    } else if (opcode == SCSIKrennScanner::opRead || opcode == SCSIKrennScanner::opGetDataBufferStatus) {
        noteFailureReason(
            AlertPanel::formatMessage(KrennResources::localizedString(QStringLiteral(
                                          "The scanner at SCSI Target %d was reset during the scan.")),
                                      {scsiTarget}));
    }
}

QString KrennScanController::senseText(const std::uint8_t* sense, int length)
{
    constexpr int codeByte = 12;
    constexpr int qualifierByte = 13;
    // The additional length (byte 7) says whether the code and its qualifier were sent.
    constexpr int lengthWithCode = qualifierByte + 1 - (senseLengthByte + 1);
    const QString key = getSenseKeyStringFor(quint8(sense[senseKeyByte] & senseKeyMask));
    // lengthWithCode is 6: byte 7 counts the bytes behind itself, and bytes 8 to 13 are needed.
    // With fewer, the code bytes would hold nothing from the scanner, so the sense key stands
    // alone.
    if (length <= qualifierByte || sense[senseLengthByte] < lengthWithCode)
        return key + QLatin1Char('.');
    return key + QStringLiteral(": ") + getSenseCodeStringFor(sense[codeByte], sense[qualifierByte]);
}

// Tells a paper problem from a hardware error. Code 0x3A counts as an empty feeder while the
// feeder is the chosen source and is otherwise left to the general report; code 0x89 is sorted by
// its qualifier. Null, or sense data too short to hold both bytes, gives None.
GeneralScanController::ADFFault KrennScanController::adfFaultOfSense(const std::uint8_t* sense, int length) const
{
    constexpr int codeByte = 12;
    constexpr int qualifierByte = 13;
    constexpr std::uint8_t mediumNotPresent = 0x3A;
    constexpr std::uint8_t feederCode = 0x89;
    constexpr std::uint8_t coverOpen = 0x00;
    constexpr std::uint8_t liftUp = 0x01;
    constexpr std::uint8_t jam = 0x02;
    constexpr std::uint8_t missFeed = 0x03;
    if (!sense || length <= qualifierByte || sense[senseLengthByte] < qualifierByte + 1 - (senseLengthByte + 1))
        return ADFFault::None;
    const std::uint8_t code = sense[codeByte];
    const std::uint8_t qualifier = sense[qualifierByte];
    if (code == mediumNotPresent && m_useADF)
        return ADFFault::Empty;
    if (code != feederCode)
        return ADFFault::None;
    switch (qualifier) {
    case coverOpen:
    case liftUp:
        return ADFFault::CoverOpen;
    case jam:
    case missFeed:
        return ADFFault::PaperJam;
    default:
        return ADFFault::None;
    }
}

// Fetches and reports the reason for a failed command. A feeder fault returns false and is noted
// for the caller without a panel; other reports return true. The reason is noted even when no
// panel appears, so a scan that fails later can still explain itself.
bool KrennScanController::requestSenseFor(const QString& command)
{
    std::array<std::uint8_t, SCSIKrennScanner::krennSenseLenght> s{};
    const int status = scsi->requestSense(s.data());
    const QString reason = senseText(s.data(), int(s.size()));
    if (const ADFFault fault = adfFaultOfSense(s.data(), int(s.size())); fault != ADFFault::None) {
        // Not a hardware error: the pages and the feeder want the user's hand, and the caller
        // tells the user what happens to the run.
        qWarning("Document feeder of target %d in %s: %s", scsiTarget, qPrintable(command), qPrintable(reason));
        noteADFFault(fault);
        noteFailureReason(fault == ADFFault::Empty
                              ? AlertPanel::formatMessage(KrennResources::localizedString(QStringLiteral(
                                                              "The document feeder of the scanner at SCSI "
                                                              "Target %d is empty.")),
                                                          {scsiTarget})
                              : reason);
        return false;
    }
    // A unit attention still there after the SCSI layer's repeat is not shown now; should the
    // scan fail, it is what the user is told.
    noteFailureReason(reason);
    if ((s[senseKeyByte] & senseKeyMask) != unitAttention) {
        qWarning("Sense Error in %s", qPrintable(command));
        qWarning("SCSI Status  %x", unsigned(status));
        qWarning("Valid        %x", unsigned(s[0] >> 7));
        qWarning("Error Code   %x", unsigned(s[0] & 0x7F));
        qWarning("ILI          %x", unsigned((s[2] >> 5) & 1));
        qWarning("Sense Key    %x", unsigned(s[2] & senseKeyMask));
        qWarning("Info Byte0   %x", unsigned(s[3]));
        qWarning("Info Byte1   %x", unsigned(s[4]));
        qWarning("Info Byte2   %x", unsigned(s[5]));
        qWarning("Info Byte3   %x", unsigned(s[6]));
        qWarning("Sense Lenght %x", unsigned(s[7]));
        qWarning("Sense Code   %x", unsigned(s[12]));
        qWarning("SCQualify    %x", unsigned(s[13]));
        qWarning("SKSV         %x", unsigned(s[15] >> 7));
        // Bytes 15-17: the SCSI sense-key specific field.
        qWarning("Key Specific 0 %x", unsigned(s[15] & 0x7F));
        qWarning("Key Specific 1 %x", unsigned(s[16]));
        qWarning("Key Specific 2 %x", unsigned(s[17]));
        qWarning("(a)-(h)      %x", unsigned(s[18]));
        qWarning("(i)-(k)      %x", unsigned(s[19] & 0xE0));
        const int answer = AlertPanel::runInformative(
            Application::processName(),
            KrennResources::localizedString(QStringLiteral("Hardware Error occured !")), reason,
            KrennResources::localizedString(QStringLiteral("Ok")),
            KrennResources::localizedString(QStringLiteral("Quit")));
        if (answer == AlertAlternateReturn)
            Application::shared()->terminate(this);
    }
    // The follow-up command can lead back into this method. At depth 0 it is sent and the depth
    // becomes 1; a report made in the meantime sees 1 and sends nothing, which ends the recursion.
    if (m_senseDepth < deepestSenseReport) {
        ++m_senseDepth;
        testReturnValueFor(scsi->testUnitReady(), command);
        --m_senseDepth;
    }
    return true;
}

// Makes one picture, or returns null after a stop or a failure. Each pass reserves the unit, sends
// the window, starts, reads and releases; the window goes out again because selectColor may have
// changed. The early exits inside the loop stop the bar and release the unit themselves, so a new
// exit has to do the same.
std::shared_ptr<BitmapImageRep> KrennScanController::scan()
{
    m_progressUpdates = 0;
    clearFailureReason();
    barController->setTitle(KrennResources::localizedString(QStringLiteral("Preparing Scanner")));
    barController->startBar();
    if (!waitForScannerReady()) {
        barController->stopBar();
        return nullptr;
    }

    const int size = getRealDataSize();
    std::shared_ptr<BitmapImageRep> rep = size > 0 ? creatImageRep() : nullptr;
    if (!rep) {
        qWarning("Can't create ImageRep\n");
        barController->stopBar();
        return nullptr;
    }
    std::uint8_t* data = rep->bitmapData();
    // One-pass colour that comes line by line goes through the sorter into the rows.
    std::unique_ptr<KrennLineSorter> sorter = lineSorterFor(data);
    // readScanBlock() reaches the sorter through this plain pointer. The guard is declared after
    // the sorter and so runs before it is destroyed on every return, leaving no dangling pointer.
    m_lineSorter = sorter.get();
    const auto unhook = qScopeGuard([this] { m_lineSorter = nullptr; });
    // Rows every pass delivered; fewer than scanHgt when the scanner ended the picture early.
    int rowsDelivered = scanHgt;

    const bool threePass = modeCode() == colorCode && !isSinglePassColor();
    const int passes = threePass ? colorPasses : 1;
    if (threePass)
        barController->setTitle(KrennResources::localizedString(QStringLiteral("Scanning Red")));
    else
        barController->setTitle(
            AlertPanel::formatMessage(KrennResources::localizedString(QStringLiteral("Scanning %@")),
                                      {m_scanModeNames.value(m_scanMode)}));
    testReturnValueFor(scsi->testUnitReady(), QStringLiteral("testUnitReady"));

    // A reset from here on has a window and a reservation to lose (scannerWasReset).
    struct Scanning {
        // The flag is cleared in the destructor, so each return from here on ends the scanning
        // state, and a later reset no longer sends a window.
        bool& flag;
        explicit Scanning(bool& f) : flag(f) { flag = true; }
        ~Scanning() { flag = false; }
    } scanning(m_scanning);
    for (int pass = 0; pass < passes; ++pass) {
        testReturnValueFor(scsi->reserveUnit(), QStringLiteral("reserveUnit"));
        setParameter();
        testReturnValueFor(scsi->testUnitReady(), QStringLiteral("testUnitReady"));
        testReturnValueFor(krennScsi()->startScan(shouldUsePreviewMode, m_useADF), QStringLiteral("startScan"));
        if (adfFault() != ADFFault::None) {
            // No sheet to scan, or one that cannot be moved: nothing comes; the unit is let go.
            barController->stopBar();
            testReturnValueFor(scsi->releaseUnit(), QStringLiteral("releaseUnit"));
            if (threePass)
                selectColor = selectRed;
            return nullptr;
        }

        const bool read =
            canDoGetStatus ? readDataPlaneNewLenght(data, size) : readDataPlaneLenght(data, size);
        if (!read) {
            barController->stopBar();
            testReturnValueFor(krennScsi()->setMediumPosition(), QStringLiteral("setMediumPosition"));
            testReturnValueFor(scsi->releaseUnit(), QStringLiteral("releaseUnit"));
            // The next scan starts with the red plane again, whichever pass failed.
            if (threePass)
                selectColor = selectRed;
            return nullptr;
        }
        // The feeder's sheet stays on the glass for every colour pass; going home puts it out.
        if (!m_useADF || pass == passes - 1)
            testReturnValueFor(krennScsi()->setMediumPosition(), QStringLiteral("setMediumPosition"));
        if (m_passBytes < size) {
            // Counts whole rows: 10000 bytes at 1700 a row give 5, and the begun sixth is left
            // out. With a sorter the byte count does not show which rows have all their colours,
            // so the sorter is asked instead. The shortest pass decides, since a row needs all its
            // planes.
            const int rows = sorter ? sorter->rowsReached() : int(m_passBytes / scanBpr);
            rowsDelivered = std::min(rowsDelivered, rows);
        }

        if (threePass) {
            // The planes lie one after another, size bytes apart, so this moves to the start of
            // the next colour even if the pass ended early.
            data += size;
            barController->setFloatValue(0.0f);
            if (pass < passes - 1) {
                barController->setTitle(KrennResources::localizedString(QStringLiteral("Repositioning")));
                sleepForLampBack();
                if (!waitForScannerReady()) {
                    // Stopped while the carriage came back: it is home, the unit is let go.
                    barController->stopBar();
                    testReturnValueFor(scsi->releaseUnit(), QStringLiteral("releaseUnit"));
                    selectColor = selectRed;
                    return nullptr;
                }
                selectColor = pass == 0 ? selectGreen : selectBlue;
                barController->setTitle(KrennResources::localizedString(
                    pass == 0 ? QStringLiteral("Scanning Green") : QStringLiteral("Scanning Blue")));
            } else {
                selectColor = selectRed;
            }
        }
        testReturnValueFor(scsi->releaseUnit(), QStringLiteral("releaseUnit"));
    }
    barController->stopBar();
    // Rows still waiting for a colour get what came.
    m_lineSorter = nullptr;
    // Destroying the sorter finishes its rows in the image, so it has to happen before withRows()
    // copies them.
    sorter.reset();
    if (rowsDelivered < scanHgt) {
        qWarning("Scanner at target %d sent %d of %d rows", scsiTarget, rowsDelivered, scanHgt);
        if (rowsDelivered <= 0) {
            noteNoData();
            return nullptr;
        }
        rep = withRows(*rep, rowsDelivered);
    }
    return rep;
}

bool KrennScanController::setUseADFForce(bool use, bool force)
{
    // Nothing to ask the scanner: the feeder is chosen with each SCAN. Forcing changes nothing.
    Q_UNUSED(force);
    if (use && !has_adf) {
        noteFailureReason(AlertPanel::formatMessage(
            KrennResources::localizedString(QStringLiteral("The scanner at SCSI Target %d has no document feeder.")),
            {scsiTarget}));
        return false;
    }
    m_useADF = use;
    return true;
}

bool KrennScanController::unloadADFDocument()
{
    if (!has_adf)
        return false;
    clearFailureReason();
    return testReturnValueFor(krennScsi()->objectPosition(SCSIKrennScanner::positionUnload),
                              QStringLiteral("unloadADFDocument")) &&
           adfFault() == ADFFault::None;
}

// The chain stops at the first failure, so the next sheet is not called for while the old one may
// still be on the glass. True needs both movements without a SCSI failure or a feeder fault.
bool KrennScanController::changeADFDocument()
{
    if (!has_adf)
        return false;
    // The sheet on the glass goes out, the next one comes in.
    clearFailureReason();
    const bool useBefore = m_useADF;
    m_useADF = true; // an empty tray is the feeder's, whichever source is chosen
    const bool changed =
        testReturnValueFor(krennScsi()->objectPosition(SCSIKrennScanner::positionUnload),
                           QStringLiteral("unloadADFDocument")) &&
        adfFault() == ADFFault::None &&
        testReturnValueFor(krennScsi()->objectPosition(SCSIKrennScanner::positionLoad),
                           QStringLiteral("changeADFDocument")) &&
        adfFault() == ADFFault::None;
    m_useADF = useBefore;
    return changed;
}

// Copies the first rows into a shorter picture. creatImageRep() takes its height from scanHgt, so
// that is lowered first; it stays lowered on success, matching the new picture, and is put back on
// failure. Planes after the first start at different offsets in the two pictures: going from 1000
// to 600 rows of 1700 bytes, plane 1 is read at 1700000 and written at 1020000.
std::shared_ptr<BitmapImageRep> KrennScanController::withRows(const BitmapImageRep& full, int rows)
{
    const int planned = scanHgt;
    scanHgt = std::min(rows, planned);
    std::shared_ptr<BitmapImageRep> shorter = creatImageRep();
    if (!shorter) {
        scanHgt = planned;
        return nullptr;
    }
    // Plane by plane: the planes of a three-pass picture lie one after the other.
    for (int plane = 0; plane < shorter->numberOfPlanes(); ++plane)
        std::copy_n(full.bitmapData() + plane * full.bytesPerPlane(), shorter->bytesPerPlane(),
                    shorter->bitmapData() + plane * shorter->bytesPerPlane());
    return shorter;
}
