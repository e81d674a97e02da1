#pragma once

#include "emulator/EmulatedDevice.h"

// A target id with nothing behind it: every selection times out.
class EmulatedEmptyTarget : public EmulatedDevice {
public:
    EmulatedEmptyTarget();

protected:
    bool answersSelection() const override { return false; }
};
