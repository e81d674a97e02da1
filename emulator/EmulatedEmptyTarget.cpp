/*
 * Sets up a device of type 0x1F that answers no selection.
 */
#include "emulator/EmulatedEmptyTarget.h"

namespace {

constexpr int noDeviceType = 0x1F;

} // namespace

EmulatedEmptyTarget::EmulatedEmptyTarget() : EmulatedDevice(noDeviceType) {}
