#pragma once

#include <QString>

// Numbers as text, the way the C library writes and reads them in the "C" locale, whatever
// locale the program runs in: settings written on one machine read the same on another.
class NumberText {
public:
    // printf("%.<decimals>f", value): fixed point, exactly `decimals` digits after the point.
    static QString fixedPoint(double value, int decimals);

    // strtol-like: leading white space skipped, an optional sign, decimal digits up to the first
    // other character. Text that does not begin with a number reads 0; values beyond the range
    // of int are clamped to it.
    static int leadingInt(const QString& text);

    // strtod-like: leading white space skipped, the longest prefix that is a floating-point
    // number is read ("inf" and "nan" included); text that does not begin with one reads 0.
    static double leadingDouble(const QString& text);

    // As leadingDouble, rounded once to float (strtof); values beyond its range read as infinities.
    static float leadingFloat(const QString& text);

    // The largest number of decimals fixedPoint writes.
    static constexpr int maximumDecimals = 100;
};
