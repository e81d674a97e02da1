#pragma once

#include "GatedBackend.h"
#include "ProbeScanner.h"
#include "RecordingDevice.h"
#include "emulator/EmulatedBus.h"
#include "tests/support/LogCapture.h"

#include <QString>
#include <gtest/gtest.h>
#include <memory>

// The fixture of the SCSI layer's tests: an emulated bus from a file of tests/scsi/buses behind
// the real ASPI service, with the console log captured.
class ScsiBusTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Makes the bus of buses/<file> the ASPI service's backend; false (and a test failure) when
    // the file does not describe a bus.
    bool useBus(const QString& file, bool residualSupported = true);
    EmulatedDevice* device(int adapter, int target) const;
    RecordingDevice* recorder(int target, int adapter = 0) const;
    GatedBackend* gate() const { return m_gate; }

    // A scanner object whose set-up succeeded, addressing the target (LUN 0).
    std::unique_ptr<ProbeScanner> scanner(int target);

    LogCapture m_log;

private:
    EmulatedBus* m_bus = nullptr;   // owned by the ASPI service
    GatedBackend* m_gate = nullptr; // owned by the ASPI service
};

// Bytes written as hex, for readable expectations.
QByteArray hex(const char* text);
