#pragma once

#include <QString>
#include <QTemporaryDir>

// SANE's "test" backend and nothing else: a private configuration folder (dll.conf naming only
// "test", and test.conf) that SANE_CONFIG_DIR points at while this object lives. SANE reads it at
// sane_init(), so make it before the first user of the library.
class SaneTestBackend {
public:
    explicit SaneTestBackend(int devices = 2);
    ~SaneTestBackend();
    SaneTestBackend(const SaneTestBackend&) = delete;
    SaneTestBackend& operator=(const SaneTestBackend&) = delete;

    bool isValid() const { return m_valid; }
    QString path() const { return m_dir.path(); }

    // The test backend's device names and what it says about them.
    static QString device(int n) { return QStringLiteral("test:%1").arg(n); }
    static constexpr const char* vendor = "Noname";
    static constexpr const char* model = "frontend-tester";

private:
    QTemporaryDir m_dir;
    QByteArray m_previous;
    bool m_hadPrevious = false;
    bool m_valid = false;
};
