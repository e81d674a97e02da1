/*
 * Plays a UMAX flatbed scanner: it builds the INQUIRY record from a model's table entry and serves
 * the window, download, scan and read commands. SET WINDOW stores the windows in m_windows, SEND
 * adds curves or a halftone mask, and SCAN turns them into the job in m_job. READ takes its data
 * from that job, and GET DATA BUFFER STATUS reports on it through m_buffered, the bytes said to be
 * ready. SCAN needs a window and READ needs a job, or a command sequence error ends them.
 * Configuration adjusts a private copy of the model.
 */
#include "emulator/EmulatedUmaxScanner.h"

#include "emulator/BigEndian.h"
#include "emulator/BusFileValue.h"
#include "emulator/ScsiOpcode.h"

#include <algorithm>
#include <limits>
#include <type_traits>

namespace {

const QString vendorUmax = QStringLiteral("UMAX");
const QString rangeCodeKey = QStringLiteral("RangeCode");
const QString reverseImageKey = QStringLiteral("ReverseImage");
const QString reverseImageByModeKey = QStringLiteral("ReverseImageByMode");
const QString noShadowKey = QStringLiteral("NoShadow");
const QString gammaDownloadKey = QStringLiteral("GammaDownload");
const QString transparencyBedKey = QStringLiteral("TransparencyBed");
const QString feederPagesKey = QStringLiteral("FeederPages");
const QString feederCoverOpenKey = QStringLiteral("FeederCoverOpen");
const QString feederJamKey = QStringLiteral("FeederJam");
constexpr int largestCount = std::numeric_limits<int>::max();

// Byte 1: what is fitted.
constexpr std::uint8_t feederFittedBit = 0x01;
constexpr std::uint8_t adapterFittedBit = 0x02;
constexpr std::uint8_t lampOnBit = 0x04;
constexpr int cbhsShift = 3;
// Two bits hold the code, so RangeCode accepts 0 to 3, and the shifted value fills bits 3 and 4 of
// byte 1.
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
constexpr std::uint8_t noShadowBit = 0x10;
// Byte 100: gamma download.
constexpr int gammaOffset = 100;
constexpr std::uint8_t gammaDownloadBit = 0x80;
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
// The longer record: line arrangement and CCD line distance.
constexpr int lineArrangementOffset = 155;
constexpr int lineDistanceOffset = 157;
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

// SCAN: control bits 5-7 (the family's own) ask for quality calibration, the document feeder and
// a preview.
constexpr std::uint8_t qualityBit = 0x20;
constexpr int qualityBitNumber = 5;
constexpr std::uint8_t feederBit = 0x40;
constexpr int feederBitNumber = 6;
constexpr std::uint8_t previewBit = 0x80;
constexpr int scanControlByte = 5;
// SEND (10): data type in byte 2, 24-bit transfer length in bytes 6-8.
constexpr std::uint8_t halftoneMaskDataType = 0x02;
constexpr std::uint8_t gammaDataType = 0x03;
constexpr int gammaHeaderLength = 1;
constexpr std::uint8_t gammaCurvesMask = 0x03;
// SET WINDOW: the transparency adapter byte (list byte 55 of the first window).
constexpr int adapterListByte = 55;
constexpr std::uint8_t adapterInUse = 0xFF;
// Turns the model's INQUIRY positions into bed units: an adapterX of 100 puts the film's origin at
// 1200.
constexpr std::uint32_t bedUnitsPerInquiryUnit = 12;
constexpr int scanListLengthByte = 4;
// READ (10): data type in byte 2, 24-bit transfer length in bytes 6-8.
constexpr int dataTypeByte = 2;
constexpr std::uint8_t imageDataType = 0;
constexpr int transferLengthByte = 6;
constexpr int transferLengthBytes = 3;
// GET DATA BUFFER STATUS.
constexpr std::uint8_t waitBit = 0x01;
constexpr int allocationByte = 7;
constexpr int bufferStatusLength = 12;
constexpr int bufferCapacityOffset = 4;
constexpr int bufferReadyOffset = 9;
constexpr std::uint32_t largest24Bit = 0xFFFFFF;
// OBJECT POSITION: position type in byte 1 bits 0-2: 0 unload (carriage home, the feeder's
// sheet out), 1 load (the feeder's next sheet in).
constexpr std::uint8_t positionTypeMask = 0x07;
constexpr int positionTypeTopBit = 2;
constexpr std::uint8_t positionUnload = 0;
constexpr std::uint8_t positionLoad = 1;
// Warm-up: the polls left in information byte 0.
constexpr int warmUpCountOffset = 3;
constexpr int largestByte = 0xFF;

} // namespace

// m_model points at the shared default entry until useModel replaces it with the scanner's own
// copy, so the identification and the INQUIRY record have a model to draw on even before
// configuration.
EmulatedUmaxScanner::EmulatedUmaxScanner()
    : EmulatedScanner(vendorUmax), m_model(&UmaxScannerModel::defaultModel())
{
    setIdentification(vendorUmax, QLatin1String(m_model->product), QLatin1String(m_model->revision));
    // These scanners look at the page code only with EVPD, and offer no vital product data.
    setInquiryPageCodeNeedsEvpd(true);
    setCommandHandler(ScsiOpcode::SetWindow, [this](EmulatedCommand& c) { setWindow(c); });
    setCommandHandler(
        ScsiOpcode::Scan, [this](EmulatedCommand& c) { scan(c); }, 0, qualityBit);
    setCommandHandler(ScsiOpcode::Send10, [this](EmulatedCommand& c) { send(c); });
    setCommandHandler(ScsiOpcode::Read10, [this](EmulatedCommand& c) { read(c); });
    setCommandHandler(ScsiOpcode::GetDataBufferStatus,
                      [this](EmulatedCommand& c) { getDataBufferStatus(c); });
    setCommandHandler(ScsiOpcode::ObjectPosition, [this](EmulatedCommand& c) { objectPosition(c); });
}

EmulatedUmaxScanner::~EmulatedUmaxScanner() = default;

QStringList EmulatedUmaxScanner::modelNames() const
{
    return UmaxScannerModel::names();
}

// Copies the chosen entry into m_ownModel and points m_model at the copy, so that the capability
// keys change this scanner alone and not the shared table. It has to run before
// configureCapabilities, because the copy overwrites every field. An unknown name returns before
// anything has changed.
bool EmulatedUmaxScanner::useModel(const QString* name)
{
    const UmaxScannerModel* model = name ? UmaxScannerModel::named(*name) : &UmaxScannerModel::defaultModel();
    if (!model)
        return false;
    m_ownModel = *model;
    m_model = &m_ownModel;
    // The older firmware takes downloaded curves; the full record says so itself (GDA).
    m_gammaDownload = !m_ownModel.hasFullInquiry();
    return true;
}

QString EmulatedUmaxScanner::modelProduct() const
{
    return QLatin1String(m_model->product);
}

QString EmulatedUmaxScanner::modelRevision() const
{
    return QLatin1String(m_model->revision);
}

// Needs both the loaded film and the final model, since the bus file can change canTransAdapt and
// the adapter's position. Without a film there is nothing to place.
bool EmulatedUmaxScanner::finishConfiguration(const QVariantMap&, QString* reason)
{
    BedPicture* film = transparencyBed();
    if (!film)
        return true;
    if (!m_model->canTransAdapt) {
        *reason = transparencyBedKey +
                  QStringLiteral(": the %1 takes no transparency adapter").arg(m_model->product);
        return false;
    }
    // The film lies in the adapter's area.
    film->setOrigin(m_model->adapterX * bedUnitsPerInquiryUnit, m_model->adapterY * bedUnitsPerInquiryUnit);
    return true;
}

// Reads the feeder's keys, which make sense only once the base class has settled whether a feeder
// is fitted. The sheets are loaded into a local list first and reach m_sheets together.
bool EmulatedUmaxScanner::configureAccessories(const QVariantMap& description, QString* reason)
{
    QString why;
    // Ends up as the last of the three keys that is present, only to name it in the message: with
    // FeederPages and FeederJam both given, FeederJam is named.
    const QString* named = nullptr;
    for (const QString* key : {&feederPagesKey, &feederCoverOpenKey, &feederJamKey}) {
        if (description.contains(*key))
            named = key;
    }
    // Without any feeder key the feeder's state stays as it was, whether or not one is fitted.
    if (!named)
        return true;
    if (!hasDocumentFeeder()) {
        *reason = *named + QStringLiteral(": no document feeder is fitted (DocumentFeeder = YES)");
        return false;
    }
    if (description.contains(feederPagesKey)) {
        const QVariant value = description.value(feederPagesKey);
        // A single path is refused too; one sheet still has to be given as a list of one.
        if (value.typeId() != QMetaType::QVariantList) {
            *reason = feederPagesKey + QStringLiteral(": expected a list of TIFF files");
            return false;
        }
        std::vector<UmaxFeeder::Sheet> sheets;
        const QVariantList pages = value.toList();
        for (qsizetype i = 0; i < pages.size(); ++i) {
            // An entry that is not a string becomes an empty path and so fails below with the same
            // message as an empty one. Sheets are numbered from 1 in that message.
            const QString path =
                pages.at(i).typeId() == QMetaType::QString ? resolvePath(pages.at(i).toString()) : QString();
            std::unique_ptr<BedPicture> picture = path.isEmpty() ? nullptr : BedPicture::fromFile(path, &why);
            if (!picture) {
                *reason = QStringLiteral("%1: sheet %2: %3")
                              .arg(feederPagesKey)
                              .arg(i + 1)
                              .arg(path.isEmpty() ? QStringLiteral("expected the path of a TIFF file") : why);
                return false;
            }
            // The list takes ownership of the picture, and setTray then receives the whole list by
            // move.
            sheets.push_back(std::move(picture));
        }
        m_sheets.setTray(std::move(sheets));
    }
    // A closed cover is the starting value for a bus file that gives another feeder key but not
    // this one.
    bool open = false;
    if (!BusFileValue::readBool(description, feederCoverOpenKey, &open, reason))
        return false;
    m_sheets.setCoverOpen(open);
    int sheet = 0;
    if (!BusFileValue::readInt(description, feederJamKey, 0, largestCount, &sheet, reason))
        return false;
    m_sheets.setJamAt(sheet);
    return true;
}

// The model's field keys are added from their tables, so a new row there needs no change here.
// TransparencyBed is absent because the base class already lists it.
QStringList EmulatedUmaxScanner::familyKeys() const
{
    return QStringList{rangeCodeKey,     reverseImageKey, reverseImageByModeKey, noShadowKey,
                       gammaDownloadKey, feederPagesKey,  feederCoverOpenKey,    feederJamKey}
           << modelFieldKeys();
}

namespace {

// The capability table's fields a bus file may set, by key.
struct BoolField {
    const char* key;
    // A pointer to a member lets one loop read every flag straight into whichever model object it
    // is applied to.
    bool UmaxScannerModel::*field;
};
const BoolField boolFields[] = {
    {"ThreePassColor", &UmaxScannerModel::threePassColor},
    {"SinglePassColor", &UmaxScannerModel::singlePassColor},
    {"LineArtMode", &UmaxScannerModel::lineArt},
    {"HalftoneMode", &UmaxScannerModel::halftone},
    {"GrayMode", &UmaxScannerModel::gray},
    {"ColorMode", &UmaxScannerModel::color},
    {"CanTransAdapt", &UmaxScannerModel::canTransAdapt},
    {"CanAdf", &UmaxScannerModel::canAdf},
    {"QualityCalibration", &UmaxScannerModel::qualityCalibration},
};

// Numbers: a setter per field, with the field's range.
struct NumberKey {
    const char* key;
    // Has to fit the field's own type, because setField casts without a check, and also an int,
    // because the limit is passed to readInt as one. That is why MaxMemory stops at 0x7FFFFFFF.
    std::uint32_t largest;
    void (*set)(UmaxScannerModel&, std::uint32_t);
};

// Makes one plain function per field. The fields may differ in integer type, so a single member
// pointer type could not serve the whole table, but these functions all share the signature that
// NumberKey stores.
template <auto Field>
void setField(UmaxScannerModel& model, std::uint32_t value)
{
    using Type = std::remove_reference_t<decltype(model.*Field)>;
    // The value has already been held to the row's largest, which keeps this narrowing from
    // dropping bits.
    model.*Field = Type(value);
}

const NumberKey numberKeys[] = {
    {"OpticalResolution", 0xFF, &setField<&UmaxScannerModel::opticalResolution>},
    {"MaxXResolution", 0xFF, &setField<&UmaxScannerModel::maxXResolution>},
    {"MaxYResolution", 0xFF, &setField<&UmaxScannerModel::maxYResolution>},
    {"BedWidth", 0xFFFF, &setField<&UmaxScannerModel::bedWidth>},
    {"BedHeight", 0xFFFF, &setField<&UmaxScannerModel::bedHeight>},
    {"AdapterX", 0xFFFF, &setField<&UmaxScannerModel::adapterX>},
    {"AdapterY", 0xFFFF, &setField<&UmaxScannerModel::adapterY>},
    {"AdapterWidth", 0xFFFF, &setField<&UmaxScannerModel::adapterWidth>},
    {"AdapterHeight", 0xFFFF, &setField<&UmaxScannerModel::adapterHeight>},
    {"WindowDescriptorLength", 0xFFFF, &setField<&UmaxScannerModel::windowDescriptorLength>},
    {"ShortestDescriptorLength", 0xFFFF, &setField<&UmaxScannerModel::shortestDescriptorLength>},
    {"LongestDescriptorLength", 0xFFFF, &setField<&UmaxScannerModel::longestDescriptorLength>},
    {"MaxMemory", 0x7FFFFFFF, &setField<&UmaxScannerModel::maxMemory>},
    {"LampWarmUpTime", 0xFF, &setField<&UmaxScannerModel::lampWarmUpSeconds>},
};

} // namespace

QStringList EmulatedUmaxScanner::modelFieldKeys()
{
    QStringList keys;
    for (const BoolField& f : boolFields)
        keys << QLatin1String(f.key);
    for (const NumberKey& f : numberKeys)
        keys << QLatin1String(f.key);
    return keys;
}

// Lays the bus file's values over the copied model, then checks them in combination, since a key
// that is valid alone can clash with the table's other numbers. Fields are written as they are
// read, so after a false return the model may be partly changed.
bool EmulatedUmaxScanner::configureCapabilities(const QVariantMap& description, QString* reason)
{
    for (const BoolField& f : boolFields) {
        if (!BusFileValue::readBool(description, QLatin1String(f.key), &(m_ownModel.*f.field), reason))
            return false;
    }
    for (const NumberKey& f : numberKeys) {
        // No key accepts a negative number, so -1 still standing after the read marks an absent
        // key, and the table's value is kept.
        int value = -1;
        if (!BusFileValue::readInt(description, QLatin1String(f.key), 0, int(f.largest), &value, reason))
            return false;
        if (value >= 0)
            f.set(m_ownModel, std::uint32_t(value));
    }
    const UmaxScannerModel& m = m_ownModel;
    // Setting only OpticalResolution can fail here: with a table maximum of 6 in X, a value of 8
    // is refused unless MaxXResolution is raised as well.
    if (m.opticalResolution == 0 || m.maxXResolution < m.opticalResolution ||
        m.maxYResolution < m.opticalResolution) {
        *reason = QStringLiteral(
            "OpticalResolution: must be 1 or more and at most MaxXResolution and MaxYResolution");
        return false;
    }
    if (m.bedWidth == 0 || m.bedHeight == 0) {
        *reason = QStringLiteral("BedWidth, BedHeight: the bed needs a size");
        return false;
    }
    // Equal lengths pass and leave a single length in the range.
    if (m.shortestDescriptor() > m.longestDescriptor() || m.shortestDescriptor() < 1) {
        *reason = QStringLiteral("ShortestDescriptorLength: longer than the longest descriptor taken");
        return false;
    }
    // Starts from the model's own code, so an absent RangeCode writes the same value back.
    int code = m_ownModel.cbhs;
    if (!BusFileValue::readInt(description, rangeCodeKey, 0, cbhsMask, &code, reason))
        return false;
    m_ownModel.cbhs = std::uint8_t(code);
    // These flags are read over the values already present; for GammaDownload that is the default
    // useModel derived from the kind of INQUIRY record.
    const struct {
        const QString& key;
        bool* value;
    } capabilities[] = {
        {reverseImageKey, &m_ownModel.reverseImage},
        {reverseImageByModeKey, &m_ownModel.reverseImageByMode},
        {noShadowKey, &m_noShadow},
        {gammaDownloadKey, &m_gammaDownload},
    };
    for (const auto& capability : capabilities) {
        if (!BusFileValue::readBool(description, capability.key, capability.value, reason))
            return false;
    }
    return true;
}

// Extends the base class's record in two stages: the fitted accessories in byte 1 for every model,
// then the capability bytes for models with the full record. It is rebuilt on each call from the
// model and the accessory flags.
QByteArray EmulatedUmaxScanner::inquiryData() const
{
    const UmaxScannerModel& m = *m_model;
    QByteArray data = EmulatedDevice::inquiryData();
    // The lamp is always reported as on, even during warm-up. With a code of 2 and nothing fitted
    // the result is 0x04 | 0x10 = 0x14.
    std::uint8_t fitted = lampOnBit | std::uint8_t((m.cbhs & cbhsMask) << cbhsShift);
    if (hasTransparencyAdapter())
        fitted |= adapterFittedBit;
    if (hasDocumentFeeder())
        fitted |= feederFittedBit;
    // Combined with OR so that bits the base class set in byte 1 survive.
    data[1] = char(std::uint8_t(data[1]) | fitted);
    // A record no longer than the base data is returned uncut, and this also keeps the length of
    // the padding below above zero.
    if (m.inquiryLength <= data.size())
        return data;
    // The zero padding comes before any write by offset, as the assignments below need those bytes
    // to exist. Bytes not assigned stay 0.
    data.append(QByteArray(m.inquiryLength - data.size(), '\0'));
    // The older records end before the capability part, which their driver supplies itself.
    if (!m.hasFullInquiry())
        return data;

    // Fast preview is offered by every model with the full record; only quality calibration
    // depends on the table.
    data[featuresOffset] = char((m.qualityCalibration ? qualityCalibrationBit : 0) | fastPreviewBit);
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
    // Derived and not stored: an optical resolution of 3 with an X maximum of 6 sets the bit, a
    // maximum of 5 does not.
    options |= m.maxXResolution >= 2 * m.opticalResolution ? doubleResolutionBit : 0;
    options |= m.reverseImage ? reverseImageBit : 0;
    options |= m.reverseImageByMode ? reverseImageByModeBit : 0;
    options |= m_noShadow ? noShadowBit : 0;
    data[optionsOffset] = char(options);
    data[gammaOffset] = char(m_gammaDownload ? gammaDownloadBit : 0);

    data[gammaInputOffset] = char(gamma8BitBit);
    data[gammaOutputOffset] = char(gamma8BitBit);
    data[halftoneDownloadOffset] = char(halftoneDownload);
    data[halftonePatternsOffset] = char(halftonePatterns);
    data[colorOrderingOffset] = char(m.colorOrderingInInquiry());
    // Testing the higher of the two offsets covers both writes: byte 157 exists only in a record
    // of at least 158 bytes.
    if (data.size() > lineDistanceOffset) {
        data[lineArrangementOffset] = char(m.lineArrangement);
        data[lineDistanceOffset] = char(m.lineDistance);
    }
    // From here on, numbers wider than a byte go out high byte first: a bed width of 0x0102 is
    // stored as 01 02.
    BigEndian::put32(data, maxMemoryOffset, m.maxMemory);
    data[opticalResolutionOffset] = char(m.opticalResolution);
    data[xResolutionOffset] = char(m.maxXResolution);
    data[yResolutionOffset] = char(m.maxYResolution);
    BigEndian::put16(data, bedWidthOffset, m.bedWidth);
    BigEndian::put16(data, bedHeightOffset, m.bedHeight);
    BigEndian::put16(data, adapterXOffset, m.adapterX);
    BigEndian::put16(data, adapterYOffset, m.adapterY);
    BigEndian::put16(data, adapterWidthOffset, m.adapterWidth);
    BigEndian::put16(data, adapterHeightOffset, m.adapterHeight);
    data[lampWarmUpOffset] = char(m.lampWarmUpSeconds);
    BigEndian::put16(data, descriptorLengthOffset, m.windowDescriptorLength);
    return data;
}

// Replaces the base version to add the polls left. The callers ask for it before they count the
// poll, so the number includes the poll being answered.
QByteArray EmulatedUmaxScanner::warmUpSense() const
{
    QByteArray sense = SenseData(SenseData::NotReady, SenseData::LogicalUnitBecomingReady).bytes();
    // One byte holds the count, so 300 polls left are reported as 255 until fewer than that
    // remain.
    sense[warmUpCountOffset] = char(std::min(warmUpPollsLeft(), largestByte));
    // Only the length byte is changed; the sense array itself keeps its size.
    if (m_model->hasFullInquiry())
        sense[SenseData::additionalLengthOffset] = 0;
    return sense;
}

// Clipped to 24 bits because the status reply has three bytes for it: a memory of 0x2000000 is
// reported as 0xFFFFFF. The same limit caps m_buffered.
std::uint32_t EmulatedUmaxScanner::bufferCapacity() const
{
    return std::min(m_model->maxMemory, largest24Bit);
}

// Checks everything on local copies and replaces the stored windows only at the end, so a refused
// SET WINDOW leaves the earlier windows, curves and mask in force.
void EmulatedUmaxScanner::setWindow(EmulatedCommand& command)
{
    // When one of these require or receive helpers returns false, the handler simply stops and
    // adds no sense of its own.
    if (!command.requireZero(1, 0x1F))
        return;
    if (!command.requireZeroBytes(2, transferLengthByte - 1))
        return;
    const std::uint32_t length = command.field(transferLengthByte, transferLengthBytes);
    // A zero length is no error: the command ends here and the present windows stay.
    if (length == 0)
        return;
    QByteArray list;
    if (!command.receiveData(length, &list))
        return;
    // Only a pass with data left blocks a new window; a job read to its end does not. The
    // parameter list has been received by then.
    if (m_job && m_job->bytesLeft() > 0) {
        command.commandSequenceError();
        return;
    }
    std::vector<UmaxWindow> windows;
    if (const auto refusal = UmaxWindow::parseList(list, *m_model, &windows)) {
        command.checkCondition(*refusal);
        return;
    }
    // A window too small for one byte of a row, or for one row, is no window.
    const UmaxScanJob geometry(windows, *m_model, nullptr);
    // The job above is built without a picture, only to use the same size arithmetic as a real
    // scan.
    if (geometry.bytesPerRow() == 0 || geometry.rows() == 0) {
        constexpr int widthByte = 22;
        constexpr int heightByte = 26;
        // The height is blamed first, so a window that is empty in both directions reports byte 26
        // and not 22.
        command.invalidFieldInParameterList(geometry.rows() == 0 ? heightByte : widthByte);
        return;
    }
    // The adapter byte is checked in the first window alone, the one SCAN later uses to choose the
    // picture.
    if (windows.front().transparencyAdapter == adapterInUse && !hasTransparencyAdapter()) {
        command.invalidFieldInParameterList(adapterListByte);
        return;
    }
    // Nothing can refuse the command from here on. The old job has to go with its windows, or READ
    // would go on delivering an image of the former geometry.
    m_windows = std::move(windows);
    m_job.reset();
    m_buffered = 0;
    // A new window starts from the built-in curves and pattern.
    m_curves.clear();
    m_halftoneMask.clear();
}

// Starts a pass from the stored windows. Every refusal comes before the new job replaces the old
// one, and only a feeder refusal discards the old job.
void EmulatedUmaxScanner::scan(EmulatedCommand& command)
{
    if (!command.requireZero(1, 0x1F) || !command.requireZeroBytes(2, 3))
        return;
    QByteArray list;
    // The list's length is the single byte 4 of the command, with one window identifier per byte.
    if (!command.receiveData(command.byte(scanListLengthByte), &list))
        return;
    if (m_windows.empty()) {
        command.commandSequenceError();
        return;
    }
    for (int i = 0; i < list.size(); ++i) {
        const std::uint8_t id = std::uint8_t(list[i]);
        // Identifier 0 is accepted whatever the windows are called. With a single window of
        // identifier 1, the list 0, 1 passes, and the list 1, 2 is refused at byte 1.
        const bool known = id == 0 || std::any_of(m_windows.cbegin(), m_windows.cend(),
                                                  [id](const UmaxWindow& w) { return w.id == id; });
        if (!known) {
            command.invalidFieldInParameterList(i);
            return;
        }
    }
    const std::uint8_t control = command.byte(scanControlByte);
    // The feature bits are checked against the model and the accessories before anything moves,
    // and the sense points at the exact bit.
    if ((control & qualityBit) && !m_model->qualityCalibration) {
        command.invalidFieldInCdb(scanControlByte, qualityBitNumber);
        return;
    }
    if ((control & feederBit) && !hasDocumentFeeder()) {
        command.invalidFieldInCdb(scanControlByte, feederBitNumber);
        return;
    }
    const UmaxWindow& w = m_windows.front();
    // The first window decides for the whole pass.
    const bool adapter = w.transparencyAdapter == adapterInUse && hasTransparencyAdapter();
    const bool fromFeeder = control & feederBit;
    const BedPicture* picture = adapter ? transparencyBedPicture() : bedPicture();
    // The picture's address is handed over so that the feeder can put its sheet in place of the
    // bed. The call is made only with the feeder bit set, so a flatbed scan never touches the
    // tray.
    if (fromFeeder && refusedByFeeder(command, m_sheets.sheetForScan(&picture)))
        return;
    // Curves, mask and flags are combined here, at the start of the pass. A SEND during the pass
    // is refused, so the tones cannot change halfway through an image.
    const UmaxToneMap tones(m_windows, *m_model, m_gammaDownload, m_noShadow, m_curves, m_halftoneMask);
    m_job = std::make_unique<UmaxScanJob>(m_windows, *m_model, picture, &tones);
    m_feederScan = fromFeeder;
    // Nothing counts as buffered until the initiator polls for the buffer status.
    m_buffered = 0;
    m_carriageHome = false;
    m_preview = control & previewBit;
    m_calibrated = control & qualityBit;
    m_adapterScan = adapter;
    restartWarmUp(); // the lamp was switched off between scans
}

// Delivers the next bytes of the job, at most what was asked, what is left and what the transfer
// allows. The initiator need not have polled the buffer status first.
void EmulatedUmaxScanner::read(EmulatedCommand& command)
{
    if (!command.requireZero(1, 0x1F))
        return;
    if (command.byte(dataTypeByte) != imageDataType) {
        command.invalidFieldInCdb(dataTypeByte);
        return;
    }
    if (!command.requireZeroBytes(dataTypeByte + 1, transferLengthByte - 1))
        return;
    // There is no job before the first SCAN, nor after SET WINDOW, OBJECT POSITION or a feeder
    // refusal.
    if (!m_job) {
        command.commandSequenceError();
        return;
    }
    const std::uint32_t length = command.field(transferLengthByte, transferLengthBytes);
    if (length == 0)
        return;
    // The sheet is moved before any data goes out. A refusal drops the job, so a further READ ends
    // in a command sequence error.
    if (m_feederScan && refusedByFeeder(command, m_sheets.moveSheet()))
        return;
    // Taken before the data is read, because the test at the end has to compare with what the job
    // held beforehand.
    const std::uint64_t left = m_job->bytesLeft();
    std::uint32_t count = std::uint32_t(std::min<std::uint64_t>(length, left));
    // The cut comes before the job is read, so bytes beyond the limit are not drawn from it.
    count = std::min(count, command.transferLimit());
    // Taking away no more than is there keeps the unsigned count from wrapping when a READ asks
    // for more than the polls reported.
    m_buffered -= std::min<std::uint64_t>(m_buffered, count);
    if (!sendScanData(command, count, [this](char* out, std::uint32_t n) { m_job->read(out, n); }))
        return;
    // Reports the shortage only when the image itself ran out. With 600 bytes left, a READ of 1000
    // delivers 600 and reports 400 missing; if the transfer limit had cut it to 500, no such sense
    // would follow. A READ that takes exactly the last byte ends normally.
    if (count < length && count == left)
        command.checkCondition(endOfData(length - count));
}

// Takes a gamma table or a halftone mask for the current windows. Either is only stored here and
// takes effect when the next SCAN builds its tone map.
void EmulatedUmaxScanner::send(EmulatedCommand& command)
{
    if (!command.requireZero(1, 0x1F))
        return;
    const std::uint8_t type = command.byte(dataTypeByte);
    // The mask is taken by every model, the curves only where gamma download is on.
    const bool offered = (type == gammaDataType && m_gammaDownload) || type == halftoneMaskDataType;
    if (!offered) {
        command.invalidFieldInCdb(dataTypeByte);
        return;
    }
    if (!command.requireZeroBytes(dataTypeByte + 1, transferLengthByte - 1))
        return;
    const std::uint32_t length = command.field(transferLengthByte, transferLengthBytes);
    if (length == 0)
        return;
    QByteArray list;
    // The data is taken in before the state is checked, so a SEND at the wrong time still
    // completes its data phase and is refused afterwards.
    if (!command.receiveData(length, &list))
        return;
    // The table belongs to the window set, and not to a pass under way.
    if (m_windows.empty() || (m_job && m_job->bytesLeft() > 0)) {
        command.commandSequenceError();
        return;
    }
    const SenseData lengthError(SenseData::IllegalRequest, SenseData::ParameterListLengthError);
    if (type == halftoneMaskDataType) {
        // The mask has no header, so the length alone shows whether it is complete.
        if (list.size() != UmaxToneMap::maskSize * UmaxToneMap::maskSize) {
            command.checkCondition(lengthError);
            return;
        }
        m_halftoneMask = list;
        return;
    }
    // Gamma: byte 0 bits 0-1 the number of curves, 1 (every plane) or 3 (red, green, blue, for a
    // colour window only), bits 2-7 reserved; then 256 output levels per curve (8 bits in and out).
    const std::uint8_t header = std::uint8_t(list[0]);
    const int curves = header & gammaCurvesMask;
    const bool colour = m_windows.front().composition == UmaxWindow::color;
    if (header & ~gammaCurvesMask) {
        // Finds the highest reserved bit that is set, for the sense: a header of 0x14 gives bit 4.
        // The loop ends because the test above proved that one of bits 2 to 7 is set.
        int bit = 7;
        while (!(header & (1u << bit)))
            --bit;
        command.invalidFieldInParameterList(0, bit);
        return;
    }
    // Counts of 0 and 2 are refused for every window, and 3 for a window that is not colour. The
    // sense points at bit 1, the upper bit of the count.
    if (curves != 1 && !(curves == 3 && colour)) {
        command.invalidFieldInParameterList(0, 1);
        return;
    }
    // One curve needs 1 + 256 = 257 bytes and three need 1 + 768 = 769; a shorter or longer list
    // is refused.
    if (list.size() != gammaHeaderLength + curves * UmaxToneMap::levels) {
        command.checkCondition(lengthError);
        return;
    }
    // The header is dropped, so the size of m_curves alone tells one curve from three.
    m_curves = list.mid(gammaHeaderLength);
}

// Reports how much scan data is ready, and is also what makes that amount grow: without polls
// m_buffered stays where it is. Without a job the reply is still sent, with 0 bytes ready once the
// job has been dropped.
void EmulatedUmaxScanner::getDataBufferStatus(EmulatedCommand& command)
{
    // The wait bit is tolerated and otherwise ignored: the mask is 0x1E, and the reply goes out at
    // once either way.
    if (!command.requireZero(1, std::uint8_t(0x1F & ~waitBit)))
        return;
    if (!command.requireZeroBytes(2, allocationByte - 1))
        return;
    const std::uint32_t allocation = command.field(allocationByte, 2);
    // The sheet moves as soon as the scanner gathers its data.
    if (m_job && m_feederScan && refusedByFeeder(command, m_sheets.moveSheet()))
        return;
    // The buffer gains data with every poll (wait or not), up to what is left and what it holds.
    if (m_job) {
        const std::uint64_t left = m_job->bytesLeft();
        // With a fill of 0 a single poll makes all that is left ready, subject to the buffer's
        // capacity.
        const std::uint64_t fill = bufferFill() > 0 ? std::uint64_t(bufferFill()) : left;
        // With a fill of 1000 and 2500 bytes left, polls without a READ between them report 1000,
        // 2000 and then 2500. A READ of 1000 after the second poll lowers both the count and what
        // is left.
        m_buffered = std::min({m_buffered + fill, left, std::uint64_t(bufferCapacity())});
    }
    QByteArray status(bufferStatusLength, '\0');
    // The length field does not count its own three bytes: 12 - 3 = 9.
    BigEndian::put24(status, 0, bufferStatusLength - 3);
    BigEndian::put24(status, bufferCapacityOffset, bufferCapacity());
    BigEndian::put24(status, bufferReadyOffset,
                     std::uint32_t(std::min<std::uint64_t>(m_buffered, largest24Bit)));
    // A short allocation cuts the reply without an error, and the length field still names the
    // full size.
    command.sendData(status.left(int(std::min<std::uint32_t>(allocation, bufferStatusLength))));
}

// Ends any pass and, with a feeder fitted, loads or ejects a sheet. The command is checked in full
// first, so a refused one leaves a running pass alone.
void EmulatedUmaxScanner::objectPosition(EmulatedCommand& command)
{
    if (!command.requireZero(1, 0x1F & ~positionTypeMask))
        return;
    const std::uint8_t type = command.byte(1) & positionTypeMask;
    // Unload is accepted without a feeder, as it also sends the carriage home; load needs one.
    if (type != positionUnload && !(type == positionLoad && hasDocumentFeeder())) {
        command.invalidFieldInCdb(1, positionTypeTopBit);
        return;
    }
    // Stops short of the control byte: in a 10-byte command, bytes 2 to 8 have to be zero.
    if (!command.requireZeroBytes(2, command.cdbLength() - 2))
        return;
    // Dropped even with data left, so an initiator can abandon a pass this way and then set a new
    // window.
    m_job.reset();
    m_buffered = 0;
    m_carriageHome = true;
    // The result needs no test, as nothing follows and a refusal has already set the sense.
    if (hasDocumentFeeder())
        refusedByFeeder(command, type == positionLoad ? m_sheets.load() : m_sheets.unload());
}

// Turns the feeder's answer into the command's outcome: no value means go on, while a sense ends
// the command and the pass. Callers have to return on true without touching m_job, which is null
// by then.
bool EmulatedUmaxScanner::refusedByFeeder(EmulatedCommand& command, std::optional<SenseData> refusal)
{
    if (!refusal)
        return false;
    // The pass ends with the sheet that could not be scanned.
    m_job.reset();
    // Cleared together with the job, so a later buffer status does not report bytes of a sheet
    // that is gone.
    m_buffered = 0;
    command.checkCondition(*refusal);
    return true;
}
