// The scanner controller base as drivers and the main window use it: starting values, the scan
// window clamping, resolution snapping, mode clamping with the option panel, the option panel
// forwarding and the order in which the controller lets go of its parts.

#include "ControllerBusTest.h"
#include "RecordingOptionController.h"
#include "app/foundation/SettingTable.h"
#include "platform/app/AlertScript.h"
#include "platform/app/Application.h"

#include <QWidget>
#include <map>

namespace {

class GeneralScanControllerTest : public ControllerBusTest {};

TEST_F(GeneralScanControllerTest, InitForTargetGivesTheNeutralController)
{
    // The base class is used directly, without driver(): target 42 is outside the targets 1 to 6
    // that DriverBus names, and initForTarget() accepts it all the same.
    GeneralScanController controller;
    ASSERT_TRUE(controller.initForTarget(42));

    EXPECT_EQ(controller.target(), 42);
    EXPECT_EQ(controller.minResolution(), 0);
    EXPECT_EQ(controller.maxResolution(), 0);
    EXPECT_EQ(controller.resolution(), 72);
    EXPECT_EQ(controller.scanMode(), 0);
    // Index of the last mode, so -1 while there are no modes. setScanMode() must not take that
    // bound as a result: 3 ends at 0 further down.
    EXPECT_EQ(controller.maxScanMode(), -1);
    EXPECT_TRUE(controller.scanModeNames().isEmpty());
    EXPECT_EQ(controller.getMaxScanSize(), QSizeF(1.0, 1.0));
    EXPECT_EQ(controller.scanWindowRect(), QRectF(0.0, 0.0, 1.0, 1.0));
    EXPECT_NE(controller.theBarController(), nullptr);
    EXPECT_EQ(controller.vendorName(), QStringLiteral("General"));
    EXPECT_EQ(controller.scannerName(), QString());
    EXPECT_EQ(controller.getVendorNameAtTarget(), QStringLiteral("General -  at SCSI Target 42"));

    EXPECT_EQ(controller.bitsPerPixel(), 0);
    EXPECT_TRUE(controller.allowsCustomResolution());
    EXPECT_FALSE(controller.resolutionValues().has_value());
    EXPECT_TRUE(controller.presetScannerType(QStringLiteral("anything")));
    EXPECT_TRUE(controller.setParameter());
    EXPECT_EQ(controller.scan(), nullptr);
    EXPECT_EQ(controller.scanPageNotLast(), nullptr);

    EXPECT_FALSE(controller.hasADF());
    EXPECT_FALSE(controller.canADFDoLoad());
    EXPECT_FALSE(controller.canADFDoUnload());
    // The setting is accepted although hasADF() is false, so its answer cannot be used to find out
    // whether there is an ADF.
    EXPECT_TRUE(controller.setUseADFForce(true, false));
    EXPECT_FALSE(controller.unloadADFDocument());
    EXPECT_FALSE(controller.changeADFDocument());

    // No option controller: nothing to forward, and the mode is still clamped.
    SettingTable table;
    EXPECT_EQ(controller.optionContentView(), nullptr);
    EXPECT_FALSE(controller.loadOptionSettingsFrom(table));
    EXPECT_FALSE(controller.writeOptionSettingsTo(table));
    EXPECT_TRUE(table.dictionary().isEmpty());
    controller.setScanMode(3);
    EXPECT_EQ(controller.scanMode(), 0);
}

TEST_F(GeneralScanControllerTest, TitleNamesVendorScannerAndTarget)
{
    auto controller = driver(DriverBus::fixedResolutions);
    EXPECT_EQ(controller->getVendorNameAtTarget(), QStringLiteral("PICTEST - FIXED 600 at SCSI Target 1"));
}

struct RectCase {
    const char* name;
    QRectF given;
    QRectF expected; // in float arithmetic
};

TEST_F(GeneralScanControllerTest, ScanWindowRectIsClampedToTheBedInPlace)
{
    // Kept as float so that expected values such as W - 2.0f are rounded in single precision
    // before QRectF widens them to double.
    constexpr float W = TestScanController::bedWidth;
    constexpr float H = TestScanController::bedHeight;
    const QRectF wholeBed(0.0, 0.0, W, H);
    // Each case has an origin, then a size. An origin at or beyond the right or bottom edge gives
    // the whole bed; otherwise only the size is cut: on a bed 8.5 wide, x 2 with width 10 leaves
    // 6.5, and x -1 with width 20 leaves 9.5, because the far edge stays at 8.5. Negative origins
    // and sizes pass through.
    const RectCase cases[] = {
        {"inside stays", {1.0, 2.0, 3.0, 4.0}, {1.0, 2.0, 3.0, 4.0}},
        {"too large is cut at the far edges", {2.0, 3.0, 10.0, 20.0}, {2.0, 3.0, W - 2.0f, H - 3.0f}},
        {"only too wide", {2.0, 3.0, 10.0, 1.0}, {2.0, 3.0, W - 2.0f, 1.0}},
        {"only too high", {2.0, 3.0, 1.0, 20.0}, {2.0, 3.0, 1.0, H - 3.0f}},
        {"exactly the bed", {0.0, 0.0, W, H}, wholeBed},
        // 0.04f + 8.46f is 8.5f in float but more than 8.5 in double: the width stays.
        {"reaches the edge in float", {0.04f, 0.0, 8.46f, 1.0}, {0.04f, 0.0, 8.46f, 1.0}},
        {"more than the bed", {0.0, 0.0, 100.0, 100.0}, wholeBed},
        {"origin right of the bed", {9.0, 1.0, 2.0, 2.0}, wholeBed},
        {"origin below the bed", {1.0, 12.0, 1.0, 1.0}, wholeBed},
        {"origin on the right edge", {W, 0.0, 1.0, 1.0}, wholeBed},
        {"origin on the bottom edge", {0.0, H, 0.0, 0.0}, wholeBed},
        {"negative origin is kept", {-1.0, -2.0, 3.0, 4.0}, {-1.0, -2.0, 3.0, 4.0}},
        {"negative origin, too wide", {-1.0, 0.0, 20.0, 1.0}, {-1.0, 0.0, W + 1.0f, 1.0}},
        {"negative size is kept", {1.0, 1.0, -2.0, -3.0}, {1.0, 1.0, -2.0, -3.0}},
    };
    auto controller = driver(DriverBus::fixedResolutions);
    for (const RectCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A copy, because setScanWindowRect() writes the clamped rectangle back into its argument;
        // the caller's rectangle and the stored one must agree.
        QRectF rect = c.given;
        controller->setScanWindowRect(rect);
        EXPECT_EQ(rect, c.expected);
        EXPECT_EQ(controller->scanWindowRect(), c.expected);
    }
}

TEST_F(GeneralScanControllerTest, ClampingUsesSinglePrecisionLikeTheBedSize)
{
    // 11.7 − 3 differs in float and double; the read-back must match the float bed exactly, so that
    // a selection covering the whole bed is recognised as such.
    ASSERT_NE(double(11.7f - 3.0f), 11.7 - 3.0);
    auto controller = driver(DriverBus::fixedResolutions);
    QRectF rect(2.0, 3.0, 10.0, 20.0);
    controller->setScanWindowRect(rect);
    // 8.5 - 2 is exact in binary, so the plain literal will do; the height needs the float
    // expression. Both comparisons are of single doubles and exact, while == on QRectF allows a
    // small tolerance.
    EXPECT_EQ(rect.width(), 6.5);
    EXPECT_EQ(rect.height(), double(11.7f - 3.0f));

    QRectF all(0.0, 0.0, 100.0, 100.0);
    controller->setScanWindowRect(all);
    EXPECT_EQ(all.size(), controller->getMaxScanSize());
    EXPECT_EQ(controller->getMaxScanSize(), QSizeF(8.5f, 11.7f));
}

struct ResolutionCase {
    int target;
    int given;
    int expected;
};

TEST_F(GeneralScanControllerTest, ResolutionIsClampedAndSnapped)
{
    using namespace DriverBus;
    // The value is first brought into the driver's range, then snapped to the nearest list entry,
    // if a list applies. For 75, 150, 300, 600: 112 is 37 from 75 and 38 from 150, so 75 wins; 113
    // turns it round; 225 is 75 from both neighbours and takes the smaller.
    const ResolutionCase cases[] = {
        // 75, 150, 300, 600 only; 75 … 600.
        {fixedResolutions, 225, 150}, // tie: the smaller
        {fixedResolutions, 450, 300}, // tie again
        {fixedResolutions, 226, 300},
        {fixedResolutions, 112, 75},
        {fixedResolutions, 113, 150},
        {fixedResolutions, 75, 75},
        {fixedResolutions, 600, 600},
        {fixedResolutions, 1200, 600},
        {fixedResolutions, 50, 75},
        {fixedResolutions, -5, 75},
        // Any value in 10 … 1200; the list is not used.
        {customResolutions, 225, 225},
        {customResolutions, 5, 10},
        {customResolutions, 5000, 1200},
        // No custom values but no list: nothing to snap to.
        {noResolutionList, 225, 225},
        {noResolutionList, 10, 50},
        {noResolutionList, 601, 600},
    };
    // One driver per target, reused by its cases, so a result must depend only on the value given
    // and not on the resolution set before. The lookup below dereferences the entry: a case with a
    // target not set up by the loop would hit a null pointer.
    std::map<int, std::unique_ptr<TestScanController>> drivers;
    for (const int target : {fixedResolutions, customResolutions, noResolutionList})
        drivers[target] = driver(target);
    for (const ResolutionCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "target " << c.target << ", " << c.given << " dpi");
        TestScanController& controller = *drivers[c.target];
        controller.setResolution(c.given);
        EXPECT_EQ(controller.resolution(), c.expected);
        EXPECT_EQ(controller.resolutionYValue(), c.expected);
    }
}

TEST_F(GeneralScanControllerTest, ClampedResolutionIsNotSnapped)
{
    // A driver whose list does not start at its minimum: a clamped value keeps the bound.
    class SparseList : public TestScanController {
    public:
        // Only the list is replaced; the range stays 75 to 600, and neither bound is in the list.
        std::optional<QList<int>> resolutionValues() const override { return QList<int>{100, 200, 300}; }
    };
    SparseList controller;
    ASSERT_TRUE(controller.initForTarget(DriverBus::fixedResolutions));
    // Out of range, so the bound 75 is final although the nearest entry is 100; 700 likewise ends
    // at 600 rather than 300. 76 is in range and therefore snaps, to 100.
    controller.setResolution(40);
    EXPECT_EQ(controller.resolution(), 75);
    controller.setResolution(700);
    EXPECT_EQ(controller.resolution(), 600);
    controller.setResolution(76);
    EXPECT_EQ(controller.resolution(), 100);
}

TEST_F(GeneralScanControllerTest, ScanModeIsClampedAndItsCodeGoesToTheOptionPanel)
{
    struct ModeCase {
        int given;
        int expected;
        int code;
    };
    // The three modes carry the codes 0, 2 and 5. The index is clamped first and the code belongs
    // to the clamped index, so 3 ends at index 2 and sends 5.
    const ModeCase cases[] = {{-3, 0, 0}, {0, 0, 0}, {1, 1, 2}, {2, 2, 5}, {3, 2, 5}, {100, 2, 5}};
    auto controller = driver(DriverBus::fixedResolutions);
    ASSERT_EQ(controller->maxScanMode(), 2);
    for (const ModeCase& c : cases) {
        SCOPED_TRACE(c.given);
        // Cleared so that the check sees exactly one code per call. It is sent even when the mode
        // does not change: -3 and then 0 both give mode 0, and both send code 0.
        controller->options()->modeCodes.clear();
        controller->setScanMode(c.given);
        EXPECT_EQ(controller->scanMode(), c.expected);
        EXPECT_EQ(controller->options()->modeCodes, QList<int>{c.code});
    }
}

TEST_F(GeneralScanControllerTest, ModesWithoutCodesAreNotSentToTheOptionPanel)
{
    auto controller = driver(DriverBus::fixedResolutions);
    RecordingOptionController* options = controller->options();

    // Three modes but only two codes: the third has nothing to tell.
    controller->setModeTable({"A", "B", "C"}, {7, 8}, 3);
    options->modeCodes.clear();
    controller->setScanMode(2);
    EXPECT_EQ(controller->scanMode(), 2);
    EXPECT_TRUE(options->modeCodes.isEmpty());
    // -1 stands for a mode without a code; it must not reach the panel as if it were one.
    EXPECT_EQ(controller->scanModeCodeFor(2), -1);

    // No modes at all: index 0, nothing told.
    controller->setModeTable({}, {}, 0);
    controller->setScanMode(4);
    EXPECT_EQ(controller->scanMode(), 0);
    EXPECT_TRUE(options->modeCodes.isEmpty());

    // No option controller: the mode is kept all the same.
    controller->setModeTable({"A", "B", "C"}, {0, 2, 5}, 3);
    controller->dropOptionController();
    controller->setScanMode(1);
    EXPECT_EQ(controller->scanMode(), 1);
}

TEST_F(GeneralScanControllerTest, BitsPerPixelForModeLeavesTheModeAlone)
{
    auto controller = driver(DriverBus::fixedResolutions);
    controller->setScanMode(1);
    // setScanMode(1) has just sent a code; with the list emptied here, an empty list at the end
    // shows that the queries did not switch the mode and back.
    controller->options()->modeCodes.clear();

    EXPECT_EQ(controller->bitsPerPixelForMode(0), 1);
    EXPECT_EQ(controller->bitsPerPixelForMode(2), 24);
    EXPECT_EQ(controller->bitsPerPixelForMode(7), 0); // not clamped: the driver sees index 7
    EXPECT_EQ(controller->bitsPerPixelForMode(-1), 0);

    EXPECT_EQ(controller->scanMode(), 1);
    EXPECT_EQ(controller->bitsPerPixel(), 8);
    EXPECT_TRUE(controller->options()->modeCodes.isEmpty());
}

TEST_F(GeneralScanControllerTest, OptionPanelRequestsGoToTheOptionController)
{
    auto controller = driver(DriverBus::fixedResolutions);
    RecordingOptionController* options = controller->options();
    AlertScript alerts;

    QObject sender;
    controller->showOptionPanel(&sender);
    EXPECT_EQ(options->shownBy, QList<QObject*>{&sender});
    EXPECT_EQ(alerts.count(), 0);

    QWidget* view = controller->optionContentView();
    EXPECT_NE(view, nullptr);
    // The view is made on first request and then kept, so asking the option controller directly
    // must give the same widget.
    EXPECT_EQ(view, options->optionContentView());

    SettingTable table;
    // 80 differs from the default 50, and 30 below differs from 80, so neither a skipped load nor
    // a write of an outdated value could pass.
    table.setIntValueForKey(80, QStringLiteral("Threshold"));
    EXPECT_TRUE(controller->loadOptionSettingsFrom(table));
    EXPECT_EQ(options->threshold, 80);
    options->threshold = 30;
    SettingTable written;
    EXPECT_TRUE(controller->writeOptionSettingsTo(written));
    EXPECT_EQ(written.intValueForKey(QStringLiteral("Threshold")), 30);
}

TEST_F(GeneralScanControllerTest, WithoutOptionsTheUserIsTold)
{
    GeneralScanController controller;
    ASSERT_TRUE(controller.initForTarget(3));
    AlertScript alerts({AlertDefaultReturn});
    controller.showOptionPanel(nullptr);
    ASSERT_EQ(alerts.count(), 1);
    EXPECT_EQ(alerts.last().title, Application::processName());
    EXPECT_EQ(alerts.last().message, QStringLiteral("Options for this Scanner type not available !"));
    EXPECT_EQ(alerts.last().defaultButton, QString());
    EXPECT_EQ(alerts.last().alternateButton, QString());
    EXPECT_EQ(alerts.last().otherButton, QString());
    EXPECT_EQ(alerts.unanswered(), 0);
}

TEST_F(GeneralScanControllerTest, UserAbortedScanFollowsTheStopButton)
{
    auto controller = driver(DriverBus::fixedResolutions);
    BarController* bar = controller->theBarController();
    bar->setTitle(QStringLiteral("Scanning"));
    // The answer follows the state of the bar: false after startBar(), true once stop() is called,
    // without a scan taking part.
    bar->startBar();
    EXPECT_FALSE(controller->userAbortedScan());
    bar->stop(nullptr);
    EXPECT_TRUE(controller->userAbortedScan());
    bar->stopBar();
}

TEST_F(GeneralScanControllerTest, TheScsiObjectGoesBeforeTheOptionController)
{
    // Destroys the driver at once, while m_destructions, a member of the fixture, is still alive
    // to take the entries. Both parts append their names as they go, so the list shows the order.
    driver(DriverBus::fixedResolutions).reset();
    EXPECT_EQ(m_destructions, QStringList({QStringLiteral("scsi"), QStringLiteral("options")}));
}

} // namespace
