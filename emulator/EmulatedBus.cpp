/*
 * Builds an emulated SCSI bus from a property-list description and then routes requests to the
 * devices on it. The registered factory reads the file, each adapter and each of its devices is
 * checked and built in turn, and the first error abandons the whole bus. Error text grows on the
 * way up: the place in the description and then the file path are put before what was wrong. Once
 * built, a request finds its device by adapter index and target number, and the answer is the
 * device's own or, with nobody there, a selection timeout.
 */
#include "emulator/EmulatedBus.h"

#include "emulator/BusFileValue.h"
#include "emulator/EmulatedDeviceFactory.h"
#include "emulator/EmulatedFault.h"
#include "platform/aspi/Aspi.h"
#include "platform/aspi/AspiLayer.h"
#include "platform/defaults/PropertyList.h"

#include <QFileInfo>
#include <QStringList>

namespace {

const QString managerName = QStringLiteral("Emulated SCSI");
const QString defaultAdapterName = QStringLiteral("Emulated bus");
// ASPI's host adapter inquiry gives the identifier a field of 16 bytes, so a longer Name would
// have no room there.
constexpr int nameLength = 16;

// QVariantMap is sorted by key, so of several unknown keys the first in that order is reported.
// The comparison is case-sensitive. reason must not be null here.
bool checkKeys(const QVariantMap& map, const QStringList& known, QString* reason)
{
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        if (!known.contains(it.key())) {
            *reason = QStringLiteral("unknown key %1").arg(it.key());
            return false;
        }
    }
    return true;
}

bool isMap(const QVariant& value)
{
    return value.typeId() == QMetaType::QVariantMap;
}

bool isList(const QVariant& value)
{
    return value.typeId() == QMetaType::QVariantList;
}

// The public functions may be called without a reason pointer, so they report through this. The
// other helpers write to *reason directly and need a real string, which is why they are handed a
// local why.
void setReason(QString* reason, const QString& text)
{
    if (reason)
        *reason = text;
}

} // namespace

EmulatedBus::~EmulatedBus() = default;

void EmulatedBus::registerBusKind()
{
    AspiLayer::registerBusKind(QStringLiteral("emulated"), QStringLiteral("FILE"),
                               [](const QString& file, QString* reason) -> std::unique_ptr<ScsiBackend> {
                                   // An empty path is caught before any reading, so the user
                                   // learns that the setting lacks a path instead of getting a
                                   // read error that names no file.
                                   if (file.isEmpty()) {
                                       setReason(reason, QStringLiteral("\"emulated:\" needs the path of a "
                                                                        "bus description file"));
                                       return nullptr;
                                   }
                                   return fromFile(file, reason);
                               });
}

std::unique_ptr<EmulatedBus> EmulatedBus::fromFile(const QString& path, QString* reason)
{
    QString why;
    const QVariant description = PropertyList::readFromFile(path, &why);
    if (description.isNull()) {
        if (why.isEmpty())
            why = QStringLiteral("cannot be read");
        // The reader's message may contain the path already; it is put in front only when absent,
        // so that it is not repeated.
        setReason(reason, why.contains(path) ? why : path + QStringLiteral(": ") + why);
        return nullptr;
    }
    auto bus = fromDescription(description, QFileInfo(path).absolutePath(), &why);
    if (!bus)
        setReason(reason, path + QStringLiteral(": ") + why);
    return bus;
}

std::unique_ptr<EmulatedBus> EmulatedBus::fromDescription(const QVariant& description, const QString& folder,
                                                          QString* reason)
{
    QString why;
    if (!isMap(description)) {
        setReason(reason, QStringLiteral("expected a dictionary with Adapters"));
        return nullptr;
    }
    const QVariantMap top = description.toMap();
    if (!checkKeys(top, {QStringLiteral("Adapters")}, &why)) {
        setReason(reason, why);
        return nullptr;
    }
    // A missing Adapters key gives an invalid variant, which fails the list test, so the key is
    // required. An empty list passes and gives a bus without adapters.
    const QVariant adapters = top.value(QStringLiteral("Adapters"));
    if (!isList(adapters)) {
        setReason(reason, QStringLiteral("Adapters: expected a list of adapters"));
        return nullptr;
    }
    // The constructor is private, so std::make_unique could not call it.
    std::unique_ptr<EmulatedBus> bus(new EmulatedBus);
    const QVariantList list = adapters.toList();
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (!bus->addAdapter(list.at(i), folder, QStringLiteral("Adapters[%1]").arg(i), &why)) {
            setReason(reason, why);
            return nullptr;
        }
    }
    return bus;
}

// Starts from the defaults and lets the keys that are present override them. ScsiId has to be read
// before Devices, because addDevice compares each target with it.
bool EmulatedBus::addAdapter(const QVariant& description, const QString& folder, const QString& where,
                             QString* reason)
{
    QString why;
    if (!isMap(description)) {
        *reason = where + QStringLiteral(": expected a dictionary");
        return false;
    }
    const QVariantMap map = description.toMap();
    if (!checkKeys(map,
                   {QStringLiteral("Name"), QStringLiteral("ScsiId"), QStringLiteral("MaxTransferLength"),
                    QStringLiteral("Devices")},
                   &why)) {
        *reason = where + QStringLiteral(": ") + why;
        return false;
    }
    Adapter adapter;
    adapter.info.managerId = managerName;
    adapter.info.identifier = defaultAdapterName;
    adapter.info.scsiId = defaultScsiId;
    adapter.info.maxTargets = targetCount;
    adapter.info.maxTransferLength = defaultMaxTransferLength;
    adapter.info.residualSupported = true;
    if (map.contains(QStringLiteral("Name")) &&
        !BusFileValue::toAscii(map.value(QStringLiteral("Name")), nameLength, &adapter.info.identifier,
                               &why)) {
        *reason = where + QStringLiteral(".Name: ") + why;
        return false;
    }
    int value = 0;
    if (map.contains(QStringLiteral("ScsiId"))) {
        if (!BusFileValue::toInt(map.value(QStringLiteral("ScsiId")), 0, targetCount - 1, &value, &why)) {
            *reason = where + QStringLiteral(".ScsiId: ") + why;
            return false;
        }
        adapter.info.scsiId = std::uint8_t(value);
    }
    if (map.contains(QStringLiteral("MaxTransferLength"))) {
        // A limit of zero would allow no transfer, so the range starts at 1.
        if (!BusFileValue::toInt(map.value(QStringLiteral("MaxTransferLength")), 1, largestMaxTransferLength,
                                 &value, &why)) {
            *reason = where + QStringLiteral(".MaxTransferLength: ") + why;
            return false;
        }
        adapter.info.maxTransferLength = std::uint32_t(value);
    }
    // Devices is optional: the default is an empty list, not an invalid variant, so an adapter
    // without the key passes the test below and has no devices.
    const QVariant devices = map.value(QStringLiteral("Devices"), QVariantList());
    if (!isList(devices)) {
        *reason = where + QStringLiteral(".Devices: expected a list of devices");
        return false;
    }
    const QVariantList list = devices.toList();
    for (qsizetype i = 0; i < list.size(); ++i) {
        // addDevice gets the caller's reason itself because it already puts the full place in
        // front, such as Adapters[0].Devices[1]; adding where again here would double it.
        if (!addDevice(adapter, list.at(i), folder, where + QStringLiteral(".Devices[%1]").arg(i), reason))
            return false;
    }
    // The devices are held by unique_ptr, so an adapter can be moved but not copied. Its position
    // in m_adapters is the index that requests use.
    m_adapters.push_back(std::move(adapter));
    return true;
}

// Target and Type come first, because only a created device can tell which further keys its kind
// allows. The device stays in a local pointer until everything has passed, so a failure frees it
// and leaves the slot empty.
bool EmulatedBus::addDevice(Adapter& adapter, const QVariant& description, const QString& folder,
                            const QString& where, QString* reason)
{
    QString why;
    if (!isMap(description)) {
        *reason = where + QStringLiteral(": expected a dictionary");
        return false;
    }
    const QVariantMap map = description.toMap();
    if (!map.contains(QStringLiteral("Target")) || !map.contains(QStringLiteral("Type"))) {
        *reason = where + QStringLiteral(": a device needs Target and Type");
        return false;
    }
    int target = 0;
    if (!BusFileValue::toInt(map.value(QStringLiteral("Target")), 0, targetCount - 1, &target, &why)) {
        *reason = where + QStringLiteral(".Target: ") + why;
        return false;
    }
    // With the default id of 7, targets 0 to 6 are left for devices.
    if (target == adapter.info.scsiId) {
        *reason = where + QStringLiteral(".Target: %1 is the adapter's own id").arg(target);
        return false;
    }
    if (adapter.devices[target]) {
        *reason = where + QStringLiteral(".Target: a device already sits at target %1").arg(target);
        return false;
    }
    const QString type = map.value(QStringLiteral("Type")).toString();
    std::unique_ptr<EmulatedDevice> device = EmulatedDeviceFactory::create(type);
    if (!device) {
        *reason = where + QStringLiteral(".Type: unknown kind \"%1\" (known: %2)")
                              .arg(type, EmulatedDeviceFactory::kinds().join(QStringLiteral(", ")));
        return false;
    }
    // These three keys are handled here and not by the kind, so they are added to its list;
    // without them checkKeys would refuse every device for its Target.
    const QStringList known = device->configurationKeys()
                              << QStringLiteral("Target") << QStringLiteral("Type")
                              << QStringLiteral("Faults");
    if (!checkKeys(map, known, &why)) {
        *reason = where + QStringLiteral(": ") + why;
        return false;
    }
    // The reason is joined with a bare dot, so configure has to begin it with the key concerned to
    // give a readable place such as Adapters[0].Devices[1].Model.
    if (!device->configure(map, folder, &why)) {
        *reason = where + QStringLiteral(".") + why;
        return false;
    }
    const QVariant faults = map.value(QStringLiteral("Faults"), QVariantList());
    if (!isList(faults)) {
        *reason = where + QStringLiteral(".Faults: expected a list of faults");
        return false;
    }
    const QVariantList list = faults.toList();
    for (qsizetype i = 0; i < list.size(); ++i) {
        const QString at = where + QStringLiteral(".Faults[%1]").arg(i);
        if (!isMap(list.at(i))) {
            *reason = at + QStringLiteral(": expected a dictionary");
            return false;
        }
        const std::optional<EmulatedFault> fault = EmulatedFault::fromDescription(list.at(i).toMap(), &why);
        if (!fault) {
            *reason = at + QStringLiteral(": ") + why;
            return false;
        }
        device->addFault(*fault);
    }
    adapter.devices[target] = std::move(device);
    return true;
}

// The order is that of the description, so a position in this list is also the adapter index that
// device() takes.
QList<ScsiBackend::HostAdapter> EmulatedBus::hostAdapters() const
{
    QList<HostAdapter> list;
    for (const Adapter& adapter : m_adapters)
        list.append(adapter.info);
    return list;
}

// Null stands both for an address out of range and for a slot without a device. The bus keeps
// ownership of what it returns. The negative test comes before the cast, which would turn -1 into
// a huge index.
EmulatedDevice* EmulatedBus::device(int adapter, int target) const
{
    if (adapter < 0 || std::size_t(adapter) >= m_adapters.size() || target < 0 || target >= targetCount)
        return nullptr;
    return m_adapters[adapter].devices[target].get();
}

int EmulatedBus::deviceType(int adapter, int target, int lun)
{
    EmulatedDevice* d = device(adapter, target);
    return d ? d->deviceTypeAt(lun) : -1;
}

ScsiBackend::Result EmulatedBus::execute(const Request& request)
{
    EmulatedDevice* d = device(request.adapter, request.target);
    // A device can decline selection, and then looks to the initiator just like a vacant target.
    // Nothing has moved in that case, so the residual is the whole length.
    if (!d || !d->select()) {
        Result result;
        result.hostStatus = HASTAT_SEL_TO;
        result.residual = request.length;
        return result;
    }
    return d->execute(request);
}
