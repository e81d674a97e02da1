/*
 * Gives a processor device its peripheral type and its identification strings.
 */
#include "emulator/EmulatedProcessor.h"

EmulatedProcessor::EmulatedProcessor() : EmulatedDevice(peripheralTypeProcessor)
{
    setIdentification(QStringLiteral("PICTORIN"), QStringLiteral("EMULATED PROC"), QStringLiteral("1.0"));
}
