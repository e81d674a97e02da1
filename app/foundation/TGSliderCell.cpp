#include "TGSliderCell.h"

#include <algorithm>
#include <cmath>

namespace {
// Values this close count as equal: steps are decimal fractions that doubles hold only nearly.
constexpr double kSame = 0.0001;
// Slack for a value that lies on the grid but was divided by the step with a rounding error.
constexpr double kOnGrid = 1e-9;
}

double TGSliderCell::gridValue(double k) const
{
    // For steps like 0.1 or 0.01 divide by the whole number of steps per unit: 6 / 10 is the
    // double nearest 0.6, where 6 * 0.1 is not, and that shows in every text field.
    const double perUnit = std::round(1.0 / step);
    double v = perUnit >= 1.0 && std::fabs(1.0 / step - perUnit) < 1e-9 ? k / perUnit : k * step;
    if (std::fabs(v) < 0.00001)
        v = 0.0;
    return v;
}

TGSliderCell::TGSliderCell(bool isHorizontal)
    : horizontal(isHorizontal)
{
}

TGSliderCell::~TGSliderCell() = default;

std::unique_ptr<TGSliderCell> TGSliderCell::copy() const
{
    auto cell = std::make_unique<TGSliderCell>(*this);
    cell->current = cell->starting;
    cell->oldValue = cell->current;
    return cell;
}

void TGSliderCell::setStepSize(double size)
{
    if (size > 0.0 && std::isfinite(size))
        step = size;
}

void TGSliderCell::setStartingPos(double pos)
{
    if (std::isnan(pos))
        return;
    starting = std::clamp(pos, minimum, maximum);
    current = starting;
}

void TGSliderCell::setRange(double lo, double hi)
{
    if (std::isnan(lo) || std::isnan(hi))
        return;
    minimum = lo;
    maximum = std::max(lo, hi);
    current = std::clamp(current, minimum, maximum);
    starting = std::clamp(starting, minimum, maximum);
}

void TGSliderCell::setValue(double v)
{
    if (!std::isnan(v))
        current = std::clamp(v, minimum, maximum);
}

double TGSliderCell::nearestStep(double v) const
{
    // floor, not truncation, so negative values round to the nearest step as well
    double snapped = gridValue(std::floor(v / step + 0.5));
    if (std::fabs(v - maximum) < std::fabs(v - snapped))
        snapped = maximum;
    if (std::fabs(v - minimum) < std::fabs(v - snapped))
        snapped = minimum;
    return std::clamp(snapped, minimum, maximum);
}

bool TGSliderCell::incrementValue(double by)
{
    if (current >= maximum)
        return false;
    double next = current + by;
    // Snapping goes to the next grid points, so repeated steps gather no rounding errors and a
    // value off the grid (set by a program) reaches the first step above it.
    if (snapping)
        next = gridValue(std::floor(current / step + kOnGrid) + std::max(1.0, std::round(by / step)));
    next = std::min(next, maximum);
    if (std::fabs(next) < 0.00001)
        next = 0.0;
    if (next <= current)
        return false;
    current = next;
    return true;
}

bool TGSliderCell::decrementValue(double by)
{
    if (current <= minimum)
        return false;
    double next = current - by;
    if (snapping)
        next = gridValue(std::ceil(current / step - kOnGrid) - std::max(1.0, std::round(by / step)));
    next = std::max(next, minimum);
    if (std::fabs(next) < 0.00001)
        next = 0.0;
    if (next >= current)
        return false;
    current = next;
    return true;
}

void TGSliderCell::jumpDown()
{
    current = current > starting + kSame / 10 ? starting : minimum;
}

void TGSliderCell::jumpUp()
{
    current = current < starting - kSame / 10 ? starting : maximum;
}

void TGSliderCell::startTracking()
{
    oldValue = snapping ? nearestStep(current) : current;
}

std::optional<double> TGSliderCell::trackValue(double v)
{
    setValue(v);
    double sent = snapping ? nearestStep(current) : current;
    if (std::fabs(oldValue - sent) <= (snapping ? kSame : 0.0))
        return std::nullopt;
    oldValue = sent;
    return sent;
}

void TGSliderCell::stopTracking()
{
    if (snapping)
        current = nearestStep(current);
}

QRect TGSliderCell::buttonArea(const QRect& f) const
{
    if (!buttons)
        return {};
    if (horizontal) {
        const int t = f.height();
        const int x = arrowsLocation == 1 ? f.x() : f.x() + f.width() - 2 * t;
        return {x, f.y(), 2 * t, t};
    }
    const int t = f.width();
    const int y = arrowsLocation == 1 ? f.y() : f.y() + f.height() - 2 * t;
    return {f.x(), y, t, 2 * t};
}

QRect TGSliderCell::barRect(const QRect& f) const
{
    if (!buttons)
        return f;
    if (horizontal) {
        const int cut = std::min(2 * f.height() - 1, f.width());
        return arrowsLocation == 1 ? QRect(f.x() + cut, f.y(), f.width() - cut, f.height())
                                   : QRect(f.x(), f.y(), f.width() - cut, f.height());
    }
    const int cut = std::min(2 * f.width() - 1, f.height());
    return arrowsLocation == 1 ? QRect(f.x(), f.y() + cut, f.width(), f.height() - cut)
                               : QRect(f.x(), f.y(), f.width(), f.height() - cut);
}

// Each button is a t × t square inset by a point; the pair sits 1 point towards the bar when the
// buttons are at the start, so the bar's edge line is not covered.
QRect TGSliderCell::decrementButtonRect(const QRect& f) const
{
    const QRect area = buttonArea(f);
    if (area.isEmpty())
        return {};
    const int shift = arrowsLocation == 1 ? 1 : 0;
    if (horizontal) {
        const int t = area.height();
        return {area.x() + 1 + shift, area.y() + 1, t - 2, t - 2};
    }
    // The down arrow sits below the up arrow, as a user expects.
    const int t = area.width();
    return {area.x() + 1, area.y() + 1 + shift + (t - 1), t - 2, t - 2};
}

QRect TGSliderCell::incrementButtonRect(const QRect& f) const
{
    const QRect area = buttonArea(f);
    if (area.isEmpty())
        return {};
    const int shift = arrowsLocation == 1 ? 1 : 0;
    if (horizontal) {
        const int t = area.height();
        return {area.x() + 1 + shift + (t - 1), area.y() + 1, t - 2, t - 2};
    }
    const int t = area.width();
    return {area.x() + 1, area.y() + 1 + shift, t - 2, t - 2};
}
