#pragma once

#include <QRectF>

// Arithmetic on scan window rectangles, done in single precision as the scanner controller keeps
// its geometry.

// Multiplies x, y, width and height by factor.
void rectMul(QRectF& rect, float factor);

// Rounds x, y, width and height to two decimals: (value × 100 + 0.5) truncated toward zero, then
// divided by 100. Negative values are therefore truncated after adding 0.5 (−1.237 gives −1.23).
void rectRound(QRectF& rect);
