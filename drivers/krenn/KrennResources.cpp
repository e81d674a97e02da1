/*
 * Looks up the bundle by the address of its own code on the first call and keeps that answer, null
 * included.
 */
#include "drivers/krenn/KrennResources.h"

#include "platform/bundle/Bundle.h"

Bundle* KrennResources::bundle()
{
    static Bundle* const own =
        Bundle::bundleForCodeAddress(reinterpret_cast<const void*>(&KrennResources::bundle));
    return own;
}

QString KrennResources::localizedString(const QString& key)
{
    const Bundle* own = bundle();
    return own ? own->localizedStringForKeyValueTable(key, QString(), QString()) : key;
}
