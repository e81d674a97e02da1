/*
 * Reads the bus file settings that flatbed scanner families share, and supplies the warm-up polls
 * and data transfer that their commands use. configure fixes the order: common keys, model,
 * capabilities, accessories, pictures, counts, then the family's last step and the identification.
 * m_warmUpLeft is shared by TEST UNIT READY, REQUEST SENSE and restartWarmUp, and the scanner is
 * not ready until it reaches 0. Scan data goes through sendScanData, which writes in place or
 * through m_transfer.
 */
#include "emulator/EmulatedScanner.h"

#include "emulator/BusFileValue.h"

#include <limits>

namespace {

const QString modelKey = QStringLiteral("Model");
const QString adapterKey = QStringLiteral("TransparencyAdapter");
const QString feederKey = QStringLiteral("DocumentFeeder");
const QString bedKey = QStringLiteral("Bed");
const QString transparencyBedKey = QStringLiteral("TransparencyBed");
const QString warmUpKey = QStringLiteral("WarmUp");
const QString bufferFillKey = QStringLiteral("BufferFill");
constexpr int modelNameLength = 16;
constexpr int largestCount = std::numeric_limits<int>::max();

} // namespace

EmulatedScanner::EmulatedScanner(const QString& vendor)
    : EmulatedDevice(peripheralTypeScanner), m_vendor(vendor)
{}

EmulatedScanner::~EmulatedScanner() = default;

bool EmulatedScanner::configure(const QVariantMap& description, const QString& folder, QString* reason)
{
    // The common keys come first because the identification at the end asks for the vendor,
    // product and revision they set.
    if (!EmulatedDevice::configure(description, folder, reason))
        return false;
    QString name;
    if (!BusFileValue::readAscii(description, modelKey, modelNameLength, &name, reason))
        return false;
    // A null name selects the family's default, so a missing Model key differs from a name that is
    // unknown.
    if (!useModel(description.contains(modelKey) ? &name : nullptr)) {
        *reason = QStringLiteral("Model: unknown model \"%1\" (known: %2)")
                      .arg(name, modelNames().join(QStringLiteral(", ")));
        return false;
    }
    if (!configureCapabilities(description, reason))
        return false;

    // The takes values are asked here, after configureCapabilities, because a family's keys may
    // change what its model accepts.
    const struct {
        const QString& key;
        bool* fitted;
        bool takes;
        const char* what;
    } accessories[] = {
        {adapterKey, &m_transparencyAdapter, takesTransparencyAdapter(), "transparency adapter"},
        {feederKey, &m_feeder, takesDocumentFeeder(), "document feeder"}};
    for (const auto& a : accessories) {
        if (!BusFileValue::readBool(description, a.key, a.fitted, reason))
            return false;
        // Only a fitted accessory can clash with the model; an explicit NO passes on every model.
        if (*a.fitted && !a.takes) {
            *reason =
                a.key + QStringLiteral(": the %1 takes no %2").arg(modelProduct(), QLatin1String(a.what));
            return false;
        }
    }
    if (!configureAccessories(description, reason))
        return false;

    const struct {
        const QString& key;
        std::unique_ptr<BedPicture>* picture;
    } pictures[] = {{bedKey, &m_bed}, {transparencyBedKey, &m_transparencyBed}};
    // A missing key leaves the picture null, while a key without a readable file fails the whole
    // configuration.
    for (const auto& p : pictures) {
        if (!description.contains(p.key))
            continue;
        const QString path = resolvePath(description.value(p.key).toString());
        if (path.isEmpty()) {
            *reason = p.key + QStringLiteral(": expected the path of a TIFF file");
            return false;
        }
        QString why;
        *p.picture = BedPicture::fromFile(path, &why);
        if (!*p.picture) {
            *reason = p.key + QStringLiteral(": ") + why;
            return false;
        }
    }
    if (!BusFileValue::readInt(description, warmUpKey, 0, largestCount, &m_warmUp, reason) ||
        !BusFileValue::readInt(description, bufferFillKey, 0, largestCount, &m_bufferFill, reason))
        return false;
    m_warmUpLeft = m_warmUp; // the lamp has just been switched on
    // The family's last step runs once pictures and counts are in place, so it can adjust them.
    if (!finishConfiguration(description, reason))
        return false;
    // The model names the scanner unless the bus file says otherwise.
    setIdentification(description.contains(QStringLiteral("Vendor")) ? vendor() : m_vendor,
                      description.contains(QStringLiteral("Product")) ? product() : modelProduct(),
                      description.contains(QStringLiteral("Revision")) ? revision() : modelRevision());
    return true;
}

QStringList EmulatedScanner::configurationKeys() const
{
    return EmulatedDevice::configurationKeys()
           << modelKey << adapterKey << feederKey << bedKey << transparencyBedKey << warmUpKey
           << bufferFillKey << familyKeys();
}

QByteArray EmulatedScanner::warmUpSense() const
{
    return SenseData(SenseData::NotReady, SenseData::LogicalUnitBecomingReady).bytes();
}

// Stops at 0, so polls after the warm-up change nothing.
bool EmulatedScanner::takeWarmUpPoll()
{
    if (m_warmUpLeft <= 0)
        return false;
    --m_warmUpLeft;
    return true;
}

void EmulatedScanner::testUnitReady(EmulatedCommand& command)
{
    EmulatedDevice::testUnitReady(command);
    // A failure found by the base class goes first and does not use up a poll.
    if (command.failed() || m_warmUpLeft <= 0)
        return;
    // The sense is built before the count drops, since a family may report the polls left in it.
    // With WarmUp 2, two polls fail and the third succeeds.
    command.checkCondition(warmUpSense());
    takeWarmUpPoll();
}

void EmulatedScanner::requestSense(EmulatedCommand& command)
{
    // A poll of its own (no check condition waiting) counts towards the warm-up.
    if (pendingSense().isEmpty() && m_warmUpLeft > 0 && command.lun() == 0) {
        // Storing the sense as pending lets the base class return it like that of a failed
        // command. Sense already waiting is returned instead and costs no poll.
        setPendingSense(warmUpSense());
        takeWarmUpPoll();
    }
    EmulatedDevice::requestSense(command);
}

bool EmulatedScanner::sendScanData(EmulatedCommand& command, std::uint32_t count,
                                   const std::function<void(char*, std::uint32_t)>& make)
{
    // A null place means the transfer cannot be written directly, and the staging copy below takes
    // over.
    if (char* place = command.dataInPlace(count)) {
        make(place, count);
        return true;
    }
    // The staging buffer only grows, so later READs of the same size or less reuse it.
    if (m_transfer.size() < count)
        m_transfer.resize(count);
    make(m_transfer.data(), count);
    return command.sendData(m_transfer.data(), count);
}

SenseData EmulatedScanner::endOfData(std::uint32_t missing)
{
    return SenseData(SenseData::NoSense, SenseData::NoAdditionalSenseInformation)
        .withInformation(missing)
        .atEndOfMedium()
        .withIncorrectLength();
}
