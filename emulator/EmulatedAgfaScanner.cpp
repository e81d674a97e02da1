/*
 * Plays an AGFA-family scanner on an emulated SCSI bus: one handler for each operation code checks
 * the command, then changes or reports the state they share. The host sets a window, and a mode if
 * it wants one, and starts a pass with SCAN, which freezes the settings into a job. Buffer status
 * reports how much of that job is ready, and READ drains it. While a pass has data left, new
 * settings and a new start are refused. After it, a number of SCANs may be answered busy, as if
 * the carriage were returning.
 */
#include "emulator/EmulatedAgfaScanner.h"

#include "emulator/BigEndian.h"
#include "emulator/BusFileValue.h"
#include "emulator/ScsiOpcode.h"

#include <algorithm>
#include <limits>

namespace {

const QString vendorAgfa = QStringLiteral("AGFA");
const QString adapterOnKey = QStringLiteral("TransparencyAdapterOn");
const QString transparencyBedKey = QStringLiteral("TransparencyBed");
const QString repositioningKey = QStringLiteral("Repositioning");

constexpr int scsiFirmwareOffset = 1;
constexpr int scannerFirmwareOffset = 2;
constexpr int vendorStringOffset = 36;
constexpr int vendorStringLength = 20;

// From here to adjustmentsOffset, each offset is a byte of the inquiry record and the masks below
// it belong to that byte.
constexpr int resolutionStepsOffset = 56;
constexpr std::uint8_t onePercentBit = 0x01;
constexpr std::uint8_t fivePercentBit = 0x02;

constexpr int modesOffset = 57;
constexpr std::uint8_t lineArtBit = 0x01;
// Not the same as AgfaWindow::halftoneBit, which is 0x01 in the window block; inchUnitsBit below
// differs from its namesake there as well.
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

constexpr int bedSizeOffset = 60;
constexpr int settingsOffset = 61;
constexpr std::uint8_t nibbleMask = 0x0F;
constexpr int nibbleShift = 4;
constexpr int modelCodeOffset = 62;

constexpr int accessoriesOffset = 63;
constexpr std::uint8_t adapterOnBit = 0x20;
constexpr std::uint8_t adapterFittedBit = 0x40;
constexpr std::uint8_t takesFeederBit = 0x01;
constexpr std::uint8_t feederDeselectableBit = 0x02;
constexpr std::uint8_t feederFittedBit = 0x04;
constexpr std::uint8_t feederSelectedBit = 0x10;

constexpr int expandedResolutionOffset = 64;
constexpr int toneOffset = 65;
constexpr std::uint8_t shadowHighlightBit = 0x01;
constexpr std::uint8_t midtoneBit = 0x02;
constexpr int lookupOffset = 66;
constexpr int gammaRangeShift = 5;
constexpr std::uint8_t gammaRangeMask = 0x07;
constexpr int sequencingOffset = 69;
constexpr std::uint8_t colorOrderMask = 0x07;
constexpr int lineDistanceShift = 3;
constexpr std::uint8_t lineDistanceMask = 0x0F;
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

// The family's own operation codes.
constexpr std::uint8_t opDefineWindow = 0x04;
constexpr std::uint8_t opRead = 0x08;
constexpr std::uint8_t opBufferStatus = 0x0F;
constexpr std::uint8_t opSetAccessory = 0x10;
constexpr std::uint8_t opModeSelect = 0x15;
constexpr std::uint8_t opModeSelectSecond = 0x16; // RESERVE UNIT without a parameter list

constexpr int lengthByte = 4; // list length, allocation length, flags, accessory byte

// SCAN flags.
constexpr std::uint8_t startBit = 0x01;
constexpr std::uint8_t flagsReserved = 0x06;
// The plane takes bits 3 and 4: flags 0x71 are start, multi-bit and colour with plane (0x71 >> 3)
// & 3 = 2.
constexpr int planeShift = 3;
constexpr std::uint8_t planeMask = 0x03;
constexpr int planeTopBit = 4;
constexpr std::uint8_t colorFlag = 0x20;
constexpr int colorFlagBit = 5;
constexpr std::uint8_t multiBitFlag = 0x40;
constexpr int multiBitFlagBit = 6;
constexpr std::uint8_t expandedFlag = 0x80;
constexpr int expandedFlagBit = 7;
constexpr int expandedResolution = 1200;
constexpr int percent = 100;

// SET ACCESSORY.
constexpr std::uint8_t feederBit = 0x01;
constexpr std::uint8_t adapterSwitchBit = 0x04;
constexpr int adapterSwitchBitNumber = 2;
constexpr std::uint8_t adapterValidBit = 0x20;
constexpr int adapterValidBitNumber = 5;
constexpr std::uint8_t deselectFeederBit = 0x40;
constexpr int deselectFeederBitNumber = 6;
// The complement of the four bits above: together they are 0x65, which leaves 0x9A. A further
// accessory bit has to be taken out of this mask, or the command is refused.
constexpr std::uint8_t accessoryReserved = 0x9A;

// GET BUFFER STATUS.
constexpr int bufferStatusLength = 6;
constexpr int statusBytesPerLineOffset = 1;
constexpr int statusLinesOffset = 3;
constexpr std::uint32_t largest24Bit = 0xFFFFFF;

// Bed sizes by code (inquiry byte 60), 1/600 inch.
struct BedSize {
    std::uint8_t code;
    std::uint32_t width;
    std::uint32_t length;
};
constexpr BedSize bedSizes[] = {
    {0x00, 5100, 8400}, {0x01, 5100, 6600}, {0x02, 5100, 7200}, {0x03, 5100, 7800},
    {0x05, 4980, 8400}, {0x80, 819, 819},   {0x81, 3000, 3000}, {0x82, 842, 842},
};
constexpr BedSize otherBedSize = {0x04, 4800, 6000}; // 8 x 10 inches, code 4 and any other

// Each code yields a usable size, so callers need no failure path.
const BedSize& bedSizeOf(std::uint8_t code)
{
    for (const BedSize& b : bedSizes) {
        if (b.code == code)
            return b;
    }
    return otherBedSize;
}

constexpr SenseData::Code mediumNotPresent{0x3A, 0x00};

} // namespace

// The model pointer starts at the default model and useModel() replaces it only with one it found,
// so the other methods use it without a null test. The handlers capture this object's address, so
// they hold only while it stays in place.
EmulatedAgfaScanner::EmulatedAgfaScanner()
    : EmulatedScanner(vendorAgfa), m_model(&AgfaScannerModel::defaultModel())
{
    setIdentification(vendorAgfa, QLatin1String(m_model->product), QLatin1String(m_model->revision));
    setCommandHandler(opDefineWindow, [this](EmulatedCommand& c) { defineWindow(c); });
    setCommandHandler(opRead, [this](EmulatedCommand& c) { read(c); });
    setCommandHandler(opBufferStatus, [this](EmulatedCommand& c) { bufferStatus(c); });
    setCommandHandler(opSetAccessory, [this](EmulatedCommand& c) { setAccessory(c); });
    setCommandHandler(opModeSelect, [this](EmulatedCommand& c) { modeSelect(c); });
    setCommandHandler(opModeSelectSecond, [this](EmulatedCommand& c) { modeSelectSecondOrReserve(c); });
    setCommandHandler(ScsiOpcode::Scan, [this](EmulatedCommand& c) { scan(c); });
}

EmulatedAgfaScanner::~EmulatedAgfaScanner() = default;

QStringList EmulatedAgfaScanner::modelNames() const
{
    return AgfaScannerModel::names();
}

// A null name means the default model. An unknown name answers false and keeps the model set
// before.
bool EmulatedAgfaScanner::useModel(const QString* name)
{
    const AgfaScannerModel* model = name ? AgfaScannerModel::named(*name) : &AgfaScannerModel::defaultModel();
    if (!model)
        return false;
    m_model = model;
    return true;
}

QString EmulatedAgfaScanner::modelProduct() const
{
    return QLatin1String(m_model->product);
}

QString EmulatedAgfaScanner::modelRevision() const
{
    return QLatin1String(m_model->revision);
}

QStringList EmulatedAgfaScanner::familyKeys() const
{
    return {adapterOnKey, repositioningKey};
}

// Reads the start state of the accessories; which of them are fitted must be known by now. A false
// return can leave members already changed, so the caller should not go on with the device.
bool EmulatedAgfaScanner::configureAccessories(const QVariantMap& description, QString* reason)
{
    if (!BusFileValue::readBool(description, adapterOnKey, &m_transparencyAdapterOn, reason))
        return false;
    // The feeder is selected at power-up.
    m_feederSelected = hasDocumentFeeder();
    if (m_transparencyAdapterOn && !hasTransparencyAdapter()) {
        *reason = adapterOnKey + QStringLiteral(": no transparency adapter is fitted");
        return false;
    }
    // The value is the number of SCANs answered busy after a pass, so a negative one makes no
    // sense and is refused.
    return BusFileValue::readInt(description, repositioningKey, 0, std::numeric_limits<int>::max(),
                                 &m_repositioning, reason);
}

bool EmulatedAgfaScanner::finishConfiguration(const QVariantMap&, QString* reason)
{
    if (transparencyBedPicture() && !hasTransparencyAdapter()) {
        *reason = transparencyBedKey + QStringLiteral(": no transparency adapter is fitted");
        return false;
    }
    return true;
}

// Part of the record is live: the bed size and the accessory byte follow the current switches, so
// the answer can change after SET ACCESSORY.
QByteArray EmulatedAgfaScanner::inquiryData() const
{
    const AgfaScannerModel& m = *m_model;
    QByteArray data = EmulatedDevice::inquiryData();
    // The base class fills only the start of the record. The writes below go by index up to offset
    // 75, and an indexed write does not lengthen the array, so the padding must come first.
    data.append(QByteArray(AgfaScannerModel::inquiryLength - data.size(), '\0'));

    // This family puts its firmware versions where others keep the removable and version bytes.
    data[scsiFirmwareOffset] = char(m.scsiFirmware);
    data[scannerFirmwareOffset] = char(m.scannerFirmware);
    data[3] = char(responseFormat2);
    // Cut or filled with blanks to exactly 20 bytes, so the text takes up offsets 36 to 55 and
    // cannot run into the resolution byte at 56.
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
    // Windows are given in 1/600 inch only.
    data[movementOffset] = char(sensorMovementBit | (m.canAdf ? canAdfBit : 0) | inchUnitsBit);
    data[bedSizeOffset] = char(bedSizeCode());
    // Exposure goes into the low half and contrast into the high half: 5 and 3 would give 0x35.
    data[settingsOffset] =
        char((m.exposureSettings & nibbleMask) | ((m.contrastSettings & nibbleMask) << nibbleShift));
    data[modelCodeOffset] = char(m.modelCode);
    // Bit 0 tells what the model could take, the fitted bits what this device has, and the
    // selected and on bits what is switched on now.
    std::uint8_t accessories = 0;
    accessories |= m.canAdf ? takesFeederBit : 0;
    accessories |= hasDocumentFeeder() ? feederDeselectableBit | feederFittedBit : 0;
    accessories |= m_feederSelected ? feederSelectedBit : 0;
    accessories |= hasTransparencyAdapter() ? adapterFittedBit : 0;
    accessories |= m_transparencyAdapterOn ? adapterOnBit : 0;
    data[accessoriesOffset] = char(accessories);
    data[expandedResolutionOffset] = char(m.expandedResolution ? 1 : 0);
    data[toneOffset] = char((m.shadowHighlight ? shadowHighlightBit : 0) | (m.midtone ? midtoneBit : 0));
    data[lookupOffset] =
        char((m.lookupTables & nibbleMask) | ((m.gammaRange & gammaRangeMask) << gammaRangeShift));
    // A one-pass scanner reads colour in one pass only.
    data[sequencingOffset] =
        char((m.colorOrder & colorOrderMask) | ((m.lineDistance & lineDistanceMask) << lineDistanceShift) |
             (m.onePassColor ? cannotThreePassBit : 0));
    data[modeSelectOneOffset] = char(m.modeSelectOne ? 1 : 0);
    data[expandedContrastOffset] = char(m.expandedContrast);
    data[expandedExposureOffset] = char(m.expandedExposure);
    data[bitDepthsOffset] = char(m.extraBitDepths & nibbleMask);
    data[adjustmentsOffset] =
        char((m.offsetOption ? offsetOptionBit : 0) | (m.canDisableGamma ? disableGammaBit : 0) |
             (m.canDisableRecalibration ? disableRecalibrationBit : 0));
    return data;
}

// Both bed dimensions come from this code, so switching the adapter also changes the limits for
// windows and modes.
std::uint8_t EmulatedAgfaScanner::bedSizeCode() const
{
    return m_transparencyAdapterOn ? m_model->adapterBedSize : m_model->bedSize;
}

std::uint32_t EmulatedAgfaScanner::bedWidth() const
{
    return bedSizeOf(bedSizeCode()).width;
}

std::uint32_t EmulatedAgfaScanner::bedLength() const
{
    return bedSizeOf(bedSizeCode()).length;
}

// Shared start of the commands that carry a list. The list is received before a running pass is
// tested for, so the host gets to send its data even when the command is then refused. On false
// the callers simply return.
bool EmulatedAgfaScanner::receiveParameters(EmulatedCommand& command, QByteArray* list)
{
    if (!command.requireZero(1, 0x1F) || !command.requireZeroBytes(2, 3))
        return false;
    if (!command.receiveData(command.byte(lengthByte), list))
        return false;
    if (passHasData()) {
        command.commandSequenceError();
        return false;
    }
    return true;
}

// The window is replaced only after the whole block has been accepted, so a refused command leaves
// the earlier one in force for the next SCAN.
void EmulatedAgfaScanner::defineWindow(EmulatedCommand& command)
{
    QByteArray block;
    if (!receiveParameters(command, &block))
        return;
    AgfaWindow window;
    if (const auto refusal = AgfaWindow::parse(block, bedWidth(), bedLength(), m_model->halftone, &window)) {
        command.checkCondition(*refusal);
        return;
    }
    m_window = window;
}

// The page goes into m_mode, which SCAN reads when it builds a job; receiveParameters() keeps it
// from changing in the middle of a pass.
void EmulatedAgfaScanner::modeSelect(EmulatedCommand& command)
{
    QByteArray page;
    if (!receiveParameters(command, &page))
        return;
    if (const auto refusal = AgfaModeParameters::parse(page, *m_model, bedLength(), &m_mode))
        command.checkCondition(*refusal);
}

void EmulatedAgfaScanner::modeSelectSecondOrReserve(EmulatedCommand& command)
{
    // Without a parameter list, or on a model without the second page, the code is RESERVE
    // UNIT, whose list length counts only with the extent bit.
    if (command.byte(lengthByte) == 0 || !m_model->modeSelectOne) {
        reserveUnit(command);
        return;
    }
    // The second page fills the same m_mode as the first, so SCAN sees the two combined.
    QByteArray page;
    if (!receiveParameters(command, &page))
        return;
    if (const auto refusal = AgfaModeParameters::parseSecond(page, &m_mode))
        command.checkCondition(*refusal);
}

// All tests come before the first change, so a refused command leaves both the adapter and the
// feeder as they were.
void EmulatedAgfaScanner::setAccessory(EmulatedCommand& command)
{
    if (!command.requireZero(1, 0x1F) || !command.requireZeroBytes(2, 3) ||
        !command.requireZero(lengthByte, accessoryReserved))
        return;
    const std::uint8_t accessory = command.byte(lengthByte);
    if ((accessory & feederBit) && !hasDocumentFeeder()) {
        command.invalidFieldInCdb(lengthByte, 0);
        return;
    }
    // Selecting and deselecting the feeder at once says nothing.
    if ((accessory & deselectFeederBit) && (!hasDocumentFeeder() || (accessory & feederBit))) {
        command.invalidFieldInCdb(lengthByte, deselectFeederBitNumber);
        return;
    }
    if ((accessory & adapterValidBit) && !hasTransparencyAdapter()) {
        command.invalidFieldInCdb(lengthByte, adapterValidBitNumber);
        return;
    }
    if ((accessory & adapterSwitchBit) && !(accessory & adapterValidBit)) {
        command.invalidFieldInCdb(lengthByte, adapterSwitchBitNumber);
        return;
    }
    // Switching the adapter changes bed and picture, which must not happen while a job is being
    // read out.
    if (passHasData()) {
        command.commandSequenceError();
        return;
    }
    // The valid bit decides whether the switch bit counts: 0x24 switches the adapter on, 0x20
    // switches it off, and without 0x20 it stays as it is.
    if (accessory & adapterValidBit)
        m_transparencyAdapterOn = accessory & adapterSwitchBit;
    if (accessory & feederBit)
        m_feederSelected = true;
    if (accessory & deselectFeederBit)
        m_feederSelected = false;
}

// Leaves m_job in place, so after a pass has been read to its end, READ still finds a job and can
// report the end of data.
void EmulatedAgfaScanner::endPass()
{
    m_repositionLeft = m_repositioning;
    m_buffered = 0;
}

// Starts or stops a pass. The tests run in a fixed order: reserved bits, busy, command sequence,
// paper, flags, then geometry. The first that fails gives the answer, and a job is made only when
// none does.
void EmulatedAgfaScanner::scan(EmulatedCommand& command)
{
    if (!command.requireZero(1, 0x1F) || !command.requireZeroBytes(2, 3))
        return;
    const std::uint8_t flags = command.byte(lengthByte);
    if (!(flags & startBit)) {
        // Stop: what the pass has left is dropped and the carriage goes home.
        if (passHasData()) {
            // Unlike a pass read to its end, a stopped one loses its job, so a later READ or
            // buffer status is a sequence error.
            m_job.reset();
            endPass();
        }
        return;
    }
    if (!command.requireZero(lengthByte, flagsReserved))
        return;
    // A busy target does not look further.
    bool busy = takeWarmUpPoll();
    if (!busy && m_repositionLeft > 0) {
        --m_repositionLeft;
        busy = true;
    }
    if (busy) {
        command.setStatus(ScsiStatus::Busy);
        return;
    }
    if (passHasData() || !m_window) {
        command.commandSequenceError();
        return;
    }
    // The feeder never holds paper here.
    if (m_feederSelected) {
        command.checkCondition(SenseData(SenseData::NotReady, mediumNotPresent));
        return;
    }
    const AgfaScannerModel& m = *m_model;
    // Plane 0 means that no single plane is asked for; 1 to 3 pick one.
    const int plane = (flags >> planeShift) & planeMask;
    const bool colour = flags & colorFlag;
    const bool multiBit = flags & multiBitFlag;
    if ((colour && !multiBit) || (colour && !m.color)) {
        command.invalidFieldInCdb(lengthByte, colorFlagBit);
        return;
    }
    // Whether the model can do halftone is not tested here, since the window would not have been
    // accepted with the halftone flag otherwise.
    if ((multiBit && !m.multiBit) || (multiBit && m_window->halftone) ||
        (!multiBit && !m_window->halftone && !m.lineArt)) {
        command.invalidFieldInCdb(lengthByte, multiBitFlagBit);
        return;
    }
    // A plane needs colour in three passes; colour without one needs a one-pass scanner.
    if ((plane != 0 && (!colour || m.onePassColor)) || (colour && plane == 0 && !m.onePassColor)) {
        command.invalidFieldInCdb(lengthByte, planeTopBit);
        return;
    }
    if ((flags & expandedFlag) && !m.expandedResolution) {
        command.invalidFieldInCdb(lengthByte, expandedFlagBit);
        return;
    }
    const int base = (flags & expandedFlag) ? expandedResolution : AgfaScannerModel::opticalResolution;
    // Multiplies before dividing, because percent / 100 in integers would be 0 below 100: 1200 at
    // 50 percent gives 1200 × 50 / 100 = 600.
    const int resolution = base * m_mode.resolutionPercent / percent;
    // The adapter may have been switched since the window and the mode were set.
    const AgfaWindow& w = *m_window;
    const SenseData invalidList(SenseData::IllegalRequest, SenseData::InvalidFieldInParameterList);
    // Only the right and bottom edges need another look: left < right and top < bottom still hold
    // from parsing. A narrow window can also come to no pixels at all at a low resolution.
    if (w.right > bedWidth() || AgfaScanJob::pixelsFor(w.width(), resolution) == 0) {
        command.checkCondition(SenseData(invalidList).pointingAt(false, AgfaWindow::rightByte));
        return;
    }
    if (w.bottom > bedLength() || AgfaScanJob::pixelsFor(w.height(), resolution) == 0) {
        command.checkCondition(SenseData(invalidList).pointingAt(false, AgfaWindow::bottomByte));
        return;
    }
    // The kind of job and the kind of tone map must be chosen together. Grey and both colour kinds
    // share Levels, the one kind to which shadow, midtone and highlight apply.
    AgfaScanJob::Kind kind = AgfaScanJob::Kind::LineArt;
    AgfaToneMap::Kind tones = AgfaToneMap::Kind::LineArt;
    if (colour) {
        kind = plane == 0 ? AgfaScanJob::Kind::OnePassColor : AgfaScanJob::Kind::ColorPlane;
        tones = AgfaToneMap::Kind::Levels;
    } else if (multiBit) {
        kind = AgfaScanJob::Kind::Grey;
        tones = AgfaToneMap::Kind::Levels;
    } else if (w.halftone) {
        kind = AgfaScanJob::Kind::Halftone;
        tones = AgfaToneMap::Kind::Halftone;
    }
    const BedPicture* picture = m_transparencyAdapterOn ? transparencyBedPicture() : bedPicture();
    // Planes 1 to 3 become 0 to 2; without a plane the argument is -1. The tone map is computed
    // here from the mode as it now stands.
    m_job = std::make_unique<AgfaScanJob>(m, w, resolution, kind, plane - 1, AgfaToneMap(m_mode, m, tones),
                                          m_mode.halftonePattern, picture);
    // Makes the next buffer status report the size of the whole pass rather than what is buffered.
    m_firstStatus = true;
    m_buffered = 0;
    m_lastFlags = flags;
}

// The first call after a SCAN reports all rows of the pass. Later calls act as a buffer that fills
// by bufferFill() lines a call, up to what is left. With a fill of 100 and 250 lines left, they
// report 100, 200 and 250. If a READ takes 100 lines after the second, 150 are left and the next
// call reports 150.
void EmulatedAgfaScanner::bufferStatus(EmulatedCommand& command)
{
    if (!command.requireZero(1, 0x1F) || !command.requireZeroBytes(2, 3))
        return;
    if (!m_job) {
        command.commandSequenceError();
        return;
    }
    std::uint32_t lines = 0;
    if (m_firstStatus) {
        m_firstStatus = false;
        lines = std::uint32_t(m_job->rows());
    } else {
        const std::uint32_t left = m_job->linesLeft();
        // Without a positive fill the whole rest is ready at once.
        const std::uint32_t fill = bufferFill() > 0 ? std::uint32_t(bufferFill()) : left;
        // Summed in 64 bits, since the fill can be as large as the rest of the pass and a 32-bit
        // sum could wrap before the cap applies.
        m_buffered = std::min<std::uint64_t>(std::uint64_t(m_buffered) + fill, left);
        lines = m_buffered;
    }
    QByteArray status(bufferStatusLength, '\0');
    BigEndian::put16(status, statusBytesPerLineOffset, std::uint32_t(m_job->bytesPerLine()));
    // The field has three bytes; without the cap a larger count would lose its upper bits and look
    // small.
    BigEndian::put24(status, statusLinesOffset, std::min(lines, largest24Bit));
    // The host's allocation length cuts the answer short: 3 gives only the first three bytes and 0
    // gives none.
    command.sendData(status.left(command.byte(lengthByte)));
}

// Sends whole lines as far as the job and the transfer limit allow, and reports how many lines
// were missing when the job ran out.
void EmulatedAgfaScanner::read(EmulatedCommand& command)
{
    if (!command.requireZero(1, 0x1F))
        return;
    if (!m_job) {
        command.commandSequenceError();
        return;
    }
    const std::uint32_t lines = command.field(2, 3);
    // Asking for no lines succeeds without data, even after the end of the pass.
    if (lines == 0)
        return;
    const std::uint64_t line = std::uint64_t(m_job->bytesPerReadLine());
    // Needs 64 bits: the line count has up to 24 bits, so its product with the line size can
    // exceed 32.
    const std::uint64_t wanted = line * lines;
    const std::uint64_t left = m_job->bytesLeft();
    // Remembered so that only the READ that takes the last bytes ends the pass; later ones would
    // otherwise start the busy count again.
    const bool hadData = left > 0;
    std::uint32_t count =
        std::uint32_t(std::min<std::uint64_t>({wanted, left, std::numeric_limits<std::uint32_t>::max()}));
    count = std::min(count, command.transferLimit());
    sendScanData(command, count, [this](char* out, std::uint32_t n) { m_job->read(out, n); });
    // The host may read more lines than any status has reported, so the subtraction is held at
    // m_buffered and cannot wrap below zero.
    m_buffered -= std::min<std::uint32_t>(m_buffered, std::uint32_t(count / line));
    // Stands before the test for failure, so a job that has run out ends its pass even when the
    // command failed.
    if (hadData && m_job->bytesLeft() == 0)
        endPass();
    if (command.failed())
        return;
    // Only a shortfall caused by the end of the job counts, not one caused by the transfer limit.
    // With lines of 1000 bytes, 10 asked for and 4000 bytes left, (10000 - 4000) / 1000 = 6 lines
    // are reported missing.
    if (count < wanted && count == left)
        command.checkCondition(endOfData(std::uint32_t((wanted - left) / line)));
}
