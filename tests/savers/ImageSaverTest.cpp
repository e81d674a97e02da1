// Image saver plug-ins: which bundles are taken and which are left out (with their log lines), the
// items in the Save With submenu, their enabled state, and saving an image window through them.

#include "SaverFixture.h"

#include "app/output/ImageMenu.h"
#include "app/output/OutputControl.h"
#include "app/output/RepOutputControl.h"
#include "app/output/RepWindow.h"
#include "app/saving/ImageSaverController.h"
#include "app/saving/SaverEntry.h"
#include "app/saving/XLDImageSaver.h"
#include "platform/app/AlertScript.h"
#include "platform/bundle/Bundle.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/image/BitmapImageRep.h"
#include "platform/image/ColorSpaceNames.h"
#include "platform/image/Image.h"
#include "platform/notify/NotificationCenter.h"
#include "support/LogCapture.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTemporaryDir>

namespace {

class ImageSaverTest : public SaverTest {
protected:
    static QStringList bundleNames(const ImageSaverController& controller)
    {
        QStringList names;
        for (const auto& entry : controller.savers())
            names << entry->bundleName();
        return names;
    }
    static int linesNaming(const QStringList& lines, const QString& name)
    {
        return int(std::count_if(lines.cbegin(), lines.cend(), [&](const QString& l) { return l.contains(name); }));
    }
    static QAction* itemTitled(const QMenu& menu, const QString& title)
    {
        for (QAction* item : menu.actions()) {
            if (item->text() == title)
                return item;
        }
        return nullptr;
    }
    static QByteArray contents(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    static std::shared_ptr<Image> smallImage()
    {
        auto rep = BitmapImageRep::create(40, 30, 8, 1, false, false, NSCalibratedWhiteColorSpace);
        rep->setSize(QSizeF(40, 30));
        return imageOf({rep});
    }
};

// An image window with the program's menus, as the application controller gives them.
struct SaverWindow {
    RepOutputControl output;
    ImageMenu menu{&output};
    OutputControl* controller = nullptr;

    SaverWindow()
    {
        output.setWindowMenuProvider([this](QMainWindow* window) { menu.installInWindow(window); });
        if (output.setNewImage(
                imageOf({BitmapImageRep::create(40, 30, 8, 1, false, false, NSCalibratedWhiteColorSpace)}))) {
            controller = output.imageList().constLast();
            output.repWindowDidBecomeMain(controller);
        }
    }
    // The Save With submenu as the window's File menu holds it.
    QMenu* saveWith() const
    {
        QMainWindow* window = controller ? controller->window() : nullptr;
        const QMenu* file = window ? window->menuBar()->findChild<QMenu*>(QStringLiteral("fileMenu")) : nullptr;
        if (!file)
            return nullptr;
        for (QAction* item : file->actions()) {
            if (item->menu() && item->menu()->objectName() == QLatin1String("saveWithMenu"))
                return item->menu();
        }
        return nullptr;
    }
};

} // namespace

// Every kind of bundle in the test folder: taken (made now or on first use) or left out, with
// exactly one log line naming each one left out.
TEST_F(ImageSaverTest, BundlesAreTakenOrLeftOutWithOneLogLine)
{
    struct Case {
        const char* bundle;
        bool taken;
        const char* logged; // nullptr: nothing logged at start-up
    };
    const Case cases[] = {
        {"Alpha", true, nullptr},
        {"Principal", true, nullptr},   // no ClassName: the principal class, made at once
        {"MissingClass", true, nullptr}, // made on first use only
        {"NoCode", true, nullptr},
        {"OldVersion", false, "OldVersion has wrong version : 1 - shoud have : 2"},
        {"BrokenDictionary", false, "Unable to load ImageSaver.dictionary for "},
        {"NoDictionary", false, "Unable to load ImageSaver.dictionary for "},
        {"NotConforming", false, "NotASaver does not conform to protocol XLDImageSaver"},
    };
    LogCapture log;
    ImageSaverController controller;
    QMenu menu;
    ASSERT_TRUE(controller.initWithMenu(&menu));
    const QStringList names = bundleNames(controller);
    const QStringList lines = log.lines();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bundle);
        const QString bundle = QString::fromLatin1(c.bundle);
        EXPECT_EQ(names.contains(bundle), c.taken);
        if (c.logged) {
            ASSERT_EQ(linesNaming(lines, bundle), 1) << log.text().toStdString();
            EXPECT_EQ(linesNaming(lines, QString::fromLatin1(c.logged)) >= 1, true) << log.text().toStdString();
        } else {
            EXPECT_EQ(linesNaming(lines, bundle), 0) << log.text().toStdString();
        }
    }
    // The program's own saver comes first, from Resources/; then the folder's, in name order.
    EXPECT_EQ(names, (QStringList{QStringLiteral("SearchablePDF"), QStringLiteral("Alpha"), QStringLiteral("Beta"),
                                  QStringLiteral("Gamma"), QStringLiteral("MissingClass"), QStringLiteral("NoCode"),
                                  QStringLiteral("Principal")}));

    // A folder named twice gives its savers once; a relative folder is never searched.
    ImageSaverController twice;
    EXPECT_TRUE(twice.loadSaversFromFolders({testSaverFolder(), testSaverFolder(), QStringLiteral("relative")}));
    EXPECT_EQ(twice.savers().size(), 6u);
    ImageSaverController none;
    QTemporaryDir empty;
    EXPECT_FALSE(none.loadSaversFromFolders({empty.path()}));
}

// The items go in front of the anchor item (tag 10), the last saver found first, tagged 10 + its
// position; choosing one runs that saver.
TEST_F(ImageSaverTest, ItemsStandInReverseOrderAboveTheAnchorAndRunTheirSaver)
{
    QMenu menu;
    QAction* other = menu.addAction(QStringLiteral("Other"));
    other->setData(1);
    QAction* anchor = menu.addAction(QStringLiteral("Anchor"));
    anchor->setData(ImageSaverController::FirstSaverTag);
    ImageSaverController controller;
    ASSERT_TRUE(controller.initWithMenu(&menu));

    QStringList titles;
    for (const QAction* item : menu.actions())
        titles << item->text();
    EXPECT_EQ(titles, (QStringList{QStringLiteral("Other"), QStringLiteral("Principal Saver"), QStringLiteral("No Code"),
                                   QStringLiteral("Missing Class"), QStringLiteral("Gamma Saver"),
                                   QStringLiteral("Beta Saver"), QStringLiteral("Alpha Saver"),
                                   QStringLiteral("Searchable PDF..."), QStringLiteral("Anchor")}));
    QAction* gamma = itemTitled(menu, QStringLiteral("Gamma Saver"));
    ASSERT_NE(gamma, nullptr);
    EXPECT_EQ(gamma->data().toInt(), ImageSaverController::FirstSaverTag + 3);
    EXPECT_EQ(itemTitled(menu, QStringLiteral("Principal Saver"))->shortcut(), QKeySequence(QStringLiteral("Ctrl+Alt+P")));

    // Disabled until an image window is active; items that are not the savers' are left alone.
    EXPECT_FALSE(gamma->isEnabled());
    EXPECT_TRUE(controller.validateMenuItem(other));
    EXPECT_FALSE(controller.doCustomSaver(gamma));

    SaverWindow window;
    ASSERT_NE(window.controller, nullptr);
    EXPECT_TRUE(gamma->isEnabled());
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("gamma.out"));
    UserDefaults::standardUserDefaults().setObjectForKey(path, QStringLiteral("TestSaverFile"));
    gamma->trigger();
    EXPECT_EQ(contents(path), QByteArray("Gamma saved Untitled_000"));

    // The main window becoming main announces no image window.
    NotificationCenter::defaultCenter()->postNotificationName(RepOutputControl::activatedNotification, nullptr);
    EXPECT_FALSE(gamma->isEnabled());
    // The anchor's tag is a saver's: it follows the active window too.
    EXPECT_FALSE(controller.validateMenuItem(anchor));
}

// Through the image window's own File menu: the window takes the saver's file as its name and
// counts as saved.
TEST_F(ImageSaverTest, SaveWithNamesTheWindowAfterTheFileAndMarksItSaved)
{
    SaverWindow window;
    ASSERT_NE(window.controller, nullptr);
    QMenu* saveWith = window.saveWith();
    ASSERT_NE(saveWith, nullptr);
    EXPECT_TRUE(saveWith->menuAction()->isEnabled());
    ASSERT_TRUE(window.controller->isImageUnsaved());

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("page.alpha"));
    UserDefaults::standardUserDefaults().setObjectForKey(path, QStringLiteral("TestSaverFile"));
    QAction* alpha = itemTitled(*saveWith, QStringLiteral("Alpha Saver"));
    ASSERT_NE(alpha, nullptr);
    Q_EMIT saveWith->aboutToShow();
    ASSERT_TRUE(alpha->isEnabled());
    alpha->trigger();

    EXPECT_EQ(contents(path), QByteArray("Alpha saved Untitled_000"));
    EXPECT_EQ(window.controller->imageName(), QStringLiteral("page.alpha"));
    EXPECT_EQ(window.controller->imagePath(), path);
    EXPECT_FALSE(window.controller->isImageUnsaved());
    EXPECT_TRUE(window.controller->window()->windowTitle().startsWith(QStringLiteral("page.alpha")));
}

// A saver that fails half-way leaves the old file as it was, no temporary beside it, and the
// window unsaved under its old name.
TEST_F(ImageSaverTest, FailingSaverLeavesTheOldFileAndTheWindowUnsaved)
{
    SaverWindow window;
    ASSERT_NE(window.controller, nullptr);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("kept.beta"));
    {
        QFile old(path);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("the old file");
    }
    UserDefaults& defaults = UserDefaults::standardUserDefaults();
    defaults.setObjectForKey(path, QStringLiteral("TestSaverFile"));
    defaults.setObjectForKey(QStringLiteral("1"), QStringLiteral("TestSaverFail"));

    QAction* beta = itemTitled(*window.saveWith(), QStringLiteral("Beta Saver"));
    ASSERT_NE(beta, nullptr);
    EXPECT_FALSE(window.menu.saverController()->doCustomSaver(beta));
    EXPECT_EQ(contents(path), QByteArray("the old file"));
    EXPECT_EQ(folderEntries(dir.path()), QStringList{QStringLiteral("kept.beta")});
    EXPECT_TRUE(window.controller->isImageUnsaved());
    EXPECT_EQ(window.controller->imageName(), QStringLiteral("Untitled_000"));
}

// A saver whose class cannot be made is told once (console and alert) and its item stays
// disabled from then on.
TEST_F(ImageSaverTest, SaverWithoutItsClassIsToldOnceAndDisabled)
{
    struct Case {
        const char* title;
        const char* bundle;
        const char* logged;
    };
    const Case cases[] = {
        {"Missing Class", "MissingClass", "Can't locate class Nonexistent"},
        {"No Code", "NoCode", "Can't locate class TestSaver"},
    };
    SaverWindow window;
    ASSERT_NE(window.controller, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bundle);
        QAction* item = itemTitled(*window.saveWith(), QString::fromLatin1(c.title));
        ASSERT_NE(item, nullptr);
        ASSERT_TRUE(item->isEnabled());
        AlertScript alerts({AlertDefaultReturn});
        LogCapture log;
        EXPECT_FALSE(window.menu.saverController()->doCustomSaver(item));
        ASSERT_EQ(alerts.count(), 1);
        EXPECT_TRUE(alerts.last().message.contains(QString::fromLatin1(c.bundle)));
        EXPECT_EQ(linesNaming(log.lines(), QString::fromLatin1(c.bundle)), 1) << log.text().toStdString();
        EXPECT_TRUE(log.text().contains(QString::fromLatin1(c.logged))) << log.text().toStdString();
        EXPECT_FALSE(item->isEnabled());

        // Asked again (a shortcut, a script): a beep, no second word.
        log.clear();
        EXPECT_FALSE(window.menu.saverController()->doCustomSaver(item));
        EXPECT_EQ(alerts.count(), 1);
        EXPECT_TRUE(log.lines().isEmpty());
        EXPECT_TRUE(window.controller->isImageUnsaved());
    }
}

// Without any saver the submenu is there, disabled, and nothing is said about it.
TEST_F(ImageSaverTest, WithoutSaversSaveWithIsDisabled)
{
    QTemporaryDir empty;
    QDir(empty.path()).mkpath(QStringLiteral("Resources"));
    Bundle::setMainBundlePath(empty.path());
    UserDefaults::standardUserDefaults().removeObjectForKey(QStringLiteral("PluginFolders"));
    {
        LogCapture log;
        SaverWindow window;
        ASSERT_NE(window.saveWith(), nullptr);
        EXPECT_FALSE(window.saveWith()->menuAction()->isEnabled());
        EXPECT_TRUE(window.saveWith()->actions().isEmpty());
        EXPECT_TRUE(window.menu.saverController()->savers().empty());
        EXPECT_FALSE(log.text().contains(QStringLiteral("ImageSaver"))) << log.text().toStdString();
    }
    Bundle::setMainBundlePath(QString());
}

// Descriptions read on their own: missing keys give their defaults.
TEST_F(ImageSaverTest, DescriptionKeysAndTheirDefaults)
{
    QTemporaryDir dir;
    const QString bundle = dir.filePath(QStringLiteral("Plain.ImageSaver"));
    ASSERT_TRUE(QDir().mkpath(bundle + QStringLiteral("/Resources")));
    {
        QFile file(bundle + QStringLiteral("/Resources/ImageSaver.dictionary"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("{ Version = 2; LoadOnStartup = 0; }");
    }
    SaverEntry entry;
    EXPECT_FALSE(entry.initForFile(QString()));
    ASSERT_TRUE(entry.initForFile(bundle));
    EXPECT_EQ(entry.menuName(), QString());
    EXPECT_TRUE(entry.menuShortCut().isNull());
    EXPECT_EQ(entry.saverVersion(), XLDImageSaver::InterfaceVersion);
    EXPECT_FALSE(entry.loadOnStartup());
    EXPECT_EQ(entry.bundleName(), QStringLiteral("Plain"));
}
