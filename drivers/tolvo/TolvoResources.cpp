/*
 * Finds the driver's texts and files in the bundle its code was loaded from and reads the transfer
 * switches from the main bundle's table; without a bundle the lookups give the key, an empty path
 * or the fallback.
 */
#include "drivers/tolvo/TolvoResources.h"

#include "platform/bundle/Bundle.h"
#include "platform/defaults/NumberText.h"

#include <climits>

namespace {

const QString scsiTable = QStringLiteral("SCSI");
const QString maxTransferKey = QStringLiteral("MaxTransferLenght");
const QString noMemoryLimitKey = QStringLiteral("NoMemoryLimit");

QString scsiSwitch(const QString& key, const QString& fallback)
{
    const Bundle* main = Bundle::mainBundle();
    return main ? main->localizedStringForKeyValueTable(key, fallback, scsiTable) : fallback;
}

} // namespace

Bundle* TolvoResources::bundle()
{
    // The address of this function tells which bundle holds the code. The search runs once, on the
    // first call, and a null result is kept as well.
    static Bundle* const own =
        Bundle::bundleForCodeAddress(reinterpret_cast<const void*>(&TolvoResources::bundle));
    return own;
}

QString TolvoResources::localizedString(const QString& key)
{
    const Bundle* own = bundle();
    return own ? own->localizedStringForKeyValueTable(key, QString(), QString()) : key;
}

QString TolvoResources::pathForResource(const QString& name, const QString& type)
{
    const Bundle* own = bundle();
    return own ? own->pathForResourceOfType(name, type) : QString();
}

int TolvoResources::transferLimit()
{
    if (scsiSwitch(noMemoryLimitKey, QStringLiteral("No")) == QLatin1String("Yes"))
        return INT_MAX;
    const int limit = NumberText::leadingInt(scsiSwitch(maxTransferKey, QString::number(defaultMaxTransfer)));
    return limit < 0 ? defaultMaxTransfer : limit;
}
