#pragma once

#include "drivers/krenn/KrennInquiry.h"

#include <cstdint>

// The option bytes of the window parameter block at the option panel's default values: brightness,
// threshold, contrast and highlight 50 %, shadow 0 %, no inversion, the scanner's own gamma curve
// and the flatbed (not the transparency adapter). The option panel, once it exists, writes the
// same bytes from the user's values and replaces this class.
class KrennOptionDefaults {
public:
    KrennOptionDefaults() = delete;

    static constexpr int brightness = 50; // percent
    static constexpr int threshold = 50;
    static constexpr int contrast = 50;
    static constexpr int highLight = 50;
    static constexpr int shadow = 0;
    static constexpr bool isInvert = false;
    static constexpr bool useTransAdapt = false;
    static constexpr int defaultGamma = 15; // the scanner's own curve

    // Writes the option bytes into a block of at least minimumBlock bytes (header included) for
    // the scanner's mode code.
    static void setParameterToBuffer(std::uint8_t* block, const KrennInquiry& inquiry, int modeCode);

    static constexpr int minimumBlock = 76;
};
