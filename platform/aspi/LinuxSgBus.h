#pragma once

#include "platform/aspi/ScsiBackend.h"
#include "platform/aspi/SgSystem.h"

#include <QList>
#include <QString>
#include <memory>

struct sg_io_hdr;

// The real SCSI bus: the kernel's SCSI generic devices (/dev/sgN).
//
// Host adapters are the (host, channel) pairs that have sg devices, in ascending order; a device's
// address comes from /sys/class/scsi_generic/sgN/device (its real path ends in "H:C:T:L"), or from
// /proc/scsi/sg/devices when sysfs has no such folder. Each device is opened when the bus is built
// and checked: the sg driver must be version 3 (SG_IO) and SG_GET_SCSI_ID must name the address
// discovery found. A device that cannot be opened or fails a check is logged once, with its path
// and the reason, and is absent (selection time-out) until a later use opens it.
//
// Requests go through SG_IO with the time-out given at construction; the sg_io_hdr outcome is
// mapped to the adapter's view (see execute). The largest transfer of an adapter is the smallest
// reserved buffer (SG_GET_RESERVED_SIZE) among its devices, after asking for reservedSizeWanted.
class LinuxSgBus : public ScsiBackend {
public:
    LinuxSgBus(std::unique_ptr<SgSystem> system, int timeoutMilliseconds);
    ~LinuxSgBus() override;

    QList<HostAdapter> hostAdapters() const override;
    int deviceType(int adapter, int target, int lun) override;
    // Done with the target status, sense (when the driver reports it) and residual; Done with
    // HASTAT_SEL_TO when nothing answers (no device, DID_NO_CONNECT, DID_BAD_TARGET, DID_TIME_OUT
    // before our own time-out ran out); AdapterError for the other host and driver failures and for
    // a failed SG_IO call (HASTAT_BUS_FREE when the device went away, which also closes it).
    Result execute(const Request& request) override;
    QString devicePath(int adapter, int target, int lun) const override;

    static constexpr int minimumSgVersion = 30000;
    static constexpr int senseBufferLength = 64;
    static constexpr int reservedSizeWanted = 1024 * 1024;
    static constexpr int defaultReservedSize = 32 * 1024;
    static constexpr std::uint8_t defaultInitiatorId = 7;

    // Host statuses of sg_io_hdr (the kernel's DID_ values).
    static constexpr unsigned short DID_OK = 0x00;
    static constexpr unsigned short DID_NO_CONNECT = 0x01;
    static constexpr unsigned short DID_BUS_BUSY = 0x02;
    static constexpr unsigned short DID_TIME_OUT = 0x03;
    static constexpr unsigned short DID_BAD_TARGET = 0x04;
    static constexpr unsigned short DID_ABORT = 0x05;
    static constexpr unsigned short DID_PARITY = 0x06;
    static constexpr unsigned short DID_ERROR = 0x07;
    static constexpr unsigned short DID_RESET = 0x08;
    static constexpr unsigned short DID_BAD_INTR = 0x09;
    static constexpr unsigned short DID_TRANSPORT_DISRUPTED = 0x0E;
    static constexpr unsigned short DID_TRANSPORT_FAILFAST = 0x0F;
    // Driver statuses (low four bits of driver_status).
    static constexpr unsigned short DRIVER_MASK = 0x0F;
    static constexpr unsigned short DRIVER_OK = 0x00;
    static constexpr unsigned short DRIVER_TIMEOUT = 0x06;
    static constexpr unsigned short DRIVER_SENSE = 0x08;

private:
    struct Device {
        QString path;
        int host = 0;
        int channel = 0;
        int target = 0;
        int lun = 0;
        int fd = -1;
        int type = -1;
        int reservedSize = defaultReservedSize;
        bool failureLogged = false;
    };
    struct Adapter {
        int host = 0;
        int channel = 0;
        HostAdapter info;
    };

    void discover();
    bool discoverSysfs();
    void discoverProc();
    void addDevice(const QString& path, int host, int channel, int target, int lun);
    void buildAdapters();
    bool ensureOpen(Device& device);
    void closeDevice(Device& device);
    void logFailure(Device& device, const QString& why);
    Device* deviceAt(int adapter, int target, int lun);
    Result resultOf(const sg_io_hdr& header, const std::uint8_t* sense, std::uint32_t length) const;

    std::unique_ptr<SgSystem> m_system;
    int m_timeout;
    QList<Device> m_devices;
    QList<Adapter> m_adapters;
};
