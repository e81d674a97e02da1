// The commands of the emulated AGFA-family scanners as a driver of the family sends them: the
// inquiry record, the window, the mode pages, the accessory byte and the scan flags, accepted or
// refused with the sense such a scanner gives.

#include "AgfaFixture.h"

#include <QByteArray>
#include <array>
#include <vector>

namespace agfa {
namespace {

class AgfaCommandTest : public AgfaTest {};

QByteArray inquiry(AgfaProbe& p, int length = 96)
{
    QByteArray data(length, '\0');
    EXPECT_EQ(p.inquiryBytes(data.data(), length), length);
    return data;
}

TEST_F(AgfaCommandTest, InquiryRecordOfEachModel)
{
    ASSERT_TRUE(useBus("agfa-scan.plist"));
    const struct {
        int target;
        const char* head;         // bytes 0-4
        const char* product;      // bytes 16-35
        const char* vendorString; // bytes 36-55
        const char* capabilities; // bytes 56-75, hex
    } cases[] = {
        {arcus, "062113025b", "ARCUS II        1.04", "ARCUS II 600 DPI    ",
         "034f0c4100df12400103630000c5000100000003"},
        {lt, "062011025b", "ARCUS II LT     1.01", "ARCUS II LT 600 DPI ",
         "030f0c4104bd11000001210000000000000e0000"},
        {orbis, "061010025b", "ORBIS 400       2.00", "ORBIS 400 GRAY      ",
         "0207054101770400000001000000000000000000"},
        // The adapter on: the bed is the 8 x 10 inch area it lights, byte 63 bits 5 and 6.
        {adapterOn, "062113025b", "ARCUS II        1.04", "ARCUS II 600 DPI    ",
         "034f0c4104df12600103630000c5000100000003"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        auto p = probe(c.target);
        const QByteArray data = inquiry(*p);
        EXPECT_EQ(data.left(5).toHex(), QByteArray(c.head));
        EXPECT_EQ(data.mid(8, 8), QByteArray("AGFA    "));
        EXPECT_EQ(data.mid(16, 20), QByteArray(c.product));
        EXPECT_EQ(data.mid(36, 20), QByteArray(c.vendorString));
        EXPECT_EQ(data.mid(56, 20).toHex(), QByteArray(c.capabilities));
        EXPECT_EQ(data.mid(76, 20), QByteArray(20, '\0'));
    }
    // A shorter allocation gets the record's beginning.
    auto p = probe(arcus);
    EXPECT_EQ(inquiry(*p, 36).mid(16, 8), QByteArray("ARCUS II"));
}

TEST_F(AgfaCommandTest, WindowInsideTheBedIsTakenAndAnythingElseRefused)
{
    ASSERT_TRUE(useBus("agfa-scan.plist"));
    auto p = probe(arcus);
    // 1, 2 inches; 4 x 5 inches.
    ASSERT_EQ(p->defineWindow(windowInches(1.0, 2.0, 4.0, 5.0)), good);
    const AgfaWindow& w = *scanner(arcus)->window();
    EXPECT_EQ(w.left, 600u);
    EXPECT_EQ(w.top, 1200u);
    EXPECT_EQ(w.right, 3000u);
    EXPECT_EQ(w.bottom, 4200u);
    EXPECT_FALSE(w.halftone);
    // The whole 8.5 x 14 inch bed.
    EXPECT_EQ(p->defineWindow(window(0, 0, 5100, 8400)), good);

    const struct {
        const char* what;
        QByteArray block;
        const char* sense;
    } refused[] = {
        {"pixel units", QByteArray::fromHex("000000000000640064"), "0526008b0000"},
        {"reserved flag bit 4", QByteArray::fromHex("180000000000640064"), "0526008c0000"},
        {"right beyond the bed", window(0, 0, 5101, 100), "052600800005"},
        {"right at the left edge", window(100, 0, 100, 100), "052600800005"},
        {"bottom beyond the bed", window(0, 0, 100, 8401), "052600800007"},
        {"bottom above the top", window(0, 200, 100, 100), "052600800007"},
        {"left at the bed's edge", window(5100, 0, 5200, 100), "052600800001"},
        {"eight bytes", window(0, 0, 100, 100).left(8), "051a00"},
        {"ten bytes", window(0, 0, 100, 100) + '\0', "051a00"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(p->defineWindow(c.block), checkCondition);
        EXPECT_EQ(senseText(p->lastSense()), QByteArray(c.sense));
    }
    // A refused window leaves the last one.
    EXPECT_EQ(scanner(arcus)->window()->right, 5100u);
}

TEST_F(AgfaCommandTest, ModePagesAreCheckedAgainstTheModel)
{
    ASSERT_TRUE(useBus("agfa-scan.plist"));
    const struct {
        const char* what;
        int target;
        Mode mode;
        const char* sense; // null: taken
    } cases[] = {
        {"neutral", arcus, {}, nullptr},
        {"1 %", arcus, {.percent = 1}, "052600800001"},
        {"101 %", arcus, {.percent = 101}, "052600800001"},
        {"1 % steps", arcus, {.percent = 33}, nullptr},
        {"exposure 0", arcus, {.exposure = 0}, "052600800002"},
        {"largest exposure", arcus, {.exposure = 15}, nullptr},
        {"exposure 16", arcus, {.exposure = 16}, "052600800002"},
        {"largest contrast", arcus, {.contrast = 13}, nullptr},
        {"contrast 14", arcus, {.contrast = 14}, "052600800003"},
        {"halftone 11", arcus, {.halftone = 11}, nullptr},
        {"halftone 12", arcus, {.halftone = 12}, "052600800004"},
        {"depth 2", arcus, {.depth = 2}, "052600800005"},
        {"shadow above highlight", arcus, {.shadow = 200, .highlight = 100, .midtone = 150}, "052600800006"},
        {"bed length 0", arcus, {.bedLength = 0}, "052600800008"},
        {"bed length beyond the bed", arcus, {.bedLength = 8401}, "052600800008"},
        {"midtone below shadow", arcus, {.shadow = 20, .midtone = 10}, "05260080000a"},
        {"midtone above highlight", arcus, {.highlight = 100, .midtone = 101}, "05260080000a"},
        {"no midtone byte", arcus, {.withMidtone = false}, nullptr},
        // The three-pass model: exposure up to its expanded 14, contrast to 11, no midtone, 8 x 10.
        {"expanded exposure", lt, {.exposure = 14, .bedLength = 6000, .withMidtone = false}, nullptr},
        {"exposure 15", lt, {.exposure = 15, .bedLength = 6000, .withMidtone = false}, "052600800002"},
        {"contrast 12", lt, {.contrast = 12, .bedLength = 6000, .withMidtone = false}, "052600800003"},
        {"midtone byte", lt, {.bedLength = 6000}, "051a00"},
        {"bed length 8400", lt, {.withMidtone = false}, "052600800008"},
        // Resolution in 5 % steps only; no shadow and highlight, so their order does not count.
        {"35 %", orbis, {.percent = 35, .bedLength = 6600, .withMidtone = false}, nullptr},
        {"33 %", orbis, {.percent = 33, .bedLength = 6600, .withMidtone = false}, "052600800001"},
        {"shadow unused",
         orbis,
         {.shadow = 200, .highlight = 10, .bedLength = 6600, .withMidtone = false},
         nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto p = probe(c.target);
        if (!c.sense) {
            EXPECT_EQ(p->modeSelect(modePage(c.mode)), good);
            EXPECT_EQ(scanner(c.target)->modeParameters().resolutionPercent, c.mode.percent);
            continue;
        }
        EXPECT_EQ(p->modeSelect(modePage(c.mode)), checkCondition);
        EXPECT_EQ(senseText(p->lastSense()), QByteArray(c.sense));
    }
    auto p = probe(arcus);
    QByteArray page = modePage({});
    page[0] = char(0x0B);
    EXPECT_EQ(p->modeSelect(page), checkCondition);
    EXPECT_EQ(senseText(p->lastSense()), QByteArray("052600800000"));
    EXPECT_EQ(p->modeSelect(page.left(9)), checkCondition);
    EXPECT_EQ(senseText(p->lastSense()), QByteArray("051a00"));
}

TEST_F(AgfaCommandTest, SecondModePageOrReserveUnit)
{
    ASSERT_TRUE(useBus("agfa-scan.plist"));
    auto p = probe(arcus);
    ASSERT_EQ(p->modeSelectSecond(secondPage(-100)), good);
    EXPECT_EQ(scanner(arcus)->modeParameters().brightness, -100);
    EXPECT_FALSE(scanner(arcus)->isReserved());
    EXPECT_EQ(p->modeSelectSecond(secondPage(-101)), checkCondition);
    EXPECT_EQ(senseText(p->lastSense()), QByteArray("052600800001"));
    QByteArray page = secondPage(10);
    page[3] = 1;
    EXPECT_EQ(p->modeSelectSecond(page), checkCondition);
    EXPECT_EQ(senseText(p->lastSense()), QByteArray("052600800003"));
    EXPECT_EQ(p->modeSelectSecond(secondPage(0).left(9)), checkCondition);
    EXPECT_EQ(senseText(p->lastSense()), QByteArray("051a00"));
    EXPECT_EQ(scanner(arcus)->modeParameters().brightness, -100);

    // Without a list the code is RESERVE UNIT; RELEASE UNIT ends it.
    EXPECT_EQ(p->reserveUnit(), good);
    EXPECT_TRUE(scanner(arcus)->isReserved());
    EXPECT_EQ(p->releaseUnit(), good);
    EXPECT_FALSE(scanner(arcus)->isReserved());

    // A model without the second page takes the code with a list as RESERVE UNIT, and leaves
    // the list.
    auto q = probe(lt);
    EXPECT_EQ(q->modeSelectSecond(secondPage(50)), good);
    EXPECT_TRUE(scanner(lt)->isReserved());
    EXPECT_EQ(scanner(lt)->modeParameters().brightness, 0);
    EXPECT_EQ(q->releaseUnit(), good);
    EXPECT_FALSE(scanner(lt)->isReserved());
}

TEST_F(AgfaCommandTest, AccessoryByteSwitchesTheAdapterAndTheBed)
{
    ASSERT_TRUE(useBus("agfa-scan.plist"));
    auto p = probe(arcus);
    // On: the 8 x 10 inch area the adapter lights, reported in the inquiry.
    ASSERT_EQ(p->setAccessory(0x24), good);
    EXPECT_TRUE(scanner(arcus)->isTransparencyAdapterOn());
    QByteArray data(96, '\0');
    ASSERT_EQ(p->inquiryBytes(data.data(), 96), 96);
    EXPECT_EQ(int(std::uint8_t(data[60])), 4);
    EXPECT_EQ(int(std::uint8_t(data[63])), 0x60);
    EXPECT_EQ(p->defineWindow(window(0, 0, 5100, 100)), checkCondition);
    EXPECT_EQ(senseText(p->lastSense()), QByteArray("052600800005"));
    EXPECT_EQ(p->modeSelect(modePage({.bedLength = 8400})), checkCondition);
    EXPECT_EQ(p->modeSelect(modePage({.bedLength = 6000})), good);
    // Off again; without bit 5 the adapter keeps its state.
    ASSERT_EQ(p->setAccessory(0x20), good);
    EXPECT_FALSE(scanner(arcus)->isTransparencyAdapterOn());
    ASSERT_EQ(p->setAccessory(0x00), good);
    EXPECT_FALSE(scanner(arcus)->isTransparencyAdapterOn());
    ASSERT_EQ(p->inquiryBytes(data.data(), 96), 96);
    EXPECT_EQ(int(std::uint8_t(data[60])), 0);
    EXPECT_EQ(int(std::uint8_t(data[63])), 0x40);

    const struct {
        int target;
        std::uint8_t accessory;
        const char* sense;
    } refused[] = {
        {arcus, 0x04, "052400ca0004"}, // adapter bit without bit 5
        {arcus, 0x01, "052400c80004"}, // no document feeder
        {arcus, 0x40, "052400ce0004"}, // no feeder to deselect
        {arcus, 0x02, "052400c90004"}, // reserved
        {arcus, 0x08, "052400cb0004"}, // reserved
        {arcus, 0x80, "052400cf0004"}, // reserved
        {lt, 0x20, "052400cd0004"},    // no adapter fitted
        {lt, 0x24, "052400cd0004"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(int(c.accessory));
        auto q = probe(c.target);
        EXPECT_EQ(q->setAccessory(c.accessory), checkCondition);
        EXPECT_EQ(senseText(q->lastSense()), QByteArray(c.sense));
    }
    EXPECT_FALSE(scanner(arcus)->isTransparencyAdapterOn());
}

TEST_F(AgfaCommandTest, DocumentFeederIsDeselectedForTheFlatbed)
{
    ASSERT_TRUE(useBus("agfa-scan.plist"));
    auto p = probe(feeder);
    QByteArray data(96, '\0');
    ASSERT_EQ(p->inquiryBytes(data.data(), 96), 96);
    EXPECT_EQ(data.mid(16, 16), QByteArray("ARCUS II ADF    "));
    EXPECT_EQ(int(std::uint8_t(data[59])), 0x45); // can do a feeder
    EXPECT_EQ(int(std::uint8_t(data[63])), 0x17); // takes one, deselectable, fitted, selected
    // Selected and empty, the feeder has nothing to scan.
    ASSERT_EQ(p->defineWindow(window(0, 0, 600, 600)), good);
    EXPECT_EQ(p->scan(grey), checkCondition);
    EXPECT_EQ(senseText(p->lastSense()), QByteArray("023a00"));
    EXPECT_EQ(p->setAccessory(0x41), checkCondition); // select and deselect at once
    EXPECT_EQ(senseText(p->lastSense()), QByteArray("052400ce0004"));
    ASSERT_EQ(p->setAccessory(0x40), good);
    EXPECT_FALSE(scanner(feeder)->isDocumentFeederSelected());
    ASSERT_EQ(p->inquiryBytes(data.data(), 96), 96);
    EXPECT_EQ(int(std::uint8_t(data[63])), 0x07);
    EXPECT_EQ(p->scan(grey), good);
    EXPECT_EQ(p->scan(0), good);
    // Bit 0 selects it again; the adapter bits are refused, none is fitted.
    ASSERT_EQ(p->setAccessory(0x01), good);
    EXPECT_TRUE(scanner(feeder)->isDocumentFeederSelected());
    EXPECT_EQ(p->setAccessory(0x60), checkCondition);
    EXPECT_EQ(senseText(p->lastSense()), QByteArray("052400cd0004"));
}

TEST_F(AgfaCommandTest, ScanFlagsAreCheckedAgainstTheModelAndTheWindow)
{
    ASSERT_TRUE(useBus("agfa-scan.plist"));
    const struct {
        const char* what;
        int target;
        bool halftone;
        std::uint8_t flags;
        const char* sense;
    } cases[] = {
        {"reserved bit 1", arcus, false, 0x03, "052400c90004"},
        {"reserved bit 2", arcus, false, 0x05, "052400ca0004"},
        {"colour of one bit", arcus, false, start | colour, "052400cd0004"},
        {"three-pass plane on a one-pass scanner", arcus, false, plane(1), "052400cc0004"},
        {"plane without colour", arcus, false, grey | 0x08, "052400cc0004"},
        {"halftone window in grey", arcus, true, grey, "052400ce0004"},
        {"one-pass colour on a three-pass scanner", lt, false, onePass, "052400cc0004"},
        {"expanded resolution without it", lt, false, grey | expanded, "052400cf0004"},
        {"colour on a grey scanner", orbis, false, onePass, "052400cd0004"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto p = probe(c.target);
        ASSERT_EQ(p->defineWindow(window(0, 0, 600, 600, c.halftone)), good);
        EXPECT_EQ(p->scan(c.flags), checkCondition);
        EXPECT_EQ(senseText(p->lastSense()), QByteArray(c.sense));
        EXPECT_EQ(scanner(c.target)->scanJob(), nullptr);
    }
    // What each model takes.
    const struct {
        int target;
        std::uint8_t flags;
    } taken[] = {{arcus, start}, {arcus, grey},  {arcus, onePass}, {arcus, grey | expanded},
                 {lt, plane(1)}, {lt, plane(3)}, {orbis, grey},    {orbis, start}};
    for (const auto& c : taken) {
        SCOPED_TRACE(testing::Message() << c.target << " " << int(c.flags));
        auto p = probe(c.target);
        ASSERT_EQ(p->defineWindow(window(0, 0, 600, 600)), good);
        // The three-pass model answers BUSY while its carriage returns from the last pass.
        int result = busy;
        for (int i = 0; i < 3 && result == busy; ++i)
            result = p->scan(c.flags);
        EXPECT_EQ(result, good);
        EXPECT_EQ(p->scan(0), good); // stop
    }
}

TEST_F(AgfaCommandTest, CommandsOutOfOrderAreSequenceErrors)
{
    ASSERT_TRUE(useBus("agfa-scan.plist"));
    auto p = probe(arcus);
    char buffer[64] = {};
    EXPECT_EQ(p->scan(grey), checkCondition); // no window
    EXPECT_EQ(senseText(p->lastSense()), QByteArray("052c00"));
    EXPECT_EQ(p->read(buffer, 1, 64), -checkCondition);
    EXPECT_EQ(senseText(p->lastSense()), QByteArray("052c00"));
    EXPECT_EQ(p->status().result, checkCondition);
    EXPECT_EQ(senseText(p->lastSense()), QByteArray("052c00"));

    ASSERT_EQ(p->defineWindow(window(0, 0, 600, 600)), good);
    ASSERT_EQ(p->scan(grey), good);
    // A pass with data: no new window, mode, accessory or start.
    EXPECT_EQ(p->defineWindow(window(0, 0, 600, 600)), checkCondition);
    EXPECT_EQ(senseText(p->lastSense()), QByteArray("052c00"));
    EXPECT_EQ(p->modeSelect(modePage({})), checkCondition);
    EXPECT_EQ(p->setAccessory(0x24), checkCondition);
    EXPECT_EQ(p->scan(grey), checkCondition);
    EXPECT_EQ(senseText(p->lastSense()), QByteArray("052c00"));
    // Stop ends the pass.
    EXPECT_EQ(p->scan(grey & ~start), good);
    EXPECT_EQ(p->defineWindow(window(0, 0, 600, 600)), good);
}

TEST_F(AgfaCommandTest, BufferStatusGivesThePassThenTheLinesReady)
{
    ASSERT_TRUE(useBus("agfa-scan.plist"));
    auto p = probe(warming);
    ASSERT_EQ(p->defineWindow(windowInches(1.0, 1.0, 1.0, 0.5)), good);
    ASSERT_EQ(p->modeSelect(modePage({.percent = 50})), good); // 300 dpi: 300 x 150
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(p->testUnitReady(), checkCondition); // the lamp
    ASSERT_EQ(p->scan(grey), good);
    AgfaProbe::Status s = p->status();
    EXPECT_EQ(s.result, good);
    EXPECT_EQ(s.bytesPerLine, 300);
    EXPECT_EQ(s.lines, 150);
    // Then ten lines more with every poll.
    EXPECT_EQ(p->status().lines, 10);
    EXPECT_EQ(p->status().lines, 20);
    QByteArray data(25 * 300, '\0');
    ASSERT_EQ(p->read(data.data(), 15, 15 * 300), 15 * 300);
    EXPECT_EQ(p->status().lines, 15);
    // A short allocation gets the status's beginning.
    std::uint8_t b[6] = {};
    EXPECT_EQ(p->bufferStatus(b, 3), good);
    EXPECT_EQ(b[1] << 8 | b[2], 300);
    EXPECT_EQ(b[4], 0);

    // One-pass colour: bytes of one colour line, lines of the image.
    auto q = probe(arcus);
    ASSERT_EQ(q->defineWindow(windowInches(0.0, 0.0, 2.0, 1.0)), good);
    ASSERT_EQ(q->modeSelect(modePage({.percent = 25})), good); // 150 dpi: 300 x 150
    ASSERT_EQ(q->scan(onePass), good);
    s = q->status();
    EXPECT_EQ(s.bytesPerLine, 302);
    EXPECT_EQ(s.lines, 150);
    // Line art: whole bytes, the last one padded.
    ASSERT_EQ(q->scan(0), good);
    ASSERT_EQ(q->defineWindow(window(0, 0, 100, 100)), good); // 50 x 50 at 300 dpi
    ASSERT_EQ(q->modeSelect(modePage({.percent = 50})), good);
    ASSERT_EQ(q->scan(start), good);
    s = q->status();
    EXPECT_EQ(s.bytesPerLine, 7);
    EXPECT_EQ(s.lines, 50);
}

TEST_F(AgfaCommandTest, ReadPastTheEndEndsWithEndOfMedium)
{
    ASSERT_TRUE(useBus("agfa-scan.plist"));
    auto p = probe(arcus);
    ASSERT_EQ(p->defineWindow(window(0, 0, 120, 120)), good);
    ASSERT_EQ(p->modeSelect(modePage({.percent = 50})), good); // 60 x 60 grey
    ASSERT_EQ(p->scan(grey), good);
    QByteArray data(70 * 60, '\0');
    ASSERT_EQ(p->read(data.data(), 50, 50 * 60), 50 * 60);
    // Twenty lines asked, ten left: the ten, then NO SENSE with VALID, EOM, ILI, ten missing.
    EXPECT_EQ(p->read(data.data(), 20, 20 * 60), -checkCondition);
    const QByteArray sense = p->lastSense();
    EXPECT_EQ(sense.left(7).toHex(), QByteArray("f000600000000a"));
    EXPECT_EQ(scanner(arcus)->scanJob()->bytesLeft(), 0u);
    // A READ of no lines moves nothing.
    EXPECT_EQ(p->read(data.data(), 0, 60), 0);
}

} // namespace
} // namespace agfa
