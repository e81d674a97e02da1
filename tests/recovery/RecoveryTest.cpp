// Unsaved images kept for crash recovery, through the real output manager and image windows. The
// kill test starts this test program again as a child that opens images and is killed with
// SIGKILL; the images it left are then offered and reopened here.
#include "app/shell/ImageRecovery.h"
#include "app/output/OutputControl.h"
#include "app/output/PageEditor.h"
#include "app/output/RepOutputControl.h"
#include "app/output/RepWindow.h"
#include "app/shell/AppController.h"
#include "app/shell/RecoveryPanel.h"
#include "platform/app/AlertScript.h"
#include "platform/app/Application.h"
#include "platform/image/BitmapImageRep.h"
#include "platform/image/ColorSpaceNames.h"
#include "platform/image/Image.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <cstring>
#include <cstdio>
#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/resource.h>

namespace {

// Carries the recovery folder from the kill test to its child; when it is unset, the child test
// skips itself.
const char* const childFolderVariable = "PICTORIN_RECOVERY_CHILD_FOLDER";
constexpr int childLimitMs = 60000;

// A page whose every byte depends on its place and the seed, so that any lost or moved byte shows.
std::shared_ptr<BitmapImageRep> page(int wide, int high, int bits, int samples, int seed)
{
    const QString space = samples == 3 ? QString(NSCalibratedRGBColorSpace)
                          : bits == 1  ? QString(NSCalibratedBlackColorSpace)
                                       : QString(NSCalibratedWhiteColorSpace);
    auto rep = BitmapImageRep::create(wide, high, bits, samples, false, false, space);
    unsigned char* data = rep->bitmapData();
    // i * 7 alone repeats after 256 bytes; the i / 251 term breaks that period, so a shift by 256
    // shows too. With seed 1, byte 0 is 31 and byte 256 is 1792 + 31 + 1 = 1824, which masks to
    // 32.
    for (qsizetype i = 0; i < rep->totalBytes(); ++i)
        data[i] = static_cast<unsigned char>((i * 7 + seed * 31 + i / 251) & 0xFF);
    rep->setSize(QSizeF(wide * 72.0 / 300, high * 72.0 / 300)); // 300 dpi
    return rep;
}

// Pages are added in list order, and expectSamePixels() compares by index, so the order is part of
// what is checked.
std::shared_ptr<Image> imageOf(const QList<std::shared_ptr<BitmapImageRep>>& pages)
{
    auto image = std::make_shared<Image>();
    for (const std::shared_ptr<BitmapImageRep>& rep : pages)
        image->addRepresentation(rep);
    return image;
}

// The images the child opens: two stay unsaved (one of three pages in three formats), one is
// saved and one closed.
std::shared_ptr<Image> singlePage()
{
    // Unequal sides make a quarter turn visible in the width, and the 301 * 207 = 62307 pixels of
    // one byte each far exceed the file size limit set in the failed-write test.
    return imageOf({page(301, 207, 8, 1, 1)});
}
std::shared_ptr<Image> threePages()
{
    // The 97 one-bit pixels of a row in the second page fill 12 bytes and one bit of a 13th, which
    // covers rows that do not end on a byte boundary.
    return imageOf({page(120, 90, 8, 3, 2), page(97, 61, 1, 1, 3), page(64, 64, 8, 1, 4)});
}

// The ASSERTs here leave this function only, so a caller carries on after a mismatch, though its
// test is marked as failed.
void expectSamePixels(const Image& got, const Image& expected)
{
    const auto a = got.pages();
    const auto b = expected.pages();
    ASSERT_EQ(a.size(), b.size());
    for (qsizetype i = 0; i < a.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(a[i]->pixelsWide(), b[i]->pixelsWide());
        EXPECT_EQ(a[i]->pixelsHigh(), b[i]->pixelsHigh());
        EXPECT_EQ(a[i]->bitsPerSample(), b[i]->bitsPerSample());
        EXPECT_EQ(a[i]->samplesPerPixel(), b[i]->samplesPerPixel());
        EXPECT_EQ(a[i]->colorSpaceName(), b[i]->colorSpaceName());
        // Sizes are floating-point points, so a small rounding difference after a trip through a
        // file is accepted; the pixels below must match exactly.
        EXPECT_NEAR(a[i]->size().width(), b[i]->size().width(), 0.01);
        // Equal strides and totals are required before the memcmp, which would otherwise read past
        // the end of the shorter buffer. It compares whole rows, unused bits at their ends
        // included.
        ASSERT_EQ(a[i]->bytesPerRow(), b[i]->bytesPerRow());
        ASSERT_EQ(a[i]->totalBytes(), b[i]->totalBytes());
        EXPECT_EQ(0, std::memcmp(a[i]->bitmapData(), b[i]->bitmapData(), size_t(a[i]->totalBytes())));
    }
}

// Searches subfolders because each run keeps its files in a folder of its own: given the recovery
// folder it covers all runs, given a run folder just that one. The lock file does not match the
// pattern, and a folder that does not exist gives an empty list.
QStringList tiffsUnder(const QString& folder)
{
    QStringList files;
    QDirIterator it(folder, {QStringLiteral("*.tiff")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files.append(QFileInfo(it.next()).fileName());
    files.sort();
    return files;
}

} // namespace

// Gives each test a temporary state home of its own, so the recovery folder starts out empty and
// nothing is read from or written to the user's real one.
class RecoveryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(state.isValid());
        qputenv("XDG_STATE_HOME", state.path().toLocal8Bit());
        Application::resetSharedForTesting();
    }
    // The temporary folder is deleted with the fixture, so the variable must not go on pointing at
    // it.
    void TearDown() override { qunsetenv("XDG_STATE_HOME"); }

    // Worked out at each call, so it follows XDG_STATE_HOME when a test changes the variable.
    QString folder() const { return Application::recoveryFolderPath(); }

    QTemporaryDir state;
};

TEST_F(RecoveryTest, TheFolderLiesUnderTheStateHome)
{
    EXPECT_EQ(folder(), state.path() + QStringLiteral("/") + Application::processName() + QStringLiteral("/recovery"));
    qputenv("XDG_STATE_HOME", "relative/state"); // ignored, as the base directory rules say
    EXPECT_EQ(Application::recoveryFolderPath(),
              QDir::homePath() + QStringLiteral("/.local/state/") + Application::processName() +
                  QStringLiteral("/recovery"));
}

TEST_F(RecoveryTest, NamesSurviveTheFileName)
{
    // Each of these characters takes two bytes in UTF-8, so the name needs 600 bytes where Linux
    // file systems commonly allow 255. It has to be cut, which is why just a prefix is expected
    // back below.
    const QString longName(300, QChar(0x00FC));
    for (const QString& name : {QStringLiteral("Untitled_000"), QStringLiteral("a/b\\c"), QStringLiteral(".."),
                                QStringLiteral("100% -- done.tiff"), QStringLiteral("")}) {
        const QString file = ImageRecovery::fileNameFor(7, name);
        EXPECT_FALSE(file.contains(QLatin1Char('/'))) << file.toStdString();
        EXPECT_EQ(ImageRecovery::nameOfFile(file), name) << file.toStdString();
    }
    const QString file = ImageRecovery::fileNameFor(8, longName);
    // The limit counts encoded bytes, not characters, hence encodeName().
    EXPECT_LT(QFile::encodeName(file).size(), 255);
    EXPECT_TRUE(longName.startsWith(ImageRecovery::nameOfFile(file)));
}

// Kept while unsaved, all pages; gone when saved and when the window closes; the run's folder
// goes with the store when nothing is left.
TEST_F(RecoveryTest, UnsavedImagesAreKeptUntilSavedOrClosed)
{
    // Declared outside the block so that it outlives the output manager: the observer holds a
    // reference to it, and the windows closed by the manager's destructor must still find it.
    ImageRecovery recovery(folder());
    QString run;
    {
        RepOutputControl output;
        output.setNewWindowObserver([&recovery](OutputControl* window) { recovery.watch(window); });
        ASSERT_TRUE(output.setNewImage(singlePage()));
        ASSERT_TRUE(output.setNewImage(threePages()));
        ASSERT_TRUE(output.setNewImage(singlePage()));
        ASSERT_TRUE(output.setNewImage(singlePage()));
        // The files are looked at only after waiting for the writer; without the wait the counts
        // would depend on timing.
        recovery.waitForWriter();
        run = recovery.runFolder();
        ASSERT_EQ(recovery.keptFiles().size(), 4);

        // A copy of the list taken while four windows are open, so the indexes stay valid below.
        // Entry 3 is not used again once its window has been closed.
        const QList<OutputControl*> windows = output.imageList();
        // The two images that stay unsaved are compared with what their windows hold; this also
        // pins the order of keptFiles() to that of the windows.
        for (int i = 0; i < 2; ++i) {
            const auto kept = Image::imageWithContentsOfFile(recovery.keptFiles().at(i));
            ASSERT_TRUE(kept);
            expectSamePixels(*kept, *windows.at(i)->theImage());
        }
        EXPECT_EQ(ImageRecovery::nameOfFile(QFileInfo(recovery.keptFiles().at(1)).fileName()),
                  windows.at(1)->imageName());

        // Giving the image a path counts as saving it: its kept copy goes while its window stays
        // open.
        windows.at(2)->setImagePath(state.filePath(QStringLiteral("saved.tiff")));
        // Closed by the user without saving.
        {
            AlertScript dontSave({AlertAlternateReturn});
            windows.at(3)->window()->close();
            EXPECT_EQ(dontSave.count(), 1);
        }
        QCoreApplication::processEvents();
        // processEvents() does not deliver deferred deletions when no event loop is running, so
        // they are sent explicitly to let the closed window really go.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        recovery.waitForWriter();
        // The saved image still has its window but no longer a kept file, hence three windows and
        // two files.
        EXPECT_EQ(output.imageList().size(), 3);
        EXPECT_EQ(tiffsUnder(run).size(), 2);

        // Marked unsaved again (changed after the save): kept again.
        windows.at(2)->window()->setDocumentEdited(true);
        recovery.waitForWriter();
        EXPECT_EQ(tiffsUnder(run).size(), 3);
    }
    // The manager closed the rest without saving.
    recovery.waitForWriter();
    EXPECT_TRUE(tiffsUnder(run).isEmpty());
    EXPECT_TRUE(QDir(run).exists()) << "the folder stays while the store lives";
}

TEST_F(RecoveryTest, ARunningProgramsFolderIsNoOrphan)
{
    ImageRecovery first(folder());
    RepOutputControl output;
    output.setNewWindowObserver([&first](OutputControl* window) { first.watch(window); });
    ASSERT_TRUE(output.setNewImage(singlePage()));
    // The image must be on disk before the second store looks; with an empty folder, finding no
    // orphans would say nothing about the lock.
    first.waitForWriter();

    ImageRecovery second(folder());
    EXPECT_TRUE(second.orphans().isEmpty()) << "its lock is held";
    output.setNewWindowObserver({});
}

// A folder that cannot be made: one signal, the images open as ever.
TEST_F(RecoveryTest, AnUnwritableFolderTurnsRecoveryOffWithOneMessage)
{
    // A plain file where a parent folder is needed makes creating the folder fail for any user,
    // root included, which permission bits would not do.
    QFile blocker(state.filePath(QStringLiteral("not-a-folder")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    ImageRecovery recovery(blocker.fileName() + QStringLiteral("/recovery"));
    // Set up before the first image so that no early signal is missed.
    QSignalSpy failed(&recovery, &ImageRecovery::recoveryFailed);
    RepOutputControl output;
    output.setNewWindowObserver([&recovery](OutputControl* window) { recovery.watch(window); });
    EXPECT_TRUE(output.setNewImage(singlePage()));
    // A second image after the failure checks that the signal is not repeated.
    EXPECT_TRUE(output.setNewImage(threePages()));
    recovery.waitForWriter();
    // Lets a signal queued for this thread arrive before it is counted.
    QCoreApplication::processEvents();
    EXPECT_EQ(failed.count(), 1);
    EXPECT_FALSE(recovery.isEnabled());
    EXPECT_FALSE(recovery.failureReason().isEmpty());
    EXPECT_EQ(output.imageList().size(), 2);
    output.setNewWindowObserver({});
}

// The program tells the user once, naming the folder, and scans go on.
TEST_F(RecoveryTest, TheProgramSaysOnceThatRecoveryIsOff)
{
    QFile blocker(state.filePath(QStringLiteral("not-a-folder")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // Here the state home itself is the blocking file, so its path shows up in the alert's text.
    // It has to be set before offerRecovery() sets up the store.
    qputenv("XDG_STATE_HOME", blocker.fileName().toLocal8Bit());
    AppController app(0);
    // Two answers for one expected alert, so that a wrongly repeated one would have its answer too
    // and show up in the count.
    AlertScript alerts({AlertDefaultReturn, AlertDefaultReturn});
    app.offerRecovery(); // makes the output manager; nothing to offer
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(app.outputController()->setNewImage(singlePage()));
    app.imageRecovery()->waitForWriter();
    QCoreApplication::processEvents();
    ASSERT_EQ(alerts.count(), 1);
    EXPECT_EQ(alerts.last().message, QStringLiteral("Unsaved images are no longer kept for crash recovery."));
    EXPECT_TRUE(alerts.last().informativeText.contains(blocker.fileName())) << alerts.last().informativeText.toStdString();
    EXPECT_EQ(app.outputController()->imageList().size(), 3);
    // Clears the unsaved marks so that no window still counts as edited when the controller goes
    // out of scope.
    for (OutputControl* window : app.outputController()->imageList())
        window->window()->setDocumentEdited(false);
}

// A page turned in an image that is already unsaved raises no new unsaved mark; the kept copy
// must still follow it.
TEST_F(RecoveryTest, APageTurnedInPlaceIsKeptAnew)
{
    AppController app(0);
    app.offerRecovery();
    ASSERT_TRUE(app.outputController()->setNewImage(singlePage()));
    OutputControl* window = app.outputController()->imageList().first();
    ImageRecovery* recovery = app.imageRecovery();
    recovery->waitForWriter();
    ASSERT_EQ(recovery->keptFiles().size(), 1);
    // A quarter turn makes the 301 by 207 page 207 wide.
    ASSERT_TRUE(window->pageEditor()->transform(RotateFilter::RotateRight, false));
    // Events run before the wait, so that a rewrite requested through the event loop has reached
    // the writer by then.
    QCoreApplication::processEvents();
    recovery->waitForWriter();
    ASSERT_EQ(recovery->keptFiles().size(), 1);
    const auto kept = Image::imageWithContentsOfFile(recovery->keptFiles().first());
    ASSERT_TRUE(kept);
    expectSamePixels(*kept, *window->theImage());
    // Guards the comparison above: had the turn done nothing, the kept copy and the window would
    // still agree, but at 301 pixels wide.
    EXPECT_EQ(kept->pages().first()->pixelsWide(), 207);
    window->window()->setDocumentEdited(false);
}

// Writes that fail half-way (here: a file size limit, as a full disk would) turn recovery off with
// one signal and leave no partial file; the windows stay.
TEST_F(RecoveryTest, AWriteThatFailsHalfWayTurnsRecoveryOffAndLeavesNoPartialFile)
{
    struct rlimit previous {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &previous), 0);
    // Exceeding the limit raises SIGXFSZ, which ends the process by default. Ignored, it leaves
    // write() to fail with EFBIG, an error the writer can report.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    ImageRecovery recovery(folder());
    QSignalSpy failed(&recovery, &ImageRecovery::recoveryFailed);
    RepOutputControl output;
    output.setNewWindowObserver([&recovery](OutputControl* window) { recovery.watch(window); });
    struct rlimit small = previous;
    // Lowers the soft limit alone, which an unprivileged process may raise again afterwards. At
    // 16384 bytes, the page of 62307 bytes breaks off part of the way through.
    small.rlim_cur = 16 * 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // EXPECT rather than ASSERT until the limit is restored: an early return would leave the whole
    // test program unable to write larger files.
    EXPECT_TRUE(output.setNewImage(singlePage())); // about 60 kB
    recovery.waitForWriter();
    EXPECT_TRUE(output.setNewImage(threePages()));
    recovery.waitForWriter();
    ::setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, previousHandler);
    QCoreApplication::processEvents();
    EXPECT_EQ(failed.count(), 1);
    EXPECT_FALSE(recovery.isEnabled());
    EXPECT_EQ(output.imageList().size(), 2);
    // Hidden files are listed as well, so a temporary file with a leading dot would not go
    // unnoticed.
    QDirIterator files(recovery.runFolder(), QDir::Files | QDir::Hidden);
    QStringList left;
    while (files.hasNext())
        left.append(QFileInfo(files.next()).fileName());
    // The lock belongs to the store, which is still alive, so it is the one file that may remain.
    EXPECT_EQ(left, QStringList({QStringLiteral("lock")}));
    output.setNewWindowObserver({});
}

// Not a test of its own: the child of the kill test, which runs until it is killed.
TEST(RecoveryChild, OpensImagesAndWaitsToBeKilled)
{
    const QString childFolder = qEnvironmentVariable(childFolderVariable);
    // In an ordinary run of the test program the variable is unset and the endless loop below is
    // never reached.
    if (childFolder.isEmpty())
        GTEST_SKIP() << "started by the kill test only";
    ImageRecovery recovery(childFolder);
    RepOutputControl output;
    output.setNewWindowObserver([&recovery](OutputControl* window) { recovery.watch(window); });
    // The same four images as in UnsavedImagesAreKeptUntilSavedOrClosed: the third is saved and
    // the fourth closed, so the first two should be left behind.
    ASSERT_TRUE(output.setNewImage(singlePage()));
    ASSERT_TRUE(output.setNewImage(threePages()));
    ASSERT_TRUE(output.setNewImage(singlePage()));
    ASSERT_TRUE(output.setNewImage(singlePage()));
    // This path lies beside the recovery folder, outside what tiffsUnder() searches for the
    // parent.
    output.imageList().at(2)->setImagePath(childFolder + QStringLiteral("/../saved.tiff"));
    {
        AlertScript dontSave({AlertAlternateReturn});
        output.imageList().at(3)->window()->close();
    }
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    recovery.waitForWriter();
    // Printed after the writer has finished, so the parent kills a process whose files are
    // complete. Standard output to a pipe is fully buffered, so without the flush the parent would
    // wait in vain.
    std::printf("READY\n");
    std::fflush(stdout);
    // Must not return: the destructors would close the windows and remove the kept files, as in an
    // orderly exit.
    for (;;)
        QTest::qWait(1000);
}

// Adds a real crash to the fixture: a second process fills the recovery folder and dies without
// any cleanup, leaving the test to act as the next start of the program.
class RecoveryKillTest : public RecoveryTest {
protected:
    // Runs the child until it has written its images, then kills it.
    void runAndKillChild()
    {
        QProcess child;
        // Includes the XDG_STATE_HOME set in SetUp(), so the child works under the same temporary
        // state home.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(childFolderVariable), folder());
        child.setProcessEnvironment(env);
        // Keeps error output apart from the text searched for READY, and available for the failure
        // message.
        child.setProcessChannelMode(QProcess::SeparateChannels);
        // Runs in the child before the program is loaded and has the kernel kill it when its
        // parent dies; otherwise an aborted test run would leave the endless child behind.
        child.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_filter=RecoveryChild.OpensImagesAndWaitsToBeKilled")});
        ASSERT_TRUE(child.waitForStarted());
        QByteArray out;
        // Output is collected because READY may arrive split over several reads and comes after
        // the test framework's own lines. The time limit applies to each wait, not to the whole
        // loop.
        while (!out.contains("READY") && child.waitForReadyRead(childLimitMs))
            out += child.readAllStandardOutput();
        ASSERT_TRUE(out.contains("READY")) << out.constData() << child.readAllStandardError().constData();
        ::kill(pid_t(child.processId()), SIGKILL);
        ASSERT_TRUE(child.waitForFinished(childLimitMs));
        // Confirms that the signal ended the child; a normal exit would have run its cleanup and
        // made the test pointless.
        EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);
    }
};

TEST_F(RecoveryKillTest, AKilledProgramsUnsavedImagesComeBackPixelForPixel)
{
    runAndKillChild();
    ASSERT_EQ(tiffsUnder(folder()).size(), 2) << "the saved and the closed image are not kept";

    AppController app(0);
    {
        AlertScript alerts({AlertDefaultReturn}); // "Reopen"
        app.offerRecovery();
        ASSERT_EQ(alerts.count(), 1);
        EXPECT_EQ(alerts.last().message, RecoveryPanel::messageText(2));
        // The names are read back from the file names the child wrote and listed in the order its
        // windows were opened.
        EXPECT_EQ(alerts.last().informativeText, QStringLiteral("Untitled_000, Untitled_001"));
        EXPECT_EQ(alerts.last().defaultButton, QStringLiteral("Reopen"));
    }
    RepOutputControl* output = app.outputController();
    ASSERT_NE(output, nullptr);
    const QList<OutputControl*> windows = output->imageList();
    ASSERT_EQ(windows.size(), 2);
    EXPECT_EQ(windows[0]->imageName(), QStringLiteral("Untitled_000"));
    EXPECT_EQ(windows[1]->imageName(), QStringLiteral("Untitled_001"));
    // Reopened images have still not been saved by the user, so they must count as unsaved and be
    // kept again.
    EXPECT_TRUE(windows[0]->isImageUnsaved());
    EXPECT_TRUE(windows[1]->isImageUnsaved());
    // Page contents depend only on size, format and seed, so the expected images can be built
    // afresh here instead of being passed over from the child.
    expectSamePixels(*windows[0]->theImage(), *singlePage());
    expectSamePixels(*windows[1]->theImage(), *threePages());

    // Kept again by this run; the old folder has gone.
    app.imageRecovery()->waitForWriter();
    const QStringList runs = QDir(folder()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    // A single folder, which is this run's own, shows that the two files counted below are new
    // copies and not the child's.
    ASSERT_EQ(runs.size(), 1);
    EXPECT_EQ(folder() + QLatin1Char('/') + runs.first(), app.imageRecovery()->runFolder());
    EXPECT_EQ(tiffsUnder(folder()).size(), 2);

    // Offered once only.
    AlertScript none;
    app.offerRecovery();
    EXPECT_EQ(none.count(), 0);
}

TEST_F(RecoveryKillTest, DiscardRemovesThemAndLaterKeepsThemForTheNextStart)
{
    runAndKillChild();
    {
        // The block ends the first controller before the second one starts, standing in for two
        // successive starts of the program.
        AppController app(0);
        AlertScript alerts({AlertOtherReturn}); // "Keep for Later"
        app.offerRecovery();
        ASSERT_EQ(alerts.count(), 1);
        EXPECT_TRUE(app.outputController()->imageList().isEmpty());
    }
    // Counted after the controller has gone: neither postponing nor the end of that run may remove
    // the child's files.
    EXPECT_EQ(tiffsUnder(folder()).size(), 2);
    {
        AppController app(0);
        AlertScript alerts({AlertAlternateReturn}); // "Discard"
        app.offerRecovery();
        ASSERT_EQ(alerts.count(), 1);
        app.imageRecovery()->waitForWriter();
        EXPECT_TRUE(app.outputController()->imageList().isEmpty());
    }
    EXPECT_TRUE(tiffsUnder(folder()).isEmpty());
    // Both the child's folder and the one belonging to this last run must have gone.
    EXPECT_TRUE(QDir(folder()).entryList(QDir::Dirs | QDir::NoDotAndDotDot).isEmpty());
}
