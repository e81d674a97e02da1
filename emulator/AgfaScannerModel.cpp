#include "emulator/AgfaScannerModel.h"

#include "emulator/ScannerModelTable.h"

namespace {

// Lookup tables of 256 and 1024 entries.
constexpr std::uint8_t lookupTables256And1024 = 0x03;
constexpr std::uint8_t lookupTables256 = 0x01;

// What a model's row says it can do.
enum Capability : std::uint32_t {
    OnePercent = 1 << 0,  // resolution in 1 % steps
    FivePercent = 1 << 1, // and in 5 % steps
    LineArt = 1 << 2,
    Halftone = 1 << 3,
    MultiBit = 1 << 4, // grey
    Colour = 1 << 5,
    TransparentOnly = 1 << 6,
    OnePass = 1 << 7,
    HalftoneDownload = 1 << 8,
    Feeder = 1 << 9,    // a document feeder can be fitted
    Adapter = 1 << 10,  // a transparency adapter can be fitted
    Expanded = 1 << 11, // the expanded resolution of 1200 dpi
    ShadowHighlight = 1 << 12,
    Midtone = 1 << 13,
    SecondPage = 1 << 14, // the second mode select page
    Offset = 1 << 15,     // brightness
    NoGamma = 1 << 16,    // gamma adjustment can be disabled
    NoRecalibration = 1 << 17,
};
constexpr std::uint32_t everyMode = OnePercent | FivePercent | LineArt | Halftone | MultiBit | Colour;
// The ARCUS II's one-pass colour with its tone and brightness settings.
constexpr std::uint32_t arcus =
    everyMode | OnePass | Expanded | ShadowHighlight | Midtone | SecondPage | Offset | NoGamma;

// One model: firmware versions, bed size codes without and with the adapter on, the exposure
// and contrast settings, the colour row order and distance of one-pass colour, the expanded
// contrast and exposure selections.
struct Row {
    const char* product;
    const char* revision;
    const char* vendorString;
    std::uint8_t scsiFirmware, scannerFirmware;
    std::uint32_t capabilities;
    std::uint8_t halftonePatterns;
    std::uint8_t bedSize, adapterBedSize;
    std::uint8_t exposure, contrast;
    std::uint8_t modelCode;
    std::uint8_t lookupTables, gammaRange;
    std::uint8_t colorOrder, lineDistance;
    std::uint8_t expandedContrast, expandedExposure;
    std::uint8_t extraBitDepths;
};

// The ARCUS II: one-pass colour, 1200 dpi expanded, legal-size bed; the adapter lights an 8 x 10
// area; blue leads, then green, then red. The LT: an earlier firmware, colour in three passes,
// 600 dpi, an 8 x 10 inch bed, no adapter. The ADF: the one-pass model that takes a document
// feeder and no adapter. The ORBIS 400: a grey-scale scanner of the family.
// clang-format off
constexpr Row rows[] = {
//   product        rev     vendor text             firmware    capabilities                           patterns bed  exp con code  lookup                 gamma order dist ex.con ex.exp bits
    {"ARCUS II",     "1.04", "ARCUS II 600 DPI",     0x21, 0x13, arcus | Adapter,                         12, 0, 4, 15, 13, 0x12, lookupTables256And1024, 3,    5,   8,   0,     0,     0},
    {"ARCUS II LT",  "1.01", "ARCUS II LT 600 DPI",  0x20, 0x11, everyMode | ShadowHighlight,             12, 4, 4, 13, 11, 0x11, lookupTables256,        1,    0,   0,   0,     14,    0},
    {"ARCUS II ADF", "1.06", "ARCUS II 600 DPI ADF", 0x21, 0x13, arcus | Feeder,                          12, 0, 4, 15, 13, 0x13, lookupTables256And1024, 3,    5,   8,   0,     0,     0},
    {"ORBIS 400",    "2.00", "ORBIS 400 GRAY",       0x10, 0x10, FivePercent | LineArt | Halftone | MultiBit, 5, 1, 1,  7,  7, 0x04, lookupTables256,        0,    0,   0,   0,     0,     0},
};
// clang-format on

AgfaScannerModel modelOf(const Row& r)
{
    const auto has = [&r](std::uint32_t capability) { return (r.capabilities & capability) != 0; };
    AgfaScannerModel m{};
    m.product = r.product;
    m.revision = r.revision;
    m.vendorString = r.vendorString;
    m.scsiFirmware = r.scsiFirmware;
    m.scannerFirmware = r.scannerFirmware;
    m.onePercentSteps = has(OnePercent);
    m.fivePercentSteps = has(FivePercent);
    m.lineArt = has(LineArt);
    m.halftone = has(Halftone);
    m.multiBit = has(MultiBit);
    m.color = has(Colour);
    m.transparentOnly = has(TransparentOnly);
    m.onePassColor = has(OnePass);
    m.halftonePatterns = r.halftonePatterns;
    m.canDownloadHalftone = has(HalftoneDownload);
    m.canAdf = has(Feeder);
    m.bedSize = r.bedSize;
    m.adapterBedSize = r.adapterBedSize;
    m.exposureSettings = r.exposure;
    m.contrastSettings = r.contrast;
    m.modelCode = r.modelCode;
    m.canTransAdapt = has(Adapter);
    m.expandedResolution = has(Expanded);
    m.shadowHighlight = has(ShadowHighlight);
    m.midtone = has(Midtone);
    m.lookupTables = r.lookupTables;
    m.gammaRange = r.gammaRange;
    m.colorOrder = r.colorOrder;
    m.lineDistance = r.lineDistance;
    m.modeSelectOne = has(SecondPage);
    m.expandedContrast = r.expandedContrast;
    m.expandedExposure = r.expandedExposure;
    m.extraBitDepths = r.extraBitDepths;
    m.offsetOption = has(Offset);
    m.canDisableGamma = has(NoGamma);
    m.canDisableRecalibration = has(NoRecalibration);
    return m;
}

const ScannerModelTable<AgfaScannerModel>& table()
{
    static const auto models = ScannerModelTable<AgfaScannerModel>::fromRows(rows, modelOf, "ARCUS II");
    return models;
}

} // namespace

const AgfaScannerModel* AgfaScannerModel::named(const QString& name)
{
    return table().named(name);
}

const AgfaScannerModel& AgfaScannerModel::defaultModel()
{
    return table().defaultModel();
}

QStringList AgfaScannerModel::names()
{
    return table().names();
}
