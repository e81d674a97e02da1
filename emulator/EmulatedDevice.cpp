/*
 * Carries a SCSI command from selection to its result. select decides whether the target answers;
 * execute then lets the injected faults act on the command before dispatch checks the CDB and
 * calls the handler from a table indexed by operation code. Handlers return nothing and report
 * through the command object, whose status tells execute whether sense must be kept. That pending
 * sense links one command to the next.
 */
#include "emulator/EmulatedDevice.h"

#include "emulator/BusFileValue.h"
#include "emulator/ScsiOpcode.h"
#include "platform/aspi/Aspi.h"

#include <QDir>
#include <algorithm>

namespace {

// Byte 1 of every CDB: the LUN in bits 5-7.
constexpr int lunShift = 5;
constexpr int lunTopBit = 7;
// The control byte, last of every CDB.
constexpr std::uint8_t linkBit = 0x01;
constexpr std::uint8_t flagBit = 0x02;
constexpr std::uint8_t controlReserved = 0x3C; // bits 6-7 are vendor-specific
// INQUIRY
constexpr std::uint8_t evpdBit = 0x01;
constexpr std::uint8_t removableBit = 0x80;
constexpr std::uint8_t ansiVersion2 = 0x02;
constexpr std::uint8_t responseFormat2 = 0x02;
constexpr int additionalLengthOffset = 4;
constexpr int vendorOffset = 8;
// The text fields adjoin: vendor 8 + 8 = 16, product 16 + 16 = 32, revision 32 + 4 = 36, which is
// standardInquiryLength.
constexpr int productOffset = 16;
constexpr int revisionOffset = 32;
constexpr int largestAdditionalLength = 0xFF;
// REQUEST SENSE: an allocation length of zero asks for the four bytes of old targets.
constexpr int zeroAllocationSenseLength = 4;
// RESERVE / RELEASE UNIT
constexpr std::uint8_t thirdPartyBit = 0x10;
constexpr int thirdPartyBitNumber = 4;
constexpr std::uint8_t extentBit = 0x01;
// SEND DIAGNOSTIC
constexpr std::uint8_t selfTestBit = 0x04;
constexpr std::uint8_t sendDiagnosticReserved = 0x08;

// Pads with blanks or cuts to exactly `length` bytes, so the copy cannot run into the next field;
// `data` must already reach offset + length.
void placeText(QByteArray& data, int offset, int length, const QString& text)
{
    const QByteArray bytes = text.toLatin1().leftJustified(length, ' ', true);
    std::copy(bytes.cbegin(), bytes.cend(), data.begin() + offset);
}

} // namespace

// The lambdas call virtual methods through `this`, so a subclass's override is reached without
// registering it again. They also bind the table to this object: a copied device would run its
// commands on the original.
EmulatedDevice::EmulatedDevice(int peripheralType) : m_peripheralType(peripheralType)
{
    setCommandHandler(ScsiOpcode::TestUnitReady, [this](EmulatedCommand& c) { testUnitReady(c); });
    setCommandHandler(ScsiOpcode::RequestSense, [this](EmulatedCommand& c) { requestSense(c); });
    setCommandHandler(ScsiOpcode::Inquiry, [this](EmulatedCommand& c) { inquiry(c); });
    setCommandHandler(ScsiOpcode::ReserveUnit, [this](EmulatedCommand& c) { reserveUnit(c); });
    setCommandHandler(ScsiOpcode::ReleaseUnit, [this](EmulatedCommand& c) { releaseUnit(c); });
    setCommandHandler(ScsiOpcode::SendDiagnostic, [this](EmulatedCommand& c) { sendDiagnostic(c); });
}

EmulatedDevice::~EmulatedDevice() = default;

bool EmulatedDevice::configure(const QVariantMap& description, const QString& folder, QString* reason)
{
    // Stored before the values are read, so a subclass that calls this method first can use
    // resolvePath for its own keys.
    m_folder = folder;
    const struct {
        const char* key;
        int length;
        QString* value;
    } texts[] = {{"Vendor", vendorLength, &m_vendor},
                 {"Product", productLength, &m_product},
                 {"Revision", revisionLength, &m_revision}};
    for (const auto& text : texts) {
        if (!BusFileValue::readAscii(description, QLatin1String(text.key), text.length, text.value, reason))
            return false;
    }
    if (!BusFileValue::readBool(description, QStringLiteral("Removable"), &m_removable, reason))
        return false;
    return true;
}

QStringList EmulatedDevice::configurationKeys() const
{
    return {QStringLiteral("Vendor"), QStringLiteral("Product"), QStringLiteral("Revision"),
            QStringLiteral("Removable")};
}

void EmulatedDevice::setIdentification(const QString& vendor, const QString& product, const QString& revision)
{
    m_vendor = vendor.left(vendorLength);
    m_product = product.left(productLength);
    m_revision = revision.left(revisionLength);
}

// An empty path stays empty so that it does not turn into the folder itself. With folder C:/bus,
// "../img/a.bin" becomes C:/img/a.bin.
QString EmulatedDevice::resolvePath(const QString& path) const
{
    if (path.isEmpty() || QDir::isAbsolutePath(path))
        return path;
    return QDir::cleanPath(QDir(m_folder).filePath(path));
}

// Overwrites the whole entry, so registering a code again with default arguments also resets its
// length and control bits.
void EmulatedDevice::setCommandHandler(std::uint8_t opcode, Handler handler, int cdbLength,
                                       std::uint8_t controlBits)
{
    m_commands[opcode].handler = std::move(handler);
    m_commands[opcode].cdbLength = cdbLength > 0 ? cdbLength : ScsiOpcode::standardLength(opcode);
    m_commands[opcode].controlBits = controlBits;
}

int EmulatedDevice::commandLength(std::uint8_t opcode) const
{
    return m_commands[opcode].handler ? m_commands[opcode].cdbLength : 0;
}

// Keeps a copy with its own counters. The order of adding matters, as execute stops at the first
// fault that strikes.
void EmulatedDevice::addFault(const EmulatedFault& fault)
{
    m_faults.append(fault);
}

// armed() gives the answer strike() would give next, but counts nothing, so asking does not use up
// a fault.
bool EmulatedDevice::wouldAnswerSelection() const
{
    if (!answersSelection())
        return false;
    return std::none_of(m_faults.cbegin(), m_faults.cend(), [](const EmulatedFault& fault) {
        return fault.kind() == EmulatedFault::Kind::SelectionTimeout && fault.armed();
    });
}

bool EmulatedDevice::select()
{
    if (!answersSelection())
        return false;
    bool answers = true;
    // There is no early exit: each selection fault has to see this selection, or its count would
    // lag behind.
    for (EmulatedFault& fault : m_faults) {
        if (fault.kind() == EmulatedFault::Kind::SelectionTimeout && fault.strike())
            answers = false;
    }
    return answers;
}

int EmulatedDevice::deviceTypeAt(int lun) const
{
    if (lun != 0 || !wouldAnswerSelection())
        return -1;
    return m_peripheralType;
}

ScsiBackend::Result EmulatedDevice::execute(const ScsiBackend::Request& request)
{
    EmulatedCommand command(request);
    // Injected faults strike before the target looks at the CDB; the first one that strikes wins.
    for (EmulatedFault& fault : m_faults) {
        // Selection faults are counted in select. counts() accepts them for any opcode, so the
        // kind must be excluded here or they would count twice.
        if (fault.kind() == EmulatedFault::Kind::SelectionTimeout || !fault.counts(command.opcode()))
            continue;
        // A pending unit attention lets INQUIRY by without counting it.
        if (fault.kind() == EmulatedFault::Kind::UnitAttention && command.opcode() == ScsiOpcode::Inquiry)
            continue;
        // strike counts the command even when it answers false: with After 2, two matching
        // commands pass here and the third is hit.
        if (!fault.strike())
            continue;
        if (fault.kind() == EmulatedFault::Kind::Busy) {
            command.setStatus(ScsiStatus::Busy);
        } else if (fault.kind() == EmulatedFault::Kind::ShortRead) {
            // The status stays GOOD, so the command is still dispatched and only its data-in phase
            // is cut.
            command.limitTransfer(std::uint32_t(fault.bytes()));
        } else if (fault.kind() == EmulatedFault::Kind::UnitAttention) {
            const QByteArray sense =
                SenseData(SenseData::UnitAttention, SenseData::PowerOnResetOccurred).bytes();
            if (command.opcode() == ScsiOpcode::RequestSense) {
                // REQUEST SENSE reports the attention as its data and clears it.
                command.setStatus(ScsiStatus::Good);
                m_pendingSense = sense;
                dispatch(command);
                return command.result();
            }
            command.checkCondition(sense);
        } else {
            // Only CheckCondition is left here, the one kind that carries its own sense.
            command.checkCondition(fault.sense());
        }
        break;
    }
    // BUSY and CHECK CONDITION faults skip the handler. BUSY also leaves older pending sense in
    // place, since dispatch is what clears it.
    if (command.status() == ScsiStatus::Good)
        dispatch(command);
    // Has to follow dispatch, which clears older sense. Faults and handlers both leave their sense
    // in the command, so one store serves both.
    if (command.status() == ScsiStatus::CheckCondition)
        m_pendingSense = command.sense();
    return command.result();
}

// The order of the checks decides which error is reported: opcode, CDB length, LUN bits, control
// byte, missing unit, then the handler's own fields. A CDB with a wrong length and a bad control
// byte therefore ends as a phase error.
void EmulatedDevice::dispatch(EmulatedCommand& command)
{
    const std::uint8_t opcode = command.opcode();
    const int length = commandLength(opcode);
    if (length == 0) {
        command.checkCondition(
            SenseData(SenseData::IllegalRequest, SenseData::InvalidCommandOperationCode).pointingAt(true, 0));
        return;
    }
    // The target takes exactly the bytes its group calls for; any other count is a bus phase error.
    if (command.cdbLength() != length) {
        command.adapterError(HASTAT_PHASE_ERR);
        return;
    }
    // Done after the length check, so a phase error leaves the sense waiting. REQUEST SENSE is
    // spared because its handler still has to read it.
    if (opcode != ScsiOpcode::RequestSense)
        m_pendingSense.clear();

    // A byte 1 of 0x40 gives 0x40 >> 5 = 2, accepted only when LUN 2 was selected; 0 passes for
    // any LUN.
    const int lunField = command.byte(1) >> lunShift;
    if (lunField != 0 && lunField != command.lun()) {
        command.invalidFieldInCdb(1, lunTopBit);
        return;
    }
    // The mask starts as 0x3F and loses the bits the command claimed: controlBits 0x04 leaves
    // 0x3B.
    const std::uint8_t reserved = (linkBit | flagBit | controlReserved) & ~m_commands[opcode].controlBits;
    if (!command.requireZero(length - 1, std::uint8_t(reserved)))
        return;
    // INQUIRY and REQUEST SENSE go on because their handlers describe the missing unit in the data
    // they return.
    if (command.lun() != 0 && opcode != ScsiOpcode::Inquiry && opcode != ScsiOpcode::RequestSense) {
        command.checkCondition(SenseData(SenseData::IllegalRequest, SenseData::LogicalUnitNotSupported));
        return;
    }
    m_commands[opcode].handler(command);
}

void EmulatedDevice::testUnitReady(EmulatedCommand& command)
{
    if (!command.requireZero(1, 0x1F) || !command.requireZeroBytes(2, 4))
        return;
}

void EmulatedDevice::requestSense(EmulatedCommand& command)
{
    if (!command.requireZero(1, 0x1F) || !command.requireZeroBytes(2, 3))
        return;
    int allocation = command.byte(4);
    if (allocation == 0)
        allocation = zeroAllocationSenseLength;
    QByteArray sense;
    if (command.lun() != 0)
        sense = SenseData(SenseData::IllegalRequest, SenseData::LogicalUnitNotSupported).bytes();
    else if (!m_pendingSense.isEmpty())
        sense = m_pendingSense;
    else
        sense = SenseData(SenseData::NoSense, SenseData::NoAdditionalSenseInformation).bytes();
    // Cleared here because dispatch skips this opcode; the sense is thus reported only once.
    m_pendingSense.clear();
    command.sendData(sense.left(allocation));
}

QByteArray EmulatedDevice::inquiryData() const
{
    QByteArray data(standardInquiryLength, '\0');
    data[0] = char(m_peripheralType & 0x1F);
    data[1] = char(m_removable ? removableBit : 0);
    data[2] = char(ansiVersion2);
    data[3] = char(responseFormat2);
    placeText(data, vendorOffset, vendorLength, m_vendor);
    placeText(data, productOffset, productLength, m_product);
    placeText(data, revisionOffset, revisionLength, m_revision);
    return data;
}

void EmulatedDevice::inquiry(EmulatedCommand& command)
{
    // The mask leaves out bit 0, EVPD, which is judged next, and bits 5-7, the LUN already checked
    // in dispatch.
    if (!command.requireZero(1, 0x1E))
        return;
    // No vital product data pages.
    if (command.byte(1) & evpdBit) {
        command.invalidFieldInCdb(1, 0);
        return;
    }
    if (!m_pageCodeNeedsEvpd && command.byte(2) != 0) {
        command.invalidFieldInCdb(2);
        return;
    }
    if (!command.requireZero(3, 0xFF))
        return;
    QByteArray data = inquiryData();
    // Counts the bytes after this one: 36 - 5 = 31 for the standard data. It comes from the size
    // so that bytes a subclass appends are included, up to what one byte can hold.
    data[additionalLengthOffset] =
        char(std::min<qsizetype>(data.size() - (additionalLengthOffset + 1), largestAdditionalLength));
    if (command.lun() != 0)
        data[0] = char(unsupportedLun);
    // The cut comes after the additional length is set, so an initiator that asks for 5 bytes
    // still learns the full size.
    command.sendData(data.left(command.byte(4)));
}

void EmulatedDevice::reserveUnit(EmulatedCommand& command)
{
    if (plainReservation(command))
        m_reserved = true;
}

void EmulatedDevice::releaseUnit(EmulatedCommand& command)
{
    if (plainReservation(command))
        m_reserved = false;
}

// On refusal the check condition is already set in the command, so the callers only have to leave
// m_reserved unchanged.
bool EmulatedDevice::plainReservation(EmulatedCommand& command)
{
    // One initiator on the bus: third-party and extent reservations are not offered.
    if (command.byte(1) & thirdPartyBit) {
        command.invalidFieldInCdb(1, thirdPartyBitNumber);
        return false;
    }
    if (command.byte(1) & extentBit) {
        command.invalidFieldInCdb(1, 0);
        return false;
    }
    return true;
}

void EmulatedDevice::sendDiagnostic(EmulatedCommand& command)
{
    if (!command.requireZero(1, sendDiagnosticReserved) || !command.requireZero(2, 0xFF))
        return;
    const std::uint32_t length = command.field(3, 2);
    if (length == 0)
        return;
    // The list is taken before it is judged, so the data phase completes and a refusal arrives as
    // a check condition. With the self-test bit set, the bytes are dropped.
    QByteArray parameters;
    if (!command.receiveData(length, &parameters))
        return;
    // The self-test needs no parameters; no diagnostic pages are offered.
    if (!(command.byte(1) & selfTestBit))
        command.invalidFieldInParameterList(0);
}
