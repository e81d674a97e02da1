#include "SaneTestBackend.h"

#include <QFile>
#include <dlfcn.h>
#include <QTemporaryDir>

namespace {

bool writeFile(const QString& path, const QByteArray& text)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text) == text.size();
}

// SANE unloads its backends at sane_exit(). The test backend loses a read buffer when a scan is
// cancelled while its reader runs; kept loaded, the leak checker can name it (and let it be).
void holdTestBackendLoaded()
{
    static void* const held =
        dlopen(PICTORIN_SANE_BACKEND_DIR "/libsane-test.so.1", RTLD_LAZY | RTLD_LOCAL | RTLD_NODELETE);
    Q_UNUSED(held);
}

QTemporaryDir& folder()
{
    static QTemporaryDir dir;
    return dir;
}

int& currentDevices()
{
    static int devices = 0;
    return devices;
}

bool writeDevices(int devices)
{
    currentDevices() = devices;
    return writeFile(folder().filePath(QStringLiteral("test.conf")),
                     QByteArray("number_of_devices ") + QByteArray::number(devices) + "\n");
}

} // namespace

QString SaneTestBackend::path()
{
    return folder().path();
}

SaneTestBackend::SaneTestBackend(int devices)
{
    holdTestBackendLoaded();
    m_previousDevices = currentDevices();
    m_valid = folder().isValid() && writeFile(folder().filePath(QStringLiteral("dll.conf")), "test\n") &&
              writeDevices(devices);
    // No trailing colon: SANE reads this folder only, never the system's.
    qputenv("SANE_CONFIG_DIR", folder().path().toLocal8Bit());
}

SaneTestBackend::~SaneTestBackend()
{
    if (m_previousDevices > 0)
        writeDevices(m_previousDevices);
}
