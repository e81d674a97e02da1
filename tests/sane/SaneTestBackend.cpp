#include "SaneTestBackend.h"

#include <QFile>

namespace {

bool writeFile(const QString& path, const QByteArray& text)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text) == text.size();
}

} // namespace

SaneTestBackend::SaneTestBackend(int devices)
{
    m_hadPrevious = qEnvironmentVariableIsSet("SANE_CONFIG_DIR");
    m_previous = qgetenv("SANE_CONFIG_DIR");
    m_valid = m_dir.isValid() && writeFile(m_dir.filePath(QStringLiteral("dll.conf")), "test\n") &&
              writeFile(m_dir.filePath(QStringLiteral("test.conf")),
                        QByteArray("number_of_devices ") + QByteArray::number(devices) + "\n");
    // No trailing colon: SANE reads this folder only, never the system's.
    qputenv("SANE_CONFIG_DIR", m_dir.path().toLocal8Bit());
}

SaneTestBackend::~SaneTestBackend()
{
    if (m_hadPrevious)
        qputenv("SANE_CONFIG_DIR", m_previous);
    else
        qunsetenv("SANE_CONFIG_DIR");
}
