// The start-up with SANE's test devices beside an emulated SCSI scanner: both kinds offered in
// the selection panel, the chosen SANE device opened and remembered, and a single SANE device
// taken without asking.

#include "SaneTestBackend.h"

#include "app/mainwindow/MainWindowController.h"
#include "app/output/OutputControl.h"
#include "app/output/RepOutputControl.h"
#include "app/prefs/MultiDocController.h"
#include "app/scanner/GeneralScanController.h"
#include "app/shell/AppController.h"
#include "platform/app/AlertScript.h"
#include "platform/app/Application.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/image/BitmapImageRep.h"
#include "tests/shell/StartupFixture.h"

#include <QCoreApplication>
#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QMainWindow>
#include <QSpinBox>
#include <QVariant>
#include <gtest/gtest.h>

namespace {

// Starts the whole application against SANE test devices and an emulated SCSI bus, then checks
// what the selection panel was offered, which scanner opened and what the multi-page scans
// produced. The base fixture is set up first, then the bundles are installed, and each test picks
// its bus before launching a controller. Test and selection panel talk through dynamic properties
// on qApp: the answer is set before the launch, and the offered list and preselection are read
// after it. Saved defaults carry the choice from one start to the next.
class SaneStartupTest : public StartupFixture {
protected:
    void SetUp() override
    {
        // A fatal assertion here keeps the test body from running, so the tests can rely on the
        // backend and both bundles.
        StartupFixture::SetUp();
        ASSERT_TRUE(backend.isValid());
        ASSERT_TRUE(installBuiltBundle(QStringLiteral("SaneBridge")));
        ASSERT_TRUE(installBuiltBundle(QStringLiteral("Krenn")));
    }
    // A property that was never set converts to an empty list, so a panel that did not run fails
    // the size check instead of crashing at an index.
    static QStringList offered() { return qApp->property("targetpickVendors").toStringList(); }

    SaneTestBackend backend;
};

} // namespace

TEST_F(SaneStartupTest, SaneDevicesAreOfferedBesideTheScsiScannerAndTheChoiceIsRemembered)
{
    ASSERT_TRUE(useBus(QStringLiteral("umax-at-3.plist")));
    ASSERT_TRUE(installBundles({QStringLiteral("Targetpick")}));
    AlertScript alerts;
    {
        // The answer is an index into the offered list and must be set before launch, which
        // already makes the choice. SANE entries start at 7, so 8 is test:1.
        qApp->setProperty("targetpickAnswer", 8); // the second SANE device
        AppController controller(0);
        launch(controller);
        const QStringList vendors = offered();
        ASSERT_EQ(vendors.size(), 9);
        EXPECT_EQ(vendors.at(3), QStringLiteral("UMAX"));
        // An entry is the finder's label and the device's place, joined by a tab.
        EXPECT_EQ(vendors.at(7), QStringLiteral("Noname frontend-tester\ttest:0"));
        EXPECT_EQ(vendors.at(8), QStringLiteral("Noname frontend-tester\ttest:1"));
        // Nothing remembered yet: the SCSI scanner is preselected, as without SANE.
        EXPECT_EQ(qApp->property("targetpickPreselected").toInt(), 3);

        GeneralScanController* scanner = controller.scanController();
        ASSERT_NE(scanner, nullptr);
        EXPECT_EQ(scanner->vendorName(), QStringLiteral("Noname"));
        EXPECT_EQ(controller.uniqueScannerName(), QStringLiteral("frontend-tester (test:1)"));
        ASSERT_NE(controller.mainWindow(), nullptr);
        EXPECT_EQ(controller.mainWindow()->windowTitle(),
                  QStringLiteral("Noname - frontend-tester (test:1) through SANE"));
        // The device name is stored, not the list index; the second start finds index 8 again from
        // it.
        EXPECT_EQ(UserDefaults::standardUserDefaults().stringForKey(AppController::scannerDeviceKey),
                  QStringLiteral("test:1"));
        QRectF area(0.0, 0.0, 0.5, 0.5);
        scanner->setScanWindowRect(area);
        scanner->setResolution(30);
        EXPECT_TRUE(scanner->scan());
        controller.doTerminate();
        // The next block builds a second controller in the same process, so the shared application
        // must first let go of this one and be reset.
        Application::shared()->setDelegate(nullptr);
        Application::resetSharedForTesting();
    }
    {
        // The next start preselects it; choosing the SCSI scanner then forgets it.
        qApp->setProperty("targetpickAnswer", 3);
        AppController controller(0);
        launch(controller);
        EXPECT_EQ(qApp->property("targetpickPreselected").toInt(), 8);
        ASSERT_NE(controller.scanController(), nullptr);
        // For the SCSI scanner the list index and the target are the same number, 3.
        EXPECT_EQ(controller.scanController()->target(), 3);
        EXPECT_EQ(controller.scanController()->vendorName(), QStringLiteral("UMAX"));
        EXPECT_TRUE(UserDefaults::standardUserDefaults().stringForKey(AppController::scannerDeviceKey).isEmpty());
        controller.doTerminate();
    }
    EXPECT_EQ(alerts.count(), 0);
}

TEST_F(SaneStartupTest, ASingleSaneDeviceIsUsedWithoutAsking)
{
    // Takes the place of the fixture's two devices with a single one, test:0, before the launch
    // looks for scanners.
    SaneTestBackend one(1);
    ASSERT_TRUE(useBus(QStringLiteral("no-scanner.plist")));
    ASSERT_TRUE(installBundles({QStringLiteral("Targetpick")}));
    AlertScript alerts;
    AppController controller(0);
    launch(controller);
    // The panel's bundle is installed, so a missing vendors list shows that the panel was passed
    // over, not that it was unavailable.
    EXPECT_FALSE(qApp->property("targetpickVendors").isValid());
    ASSERT_NE(controller.scanController(), nullptr);
    EXPECT_EQ(controller.uniqueScannerName(), QStringLiteral("frontend-tester (test:0)"));
    EXPECT_EQ(alerts.count(), 0); // no "No Scanner Found, Retry ?"
    controller.doTerminate();
}

// The multi-page settings with the test device's feeder (ten sheets): a batch of three into one
// image, three pages one by one into three, then a batch of twenty that ends when the feeder is
// empty with the four sheets left, told and kept.
TEST_F(SaneStartupTest, TheMultiPageSettingsScanFromTheFeederUntilItIsEmpty)
{
    SaneTestBackend one(1);
    ASSERT_TRUE(useBus(QStringLiteral("no-scanner.plist")));
    // Answers each alert with the default button, so the one raised by the last run does not hold
    // up the test.
    AlertScript alerts([](const AlertRecord&) { return int(AlertDefaultReturn); });
    AppController controller(0);
    launch(controller);
    GeneralScanController* scanner = controller.scanController();
    ASSERT_NE(scanner, nullptr);
    ASSERT_TRUE(scanner->hasADF());
    MainWindowController* window = controller.mainWindowController();
    MultiDocController* multiDoc = controller.multiDocController();
    ASSERT_TRUE(window && multiDoc);
    QRectF area(0.0, 0.0, 0.5, 0.5);
    window->scanWindowRectChanged(area);
    window->resolutionChanged(30);

    multiDoc->makeKeyAndOrderFront(nullptr);
    multiDoc->multiDocRadio()->button(MultiDocController::FeederSeveralPages)->click();
    const auto run = [&](int pages, bool batch) {
        multiDoc->pagesTextField()->setValue(pages);
        // A click toggles the switch, so it is clicked only when its state differs from the one
        // wanted.
        if (multiDoc->switchBatchMode()->isChecked() != batch)
            multiDoc->switchBatchMode()->click();
        window->scan(nullptr);
    };
    const auto pagesOf = [&](int n) {
        const QList<OutputControl*> images = controller.outputController()->imageList();
        // A missing image gives -1, which fails the comparison without reading past the list.
        return n < images.size() ? images.at(n)->theImage()->pageCount() : -1;
    };

    run(3, true);
    EXPECT_EQ(alerts.count(), 0);
    ASSERT_EQ(controller.outputController()->imageList().size(), 1);
    EXPECT_EQ(pagesOf(0), 3);

    run(3, false);
    EXPECT_EQ(alerts.count(), 0);
    // Without batch mode each page becomes its own image: 1 + 3 = 4, and index 3 is the last of
    // them.
    ASSERT_EQ(controller.outputController()->imageList().size(), 4);
    EXPECT_EQ(pagesOf(3), 1);

    run(20, true);
    ASSERT_EQ(alerts.count(), 1);
    // The first two runs took 3 + 3 of the ten sheets, so 4 remain for the 20 asked for.
    EXPECT_EQ(alerts.last().message, QStringLiteral("The document feeder is empty: 4 of 20 pages were scanned."));
    ASSERT_EQ(controller.outputController()->imageList().size(), 5);
    EXPECT_EQ(pagesOf(4), 4);
    controller.doTerminate();
}
