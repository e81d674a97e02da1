// Identification of the emulated UMAX-family models by the real Krenn.bundle.
#include "drivers/krenn/KrennInquiry.h"
#include "emulator/EmulatedDeviceFactory.h"
#include "emulator/EmulatedUmaxScanner.h"
#include "tests/krenn/KrennBusTest.h"

#include <QRectF>
#include <tuple>
#include <vector>

namespace {

using I = KrennInquiry;

// Joins the bytes with the high one first: FA 00 gives 0xFA00 = 64000. The cast keeps a byte above
// 0x7F from being sign-extended into the sum. The record must reach past the field's last byte, so
// callers check its size or rely on a full record.
int field(const QByteArray& inquiry, I::Number number)
{
    int value = 0;
    for (int i = 0; i < number.size; ++i)
        value = value << 8 | std::uint8_t(inquiry.at(number.offset + i));
    return value;
}

// Shifts the wanted bits down to bit 0 and masks off the rest: with a shift of 4 and a mask of 1,
// the byte 0x10 gives 1. The unsigned cast makes the shift bring in zeros.
int field(const QByteArray& inquiry, I::Bits bits)
{
    return (std::uint8_t(inquiry.at(bits.byte)) >> bits.shift) & bits.mask();
}

// maxScanMode() is the highest mode index, not a count, hence the <=: a maximum of 3 gives four
// codes.
std::vector<int> modeCodes(GeneralScanController& controller)
{
    std::vector<int> codes;
    for (int mode = 0; mode <= controller.maxScanMode(); ++mode)
        codes.push_back(controller.scanModeCodeFor(mode));
    return codes;
}

// The position in the list is the mode number the controller takes, the value is the scanner's
// code for it, so mode 3 has code 5. The names below follow the same order.
const std::vector<int> allModes = {0, 1, 2, 5};
const QStringList allModeNames = {QStringLiteral("Line Art"), QStringLiteral("Dither"),
                                  QStringLiteral("Grayscale"), QStringLiteral("Color")};

// What the driver should conclude about one model from its inquiry record. The members are filled
// by position in modelCases, so their order must match the rows there.
struct ModelCase {
    const char* model;
    int type;
    bool isNew;
    int maxResolution;
    double bedWidth, bedHeight;
    std::vector<int> modes;
    int descriptor;
    bool getStatus;
    bool preview;
    int calcResolution; // at the starting 72 dpi
    // Has a default so that a row may leave it out; the Astra 1220S is the one row that sets it.
    bool longerRecord = false; // announces more than 148 bytes, which are asked for then
};

// For the rows that are not new models, the calculation base equals the maximum resolution. A new
// model may go beyond its base: the Astra 1200S calculates at 600 while offering 1200 dpi.
const ModelCase modelCases[] = {
    {"Astra 1200S", 100, true, 1200, 8.5, 11.69, allModes, 59, true, false, 600},
    {"Astra 600S", 100, true, 600, 8.5, 11.69, allModes, 59, true, false, 300},
    {"Astra 1220S", 100, true, 600, 8.5, 11.69, allModes, 59, true, false, 600, true},
    {"VISTA-S6E", 100, true, 600, 8.5, 11.69, allModes, 59, false, true, 300},
    {"Vista-T630", 100, true, 600, 8.5, 14.0, allModes, 46, false, false, 300},
    {"UC630", 1, false, 300, 8.5, 14.0, allModes, 46, false, false, 300},
    {"UG630", 1, false, 300, 8.5, 14.0, allModes, 46, false, false, 300},
    {"UC840", 5, false, 400, 8.5, 14.0, allModes, 49, false, false, 400},
    {"UC300", 2, false, 300, 8.5, 14.0, allModes, 46, false, false, 300},
    {"UG300", 2, false, 300, 8.5, 14.0, allModes, 46, false, false, 300},
    {"UC1200S", 3, false, 600, 8.0, 11.8, allModes, 47, false, false, 600},
    {"UG80", 4, false, 300, 8.5, 14.0, {0, 1, 2}, 46, false, false, 300},
    {"UC1260", 11, false, 600, 8.5, 14.0, allModes, 47, false, false, 600},
};

} // namespace

TEST_F(KrennBusTest, IdentifiesEveryEmulatedModel)
{
    for (const ModelCase& c : modelCases) {
        SCOPED_TRACE(c.model);
        // A new bus for each model also brings a new tap, so the command list checked at the end
        // holds this identification alone.
        ASSERT_TRUE(useDevices({umax(3, QLatin1String(c.model))}));
        std::unique_ptr<GeneralScanController> scanner = controller(3);
        ASSERT_NE(scanner, nullptr);
        EXPECT_EQ(scanner->vendorName(), QStringLiteral("UMAX"));
        EXPECT_EQ(scanner->scannerName(), QLatin1String(c.model));
        EXPECT_EQ(scanner->getVendorNameAtTarget(),
                  QStringLiteral("UMAX - %1 at SCSI Target 3").arg(QLatin1String(c.model)));
        EXPECT_EQ(intOf(scanner.get(), "scannerTypeNumber"), c.type);
        EXPECT_EQ(boolOf(scanner.get(), "isNewScannerModel"), c.isNew);
        EXPECT_EQ(scanner->minResolution(), 10);
        EXPECT_EQ(scanner->maxResolution(), c.maxResolution);
        // Sizes such as 11.69 have no exact binary form, so they are compared with a tolerance.
        EXPECT_NEAR(scanner->getMaxScanSize().width(), c.bedWidth, 1e-6);
        EXPECT_NEAR(scanner->getMaxScanSize().height(), c.bedHeight, 1e-6);
        EXPECT_EQ(modeCodes(*scanner), c.modes);
        // The names are a prefix of the full list, as long as the list of codes: the UG80 with
        // three modes ends at Grayscale.
        EXPECT_EQ(scanner->scanModeNames(), allModeNames.mid(0, qsizetype(c.modes.size())));
        EXPECT_EQ(intOf(scanner.get(), "windowDescriptorLenght"), c.descriptor);
        EXPECT_EQ(boolOf(scanner.get(), "canUseGetStatus"), c.getStatus);
        EXPECT_EQ(boolOf(scanner.get(), "usesPreviewMode"), c.preview);
        EXPECT_EQ(intOf(scanner.get(), "getCalcResolution"), c.calcResolution);
        // Starting values: 72 dpi, the first mode, the whole bed.
        EXPECT_EQ(scanner->resolution(), 72);
        EXPECT_EQ(scanner->scanMode(), 0);
        EXPECT_NEAR(scanner->scanWindowRect().width(), c.bedWidth, 1e-6);
        EXPECT_NEAR(scanner->scanWindowRect().height(), c.bedHeight, 1e-6);
        EXPECT_FALSE(boolOf(scanner.get(), "usesTransAdapt"));
        EXPECT_EQ(intOf(scanner.get(), "lampDelayMS"), 0);
        EXPECT_EQ(alerts.count(), 0);
        // Identification asks for the whole record (and the longer one it announces), then
        // checks readiness.
        const QList<CommandTap::Command> commands = tap()->commands();
        // An INQUIRY for the longer record is sent in addition to the first one, so the Astra
        // 1220S sees three commands in all and the other models two.
        const int inquiries = c.longerRecord ? 2 : 1;
        ASSERT_EQ(commands.size(), inquiries + 1);
        // Byte 4 of the INQUIRY is the allocation length: 0x94 = 148.
        EXPECT_EQ(commands[0].cdb, QByteArray::fromHex("120000009400"));
        EXPECT_EQ(commands[0].length, 148u);
        if (c.longerRecord) {
            // The repeated INQUIRY asks for 0x9E = 158 bytes, ten more than the first.
            EXPECT_EQ(commands[1].cdb, QByteArray::fromHex("120000009e00"));
        }
        // Six zero bytes are TEST UNIT READY. Its index is the number of inquiries, which makes it
        // the last command.
        EXPECT_EQ(commands[inquiries].cdb, QByteArray::fromHex("000000000000"));
    }
}

// Older models send 36 or 96 bytes; everything past them reads as zero until the model table
// fills the capability part.
TEST_F(KrennBusTest, CompletesTheShortRecordOfOlderModels)
{
    // The targets 0 to 2 are referred to by number in the table below, so the order here and there
    // must agree.
    ASSERT_TRUE(useDevices({umax(0, QStringLiteral("UC630")), umax(1, QStringLiteral("UC840")),
                            umax(2, QStringLiteral("UG80"))}));
    struct Case {
        int target;
        // The bits add up to 0xBD for the UC630, 0xFD for the UC840, which has 0x40 as well, and
        // 0x1C for the UG80, the model with three modes instead of four.
        int modes;      // byte 96
        // Counted in hundreds of dpi: 3 here is the 300 dpi that modelCases expects for the UC630,
        // and 4 the 400 dpi of the UC840. One number serves three fields because they are equal on
        // these models.
        int resolution; // optical, x, y
        // In the order x position, y position, width, height. All zero for a model that has no
        // adapter area.
        int adapterArea[4];
    } cases[] = {
        {0, 0x80 | 0x20 | 0x10 | 0x08 | 0x04 | 0x01, 3, {0, 0, 0, 0}},
        {1, 0x80 | 0x40 | 0x20 | 0x10 | 0x08 | 0x04 | 0x01, 4, {120, 150, 610, 850}},
        {2, 0x10 | 0x08 | 0x04, 3, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        std::unique_ptr<GeneralScanController> scanner = controller(c.target);
        ASSERT_NE(scanner, nullptr);
        const QByteArray inquiry = inquiryOf(scanner.get());
        // Has to stop the test on failure, because the checks below index into the record at fixed
        // offsets.
        ASSERT_EQ(inquiry.size(), I::length);
        // Covers bytes 36 to 95, ending just before byte 96, where the part filled from the model
        // table begins.
        EXPECT_EQ(inquiry.mid(36, 60), QByteArray(60, '\0')) << "bytes the scanner never sent";
        EXPECT_EQ(field(inquiry, I::peri_device_type), 6);
        EXPECT_EQ(std::uint8_t(inquiry.at(96)), c.modes);
        EXPECT_EQ(field(inquiry, I::RIF), 1);
        EXPECT_EQ(field(inquiry, I::HDA), 1);
        EXPECT_EQ(field(inquiry, I::HDA_size), 8);
        EXPECT_EQ(std::uint8_t(inquiry.at(106)), 0x2F); // every halftone pattern
        EXPECT_EQ(field(inquiry, I::color_ordering), 1);
        EXPECT_EQ(field(inquiry, I::max_memory), 64000);
        EXPECT_EQ(field(inquiry, I::max_optical_res), c.resolution);
        EXPECT_EQ(field(inquiry, I::max_xres), c.resolution);
        EXPECT_EQ(field(inquiry, I::max_yres), c.resolution);
        EXPECT_EQ(field(inquiry, I::ta_xpos), c.adapterArea[0]);
        EXPECT_EQ(field(inquiry, I::ta_ypos), c.adapterArea[1]);
        EXPECT_EQ(field(inquiry, I::ta_max_width), c.adapterArea[2]);
        EXPECT_EQ(field(inquiry, I::ta_max_height), c.adapterArea[3]);
        // Bytes 130 to 145. The range stops short of bytes 146 and 147, which hold the window
        // descriptor length and are not zero for these models.
        EXPECT_EQ(inquiry.mid(130, 16), QByteArray(16, '\0'));
    }
}

// Separates two facts of the record: whether an adapter is fitted and whether the model can take
// one. The UC840 appears with and without it, and the Astra 600S stands for a model that cannot
// have one.
TEST_F(KrennBusTest, ReadsTheTransparencyAdapterFromTheInquiry)
{
    const QVariantMap fitted{{QStringLiteral("TransparencyAdapter"), QStringLiteral("YES")}};
    ASSERT_TRUE(
        useDevices({umax(0, QStringLiteral("UC840"), fitted), umax(1, QStringLiteral("UC840")),
                    umax(2, QStringLiteral("Astra 1200S"), fitted), umax(3, QStringLiteral("Astra 600S"))}));
    struct Case {
        int target;
        // The UC840 at target 1 has 0 and 1 here: nothing is fitted, yet the record still gives
        // the adapter area, so a nonzero area does not prove that an adapter is present.
        int fittedBit, canBit;
        int area[4];
    } cases[] = {
        {0, 1, 1, {120, 150, 610, 850}},
        {1, 0, 1, {120, 150, 610, 850}},
        {2, 1, 1, {110, 150, 630, 880}},
        {3, 0, 0, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        std::unique_ptr<GeneralScanController> scanner = controller(c.target);
        ASSERT_NE(scanner, nullptr);
        const QByteArray inquiry = inquiryOf(scanner.get());
        EXPECT_EQ(field(inquiry, I::has_trans_adapt), c.fittedBit);
        EXPECT_EQ(field(inquiry, I::can_trans_adapt), c.canBit);
        EXPECT_EQ(field(inquiry, I::ta_xpos), c.area[0]);
        EXPECT_EQ(field(inquiry, I::ta_ypos), c.area[1]);
        EXPECT_EQ(field(inquiry, I::ta_max_width), c.area[2]);
        EXPECT_EQ(field(inquiry, I::ta_max_height), c.area[3]);
        // The adapter is not in use until the option panel says so: the bed is the flatbed's.
        EXPECT_FALSE(boolOf(scanner.get(), "usesTransAdapt"));
    }
}

// Changes only the product text of known models, so that differences in the name, the type and the
// two flags can be put down to the text.
TEST_F(KrennBusTest, CutsTheProductIdentificationIntoTheScannerName)
{
    auto product = [](const char* name) {
        return QVariantMap{{QStringLiteral("Product"), QLatin1String(name)}};
    };
    // Target 2 has a product of 16 letters, of which the name keeps 15, dropping the P. Target 1
    // ends at its two blanks and leaves "Astra".
    ASSERT_TRUE(useDevices({
        umax(0, QStringLiteral("UC630"), product("UC630 S")),           // one blank is kept
        umax(1, QStringLiteral("Astra 1200S"), product("Astra  1200")), // two blanks end it
        umax(2, QStringLiteral("Astra 1200S"), product("ABCDEFGHIJKLMNOP")),
        umax(3, QStringLiteral("VISTA-S6E"), product("vista-s6e")),
        umax(4, QStringLiteral("Astra 600S"), product("UMAX S-6E")),
        umax(5, QStringLiteral("Astra 600S"), product("Vista 600")),
    }));
    // "UC630 S" still gets type 1, so the type does not need the exact model name. Targets 4 and 5
    // are both an Astra 600S, which uses the status command under its own name; here the product
    // text turns it off, and for "UMAX S-6E" it also turns preview mode on. The lower-case
    // "vista-s6e" behaves like VISTA-S6E.
    struct Case {
        int target;
        const char* name;
        int type;
        bool getStatus;
        bool preview;
    } cases[] = {
        {0, "UC630 S", 1, false, false},          {1, "Astra", 100, true, false},
        {2, "ABCDEFGHIJKLMNO", 100, true, false}, {3, "vista-s6e", 100, false, true},
        {4, "UMAX S-6E", 100, false, true},       {5, "Vista 600", 100, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<GeneralScanController> scanner = controller(c.target);
        ASSERT_NE(scanner, nullptr);
        EXPECT_EQ(scanner->scannerName(), QLatin1String(c.name));
        EXPECT_EQ(intOf(scanner.get(), "scannerTypeNumber"), c.type);
        EXPECT_EQ(boolOf(scanner.get(), "canUseGetStatus"), c.getStatus);
        EXPECT_EQ(boolOf(scanner.get(), "usesPreviewMode"), c.preview);
    }
}

// Positions are in 1/1200 inch, cut down to a multiple of 1200 divided by the base resolution, so
// that a window edge falls on a whole pixel of the base.
TEST_F(KrennBusTest, ConvertsPositionsToWholeBasePixels)
{
    ASSERT_TRUE(useDevices({umax(0, QStringLiteral("UC630")), umax(1, QStringLiteral("Astra 1200S"))}));
    std::unique_ptr<GeneralScanController> older = controller(0); // base 300: steps of 4
    ASSERT_NE(older, nullptr);
    EXPECT_EQ(positionOf(older.get(), 1.0f), 1200);
    // 0.105 inch is 126 units; with steps of 1200 / 300 = 4 this becomes 126 / 4 * 4 = 124.
    EXPECT_EQ(positionOf(older.get(), 0.105f), 124);
    EXPECT_EQ(positionOf(older.get(), 0.0f), 0);

    std::unique_ptr<GeneralScanController> newer = controller(1); // optical 600, x 1200
    ASSERT_NE(newer, nullptr);
    EXPECT_EQ(intOf(newer.get(), "getCalcResolution"), 600);
    // At base 600 the step is 2, and 126 is already a multiple of it, so nothing is lost.
    EXPECT_EQ(positionOf(newer.get(), 0.105f), 126 / 2 * 2);
    // One dpi above the optical 600 is enough to move the base to 1200, where the step is 1 and
    // every position is kept.
    newer->setResolution(601);
    EXPECT_EQ(intOf(newer.get(), "getCalcResolution"), 1200);
    EXPECT_EQ(positionOf(newer.get(), 0.105f), 126);
    newer->setResolution(1200);
    EXPECT_EQ(positionOf(newer.get(), 1.0f), 1200);

    // Lines are counted at the y base: the carriage of this one steps 1/1200 inch above the optical
    // 300 dpi, while its pixels stop at 600 dpi. Positions keep to the x base.
    ASSERT_TRUE(useDevices({umax(2, QStringLiteral("VISTA-S6E"))}));
    std::unique_ptr<GeneralScanController> finer = controller(2);
    ASSERT_NE(finer, nullptr);
    // 300 dpi is still within the optical resolution and keeps both bases at 300. From 301 on they
    // part: 600 across and 1200 down.
    for (const auto& [dpi, baseX, baseY] : {std::tuple{300, 300, 300}, {301, 600, 1200}, {600, 600, 1200}}) {
        finer->setResolution(dpi);
        EXPECT_EQ(intOf(finer.get(), "getCalcResolution"), baseX) << dpi;
        EXPECT_EQ(intOf(finer.get(), "getCalcResolutionY"), baseY) << dpi;
    }
    // The resolution is still 600 from the last round of the loop, so the x base is 600 and the
    // step 2.
    EXPECT_EQ(positionOf(finer.get(), 0.105f), 126);

    // Before any scanner was identified there is no base resolution: positions stay unrounded
    // instead of dividing by zero.
    std::unique_ptr<GeneralScanController> blank = newController();
    ASSERT_NE(blank, nullptr);
    EXPECT_EQ(intOf(blank.get(), "getCalcResolution"), 0);
    // A base of 300 would have given 124 here; 126 shows that no rounding took place.
    EXPECT_EQ(positionOf(blank.get(), 0.105f), 126);
}

// Each device is refused for a reason of its own: a foreign vendor, an unknown product, an INQUIRY
// that fails, and a device that is not a scanner. Three of them end in the vendor message, since
// without a usable UMAX record the check of the vendor is as far as identification gets.
TEST_F(KrennBusTest, RefusesWhatItCannotDrive)
{
    const QVariantMap otherVendor{{QStringLiteral("Vendor"), QStringLiteral("AGFA")}};
    const QVariantMap unknownModel{{QStringLiteral("Product"), QStringLiteral("UX999")}};
    // Every INQUIRY fails, so repeating the command cannot rescue the identification.
    const QVariantMap failingInquiry{
        {QStringLiteral("Faults"),
         QVariantList{QVariantMap{{QStringLiteral("Kind"), QStringLiteral("CheckCondition")},
                                  {QStringLiteral("Opcode"), QStringLiteral("Inquiry")},
                                  {QStringLiteral("Times"), QStringLiteral("Always")},
                                  {QStringLiteral("Sense"), QByteArray::fromHex("70000400000000")}}}}};
    ASSERT_TRUE(useDevices({
        umax(0, QStringLiteral("Astra 1200S"), otherVendor),
        umax(1, QStringLiteral("UC630"), unknownModel),
        umax(2, QStringLiteral("Astra 1200S"), failingInquiry),
        QVariantMap{{QStringLiteral("Target"), QStringLiteral("3")},
                    {QStringLiteral("Type"), QStringLiteral("Processor")}},
    }));
    const QString vendorRefused = QStringLiteral("Scanner vendor at target %1 not supportet !");
    struct Case {
        int target;
        QString message;
        // Left empty where the case makes no claim about the console; the loop then skips that
        // check.
        QString logLine;
    } cases[] = {
        {0, vendorRefused.arg(0), {}},
        {1, QStringLiteral("Scanner type not supportet !"),
         QStringLiteral("Scanner Type UX999 at target 1 not supported")},
        {2, vendorRefused.arg(2), {}},
        {3, vendorRefused.arg(3), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        // Alerts add up over the whole test, so they are cleared for the count of one to belong to
        // this target.
        alerts.clear();
        EXPECT_FALSE(accepts(c.target));
        ASSERT_EQ(alerts.count(), 1);
        EXPECT_EQ(alerts.last().title, QStringLiteral("Error"));
        EXPECT_EQ(alerts.last().message, c.message);
        if (!c.logLine.isEmpty()) {
            EXPECT_TRUE(consoleLines().contains(c.logLine)) << qPrintable(consoleLines().join(u'\n'));
        }
    }

    // Nothing at the target: no alert, a console line.
    alerts.clear();
    EXPECT_FALSE(accepts(5));
    EXPECT_EQ(alerts.count(), 0);
    EXPECT_TRUE(consoleLines().contains(QStringLiteral("Can't access target 5")));
}

// An adapter without residual counts reports 0 inquiry bytes, which reads as an unknown vendor.
TEST_F(KrennBusTest, RefusesWhenTheAdapterCountsNoBytes)
{
    // The model is one the driver supports, and the false switches off the residual counts, so the
    // refusal comes from the missing byte count alone.
    ASSERT_TRUE(useDevices({umax(0, QStringLiteral("Astra 1200S"))}, false));
    EXPECT_FALSE(accepts(0));
    ASSERT_EQ(alerts.count(), 1);
    EXPECT_EQ(alerts.last().message, QStringLiteral("Scanner vendor at target 0 not supportet !"));
}

// A scanner that is not ready at start-up for another reason than its lamp (here: it needs the
// user's hand) is reported at once and used all the same.
TEST_F(KrennBusTest, ReportsAScannerThatIsNotReadyAndGoesOn)
{
    // In the sense data, byte 2 is the key (2), byte 12 the code (4) and byte 13 the qualifier
    // (3); the console lines checked below show the same three numbers.
    const QVariantMap notReady{
        {QStringLiteral("Faults"),
         QVariantList{
             QVariantMap{{QStringLiteral("Kind"), QStringLiteral("CheckCondition")},
                         {QStringLiteral("Opcode"), QStringLiteral("TestUnitReady")},
                         {QStringLiteral("Sense"), QByteArray::fromHex("700002000000000a000000000403")}}}}};
    ASSERT_TRUE(useDevices({umax(0, QStringLiteral("Astra 1200S"), notReady)}));
    std::unique_ptr<GeneralScanController> scanner = controller(0);
    ASSERT_NE(scanner, nullptr);
    // The driver's own sense report: the sense bytes in the console, one alert.
    ASSERT_EQ(alerts.count(), 1);
    EXPECT_EQ(alerts.last().message, QStringLiteral("Hardware Error occured !"));
    EXPECT_EQ(alerts.last().defaultButton, QStringLiteral("Ok"));
    EXPECT_EQ(alerts.last().alternateButton, QStringLiteral("Quit"));
    const QStringList log = consoleLines();
    // contains() compares whole lines, so the padding between label and number is part of what is
    // tested.
    for (const char* line : {"Sense Error in Init", "Sense Key    2", "Sense Code   4", "SCQualify    3"})
        EXPECT_TRUE(log.contains(QLatin1String(line))) << line;
    // The capabilities were read in spite of the report, which shows that the controller is
    // usable.
    EXPECT_EQ(scanner->maxResolution(), 1200);
}

TEST_F(KrennBusTest, FollowsTheSwitchTable)
{
    ASSERT_TRUE(useDevices({umax(0, QStringLiteral("Astra 1200S")), umax(1, QStringLiteral("UC840"))}));
    // NewLikeOld alone makes the Astra unknown, because it is then looked up among the older
    // names; replacing the UC630 entry by "Astra" lets it pass as type 1. The replaced texts match
    // as beginnings: "UM" accepts a UMAX device and becomes the vendor name, while "UC8400" is
    // longer than the product and refuses it. A negative LampBackDelay counts as 0.
    struct Case {
        QVariantMap switches;
        int target;
        bool accepted;
        int type;
        bool getStatus, preview;
        int lampDelay;
        const char* vendor;
    } cases[] = {
        {{{QStringLiteral("NewLikeOld"), QStringLiteral("Yes")}}, 0, false, 0, false, false, 0, "UMAX"},
        {{{QStringLiteral("NewLikeOld"), QStringLiteral("Yes")},
          {QStringLiteral("UC630"), QStringLiteral("Astra")}},
         0,
         true,
         1,
         false,
         false,
         0,
         "UMAX"},
        {{{QStringLiteral("DontUseGetStatus"), QStringLiteral("Yes")},
          {QStringLiteral("UsePreviewMode"), QStringLiteral("Yes")}},
         0,
         true,
         100,
         false,
         true,
         0,
         "UMAX"},
        {{{QStringLiteral("LampBackDelay"), QStringLiteral("500")}}, 1, true, 5, false, false, 500, "UMAX"},
        {{{QStringLiteral("LampBackDelay"), QStringLiteral("-3")}}, 1, true, 5, false, false, 0, "UMAX"},
        {{{QStringLiteral("UMAX"), QStringLiteral("UM")}}, 1, true, 5, false, false, 0, "UM"},
        {{{QStringLiteral("UMAX"), QStringLiteral("AGFA")}}, 1, false, 0, false, false, 0, ""},
        {{{QStringLiteral("UC840"), QStringLiteral("UC8400")}}, 1, false, 0, false, false, 0, ""},
    };
    for (const Case& c : cases) {
        // The label holds the switch names without their values, so rows that set the same switch
        // differently share a label.
        SCOPED_TRACE(QStringList(c.switches.keys()).join(u' ').toStdString());
        useSwitches(c.switches);
        // Made after the switches are in place and set up by hand, because the controller() helper
        // would report an expected refusal as a test failure.
        std::unique_ptr<GeneralScanController> scanner = newController();
        ASSERT_NE(scanner, nullptr);
        ASSERT_EQ(scanner->initForTarget(quint8(c.target)), c.accepted);
        // A refused scanner has no values to compare, so the remaining columns of such a row are
        // fillers.
        if (!c.accepted)
            continue;
        EXPECT_EQ(intOf(scanner.get(), "scannerTypeNumber"), c.type);
        EXPECT_EQ(boolOf(scanner.get(), "canUseGetStatus"), c.getStatus);
        EXPECT_EQ(boolOf(scanner.get(), "usesPreviewMode"), c.preview);
        EXPECT_EQ(intOf(scanner.get(), "lampDelayMS"), c.lampDelay);
        EXPECT_EQ(scanner->vendorName(), QLatin1String(c.vendor));
    }
}

namespace {

// A full-record scanner asking for a window descriptor longer than the 68 bytes the window
// parameter block holds.
class WideDescriptorScanner : public EmulatedUmaxScanner {
protected:
    QByteArray inquiryData() const override
    {
        // Starts from the full record of the base class, so bytes 146 and 147 exist and everything
        // else stays acceptable.
        QByteArray data = EmulatedUmaxScanner::inquiryData();
        data[146] = 0;
        // The length is stored high byte first: 0 * 256 + 69 = 69, one more than the block can
        // hold, which tests the limit at its edge.
        data[147] = char(69);
        return data;
    }
};

} // namespace

TEST_F(KrennBusTest, RefusesAWindowDescriptorLongerThanTheParameterBlock)
{
    // The bus finds device classes by their Type text, so the kind has to be registered before
    // useDevices() builds the bus.
    EmulatedDeviceFactory::registerKind(QStringLiteral("WideDescriptorUmax"),
                                        [] { return std::make_unique<WideDescriptorScanner>(); });
    QVariantMap wide = umax(0, QStringLiteral("Astra 1200S"));
    // Replaces the "UmaxScanner" type that umax() put in; the model and its other keys stay.
    wide.insert(QStringLiteral("Type"), QStringLiteral("WideDescriptorUmax"));
    ASSERT_TRUE(useDevices({wide}));
    EXPECT_FALSE(accepts(0));
    ASSERT_EQ(alerts.count(), 1);
    // The alert is the same as for an unknown product; the console line below is what tells the
    // two causes apart.
    EXPECT_EQ(alerts.last().message, QStringLiteral("Scanner type not supportet !"));
    EXPECT_TRUE(
        consoleLines().contains(QStringLiteral("Window descriptor of 69 bytes at target 0 not supported")));
}
