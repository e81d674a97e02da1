#pragma once

#include <QString>

class Pasteboard;

// Who answers this program's service entries (the main window controller). The Services bridge
// calls it for every request it accepts, on the main thread.
class ServicesProvider {
public:
    virtual ~ServicesProvider();

    // Runs the service `message` (e.g. "scanSelection") with the request's pasteboard; false with
    // `error` set when it failed.
    virtual bool performService(const QString& message, Pasteboard& pboard, const QString& userData,
                                QString& error) = 0;
};
