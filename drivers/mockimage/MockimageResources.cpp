/*
 * Gives the Mockimage code its texts and resource paths through a bundle looked up once.
 */
#include "drivers/mockimage/MockimageResources.h"

#include "platform/bundle/Bundle.h"

Bundle* MockimageResources::bundle()
{
    // The address of this very function identifies the bundle; the result, null included, is kept
    // for later calls.
    static Bundle* const own =
        Bundle::bundleForCodeAddress(reinterpret_cast<const void*>(&MockimageResources::bundle));
    return own;
}

QString MockimageResources::localizedString(const QString& key)
{
    const Bundle* own = bundle();
    return own ? own->localizedStringForKeyValueTable(key, QString(), QString()) : key;
}

QString MockimageResources::pathForResource(const QString& name, const QString& type)
{
    const Bundle* own = bundle();
    return own ? own->pathForResourceOfType(name, type) : QString();
}
