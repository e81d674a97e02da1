#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <cstdint>

// What stands behind the ASPI service: a set of host adapters with devices on them.
//
// The service serialises every call into a backend (one request at a time); execute runs on the
// service's worker thread, the other calls on the thread that called the service. A backend needs
// no locking of its own as long as only the service calls it.
class ScsiBackend {
public:
    struct HostAdapter {
        QString managerId;  // who drives the bus, at most 16 characters are shown
        QString identifier; // which adapter, at most 16 characters are shown
        std::uint32_t maxTransferLength = 0;
        bool residualSupported = true;
        std::uint8_t scsiId = 7; // the adapter's own id on its bus
        std::uint8_t maxTargets = 8;
    };

    enum class Direction { None, In, Out };

    struct Request {
        int adapter = 0;
        int target = 0;
        int lun = 0;
        const std::uint8_t* cdb = nullptr;
        int cdbLength = 0;
        Direction direction = Direction::None;
        std::uint8_t* buffer = nullptr; // may be null when length is 0
        std::uint32_t length = 0;
    };

    // How a request ended, from the adapter's point of view.
    enum class Completion {
        Done,         // reached the bus: targetStatus is valid, or hostStatus is a selection time-out
        AdapterError, // the adapter failed the request; hostStatus says how (never 0)
        Aborted,      // dropped before or while running
    };

    struct Result {
        Completion completion = Completion::Done;
        std::uint8_t targetStatus = 0;
        std::uint8_t hostStatus = 0;
        QByteArray sense;           // sense bytes returned with a check condition
        std::uint32_t residual = 0; // bytes of the buffer that were not moved
    };

    virtual ~ScsiBackend();

    // Fixed for the life of the backend.
    virtual QList<HostAdapter> hostAdapters() const = 0;

    // The peripheral device type of the device that answers at the address, or -1 when none does.
    virtual int deviceType(int adapter, int target, int lun) = 0;

    // Runs one request to its end. The request was checked by the service: the adapter exists,
    // the CDB has 6, 10, 12 or 16 bytes, a buffer is given for a non-zero length, the direction is
    // None only for a length of 0, and the length is within the adapter's largest transfer.
    virtual Result execute(const Request& request) = 0;

    // The file through which the system reaches the device at the address ("/dev/sg3"), so that
    // other scanner libraries can leave it alone; empty where there is none (the base).
    virtual QString devicePath(int adapter, int target, int lun) const;
};
