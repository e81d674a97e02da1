/*
 * Turns a kind name into a new device through a table of creator functions. The table is shared by
 * all callers, and registerKind, create and kinds each hold its mutex while they touch it.
 */
#include "emulator/EmulatedDeviceFactory.h"

#include "emulator/EmulatedAgfaScanner.h"
#include "emulator/EmulatedDisc.h"
#include "emulator/EmulatedEmptyTarget.h"
#include "emulator/EmulatedProcessor.h"
#include "emulator/EmulatedUmaxScanner.h"

#include <QMap>
#include <mutex>

namespace {

template <typename Device>
std::unique_ptr<EmulatedDevice> make()
{
    return std::make_unique<Device>();
}

struct Table {
    std::mutex mutex;
    QMap<QString, EmulatedDeviceFactory::Creator> creators = {
        {QStringLiteral("Disc"), make<EmulatedDisc>},
        {QStringLiteral("Processor"), make<EmulatedProcessor>},
        {QStringLiteral("Empty"), make<EmulatedEmptyTarget>},
        {QStringLiteral("UmaxScanner"), make<EmulatedUmaxScanner>},
        {QStringLiteral("AgfaScanner"), make<EmulatedAgfaScanner>},
    };
};

// Built on first use, so even a registration made during static initialisation finds the table
// ready.
Table& table()
{
    static Table instance;
    return instance;
}

} // namespace

void EmulatedDeviceFactory::registerKind(const QString& name, Creator creator)
{
    Table& t = table();
    std::lock_guard lock(t.mutex);
    t.creators.insert(name, std::move(creator));
}

std::unique_ptr<EmulatedDevice> EmulatedDeviceFactory::create(const QString& name)
{
    Creator creator;
    {
        Table& t = table();
        std::lock_guard lock(t.mutex);
        // Copied out so that the creator runs after the lock is released; it may then call the
        // factory itself without deadlock.
        creator = t.creators.value(name);
    }
    return creator ? creator() : nullptr;
}

QStringList EmulatedDeviceFactory::kinds()
{
    Table& t = table();
    std::lock_guard lock(t.mutex);
    return t.creators.keys();
}
