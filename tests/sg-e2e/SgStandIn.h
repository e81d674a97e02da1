#pragma once

#include "emulator/EmulatedBus.h"

#include <QString>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

struct sg_io_hdr;

// The kernel's SCSI generic driver as LinuxSgBus meets it, for a test: a folder laid out as sysfs,
// procfs and /dev show sg devices, and the ioctls of an opened /dev/sgN answered as the sg driver
// (version 3) answers them, SG_IO by the emulated device at that node's address. Set up by the
// environment of the program it is preloaded into (SgShimHooks.c routes the calls here):
//   PICTORIN_SG_SHIM_ROOT   the stand-in folder, absolute and free of symbolic links; without it
//                           nothing is taken over
//   PICTORIN_SG_SHIM_BUS    the bus description file (emulator/README.md): its adapter N is SCSI
//                           host N, each device with a peripheral device type gets a node sgK, in
//                           address order
//   PICTORIN_SG_SHIM_DISCOVERY  "sysfs": the nodes are shown in /sys/class/scsi_generic alone (a
//                           kernel without the sg procfs files); "procfs": in /proc/scsi/sg/devices
//                           alone (no sysfs class); anything else: in both, as most kernels have it
class SgStandIn {
public:
    static SgStandIn& instance();

    // Loads the bus and lays out the folder, once; what fails is told on standard error, and the
    // folder then shows no devices.
    void prepare();
    void opened(int fd, int node);
    void closed(int fd);
    // False when fd is not an opened node; else the ioctl's answer in *answer (0, or -errno).
    bool ioctl(int fd, unsigned long request, void* argument, int* answer);

    static constexpr int driverVersion = 30536;
    static constexpr int defaultReservedSize = 32 * 1024;
    static constexpr int senseBufferSize = 96;

private:
    struct Node {
        int adapter = 0;
        int target = 0;
        int lun = 0;
        int type = 0;
        int reservedSize = defaultReservedSize;
        std::uint32_t maxTransfer = 0;
    };

    SgStandIn() = default;
    bool layOut(const QString& root, bool sysfs, bool procfs, QString* reason);
    int scsiIo(const Node& node, sg_io_hdr* header);

    std::once_flag m_prepared;
    std::unique_ptr<EmulatedBus> m_bus;
    std::vector<Node> m_nodes; // fixed once prepared
    // Held while a node's ioctl runs: the bus takes one request at a time.
    std::mutex m_busMutex;
    // Guards m_openNodes alone: every close in the process looks here, the emulator's own too.
    std::mutex m_openMutex;
    std::map<int, int> m_openNodes; // descriptor -> node
};
