/*
 * Looks up the driver's texts in the bundle that holds this very code, falling back to the key
 * without one.
 */
#include "drivers/sane/SaneResources.h"

#include "platform/bundle/Bundle.h"

Bundle* SaneResources::bundle()
{
    static Bundle* const own =
        Bundle::bundleForCodeAddress(reinterpret_cast<const void*>(&SaneResources::bundle));
    return own;
}

QString SaneResources::localizedString(const QString& key)
{
    const Bundle* own = bundle();
    return own ? own->localizedStringForKeyValueTable(key, QString(), QString()) : key;
}
