#pragma once

#include <QHash>
#include <QString>
#include <functional>
#include <sane/sane.h>

// The SANE library for this process: sane_init() while anyone uses it, sane_exit() after the
// last one; the devices the last search found; status texts; and work that may take long (a
// search, opening a device) run off the main thread while the windows keep being painted.
class SaneLibrary {
public:
    // Holds the library initialised for its lifetime.
    class Use {
    public:
        Use();
        ~Use();
        Use(const Use&) = delete;
        Use& operator=(const Use&) = delete;
        bool isValid() const { return m_valid; }

    private:
        bool m_valid = false;
    };

    struct DeviceInfo {
        QString name;
        QString vendor;
        QString model;
        QString type;
    };

    SaneLibrary() = delete;

    // All devices SANE knows now (needs a Use); false with the status when the search failed.
    static bool listDevices(QList<DeviceInfo>& devices, SANE_Status* status = nullptr);
    // What the last search said about the device; a name-only record when it was not listed.
    static DeviceInfo deviceInfo(const QString& name);

    // SANE's own text for the status.
    static QString statusText(SANE_Status status);

    // Runs `work` on a thread of its own and waits for it, keeping paint and posted events going
    // but taking no user input.
    static void runAndWait(const std::function<void()>& work);
};
