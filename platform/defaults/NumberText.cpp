#include "platform/defaults/NumberText.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <limits>
#include <locale.h>

namespace {

bool isCSpace(char16_t c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// A "C" locale of our own: strtod follows the process locale, which Qt sets from the environment.
locale_t cLocale()
{
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    return locale;
}

} // namespace

QString NumberText::fixedPoint(double value, int decimals)
{
    decimals = std::clamp(decimals, 0, maximumDecimals);
    // Sign, up to 309 integer digits of a double, the point and the decimals.
    char buffer[std::numeric_limits<double>::max_exponent10 + maximumDecimals + 8];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    if (result.ec != std::errc())
        return {};
    return QString::fromLatin1(buffer, result.ptr - buffer);
}

int NumberText::leadingInt(const QString& text)
{
    constexpr long long lowest = std::numeric_limits<int>::min();
    constexpr long long highest = std::numeric_limits<int>::max();
    qsizetype i = 0;
    while (i < text.size() && isCSpace(text.at(i).unicode()))
        ++i;
    bool negative = false;
    if (i < text.size() && (text.at(i) == u'+' || text.at(i) == u'-')) {
        negative = text.at(i) == u'-';
        ++i;
    }
    long long value = 0;
    for (; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        if (c < '0' || c > '9')
            break;
        // Stop growing once past the range; the result is clamped below either way.
        if (value <= highest + 1)
            value = value * 10 + (c - '0');
    }
    if (negative)
        value = -value;
    return int(std::clamp(value, lowest, highest));
}

double NumberText::leadingDouble(const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    const locale_t locale = cLocale();
    if (locale == locale_t(nullptr))
        return 0.0;
    return strtod_l(utf8.constData(), nullptr, locale);
}

float NumberText::leadingFloat(const QString& text)
{
    // strtof rather than a narrowed strtod: one rounding, and no undefined conversion of values
    // beyond the float range (they read as infinities).
    const QByteArray utf8 = text.toUtf8();
    const locale_t locale = cLocale();
    if (locale == locale_t(nullptr))
        return 0.0f;
    return strtof_l(utf8.constData(), nullptr, locale);
}
