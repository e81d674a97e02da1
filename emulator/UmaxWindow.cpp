/*
 * Turns the bytes of a parameter list into checked windows, or into the sense data of the first
 * failed check. parseList derives the number and length of the descriptors from the list's size
 * alone, then checks the header against them. parseDescriptor judges each descriptor by itself,
 * and parseList adds the rules that depend on how many windows there are. The output vector is
 * emptied first and filled only after every check has passed, so a refusal leaves it empty.
 */
#include "emulator/UmaxWindow.h"

namespace {

// Header: bytes 0-5 reserved, 6-7 the descriptors' length.
constexpr int headerReservedLength = 6;
constexpr int descriptorLengthOffset = 6;

// Descriptor offsets, counted from the start of the descriptor.
constexpr int idOffset = 0;
// These are 8 lower than the offsets in the header's table, which count from the start of the
// list: the x resolution at list byte 10 is 2 here.
constexpr int reservedOffset = 1;
constexpr int xResolutionOffset = 2;
constexpr int yResolutionOffset = 4;
constexpr int leftOffset = 6;
constexpr int topOffset = 10;
constexpr int widthOffset = 14;
constexpr int heightOffset = 18;
constexpr int brightnessOffset = 22;
constexpr int thresholdOffset = 23;
constexpr int contrastOffset = 24;
constexpr int compositionOffset = 25;
constexpr int bitsPerPixelOffset = 26;
constexpr int paddingOffset = 29;
// Bits 3-6. The padding type in bits 0-2 is accepted whatever its value.
constexpr std::uint8_t paddingReserved = 0x78;
constexpr std::uint8_t reverseImageBit = 0x80;
constexpr int reverseImageBitNumber = 7;
constexpr int zeroFirst = 30; // bit ordering, compression type and argument, reserved
constexpr int zeroLast = 39;
constexpr int colorSelectionOffset = 41;
constexpr int highlightOffset = 42;
constexpr int shadowOffset = 43;
constexpr int gammaOffset = 46;
constexpr int adapterOffset = 47;
constexpr int rangeOffset = 48;
constexpr std::uint8_t reverseByModeBit = 0x04;
constexpr int reverseByModeBitNumber = 2;

constexpr int resolutionUnit = 100;        // the inquiry gives resolutions in hundreds of dpi
constexpr int bedUnitsPerInquiryUnit = 12; // 1/1200 inch per 1/100 inch
constexpr int onePassWindows = 3;

// Reads a big-endian number of up to 4 bytes: 0x01 0x2C is 300. Bytes past the end are read as 0
// but still shift the value, so a lone 0x01 in a two-byte field is 256.
std::uint32_t number(const QByteArray& bytes, int first, int count)
{
    std::uint32_t value = 0;
    for (int i = 0; i < count; ++i)
        value = (value << 8) | std::uint8_t(first + i < bytes.size() ? bytes[first + i] : 0);
    return value;
}

std::uint8_t byteAt(const QByteArray& bytes, int index)
{
    return index < bytes.size() ? std::uint8_t(bytes[index]) : 0;
}

// The byte is an index into the whole list, so callers add the descriptor's start to a field
// offset. The bit is passed only where a single bit is to blame.
SenseData invalidField(int byte, int bit = -1)
{
    return SenseData(SenseData::IllegalRequest, SenseData::InvalidFieldInParameterList)
        .pointingAt(false, byte, bit);
}

// Codes outside the four known ones are refused on every model.
bool offersComposition(const UmaxScannerModel& model, std::uint8_t composition)
{
    switch (composition) {
    case UmaxWindow::lineArt:
        return model.lineArt;
    case UmaxWindow::halftone:
        return model.halftone;
    case UmaxWindow::gray:
        return model.gray;
    case UmaxWindow::color:
        return model.color;
    default:
        return false;
    }
}

// Parses the descriptor that starts at list byte `at`.
std::optional<SenseData> parseDescriptor(const QByteArray& list, int at, int length,
                                         const UmaxScannerModel& model, UmaxWindow* w)
{
    const QByteArray d = list.mid(at, length);
    // Kept whole, including bytes that no field below reads.
    w->descriptor = d;
    // Not checked here, because the id wanted depends on the number of windows, which only
    // parseList knows.
    w->id = byteAt(d, idOffset);
    if (byteAt(d, reservedOffset) != 0)
        return invalidField(at + reservedOffset);

    w->xResolution = int(number(d, xResolutionOffset, 2));
    w->yResolution = int(number(d, yResolutionOffset, 2));
    // A model value of 6 allows up to 600 dpi. A resolution of 0 is refused as well.
    if (w->xResolution == 0 || w->xResolution > resolutionUnit * model.maxXResolution)
        return invalidField(at + xResolutionOffset);
    if (w->yResolution == 0 || w->yResolution > resolutionUnit * model.maxYResolution)
        return invalidField(at + yResolutionOffset);

    // The window lies inside the bed.
    const std::uint32_t bedWidth = std::uint32_t(model.bedWidth) * bedUnitsPerInquiryUnit;
    // Converted to the window's own unit, so the comparisons need no rounding: 1100 hundredths of
    // an inch are 13200 units.
    const std::uint32_t bedHeight = std::uint32_t(model.bedHeight) * bedUnitsPerInquiryUnit;
    w->left = number(d, leftOffset, 4);
    w->top = number(d, topOffset, 4);
    w->width = number(d, widthOffset, 4);
    w->height = number(d, heightOffset, 4);
    // Left and top must be checked before width and height: only then can the subtractions below
    // not wrap. Adding instead could overflow 32 bits, as left 1 plus width 0xFFFFFFFF gives 0 and
    // would pass.
    if (w->left >= bedWidth)
        return invalidField(at + leftOffset);
    if (w->top >= bedHeight)
        return invalidField(at + topOffset);
    if (w->width == 0 || w->width > bedWidth - w->left)
        return invalidField(at + widthOffset);
    if (w->height == 0 || w->height > bedHeight - w->top)
        return invalidField(at + heightOffset);

    w->brightness = byteAt(d, brightnessOffset);
    w->threshold = byteAt(d, thresholdOffset);
    w->contrast = byteAt(d, contrastOffset);
    w->composition = byteAt(d, compositionOffset);
    if (!offersComposition(model, w->composition))
        return invalidField(at + compositionOffset);
    w->bitsPerPixel = byteAt(d, bitsPerPixelOffset);
    // The composition has passed its check, so whatever is not line art or halftone is grey or
    // colour, with 8 bits per sample.
    const std::uint8_t wantedBits =
        w->composition == UmaxWindow::lineArt || w->composition == UmaxWindow::halftone ? 1 : 8;
    if (w->bitsPerPixel != wantedBits)
        return invalidField(at + bitsPerPixelOffset);

    const std::uint8_t padding = byteAt(d, paddingOffset);
    if (padding & paddingReserved) {
        // Finds the highest reserved bit that is set, to point at it: 0x28 gives bit 5. The mask
        // test above guarantees that the loop ends by bit 3.
        int bit = 6;
        while (!(padding & (1u << bit)))
            --bit;
        return invalidField(at + paddingOffset, bit);
    }
    if ((padding & reverseImageBit) && !model.reverseImage)
        return invalidField(at + paddingOffset, reverseImageBitNumber);
    // Bytes beyond a short descriptor read as 0 and so pass.
    for (int i = zeroFirst; i <= zeroLast; ++i) {
        if (byteAt(d, i) != 0)
            return invalidField(at + i);
    }
    const std::uint8_t range = byteAt(d, rangeOffset);
    if ((range & reverseByModeBit) && !model.reverseImageByMode)
        return invalidField(at + rangeOffset, reverseByModeBitNumber);
    // Either bit reverses the image, and both together do not cancel out.
    w->reverse = (padding & reverseImageBit) || (range & reverseByModeBit);

    // Stored unchecked: parseList judges the colour selection, and the tone settings may hold any
    // byte value.
    w->colorSelection = byteAt(d, colorSelectionOffset);
    w->highlight = byteAt(d, highlightOffset);
    w->shadow = byteAt(d, shadowOffset);
    w->gamma = byteAt(d, gammaOffset);
    w->transparencyAdapter = byteAt(d, adapterOffset);
    return std::nullopt;
}

} // namespace

// Only the exact bytes match, so 0 and combinations such as 0xC0 give -1.
int UmaxWindow::planeOf(std::uint8_t selection)
{
    switch (selection) {
    case selectRed:
        return 0;
    case selectGreen:
        return 1;
    case selectBlue:
        return 2;
    default:
        return -1;
    }
}

std::optional<SenseData> UmaxWindow::parseList(const QByteArray& list, const UmaxScannerModel& model,
                                               std::vector<UmaxWindow>* windows)
{
    windows->clear();
    // Any descriptor length from the shortest that holds the fields the scanner uses up to the
    // longest it takes; what the scanner does not read is ignored, what is missing counts as 0.
    const int shortest = model.shortestDescriptor();
    const int longest = model.longestDescriptor();
    const auto fits = [&](int n) { return n >= shortest && n <= longest; };
    const int size = int(list.size());
    // Negative for a list shorter than its header. No positive minimum length accepts that, which
    // is why the header bytes can be indexed directly further down.
    const int descriptors = size - headerLength;
    int count = 0;
    int length = 0;
    // A single descriptor is tried first, so a size that fits one is never split into three. With
    // lengths of 40 to 55 allowed, 120 bytes are three of 40.
    if (fits(descriptors)) {
        count = 1;
        length = descriptors;
    } else if (model.singlePassColor && descriptors % onePassWindows == 0 &&
               fits(descriptors / onePassWindows)) {
        count = onePassWindows;
        length = descriptors / onePassWindows;
    } else {
        return SenseData(SenseData::IllegalRequest, SenseData::ParameterListLengthError);
    }

    for (int i = 0; i < headerReservedLength; ++i) {
        if (list[i] != 0)
            return invalidField(i);
    }
    // The length in the header must equal the bytes that really follow: 120 for three descriptors
    // of 40.
    if (number(list, descriptorLengthOffset, 2) != std::uint32_t(count * length))
        return invalidField(descriptorLengthOffset);

    // Filled apart from the caller's vector, which receives the result only after the last window
    // has passed.
    std::vector<UmaxWindow> parsed(static_cast<std::size_t>(count));
    for (int k = 0; k < count; ++k) {
        const int at = headerLength + k * length;
        if (auto refusal = parseDescriptor(list, at, length, model, &parsed[std::size_t(k)]))
            return refusal;
        UmaxWindow& w = parsed[std::size_t(k)];
        if (count == 1) {
            // A window on its own has id 0; ids 1-3 belong to the one-pass set. For a colour
            // window the refusal points at the composition if the model has no three-pass colour,
            // and at the colour selection otherwise.
            if (w.id != 0)
                return invalidField(at + idOffset);
            // One colour window on its own is one plane of a three-pass scan.
            if (w.composition == color && (!model.threePassColor || planeOf(w.colorSelection) < 0))
                return invalidField(at + (model.threePassColor ? colorSelectionOffset : compositionOffset));
            // Any other composition takes one lamp colour, or none (0) for the grey of the three.
            if (w.colorSelection != 0 && planeOf(w.colorSelection) < 0)
                return invalidField(at + colorSelectionOffset);
            continue;
        }
        // One-pass colour: windows 1, 2, 3 for red, green and blue over the same area.
        static constexpr std::uint8_t selections[] = {selectRed, selectGreen, selectBlue};
        // The order in the list counts too, not just the set of ids. UmaxToneMap relies on it when
        // it takes windows[plane] for red, green and blue.
        if (w.id != k + 1)
            return invalidField(at + idOffset);
        if (w.composition != color)
            return invalidField(at + compositionOffset);
        if (w.colorSelection != selections[k])
            return invalidField(at + colorSelectionOffset);
        const UmaxWindow& first = parsed.front();
        if (k > 0) {
            // Listed in descriptor order, so the refusal points at the earliest field that
            // differs. Brightness, contrast, highlight, shadow and gamma are left out: each colour
            // may have its own.
            const struct {
                bool same;
                int offset;
            } fields[] = {{w.xResolution == first.xResolution, xResolutionOffset},
                          {w.yResolution == first.yResolution, yResolutionOffset},
                          {w.left == first.left, leftOffset},
                          {w.top == first.top, topOffset},
                          {w.width == first.width, widthOffset},
                          {w.height == first.height, heightOffset}};
            for (const auto& field : fields) {
                if (!field.same)
                    return invalidField(at + field.offset);
            }
        }
    }
    *windows = std::move(parsed);
    return std::nullopt;
}
