#include "drivers/krenn/KrennResources.h"

#include "platform/bundle/Bundle.h"

#include <QFileInfo>
#include <dlfcn.h>

namespace {

// Any function of the bundle's code serves as an address inside its shared object.
QString bundleFolder()
{
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&bundleFolder), &info) == 0 || !info.dli_fname)
        return QString();
    return QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absolutePath();
}

} // namespace

Bundle* KrennResources::bundle()
{
    static Bundle* const own = Bundle::bundleWithPath(bundleFolder());
    return own;
}

QString KrennResources::localizedString(const QString& key)
{
    const Bundle* own = bundle();
    return own ? own->localizedStringForKeyValueTable(key, QString(), QString()) : key;
}
