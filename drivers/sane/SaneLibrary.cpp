/*
 * Counts the users of the SANE library to start and stop it, searches for devices on a helper
 * thread, and keeps what it found by name for later lookups. The use count and the device table
 * are shared by the whole process. A Use must be alive around a search.
 */
#include "drivers/sane/SaneLibrary.h"

#include <QCoreApplication>
#include <QDebug>
#include <QEventLoop>
#include <QMutex>
#include <atomic>
#include <chrono>
#include <future>
#include <thread>

namespace {

int useCount = 0; // main thread only
// Entries are added or replaced by name and not removed, so a device found by an earlier search
// stays known.
QHash<QString, SaneLibrary::DeviceInfo>& knownDevices()
{
    static QHash<QString, SaneLibrary::DeviceInfo> devices;
    return devices;
}

// How long the main thread waits between two turns of painting: a frame.
constexpr auto frame = std::chrono::milliseconds(15);

} // namespace

// Only the first user calls sane_init(). If that fails the count stays 0 and m_valid false, so the
// destructor does nothing and the next Use tries again.
SaneLibrary::Use::Use()
{
    if (useCount == 0) {
        SANE_Int version = 0;
        const SANE_Status status = sane_init(&version, nullptr);
        if (status != SANE_STATUS_GOOD) {
            qWarning().noquote() << QStringLiteral("SANE: the library cannot start: %1").arg(statusText(status));
            return;
        }
    }
    ++useCount;
    m_valid = true;
}

SaneLibrary::Use::~Use()
{
    if (!m_valid)
        return;
    if (--useCount == 0)
        sane_exit();
}

bool SaneLibrary::listDevices(QList<DeviceInfo>& devices, SANE_Status* statusOut)
{
    devices.clear();
    const SANE_Device** list = nullptr;
    SANE_Status status = SANE_STATUS_GOOD;
    runAndWait([&] { status = sane_get_devices(&list, SANE_FALSE); });
    if (statusOut)
        *statusOut = status;
    if (status != SANE_STATUS_GOOD || !list)
        return false;
    // The list ends with a null pointer. Its strings belong to SANE and are copied, as the next
    // search may replace them.
    for (int i = 0; list[i]; ++i) {
        const SANE_Device* d = list[i];
        if (!d->name)
            continue;
        DeviceInfo info{QString::fromLocal8Bit(d->name), QString::fromLocal8Bit(d->vendor ? d->vendor : ""),
                        QString::fromLocal8Bit(d->model ? d->model : ""),
                        QString::fromLocal8Bit(d->type ? d->type : "")};
        knownDevices().insert(info.name, info);
        devices.append(info);
    }
    return true;
}

SaneLibrary::DeviceInfo SaneLibrary::deviceInfo(const QString& name)
{
    const auto it = knownDevices().constFind(name);
    if (it != knownDevices().constEnd())
        return *it;
    return {name, QString(), name, QString()};
}

QString SaneLibrary::statusText(SANE_Status status)
{
    const char* text = sane_strstatus(status);
    return text ? QString::fromLocal8Bit(text) : QStringLiteral("status %1").arg(int(status));
}

void SaneLibrary::runAndWait(const std::function<void()>& work)
{
    std::packaged_task<void()> task(work);
    std::future<void> done = task.get_future();
    std::thread thread(std::move(task));
    // Each turn waits up to 15 ms for the result, then lets the application paint.
    while (done.wait_for(frame) != std::future_status::ready) {
        if (QCoreApplication::instance())
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents | QEventLoop::ExcludeSocketNotifiers);
    }
    thread.join();
}
