// The ordered end of the program: Quit, a cancelled review, the power-off form of the review, and
// the commands of the Help menu. The program starts on an emulated bus with a test driver.
#include "app/mainwindow/MainWindowController.h"
#include "app/output/ImageMenu.h"
#include "app/output/OutputControl.h"
#include "app/output/RepOutputControl.h"
#include "app/output/RepWindow.h"
#include "app/prefs/MultiDocController.h"
#include "app/prefs/PrefController.h"
#include "app/scanner/GeneralScanController.h"
#include "app/shell/AppController.h"
#include "app/shell/InfoPanelController.h"
#include "platform/app/AlertScript.h"
#include "platform/app/Application.h"
#include "platform/defaults/PropertyList.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/image/BitmapImageRep.h"
#include "platform/image/ColorSpaceNames.h"
#include "platform/image/Image.h"
#include "platform/notify/NotificationCenter.h"
#include "platform/workspace/Workspace.h"
#include "tests/shell/StartupFixture.h"

#include <QAction>
#include <QFile>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTemporaryDir>

namespace {

// Makes an image of 40 by 30 pixels that exists only in memory. Handed to setNewImage, it counts
// as unsaved, which gives the review at the end of the program something to ask about.
std::shared_ptr<Image> unsavedImage()
{
    auto image = std::make_shared<Image>();
    image->addRepresentation(
        BitmapImageRep::create(40, 30, 8, 1, false, false, QString(NSCalibratedWhiteColorSpace)));
    return image;
}

// Reads the settings file itself instead of the values held in memory, so a check on the result
// passes only when the settings were really written. If the file yields no map, the result is
// empty and every lookup in it finds nothing.
QVariantMap settingsOnDisk()
{
    return PropertyList::readFromFile(UserDefaults::standardUserDefaults().filePath()).toMap();
}

} // namespace

// Launches the whole program before each test, with one scanner at target 3 and a copy of the test
// driver installed as Krenn. The tests then end it in different ways and compare three things: the
// recorded order, the controllers that are left and the settings file.
class ShutdownTest : public StartupFixture {
protected:
    void SetUp() override
    {
        // The base goes first: it replaces the shared application object and makes the Resources
        // folder that the steps below fill and use.
        StartupFixture::SetUp();
        ASSERT_TRUE(state.isValid());
        qputenv("XDG_STATE_HOME", state.path().toLocal8Bit());
        // The tests look for the version key in this file afterwards. With the old file gone, a
        // key found there was written since this point.
        QFile::remove(UserDefaults::standardUserDefaults().filePath());
        ASSERT_TRUE(useBus(QStringLiteral("umax-at-3.plist")));
        ASSERT_TRUE(installBundles({QStringLiteral("Krenn")}));
        // A failed assertion inside launch leaves only that function, so the pointers the tests
        // depend on are checked again here.
        launch(app);
        ASSERT_NE(app.scanController(), nullptr);
        ASSERT_NE(app.outputController(), nullptr);
    }
    void TearDown() override
    {
        // The base takes the controller off the application while the controller, a member of this
        // class, still exists.
        StartupFixture::TearDown();
        qunsetenv("XDG_STATE_HOME");
    }

    // Records, in order, the settings notification and the going of the controllers.
    void recordOrder()
    {
        NotificationCenter::defaultCenter()->addObserver(
            &observer, AppController::writeDefaultsNotification,
            [this](const Notification&) { order.append(QStringLiteral("VQMWriteDefaults")); });
        const auto note = [this](QObject* object, const QString& name) {
            // The signal comes from the QObject destructor, so a name is recorded when the object
            // is really deleted, not when the program merely drops its pointer.
            QObject::connect(object, &QObject::destroyed, [this, name] { order.append(name); });
        };
        // The pointers are fetched before the end of the program, since the getters may return
        // null afterwards. The order of these five calls has no influence on the recorded order.
        note(app.outputController(), QStringLiteral("output"));
        note(app.mainWindowController(), QStringLiteral("main window"));
        note(app.preferencesController(), QStringLiteral("preferences"));
        note(app.scanController(), QStringLiteral("scanner"));
        note(app.multiDocController(), QStringLiteral("multi-page"));
    }

    QTemporaryDir state;
    // Before the controller: they outlive it, whose controllers may go only with it.
    QObject observer;
    QStringList order;
    AppController app{0};
};

TEST_F(ShutdownTest, QuitWritesTheSettingsThenReleasesTheControllersInOrder)
{
    // Gives the settings a recognizable value: 150 has to get from the output controller into the
    // file on disk.
    app.outputController()->changedCustomScalefactorTo(150);
    recordOrder();
    AlertScript alerts;
    // The call returns here instead of ending the process, so the outcome can be examined below.
    Application::shared()->terminate(nullptr);
    EXPECT_TRUE(Application::shared()->hasTerminated());
    EXPECT_EQ(alerts.count(), 0) << "nothing unsaved: no question";
    // The notification has to come before the first release, because the controllers store their
    // settings in answer to it.
    EXPECT_EQ(order, QStringList({"VQMWriteDefaults", "output", "main window", "preferences", "scanner", "multi-page"}));
    EXPECT_EQ(app.scanController(), nullptr);
    const QVariantMap disk = settingsOnDisk();
    EXPECT_EQ(disk.value(AppController::versionKey).toString(), AppController::appVersion());
    // The scale factor sits one level down, in the dictionary stored under the control's own key.
    EXPECT_EQ(disk.value(RepOutputControl::defaultsKey).toMap().value(RepOutputControl::scalefactorKey).toString(),
              QStringLiteral("150"));
}

TEST_F(ShutdownTest, ACancelledReviewKeepsEverythingAndStoresNothing)
{
    ASSERT_TRUE(app.outputController()->setNewImage(unsavedImage()));
    app.outputController()->changedCustomScalefactorTo(150);
    recordOrder();
    {
        // The answers are used up in the order of the alerts. Index 0 is the question about
        // reviewing, so the question about the image itself is at index 1.
        AlertScript alerts({AlertDefaultReturn, AlertOtherReturn, AlertOtherReturn}); // review, Cancel, Cancel
        Application::shared()->terminate(nullptr);
        ASSERT_EQ(alerts.count(), 3);
        EXPECT_EQ(alerts.alerts().at(1).message, QStringLiteral("Save changes to Untitled_000 ?"));
        EXPECT_EQ(alerts.alerts().at(1).otherButton, QStringLiteral("Cancel"));
    }
    EXPECT_FALSE(Application::shared()->hasTerminated());
    // Cancelling must come before any step that cannot be undone: no notification was posted and
    // no controller was deleted.
    EXPECT_TRUE(order.isEmpty());
    EXPECT_EQ(app.outputController()->imageList().size(), 1);
    EXPECT_NE(app.scanController(), nullptr);
    // SetUp removed the file, so a version key here would mean that the cancelled end had stored
    // something.
    EXPECT_FALSE(settingsOnDisk().contains(AppController::versionKey));
}

// The machine powers off: the review has no Cancel, the settings and the release are stored.
TEST_F(ShutdownTest, PowerOffReviewsWithoutCancelAndStoresTheSettings)
{
    ASSERT_TRUE(app.outputController()->setNewImage(unsavedImage()));
    ASSERT_TRUE(app.outputController()->setNewImage(unsavedImage()));
    app.outputController()->changedCustomScalefactorTo(175);
    recordOrder();
    // Two unsaved images make three alerts: one for the review and one for each image. The newest
    // image is asked about first, Untitled_001 before Untitled_000.
    AlertScript alerts({AlertDefaultReturn, AlertAlternateReturn, AlertAlternateReturn}); // review, Don't Save x2
    // The end is started by the notification alone; nothing here calls terminate.
    NotificationCenter::defaultCenter()->postNotificationName(Workspace::WillPowerOffNotification);
    ASSERT_EQ(alerts.count(), 3);
    EXPECT_EQ(alerts.alerts().at(0).message, QStringLiteral("There are unsaved Images !"));
    EXPECT_EQ(alerts.alerts().at(1).message, QStringLiteral("Save changes to Untitled_001 ?"));
    EXPECT_EQ(alerts.alerts().at(2).message, QStringLiteral("Save changes to Untitled_000 ?"));
    for (const AlertRecord& alert : alerts.alerts())
        EXPECT_TRUE(alert.otherButton.isEmpty()) << "no Cancel at power-off: " << alert.message.toStdString();
    EXPECT_EQ(order, QStringList({"VQMWriteDefaults", "output", "main window", "preferences", "scanner", "multi-page"}));
    const QVariantMap disk = settingsOnDisk();
    EXPECT_EQ(disk.value(AppController::versionKey).toString(), AppController::appVersion());
    // The value differs from the 150 of the other tests, so a setting left over from one of them
    // could not pass for this one.
    EXPECT_EQ(disk.value(RepOutputControl::defaultsKey).toMap().value(RepOutputControl::scalefactorKey).toString(),
              QStringLiteral("175"));
}

TEST_F(ShutdownTest, AboutPictorinInTheHelpMenuShowsTheInformationPanel)
{
    QMainWindow* main = app.mainWindow();
    ASSERT_NE(main, nullptr);
    // The menu is found by its object name, not by the title the user sees, so renaming the object
    // breaks this lookup.
    const QMenu* help = main->menuBar()->findChild<QMenu*>(QStringLiteral("helpMenu"));
    ASSERT_NE(help, nullptr);
    ASSERT_EQ(help->actions().size(), 1);
    QAction* about = help->actions().first();
    EXPECT_EQ(about->text(), QStringLiteral("About Pictorin"));
    EXPECT_TRUE(app.validateMenuItem(about));
    about->trigger();
    ASSERT_NE(app.infoPanelController(), nullptr);
    EXPECT_TRUE(app.infoPanelController()->infoPanel()->isVisible());
    EXPECT_EQ(app.infoPanelController()->versionText(), QStringLiteral("3.0beta1"));

    // Image windows carry the same menu.
    ASSERT_TRUE(app.outputController()->setNewImage(unsavedImage()));
    const QMainWindow* window = qobject_cast<QMainWindow*>(app.outputController()->imageWindows().first());
    ASSERT_NE(window, nullptr);
    const QMenu* windowHelp = window->menuBar()->findChild<QMenu*>(QStringLiteral("helpMenu"));
    ASSERT_NE(windowHelp, nullptr);
    // Compares pointers: both menus hold the very same action, so its text and enabled state
    // cannot differ between the windows.
    EXPECT_TRUE(windowHelp->actions().contains(about));
    // No alert script is set up in this test, so the image is marked as unedited and leaves no
    // question open at the end.
    app.outputController()->imageList().first()->window()->setDocumentEdited(false);
}

// An item nothing answers is disabled when its menu opens; the others keep their state.
TEST_F(ShutdownTest, MenuItemsWithoutATargetAreDisabled)
{
    QMainWindow* main = app.mainWindow();
    QMenu* file = main->menuBar()->findChild<QMenu*>(QStringLiteral("fileMenu"));
    ASSERT_NE(file, nullptr);
    QAction* dead = file->addAction(QStringLiteral("Nothing"));
    QAction* live = file->addAction(QStringLiteral("Something"));
    // An empty slot is enough: the item counts as answered because something is connected to it,
    // whatever that does.
    QObject::connect(live, &QAction::triggered, [] {});
    EXPECT_FALSE(app.validateMenuItem(dead));
    EXPECT_TRUE(app.validateMenuItem(live));
    EXPECT_FALSE(app.validateMenuItem(nullptr));
    // Stands for the user opening the menu. Both items were added after the launch, so the check
    // has to go through the actions present at this moment.
    Q_EMIT file->aboutToShow();
    EXPECT_FALSE(dead->isEnabled());
    EXPECT_TRUE(live->isEnabled());
    // Every other item the program puts into the main window's menus has a target; the image
    // commands wait for an image window.
    const QList<QAction*> imageCommands = {
        app.imageMenu()->saveAsAction(), app.imageMenu()->saveSelectionAction(),
        app.imageMenu()->newFromSelectionAction(), app.imageMenu()->printAction()};
    for (const QMenu* menu : main->menuBar()->findChildren<QMenu*>()) {
        for (QAction* action : menu->actions()) {
            if (action == dead || action->isSeparator())
                continue;
            // No image window is open, so the four image commands must be refused and all other
            // items accepted. For saveAsAction the expected value is false, for the item added as
            // live it is true.
            EXPECT_EQ(app.validateMenuItem(action), !imageCommands.contains(action)) << action->text().toStdString();
        }
    }
}
