#pragma once

#include "emulator/EmulatedDevice.h"
#include "platform/aspi/ScsiBackend.h"

#include <QString>
#include <QVariant>
#include <array>
#include <memory>
#include <vector>

// The emulated SCSI bus: host adapters with virtual devices, described by a property-list file
// (see emulator/README.md):
//
//   {
//       Adapters = (
//           {
//               Name = "Emulated bus";              // identifier, at most 16 characters
//               ScsiId = 7;                         // the adapter's own id (default 7)
//               MaxTransferLength = 1048576;        // largest transfer in bytes (default 1 MiB)
//               Devices = (
//                   { Target = 2; Type = Disc; Vendor = SEAGATE; Product = ST32550N; },
//                   { Target = 4; Type = Processor; Faults = ( { Kind = Busy; Times = 2; } ); },
//                   { Target = 5; Type = Empty; }
//               );
//           }
//       );
//   }
//
// Numbers are written as text ("12", "0x0C"), truth values as YES / NO. Every device has Target
// (0-7, not the adapter's id, once per adapter) and Type (a kind of EmulatedDeviceFactory), plus
// the keys its kind reads and an optional Faults list (EmulatedFault). Unknown keys are errors.
// Relative paths in a device's keys are relative to the bus file's folder.
class EmulatedBus : public ScsiBackend {
public:
    ~EmulatedBus() override;

    // Registers the bus kind "emulated" with the ASPI service, so that the SCSIBus setting
    // "emulated:FILE" chooses the bus FILE describes. The program calls it at start-up.
    static void registerBusKind();

    // Null with a reason ("FILE: line L, column C: ..." or "FILE: Adapters[0].Devices[1]: ...")
    // for a file that cannot be read or does not describe a bus.
    static std::unique_ptr<EmulatedBus> fromFile(const QString& path, QString* reason = nullptr);
    static std::unique_ptr<EmulatedBus> fromDescription(const QVariant& description, const QString& folder,
                                                        QString* reason = nullptr);

    QList<HostAdapter> hostAdapters() const override;
    int deviceType(int adapter, int target, int lun) override;
    Result execute(const Request& request) override;

    // The device at an address, or null (tests, and devices that need to reach a neighbour).
    EmulatedDevice* device(int adapter, int target) const;

    static constexpr int targetCount = 8;
    static constexpr std::uint8_t defaultScsiId = 7;
    static constexpr int defaultMaxTransferLength = 1024 * 1024;
    static constexpr int largestMaxTransferLength = 16 * 1024 * 1024;

private:
    struct Adapter {
        HostAdapter info;
        std::array<std::unique_ptr<EmulatedDevice>, targetCount> devices;
    };

    EmulatedBus() = default;
    bool addAdapter(const QVariant& description, const QString& folder, const QString& where,
                    QString* reason);
    bool addDevice(Adapter& adapter, const QVariant& description, const QString& folder, const QString& where,
                   QString* reason);

    std::vector<Adapter> m_adapters;
};
