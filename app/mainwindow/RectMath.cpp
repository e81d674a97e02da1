#include "app/mainwindow/RectMath.h"

#include <cmath>

namespace {

constexpr float HundredthsPerUnit = 100.0f;
constexpr float RoundingOffset = 0.5f;

// std::trunc instead of a cast to int: a huge typed value must not overflow an int.
float roundToHundredths(qreal value)
{
    return std::trunc(float(value) * HundredthsPerUnit + RoundingOffset) / HundredthsPerUnit;
}

} // namespace

void rectMul(QRectF& rect, float factor)
{
    rect.setRect(float(rect.x()) * factor, float(rect.y()) * factor, float(rect.width()) * factor,
                 float(rect.height()) * factor);
}

void rectRound(QRectF& rect)
{
    rect.setRect(roundToHundredths(rect.x()), roundToHundredths(rect.y()), roundToHundredths(rect.width()),
                 roundToHundredths(rect.height()));
}
