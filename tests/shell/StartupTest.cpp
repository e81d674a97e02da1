/*
 * Drives the program's start from the search on an emulated bus up to the main window, and checks
 * what the program stores and releases when it ends. A typical test chooses a bus file, copies
 * bundles into Resources, scripts the answers to alerts, builds a controller and then launches it
 * or calls a single step of it. Where alerts are scripted, the script is set up before that call,
 * since the alerts come up inside it. Parameterized suites repeat one such path over tables of
 * buses, panel answers, failures and stored releases.
 */
#include "app/filter/FilterControl.h"
#include "app/mainwindow/MainWindowController.h"
#include "app/output/OutputControl.h"
#include "app/output/RepOutputControl.h"
#include "app/output/RepWindow.h"
#include "app/scanner/GeneralScanController.h"
#include "app/shell/AppController.h"
#include "app/shell/InfoPanelController.h"
#include "platform/app/AlertScript.h"
#include "platform/aspi/AspiLayer.h"
#include "platform/app/Application.h"
#include "platform/bundle/Bundle.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/image/BitmapImageRep.h"
#include "platform/image/ColorSpaceNames.h"
#include "platform/image/Image.h"
#include "platform/notify/NotificationCenter.h"
#include "tests/shell/StartupFixture.h"

#include <QCoreApplication>
#include <QFile>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QTemporaryDir>
#include <QVariant>

namespace {

// Several tests use this text to tell the retry alert from other alerts, so it must match the
// program's wording to the letter.
const QString noScannerMessage = QStringLiteral("No Scanner Found, Retry ?");

class StartupTest : public StartupFixture {};

// ---- The bus search ----

struct SearchCase {
    const char* bus;
    // Bundles to install before the search. An empty list also means that no selection panel is
    // available.
    QStringList bundles;
    // The target expected from the search, or -1 when no scanner can be used; the vendor is then
    // expected to be empty.
    int target;
    const char* vendor;
};

class BusSearchTest : public StartupFixture, public ::testing::WithParamInterface<SearchCase> {};

// Runs the search alone, without a launch, so no driver has to be installed for the scanner it
// finds.
TEST_P(BusSearchTest, ChoosesTheScannerTheTableKnows)
{
    const SearchCase& c = GetParam();
    ASSERT_TRUE(useBus(QString::fromLatin1(c.bus)));
    ASSERT_TRUE(installBundles(c.bundles));
    // Without answers the script still counts, so the check at the end shows that the search asked
    // nothing, even when it found nothing.
    AlertScript alerts;
    AppController controller(0);
    QString vendor;
    // The result comes back in two parts: the target as the return value and the vendor through
    // the first argument. The tests that expect an alert from the search pass true as the last
    // argument.
    EXPECT_EQ(controller.getTargetAndVendorScannerTypesCheckAll(vendor, AppController::driverTable(), false),
              c.target);
    EXPECT_EQ(vendor, QString::fromLatin1(c.vendor));
    EXPECT_EQ(alerts.count(), 0);
}

// The vendor is expected without its padding: the eight characters "UMAX    " on the bus come back
// as "UMAX".
INSTANTIATE_TEST_SUITE_P(Buses, BusSearchTest,
                         ::testing::Values(
                             // device type 6, vendor "UMAX    ": row 2
                             SearchCase{"umax-at-3.plist", {}, 3, "UMAX"},
                             // a disc is no scanner whatever its vendor
                             SearchCase{"agfa-disc.plist", {}, -1, ""},
                             // several scanners and no selection panel: the lowest target
                             SearchCase{"two-scanners.plist", {}, 2, "UMAX"},
                             // the row of XRS is disabled
                             SearchCase{"xrs-processor.plist", {}, -1, ""},
                             SearchCase{"no-scanner.plist", {}, -1, ""}));

struct PickCase {
    // What the test panel replies: a target number, or -1 for a cancelled choice.
    QVariant answer;
    int target;
    const char* vendor;
};

class SelectionPanelTest : public StartupFixture, public ::testing::WithParamInterface<PickCase> {};

// With the selection panel installed, the panel decides between the two scanners instead of the
// rule of the lowest target.
TEST_P(SelectionPanelTest, OffersEveryTargetAndTakesTheChoice)
{
    const PickCase& c = GetParam();
    ASSERT_TRUE(useBus(QStringLiteral("two-scanners.plist")));
    ASSERT_TRUE(installBundles({QStringLiteral("Targetpick")}));
    // The panel is loaded from a bundle and gets nothing from the test directly, so the answer and
    // the list it was offered travel as properties of the application object.
    qApp->setProperty("targetpickAnswer", c.answer);
    AppController controller(0);
    QString vendor;
    EXPECT_EQ(controller.getTargetAndVendorScannerTypesCheckAll(vendor, AppController::driverTable(), false),
              c.target);
    EXPECT_EQ(vendor, QString::fromLatin1(c.vendor));
    // The position in the list is the target: "UMAX" stands at index 2 and "AGFA" at index 5. The
    // empty entries keep the other targets in place, so the list has seven entries for targets 0
    // to 6.
    EXPECT_EQ(qApp->property("targetpickVendors").toStringList(),
              QStringList({"", "", "UMAX", "", "", "AGFA", ""}));
}

// The answer 5 overrules the lowest target, 2. The answer 9 lies outside the seven entries and
// ends like a cancelled choice, with -1 and no vendor.
INSTANTIATE_TEST_SUITE_P(Answers, SelectionPanelTest,
                         ::testing::Values(PickCase{5, 5, "AGFA"}, PickCase{2, 2, "UMAX"},
                                           // cancelled
                                           PickCase{-1, -1, ""},
                                           // a target the panel was not offered
                                           PickCase{9, -1, ""}));

// Every scanner found is named in the console with its host adapter and target.
TEST_F(StartupTest, TheConsoleSaysWhichScannerIsWhere)
{
    ASSERT_TRUE(useBus(QStringLiteral("two-scanners.plist")));
    AppController controller(0);
    QString vendor;
    // No panel is installed, so target 2 wins as the lowest. Both scanners must be logged all the
    // same, including the one not chosen.
    EXPECT_EQ(controller.getTargetAndVendorScannerTypesCheckAll(vendor, AppController::driverTable(), false), 2);
    const QStringList found = logLines(QStringLiteral("SCSI: found the scanner"));
    ASSERT_EQ(found.size(), 2) << qPrintable(log().join('\n'));
    EXPECT_EQ(found.at(0), "SCSI: found the scanner \"UMAX\" \"Astra 1200S\" at host adapter 0 (Emulated SCSI, "
                           "Start-up bus), target 2");
    // Only the beginning and the end of this line are fixed, which leaves the product name between
    // them open.
    EXPECT_TRUE(found.at(1).startsWith("SCSI: found the scanner \"AGFA\"")) << qPrintable(found.at(1));
    EXPECT_TRUE(found.at(1).endsWith("at host adapter 0 (Emulated SCSI, Start-up bus), target 5"))
        << qPrintable(found.at(1));
}

TEST_F(StartupTest, WithoutScsiLayerTheSearchSaysSoAndFindsNothing)
{
    ASSERT_TRUE(useBus(QStringLiteral("no-adapters.plist")));
    // One answer for the one alert expected; the search gets true as its last argument below and
    // so reports the failure to the user.
    AlertScript alerts({AlertDefaultReturn});
    AppController controller(0);
    QString vendor;
    EXPECT_EQ(controller.getTargetAndVendorScannerTypesCheckAll(vendor, AppController::driverTable(), true),
              -1);
    ASSERT_EQ(alerts.count(), 1);
    EXPECT_EQ(alerts.last().title, Application::processName());
    EXPECT_EQ(alerts.last().message, "Can't initialize ASPI-Driver !");
    // Empty names show that the alert was raised without button titles of its own.
    EXPECT_TRUE(alerts.last().defaultButton.isEmpty());
    EXPECT_TRUE(alerts.last().alternateButton.isEmpty());
    // The message says only that the driver failed; the reason, here a bus without an adapter,
    // belongs in the informative text.
    EXPECT_EQ(alerts.last().informativeText, "The SCSI bus has no host adapter.");
}

// A bus file with a mistake: the alert names the file and what is wrong in it, not the console only.
TEST_F(StartupTest, BusFileErrorIsToldInTheAlert)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("bad-bus.plist");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The entry "Colour" is the mistake; the alert has to repeat this word so that the user can
    // find the place in the file.
    file.write("{ Adapters = ( { Name = \"emulated\"; Devices = ( { Target = 2; Type = UmaxScanner; "
               "Colour = blue; } ); } ); }\n");
    file.close();
    // This test goes through the environment variable instead of useBus, because the file has to
    // be read by the program's own choice of a bus for its error to reach the alert.
    qputenv("PICTORIN_SCSI_BUS", QByteArray("emulated:") + path.toUtf8());
    // Drops the present backend, so that the next use of the layer looks at the variable just set.
    AspiLayer::reset();
    AlertScript alerts({AlertDefaultReturn});
    AppController controller(0);
    QString vendor;
    EXPECT_EQ(controller.getTargetAndVendorScannerTypesCheckAll(vendor, AppController::driverTable(), true),
              -1);
    // The variable is removed before the assertions: a failing ASSERT leaves the function at once,
    // and the broken bus would then stay set for later tests.
    qunsetenv("PICTORIN_SCSI_BUS");
    AspiLayer::reset();
    ASSERT_EQ(alerts.count(), 1);
    EXPECT_EQ(alerts.last().message, "Can't initialize ASPI-Driver !");
    EXPECT_TRUE(alerts.last().informativeText.contains(path)) << qPrintable(alerts.last().informativeText);
    EXPECT_TRUE(alerts.last().informativeText.contains("Colour")) << qPrintable(alerts.last().informativeText);
}

// ---- The start-up sequence ----

TEST_F(StartupTest, UmaxScannerLoadsTheKrennDriverForItsTarget)
{
    ASSERT_TRUE(useBus(QStringLiteral("umax-at-3.plist")));
    // Both drivers are present, so the checks on isLoaded show that the bundle was chosen by the
    // scanner's vendor and not by what happens to be installed.
    ASSERT_TRUE(installBundles({"Krenn", "Tolvo"}));
    AlertScript alerts;
    AppController controller(0);
    launch(controller);

    EXPECT_EQ(alerts.count(), 0);
    GeneralScanController* scanner = controller.scanController();
    ASSERT_NE(scanner, nullptr);
    EXPECT_EQ(scanner->target(), 3);
    EXPECT_EQ(scanner->vendorName(), "UMAX");
    EXPECT_TRUE(Bundle::bundleWithPath(resourcesPath() + "/Krenn.bundle")->isLoaded());
    EXPECT_FALSE(Bundle::bundleWithPath(resourcesPath() + "/Tolvo.bundle")->isLoaded());
    EXPECT_EQ(controller.uniqueScannerName(), scanner->scannerName());
    EXPECT_FALSE(controller.uniqueScannerName().isEmpty());

    ASSERT_NE(controller.mainWindowController(), nullptr);
    // The main window must work with the same scan controller that the application controller
    // holds, not with a second one.
    EXPECT_EQ(controller.mainWindowController()->scanController(), scanner);
    EXPECT_NE(controller.outputController(), nullptr);
    ASSERT_NE(controller.mainWindow(), nullptr);
    EXPECT_EQ(controller.mainWindow()->windowTitle(), scanner->getVendorNameAtTarget());
    // The title ends in the target number, here 3, as given by umax-at-3.plist.
    EXPECT_TRUE(controller.mainWindow()->windowTitle().endsWith("3"));
    EXPECT_TRUE(controller.mainWindow()->isVisible());
    // With a minimum time of 0 the start-up panel is already gone when the launch returns.
    EXPECT_EQ(controller.startUpControl(), nullptr);
    EXPECT_EQ(controller.servicesSendTypes(), QStringList({"image/tiff", "text/plain"}));
    EXPECT_FALSE(Application::shared()->hasTerminated());
}

// The minimum time of the start-up panel runs with the event loop: the launch returns, the main
// window is up and painted, the panel stays in front of it until the time is over or it is clicked.
TEST_F(StartupTest, StartupPanelOutlastsTheLaunchWithoutBlockingIt)
{
    ASSERT_TRUE(useBus(QStringLiteral("umax-at-3.plist")));
    ASSERT_TRUE(installBundles({"Krenn"}));
    AlertScript alerts;
    // A minimum time of 60 is still running when the launch returns, so the panel can be examined
    // before it closes by itself.
    AppController controller(60);
    launch(controller);
    ASSERT_NE(controller.mainWindow(), nullptr);
    EXPECT_TRUE(controller.mainWindow()->isVisible());
    InfoPanelController* startup = controller.startUpControl();
    ASSERT_NE(startup, nullptr);
    ASSERT_NE(startup->startupPanel(), nullptr);
    EXPECT_TRUE(startup->startupPanel()->isVisible());
    EXPECT_TRUE(startup->startupPanel()->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    // The launch has already asked the panel to close; the panel is only waiting for its time to
    // be over.
    EXPECT_TRUE(startup->isClosePending());

    // The guarded pointer becomes null when the object is deleted. The check on it below therefore
    // shows a real deletion, not just a pointer cleared in the controller.
    QPointer<InfoPanelController> watched(startup);
    startup->closeStartupPanel();
    // An object given to deleteLater goes only when the event loop delivers the deletion. No loop
    // runs in this test, so the event is delivered by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(controller.startUpControl(), nullptr);
    EXPECT_TRUE(watched.isNull());
    EXPECT_EQ(alerts.count(), 0);
}

// Settings that cannot be written are told once, naming the file and the reason.
TEST_F(StartupTest, UnwritableSettingsAreToldOnce)
{
    ASSERT_TRUE(useBus(QStringLiteral("umax-at-3.plist")));
    ASSERT_TRUE(installBundles({"Krenn"}));
    // Holds one answer more than needed: a second, unwanted alert would be answered and then show
    // up in the count.
    AlertScript alerts({AlertDefaultReturn, AlertDefaultReturn});
    AppController controller(0);
    launch(controller);
    ASSERT_EQ(alerts.count(), 0); // the test's own settings folder can be written

    QTemporaryDir dir;
    // An ordinary file takes the place where a folder is needed, so "config/Pictorin" cannot be
    // created below it. This fails whatever rights the user running the tests has.
    QFile blocker(dir.filePath("config"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // A separate settings object takes the failure, while the standard settings stay writable for
    // the end of the program.
    UserDefaults blocked(dir.filePath("config/Pictorin/Pictorin.plist"));
    blocked.setObjectForKey(QStringLiteral("v"), "k");
    EXPECT_FALSE(blocked.synchronize());
    // The second attempt must fail as well but stay silent; the count of one alert below covers
    // both calls.
    EXPECT_FALSE(blocked.synchronize());
    ASSERT_EQ(alerts.count(), 1);
    EXPECT_EQ(alerts.last().message, "The settings cannot be saved.");
    EXPECT_TRUE(alerts.last().informativeText.contains(dir.filePath("config/Pictorin/Pictorin.plist")));
    EXPECT_TRUE(alerts.last().informativeText.contains(blocked.lastWriteError()));
    controller.doTerminate();
}

// A lamp still warming up is waited for, with the start-up panel saying so, and is no error.
TEST_F(StartupTest, ScannerWarmingUpIsWaitedForOnTheStartupPanel)
{
    ASSERT_TRUE(useBus(QStringLiteral("umax-warming-up.plist")));
    // Takes the real Krenn driver from the build, since the waiting is to be tested with it and
    // not with the test driver.
    ASSERT_TRUE(installBuiltBundle(QStringLiteral("Krenn")));
    AlertScript alerts;
    AppController controller(60);
    QObject observer;
    QStringList shown;
    // Registered before the launch, and so ahead of the panel's own observer. Each notice
    // therefore records the text that the notice before it put on the panel.
    NotificationCenter::defaultCenter()->addObserver(
        &observer, GeneralScanController::ScannerStatusTextNotification, [&](const Notification&) {
            // Called before the panel's own observer: it shows the text of the previous notice.
            if (InfoPanelController* panel = controller.startUpControl())
                shown << panel->statusText();
        });
    launch(controller);
    EXPECT_EQ(alerts.count(), 0);
    ASSERT_NE(controller.scanController(), nullptr);
    EXPECT_EQ(controller.scanController()->target(), 3);
    // Two texts were seen, and the last one must speak of warming up. The text of the final notice
    // is not in the list, as no later notice came to record it.
    ASSERT_EQ(shown.size(), 2);
    EXPECT_TRUE(shown.last().contains("warm up")) << qPrintable(shown.join(" | "));
    // A scanner that is not ready yet must not leave a hardware error in the console.
    EXPECT_TRUE(logLines("Hardware Error").isEmpty());
    controller.doTerminate();
}

// Ending while the panel waits out its time closes it at once.
TEST_F(StartupTest, TerminatingClosesALingeringStartupPanel)
{
    ASSERT_TRUE(useBus(QStringLiteral("umax-at-3.plist")));
    ASSERT_TRUE(installBundles({"Krenn"}));
    AppController controller(60);
    launch(controller);
    ASSERT_NE(controller.startUpControl(), nullptr);
    // The minimum time of 60 is far from over, so the panel can only have been closed by this
    // call.
    controller.doTerminate();
    EXPECT_EQ(controller.startUpControl(), nullptr);
}

// Ends the program by the power-off notification and looks at the moment of writing from inside:
// the observer asks whether the scan controller still exists while the settings are being stored.
TEST_F(StartupTest, PowerOffShutsDownInOrder)
{
    ASSERT_TRUE(useBus(QStringLiteral("umax-at-3.plist")));
    ASSERT_TRUE(installBundles({"Krenn"}));
    AppController controller(0);
    launch(controller);
    ASSERT_NE(controller.scanController(), nullptr);

    QObject observer;
    bool scannerGoneWhenWriting = false;
    int writes = 0;
    NotificationCenter::defaultCenter()->addObserver(
        &observer, AppController::writeDefaultsNotification, [&](const Notification&) {
            ++writes;
            // Taken during the notification, because after it the pointer is null in any case and
            // would tell nothing about the order.
            scannerGoneWhenWriting = !controller.scanController();
        });
    NotificationCenter::defaultCenter()->postNotificationName(
        AppController::workspaceWillPowerOffNotification);

    // Exactly one write: the end of the program must not go through its steps twice.
    EXPECT_EQ(writes, 1);
    EXPECT_FALSE(scannerGoneWhenWriting); // controllers store their settings before they go
    EXPECT_EQ(controller.scanController(), nullptr);
    EXPECT_EQ(controller.mainWindow(), nullptr);
    EXPECT_EQ(controller.mainWindowController(), nullptr);
    EXPECT_EQ(controller.outputController(), nullptr);
    EXPECT_EQ(UserDefaults::standardUserDefaults().stringForKey("Version"), "3.0beta1");
}

// What the user sees when no scanner can be used, and what each answer does.
TEST_F(StartupTest, NoScannerAlertQuitListsTheBusAndTerminates)
{
    ASSERT_TRUE(useBus(QStringLiteral("no-scanner.plist")));
    bool panelShownDuringSearch = false;
    // Declared before the script, because the function given to the script looks at the controller
    // while the alert is up.
    AppController controller(0);
    AlertScript alerts([&](const AlertRecord&) {
        // The pointers are tested one after the other before the panel is asked, so a missing
        // panel gives false instead of a crash.
        panelShownDuringSearch = controller.startUpControl() && controller.startUpControl()->startupPanel() &&
                                 controller.startUpControl()->startupPanel()->isVisible();
        // The alternate answer is the "Quit" button. Ending here also keeps the search from
        // starting again.
        return int(AlertAlternateReturn);
    });
    launch(controller);

    ASSERT_EQ(alerts.count(), 1);
    const AlertRecord& alert = alerts.last();
    EXPECT_EQ(alert.title, Application::processName());
    EXPECT_EQ(alert.message, noScannerMessage);
    EXPECT_EQ(alert.defaultButton, "Yes");
    EXPECT_EQ(alert.alternateButton, "Quit");
    EXPECT_EQ(alert.otherButton, "Continue");
    EXPECT_TRUE(panelShownDuringSearch);

    EXPECT_TRUE(Application::shared()->hasTerminated());
    EXPECT_TRUE(logLines("SCSI-Target 0 is a Hard Disc").size() == 1) << qPrintable(log().join('\n'));
    // The listing has one line for each target from 0 to 6, whether a device answers there or not.
    EXPECT_EQ(logLines("SCSI-Target").size(), 7);
    // doTerminate closed the start-up panel and stored the release
    EXPECT_EQ(controller.startUpControl(), nullptr);
    EXPECT_EQ(controller.mainWindow(), nullptr);
    EXPECT_EQ(UserDefaults::standardUserDefaults().stringForKey("Version"), "3.0beta1");
}

struct FailureCase {
    // Becomes the last part of the test's name in the report.
    const char* name;
    const char* bus;
    QStringList bundles;
    const char* logLine; // expected in the console log, or null
    // Alerts expected in all, counting the retry alert. One is the usual case; without an adapter
    // the failure of the SCSI layer is told first, which makes two.
    int alerts = 1;
};

class NoUsableScannerTest : public StartupFixture, public ::testing::WithParamInterface<FailureCase> {};

// A scanner without its driver bundle, or one its driver refuses, ends in the retry alert.
TEST_P(NoUsableScannerTest, OffersTheRetryAlert)
{
    const FailureCase& c = GetParam();
    ASSERT_TRUE(useBus(QString::fromLatin1(c.bus)));
    ASSERT_TRUE(installBundles(c.bundles));
    // Quits at the retry alert and confirms every other alert. A plain list of answers would not
    // do, since the number of alerts before the retry alert differs between the cases.
    AlertScript alerts([](const AlertRecord& alert) {
        return int(alert.message == noScannerMessage ? AlertAlternateReturn : AlertDefaultReturn);
    });
    AppController controller(0);
    launch(controller);

    ASSERT_EQ(alerts.count(), c.alerts);
    EXPECT_EQ(alerts.last().message, noScannerMessage);
    EXPECT_EQ(controller.scanController(), nullptr);
    EXPECT_TRUE(Application::shared()->hasTerminated());
    // Null means that the case expects no particular line in the console.
    if (c.logLine) {
        EXPECT_TRUE(log().contains(QString::fromLatin1(c.logLine))) << qPrintable(log().join('\n'));
    }
}

// Each row breaks the start at another point: no driver in Resources, a driver that refuses the
// model, no choice made, no adapter. The names must be unique and made of letters, digits and
// underscores, as they become part of test names.
INSTANTIATE_TEST_SUITE_P(
    Failures, NoUsableScannerTest,
    ::testing::Values(
        FailureCase{"MissingDriver", "umax-at-3.plist", {"Tolvo"}, "Krenn.bundle not found"},
        FailureCase{"RefusedModel", "unsupported-model.plist", {"Krenn"}, nullptr},
        // several scanners and the user cancels the choice
        FailureCase{"CancelledChoice", "two-scanners.plist", {"Krenn", "Tolvo", "Targetpick"}, nullptr},
        // "Can't initialize ASPI-Driver !" first
        FailureCase{"NoAdapter", "no-adapters.plist", {"Krenn"}, "Can't initialize SCSI device !", 2}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

TEST_F(StartupTest, RetrySearchesAgainAndFindsTheScannerPluggedInMeanwhile)
{
    ASSERT_TRUE(useBus(QStringLiteral("no-scanner.plist")));
    ASSERT_TRUE(installBundles({"Krenn"}));
    // Stands for the user connecting a scanner while the alert is open: the backend is exchanged
    // first, then the default answer, "Yes", starts the next search.
    AlertScript alerts([this](const AlertRecord&) {
        useBus(QStringLiteral("umax-at-3.plist"));
        return int(AlertDefaultReturn);
    });
    AppController controller(0);
    launch(controller);

    // A single alert proves that the second search read the new bus; with the old one the question
    // would have come again.
    EXPECT_EQ(alerts.count(), 1);
    ASSERT_NE(controller.scanController(), nullptr);
    EXPECT_EQ(controller.scanController()->target(), 3);
    EXPECT_FALSE(Application::shared()->hasTerminated());
}

// "Continue" asks for the image-file scanner. Its bundle is not installed here, so there is
// nothing to work with and the program ends without asking again.
TEST_F(StartupTest, ContinueWithoutImageFileScannerTerminates)
{
    ASSERT_TRUE(useBus(QStringLiteral("no-scanner.plist")));
    AlertScript alerts({AlertOtherReturn});
    AppController controller(0);
    launch(controller);

    EXPECT_EQ(alerts.count(), 1);
    EXPECT_TRUE(log().contains("Mockimage.bundle not found")) << qPrintable(log().join('\n'));
    EXPECT_TRUE(Application::shared()->hasTerminated());
    EXPECT_EQ(controller.scanController(), nullptr);
}

// The bundle is a copy of the test driver under the name Mockimage, so this test covers the
// program's part: which bundle it loads and which target it hands over.
TEST_F(StartupTest, ContinueUsesTheImageFileScannerAtTarget42)
{
    ASSERT_TRUE(useBus(QStringLiteral("no-scanner.plist")));
    ASSERT_TRUE(installBundles({"Mockimage"}));
    AlertScript alerts({AlertOtherReturn});
    AppController controller(0);
    launch(controller);

    EXPECT_FALSE(Application::shared()->hasTerminated());
    ASSERT_NE(controller.scanController(), nullptr);
    // The number lies outside the targets 0 to 6 of the bus listing, so it cannot be mistaken for
    // a real device.
    EXPECT_EQ(controller.scanController()->target(), 42);
    EXPECT_TRUE(controller.mainWindow()->windowTitle().endsWith("42"))
        << qPrintable(controller.mainWindow()->windowTitle());
}

// The program on an empty bus: "Continue" loads the real image-file scanner bundle, and the main
// window names its vendor, its scanner and target 42.
TEST_F(StartupTest, ContinueLoadsTheRealImageFileScanner)
{
    ASSERT_TRUE(useBus(QStringLiteral("no-scanner.plist")));
    // Here the bundle made by the build is used, not a copy of the test driver, so the names
    // checked below come from the real scanner class.
    ASSERT_TRUE(installBuiltBundle(QStringLiteral("Mockimage")));
    AlertScript alerts({AlertOtherReturn});
    AppController controller(0);
    launch(controller);

    EXPECT_EQ(alerts.count(), 1);
    EXPECT_EQ(alerts.last().message, noScannerMessage);
    EXPECT_FALSE(Application::shared()->hasTerminated());
    GeneralScanController* scanner = controller.scanController();
    ASSERT_NE(scanner, nullptr);
    // The class name shows which code was loaded; it does not follow the name of the bundle,
    // Mockimage.
    EXPECT_EQ(scanner->metaObject()->className(), QByteArray("DummyScanController"));
    EXPECT_EQ(scanner->vendorName(), "xld");
    EXPECT_EQ(scanner->scannerName(), "Dummy_Scanner");
    EXPECT_EQ(scanner->target(), 42);
    EXPECT_EQ(controller.uniqueScannerName(), "Dummy_Scanner");
    ASSERT_NE(controller.mainWindow(), nullptr);
    const QString title = controller.mainWindow()->windowTitle();
    EXPECT_EQ(title, scanner->getVendorNameAtTarget());
    EXPECT_TRUE(title.contains("xld") && title.contains("Dummy_Scanner") && title.endsWith("42"))
        << qPrintable(title);
}

// A panel that cannot be shown cannot be answered: the search must not go round for ever.
TEST_F(StartupTest, UnansweredRetryAlertEndsTheProgram)
{
    ASSERT_TRUE(useBus(QStringLiteral("no-scanner.plist")));
    // A script without answers leaves the alert unanswered. The launch has to take this as the
    // end, not as "Yes".
    AlertScript alerts;
    AppController controller(0);
    launch(controller);

    // One alert and no more: the search was not repeated after the missing answer.
    EXPECT_EQ(alerts.count(), 1);
    EXPECT_EQ(alerts.unanswered(), 1);
    EXPECT_TRUE(Application::shared()->hasTerminated());
}

// ---- The release check ----

struct ReleaseCase {
    // The release found in the settings; an invalid value stands for settings that never held one.
    QVariant stored;
    int answer;
    // Whether the question is expected. If not, the answer above stays unused.
    bool asked;
    // Whether the settings are still there afterwards, both in memory and on disk.
    bool kept;
};

class ReleaseCheckTest : public StartupFixture, public ::testing::WithParamInterface<ReleaseCase> {};

TEST_P(ReleaseCheckTest, OffersToDeleteSettingsOfAnotherRelease)
{
    const ReleaseCase& c = GetParam();
    UserDefaults& defaults = UserDefaults::standardUserDefaults();
    // A setting unrelated to the release serves as a witness: it disappears only when the old
    // values are deleted.
    defaults.setObjectForKey("Flatbed", "Scanner_Test");
    defaults.setObjectForKey(c.stored, "Version");
    // Writes the file now, so that the check at the end can tell a deleted file from one that
    // never existed.
    ASSERT_TRUE(defaults.synchronize());
    AlertScript alerts({c.answer});
    AppController controller(0);
    // Called directly, without a launch, so the bus and the drivers play no part in the result.
    controller.checkDatabase();

    EXPECT_EQ(alerts.count(), c.asked ? 1 : 0);
    if (c.asked) {
        EXPECT_EQ(alerts.last().title, "New Pictorin Release");
        EXPECT_EQ(alerts.last().message, "Delete old default values ?");
        EXPECT_EQ(alerts.last().defaultButton, "Ok");
        EXPECT_EQ(alerts.last().alternateButton, "Cancel");
    }
    EXPECT_EQ(defaults.stringForKey("Scanner_Test").isNull(), !c.kept);
    // Deleting covers the file too. If only the values in memory went, the old ones would be back
    // at the next start.
    EXPECT_EQ(QFile::exists(defaults.filePath()), c.kept);
}

// With "2.1" stored, "Cancel" keeps the settings and "Ok" deletes them. With the program's own
// release "3.0beta1", or none at all, nothing is asked and everything stays, even though the
// scripted answer would be "Ok".
INSTANTIATE_TEST_SUITE_P(Versions, ReleaseCheckTest,
                         ::testing::Values(ReleaseCase{"2.1", AlertAlternateReturn, true, true},
                                           ReleaseCase{"2.1", AlertDefaultReturn, true, false},
                                           ReleaseCase{"3.0beta1", AlertDefaultReturn, false, true},
                                           // first launch: nothing stored
                                           ReleaseCase{QVariant(), AlertDefaultReturn, false, true}));

TEST_F(StartupTest, OldSettingsAreGoneBeforeTheSearch)
{
    UserDefaults& defaults = UserDefaults::standardUserDefaults();
    defaults.setObjectForKey("2.1", "Version");
    defaults.setObjectForKey("Flatbed", "Scanner_Test");
    ASSERT_TRUE(useBus(QStringLiteral("no-scanner.plist")));
    bool goneAtRetryAlert = false;
    // The release question is answered with "Ok", which deletes the old values. At the retry alert
    // the witness is looked up, and then the program is told to quit.
    AlertScript alerts([&](const AlertRecord& alert) {
        if (alert.message != noScannerMessage)
            return int(AlertDefaultReturn);
        goneAtRetryAlert = defaults.stringForKey("Scanner_Test").isNull();
        return int(AlertAlternateReturn);
    });
    AppController controller(0);
    launch(controller);

    // Two alerts in this order: the release question, then the retry alert. The check of the
    // settings must not wait until a scanner is found.
    ASSERT_EQ(alerts.count(), 2);
    EXPECT_EQ(alerts.alerts().first().title, "New Pictorin Release");
    EXPECT_TRUE(goneAtRetryAlert);
}

// ---- Tables, listing, panels ----

TEST_F(StartupTest, DriverTableHasItsTenRows)
{
    // A translation of a localizable prefix replaces it.
    QFile strings(resourcesPath() + "/KrennHsd.strings");
    ASSERT_TRUE(strings.open(QIODevice::WriteOnly));
    // The file has to be in Resources before the table is built, as the prefixes are translated at
    // that point. Row 2 then carries "UMAX-HS" instead of "UMAX".
    strings.write("\"UMAX\" = \"UMAX-HS\";\n");
    strings.close();

    const std::vector<ScannerType> table = AppController::driverTable();
    // Stops the test here if the size is wrong, because the lines below reach into the table by
    // index.
    ASSERT_EQ(table.size(), 10u);
    const QStringList bundles = {"Wexa",  "Tolvo", "Krenn", "Bristo", "Dalmo",
                                 "Fenwa", "Gorsi", "Halvi", "Jorim",  "Lupra"};
    for (std::size_t i = 0; i < table.size(); ++i) {
        EXPECT_EQ(table[i].bundleName, bundles.at(qsizetype(i)));
        EXPECT_EQ(table[i].className, bundles.at(qsizetype(i)) + "ScanController");
        // Row 4, Dalmo, is the only disabled one.
        EXPECT_EQ(table[i].enabled, i == 4 ? 0 : 1);
    }
    EXPECT_EQ(table[2].vendorPrefix, "UMAX-HS");
    const QString bristo = table[3].vendorPrefix;
    // The third character is the single code 0xDD, which makes twelve characters: three, a space
    // and the eight of "Graphics". Read in another encoding, the prefix would no longer match what
    // the scanner sends.
    EXPECT_EQ(bristo.size(), 12);
    EXPECT_EQ(bristo.at(2).unicode(), 0xDD);
    EXPECT_EQ(bristo.toLatin1(), QByteArray("Oc\xDD Graphics"));
    EXPECT_EQ(table[5].vendorPrefix, "EPSON");
    // The text fits the vendor of row 4, but a disabled row must not match at all.
    EXPECT_FALSE(table[4].matches("XRS     "));
}

TEST_F(StartupTest, BusListingDescribesEveryTarget)
{
    ASSERT_TRUE(useBus(QStringLiteral("listing.plist")));
    AppController controller(0);
    controller.printSCSIDebugs();

    QStringList listing;
    // Other console lines may come in between, so only the two kinds that make up the listing are
    // collected.
    for (const QString& line : log()) {
        if (line.startsWith("SCSI-Target") || line.startsWith("      Vendor:"))
            listing.append(line);
    }
    // The quotes show the padding: vendors fill eight characters and products sixteen. A target
    // that cannot be reached gets one line without a vendor, and the listing goes on to the next.
    EXPECT_EQ(listing, QStringList({
                           "SCSI-Target 0 is a Hard Disc",
                           "      Vendor:\"SEAGATE \" ProductId:\"ST32550N        \"",
                           "SCSI-Target 1 is a Processor Box",
                           "      Vendor:\"ACME    \" ProductId:\"Box             \"",
                           "SCSI-Target 2 : Can't access",
                           "SCSI-Target 3 is a Scanner",
                           "      Vendor:\"UMAX    \" ProductId:\"Astra 1200S     \"",
                           "SCSI-Target 4 : Can't access",
                           "SCSI-Target 5 : Can't access",
                           "SCSI-Target 6 : Can't access",
                       }));
}

TEST_F(StartupTest, DeviceTypeNames)
{
    const QStringList names = {
        "Hard Disc", "Tape",    "Printer",        "Processor Box", "WORM",
        "CD-ROM",    "Scanner", "Optical Medium", "Media Changer", "Communication Box"};
    // The device type is the position in the list: 0 gives "Hard Disc" and 6 gives "Scanner", the
    // type the bus search looks for.
    for (int type = 0; type < names.size(); ++type)
        EXPECT_EQ(AppController::deviceTypeName(type), names.at(type));
    // The first number past the ten names and one far beyond them: both must give a name and not
    // read past the end of the table.
    EXPECT_EQ(AppController::deviceTypeName(10), "Unknown");
    EXPECT_EQ(AppController::deviceTypeName(0x1F), "Unknown");
}

// The Filters menu of the main window and of the image windows opens the filter panel on the
// filter chosen; quitting with it open makes it reopen next time.
TEST_F(StartupTest, FiltersMenuOpensThePanelOnTheChosenFilter)
{
    ASSERT_TRUE(useBus(QStringLiteral("umax-at-3.plist")));
    ASSERT_TRUE(installBundles({"Krenn"}));
    // The name carries its own extension, so the folder is copied as it stands.
    ASSERT_TRUE(installBuiltBundle(QStringLiteral("Curvetone.pictofilter")));
    AlertScript alerts;
    AppController controller(0);
    launch(controller);
    ASSERT_NE(controller.mainWindow(), nullptr);
    // The filter controller is made only when the panel is first wanted; the launch alone does not
    // create it.
    EXPECT_EQ(controller.filterController(), nullptr);

    auto* menu = controller.mainWindow()->menuBar()->findChild<QMenu*>(QStringLiteral("filtersMenu"));
    ASSERT_NE(menu, nullptr);
    QStringList items;
    for (QAction* action : menu->actions())
        if (!action->isSeparator())
            items << action->text();
    EXPECT_EQ(items, QStringList({"Filter Panel...", "Curvetone Filter"}));

    // The last item is the filter itself, as the list above has just confirmed.
    menu->actions().constLast()->trigger();
    ASSERT_NE(controller.filterController(), nullptr);
    EXPECT_TRUE(controller.filterController()->window()->isVisible());
    EXPECT_EQ(controller.filterController()->filterCount(), 1);
    // Filters are counted from 0, so the only one installed has the number 0.
    EXPECT_EQ(controller.filterController()->currentFilterNumber(), 0);

    // Image windows carry the same menu.
    auto page = BitmapImageRep::create(10, 10, 8, 1, false, false, NSCalibratedWhiteColorSpace);
    auto image = std::make_shared<Image>(page->size());
    image->addRepresentation(page);
    ASSERT_TRUE(controller.outputController()->setNewImage(image));
    QMainWindow* imageWindow = controller.outputController()->imageList().constLast()->window();
    EXPECT_NE(imageWindow->menuBar()->findChild<QMenu*>(QStringLiteral("filtersMenu")), nullptr);

    controller.doTerminate();
    // The flag is stored while the panel is still open. If the filter controller went first, the
    // panel would no longer count as visible and would not reopen at the next start.
    EXPECT_TRUE(UserDefaults::standardUserDefaults().boolForKey(QStringLiteral("FilterPanelIsVisible")));
    EXPECT_EQ(controller.filterController(), nullptr);
    EXPECT_EQ(alerts.count(), 0);
}

// Replaces the two methods that open panels with ones that note the sender, so a test sees who
// asked and how often without a window appearing.
class PanelRecorder : public AppController {
public:
    PanelRecorder() : AppController(0) {}
    void showFilterPanel(QObject* sender) override { filterSenders.append(sender); }
    void showMultiDocPanel(QObject* sender) override { multiDocSenders.append(sender); }
    QList<QObject*> filterSenders;
    QList<QObject*> multiDocSenders;
};

TEST_F(StartupTest, PanelsOpenAtTheLastEndReopenAfterTheCurrentEvent)
{
    UserDefaults& defaults = UserDefaults::standardUserDefaults();
    // The flags are stored as the words "YES" and "NO"; one panel gets each, so that both outcomes
    // are covered by a single call.
    defaults.setObjectForKey("YES", "FilterPanelIsVisible");
    defaults.setObjectForKey("NO", "MultiDocPanelIsVisible");
    PanelRecorder controller;
    controller.readDefaults();
    // Reading the settings only puts the request in the queue; nothing may open during the call
    // itself.
    EXPECT_TRUE(controller.filterSenders.isEmpty());

    // Delivers the queued call, as the event loop would do after the current event.
    QCoreApplication::sendPostedEvents();
    // Exactly one request, with the controller itself as its sender. The panel marked "NO" gets
    // none.
    EXPECT_EQ(controller.filterSenders, QList<QObject*>({&controller}));
    EXPECT_TRUE(controller.multiDocSenders.isEmpty());
}

} // namespace
