/*
 * Forwards both ASPI entry points to the shared AspiLayer instance, returning its answers
 * unchanged.
 */
#include "platform/aspi/Aspi.h"

#include "platform/aspi/AspiLayer.h"

std::uint32_t GetASPI32SupportInfo()
{
    return AspiLayer::instance().supportInfo();
}

std::uint32_t SendASPI32Command(void* srb)
{
    return AspiLayer::instance().sendCommand(srb);
}
