/*
 * Encodes fixed option percentages into a window parameter block that the caller owns and has
 * already begun to fill. The scanner's inquiry record picks between a fine and a coarse encoding,
 * and decides which inversion, adapter and speed bytes apply. Bytes shared with other settings are
 * changed bit by bit, so the block must hold its other contents before the call.
 */
#include "drivers/krenn/KrennOptionDefaults.h"

namespace {

using I = KrennInquiry;

// Byte positions in the window parameter block, the 8-byte header included.
constexpr int brightnessByte = 30;
constexpr int thresholdByte = 31;
constexpr int contrastByte = 32;
constexpr int reverseByte = 37;
constexpr int highLightByte = 50;
constexpr int shadowByte = 51;
constexpr int gammaByte = 54;
constexpr int transAdaptByte = 55;
constexpr int rangeByte = 56;
constexpr int modeSpeedByte = 58;
constexpr int greenSpeedByte = 60;
constexpr int blueSpeedByte = 62;

constexpr std::uint8_t reverseImageBit = 0x80;
constexpr std::uint8_t reverseByModeBit = 0x04;
constexpr std::uint8_t rangeMask = 0x03;
constexpr std::uint8_t adapterInUse = 0xFF;
constexpr std::uint8_t adapterNotInUse = 0x11;

// Fine ranges (cbhs not 0): 1 ... 255 for brightness, threshold, contrast; highlight and shadow
// twice as fine, taking the low 8 bits.
constexpr int fineScale = 254;
constexpr int fineScaleDouble = 508;
constexpr int percent = 100;
// Coarse ranges (cbhs 0).
constexpr int coarseOffset = 78;
constexpr int coarseContrastOffset = 103;

constexpr int lineArtCode = 0;
constexpr int ditherCode = 1;
constexpr int grayscaleCode = 2;

std::uint8_t low8(int value)
{
    return std::uint8_t(value & 0xFF);
}

} // namespace

void KrennOptionDefaults::setParameterToBuffer(std::uint8_t* block, const KrennInquiry& inquiry, int modeCode)
{
    const int cbhs = inquiry.get(I::cbhs);
    block[rangeByte] = std::uint8_t((block[rangeByte] & ~rangeMask) | (cbhs & rangeMask));
    if (cbhs != 0) {
        // Scaled in integers: 50 % gives 50 * 254 / 100 + 1 = 128 and 100 % gives 255, so the
        // result fits one byte and is not 0.
        block[brightnessByte] = low8(brightness * fineScale / percent + 1);
        block[thresholdByte] = low8(threshold * fineScale / percent + 1);
        block[contrastByte] = low8(contrast * fineScale / percent + 1);
        // At 50 % this is 50 * 508 / 100 + 1 = 255; larger percentages pass 255 and keep their low
        // 8 bits.
        block[highLightByte] = low8(highLight * fineScaleDouble / percent + 1);
        block[shadowByte] = low8(shadow * fineScaleDouble / percent + 1);
    } else {
        // The offsets put 50 % at 128 here too: 50 + 78, and for contrast 50 / 2 + 103.
        block[brightnessByte] = low8(brightness + coarseOffset);
        block[thresholdByte] = low8(threshold + coarseOffset);
        block[contrastByte] = low8(contrast / 2 + coarseContrastOffset);
        block[highLightByte] = low8(highLight);
        block[shadowByte] = low8(shadow);
    }
    if (isInvert) {
        // Byte 37 also carries the padding type in KrennScanController::setParameter(), so the bit
        // is added with OR.
        if (inquiry.get(I::RIF))
            block[reverseByte] |= reverseImageBit;
        if (inquiry.get(I::RMIF))
            block[rangeByte] |= reverseByModeBit;
    }
    block[gammaByte] = low8(defaultGamma);
    if (inquiry.get(I::has_trans_adapt))
        block[transAdaptByte] = useTransAdapt ? adapterInUse : adapterNotInUse;
    int speed = inquiry.get(I::sh_g_prim);
    if (modeCode == lineArtCode || modeCode == ditherCode)
        speed = inquiry.get(I::sh_lineart_prim);
    else if (modeCode == grayscaleCode)
        speed = inquiry.get(I::sh_gray_prim);
    block[modeSpeedByte] = low8(speed);
    block[greenSpeedByte] = low8(inquiry.get(I::sh_g_prim));
    block[blueSpeedByte] = low8(inquiry.get(I::sh_b_prim));
}
