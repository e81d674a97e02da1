/*
 * Turns SANE's device list into scanners for the start-up, skipping devices whose device file the
 * caller has already claimed. The library is held for the whole of findScanners(), since the
 * search needs it initialised. A library that does not start and a search that fails both give an
 * empty list.
 */
#include "drivers/sane/SaneDeviceFinder.h"

#include "drivers/sane/SaneLibrary.h"
#include "drivers/sane/SaneResources.h"

#include <QDebug>
#include <QFileInfo>

namespace {

// canonicalFilePath() is empty for a file that does not exist; the path is then compared as it
// stands.
QString canonical(const QString& path)
{
    const QString resolved = QFileInfo(path).canonicalFilePath();
    return resolved.isEmpty() ? path : resolved;
}

} // namespace

SaneDeviceFinder::SaneDeviceFinder() = default;

SaneDeviceFinder::~SaneDeviceFinder() = default;

bool SaneDeviceFinder::isClaimed(const QString& saneName, const QStringList& claimedDevices)
{
    if (claimedDevices.isEmpty())
        return false;
    // SANE names are "backend:device"; SCSI backends name the device file, sometimes a link.
    QStringList candidates{saneName};
    // Cut at the first colon: "backend:/dev/sg3" adds "/dev/sg3" as a second candidate beside the
    // whole name.
    const qsizetype colon = saneName.indexOf(QLatin1Char(':'));
    if (colon >= 0)
        candidates.append(saneName.mid(colon + 1));
    for (const QString& candidate : candidates) {
        // Names without an absolute path cannot match a claimed file.
        if (!candidate.startsWith(QLatin1Char('/')))
            continue;
        const QString file = canonical(candidate);
        for (const QString& claimed : claimedDevices) {
            if (file == canonical(claimed))
                return true;
        }
    }
    return false;
}

QList<ScannerFinder::Found> SaneDeviceFinder::findScanners(const QStringList& claimedDevices)
{
    QList<Found> found;
    SaneLibrary::Use sane;
    if (!sane.isValid())
        return found;
    QList<SaneLibrary::DeviceInfo> devices;
    SANE_Status status = SANE_STATUS_GOOD;
    if (!SaneLibrary::listDevices(devices, &status)) {
        qWarning().noquote() << QStringLiteral("SANE: the device search failed: %1").arg(SaneLibrary::statusText(status));
        return found;
    }
    for (const SaneLibrary::DeviceInfo& d : devices) {
        if (isClaimed(d.name, claimedDevices)) {
            qInfo().noquote() << QStringLiteral("SANE: %1 is driven by Pictorin's own driver").arg(d.name);
            continue;
        }
        // An empty vendor leaves a leading space, which trimmed() removes; with both parts empty
        // the SANE name serves as label.
        const QString label = QStringList{d.vendor, d.model}.join(QLatin1Char(' ')).trimmed();
        found.append({d.name, label.isEmpty() ? d.name : label, d.name});
        qInfo().noquote() << QStringLiteral("SANE: found the scanner \"%1\" (%2)").arg(label, d.name);
    }
    return found;
}
