#include "emulator/UmaxScannerModel.h"

#include "emulator/ScannerModelTable.h"

#include <algorithm>

namespace {

// Window descriptors: 46 to 49 bytes on the older models, 59 on the newer ones (up to the blue
// speed code).
constexpr std::uint16_t olderDescriptor = 46;
constexpr std::uint16_t newerDescriptor = 59;
// The older models' buffer, as their driver assumes it.
constexpr std::uint32_t olderMemory = 64000;
// Line arrangements (UmaxScanJob): the Astra 600S's own (green, blue, red rows), and one of
// the family's codes (blue, green, red rows).
constexpr std::uint8_t astra600SArrangement = 32;
constexpr std::uint8_t blueLeadsArrangement = 2;

// What a model's row says it can do.
enum Capability : std::uint16_t {
    ThreePass = 1 << 0,
    OnePass = 1 << 1,
    LineArt = 1 << 2,
    Dither = 1 << 3,
    Grey = 1 << 4,
    Colour = 1 << 5,
    Adapter = 1 << 6, // a transparency adapter can be fitted
    Feeder = 1 << 7,  // a document feeder can be fitted
    Rif = 1 << 8,     // reverse image
    Rmif = 1 << 9,    // reverse image by mode
};
// The older models' modes: three-pass colour, every mode, a feeder, reverse image.
constexpr std::uint16_t olderModes = ThreePass | LineArt | Dither | Grey | Colour | Feeder | Rif;
constexpr std::uint16_t newerModes = OnePass | LineArt | Dither | Grey | Colour | Rif | Rmif;

constexpr int shortRecord = UmaxScannerModel::shortInquiryLength;
constexpr int olderRecord = UmaxScannerModel::olderInquiryLength;
constexpr int fullRecord = UmaxScannerModel::fullInquiryLength;
constexpr int longerRecord = UmaxScannerModel::longerInquiryLength;
constexpr std::uint8_t pixels = UmaxScannerModel::pixelOrdering;
constexpr std::uint8_t ccdLines = UmaxScannerModel::lineDistanceOrdering;

// One model: resolutions in hundreds of dpi, bed and adapter area in 1/100 inch; the colour
// lines as the scanner sends them, what byte 109 reports (0: the same), the CCD line distance
// and the line arrangement.
struct Row {
    const char* product;
    const char* revision;
    int record;
    std::uint16_t capabilities;
    std::uint8_t optical, maxX, maxY;
    std::uint16_t bedWidth, bedHeight;
    std::uint16_t adapterX, adapterY, adapterWidth, adapterHeight;
    std::uint16_t descriptor;
    std::uint32_t memory;
    std::uint8_t cbhs;
    std::uint8_t warmUp;
    std::uint8_t ordering, reportedOrdering, lineDistance, arrangement;
};

// The older models follow the driver's table of models without the full record: colour bits,
// resolutions, bed, adapter area and descriptor length. The Astra 600S's record says pixel order
// and ends at byte 147; its colour comes line by line.
// clang-format off
constexpr Row rows[] = {
//   product        rev     record        capabilities                 opt  x   y  bed         adapter area         descriptor       memory     cbhs warm  colour lines
    {"UC630",       "2.03", shortRecord,  olderModes,                    3,  3,  3, 850, 1400,   0,   0,   0,   0, olderDescriptor, olderMemory, 0,  0, pixels,   0,      0, 0},
    {"UG630",       "2.03", shortRecord,  olderModes,                    3,  3,  3, 850, 1400,   0,   0,   0,   0, olderDescriptor, olderMemory, 0,  0, pixels,   0,      0, 0},
    {"UC840",       "1.10", olderRecord,  olderModes | Adapter,          4,  4,  4, 850, 1400, 120, 150, 610, 850, 49,              olderMemory, 0,  0, pixels,   0,      0, 0},
    {"UC300",       "1.02", shortRecord,  olderModes,                    3,  3,  3, 850, 1400,   0,   0,   0,   0, olderDescriptor, olderMemory, 0,  0, pixels,   0,      0, 0},
    {"UG300",       "1.02", shortRecord,  olderModes,                    3,  3,  3, 850, 1400,   0,   0,   0,   0, olderDescriptor, olderMemory, 0,  0, pixels,   0,      0, 0},
    {"UC1200S",     "1.50", olderRecord,  olderModes | OnePass | Adapter, 6,  6,  6, 800, 1180, 120, 150, 610, 850, 47,              olderMemory, 0,  0, pixels,   0,      0, 0},
    {"UG80",        "1.00", shortRecord,  LineArt | Dither | Grey | Feeder | Rif,
                                                                         3,  3,  3, 850, 1400,   0,   0,   0,   0, olderDescriptor, olderMemory, 0,  0, pixels,   0,      0, 0},
    {"UC1260",      "1.60", olderRecord,  olderModes | Adapter,          6,  6,  6, 850, 1400, 120, 150, 610, 850, 47,              olderMemory, 0,  0, pixels,   0,      0, 0},
    {"Astra 1200S", "V1.4", fullRecord,   newerModes | Adapter,          6, 12, 12, 850, 1169, 110, 150, 630, 880, newerDescriptor, 0x200000,    1, 30, pixels,   0,      0, 0},
    {"Astra 600S",  "V1.2", fullRecord,   newerModes,                    3,  6,  6, 850, 1169,   0,   0,   0,   0, newerDescriptor, 0x100000,    1, 30, ccdLines, pixels, 8, astra600SArrangement},
    {"Astra 1220S", "V1.0", longerRecord, newerModes | Adapter,          6,  6, 12, 850, 1169, 110, 150, 630, 880, newerDescriptor, 0x200000,    1, 30, ccdLines, 0,     16, blueLeadsArrangement},
    {"VISTA-S6E",   "V2.1", fullRecord,   newerModes | Adapter | Feeder, 3,  6, 12, 850, 1169, 110, 150, 630, 880, newerDescriptor, 0x100000,    1, 20, pixels,   0,      0, 0},
    {"Vista-T630",  "V1.0", fullRecord,   olderModes,                    3,  6,  6, 850, 1400,   0,   0,   0,   0, olderDescriptor, 0x80000,     0, 20, pixels,   0,      0, 0},
};
// clang-format on

UmaxScannerModel modelOf(const Row& r)
{
    UmaxScannerModel m{};
    m.product = r.product;
    m.revision = r.revision;
    m.inquiryLength = r.record;
    m.threePassColor = r.capabilities & ThreePass;
    m.singlePassColor = r.capabilities & OnePass;
    m.lineArt = r.capabilities & LineArt;
    m.halftone = r.capabilities & Dither;
    m.gray = r.capabilities & Grey;
    m.color = r.capabilities & Colour;
    m.canTransAdapt = r.capabilities & Adapter;
    m.canAdf = r.capabilities & Feeder;
    m.reverseImage = r.capabilities & Rif;
    m.reverseImageByMode = r.capabilities & Rmif;
    m.opticalResolution = r.optical;
    m.maxXResolution = r.maxX;
    m.maxYResolution = r.maxY;
    m.bedWidth = r.bedWidth;
    m.bedHeight = r.bedHeight;
    m.adapterX = r.adapterX;
    m.adapterY = r.adapterY;
    m.adapterWidth = r.adapterWidth;
    m.adapterHeight = r.adapterHeight;
    m.windowDescriptorLength = r.descriptor;
    m.maxMemory = r.memory;
    m.cbhs = r.cbhs;
    m.lampWarmUpSeconds = r.warmUp;
    m.colorOrdering = r.ordering;
    m.reportedColorOrdering = r.reportedOrdering;
    m.lineDistance = r.lineDistance;
    m.lineArrangement = r.arrangement;
    return m;
}

const ScannerModelTable<UmaxScannerModel>& table()
{
    static const auto models = ScannerModelTable<UmaxScannerModel>::fromRows(rows, modelOf, "Astra 1200S");
    return models;
}

} // namespace

int UmaxScannerModel::shortestDescriptor() const
{
    if (shortestDescriptorLength != 0)
        return shortestDescriptorLength;
    return hasFullInquiry() ? windowDescriptorLength : olderShortestDescriptor;
}

int UmaxScannerModel::longestDescriptor() const
{
    if (longestDescriptorLength != 0)
        return longestDescriptorLength;
    return hasFullInquiry() ? windowDescriptorLength
                            : std::max<int>(windowDescriptorLength, olderLongestDescriptor);
}

const UmaxScannerModel* UmaxScannerModel::named(const QString& name)
{
    return table().named(name);
}

const UmaxScannerModel& UmaxScannerModel::defaultModel()
{
    return table().defaultModel();
}

QStringList UmaxScannerModel::names()
{
    return table().names();
}
