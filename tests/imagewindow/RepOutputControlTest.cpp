// The manager of the image windows: the cascade, the names, its settings, the menu validation,
// saving through the save dialog (every compression read back; failures leave old files alone),
// and closing everything when the program quits or the machine powers off.

#include "app/output/RepOutputControl.h"

#include "ImageWindowFixture.h"
#include "app/mainwindow/RectSelectView.h"
#include "app/output/OutputControl.h"
#include "app/output/RepOutputScrollView.h"
#include "app/output/RepWindow.h"
#include "app/saving/FilterServiceTypes.h"
#include "app/saving/SavePanelScript.h"
#include "app/saving/TiffSavePanel.h"
#include "platform/app/AlertScript.h"
#include "platform/app/Application.h"
#include "platform/bundle/Bundle.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/image/BitmapImageRep.h"
#include "platform/image/Image.h"
#include "platform/notify/Notification.h"
#include "platform/notify/NotificationCenter.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

namespace {

// There is no manager in this fixture: tests make their own, because some have to store settings
// or set the list of formats before one is constructed, and one test needs two.
class RepOutputControlTest : public ImageWindowTest {
protected:
    OutputControl* open(RepOutputControl& output, const std::shared_ptr<Image>& image)
    {
        if (!output.setNewImage(image))
            return nullptr;
        settle();
        return output.imageList().constLast();
    }

    // Chooses the compression item in the save dialog's accessory, then answers path.
    static SavePanelScript::Answer chooseCompression(RepOutputControl& output, int item, const QString& path)
    {
        // The popup is found by its object name in the dialog's accessory view. If it is missing,
        // the answer is a cancelled dialog, so the save fails and the test notices.
        auto* popup =
            output.savePanel()->accessoryView()->findChild<QComboBox*>(QStringLiteral("compressionType"));
        if (!popup)
            return std::nullopt;
        // Setting the index in code does not emit activated(), which QComboBox sends only for a
        // choice by the user. The signal is therefore emitted by hand, so that the panel reacts as
        // it would to a click.
        popup->setCurrentIndex(item);
        Q_EMIT popup->activated(item);
        return path;
    }

    // A folder of its own for each test, removed with its contents when the fixture is destroyed.
    // Files written by one test cannot be met by another.
    QTemporaryDir dir;
};

QStringList names(const RepOutputControl& output)
{
    QStringList list;
    for (const OutputControl* c : output.imageList())
        list.append(c->imageName());
    return list;
}

// The message texts in the order the panels came up, so that one comparison checks the wording,
// the number and the order of the questions.
QStringList messages(const AlertScript& alerts)
{
    QStringList list;
    for (const AlertRecord& a : alerts.alerts())
        list.append(a.message);
    return list;
}

} // namespace

TEST_F(RepOutputControlTest, WindowsCascadeAndEachCoordinateStartsOverOnItsOwn)
{
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // x passes W − 400 after k steps, y passes H − 350 after l: their restarts come apart.
    ASSERT_EQ(screen.size(), QSize(800, 800)) << "the offscreen screen";
    RepOutputControl output;
    QList<QPoint> corners;
    // 23 windows are enough to pass both restarts. The images are tiny, so no window has to be
    // moved back into the screen, which would hide its cascade place.
    for (int i = 0; i < 23; ++i) {
        OutputControl* c = open(output, greyImage(20, 20));
        ASSERT_NE(c, nullptr);
        corners.append(c->window()->pos() - screen.topLeft());
    }
    EXPECT_EQ(corners[0], QPoint(150, 50));
    EXPECT_EQ(corners[1], QPoint(170, 70));
    // The steps are 20 points: 150 + 12 x 20 = 390. The next would be 410, beyond 400, so x
    // returns to 150 while y goes on to 50 + 13 x 20 = 310. In the same way y reaches 50 + 20 x 20
    // = 450 and starts over one window later, when x is at 310.
    EXPECT_EQ(corners[12], QPoint(390, 290)); // the last x before its restart (800 - 400)
    EXPECT_EQ(corners[13], QPoint(150, 310));
    EXPECT_EQ(corners[20], QPoint(290, 450)); // the last y before its restart (800 - 350)
    EXPECT_EQ(corners[21], QPoint(310, 50));
    EXPECT_EQ(corners[22], QPoint(330, 70));
}

TEST_F(RepOutputControlTest, AWindowTooLargeForItsCascadePlaceMovesBackAndEveryNewOneHasTheFocus)
{
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    RepOutputControl output;
    EXPECT_TRUE(output.becomesKey()) << "as the preference is by default";
    OutputControl* first = open(output, greyImage(20, 20));
    ASSERT_NE(first, nullptr);
    // Waits until the window system reports the window as active, since activation arrives later
    // as an event.
    EXPECT_TRUE(QTest::qWaitForWindowActive(first->window()));
    // The second place of the cascade is (170, 70): a window of 760 points cannot stay there.
    OutputControl* large = open(output, greyImage(760, 760));
    ASSERT_NE(large, nullptr);
    EXPECT_TRUE(QTest::qWaitForWindowActive(large->window()));
    const QRect frame = large->window()->frameGeometry();
    EXPECT_TRUE(area.contains(frame));
    EXPECT_EQ(frame.right(), area.right()) << "moved back only as far as it must";
    EXPECT_EQ(frame.bottom(), area.bottom());
    // The cascade goes on from its own place, not from where the large window went.
    OutputControl* third = open(output, greyImage(20, 20));
    ASSERT_NE(third, nullptr);
    // The third place is two steps from the start: 150 + 2 x 20 = 190 and 50 + 2 x 20 = 90.
    EXPECT_EQ(third->window()->pos() - area.topLeft(), QPoint(190, 90));
}

TEST_F(RepOutputControlTest, NamesRunOnAndAClosedNumberDoesNotComeBack)
{
    RepOutputControl output;
    for (int i = 0; i < 3; ++i)
        ASSERT_NE(open(output, greyImage(10, 10)), nullptr);
    EXPECT_EQ(names(output), (QStringList{"Untitled_000", "Untitled_001", "Untitled_002"}));

    {
        AlertScript alerts({AlertAlternateReturn}); // "Don't Save"
        // Closing through performClose() asks about the unsaved image, unlike forcedCloseWindow().
        // The alternate answer lets the window go without saving.
        EXPECT_TRUE(output.imageList().constFirst()->window()->performClose());
        ASSERT_EQ(alerts.count(), 1);
        EXPECT_EQ(alerts.last().message, QStringLiteral("Image is unsaved !"));
    }
    settle();
    ASSERT_NE(open(output, greyImage(10, 10)), nullptr);
    // Number 000 is free again, but the new window gets 003: numbers go on from the last one
    // handed out and do not fill gaps.
    EXPECT_EQ(names(output), (QStringList{"Untitled_001", "Untitled_002", "Untitled_003"}));

    // A saved window takes another name; its number may be handed out again later, never a name
    // that is open.
    output.imageList().constFirst()->setImageName(QStringLiteral("Untitled_004"));
    // The next number would be 004, but the first window now bears that name, so the manager skips
    // to 005 and leaves the open window's name alone.
    ASSERT_NE(open(output, greyImage(10, 10)), nullptr);
    EXPECT_EQ(output.imageList().constLast()->imageName(), QStringLiteral("Untitled_005"));
    EXPECT_EQ(output.imageList().constFirst()->imageName(), QStringLiteral("Untitled_004"));
}

TEST_F(RepOutputControlTest, StoredSettingsAreReadWithDefaultsForBadValues)
{
    struct Case {
        QVariant scalefactor;
        QVariant imageInfo;
        int expectScale;
        bool expectInfo;
    };
    const QList<Case> cases = {
        {QStringLiteral("0"), QStringLiteral("1"), 125, true},
        {QStringLiteral("-40"), QStringLiteral("0"), 125, false},
        {QStringLiteral("250"), QStringLiteral("7"), 250, true},
        {QVariant(), QVariant(), 125, false},
    };
    UserDefaults& defaults = UserDefaults::standardUserDefaults();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scalefactor.toString().toStdString());
        QVariantMap settings;
        // An invalid variant leaves its key out of the dictionary. The last case therefore tests
        // missing keys, not keys with empty values.
        if (c.scalefactor.isValid())
            settings.insert(QStringLiteral("scalefactor"), c.scalefactor);
        if (c.imageInfo.isValid())
            settings.insert(QStringLiteral("imageInfo"), c.imageInfo);
        // The settings have to be stored before the manager is made on the next line, because it
        // reads them while it is constructed.
        defaults.setObjectForKey(settings, QStringLiteral("RepOutput"));
        RepOutputControl output;
        // Zero and negative factors fall back to 125, as does a missing one, and 250 is taken as
        // it stands. For the info line "7" counts as on, just like "1". The value also has to
        // reach the static switch in OutputControl, which the windows look at.
        EXPECT_EQ(output.customScalefactor(), c.expectScale);
        EXPECT_EQ(output.isImageInfoOn(), c.expectInfo);
        EXPECT_EQ(OutputControl::isImagInfoTextEnabled(), c.expectInfo);
    }

    // New windows get the custom zoom; a custom zoom picked in a window is written at the end.
    defaults.setObjectForKey(QVariantMap{{QStringLiteral("scalefactor"), QStringLiteral("250")},
                                         {QStringLiteral("imageInfo"), QStringLiteral("1")}},
                             QStringLiteral("RepOutput"));
    RepOutputControl output;
    OutputControl* window = open(output, greyImage(10, 10));
    ASSERT_NE(window, nullptr);
    // Item 10 of the zoom popup is the custom entry, so its text shows that the stored factor has
    // reached a new window.
    EXPECT_EQ(window->scrollView()->popupListButton()->itemText(10), QStringLiteral("250%"));
    window->changedCustomScalefactorTo(300);
    // The manager writes its settings when this notification is posted. The new factor was picked
    // in a window, so finding 300 in the defaults proves the way from window to manager to
    // defaults. Both values are written in a form that reads back as text.
    NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("VQMWriteDefaults"));
    const std::optional<QVariantMap> written = defaults.dictionaryForKey(QStringLiteral("RepOutput"));
    ASSERT_TRUE(written.has_value());
    EXPECT_EQ(written->value(QStringLiteral("scalefactor")).toString(), QStringLiteral("300"));
    EXPECT_EQ(written->value(QStringLiteral("imageInfo")).toString(), QStringLiteral("1"));
}

TEST_F(RepOutputControlTest, MenuCommandsFollowTheActiveWindowAndItsSelection)
{
    RepOutputControl output;
    // The order of this list matters: the expected rows of booleans below are read against it,
    // position by position.
    const QStringList actions = {
        RepOutputControl::saveAsAction,        RepOutputControl::printImageAction,
        RepOutputControl::saveSelectionAction, RepOutputControl::newFromSelectionAction,
        RepOutputControl::printAction,         RepOutputControl::showImageInfoAction,
        QStringLiteral("somethingElse:")};
    const auto enabled = [&] {
        QList<bool> list;
        for (const QString& a : actions)
            list.append(output.validateAction(a));
        return list;
    };
    EXPECT_EQ(enabled(), QList<bool>(actions.size(), false));

    OutputControl* window = open(output, greyImage(200, 200));
    ASSERT_NE(window, nullptr);
    output.repWindowDidBecomeMain(window);
    // Save as and print image need just an active window. The two selection commands wait for a
    // selection. The last three, among them a name the manager does not know, are refused here in
    // every state tested.
    EXPECT_EQ(enabled(), (QList<bool>{true, true, false, false, false, false, false}));

    // Setting the rectangle alone changes the view. The call after it tells the controller that
    // the selection is finished, as the end of a drag would, and the controller then takes it
    // over.
    window->selectionView()->setSelectionRect(QRectF(10, 10, 50, 50));
    window->selectionDidEnd();
    EXPECT_EQ(enabled(), (QList<bool>{true, true, true, true, false, false, false}));
    QAction item;
    // A menu item carries its command's name in its data, so validating the item has to give the
    // same answer as validating the name.
    item.setData(RepOutputControl::saveSelectionAction);
    EXPECT_TRUE(output.validateMenuItem(&item));

    // The main window becoming main disables the image commands.
    NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("RepControllerActivated"));
    EXPECT_EQ(enabled(), QList<bool>(actions.size(), false));
}

TEST_F(RepOutputControlTest, CommandsWithoutAnActiveWindowBeepAndNewFromSelectionCrops)
{
    RepOutputControl output;
    Application* app = Application::shared();
    // The application object is shared, so its count may already be above zero. The test compares
    // with the count at the start instead of expecting fixed numbers.
    const int beeps = app->beepCount();
    output.saveAs(nullptr);
    output.saveSelection(nullptr);
    output.newFromSelection(nullptr);
    output.print(nullptr);
    output.printImage(nullptr);
    EXPECT_FALSE(output.saveFileFromWindow(nullptr));
    // Six commands were given without an active window, and each has to beep exactly once. The
    // save also reports failure through its result.
    EXPECT_EQ(app->beepCount(), beeps + 6);

    OutputControl* window = open(output, greyImage(200, 150));
    ASSERT_NE(window, nullptr);
    output.repWindowDidBecomeMain(window);
    output.saveSelection(nullptr); // no selection
    EXPECT_EQ(app->beepCount(), beeps + 7);

    // Without a selection the new image is the whole image.
    output.newFromSelection(nullptr);
    settle();
    ASSERT_EQ(output.imageList().size(), 2);
    // Both windows show the same image object. No copy is made when there is nothing to crop.
    EXPECT_EQ(output.imageList()[1]->theImage(), window->theImage());

    // The older window is made the active one again, since the command works on the active window
    // and another window has been opened in between.
    output.repWindowDidBecomeMain(window);
    window->selectionView()->setSelectionRect(QRectF(0, 0, 80, 40));
    window->selectionDidEnd();
    output.newFromSelection(nullptr);
    settle();
    ASSERT_EQ(output.imageList().size(), 3);
    const std::shared_ptr<Image> crop = output.imageList()[2]->theImage();
    // The new window gets the crop the controller has already made and kept, so asking the
    // controller again returns the same object.
    EXPECT_EQ(crop, window->getSelectedImage());
    EXPECT_EQ(crop->pages().constFirst()->pixelsWide(), 80);
    EXPECT_EQ(output.imageList()[2]->imageName(), QStringLiteral("Untitled_002"));
}

TEST_F(RepOutputControlTest, SavedInEveryCompressionAndReadBack)
{
    struct Case {
        int item;
        int compression;
    };
    const QList<Case> cases = {
        {TiffSavePanel::NoCompressionItem, 1},
        {TiffSavePanel::LZWCompressionItem, 5},
        {TiffSavePanel::JPEGCompressionItem, 7}, // JPEG in TIFF is written as the new-style code
    };
    RepOutputControl output;
    // Two pages of different kind, colour and grey, so that saving has to write the whole document
    // and not just the page on view.
    const auto rgb = makeRep(64, 48, 8, 3, false, QStringLiteral("NSCalibratedRGBColorSpace"), {64, 48});
    OutputControl* window = open(output, imageOf({rgb, greyRep(30, 20, {30, 20})}));
    ASSERT_NE(window, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.compression);
        const QString path = dir.filePath(QStringLiteral("page-%1.tiff").arg(c.compression));
        // The function is called while the dialog is being answered, which is the moment when its
        // accessory exists and the compression can be chosen.
        SavePanelScript names(
            [&](const SavePanelRequest&) { return chooseCompression(output, c.item, path); });
        ASSERT_TRUE(output.saveFileFromWindow(window));
        // The proposed name is checked for the first save only. After that the window bears the
        // name of the file just written, not its first one.
        if (c.compression == 1) {
            EXPECT_EQ(names.last().proposedFileName, QStringLiteral("Untitled_000.tiff"));
        }
        EXPECT_EQ(tiffCompression(path), c.compression);
        EXPECT_EQ(tiffPageCount(path), 2);
        const std::unique_ptr<Image> back = Image::imageWithContentsOfFile(path);
        ASSERT_NE(back, nullptr);
        ASSERT_EQ(back->pageCount(), 2);
        EXPECT_EQ(back->pages()[0]->pixelsWide(), 64);
        // JPEG loses detail, so its pixels cannot be compared. The other two are lossless and have
        // to return the first page byte for byte.
        if (c.compression != 7) {
            EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(back->pages()[0]->bitmapData()),
                                 back->pages()[0]->totalBytes()),
                      QByteArray(reinterpret_cast<const char*>(rgb->bitmapData()), rgb->totalBytes()));
        }
        // The window is named after its file and counts as saved.
        EXPECT_FALSE(window->isImageUnsaved());
        EXPECT_EQ(window->imageName(), QFileInfo(path).fileName());
        EXPECT_EQ(window->imagePath(), path);
    }
}

// The save dialog opens over the window it saves, not over whichever is active.
TEST_F(RepOutputControlTest, TheSaveDialogBelongsToTheWindowItSaves)
{
    RepOutputControl output;
    OutputControl* first = open(output, greyImage(20, 20));
    OutputControl* second = open(output, greyImage(30, 20));
    ASSERT_TRUE(first && second);
    // The null argument below means the active window, so the second one must really be active
    // before the dialogs are asked for. The first save names its window outright and must not be
    // affected by that.
    EXPECT_TRUE(QTest::qWaitForWindowActive(second->window()));
    SavePanelScript names({std::nullopt, std::nullopt});
    EXPECT_FALSE(output.saveFileFromWindow(first));
    EXPECT_FALSE(output.saveFileFromWindow(nullptr)); // the active one
    ASSERT_EQ(names.count(), 2);
    EXPECT_EQ(names.requests()[0].window, first->window());
    EXPECT_EQ(names.requests()[1].window, second->window());
}

TEST_F(RepOutputControlTest, ScansGoingStraightToFilesAskForANameAndLeaveNoWindow)
{
    RepOutputControl output;
    const QString path = dir.filePath(QStringLiteral("scan.tiff"));
    SavePanelScript names({path});
    // No window is passed, just an image. The manager still asks for a file name, proposes none,
    // and writes the file without adding a controller to its list.
    EXPECT_TRUE(output.saveImageFromWindowWithName(greyImage(20, 10), nullptr, QString()));
    EXPECT_EQ(names.last().proposedFileName, QString());
    EXPECT_EQ(tiffPageCount(path), 1);
    EXPECT_TRUE(output.imageList().isEmpty());

    // Cancelled: nothing written, no message.
    SavePanelScript cancel({std::nullopt});
    AlertScript alerts;
    EXPECT_FALSE(output.saveImageFromWindowWithName(greyImage(20, 10), nullptr, QString()));
    EXPECT_EQ(alerts.count(), 0);
}

TEST_F(RepOutputControlTest, FailedSavesAreReportedAndLeaveFileAndImageAsTheyWere)
{
    RepOutputControl output;
    OutputControl* window = open(output, greyImage(40, 30));
    ASSERT_NE(window, nullptr);
    const QString existing = dir.filePath(QStringLiteral("kept.png"));
    {
        QFile file(existing);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("an older picture");
    }
    // The old contents are compared after the failed save. They are not a picture at all, so any
    // rewriting of the file would change them.
    const QByteArray before = fileBytes(existing);

    // A folder that is not there.
    {
        SavePanelScript names({dir.filePath(QStringLiteral("missing/folder/page.tiff"))});
        AlertScript alerts({AlertDefaultReturn});
        EXPECT_FALSE(output.saveFileFromWindow(window));
        // The message gives the file's own name without its folder, and the panel's title is the
        // name of the program.
        EXPECT_EQ(messages(alerts), QStringList{QStringLiteral("Can't write file page.tiff")});
        EXPECT_EQ(alerts.last().title, Application::processName());
    }
    // A converted format whose writer gives nothing: the file of that name stays as it was.
    FilterServiceTypes::setTypeListForTesting(
        QStringList{QStringLiteral("nosuchwriter"), QStringLiteral("image format png")});
    // A second manager is made after the list of types is set, so that its save dialog is built
    // from the new list. The first one stays open with its own failed image.
    RepOutputControl converting;
    OutputControl* other = open(converting, greyImage(40, 30));
    ASSERT_NE(other, nullptr);
    {
        SavePanelScript names([&](const SavePanelRequest&) -> SavePanelScript::Answer {
            auto* format = converting.savePanel()->accessoryView()->findChild<QComboBox*>(
                QStringLiteral("formatButton"));
            // The entry is looked up by its text, because its position depends on the list. If it
            // is missing, the dialog counts as cancelled, no message appears, and the check on the
            // messages fails.
            const int item = format ? format->findText(QStringLiteral("image format png")) : -1;
            if (item < 0)
                return std::nullopt;
            format->setCurrentIndex(item);
            Q_EMIT format->activated(item);
            return existing;
        });
        AlertScript alerts({AlertDefaultReturn});
        EXPECT_FALSE(converting.saveFileFromWindow(other));
        EXPECT_EQ(names.count(), 1);
        EXPECT_EQ(messages(alerts), QStringList{QStringLiteral("Can't write file kept.png")});
    }
    EXPECT_EQ(fileBytes(existing), before);
    // A failed save must leave the window as it was: still unsaved and still under its provisional
    // name. Otherwise the question on closing would not come and the image could be lost.
    for (OutputControl* c : {window, other}) {
        EXPECT_TRUE(c->isImageUnsaved());
        EXPECT_TRUE(c->imageName().startsWith(QStringLiteral("Untitled_")));
    }
    // Nothing half-written is left beside it.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("kept.png")});
}

TEST_F(RepOutputControlTest, AConverterWhoseClassCannotBeFoundCannotWrite)
{
    QTemporaryDir plugins;
    const QString bundle = plugins.filePath(QStringLiteral("Ghost.ImageConverter"));
    ASSERT_TRUE(QDir().mkpath(bundle));
    {
        QFile description(bundle + QStringLiteral("/ImageConverter.dictionary"));
        ASSERT_TRUE(description.open(QIODevice::WriteOnly));
        // The description is complete, so the converter can be listed and chosen, but it names a
        // class that nothing provides. The failure therefore comes when the file is written and
        // not when the folder is searched.
        description.write("{ Name = Ghost; Extension = gho; ClassName = GhostConverter; Version = 1; }");
    }
    // Loading from the folder is allowed: the class itself is missing.
    Bundle::addAllowedFolder(plugins.path());
    RepOutputControl output;
    ASSERT_TRUE(output.checkConvertersInFolder(plugins.path()));
    OutputControl* window = open(output, greyImage(40, 30));
    ASSERT_NE(window, nullptr);
    const QString path = dir.filePath(QStringLiteral("page.gho"));
    SavePanelScript names([&](const SavePanelRequest&) -> SavePanelScript::Answer {
        auto* format =
            output.savePanel()->accessoryView()->findChild<QComboBox*>(QStringLiteral("formatButton"));
        // Makes sure the second entry really is the converter from the folder. A wrong or missing
        // entry cancels the dialog, and the expected message then fails to appear.
        if (!format || format->count() < 2 || format->itemText(1) != QStringLiteral("Ghost"))
            return std::nullopt;
        format->setCurrentIndex(1);
        Q_EMIT format->activated(1);
        return path;
    });
    AlertScript alerts({AlertDefaultReturn});
    EXPECT_FALSE(output.saveFileFromWindow(window));
    EXPECT_EQ(names.count(), 1);
    EXPECT_EQ(messages(alerts), QStringList{QStringLiteral("Can't write file page.gho")});
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_TRUE(window->isImageUnsaved());
    // The allowed folders are kept by Bundle, not by the manager, so the entry is taken back here
    // and does not stay for later tests.
    Bundle::removeAllowedFolder(plugins.path());
}

TEST_F(RepOutputControlTest, QuittingWithNothingUnsavedClosesEverythingWithoutAPanel)
{
    RepOutputControl output;
    QObject observer;
    QList<QObject*> activated;
    // Records which object each activation notice carries. After everything is closed the last one
    // has to be null, which tells listeners that no image window is active any more.
    NotificationCenter::defaultCenter()->addObserver(
        &observer, QStringLiteral("RepControllerActivated"),
        [&](const Notification& n) { activated.append(n.object()); });
    for (int i = 0; i < 3; ++i) {
        OutputControl* c = open(output, greyImage(10, 10));
        ASSERT_NE(c, nullptr);
        // Giving a window a name marks its image as saved, so this manager has three windows and
        // nothing to ask about.
        c->setImageName(QStringLiteral("saved %1").arg(i));
    }
    output.repWindowDidBecomeMain(output.imageList().constFirst());
    AlertScript alerts;
    // The argument tells a power-down from an ordinary quit. False means that the user may still
    // cancel.
    EXPECT_TRUE(output.freeDevelopImagesForPowerDown(false));
    EXPECT_EQ(alerts.count(), 0);
    EXPECT_TRUE(output.imageList().isEmpty());
    EXPECT_EQ(output.actualImageController(), nullptr);
    ASSERT_FALSE(activated.isEmpty());
    EXPECT_EQ(activated.constLast(), nullptr);
    EXPECT_FALSE(output.isMenuEnabled());
    // Nothing left: no question either.
    EXPECT_TRUE(output.freeDevelopImagesForPowerDown(false));
}

TEST_F(RepOutputControlTest, QuitPanelCancelsReviewsAndComesBackWhenTheReviewIsCancelled)
{
    RepOutputControl output;
    OutputControl* older = open(output, greyImage(10, 10));
    OutputControl* saved = open(output, greyImage(10, 10));
    OutputControl* newest = open(output, greyImage(10, 10));
    ASSERT_TRUE(older && saved && newest);
    // The middle window counts as saved, so the review has to pass it without a question while it
    // asks about the windows on both sides.
    saved->setImageName(QStringLiteral("saved.tiff"));

    {
        AlertScript alerts({AlertOtherReturn}); // "Cancel"
        EXPECT_FALSE(output.freeDevelopImagesForPowerDown(false));
        ASSERT_EQ(alerts.count(), 1);
        const AlertRecord& quit = alerts.last();
        EXPECT_EQ(quit.title, QStringLiteral("Quit"));
        EXPECT_EQ(quit.message, QStringLiteral("There are unsaved Images !"));
        EXPECT_EQ(quit.defaultButton, QStringLiteral("Review Unsaved"));
        EXPECT_EQ(quit.alternateButton, QStringLiteral("Quit Anyway"));
        EXPECT_EQ(quit.otherButton, QStringLiteral("Cancel"));
        EXPECT_EQ(output.imageList().size(), 3);
    }
    {
        // Review: "Don't Save" the newest, the saved one goes unasked, "Cancel" the oldest; the
        // quit panel comes back and is cancelled too.
        AlertScript alerts({AlertDefaultReturn, AlertAlternateReturn, AlertOtherReturn, AlertOtherReturn});
        EXPECT_FALSE(output.freeDevelopImagesForPowerDown(false));
        // The review goes from the newest window to the oldest: 002, then 000, with the saved 001
        // left out. Cancelling there does not end the matter but returns to the first panel, and
        // cancelling that one gives the answer false.
        EXPECT_EQ(messages(alerts),
                  (QStringList{"There are unsaved Images !", "Save changes to Untitled_002 ?",
                               "Save changes to Untitled_000 ?", "There are unsaved Images !"}));
        EXPECT_EQ(alerts.alerts()[1].title, QStringLiteral("Review Unsaved"));
        EXPECT_EQ(alerts.alerts()[1].defaultButton, QStringLiteral("Save"));
        EXPECT_EQ(alerts.alerts()[1].alternateButton, QStringLiteral("Don't Save"));
        EXPECT_EQ(alerts.alerts()[1].otherButton, QStringLiteral("Cancel"));
        // Four answers were prepared and four were used, so no expected panel was skipped.
        EXPECT_EQ(alerts.unanswered(), 0);
    }
    // What was decided before the cancel stands: the newest and the saved window are closed, and
    // just the one whose question was cancelled remains.
    ASSERT_EQ(output.imageList(), QList<OutputControl*>{older});
    {
        // "Save" in the review: saved, then closed.
        const QString path = dir.filePath(QStringLiteral("older.tiff"));
        SavePanelScript names({path});
        // The same button means two things here: at the quit panel it starts the review, at the
        // question about the image it saves. The save dialog then takes its path from the script
        // above.
        AlertScript alerts({AlertDefaultReturn, AlertDefaultReturn});
        EXPECT_TRUE(output.freeDevelopImagesForPowerDown(false));
        EXPECT_EQ(tiffPageCount(path), 1);
        EXPECT_TRUE(output.imageList().isEmpty());
    }
}

TEST_F(RepOutputControlTest, AnImageThatCouldNotBeSavedInTheReviewKeepsItsWindow)
{
    RepOutputControl output;
    ASSERT_NE(open(output, greyImage(10, 10)), nullptr);
    SavePanelScript names({std::nullopt}); // the save dialog cancelled
    // Review, "Save", then at the quit panel again "Cancel".
    AlertScript alerts({AlertDefaultReturn, AlertDefaultReturn, AlertOtherReturn});
    EXPECT_FALSE(output.freeDevelopImagesForPowerDown(false));
    EXPECT_EQ(messages(alerts), (QStringList{"There are unsaved Images !", "Save changes to Untitled_000 ?",
                                             "There are unsaved Images !"}));
    // The answer was to save, but no file was written, so the window has to stay. Closing it at
    // this point would throw the image away.
    EXPECT_EQ(output.imageList().size(), 1);
}

TEST_F(RepOutputControlTest, PoweringDownOffersNoCancel)
{
    RepOutputControl output;
    ASSERT_NE(open(output, greyImage(10, 10)), nullptr);
    ASSERT_NE(open(output, greyImage(10, 10)), nullptr);
    // The first answer starts the review and the other two discard one image each. The machine is
    // going down, so the result is true and no window is left.
    AlertScript alerts({AlertDefaultReturn, AlertAlternateReturn, AlertAlternateReturn});
    EXPECT_TRUE(output.freeDevelopImagesForPowerDown(true));
    ASSERT_EQ(alerts.count(), 3);
    // An empty third button means the panel has none. This has to hold for the first panel and for
    // the questions of the review alike.
    for (const AlertRecord& a : alerts.alerts())
        EXPECT_EQ(a.otherButton, QString()) << a.message.toStdString();
    EXPECT_TRUE(output.imageList().isEmpty());
}

TEST_F(RepOutputControlTest, ClosingTheActiveWindowActivatesTheNewestRemaining)
{
    RepOutputControl output;
    OutputControl* first = open(output, greyImage(10, 10));
    OutputControl* second = open(output, greyImage(10, 10));
    OutputControl* third = open(output, greyImage(10, 10));
    ASSERT_TRUE(first && second && third);
    // The middle window is made the active one, so that the next active window has to be chosen.
    // The newest left is the third, not the first in the list.
    output.repWindowDidBecomeMain(second);
    AlertScript alerts({AlertAlternateReturn, AlertAlternateReturn, AlertAlternateReturn});
    ASSERT_TRUE(second->window()->performClose());
    EXPECT_EQ(output.imageList(), (QList<OutputControl*>{first, third}));
    EXPECT_EQ(output.actualImageController(), third);
    settle();
    // "Cancel" in the close check keeps the window.
    AlertScript cancel({AlertOtherReturn});
    // A cancelled question makes the close fail, and the controller stays in the manager's list.
    EXPECT_FALSE(third->window()->performClose());
    EXPECT_EQ(output.imageList().size(), 2);
}

TEST_F(RepOutputControlTest, ImagesFromFilesAndStreamsOpenNamedAndSaved)
{
    const QString path = dir.filePath(QStringLiteral("opened.tiff"));
    // Writes a real TIFF first, which serves both ways of opening: by its path, and by its bytes
    // as a stream.
    ASSERT_TRUE(greyImage(30, 20)->writeTIFFToFile(path, BitmapImageRep::TIFFCompressionNone, 0));
    RepOutputControl output;
    // A null image, an empty path and a missing file are refused with false. The three are called
    // before a good file is opened, so the window taken from the list afterwards is the one from
    // that file.
    EXPECT_FALSE(output.setNewImage(nullptr));
    EXPECT_FALSE(output.setNewImageFromFile(QString()));
    EXPECT_FALSE(output.setNewImageFromFile(dir.filePath(QStringLiteral("none.tiff"))));
    ASSERT_TRUE(output.setNewImageFromFile(path));
    OutputControl* fromFile = output.imageList().constLast();
    EXPECT_EQ(fromFile->imageName(), QStringLiteral("opened.tiff"));
    EXPECT_EQ(fromFile->imagePath(), path);
    EXPECT_FALSE(fromFile->isImageUnsaved());
    // An image from a file keeps its original data and scales when it is given another size.
    EXPECT_TRUE(fromFile->theImage()->isDataRetained());
    EXPECT_TRUE(fromFile->theImage()->scalesWhenResized());

    EXPECT_FALSE(output.setNewImageFromStream(QByteArray(), QSizeF(10, 10)));
    EXPECT_FALSE(output.setNewImageFromStream(QByteArray("not a picture"), QSizeF(10, 10)));
    ASSERT_TRUE(output.setNewImageFromStream(fileBytes(path), QSizeF(60, 40)));
    OutputControl* fromStream = output.imageList().constLast();
    // The size passed with the stream wins over the one in the data: the file holds 30 x 20 and
    // the image becomes 60 x 40. Having no file behind it, it counts as unsaved, unlike the one
    // opened by its path.
    EXPECT_EQ(fromStream->theImage()->size(), QSizeF(60, 40));
    EXPECT_TRUE(fromStream->isImageUnsaved());
}
