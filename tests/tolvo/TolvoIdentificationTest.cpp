// Identification: which scanners the driver takes, the name it keeps, resolutions, modes and the
// bed with and without the transparency adapter.

#include "tests/tolvo/TolvoBusTest.h"

#include <QSizeF>

namespace {

// Reaches an operation by its name through the meta-object. The direct connection runs it before
// the call returns, so value is filled by then. If the call fails, the expectation reports it and
// value stays a default QSizeF, -1 by -1, which matches no size asked for here.
QSizeF sizeOf(QObject* object, const char* operation)
{
    QSizeF value;
    EXPECT_TRUE(QMetaObject::invokeMethod(object, operation, Qt::DirectConnection, Q_RETURN_ARG(QSizeF, value)));
    return value;
}

std::vector<int> modeCodes(GeneralScanController& c)
{
    std::vector<int> codes;
    // maxScanMode() is the last mode's index and not a count, so the loop includes it: the four
    // codes of the ARCUS II come from indices 0 to 3.
    for (int mode = 0; mode <= c.maxScanMode(); ++mode)
        codes.push_back(c.scanModeCodeFor(mode));
    return codes;
}

} // namespace

TEST_F(TolvoBusTest, TakesTheArcusIIAndKeepsItsWholeProductName)
{
    ASSERT_TRUE(useDevices({agfa(5, QStringLiteral("ARCUS II"))}));
    std::unique_ptr<GeneralScanController> scanner = controller(5);
    ASSERT_NE(scanner, nullptr);
    EXPECT_EQ(scanner->vendorName(), QStringLiteral("AGFA"));
    // The product name fills a field of 16 characters: the 8 of "ARCUS II" and 8 blanks. The
    // comparison counts the blanks, so a trimmed name fails here although the title below has to
    // be trimmed.
    EXPECT_EQ(scanner->scannerName(), QStringLiteral("ARCUS II        ")) << "the eight blanks stay";
    EXPECT_EQ(scanner->getVendorNameAtTarget(), QStringLiteral("AGFA - ARCUS II at SCSI Target 5")) << "no padding in titles";
    EXPECT_EQ(scanner->minResolution(), 12);
    EXPECT_EQ(scanner->maxResolution(), 1200) << "expanded resolution";
    EXPECT_EQ(modeCodes(*scanner), (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(scanner->scanModeNames(),
              (QStringList{QStringLiteral("Line Art"), QStringLiteral("Halftone"), QStringLiteral("Grayscale"),
                           QStringLiteral("Color")}));
    EXPECT_EQ(scanner->resolution(), 72);
    EXPECT_EQ(scanner->scanMode(), 0);
    // Before anything is set, the scan window covers the whole bed from its top left corner.
    EXPECT_EQ(scanner->scanWindowRect(), QRectF(QPointF(0, 0), scanner->getMaxScanSize()));
    EXPECT_EQ(alerts.count(), 0);
    // The whole record, then readiness.
    const QList<CommandTap::Command> commands = tap()->commands();
    // Stops the test before the list is indexed. Two commands are the least that lets the first
    // and the last be different ones.
    ASSERT_GE(commands.size(), 2);
    // INQUIRY with 0x60 in its length byte, which asks for all 96 bytes at once. The length
    // checked next is the same number seen as the transfer size.
    EXPECT_EQ(commands[0].cdb, QByteArray::fromHex("120000006000"));
    EXPECT_EQ(commands[0].length, 96u);
    // Six zero bytes are TEST UNIT READY.
    EXPECT_EQ(commands.last().cdb, QByteArray::fromHex("000000000000"));
}

TEST_F(TolvoBusTest, RefusesOtherVendorsAndOtherModels)
{
    // Each record is wrong in one way: an unknown product, a vendor one letter short of AGFA, and
    // a product one letter short of ARCUS II. The last two show that the beginning of an accepted
    // name is not enough.
    ASSERT_TRUE(useDevices({agfa(1, QStringLiteral("ORBIS 400")),
                            agfa(2, QStringLiteral("ARCUS II"), {{QStringLiteral("Vendor"), QStringLiteral("AGF")}}),
                            agfa(3, QStringLiteral("ARCUS II"), {{QStringLiteral("Product"), QStringLiteral("ARCUS I")}})}));
    // The texts are compared letter for letter, so rewording an alert in the driver means changing
    // this table too. The vendor message names the target, the type message does not.
    const struct {
        int target;
        const char* message;
    } cases[] = {
        {1, "Scanner type not supportet !"},
        {2, "Scanner vendor at target 2 not supportet !"},
        {3, "Scanner type not supportet !"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        // The alert record is shared by all the cases. Without clearing it, the count of one would
        // hold for the first target alone.
        alerts.clear();
        EXPECT_FALSE(accepts(c.target));
        ASSERT_EQ(alerts.count(), 1);
        EXPECT_EQ(alerts.last().title, QStringLiteral("Error"));
        EXPECT_EQ(alerts.last().message, QLatin1String(c.message));
    }
    // Nothing answers at target 6: only the console says so.
    alerts.clear();
    EXPECT_FALSE(accepts(6));
    EXPECT_EQ(alerts.count(), 0);
    EXPECT_TRUE(consoleHas(QStringLiteral("Can't access target 6")));
}

// The three-pass model: 600 dpi at most, 12 at least.
TEST_F(TolvoBusTest, ResolutionRangeWithoutExpandedResolution)
{
    // This model shares the lower limit of 12 dpi with the ARCUS II, but its upper limit is half
    // as high.
    ASSERT_TRUE(useDevices({agfa(0, QStringLiteral("ARCUS II LT"))}));
    std::unique_ptr<GeneralScanController> scanner = controller(0);
    ASSERT_NE(scanner, nullptr);
    EXPECT_EQ(scanner->minResolution(), 12);
    EXPECT_EQ(scanner->maxResolution(), 600);
    EXPECT_EQ(scanner->getMaxScanSize(), QSizeF(8, 10)) << "bed size code 4";
}

TEST_F(TolvoBusTest, ResolutionsSnapToWholePercentSteps)
{
    ASSERT_TRUE(useDevices({agfa(0, QStringLiteral("ARCUS II")), agfa(1, QStringLiteral("ARCUS II LT"))}));
    std::unique_ptr<GeneralScanController> expanded = controller(0);
    std::unique_ptr<GeneralScanController> plain = controller(1);
    // The table below borrows plain pointers from these two owners, so both must exist before it
    // is built and must outlive the loop.
    ASSERT_TRUE(expanded && plain);
    // One percent is 6 dpi on the 600 dpi model and 12 dpi on the expanded one. Asked for 303, the
    // plain model stands at 50.5 %, and the half goes up to 51 %, which is 306; 301 falls back to
    // 300. On the expanded model 1000 is 83.3 % and becomes 83 %, 996. Requests outside the range
    // end at its limits: 5 gives 12 and 1210 gives 1200.
    const struct {
        GeneralScanController* scanner;
        int asked;
        int got;
    } cases[] = {
        {plain.get(), 301, 300},   {plain.get(), 303, 306},   {plain.get(), 600, 600}, {plain.get(), 5, 12},
        {plain.get(), 1000, 600},  {expanded.get(), 1000, 996}, {expanded.get(), 605, 600},
        {expanded.get(), 606, 612}, {expanded.get(), 1210, 1200}, {expanded.get(), 300, 300},
    };
    for (const auto& c : cases) {
        c.scanner->setResolution(c.asked);
        EXPECT_EQ(c.scanner->resolution(), c.got) << c.asked;
    }
}

// The bed is measured in both adapter states; the adapter is left the other way round.
TEST_F(TolvoBusTest, MeasuresTheBedWithAndWithoutTheAdapter)
{
    const QString yes = QStringLiteral("YES");
    const QString no = QStringLiteral("NO");
    ASSERT_TRUE(useDevices({agfa(0, QStringLiteral("ARCUS II"), {{QStringLiteral("TransparencyAdapter"), yes},
                                                                 {QStringLiteral("TransparencyAdapterOn"), yes}}),
                            agfa(1, QStringLiteral("ARCUS II"), {{QStringLiteral("TransparencyAdapter"), yes},
                                                                 {QStringLiteral("TransparencyAdapterOn"), no}}),
                            agfa(2, QStringLiteral("ARCUS II"))}));
    // The two commands differ in one bit of their fifth byte. The adapter that starts switched on
    // is sent 0x20 and the one that starts off 0x24, so the driver has to ask for the opposite of
    // the state it found.
    const struct {
        int target;
        const char* accessory; // the accessory command sent, or none
    } cases[] = {{0, "100000002000"}, {1, "100000002400"}, {2, nullptr}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        // Cleared before the controller is made, because the commands counted below are those sent
        // while it is being set up.
        tap()->clear();
        std::unique_ptr<GeneralScanController> scanner = controller(c.target);
        ASSERT_NE(scanner, nullptr);
        EXPECT_EQ(sizeOf(scanner.get(), "normalScanSizeValue"), QSizeF(8.5, 14));
        EXPECT_EQ(scanner->getMaxScanSize(), QSizeF(8.5, 14)) << "the flatbed";
        const QList<CommandTap::Command> accessory = tap()->commandsWith(0x10);
        // With no adapter fitted, both sizes are the flatbed's and no accessory command may go
        // out.
        if (!c.accessory) {
            EXPECT_EQ(sizeOf(scanner.get(), "accessoryScanSizeValue"), QSizeF(8.5, 14));
            EXPECT_TRUE(accessory.isEmpty());
            continue;
        }
        EXPECT_EQ(sizeOf(scanner.get(), "accessoryScanSizeValue"), QSizeF(8, 10));
        ASSERT_EQ(accessory.size(), 1);
        EXPECT_EQ(accessory[0].cdb, QByteArray::fromHex(c.accessory));
        EXPECT_EQ(tap()->commandsWith(0x12).size(), 2) << "the record again in the other state";
        EXPECT_EQ(alerts.count(), 0);
        // The result of this call is not checked. If it did not take effect, the size would still
        // be 8.5 by 14 and the next expectation would fail.
        QMetaObject::invokeMethod(scanner.get(), "setTransAdapt", Qt::DirectConnection, Q_ARG(bool, true));
        EXPECT_EQ(scanner->getMaxScanSize(), QSizeF(8, 10));
        // The window was never set here, so it still had the full flatbed size. Switching to the
        // smaller bed has to shrink it as well.
        EXPECT_EQ(scanner->scanWindowRect().size(), QSizeF(8, 10)) << "the area stays on the bed";
    }
}
