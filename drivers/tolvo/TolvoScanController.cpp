/*
 * Takes a scanner from identification to a finished bitmap. initForTarget reads the inquiry
 * record, which then decides the modes, bed sizes and capabilities. scan reserves the unit, sends
 * the parameter blocks, starts each pass and reads it into one plane, while one-pass colour goes
 * through a sorting thread that fills three planes at once. Command results go through
 * testReturnValueFor; requestSenseFor leaves the sense key in m_lastSenseKey, where accepted looks
 * for it. The reset handler sets m_resetWhileScanning, which the reading loop polls between
 * commands.
 */
#include "drivers/tolvo/TolvoScanController.h"

#include "app/foundation/BarController.h"
#include "drivers/tolvo/SCSITolvoScanner.h"
#include "drivers/tolvo/TolvoBytes.h"
#include "drivers/tolvo/TolvoOptionController.h"
#include "drivers/tolvo/TolvoResources.h"
#include "drivers/tolvo/TolvoSortThread.h"
#include "platform/app/AlertPanel.h"
#include "platform/app/Application.h"
#include "platform/image/BitmapImageRep.h"
#include "platform/image/ColorSpaceNames.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QtDebug>
#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

using I = TolvoInquiry;

const QByteArray vendorPrefix = QByteArrayLiteral("AGFA");
const QString productPrefix = QStringLiteral("ARCUS II");
constexpr int vendorLength = 4;

constexpr int minimumResolutionDivisor = 50;
constexpr int hundred = 100;

// Accessory byte (operation 0x10).
constexpr std::uint8_t accessoryScanBit = 0x01;
constexpr std::uint8_t accessoryDeselectAdf = 0x40;
constexpr std::uint8_t adapterOff = 0x20;
constexpr std::uint8_t adapterOn = 0x24;

// Scan flags byte.
constexpr std::uint8_t flagStart = 0x01;
constexpr int flagPlaneShift = 3;
// Two bits hold the plane number, so red, green and blue are 1 << 3 = 0x08, 2 << 3 = 0x10 and 3 <<
// 3 = 0x18.
constexpr std::uint8_t flagPlaneMask = 0x18;
constexpr std::uint8_t flagColor = 0x20;
constexpr std::uint8_t flagMultiBit = 0x40;
constexpr std::uint8_t flagExpanded = 0x80;
constexpr int planeRed = 1;
constexpr int colorPasses = 3;

// Mode block.
constexpr std::uint8_t modePageCode = 0x8B;
constexpr int modePageByte = 0;
constexpr int modeResolutionByte = 1;
constexpr int modeBedLengthByte = 8;

// Window block.
constexpr std::uint8_t windowBase = 0x08;
constexpr std::uint8_t windowHalftone = 0x01;
constexpr int windowFlagsByte = 0;
constexpr int windowLeftByte = 1;
constexpr int windowTopByte = 3;
constexpr int windowRightByte = 5;
constexpr int windowBottomByte = 7;

// Buffer status.
constexpr int statusBytesPerLineByte = 1;
constexpr int statusLinesByte = 3;

// One-pass colour lines: three colour lines, each a 2-byte header (tag first) and its pixels.
constexpr int colorHeaderLength = 2;
constexpr std::uint8_t tagRed = 'R';
constexpr std::uint8_t tagGreen = 'G';

// Sense data.
constexpr int senseKeyByte = 2;
constexpr std::uint8_t senseKeyMask = 0x0F;
constexpr std::uint8_t noSense = 0x00;
constexpr std::uint8_t recoveredError = 0x01;
constexpr std::uint8_t unitAttention = 0x06;
constexpr int senseLengthByte = 7;
constexpr int senseCodeByte = 12;
constexpr int senseQualifierByte = 13;
constexpr int deepestSenseReport = 1;

// How much rarer than the progress panel polls its own input the reading asks it for Stop.
constexpr qint64 stopChecksPerPoll = 8;
// Between two buffer status polls that found nothing to read.
constexpr int stalledPollMS = 10;
// A pass larger than twice the scan area (and a spare line) is not believed.
constexpr int plausibleFactor = 2;

constexpr double pointsPerInch = 72.0;

// A colour line into its plane row. The planes are written once and not read again during the
// scan: streaming stores spare the cache and the reads of memory about to be overwritten.
void copyRow(std::uint8_t* to, const std::uint8_t* from, std::size_t n)
{
#if defined(__SSE2__)
    constexpr std::size_t vector = 16;
    if (n >= 4 * vector) {
        // Streaming stores need a 16-byte aligned target, so the bytes up to the next boundary go
        // first by memcpy. An address ending in hex digit 5 gives (16 - 5) & 15 = 11 bytes; an
        // aligned one gives 16 & 15 = 0.
        const std::size_t head = (vector - (reinterpret_cast<std::uintptr_t>(to) & (vector - 1))) & (vector - 1);
        std::memcpy(to, from, head);
        to += head;
        from += head;
        n -= head;
        for (; n >= vector; n -= vector, to += vector, from += vector)
            _mm_stream_si128(reinterpret_cast<__m128i*>(to),
                             _mm_loadu_si128(reinterpret_cast<const __m128i*>(from)));
    }
#endif
    std::memcpy(to, from, n);
}

// Streaming stores are weakly ordered. The fence makes the rows visible before anything stored
// afterwards, such as the sign that sorting is done, so another thread does not see that sign
// ahead of the pixels.
void copiesDone()
{
#if defined(__SSE2__)
    _mm_sfence();
#endif
}

} // namespace

TolvoScanController::TolvoScanController() = default;

TolvoScanController::~TolvoScanController() = default;

SCSITolvoScanner* TolvoScanController::tolvoScsi() const
{
    return static_cast<SCSITolvoScanner*>(scsi.get());
}

TolvoOptionController* TolvoScanController::tolvoOptions() const
{
    return static_cast<TolvoOptionController*>(optionController.get());
}

QObject* TolvoScanController::optionPanelController() const
{
    return optionController.get();
}

void TolvoScanController::refuse(const QString& message)
{
    AlertPanel::run(TolvoResources::localizedString(QStringLiteral("Error")),
                    AlertPanel::formatMessage(TolvoResources::localizedString(message), {scsiTarget}));
}

// Each step needs the one before: the SCSI layer, the target, the inquiry record, the modes and
// bed sizes from it, and last the options that read the record. On false the object is only partly
// set up.
bool TolvoScanController::initForTarget(quint8 target)
{
    if (!GeneralScanController::initForTarget(target))
        return false;
    auto tolvo = std::make_unique<SCSITolvoScanner>();
    if (!tolvo->init()) {
        qWarning("Can't allocate SCSI controller");
        return false;
    }
    // Installed before the first command, so that pauses inside the SCSI layer go through sleepMS,
    // where the user's Stop is seen, and a unit attention is reported. The handler marks a reset
    // only while m_scanning is set; during setup it is just logged.
    tolvo->setSleeper([this](int milliseconds) { sleepMS(milliseconds); });
    tolvo->setResetHandler([this] {
        qWarning("SCSI-Target %d was reset (unit attention)", scsiTarget);
        if (m_scanning)
            m_resetWhileScanning = true;
    });
    scsi = std::move(tolvo);
    if (scsi->setTargetAndLun(target, 0) < 0) {
        qWarning("Can't access target %d", int(target));
        return false;
    }

    // What did not arrive reads as zero: a short record offers no modes and is refused below.
    const int status = scsi->inquiry(inquiryBuffer.data());
    const int received = status == 0 ? movedBytes(TolvoInquiry::length) : 0;
    inquiryBuffer.keepReceived(received);
    m_vendorName = QString::fromLatin1(inquiryBuffer.text(I::vendor_id).left(vendorLength));
    if (!m_vendorName.toLatin1().startsWith(vendorPrefix)) {
        refuse(QStringLiteral("Scanner vendor at target %d not supportet !"));
        return false;
    }
    m_scannerName = QString::fromLatin1(inquiryBuffer.text(I::product_id));
    if (!presetScannerType(m_scannerName)) {
        refuse(QStringLiteral("Scanner type not supportet !"));
        return false;
    }
    if (scanModeCount <= 0) {
        qWarning("Scanner at target %d reports no scan mode", scsiTarget);
        AlertPanel::runInformative(
            TolvoResources::localizedString(QStringLiteral("Error")),
            AlertPanel::formatMessage(TolvoResources::localizedString(QStringLiteral(
                                          "Scanner at target %d reports data that cannot be right !")),
                                      {scsiTarget}),
            TolvoResources::localizedString(QStringLiteral("scan modes: none")));
        return false;
    }
    inquiryBuffer.cutText(I::vendor_id, vendorLength);

    resolutionX = defaultResolution;
    resolutionY = defaultResolution;
    m_scanMode = 0;
    m_scanWindowRect = QRectF(QPointF(0.0, 0.0), maxScanSize);

    // A lamp still warming up is waited for; a scanner not ready for another reason is reported,
    // and used all the same.
    waitForUnitReady(QStringLiteral("Init"));

    auto options = std::make_unique<TolvoOptionController>();
    if (!options->initForInquiryBufferFromControl(&inquiryBuffer, this))
        return false;
    optionController = std::move(options);
    optionController->setScanMode(scanModeCodeFor(0));
    return true;
}

// How many bytes the last command moved. An adapter without residual counts cannot tell, so the
// full length counts; otherwise sr_dma_xfr is held between 0 and the length asked for, and a count
// of 40 for 36 bytes gives 36.
int TolvoScanController::movedBytes(int asked) const
{
    if (!scsi->hostAdapterInquiry().HA_Residual)
        return asked;
    return std::clamp(scsi->request().sr_dma_xfr, 0, asked);
}

bool TolvoScanController::presetScannerType(const QString& product)
{
    if (!product.startsWith(productPrefix))
        return false;
    maxOpticalResolution = opticalResolution;
    m_maxResolution = opticalResolution;
    m_minResolution = opticalResolution / minimumResolutionDivisor;
    if (inquiryBuffer.get(I::expanded_resolution))
        m_maxResolution = 2 * opticalResolution;
    // Called before the mode list is built, since it may replace the capability bytes of the
    // record; the loop below then tests the bits as they stand after the second inquiry.
    calcBedSizes();

    struct Mode {
        I::Bits bit;
        const char* name;
        int code;
    };
    // The order here becomes the order of the modes. Names and codes are appended together so that
    // one index, m_scanMode, fits both lists.
    static const Mode modes[] = {
        {I::can_do_lineart, "Line Art", lineArtCode},
        {I::can_do_halftone, "Halftone", halftoneCode},
        {I::can_do_multi_bit, "Grayscale", grayscaleCode},
        {I::can_do_color, "Color", colorCode},
    };
    m_scanModeNames.clear();
    scanModeValue.clear();
    for (const Mode& mode : modes) {
        if (inquiryBuffer.get(mode.bit)) {
            m_scanModeNames.append(TolvoResources::localizedString(QLatin1String(mode.name)));
            scanModeValue.push_back(mode.code);
        }
    }
    scanModeCount = int(scanModeValue.size());
    return true;
}

QString TolvoScanController::vendorName() const
{
    return m_vendorName;
}

QString TolvoScanController::scannerName() const
{
    return m_scannerName;
}

QSizeF TolvoScanController::bedSizeFor(int code)
{
    switch (code) {
    case 0:
        return {8.5, 14.0};
    case 1:
        return {8.5, 11.0};
    case 2:
        return {8.5, 12.0};
    case 3:
        return {8.5, 13.0};
    case 5:
        return {8.3, 14.0};
    case 0x80:
        return {1.365, 1.365};
    case 0x81:
        return {5.0, 5.0};
    case 0x82:
        return {1.404, 1.404};
    default:
        return {8.0, 10.0};
    }
}

QSizeF TolvoScanController::getBedSize() const
{
    return bedSizeFor(inquiryBuffer.get(I::bed_size));
}

void TolvoScanController::calcBedSizes()
{
    if (!inquiryBuffer.get(I::has_trans_adapt)) {
        normalScanSize = accessoryScanSize = maxScanSize = getBedSize();
        return;
    }
    // The inquiry is read again with the adapter switched the other way: its bed size then
    // belongs to the other state. Only the capability part is taken from it, so that the names
    // stay as they were read first.
    const bool on = inquiryBuffer.get(I::uses_trans_adapt);
    (on ? accessoryScanSize : normalScanSize) = getBedSize();
    std::uint8_t accessory = on ? adapterOff : adapterOn;
    testReturnValueFor(tolvoScsi()->setAccessoryParameter(&accessory), QStringLiteral("setAccessoryParameter"));
    TolvoInquiry again;
    const int status = scsi->inquiry(again.data());
    testReturnValueFor(status, QStringLiteral("inquiry"));
    // If the second inquiry fails or comes short, the record stays as it was and the call after
    // this block gives the other state the same bed size.
    if (status == 0 && movedBytes(TolvoInquiry::length) >= TolvoInquiry::length) {
        constexpr int capabilities = I::vendor_string.offset + I::vendor_string.size;
        std::copy(again.data() + capabilities, again.data() + TolvoInquiry::length,
                  inquiryBuffer.data() + capabilities);
    }
    (on ? normalScanSize : accessoryScanSize) = getBedSize();
    // Begins with the flatbed size whichever state the scanner reported. The adapter is not
    // switched back here; setParameter sends the accessory byte again before a scan.
    maxScanSize = normalScanSize;
}

void TolvoScanController::setTransAdapt(bool use)
{
    maxScanSize = use ? accessoryScanSize : normalScanSize;
    // The scan area stays on the new bed: a window beyond it would be refused.
    QRectF area = m_scanWindowRect;
    GeneralScanController::setScanWindowRect(area);
}

// Rounds to a whole percent of the base resolution, since the mode block states the resolution in
// percent. With a base of 600 the step is 6: 302 leaves 2, less than 3, and becomes 300, while 304
// leaves 4 and becomes 306. Above the optical resolution m_maxResolution is the base. A base under
// 100 gives a step of 0 and no rounding.
void TolvoScanController::setResolution(int dpi)
{
    const int base = dpi > maxOpticalResolution ? m_maxResolution : maxOpticalResolution;
    const int step = base / hundred;
    int r = dpi;
    if (step > 0) {
        const int rem = r % step;
        r = rem < step / 2 ? r - rem : r + step - rem;
    }
    GeneralScanController::setResolution(r);
}

int TolvoScanController::modeCode() const
{
    return scanModeCodeFor(m_scanMode);
}

bool TolvoScanController::usesOnePassColor() const
{
    return modeCode() == colorCode && inquiryBuffer.get(I::can_do_one_pass);
}

int TolvoScanController::bitsPerPixel() const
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

bool TolvoScanController::setParameter()
{
    return setParameter(&m_flags);
}

// Ask only after testReturnValueFor has handled the same result, because the sense key consulted
// here is the one requestSenseFor stored. A check condition with no sense or a recovered error
// passes; busy or another key does not.
bool TolvoScanController::accepted(int result) const
{
    if (result == statusGood)
        return true;
    return result == statusCheckCondition && (m_lastSenseKey == noSense || m_lastSenseKey == recoveredError);
}

// Rounds the resolution, works out the scan flags and sends the accessory byte, the mode block,
// the second mode block where supported and the window, in that order. It returns true even when a
// command was turned down; callers learn that from m_parameterRefused. The flags go back through
// the pointer for startScan.
bool TolvoScanController::setParameter(std::uint8_t* flags)
{
    setResolution(resolutionX);
    const int code = modeCode();
    const QRectF area = scanWindowRect();
    auto position = [](double inches) { return int(std::trunc(positionUnitsPerInch * float(inches) + 0.5)); };
    const int left = position(area.x());
    const int top = position(area.y());
    // The far edges are rounded from the sum, not as near edge plus rounded width. With a left of
    // 10.4 units and a width of 10.4, the sum 20.8 gives 21, where two separate roundings would
    // give 20.
    const int right = position(float(area.x()) + float(area.width()));
    const int bottom = position(float(area.y()) + float(area.height()));

    std::uint8_t f = *flags;
    // Clears just the bits decided below. The plane number in bits 3 and 4, which scan sets for
    // three-pass colour, has to survive.
    f = std::uint8_t(f & ~(flagMultiBit | flagColor | flagExpanded));
    if (code == grayscaleCode || code == colorCode)
        f |= flagMultiBit;
    if (code == colorCode)
        f |= flagColor;
    f |= flagStart;
    if (resolutionX > maxOpticalResolution)
        f |= flagExpanded;
    *flags = f;
    m_flags = f;

    TolvoOptionController* options = tolvoOptions();
    m_parameterRefused = false;
    auto send = [this](int result, const char* name) {
        const QString command = QLatin1String(name);
        testReturnValueFor(result, command);
        if (!accepted(result))
            m_parameterRefused = true;
    };

    std::uint8_t accessory = 0;
    if (inquiryBuffer.get(I::can_de_select_adf) && inquiryBuffer.get(I::has_adf)) {
        accessory |= accessoryDeselectAdf;
        accessory &= std::uint8_t(~accessoryScanBit);
    }
    if (options)
        options->setTransAdaptValue(&accessory);
    send(tolvoScsi()->setAccessoryParameter(&accessory), "setAccessoryParameter");

    std::array<std::uint8_t, SCSITolvoScanner::modeBlockLenght> mode{};
    mode[modePageByte] = modePageCode;
    // The same base as in setResolution, so the rounded value divides evenly: 306 with a base of
    // 600 is 306 / 6 = 51 percent. The minimum of 1 avoids a division by zero for a base under
    // 100.
    const int base = resolutionX > maxOpticalResolution ? m_maxResolution : maxOpticalResolution;
    const int percentUnit = std::max(1, base / hundred);
    mode[modeResolutionByte] = std::uint8_t((resolutionX / percentUnit) & 0xFF);
    SHORT2CHARS(int(std::trunc(positionUnitsPerInch * float(maxScanSize.height()))), &mode[modeBedLengthByte]);
    // The options fill bytes 2 to 7 and 10, so the page code, the percentage and the bed length in
    // bytes 8 and 9 stay as set here.
    if (options)
        options->setParameterToModeBuffer(mode.data());
    send(tolvoScsi()->setModeSelectParameterCanDoMidtone(mode.data(), inquiryBuffer.get(I::can_do_midtone)),
         "setModeSelectParameter");

    if (inquiryBuffer.get(I::can_do_mode_select_1)) {
        std::array<std::uint8_t, SCSITolvoScanner::modeOneBlockLenght> modeOne{};
        if (options)
            options->setParameterToModeOneBuffer(modeOne.data());
        send(tolvoScsi()->setModeSelectOneParameter(modeOne.data()), "setModeSelectOneParameter");
    }

    std::array<std::uint8_t, SCSITolvoScanner::windowBlockLenght> window{};
    window[windowFlagsByte] = std::uint8_t(windowBase | (code == halftoneCode ? windowHalftone : 0));
    SHORT2CHARS(left, &window[windowLeftByte]);
    SHORT2CHARS(top, &window[windowTopByte]);
    SHORT2CHARS(right, &window[windowRightByte]);
    SHORT2CHARS(bottom, &window[windowBottomByte]);
    send(tolvoScsi()->defineWindowParameter(window.data()), "defineWindowParameter");
    return true;
}

bool TolvoScanController::sleepMS(int milliseconds)
{
    if (milliseconds <= 0)
        return !userAbortedScan();
    if (m_recordSleeps) {
        m_sleeps.append(milliseconds);
        return !userAbortedScan();
    }
    return pauseMS(milliseconds) && !userAbortedScan();
}

void TolvoScanController::setProgress(float value)
{
    ++m_progressUpdates;
    barController->setFloatValue(value);
}

void TolvoScanController::noteReason(const char* text)
{
    noteFailureReason(
        AlertPanel::formatMessage(TolvoResources::localizedString(QLatin1String(text)), {scsiTarget}));
}

void TolvoScanController::noteNoData()
{
    noteReason("The scanner at SCSI Target %d sent no image data.");
}

// Returns the status of the start command, or failedStart when the user stopped or the scanner was
// still busy on the last attempt. Each way out restores the SCSI layer's retry setting found on
// entry.
int TolvoScanController::startScanner(std::uint8_t* flags)
{
    // The scanner answers BUSY while its carriage comes back; this loop asks again, not the SCSI
    // layer's own few retries.
    SCSITolvoScanner* tolvo = tolvoScsi();
    const bool retries = tolvo->retriesEnabled();
    tolvo->setRetriesEnabled(false);
    int result = statusBusy;
    bool resent = false;
    for (int attempt = 1; attempt <= startAttempts; ++attempt) {
        result = tolvo->startScan(flags);
        // A scanner reset meanwhile has forgotten the parameters: they go again, once.
        if (result == statusCheckCondition && tolvo->lastCommandMetUnitAttention() && !resent) {
            resent = true;
            qWarning("SCSI-Target %d was reset (unit attention)", scsiTarget);
            // The parameter commands get the layer's own retries back while they are sent. This
            // round still uses up an attempt, so a reset on the last one ends the loop and its
            // check condition is returned.
            tolvo->setRetriesEnabled(retries);
            setParameter(flags);
            tolvo->setRetriesEnabled(false);
            continue;
        }
        if (result != statusBusy)
            break;
        if (attempt == startAttempts)
            break;
        barController->setTitle(TolvoResources::localizedString(QStringLiteral("Repositioning")));
        if (!sleepMS(startPauseMS)) {
            tolvo->setRetriesEnabled(retries);
            return failedStart;
        }
    }
    tolvo->setRetriesEnabled(retries);
    if (result == statusBusy) {
        qWarning("Ran out of safety count !");
        noteFailureReason(AlertPanel::formatMessage(
            TolvoResources::localizedString(QStringLiteral("The scanner at SCSI Target %d stayed busy (%@).")),
            {scsiTarget, QStringLiteral("startScan")}));
        return failedStart;
    }
    return result;
}

void TolvoScanController::stopScanner(std::uint8_t flags)
{
    flags = std::uint8_t(flags & ~flagStart);
    testReturnValueFor(tolvoScsi()->startScan(&flags), QStringLiteral("stopScan"));
}

// Runs the scan from reservation to release and returns the picture, or null when it was stopped
// or failed. Order matters: the parameters go out under the reservation, startScanner follows for
// each pass, and the bitmap made in the first pass is handed to the later ones, which fill their
// own planes.
std::shared_ptr<BitmapImageRep> TolvoScanController::scan()
{
    m_progressUpdates = 0;
    clearFailureReason();
    barController->setTitle(TolvoResources::localizedString(QStringLiteral("Preparing Scanner")));
    barController->startBar();

    std::uint8_t flags = 0;
    int passes = 1;
    if (modeCode() == colorCode && !inquiryBuffer.get(I::can_do_one_pass)) {
        flags = std::uint8_t(planeRed << flagPlaneShift);
        passes = colorPasses;
    }
    bool reserved = false;
    // The clean-up for the early returns. reserved is captured by reference because it changes
    // after this point, and a reservation is released only if it was granted.
    auto fail = [this, &reserved](std::uint8_t sent, bool started) -> std::shared_ptr<BitmapImageRep> {
        barController->stopBar();
        if (started)
            stopScanner(sent);
        if (reserved)
            reserveOrRelease(false);
        m_scanning = false;
        return nullptr;
    };

    waitForUnitReady(QStringLiteral("testUnitReady"));
    if (userAbortedScan())
        return fail(flags, false);
    reserved = reserveOrRelease(true);
    setParameter(&flags);
    // A scanner that refused its parameters would scan something else than was asked for.
    if (m_parameterRefused)
        return fail(flags, false);

    // From here on the reset handler records a unit attention. One met while the parameters were
    // sent does not count against the scan.
    m_scanning = true;
    m_resetWhileScanning = false;
    std::shared_ptr<BitmapImageRep> bitmap;
    for (int pass = 0; pass < passes; ++pass) {
        testReturnValueFor(scsi->testUnitReady(), QStringLiteral("testUnitReady"));
        const int started = startScanner(&flags);
        if (started == failedStart)
            return fail(flags, userAbortedScan());
        testReturnValueFor(started, QStringLiteral("startScan"));
        if (!accepted(started))
            return fail(flags, false);
        barController->setTitle(TolvoResources::localizedString(QStringLiteral("Preparing Scanner")));

        bitmap = readDataPlaneForPlane(bitmap, pass);
        if (!bitmap)
            return fail(flags, true);
        if (passes > 1) {
            barController->setFloatValue(0.0f);
            barController->setTitle(TolvoResources::localizedString(QStringLiteral("Repositioning")));
            // Puts the next plane number in for the next round: after pass 0 it is 2 << 3 = 0x10,
            // after pass 1 it is 3 << 3 = 0x18. The mode bits stay.
            flags = std::uint8_t((flags & ~flagPlaneMask) | ((planeRed + pass + 1) << flagPlaneShift));
        }
    }
    m_scanning = false;
    barController->stopBar();
    if (reserved)
        reserveOrRelease(false);
    return bitmap;
}

bool TolvoScanController::endOfData() const
{
    // Fixed-format sense, NO SENSE with end of medium or incorrect length.
    const std::uint8_t* sense = scsi->request().sr_esense;
    // The top bit of byte 0 only tells whether the information field is valid, so it is masked
    // off; 0x70 is current and 0x71 deferred fixed-format sense. A byte 2 of 0x40 or 0x20 counts
    // as the end, 0x00 does not, and 0x43 does not because its key is 3.
    const std::uint8_t code = sense[0] & 0x7F;
    constexpr std::uint8_t endOfMediumBit = 0x40;
    constexpr std::uint8_t incorrectLengthBit = 0x20;
    return (code == 0x70 || code == 0x71) && (sense[senseKeyByte] & senseKeyMask) == noSense &&
           (sense[senseKeyByte] & (endOfMediumBit | incorrectLengthBit));
}

bool TolvoScanController::reserveOrRelease(bool reserve)
{
    // RESERVE UNIT is 0x16 without a parameter list, which this family also uses for its second
    // mode page: a scanner that takes it for that and refuses is not worth an alert.
    const int result = reserve ? scsi->reserveUnit() : scsi->releaseUnit();
    if (result != statusGood)
        qWarning("SCSI-Target %d: %s answered %d", scsiTarget, reserve ? "reserveUnit" : "releaseUnit", result);
    return result == statusGood;
}

// Guards the allocation against an announcement out of proportion. An area of 2 by 1 inches at 100
// dpi gives 201 pixels and 101 rows: a row is 201 bytes in grayscale, (201 + 7) / 8 = 26 in line
// art and 3 * (201 + 2) = 609 in one-pass colour. The announced bytes may reach twice the rows
// times the row bytes, plus one line.
bool TolvoScanController::plausiblePass(qint64 line, qint64 lines) const
{
    const QRectF area = scanWindowRect();
    const qint64 pixels = qint64(std::ceil(double(area.width()) * resolutionX)) + 1;
    const qint64 rows = qint64(std::ceil(double(area.height()) * resolutionY)) + 1;
    qint64 rowBytes = pixels;
    if (modeCode() == lineArtCode || modeCode() == halftoneCode)
        rowBytes = (pixels + 7) / 8;
    else if (usesOnePassColor())
        rowBytes = colorPasses * (pixels + colorHeaderLength);
    return line * lines <= plausibleFactor * rowBytes * rows + line;
}

// Reads one pass: grayscale, bit and three-pass data straight into the plane numbered pass,
// one-pass colour through the sorter's buffers. The first buffer status gives the size of the
// pass, and the bitmap is made from it when none was handed in. Later statuses say how many lines
// can be read now. Null means that the pass was stopped or failed.
std::shared_ptr<BitmapImageRep> TolvoScanController::readDataPlaneForPlane(std::shared_ptr<BitmapImageRep> bitmap,
                                                                          int pass)
{
    const bool onePass = usesOnePassColor();
    // The switches' limit, and never more than the host adapter moves in one request.
    int limit = TolvoResources::transferLimit();
    if (const std::uint32_t adapter = scsi->hostAdapterInquiry().HA_Max_Trans_Len; adapter > 0)
        limit = int(std::min<std::uint32_t>(std::uint32_t(limit), adapter));
    // Rows filled so far in each plane, counted up by convertToRGBMeshed on the sorting thread;
    // they must be zero before the sorter exists.
    redLine = greenLine = blueLine = 0;
    // One-pass colour: the conversion buffers and their sorting thread, declared after the
    // bitmap so that every return waits for the sorting before the bitmap goes.
    std::unique_ptr<TolvoSortThread> sorter;
    std::uint8_t* conversion = nullptr; // the buffer being read into
    std::uint8_t* data = nullptr;
    int line = 0;
    qint64 total = 0;
    qint64 remaining = 0;
    int carry = 0; // bytes of an unfinished colour line at the front of the current buffer
    bool first = true;
    QDeadlineTimer stalled(m_stallLimitMS);

    // Lines the last status said could be read, less those read since: no need to ask again
    // while some are left.
    qint64 ready = 0;
    int percent = -1;
    // The panel is asked for Stop about once a frame: every READ would spend more time on the
    // window system's events than on the picture.
    const qint64 stopCheckNs = BarController::pollInterval() * stopChecksPerPoll * 1000;
    QElapsedTimer sinceStopCheck;
    while (first || remaining > 0) {
        if (!sinceStopCheck.isValid() || sinceStopCheck.nsecsElapsed() >= stopCheckNs) {
            sinceStopCheck.start();
            if (userAbortedScan())
                return nullptr;
        }
        qint64 lines = ready;
        // The first status sets ready to 0, so the first read takes it below zero and the next
        // round asks again; from then on reads are sized by the lines last reported.
        if (first || ready <= 0) {
            std::array<std::uint8_t, SCSITolvoScanner::bufferStatusLenght> status{};
            const int got = tolvoScsi()->getBufferStatus(status.data());
            if (got != statusGood) {
                testReturnValueFor(got, QStringLiteral("getBufferStatus"));
                return nullptr;
            }
            if (m_resetWhileScanning) {
                noteReason("The scanner at SCSI Target %d was reset during the scan.");
                return nullptr;
            }
            const int bytesPerLine = CHARS2SHORT(&status[statusBytesPerLineByte]);
            lines = CHARS2SINT(&status[statusLinesByte]);
            // The first status tells the whole pass; the later ones what can be read now.
            ready = first ? 0 : lines;
            if (first) {
                first = false;
                setBarTitleForPlane(pass);
                // In one-pass colour the status gives the length of one colour line with its
                // 2-byte header, and three make up a picture row: 1002 announced bytes give a line
                // of 3006 and plane rows of (3006 - 6) / 3 = 1000.
                line = onePass ? colorPasses * bytesPerLine : bytesPerLine;
                total = remaining = qint64(line) * lines;
                if (line <= 0 || lines <= 0 || (onePass && bytesPerLine <= colorHeaderLength)) {
                    qWarning("Scanner at target %d announced %lld lines of %d bytes", scsiTarget,
                             static_cast<long long>(lines), bytesPerLine);
                    noteNoData();
                    return nullptr;
                }
                // Checked before the bitmap is made, so a wrong announcement does not lead to a
                // huge allocation; the INT_MAX limit also keeps the later cast of a chunk to int
                // in range.
                if (total > INT_MAX || !plausiblePass(line, lines)) {
                    qWarning("Scanner at target %d announced %lld lines of %d bytes, more than the scan area "
                             "holds",
                             scsiTarget, static_cast<long long>(lines), bytesPerLine);
                    noteReason(
                        "The scanner at SCSI Target %d announced a larger picture than the scan area holds.");
                    return nullptr;
                }
                if (!bitmap) {
                    bitmap = creatImageRepFor(line, int(lines));
                    if (!bitmap) {
                        qWarning("Can't create ImageRep\n");
                        noteReason("The picture of the scanner at SCSI Target %d does not fit in memory.");
                        return nullptr;
                    }
                }
                // Every pass fills one plane of the picture made for the first.
                const int rowBytes = onePass ? (line - 2 * colorPasses) / colorPasses : line;
                // Keeps the writes inside the plane: they advance by the scanner's line length, so
                // a later pass with longer lines or more of them would run past its end.
                if (rowBytes != bitmap->bytesPerRow() || lines != bitmap->pixelsHigh()) {
                    qWarning("Scanner at target %d sent %lld lines of %d bytes in pass %d instead of %d of %d",
                             scsiTarget, static_cast<long long>(lines), line, pass, bitmap->pixelsHigh(),
                             bitmap->bytesPerRow());
                    noteReason("The scanner at SCSI Target %d changed the size of the picture between passes.");
                    return nullptr;
                }
                data = bitmap->bitmapData() + bitmap->bytesPerPlane() * pass;
                if (onePass) {
                    BitmapImageRep* planes = bitmap.get();
                    // A buffer holds the largest chunk, which is one line or as many as fit in
                    // conversionBufferLenght, plus another line for the unfinished rest of the
                    // read before.
                    sorter = std::make_unique<TolvoSortThread>(
                        [this, planes](const std::uint8_t* buffer, int n, int bytes) {
                            convertToRGBMeshed(buffer, *planes, n, bytes);
                        },
                        std::max(conversionBufferLenght, line) + line, conversionBuffers);
                    conversion = sorter->freeBuffer();
                }
            }
        }

        qint64 chunk = qint64(line) * lines;
        // Cuts the chunk to whole lines: with lines of 1000 bytes a limit of 65535 gives 65 lines
        // or 65000 bytes. When the limit is shorter than a line, one line is still asked for,
        // since otherwise the loop could not advance.
        if (chunk > limit)
            chunk = std::max<qint64>(qint64(limit / line) * line, line);
        if (onePass)
            chunk = std::min<qint64>(chunk, std::max(conversionBufferLenght / line, 1) * qint64(line));
        chunk = std::min(chunk, remaining);
        if (chunk <= 0) {
            // The scanner is still filling its buffer; a scanner that never does is given up.
            if (stalled.hasExpired()) {
                qWarning("Scanner has no more bytes for me !");
                noteReason("The scanner at SCSI Target %d stopped sending image data.");
                return nullptr;
            }
            if (!sleepMS(stalledPollMS))
                return nullptr;
            continue;
        }
        const int ask = int(chunk);
        // Rounded up, because after a read that ended inside a line the last request can be a
        // fraction: 2500 remaining bytes in lines of 1000 are asked for as 3 lines.
        const int askLines = (ask + line - 1) / line;
        std::uint8_t* into = onePass ? conversion + carry : data;
        int received = tolvoScsi()->readScanDataLinesLenght(into, askLines, ask);
        // An adapter without residual counts cannot tell how much came: all of it, as it ended good.
        if (received == 0 && !scsi->hostAdapterInquiry().HA_Residual)
            received = ask;
        if (received == -statusCheckCondition && endOfData()) {
            // The scanner has no more lines than it sent: the picture is shorter than announced.
            qWarning("Scanner at target %d ended the picture with %lld of %lld bytes read", scsiTarget,
                     static_cast<long long>(total - remaining), static_cast<long long>(total));
            noteReason("The scanner at SCSI Target %d sent fewer lines than it announced.");
            return nullptr;
        }
        if (received < 0) {
            // A negated status, or a request that did not reach the scanner.
            testReturnValueFor(received == statusFailedRequest ? received : -received, QStringLiteral("read_data"));
            // A check condition already got its reason from the sense data and a failed request
            // did not reach the scanner, so neither is noted as a scanner that sent nothing.
            if (received != statusFailedRequest && -received != statusCheckCondition)
                noteNoData();
            return nullptr;
        }
        if (received == 0) {
            qWarning("Receive 0 Bytes from Scanner instead of %d", ask);
            noteNoData();
            return nullptr;
        }
        if (received > ask) {
            qWarning("Scanner at target %d sent %d bytes where %d were asked for", scsiTarget, received, ask);
            noteNoData();
            return nullptr;
        }
        if (m_resetWhileScanning) {
            noteReason("The scanner at SCSI Target %d was reset during the scan.");
            return nullptr;
        }
        stalled.setRemainingTime(m_stallLimitMS);
        if (onePass) {
            // With lines of 3006 bytes, 1000 held over and 6000 received make 7000: two whole
            // lines of 6012 bytes go to sorting and 988 bytes are carried on.
            const int held = carry + received;
            const int whole = held / line;
            const int rest = held - whole * line;
            // The unfinished line goes to the front of the next buffer, the whole ones to sorting.
            std::uint8_t* full = conversion;
            // The next buffer is taken and the rest copied before sort gets the full one, because
            // after that call its bytes belong to the sorter.
            conversion = sorter->freeBuffer();
            if (rest > 0)
                std::memcpy(conversion, full + qsizetype(whole) * line, std::size_t(rest));
            sorter->sort(full, whole, whole * line);
            carry = rest;
        } else {
            data += received;
        }
        remaining -= received;
        // A short read counts whole lines only: 4500 bytes of ten asked lines of 1000 take 4 off
        // ready. A full one takes off the lines asked for, the last fraction included.
        ready -= received == ask ? askLines : received / line;
        // The bar moves in whole percent: a redraw per READ would cost more than the READ.
        const int now = int(100 * (total - remaining) / total);
        if (now != percent) {
            percent = now;
            setProgress(1.0f - float(double(remaining) / double(total)));
        }
    }

    if (onePass) {
        // The planes and the three counters are written by the sorting thread, so they may be read
        // only after it is idle.
        sorter->waitIdle();
        const int rows = bitmap->pixelsHigh();
        // The byte total can be right while a colour is missing, for example with one red line too
        // many and one green too few; only the separate counts show it.
        if (redLine != rows || greenLine != rows || blueLine != rows) {
            qWarning("Scanner at target %d sent %d red, %d green and %d blue lines for %d rows", scsiTarget, redLine,
                     greenLine, blueLine, rows);
            noteReason("The scanner at SCSI Target %d sent colour lines that do not make whole rows.");
            return nullptr;
        }
    }
    return bitmap;
}

// Runs on the sorting thread and puts each colour line into the next free row of its plane. The
// tag decides the plane, so the colours need not come in a fixed order, but buffers must arrive in
// the order they were read because the counters carry on between calls.
bool TolvoScanController::convertToRGBMeshed(const std::uint8_t* buffer, BitmapImageRep& bitmap, int lines,
                                             int bytes)
{
    if (bytes <= 0 || lines <= 0 || !buffer || bitmap.numberOfPlanes() != colorPasses)
        return false;
    const int line = bytes / lines;
    const int part = line / colorPasses;
    const int pixels = std::min(part - colorHeaderLength, bitmap.bytesPerRow());
    if (pixels <= 0)
        return false;
    const int rows = bitmap.pixelsHigh();
    const int bpr = bitmap.bytesPerRow();
    unsigned char* planes[BitmapImageRep::MaximumPlanes] = {};
    bitmap.getBitmapDataPlanes(planes);
    for (int l = 0; l < lines; ++l) {
        for (int p = 0; p < colorPasses; ++p) {
            const std::uint8_t* colour = buffer + qsizetype(l) * line + qsizetype(p) * part;
            // A tag that is neither R nor G counts as blue.
            int plane = 2;
            int* counter = &blueLine;
            if (colour[0] == tagRed) {
                plane = 0;
                counter = &redLine;
            } else if (colour[0] == tagGreen) {
                plane = 1;
                counter = &greenLine;
            }
            // A colour that comes more often than there are rows is counted, not written.
            if (*counter < rows)
                copyRow(planes[plane] + qsizetype(*counter) * bpr, colour + colorHeaderLength, std::size_t(pixels));
            ++*counter;
        }
    }
    copiesDone();
    return true;
}

std::shared_ptr<BitmapImageRep> TolvoScanController::creatImageRepFor(int bytesPerLine, int lines)
{
    const QRectF area = scanWindowRect();
    // The width comes from the scan area and is then capped by what a line can hold: 2.5 inches at
    // 300 dpi is 750 pixels, but 90 bytes of line art hold only 720.
    int w = int(std::trunc(float(area.width()) * float(resolutionX)));
    std::shared_ptr<BitmapImageRep> rep;
    switch (modeCode()) {
    case lineArtCode:
    case halftoneCode:
        w = std::min(w, 8 * bytesPerLine);
        rep = BitmapImageRep::create(w, lines, 1, 1, false, false, NSCalibratedBlackColorSpace, bytesPerLine, 1);
        break;
    case grayscaleCode:
        w = std::min(w, bytesPerLine);
        rep = BitmapImageRep::create(w, lines, 8, 1, false, false, NSCalibratedWhiteColorSpace, bytesPerLine, 8);
        break;
    case colorCode: {
        // One pass: the line holds three tagged colour lines. Three passes: each pass's line is
        // one plane's row.
        const int rowBytes = usesOnePassColor() ? (bytesPerLine - 2 * colorPasses) / colorPasses : bytesPerLine;
        w = std::min(w, rowBytes);
        rep = BitmapImageRep::create(w, lines, 8, colorPasses, false, true, NSCalibratedRGBColorSpace, rowBytes, 8);
        break;
    }
    default:
        AlertPanel::run(Application::processName(),
                        TolvoResources::localizedString(QStringLiteral("Not supported format !")));
        return nullptr;
    }
    // The size follows the pixels at the scan's resolution, so that a saved file states the
    // resolution the scan was made at.
    if (rep)
        rep->setSize(QSizeF(pointsPerInch * double(rep->pixelsWide()) / resolutionX,
                            pointsPerInch * double(lines) / resolutionY));
    return rep;
}

void TolvoScanController::setBarTitleForPlane(int pass)
{
    if (modeCode() == colorCode && !usesOnePassColor()) {
        const char* title = pass == 0 ? "Scanning Red" : pass == 1 ? "Scanning Green" : "Scanning Blue";
        barController->setTitle(TolvoResources::localizedString(QLatin1String(title)));
        return;
    }
    barController->setTitle(AlertPanel::formatMessage(
        TolvoResources::localizedString(QStringLiteral("Scanning %@")), {m_scanModeNames.value(m_scanMode)}));
}

bool TolvoScanController::senseSaysBecomingReady(const std::uint8_t* sense, int length) const
{
    if (GeneralScanController::senseSaysBecomingReady(sense, length))
        return true;
    // The driver reads four sense bytes; the code that says "becoming ready" lies beyond them, in
    // the sense the adapter returned with the command.
    if (!scsi || !sense || length <= senseKeyByte)
        return false;
    // The kept sense is used only if its key equals the one just read, since it could otherwise
    // belong to another condition.
    const std::uint8_t* full = scsi->request().sr_esense;
    return (full[senseKeyByte] & senseKeyMask) == (sense[senseKeyByte] & senseKeyMask) &&
           GeneralScanController::senseSaysBecomingReady(full, int(SCSI_ESENSE_LEN));
}

// Fetches the sense, stores its key for accepted, notes a reason and shows an alert. No sense and
// a recovered error leave no failure reason, and a unit attention brings no alert.
bool TolvoScanController::requestSenseFor(const QString& command)
{
    // The sense the adapter kept with the command, for the reason's sense code.
    std::array<std::uint8_t, SCSI_ESENSE_LEN> full{};
    // Copied first, because the REQUEST SENSE below is a command of its own and may replace what
    // the request holds.
    std::copy_n(scsi->request().sr_esense, SCSI_ESENSE_LEN, full.begin());
    std::array<std::uint8_t, SCSITolvoScanner::tolvoSenseLenght> s{};
    const int status = scsi->requestSense(s.data());
    const std::uint8_t key = s[senseKeyByte] & senseKeyMask;
    m_lastSenseKey = key;
    QString reason = getSenseKeyStringFor(key);
    // The additional length in byte 7 counts the bytes after it, so reaching the qualifier in byte
    // 13 takes at least 13 - 7 = 6. The keys must agree too, or the code would explain another
    // error.
    if ((full[senseKeyByte] & senseKeyMask) == key && full[senseLengthByte] >= senseQualifierByte - senseLengthByte)
        reason += QStringLiteral(": ") + getSenseCodeStringFor(full[senseCodeByte], full[senseQualifierByte]);
    else
        reason += QLatin1Char('.');
    if (key != noSense && key != recoveredError)
        noteFailureReason(reason);
    if (key != unitAttention) {
        qWarning("Sense Error in %s", qPrintable(command));
        qWarning("SCSI Status  %x", unsigned(status));
        qWarning("Byte 0       %x", unsigned(s[0]));
        qWarning("Byte 1       %x", unsigned(s[1]));
        qWarning("Byte 2       %x", unsigned(s[2]));
        qWarning("Byte 3       %x", unsigned(s[3]));
        const int answer = AlertPanel::runInformative(
            Application::processName(), TolvoResources::localizedString(QStringLiteral("Hardware Error occured !")),
            reason, TolvoResources::localizedString(QStringLiteral("Ok")),
            TolvoResources::localizedString(QStringLiteral("Quit")));
        if (answer == AlertAlternateReturn)
            Application::shared()->terminate(this);
    }
    // testReturnValueFor can lead back here, so the depth stops a chain of alerts from a unit that
    // keeps failing. The nested call overwrites m_lastSenseKey; the saved key is put back because
    // accepted asks about the original command.
    if (m_senseDepth < deepestSenseReport) {
        ++m_senseDepth;
        const std::uint8_t saved = m_lastSenseKey;
        testReturnValueFor(scsi->testUnitReady(), command);
        m_lastSenseKey = saved;
        --m_senseDepth;
    }
    return true;
}
