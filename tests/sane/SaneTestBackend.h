#pragma once

#include <QString>

// SANE's "test" backend and nothing else: a private configuration folder (dll.conf naming only
// "test", and test.conf with the number of devices) that SANE_CONFIG_DIR points at. SANE takes the
// folder once per process, at its first sane_init(), so every object shares one folder for the
// whole test program and only rewrites test.conf, which the backend reads at each sane_init():
// make it before the library is first used and while nobody holds the library.
class SaneTestBackend {
public:
    explicit SaneTestBackend(int devices = 2);
    ~SaneTestBackend();
    SaneTestBackend(const SaneTestBackend&) = delete;
    SaneTestBackend& operator=(const SaneTestBackend&) = delete;

    bool isValid() const { return m_valid; }
    static QString path();

    // The test backend's device names.
    static QString device(int n) { return QStringLiteral("test:%1").arg(n); }

private:
    bool m_valid = false;
    int m_previousDevices = 0;
};
