/*
 * Checks the two mode pages byte by byte and turns them into settings. Both parsers stop at the
 * first bad field with a sense that names its byte, and write to out only after the last check, so
 * a refused page leaves the earlier settings whole. Each page sets its own fields, so they can
 * come in either order.
 */
#include "emulator/AgfaModeParameters.h"

#include <algorithm>

namespace {

constexpr int pageCodeByte = 0;
constexpr int resolutionByte = 1;
constexpr int exposureByte = 2;
constexpr int contrastByte = 3;
constexpr int halftoneByte = 4;
constexpr int depthByte = 5;
constexpr int shadowByte = 6;
constexpr int highlightByte = 7;
constexpr int bedLengthByte = 8;
constexpr int midtoneByte = 10;
// An index into the second page, so it may equal resolutionByte.
constexpr int brightnessByte = 1;
constexpr std::uint8_t ownDepth = 1;
constexpr int largestPercent = 100;
constexpr int fivePercent = 5;

SenseData invalidField(int byte)
{
    return SenseData(SenseData::IllegalRequest, SenseData::InvalidFieldInParameterList)
        .pointingAt(false, byte);
}

} // namespace

std::optional<SenseData> AgfaModeParameters::parse(const QByteArray& page, const AgfaScannerModel& model,
                                                   std::uint32_t bedLength, AgfaModeParameters* out)
{
    const bool fits = page.size() == pageLength || (page.size() == pageWithMidtoneLength && model.midtone);
    if (!fits)
        return SenseData(SenseData::IllegalRequest, SenseData::ParameterListLengthError);
    // Where char is signed, page code 0x8B would read as -117 without the cast and never match.
    auto at = [&](int i) { return int(std::uint8_t(page[i])); };
    if (at(pageCodeByte) != pageCode)
        return invalidField(pageCodeByte);
    const int percent = at(resolutionByte);
    // With 5 % steps alone, 45 passes and 47 is refused.
    const bool stepTaken = model.onePercentSteps || (model.fivePercentSteps && percent % fivePercent == 0);
    if (percent < smallestPercent || percent > largestPercent || !stepTaken)
        return invalidField(resolutionByte);
    if (at(exposureByte) < 1 || at(exposureByte) > model.maxExposure())
        return invalidField(exposureByte);
    if (at(contrastByte) < 1 || at(contrastByte) > model.maxContrast())
        return invalidField(contrastByte);
    // A model without patterns still takes pattern 0, since the limit is at least 1.
    if (at(halftoneByte) >= std::max<int>(1, model.halftonePatterns))
        return invalidField(halftoneByte);
    if (at(depthByte) != ownDepth)
        return invalidField(depthByte);
    const int shadow = at(shadowByte);
    const int highlight = at(highlightByte);
    // Equal levels pass. Without the shadow and highlight setting the order is not checked, and
    // the levels are stored as sent.
    if (model.shadowHighlight && shadow > highlight)
        return invalidField(shadowByte);
    // High byte first: 0x20, 0xD0 gives 8400, which is 14 inches.
    const std::uint32_t length =
        (std::uint32_t(at(bedLengthByte)) << 8) | std::uint32_t(at(bedLengthByte + 1));
    if (length == 0 || length > bedLength)
        return invalidField(bedLengthByte);
    // Without a midtone byte the midtone lies half way, which leaves the curve straight.
    int midtone = (shadow + highlight) / 2;
    // With levels 0 and 255 the half is 127, the same as neutralMidtone.
    if (page.size() == pageWithMidtoneLength) {
        midtone = at(midtoneByte);
        if (midtone < shadow || midtone > highlight)
            return invalidField(midtoneByte);
    }
    out->resolutionPercent = percent;
    out->exposure = at(exposureByte);
    out->contrast = at(contrastByte);
    out->halftonePattern = at(halftoneByte);
    out->shadow = shadow;
    out->highlight = highlight;
    out->midtone = midtone;
    out->bedLength = length;
    return std::nullopt;
}

std::optional<SenseData> AgfaModeParameters::parseSecond(const QByteArray& page, AgfaModeParameters* out)
{
    if (page.size() != secondPageLength)
        return SenseData(SenseData::IllegalRequest, SenseData::ParameterListLengthError);
    for (int i = 0; i < page.size(); ++i) {
        if (i != brightnessByte && page[i] != 0)
            return invalidField(i);
    }
    // Read as signed: 0x9C is -100, the lowest value taken, and 0x9B is -101 and refused.
    const int brightness = int(std::int8_t(page[brightnessByte]));
    if (brightness < -largestBrightness || brightness > largestBrightness)
        return invalidField(brightnessByte);
    out->brightness = brightness;
    return std::nullopt;
}
