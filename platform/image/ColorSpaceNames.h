#pragma once

#include <QLatin1String>

// The colour space names a bitmap image can carry. They are compared as strings, so every piece of
// code that makes or inspects a bitmap uses these constants rather than spelling the names.

// One sample where the larger value is darker: in 1-bit data a set bit is black.
inline constexpr QLatin1String NSCalibratedBlackColorSpace("NSCalibratedBlackColorSpace");
// One sample where the larger value is lighter: 0 is black; in 1-bit data a set bit is white.
inline constexpr QLatin1String NSCalibratedWhiteColorSpace("NSCalibratedWhiteColorSpace");
// Red, green, blue in this order (then alpha or a carried fourth sample); 0 is dark.
inline constexpr QLatin1String NSCalibratedRGBColorSpace("NSCalibratedRGBColorSpace");
