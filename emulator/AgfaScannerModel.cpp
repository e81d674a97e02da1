#include "emulator/AgfaScannerModel.h"

namespace {

// Lookup tables of 256 and 1024 entries.
constexpr std::uint8_t lookupTables256And1024 = 0x03;
constexpr std::uint8_t lookupTables256 = 0x01;

const AgfaScannerModel models[] = {
    // One-pass colour, 1200 dpi expanded, legal-size bed; the adapter lights an 8 x 10 area.
    {.product = "ARCUS II",
     .revision = "1.04",
     .vendorString = "ARCUS II 600 DPI",
     .scsiFirmware = 0x21,
     .scannerFirmware = 0x13,
     .onePercentSteps = true,
     .fivePercentSteps = true,
     .lineArt = true,
     .halftone = true,
     .multiBit = true,
     .color = true,
     .transparentOnly = false,
     .onePassColor = true,
     .halftonePatterns = 12,
     .canDownloadHalftone = false,
     .canAdf = false,
     .bedSize = 0,
     .adapterBedSize = 4,
     .exposureSettings = 15,
     .contrastSettings = 13,
     .modelCode = 0x12,
     .canTransAdapt = true,
     .expandedResolution = true,
     .shadowHighlight = true,
     .midtone = true,
     .lookupTables = lookupTables256And1024,
     .gammaRange = 3,
     .colorOrder = 5, // blue leads, then green, then red
     .lineDistance = 8,
     .modeSelectOne = true,
     .expandedContrast = 0,
     .expandedExposure = 0,
     .extraBitDepths = 0,
     .offsetOption = true,
     .canDisableGamma = true,
     .canDisableRecalibration = false},
    // An earlier firmware: colour in three passes, 600 dpi, an 8 x 10 inch bed, no adapter.
    {.product = "ARCUS II LT",
     .revision = "1.01",
     .vendorString = "ARCUS II LT 600 DPI",
     .scsiFirmware = 0x20,
     .scannerFirmware = 0x11,
     .onePercentSteps = true,
     .fivePercentSteps = true,
     .lineArt = true,
     .halftone = true,
     .multiBit = true,
     .color = true,
     .transparentOnly = false,
     .onePassColor = false,
     .halftonePatterns = 12,
     .canDownloadHalftone = false,
     .canAdf = false,
     .bedSize = 4,
     .adapterBedSize = 4,
     .exposureSettings = 13,
     .contrastSettings = 11,
     .modelCode = 0x11,
     .canTransAdapt = false,
     .expandedResolution = false,
     .shadowHighlight = true,
     .midtone = false,
     .lookupTables = lookupTables256,
     .gammaRange = 1,
     .colorOrder = 0,
     .lineDistance = 0,
     .modeSelectOne = false,
     .expandedContrast = 0,
     .expandedExposure = 14,
     .extraBitDepths = 0,
     .offsetOption = false,
     .canDisableGamma = false,
     .canDisableRecalibration = false},
    // The one-pass model that takes a document feeder and no adapter.
    {.product = "ARCUS II ADF",
     .revision = "1.06",
     .vendorString = "ARCUS II 600 DPI ADF",
     .scsiFirmware = 0x21,
     .scannerFirmware = 0x13,
     .onePercentSteps = true,
     .fivePercentSteps = true,
     .lineArt = true,
     .halftone = true,
     .multiBit = true,
     .color = true,
     .transparentOnly = false,
     .onePassColor = true,
     .halftonePatterns = 12,
     .canDownloadHalftone = false,
     .canAdf = true,
     .bedSize = 0,
     .adapterBedSize = 4,
     .exposureSettings = 15,
     .contrastSettings = 13,
     .modelCode = 0x13,
     .canTransAdapt = false,
     .expandedResolution = true,
     .shadowHighlight = true,
     .midtone = true,
     .lookupTables = lookupTables256And1024,
     .gammaRange = 3,
     .colorOrder = 5, // blue leads, then green, then red
     .lineDistance = 8,
     .modeSelectOne = true,
     .expandedContrast = 0,
     .expandedExposure = 0,
     .extraBitDepths = 0,
     .offsetOption = true,
     .canDisableGamma = true,
     .canDisableRecalibration = false},
    // A grey-scale scanner of the family that is no ARCUS II.
    {.product = "ORBIS 400",
     .revision = "2.00",
     .vendorString = "ORBIS 400 GRAY",
     .scsiFirmware = 0x10,
     .scannerFirmware = 0x10,
     .onePercentSteps = false,
     .fivePercentSteps = true,
     .lineArt = true,
     .halftone = true,
     .multiBit = true,
     .color = false,
     .transparentOnly = false,
     .onePassColor = false,
     .halftonePatterns = 5,
     .canDownloadHalftone = false,
     .canAdf = false,
     .bedSize = 1,
     .adapterBedSize = 1,
     .exposureSettings = 7,
     .contrastSettings = 7,
     .modelCode = 0x04,
     .canTransAdapt = false,
     .expandedResolution = false,
     .shadowHighlight = false,
     .midtone = false,
     .lookupTables = lookupTables256,
     .gammaRange = 0,
     .colorOrder = 0,
     .lineDistance = 0,
     .modeSelectOne = false,
     .expandedContrast = 0,
     .expandedExposure = 0,
     .extraBitDepths = 0,
     .offsetOption = false,
     .canDisableGamma = false,
     .canDisableRecalibration = false},
};

} // namespace

const AgfaScannerModel* AgfaScannerModel::named(const QString& name)
{
    for (const AgfaScannerModel& model : models) {
        if (name == QLatin1String(model.product))
            return &model;
    }
    return nullptr;
}

const AgfaScannerModel& AgfaScannerModel::defaultModel()
{
    return *named(QStringLiteral("ARCUS II"));
}

QStringList AgfaScannerModel::names()
{
    QStringList list;
    for (const AgfaScannerModel& model : models)
        list.append(QLatin1String(model.product));
    return list;
}
