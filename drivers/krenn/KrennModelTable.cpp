/*
 * Supplies fixed capabilities for older scanners in place of those their inquiry data would give.
 * A product name is first matched to a model number by prefix, and that number then selects the
 * row of values written into the inquiry record. The two steps share nothing but the number, and
 * one without a row of its own, 0 included, gets the cautious default set.
 */
#include "drivers/krenn/KrennModelTable.h"

#include "drivers/krenn/KrennInquiry.h"
#include "drivers/krenn/KrennSwitches.h"

#include <iterator>

namespace {

// Product-name prefixes in the order they are tried.
struct ModelKey {
    // Not compared as it stands: modelFor passes it through KrennSwitches::text and matches the
    // result.
    const char* key;
    int model;
};
constexpr ModelKey modelKeys[] = {
    {"UC630", KrennModelTable::modelUC630}, {"UG630", KrennModelTable::modelUC630},
    {"UC840", KrennModelTable::modelUC840}, {"UC300", KrennModelTable::modelUC300},
    {"UG300", KrennModelTable::modelUC300}, {"UC1200S", KrennModelTable::modelUC1200S},
    {"UG80", KrennModelTable::modelUG80},   {"UC1260", KrennModelTable::modelUC1260},
};

// Capabilities of a model; resolutions in hundreds of dpi, sizes in 1/100 inch.
struct Capabilities {
    int model;
    bool threePass;
    bool singlePass;
    bool color;
    bool adf;
    bool transAdapt;
    int resolution; // optical, x and y alike
    int width;
    int height;
    int descriptorLength;
};

// The transparency adapter area of the models that take one.
constexpr int adapterX = 120;
constexpr int adapterY = 150;
constexpr int adapterWidth = 610;
constexpr int adapterHeight = 850;

constexpr Capabilities capabilities[] = {
    {KrennModelTable::modelUC630, true, false, true, true, false, 3, 850, 1400, 46},
    {KrennModelTable::modelUC840, true, false, true, true, true, 4, 850, 1400, 49},
    {KrennModelTable::modelUC300, true, false, true, true, false, 3, 850, 1400, 46},
    {KrennModelTable::modelUC1200S, true, true, true, true, true, 6, 800, 1180, 47},
    {KrennModelTable::modelUG80, false, false, false, false, false, 3, 850, 1400, 46},
    {KrennModelTable::modelUC1260, true, false, true, true, true, 6, 850, 1400, 47},
};
// Model numbers the table does not list.
constexpr Capabilities otherModel = {0, false, false, false, false, false, 3, 800, 1180, 46};

// Set for every older model.
constexpr int halftoneDownloadSize = 8;
constexpr int olderColorOrdering = 1;
constexpr int olderMaxMemory = 64000;

// The reference is to a constant table entry, so it stays valid for the whole run.
const Capabilities& capabilitiesOf(int model)
{
    for (const Capabilities& entry : capabilities) {
        if (entry.model == model)
            return entry;
    }
    return otherModel;
}

} // namespace

// The first match wins, so if one looked-up prefix begins another, the longer one has to stand
// earlier in the table. UC630 and UG630 share a number, as do UC300 and UG300.
int KrennModelTable::modelFor(const QString& product)
{
    for (const ModelKey& entry : modelKeys) {
        const QString prefix = KrennSwitches::text(QLatin1String(entry.key));
        if (product.startsWith(prefix, Qt::CaseSensitive))
            return entry.model;
    }
    return 0;
}

// Overwrites only the fields named here and keeps the rest of the record. The field
// has_trans_adapt, which the option panel asks for, is not among them; can_trans_adapt is a
// separate one.
void KrennModelTable::fillInquiry(KrennInquiry& inquiry, int model)
{
    using I = KrennInquiry;
    const Capabilities& c = capabilitiesOf(model);
    inquiry.set(I::three_pass_color, c.threePass);
    inquiry.set(I::single_pass_color, c.singlePass);
    inquiry.set(I::color_mode, c.color);
    inquiry.set(I::can_adf, c.adf);
    inquiry.set(I::can_trans_adapt, c.transAdapt);
    inquiry.set(I::lineart_mode, 1);
    inquiry.set(I::halftone_mode, 1);
    inquiry.set(I::gray_mode, 1);
    inquiry.set(I::RIF, 1);
    inquiry.set(I::HDA, 1);
    inquiry.set(I::HDA_size, halftoneDownloadSize);
    inquiry.set(I::halftone2x2, 1);
    inquiry.set(I::halftone4x4, 1);
    inquiry.set(I::halftone6x6, 1);
    inquiry.set(I::halftone8x8, 1);
    inquiry.set(I::halftone12x12, 1);
    inquiry.set(I::color_ordering, olderColorOrdering); // color_sequence is kept
    inquiry.set(I::max_memory, olderMaxMemory);
    // One figure serves as optical and as highest x and y resolution: 6 stands for 600 dpi in all
    // three fields.
    inquiry.set(I::max_optical_res, c.resolution);
    inquiry.set(I::max_xres, c.resolution);
    inquiry.set(I::max_yres, c.resolution);
    inquiry.set(I::max_width, c.width);
    inquiry.set(I::max_height, c.height);
    // For a model without an adapter the area fields keep what the record held before, so
    // can_trans_adapt has to be checked before they are used.
    if (c.transAdapt) {
        inquiry.set(I::ta_xpos, adapterX);
        inquiry.set(I::ta_ypos, adapterY);
        inquiry.set(I::ta_max_width, adapterWidth);
        inquiry.set(I::ta_max_height, adapterHeight);
    }
    inquiry.set(I::win_descriptor_len, c.descriptorLength);
}
