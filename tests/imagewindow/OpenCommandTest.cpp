// Opening image files: the Open panel, the accepted pixel formats, fax files shown in reverse,
// and files handed over to the program.

#include "ImageWindowFixture.h"
#include "app/output/ImageMenu.h"
#include "app/output/OutputControl.h"
#include "app/output/RepOutputControl.h"
#include "app/output/RepWindow.h"
#include "app/shell/AppController.h"
#include "platform/app/AlertScript.h"
#include "platform/app/Application.h"
#include "platform/app/OpenPanelScript.h"
#include "platform/image/BitmapImageRep.h"
#include "platform/image/Image.h"
#include "platform/notify/Notification.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QTemporaryDir>
#include <tiffio.h>
#include <vector>

namespace {

// A TIFF page as libtiff writes it: any bit depth and sample count, pixels all `value`.
struct PageSpec {
    // Width and height default to a tiny page, enough where only the pixel format matters.
    int bitsPerSample;
    int samples;
    bool alpha;
    int width = 8;
    int height = 4;
};

bool writeTiff(const QString& path, const QList<PageSpec>& pages)
{
    TIFF* tiff = TIFFOpen(QFile::encodeName(path).constData(), "w");
    if (!tiff)
        return false;
    for (const PageSpec& p : pages) {
        // Every page sets all its tags before its first row: libtiff needs them to lay out the
        // data, and each directory starts without those of the page before.
        TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, uint32_t(p.width));
        TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, uint32_t(p.height));
        TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, uint16_t(p.bitsPerSample));
        TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, uint16_t(p.samples));
        TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        // Three or more samples are colour; fewer are grey with 0 as black.
        TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, p.samples >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
        TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, uint32_t(p.height));
        // Without this tag a reader could not tell that the last sample is alpha, here
        // premultiplied.
        if (p.alpha) {
            const uint16_t extra[] = {EXTRASAMPLE_ASSOCALPHA};
            TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, uint16_t(1), extra);
        }
        // Bits are rounded up to whole bytes: 8 pixels of 1 bit need (8 + 7) / 8 = 1 byte, and 8
        // pixels of three 16-bit samples need 48.
        const tmsize_t rowBytes = (tmsize_t(p.width) * p.samples * p.bitsPerSample + 7) / 8;
        std::vector<unsigned char> row(size_t(rowBytes), 0x80);
        for (int y = 0; y < p.height; ++y) {
            // A negative result means the row was not written; the file is closed before giving
            // up, so the handle does not leak.
            if (TIFFWriteScanline(tiff, row.data(), uint32_t(y), 0) < 0) {
                TIFFClose(tiff);
                return false;
            }
        }
        // Ends this page; the tags set next belong to a new one.
        TIFFWriteDirectory(tiff);
    }
    TIFFClose(tiff);
    return true;
}

// Records the filter panel requests instead of showing a panel.
class RecordingAppController : public AppController {
public:
    RecordingAppController() : AppController(0) {}
    // Keeps the senders in order of the calls, so a test can check both whether and for whom the
    // panel was asked for.
    void showFilterPanel(QObject* sender) override { filterPanelSenders.append(sender); }
    QList<QObject*> filterPanelSenders;
};

// Each test gets its own folder and its own controller. TearDown() runs while both still exist, so
// deferred calls to the controller are handled before it goes.
class OpenCommandTest : public ImageWindowTest {
protected:
    QString file(const QString& name) const { return dir.filePath(name); }
    // Three pages of widths 10, 20 and 30 pixels, page 1 first.
    QString threePages(const QString& name) const
    {
        const QString path = file(name);
        const QList<std::shared_ptr<BitmapImageRep>> pages = {
            greyRep(10, 5, {10, 5}), greyRep(20, 5, {20, 5}), greyRep(30, 5, {30, 5})};
        // A failed write gives an empty string, which a test can assert before it opens anything.
        return BitmapImageRep::writeTIFFOfImageRepsInArrayToFile(pages, path,
                                                                 BitmapImageRep::TIFFCompressionNone, 0)
                   ? path
                   : QString();
    }
    // The widths stand in for the pages, so their order can be compared as a plain list of
    // numbers.
    static QList<int> pageWidths(const OutputControl* controller)
    {
        QList<int> widths;
        for (const std::shared_ptr<BitmapImageRep>& page : controller->theImage()->pages())
            widths.append(page->pixelsWide());
        return widths;
    }

    // Declared before the controller and so destroyed after it: the files are still there while
    // the controller shuts down.
    QTemporaryDir dir;
    RecordingAppController app;
};

} // namespace

TEST_F(OpenCommandTest, OnlyOneEightAndTwentyFourBitPagesOrThirtyTwoWithAlphaOpen)
{
    struct Case {
        const char* name;
        QList<PageSpec> pages;
        bool opens;
        const char* why = ""; // told beneath the message
    };
    // The message names bits per sample when these are too many, else bits per pixel: grey with
    // alpha has 8 × 2 = 16. One unsupported page refuses the whole file, and the number told is
    // that of the offending page, counted from 1.
    const QList<Case> cases = {
        {"line art", {{1, 1, false}}, true},
        {"grey", {{8, 1, false}}, true},
        {"colour", {{8, 3, false}}, true},
        {"colour with alpha", {{8, 4, true}}, true},
        {"16-bit grey", {{16, 1, false}}, false, "Page 1 has 16 bits per sample"},
        {"48-bit colour", {{16, 3, false}}, false, "Page 1 has 16 bits per sample"},
        {"grey with alpha", {{8, 2, true}}, false, "Page 1 has 16 bits per pixel with alpha."},
        {"four-bit grey", {{4, 1, false}}, false, "Page 1 has 4 bits per pixel."},
        {"one unsupported page of two",
         {{8, 1, false}, {16, 1, false}},
         false,
         "Page 2 has 16 bits per sample"},
    };
    // Carried through all cases, so a refused file that still added a window would show up in the
    // count.
    int opened = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = file(QString::fromLatin1(c.name) + QStringLiteral(".tiff"));
        ASSERT_TRUE(writeTiff(path, c.pages));
        // An answer is ready in every case, so an unexpected panel shows up in the count and does
        // not hold up the test.
        AlertScript alerts({AlertDefaultReturn});
        EXPECT_EQ(app.openTheFile(path), c.opens);
        if (c.opens) {
            ++opened;
            EXPECT_EQ(alerts.count(), 0);
            // The newest window is at the end of the list.
            OutputControl* window = app.outputController()->imageList().constLast();
            EXPECT_EQ(window->imagePath(), path);
            EXPECT_FALSE(window->isImageUnsaved());
        } else {
            ASSERT_EQ(alerts.count(), 1);
            EXPECT_EQ(alerts.last().message, QStringLiteral("Datatype not supported !"));
            EXPECT_EQ(alerts.last().title, Application::processName());
            const QString told = alerts.last().informativeText;
            EXPECT_TRUE(told.contains(QFileInfo(path).fileName())) << qPrintable(told);
            EXPECT_TRUE(told.contains(QString::fromLatin1(c.why))) << qPrintable(told);
        }
        ASSERT_NE(app.outputController(), nullptr);
        EXPECT_EQ(app.outputController()->imageList().size(), opened);
    }
}

// A file that cannot be opened is told once, with its name and why; the others still open.
TEST_F(OpenCommandTest, FilesThatCannotBeReadAreToldWithTheReason)
{
    // The file is closed when the lambda returns, so its bytes are on disk before the path is
    // used. EXPECT is used because ASSERT cannot stand in a function that returns a value.
    const auto writeFile = [this](const QString& name, const QByteArray& bytes) {
        QFile out(file(name));
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(bytes);
        return out.fileName();
    };
    const QString good = threePages(QStringLiteral("good.tiff"));
    ASSERT_FALSE(good.isEmpty());
    QFile source(good);
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    // A valid file's bytes; half of them make the cut-off file below, which starts like a real
    // TIFF but ends too early.
    const QByteArray whole = source.readAll();
    // The name has an accepted extension, so the refusal must come from its being a folder.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("folder.tiff")));
    // Decoded, this page takes 200 × 200 × 3 = 120,000 bytes, four times the limit of 30,000 set
    // before the loop.
    ASSERT_TRUE(writeTiff(file(QStringLiteral("large.tiff")), {{8, 3, false, 200, 200}}));

    struct Case {
        QString path;
        const char* reason;
    };
    const QList<Case> cases = {
        {writeFile(QStringLiteral("notes.tiff"), "just some words"), "It is not a TIFF file"},
        {writeFile(QStringLiteral("cut.tiff"), whole.left(whole.size() / 2)), "damaged or cut short"},
        {writeFile(QStringLiteral("empty.tiff"), QByteArray()), "The file is empty."},
        {file(QStringLiteral("gone.tiff")), "There is no such file."},
        {file(QStringLiteral("folder.tiff")), "It is a folder"},
        {file(QStringLiteral("large.tiff")), "larger than"},
    };
    // The limit belongs to the class, not to one rep, so it applies to every file read until it is
    // set again after the loop.
    BitmapImageRep::setMaximumDecodedBytes(100 * 100 * 3);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        // A new script for each file, so exactly one panel per failure can be checked.
        AlertScript alerts({AlertDefaultReturn});
        EXPECT_FALSE(app.applicationOpenFile(nullptr, c.path));
        ASSERT_EQ(alerts.count(), 1);
        EXPECT_EQ(alerts.last().title, Application::processName());
        EXPECT_TRUE(alerts.last().message.contains(QFileInfo(c.path).fileName()));
        EXPECT_TRUE(alerts.last().informativeText.contains(QString::fromLatin1(c.reason)))
            << qPrintable(alerts.last().informativeText);
        EXPECT_TRUE(alerts.last().informativeText.contains(QFileInfo(c.path).absoluteFilePath()));
    }
    // Takes the small limit away again, as it would otherwise carry over into later tests.
    BitmapImageRep::setMaximumDecodedBytes(0);
    // No answer is scripted here: the good file must open without a panel, even after all those
    // failures.
    AlertScript alerts;
    EXPECT_TRUE(app.applicationOpenFile(nullptr, good));
    EXPECT_EQ(alerts.count(), 0);
    ASSERT_NE(app.outputController(), nullptr);
    EXPECT_EQ(app.outputController()->imageList().size(), 1);
}

TEST_F(OpenCommandTest, FaxFilesShowTheirPagesInReverse)
{
    const QString tiff = threePages(QStringLiteral("pages.tiff"));
    // The capitals matter: the extension counts as fax in either case on this way of opening. Both
    // files hold the same pages, so only the name can cause the different order.
    const QString fax = threePages(QStringLiteral("pages.FAX"));
    ASSERT_FALSE(tiff.isEmpty());
    ASSERT_FALSE(fax.isEmpty());
    ASSERT_TRUE(app.openTheFile(tiff));
    ASSERT_TRUE(app.openTheFile(fax));
    const QList<OutputControl*> windows = app.outputController()->imageList();
    ASSERT_EQ(windows.size(), 2);
    EXPECT_EQ(pageWidths(windows[0]), (QList<int>{10, 20, 30}));
    EXPECT_EQ(pageWidths(windows[1]), (QList<int>{30, 20, 10}));
    EXPECT_EQ(windows[1]->infoText().contains(QStringLiteral("pages: 3")), true);

    // One page, or none: the very image comes back.
    const std::shared_ptr<Image> single = greyImage(5, 5);
    // Comparing the shared pointers checks that it is the same object, not an equal copy. Null
    // comes back as null.
    EXPECT_EQ(AppController::reverseRepOrderOf(single), single);
    const auto empty = std::make_shared<Image>();
    EXPECT_EQ(AppController::reverseRepOrderOf(empty), empty);
    EXPECT_EQ(AppController::reverseRepOrderOf(nullptr), nullptr);
}

TEST_F(OpenCommandTest, HandedOverFilesAreToldApartByTheirExtension)
{
    const QString lower = threePages(QStringLiteral("page.tif"));
    const QString upper = threePages(QStringLiteral("page.TIF"));
    const QString fax = threePages(QStringLiteral("page.fax"));
    ASSERT_FALSE(lower.isEmpty() || upper.isEmpty() || fax.isEmpty());

    EXPECT_TRUE(app.applicationOpenFile(nullptr, lower));
    ASSERT_NE(app.outputController(), nullptr);
    EXPECT_TRUE(app.applicationOpenFile(nullptr, fax));
    {
        // Refused, and told so.
        AlertScript alerts({AlertDefaultReturn, AlertDefaultReturn});
        // For files handed over, the extension must match in case as well: .TIF is refused where
        // .tif was accepted. openTheFile(), called further down, takes the same file.
        EXPECT_FALSE(app.applicationOpenFile(nullptr, upper));
        EXPECT_FALSE(app.applicationOpenFile(nullptr, file(QStringLiteral("notes.txt"))));
        ASSERT_EQ(alerts.count(), 2);
        EXPECT_TRUE(alerts.last().message.contains("notes.txt"));
    }
    // The .tif and the .fax file; the two refused ones added nothing.
    EXPECT_EQ(app.outputController()->imageList().size(), 2);
    // The same capitals chosen in the Open panel open.
    EXPECT_TRUE(app.openTheFile(upper));

    // A filter bundle document shows the filter panel after the current event; it is not read.
    EXPECT_TRUE(app.applicationOpenFile(nullptr, file(QStringLiteral("Curvetone.pictofilter"))));
    // Accepting the document only schedules the panel, so nothing is recorded until settle() runs
    // the event loop.
    EXPECT_TRUE(app.filterPanelSenders.isEmpty());
    settle();
    EXPECT_EQ(app.filterPanelSenders, QList<QObject*>{&app});
}

TEST_F(OpenCommandTest, OpenPanelStartsAtHomeThenWhereTheLastChoiceWas)
{
    const QString first = threePages(QStringLiteral("a.tiff"));
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("more")));
    const QString second = threePages(QStringLiteral("more/b.tif"));
    const QString third = threePages(QStringLiteral("more/c.tiff"));
    // The answers in order: cancel, one file, then two files at once from another folder.
    OpenPanelScript panels({std::nullopt, QStringList{first}, QStringList{second, third}});

    app.open(nullptr);
    app.open(nullptr);
    // The cancelled panel and the first real choice are done; from here on the controller must
    // exist, since the list of images is read from it.
    ASSERT_NE(app.outputController(), nullptr);
    app.open(nullptr);
    ASSERT_EQ(panels.count(), 3);
    // Every scripted answer was used, so no panel was skipped.
    EXPECT_EQ(panels.unanswered(), 0);
    const OpenPanelRequest& request = panels.requests().constFirst();
    EXPECT_EQ(request.title, QStringLiteral("Open TIFF"));
    EXPECT_EQ(request.allowedFileTypes, (QStringList{"tiff", "tif", "fax"}));
    EXPECT_TRUE(request.allowsMultipleSelection);
    // Cancelled first: the second panel starts at home too.
    EXPECT_EQ(panels.requests()[0].directory, QDir::homePath());
    EXPECT_EQ(panels.requests()[1].directory, QDir::homePath());
    // Only a confirmed choice moves the starting folder: the third panel opens where a.tiff was
    // chosen.
    EXPECT_EQ(panels.requests()[2].directory, dir.path());
    // The folder of the last choice is remembered for a fourth panel, although none is shown.
    EXPECT_EQ(app.openPath(), dir.filePath(QStringLiteral("more")));

    QStringList names;
    for (const OutputControl* c : app.outputController()->imageList())
        names.append(c->imageName());
    // Files chosen together open in the order of the choice, behind those already open.
    EXPECT_EQ(names, (QStringList{"a.tiff", "b.tif", "c.tiff"}));
}

TEST_F(OpenCommandTest, MenuItemsFollowTheManager)
{
    ASSERT_TRUE(app.openTheFile(threePages(QStringLiteral("a.tiff"))));
    ImageMenu* menu = app.imageMenu();
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(app.validateMenuItem(menu->openAction()));
    EXPECT_TRUE(app.validateMenuItem(menu->showImageInfoAction()));
    // Without an item there is nothing to validate, and the answer is no.
    EXPECT_FALSE(app.validateMenuItem(nullptr));

    RepOutputControl* output = app.outputController();
    // The image window carries the same commands in its own menu bar.
    RepWindow* window = output->imageList().constFirst()->window();
    ASSERT_NE(window->menuWidget(), nullptr);
    QList<QAction*> items;
    for (const QMenu* m : window->menuBar()->findChildren<QMenu*>())
        items += m->actions();
    // The very same action objects are looked for, not copies with equal text, so a change of
    // state or check mark shows in both menus.
    for (QAction* a : {menu->openAction(), menu->saveAsAction(), menu->saveSelectionAction(),
                       menu->newFromSelectionAction(), menu->printAction(), menu->showImageInfoAction()})
        EXPECT_TRUE(items.contains(a)) << a->text().toStdString();

    // Told directly, so the test does not depend on the window system activating a window. With a
    // main window, saving and printing become available; the two selection commands stay off
    // because nothing is selected.
    output->repWindowDidBecomeMain(output->imageList().constFirst());
    EXPECT_TRUE(app.validateMenuItem(menu->saveAsAction()));
    EXPECT_TRUE(menu->saveAsAction()->isEnabled());
    EXPECT_TRUE(menu->printAction()->isEnabled());
    EXPECT_FALSE(menu->saveSelectionAction()->isEnabled());
    EXPECT_FALSE(menu->newFromSelectionAction()->isEnabled());

    // Each trigger switches the info line over, and the check mark has to follow the manager's
    // state.
    menu->showImageInfoAction()->trigger();
    EXPECT_TRUE(output->isImageInfoOn());
    EXPECT_TRUE(menu->showImageInfoAction()->isChecked());
    menu->showImageInfoAction()->trigger();
    EXPECT_FALSE(output->isImageInfoOn());
}

TEST_F(OpenCommandTest, TerminationAsksAboutUnsavedImagesAndPowerOffOffersNoCancel)
{
    ASSERT_TRUE(app.applicationOpenFile(nullptr, threePages(QStringLiteral("a.tiff"))));
    RepOutputControl* output = app.outputController();
    // An image made in the program has no file yet and counts as unsaved, which gives the quit
    // panel its reason. With the opened file there are now two images.
    ASSERT_TRUE(output->setNewImage(greyImage(20, 20)));
    {
        AlertScript alerts({AlertOtherReturn}); // "Cancel" at the quit panel
        // Cancelling refuses the termination and must leave everything in place: the same manager
        // with both images.
        EXPECT_FALSE(app.applicationShouldTerminate(nullptr));
        ASSERT_EQ(alerts.count(), 1);
        EXPECT_EQ(app.outputController(), output);
        EXPECT_EQ(output->imageList().size(), 2);
    }
    AlertScript alerts({AlertAlternateReturn}); // "Quit Anyway"
    app.powerOff(Notification(QStringLiteral("WorkspaceWillPowerOffNotification")));
    ASSERT_EQ(alerts.count(), 1);
    // An empty title means the panel has no Cancel button when the machine is going down.
    EXPECT_EQ(alerts.last().otherButton, QString());
    // The manager and the menu are gone after this, so they are looked up through the controller
    // again; `output` must not be used any more.
    EXPECT_EQ(app.outputController(), nullptr);
    EXPECT_EQ(app.imageMenu(), nullptr);
}
