/*
 * Holds what scanner drivers have in common: the scan settings and their limits, the texts for
 * SCSI status and sense codes, and the wait for a scanner that is warming up. initForTarget() puts
 * the settings at their defaults; the setters then clamp each request to the limits.
 * waitForUnitReady() polls the scanner, reads its sense data and leaves the verdict to
 * testReturnValueFor(), while announceStatusText() and pauseMS() keep the user informed and the
 * program responsive. Many methods are plain defaults that do nothing or report the feature as
 * absent, and scan() here yields no image.
 */
#include "app/scanner/GeneralScanController.h"

#include "app/foundation/SettingTable.h"
#include "platform/app/AlertPanel.h"
#include "platform/app/Application.h"
#include "platform/bundle/Bundle.h"
#include "platform/image/BitmapImageRep.h"
#include "platform/notify/NotificationCenter.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QLabel>
#include <QThread>
#include <QTimer>
#include <QVariantList>
#include <QVariantMap>
#include <algorithm>
#include <cstdlib>
#include <limits>
#include <vector>

namespace {

// One table row. The code is an int so that one-byte sense keys, two-byte code pairs and the
// terminators all fit the same type.
struct SenseText {
    int code;
    const char* text;
};

// Both terminators lie outside the listed codes. A key of 0xFF or a pair FF/FF matches its
// terminator directly and so gets the text for unknown codes.
constexpr int senseKeyTerminator = 0xFF;
constexpr int senseCodeTerminator = 0xFFFF;

// Sense keys, ended by the row every unknown key gets.
constexpr SenseText _sense_error_key[] = {
    {0x0, "No sense"},       {0x1, "Recovered error"},
    {0x2, "Not ready"},      {0x3, "Meduim error"},
    {0x4, "Hardware error"}, {0x5, "Illegal request"},
    {0x6, "Unit attention"}, {0x7, "Data project"},
    {0x8, "Blank check"},    {0x9, "Vendor unique"},
    {0xA, "Copy aborted"},   {0xB, "Aborted command"},
    {0xC, "Equal"},          {0xD, "Volume overflow"},
    {0xE, "Miscompare"},     {senseKeyTerminator, "Unkown error"},
};

// Additional sense codes (code × 256 + qualifier), the generic ones and the scanners' own, ended
// by the row every unknown pair gets.
constexpr SenseText _sense_error_code[] = {
    {0x0000, "No additional sense information."},
    {0x0002, "End of medium detected."},
    {0x0005, "End of data detected."},
    {0x0400, "Logical unit not ready. Cause not reportable."},
    {0x0401, "Logical unit is in process of becoming ready."},
    {0x0403, "Logical unit not ready. Manual intervention required."},
    {0x0500, "Logical unit does not respond to selction."},
    {0x0700, "Multiple peripheral devices selected."},
    {0x1100, "Unrecovered read error."},
    {0x1101, "Read retries exhausted."},
    {0x1501, "Mechanical positioning error."},
    {0x1A00, "Parameter list length error."},
    {0x2000, "Invalid command operation code."},
    {0x2400, "Inavlid field in CDB."},
    {0x2500, "Logical unit not supported."},
    {0x2600, "Inavlid field in parameter list."},
    {0x2900, "Power on, reset, or BUS DEVICE RESET occured."},
    {0x2A01, "MODE parameter changed."},
    {0x2C00, "Command sequence error."},
    {0x2C01, "Too many windows specified."},
    {0x2C02, "Inavalid combination of windows specified."},
    {0x3700, "Rounded parameter."},
    {0x3900, "Saving parameters not supported."},
    {0x3A00, "Medium not present."},
    {0x3B09, "Read past end of medium."},
    {0x3B0B, "Position past end of medium."},
    {0x3B0E, "Medium source element empty."},
    {0x3D00, "Invalid bits in IDENTIFY message."},
    {0x4300, "Message error."},
    {0x4500, "Select / Reselect failure."},
    {0x4700, "SCSI parity error."},
    {0x4800, "Initiator detected error message received."},
    {0x4900, "Inavlid message error."},
    {0x4A00, "Command phase error."},
    {0x4B00, "Data phase error."},
    {0x4E00, "Overlapped commands attempt."},
    {0x5300, "Media Load / Eject failed."},
    {0x6000, "Lamp failure."},
    {0x6001, "Shading error."},
    {0x6102, "Out of focus."},
    {0x6200, "Scan head positioning error."},
    {0x8000, "PSU over heat."},
    {0x8001, "PSU 24V fuse down."},
    {0x8002, "ADF 24V fuse down."},
    {0x8003, "5V fuse down."},
    {0x8004, "-12V fuse down."},
    {0x8100, "ADF 24V power off."},
    {0x8101, "Base 12V power off."},
    {0x8102, "SCSI 5V power off."},
    {0x8103, "Lamp cover open (Lamp 24V power off)."},
    {0x8104, "-12V power off."},
    {0x8105, "Endorser 6V power off."},
    {0x8200, "Memory error (Bus error)."},
    {0x8300, "Image data processing LSI error."},
    {0x8301, "Interface LSI error."},
    {0x8302, "SCSI controller error."},
    {0x8303, "Compression unit error."},
    {0x8304, "Marker detect unit error."},
    {0x8400, "Endorser error."},
    {0x8500, "Origin Positioning error."},
    {0x8600, "Machanical Time Out error (Pick UP Roller error)."},
    {0x8700, "Heater error."},
    {0x8800, "Thermistor error."},
    {0x8900, "ADF cover open."},
    {0x8901, "ADF lift up."},
    {0x8902, "Document jam error for ADF."},
    {0x8903, "Document miss feed for ADF."},
    {0x8A00, "Interlock open."},
    {0x8B00, "Not enough memory."},
    {0x8C00, "Size detection failed."},
    {senseCodeTerminator, "Unkown error, see console for further information."},
};

// The first row with the code, or the terminator's text when the walk reaches it.
template <std::size_t N>
QString lookUp(const SenseText (&table)[N], int code, int terminator)
{
    for (const SenseText& row : table) {
        // Testing for the terminator in the same pass makes its row the fallback: key 0x3 stops at
        // the fourth row, while 0xF matches none and stops at the last. The terminator must
        // therefore stay the last row, as rows after it are never reached.
        if (row.code == code || row.code == terminator)
            return QString::fromLatin1(row.text);
    }
    // Reached only for a table without its terminator; the last row's text then answers.
    return QString::fromLatin1(table[N - 1].text);
}

// The framework's geometry is single precision; QRectF and QSizeF carry doubles.
QSizeF floatSize(const QSizeF& size)
{
    return QSizeF(float(size.width()), float(size.height()));
}

// Rounds each coordinate through float, so 11.7 comes back as about 11.6999998 and compares equal
// to other values that took the same path.
QRectF floatRect(const QRectF& rect)
{
    return QRectF(float(rect.x()), float(rect.y()), float(rect.width()), float(rect.height()));
}

// Readiness polls: as often as a scan's own readiness wait, and for longer than the slowest lamp
// takes to warm up.
constexpr int defaultReadyPollMS = 100;
constexpr int defaultReadyTimeOutMS = 60000;
// Shared by all controllers in the process; setReadyWait() changes both values for every one of
// them.
int readyPollMS = defaultReadyPollMS;
int readyTimeOutMS = defaultReadyTimeOutMS;

// A pause runs the event loop in slices of at most a frame, so a Stop is seen soon.
constexpr int longestPauseSliceMS = 16;

// Fixed-format sense data.
constexpr int senseKeyByte = 2;
// The low four bits of byte 2 are the sense key; the upper bits are flags and must be masked off,
// so 0x42 still reads as key 2.
constexpr std::uint8_t senseKeyMask = 0x0F;
constexpr std::uint8_t senseKeyNotReady = 0x02;
constexpr std::uint8_t senseKeyUnitAttention = 0x06;
// Unit attentions in a row asked past before the answer is judged as it is.
constexpr int mostUnitAttentions = 4;
// Byte 7 counts the bytes that follow it. The qualifier in byte 13 is therefore present only from
// a count of 14 - 8 = 6 on.
constexpr int additionalLengthByte = 7;
constexpr int additionalCodeByte = 12;
constexpr int qualifierByte = 13;
// The additional length that reaches the code and its qualifier.
constexpr int lengthWithCode = qualifierByte + 1 - (additionalLengthByte + 1);
// Code 04 with qualifier 01 is the one pair that is worth waiting for; other qualifiers of 04,
// such as 03 for manual intervention, end the wait.
constexpr std::uint8_t notReadyCode = 0x04;
constexpr std::uint8_t becomingReady = 0x01;
// Sense bytes read while waiting: at least the fixed format's 18.
constexpr int fixedSenseLength = 18;
constexpr int millisecondsPerSecond = 1000;

} // namespace

// Posted by announceStatusText() with the text and the SCSI target; an empty text tells observers
// that the status is over.
const QString GeneralScanController::ScannerStatusTextNotification = QStringLiteral("ScannerStatusText");
const QString GeneralScanController::StatusTextKey = QStringLiteral("Text");
const QString GeneralScanController::StatusTargetKey = QStringLiteral("Target");

GeneralScanController::GeneralScanController() = default;

GeneralScanController::~GeneralScanController()
{
    // The explicit resets fix the order of release, whatever the order in which the class declares
    // the members: the SCSI connection first, the progress panel last.
    scsi.reset();
    scanModeValue.clear();
    m_scanModeNames.clear();
    optionController.reset();
    barController.reset();
}

// Resets the settings without opening the device. Both resolution limits start at 0, so a driver
// must set its range before setResolution() is used: with limits 0 and 0, a request for 300 ends
// at 0.
bool GeneralScanController::initForTarget(quint8 target)
{
    m_minResolution = 0;
    m_maxResolution = 0;
    resolutionX = defaultResolution;
    resolutionY = defaultResolution;
    m_scanMode = 0;
    scanModeCount = 0;
    scsiTarget = target;
    maxScanSize = QSizeF(defaultScanSize, defaultScanSize);
    // The scan window starts as the whole default bed; a driver that changes maxScanSize has to
    // bring this rectangle in line itself.
    m_scanWindowRect = QRectF(0.0, 0.0, defaultScanSize, defaultScanSize);
    m_scanModeNames.clear();
    scanModeValue.clear();
    has_adf = false;
    adf_can_do_load = false;
    adf_can_do_unload = false;
    barController = std::make_unique<BarController>();
    return true;
}

// Accepts any product name and takes no settings from it.
bool GeneralScanController::presetScannerType(const QString& product)
{
    Q_UNUSED(product);
    return true;
}

QString GeneralScanController::vendorName() const
{
    return QStringLiteral("General");
}

QString GeneralScanController::scannerName() const
{
    return QString();
}

QString GeneralScanController::getVendorNameAtTarget() const
{
    // The names keep the blanks that pad the inquiry fields; a title shows them without.
    return AlertPanel::formatMessage(Bundle::localizedString(QStringLiteral("%@ - %@ at SCSI Target %d")),
                                     QVariantList{vendorName().trimmed(), scannerName().trimmed(), target()});
}

bool GeneralScanController::initForDevice(const QString& device)
{
    // The class name comes from the meta object at run time, so the message names the driver's own
    // class when that class declares Q_OBJECT.
    qWarning("%s cannot open the device %s", metaObject()->className(), qPrintable(device));
    return false;
}

// Fits the rectangle to the bed and hands the result back through the argument, so the caller sees
// what was really stored.
void GeneralScanController::setScanWindowRect(QRectF& rect)
{
    // Float arithmetic on purpose: 11.7f − 3.0f must give the same width the scanner's window
    // descriptor is computed from, and a rectangle read back must compare equal to the bed.
    float x = float(rect.x());
    float y = float(rect.y());
    float width = float(rect.width());
    float height = float(rect.height());
    const QSizeF bed = getMaxScanSize();
    const float bedWidth = float(bed.width());
    const float bedHeight = float(bed.height());

    // A window that sticks out keeps its origin and loses width: on a bed 8.5 wide, x = 2 with
    // width 8 becomes width 6.5. Height follows the same rule.
    if (x + width > bedWidth)
        width = bedWidth - x;
    if (y + height > bedHeight)
        height = bedHeight - y;
    // An origin on or past the far edge leaves nothing to scan, and the clipping above has made
    // that side zero or negative (x = 9 on a bed of 8.5 gives -0.5). The whole bed replaces such a
    // window.
    if (x >= bedWidth || y >= bedHeight) {
        x = 0.0f;
        y = 0.0f;
        width = bedWidth;
        height = bedHeight;
    }
    rect = QRectF(x, y, width, height);
    m_scanWindowRect = rect;
}

QRectF GeneralScanController::scanWindowRect() const
{
    return floatRect(m_scanWindowRect);
}

// Sets both axes to the same value. A request outside the limits takes the limit itself and is not
// matched against the list; only a request within them is moved to the nearest listed value, and
// only when the driver allows no custom ones.
void GeneralScanController::setResolution(int dpi)
{
    int value = dpi;
    if (value > m_maxResolution) {
        value = m_maxResolution;
    } else if (value < m_minResolution) {
        value = m_minResolution;
    } else if (!allowsCustomResolution()) {
        const std::optional<QList<int>> values = resolutionValues();
        if (values) {
            // Walk up the list while the distance shrinks; on a tie the earlier (smaller) stays.
            int best = std::numeric_limits<int>::max();
            // The request is kept apart because value changes during the walk. With 100, 200, 300,
            // 600 and a request of 450, the distances are 350, 250, 150, 150; the tie at 600 ends
            // the walk and 300 stays. The list must ascend, since the walk stops at the first
            // distance that does not shrink. An empty list leaves the request unchanged.
            const int wanted = value;
            for (const int entry : *values) {
                const int distance = std::abs(entry - wanted);
                if (distance >= best)
                    break;
                best = distance;
                value = entry;
            }
        }
    }
    resolutionX = value;
    resolutionY = value;
}

// Clamps the index into the mode list, so with three modes 7 becomes 2 and -1 becomes 0, and
// passes the mode's code on to the option panel.
void GeneralScanController::setScanMode(int mode)
{
    // Too large first, so that a driver without modes still ends at index 0.
    if (mode > scanModeCount - 1)
        mode = scanModeCount - 1;
    if (mode < 0)
        mode = 0;
    m_scanMode = mode;
    // The code is -1 when scanModeValue has no entry for the index; the option panel then keeps
    // the mode it had.
    const int code = scanModeCodeFor(mode);
    if (optionController && code >= 0)
        optionController->setScanMode(code);
}

// Checks against the size of scanModeValue rather than scanModeCount, so a code list shorter than
// the count yields -1 instead of a read past its end.
int GeneralScanController::scanModeCodeFor(int mode) const
{
    if (mode < 0 || std::size_t(mode) >= scanModeValue.size())
        return -1;
    return scanModeValue[std::size_t(mode)];
}

QSizeF GeneralScanController::getMaxScanSize() const
{
    return floatSize(maxScanSize);
}

int GeneralScanController::bitsPerPixel() const
{
    return 0;
}

// bitsPerPixel() answers for the current mode, so the mode is swapped in for the call and put
// back. The member is set directly because setScanMode() would clamp the index and also change the
// option panel.
int GeneralScanController::bitsPerPixelForMode(int mode)
{
    const int saved = m_scanMode;
    m_scanMode = mode;
    const int bits = bitsPerPixel();
    m_scanMode = saved;
    return bits;
}

// True makes setResolution() accept any value within the limits; a driver with fixed steps must
// answer false and also supply resolutionValues().
bool GeneralScanController::allowsCustomResolution() const
{
    return true;
}

std::optional<QList<int>> GeneralScanController::resolutionValues() const
{
    return std::nullopt;
}

bool GeneralScanController::setParameter()
{
    return true;
}

std::shared_ptr<BitmapImageRep> GeneralScanController::scan()
{
    // noteFailureReason() keeps the first reason only, so the old one has to go before a new scan
    // or it would hide the new cause.
    clearFailureReason();
    setParameter();
    return nullptr;
}

std::shared_ptr<BitmapImageRep> GeneralScanController::scanPageNotLast()
{
    return scan();
}

bool GeneralScanController::userAbortedScan()
{
    // Without a progress panel there is nothing to stop, and the answer is false.
    return barController && barController->hasStopped();
}

bool GeneralScanController::setUseADFForce(bool use, bool force)
{
    Q_UNUSED(use);
    Q_UNUSED(force);
    return true;
}

bool GeneralScanController::unloadADFDocument()
{
    return false;
}

void GeneralScanController::noteADFFault(ADFFault fault)
{
    // The first fault stands, as the first reason does.
    if (m_adfFault == ADFFault::None)
        m_adfFault = fault;
}

bool GeneralScanController::changeADFDocument()
{
    return false;
}

// Brings the driver's option panel to the front; a driver without one gets an alert instead, so
// the command is never silently ignored.
void GeneralScanController::showOptionPanel(QObject* sender)
{
    if (optionController) {
        optionController->makeKeyAndOrderFront(sender);
        return;
    }
    AlertPanel::run(Application::processName(),
                    Bundle::localizedString(QStringLiteral("Options for this Scanner type not available !")),
                    QString());
}

QWidget* GeneralScanController::optionContentView()
{
    return optionController ? optionController->optionContentView() : nullptr;
}

// False means that the driver has no option panel and the table was not read.
bool GeneralScanController::loadOptionSettingsFrom(SettingTable& table)
{
    if (!optionController)
        return false;
    optionController->loadSettingsFrom(table);
    return true;
}

bool GeneralScanController::writeOptionSettingsTo(SettingTable& table)
{
    if (!optionController)
        return false;
    optionController->writeSettingsTo(table);
    return true;
}

void GeneralScanController::loadSettingsFrom(SettingTable& table)
{
    Q_UNUSED(table);
}

void GeneralScanController::writeSettingsTo(SettingTable& table)
{
    Q_UNUSED(table);
}

// Turns the status of a SCSI command into success or failure. The failures decided here leave a
// reason for the user that names the target and the command; for a check condition the verdict is
// left to requestSenseFor().
bool GeneralScanController::testReturnValueFor(int value, const QString& command)
{
    switch (value) {
    case statusGood:
        return true;
    case statusCheckCondition:
        return requestSenseFor(command);
    case statusFailedRequest:
        noteFailureReason(AlertPanel::formatMessage(
            Bundle::localizedString(QStringLiteral("The scanner at SCSI Target %d does not answer (%@).")),
            QVariantList{scsiTarget, command}));
        return false;
    case statusBusy:
        qWarning("SCSI : Error in %s", qPrintable(command));
        noteFailureReason(AlertPanel::formatMessage(
            Bundle::localizedString(QStringLiteral("The scanner at SCSI Target %d stayed busy (%@).")),
            QVariantList{scsiTarget, command}));
        return false;
    default:
        qWarning("SCSI : Error in %s", qPrintable(command));
        noteFailureReason(
            AlertPanel::formatMessage(Bundle::localizedString(QStringLiteral(
                                          "The scanner at SCSI Target %d answered %@ with status %d.")),
                                      QVariantList{scsiTarget, command, value}));
        return false;
    }
}

void GeneralScanController::noteFailureReason(const QString& reason)
{
    // A first failure often brings on others, so later reasons are dropped until the stored one is
    // cleared.
    if (m_failureReason.isEmpty())
        m_failureReason = reason;
}

bool GeneralScanController::requestSenseFor(const QString& command)
{
    Q_UNUSED(command);
    AlertPanel::runCritical(Bundle::localizedString(QStringLiteral("Error")),
                            Bundle::localizedString(QStringLiteral("Sense Error")), QString());
    return true;
}

// Negative values count as 0. With a time-out of 0 the scanner is still asked once, and an answer
// that it is becoming ready is reported as not ready at once.
void GeneralScanController::setReadyWait(int pollIntervalMS, int timeOutMS)
{
    readyPollMS = std::max(0, pollIntervalMS);
    readyTimeOutMS = std::max(0, timeOutMS);
}

int GeneralScanController::readyPollInterval()
{
    return readyPollMS;
}

int GeneralScanController::readyTimeOut()
{
    return readyTimeOutMS;
}

// True only for sense key 2 with code 04 and qualifier 01. Byte 2 = 0x02, byte 7 = 0x0A, byte 12 =
// 0x04 and byte 13 = 0x01 pass, as 10 reaches the required 6. A null or too short buffer gives
// false, and so does an additional length below 6, because the code bytes then carry no meaning.
bool GeneralScanController::senseSaysBecomingReady(const std::uint8_t* sense, int length) const
{
    if (!sense || length <= qualifierByte || (sense[senseKeyByte] & senseKeyMask) != senseKeyNotReady)
        return false;
    return sense[additionalLengthByte] >= lengthWithCode && sense[additionalCodeByte] == notReadyCode &&
           sense[qualifierByte] == becomingReady;
}

// Asks the scanner until it gives a final answer or the time runs out. False also results when no
// SCSI connection is open.
bool GeneralScanController::waitForUnitReady(const QString& command)
{
    if (!scsi)
        return false;
    // Started once before the loop, so the time-out covers the whole wait and not each poll.
    const QDeadlineTimer deadline(readyTimeOutMS);
    // At least 18 bytes even if the connection states fewer, so that the key, code and qualifier
    // bytes read below always exist.
    std::vector<std::uint8_t> sense(std::size_t(std::max(scsi->senseBufferLenght(), fixedSenseLength)));
    bool announced = false;
    bool answer = false;
    int unitAttentions = 0;
    for (;;) {
        const int result = scsi->testUnitReady();
        // Only a check condition has sense data that could say the scanner is warming up; every
        // other status, good or bad, is final.
        if (result != statusCheckCondition) {
            answer = testReturnValueFor(result, command);
            break;
        }
        // Cleared in each round, so that a shorter answer cannot leave code bytes of the previous
        // one behind.
        std::fill(sense.begin(), sense.end(), 0);
        scsi->requestSense(sense.data());
        // A scanner just switched on first reports that (power on, reset); the report clears it,
        // and the next answer tells how it is.
        if ((sense[senseKeyByte] & senseKeyMask) == senseKeyUnitAttention && unitAttentions < mostUnitAttentions) {
            // The next test follows without a pause and without a look at the deadline, so the
            // limit of four is what keeps a scanner that reports nothing but unit attentions from
            // holding the loop. The fifth is judged like any other sense data.
            ++unitAttentions;
            continue;
        }
        if (!senseSaysBecomingReady(sense.data(), int(sense.size()))) {
            answer = testReturnValueFor(result, command);
            break;
        }
        // Checked after the test, so a scanner that becomes ready during the last pause still
        // counts as ready. Here answer is still false.
        if (deadline.hasExpired()) {
            reportNotReady(sense.data(), int(sense.size()));
            break;
        }
        // Announced once and only when a wait is really needed; a scanner that is ready at once
        // shows no status text.
        if (!announced) {
            announceStatusText(warmingUpText());
            announced = true;
        }
        pauseMS(readyPollMS);
    }
    // Every way out of the loop passes here, so the status text never outlasts the wait.
    if (announced)
        announceStatusText(QString());
    return answer;
}

void GeneralScanController::reportNotReady(const std::uint8_t* sense, int length)
{
    // Without a valid code and qualifier the message falls back to the general text for the key
    // "Not ready".
    const bool hasCode = length > qualifierByte && sense[additionalLengthByte] >= lengthWithCode;
    const QString reason = hasCode ? getSenseCodeStringFor(sense[additionalCodeByte], sense[qualifierByte])
                                   : getSenseKeyStringFor(senseKeyNotReady);
    // Rounded up to whole seconds, so that a short time-out does not read as 0: 1500 ms gives 2499
    // / 1000 = 2, while 60000 ms stays 60.
    const int seconds = (readyTimeOutMS + millisecondsPerSecond - 1) / millisecondsPerSecond;
    const QString message = AlertPanel::formatMessage(
        Bundle::localizedString(QStringLiteral("Scanner at SCSI Target %d not ready after %d seconds: %@")),
        QVariantList{scsiTarget, seconds, reason});
    qWarning("%s", qPrintable(message));
    AlertPanel::run(Application::processName(), message, QString());
}

QString GeneralScanController::warmingUpText()
{
    return Bundle::localizedString(QStringLiteral("Waiting for the scanner to warm up ..."));
}

// A text starts or replaces the status, an empty one ends it. While the progress panel runs, its
// title shows the text.
void GeneralScanController::announceStatusText(const QString& text)
{
    if (!text.isEmpty())
        qInfo("SCSI-Target %d : %s", scsiTarget, qPrintable(text));
    if (barController && barController->isRunning() && !text.isEmpty()) {
        // The title is saved only for the first text of a status; saving it again at a second text
        // would keep the first one as the title to restore.
        if (!m_statusShown && barController->titleField())
            m_titleBeforeStatus = barController->titleField()->text();
        m_statusShown = true;
        barController->setTitle(text);
    } else if (m_statusShown && text.isEmpty()) {
        // The flag is cleared even when the panel no longer runs, so that an old title cannot turn
        // up in a later session.
        m_statusShown = false;
        if (barController && barController->isRunning())
            barController->setTitle(m_titleBeforeStatus);
    }
    // Posted whether or not a progress panel runs, so observers learn of the status in both cases.
    NotificationCenter::defaultCenter()->postNotificationName(
        ScannerStatusTextNotification, this, QVariantMap{{StatusTextKey, text}, {StatusTargetKey, scsiTarget}});
}

// Waits while the event loop goes on running. False means that the user pressed Stop in a progress
// session that was already running when the pause began.
bool GeneralScanController::pauseMS(int milliseconds)
{
    const bool session = barController && barController->isRunning();
    const QDeadlineTimer deadline(std::max(0, milliseconds), Qt::PreciseTimer);
    do {
        // A pause of 100 ms runs as about six slices of 16 ms and a last one of 4 ms. The loop
        // body runs at least once, so even a pause of 0 lets pending events through.
        const int slice = int(std::clamp<qint64>(deadline.remainingTime(), 0, longestPauseSliceMS));
        if (QCoreApplication::instance()) {
            QEventLoop loop;
            QTimer::singleShot(slice, Qt::PreciseTimer, &loop, &QEventLoop::quit);
            // User input is held back, not lost, so no click or key press can start another action
            // in the middle of a SCSI wait; timers and repaints go on.
            loop.exec(QEventLoop::ExcludeUserInputEvents | QEventLoop::ExcludeSocketNotifiers);
        } else {
            // Without an application object there is no event loop to run, so the thread just
            // sleeps for the slice.
            QThread::msleep(unsigned(slice));
        }
        if (session && barController->hasStopped())
            return false;
    } while (!deadline.hasExpired());
    return true;
}

QString GeneralScanController::getSenseKeyStringFor(quint8 key)
{
    // Takes the bare key with its flag bits already masked off; 0xF and anything above it get the
    // text for unknown keys.
    return lookUp(_sense_error_key, key, senseKeyTerminator);
}

QString GeneralScanController::getSenseCodeStringFor(quint8 code, quint8 qual)
{
    constexpr int bitsPerByte = 8;
    // Code and qualifier are joined as in the table: 0x04 and 0x01 give 0x0401. Only exact pairs
    // match, so 0x11 with 0x02 gets the unknown text although 0x1100 is listed.
    return lookUp(_sense_error_code, (int(code) << bitsPerByte) | qual, senseCodeTerminator);
}
