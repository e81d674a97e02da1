#pragma once

#include "emulator/EmulatedDevice.h"

// A processor device (type 3) that knows only the generic commands.
class EmulatedProcessor : public EmulatedDevice {
public:
    EmulatedProcessor();

    static constexpr int peripheralTypeProcessor = 0x03;
};
