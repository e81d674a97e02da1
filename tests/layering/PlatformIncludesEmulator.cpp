// Compiled as a platform/ target by platform_layering_test, which expects the second include to
// fail: the first shows that the platform's own headers are found.
#include "platform/aspi/AspiLayer.h"
#include "emulator/EmulatedBus.h"
