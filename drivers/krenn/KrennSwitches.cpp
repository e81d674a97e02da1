/*
 * Looks driver switches up in the main bundle's string tables and turns each text into a flag or a
 * number. Flags and the vendor prefix from the driver's own table go through text(), while the
 * lamp delay and the SCSI-table values bring an explicit default that also serves when there is no
 * main bundle. Nothing is cached here, so each call makes a fresh lookup.
 */
#include "drivers/krenn/KrennSwitches.h"

#include "platform/bundle/Bundle.h"
#include "platform/defaults/NumberText.h"

#include <algorithm>
#include <climits>

namespace {

const QString yes = QStringLiteral("Yes");
const QString lampBackDelayKey = QStringLiteral("LampBackDelay");
const QString lampBackDelayDefault = QStringLiteral("0");

const QString maxTransferKey = QStringLiteral("MaxTransferLenght");
const QString noMemoryLimitKey = QStringLiteral("NoMemoryLimit");
const QString noMemoryLimitDefault = QStringLiteral("No");

QString valueIn(const QString& key, const QString& fallback, const char* table)
{
    const Bundle* main = Bundle::mainBundle();
    return main ? main->localizedStringForKeyValueTable(key, fallback, QLatin1String(table)) : fallback;
}

} // namespace

QString KrennSwitches::text(const QString& key)
{
    return Bundle::localizedString(key, QLatin1String(table));
}

bool KrennSwitches::isYes(const QString& key)
{
    // The comparison is exact, so "yes" or "YES" counts as off, and so does a key that comes back
    // as its own name.
    return text(key) == yes;
}

QString KrennSwitches::vendorPrefix()
{
    return text(QStringLiteral("UMAX"));
}

bool KrennSwitches::newLikeOld()
{
    return isYes(QStringLiteral("NewLikeOld"));
}

bool KrennSwitches::usePreviewMode()
{
    return isYes(QStringLiteral("UsePreviewMode"));
}

bool KrennSwitches::dontUseGetStatus()
{
    return isYes(QStringLiteral("DontUseGetStatus"));
}

unsigned int KrennSwitches::lampBackDelay()
{
    const Bundle* main = Bundle::mainBundle();
    const QString value = main ? main->localizedStringForKeyValueTable(lampBackDelayKey, lampBackDelayDefault,
                                                                       QLatin1String(table))
                               : lampBackDelayDefault;
    // A negative delay would wrap to weeks of sleeping.
    return unsigned(std::max(0, intValue(value)));
}

int KrennSwitches::intValue(const QString& text)
{
    return NumberText::leadingInt(text);
}

int KrennSwitches::maxTransferLenght()
{
    // The default stands in for a missing entry, not for a bad one: a text without digits gives 0,
    // and a negative number is handed on as it is. The default goes in as text because it takes
    // the same parsing path.
    return intValue(valueIn(maxTransferKey, QString::number(defaultMaxTransfer), scsiTable));
}

bool KrennSwitches::noMemoryLimit()
{
    return valueIn(noMemoryLimitKey, noMemoryLimitDefault, scsiTable) == yes;
}
