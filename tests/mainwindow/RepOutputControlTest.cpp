// The interim image output: plain image windows and scans saved as numbered TIFF files.

#include "app/output/RepOutputControl.h"

#include "platform/app/AlertScript.h"
#include "platform/image/BitmapImageRep.h"
#include "platform/image/Image.h"

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QWidget>
#include <gtest/gtest.h>

namespace {

std::shared_ptr<Image> greyImage(int w, int h)
{
    auto rep =
        BitmapImageRep::create(w, h, 8, 1, false, false, QStringLiteral("NSCalibratedWhiteColorSpace"));
    // The pattern runs on across row ends instead of restarting, so neighbouring rows of these
    // small images differ and a shifted row would show.
    for (int i = 0; i < rep->bytesPerRow() * h; ++i)
        rep->bitmapData()[i] = static_cast<unsigned char>(i % 251);
    auto image = std::make_shared<Image>(rep->size());
    image->addRepresentation(rep);
    return image;
}

class RepOutputControlTest : public ::testing::Test {
protected:
    // The tests share one folder on disk, and free numbers depend on the files in it. Without this
    // removal a scan left by one test would shift the "Scan 001" another expects.
    void SetUp() override { QDir(RepOutputControl::scanFolder()).removeRecursively(); }
};

TEST_F(RepOutputControlTest, EachImageGetsItsOwnNumberedWindow)
{
    RepOutputControl output;
    output.setNewImage(greyImage(40, 30));
    // A null image and one without representations get no window and use up no number, which is
    // why the next real image is "Untitled 2" and not "Untitled 4".
    output.setNewImage(nullptr);
    output.setNewImage(std::make_shared<Image>());
    output.setNewImage(greyImage(20, 10));
    const QList<QWidget*> windows = output.imageWindows();
    ASSERT_EQ(windows.size(), 2);
    EXPECT_EQ(windows.at(0)->windowTitle(), "Untitled 1");
    EXPECT_EQ(windows.at(1)->windowTitle(), "Untitled 2");
    EXPECT_TRUE(windows.at(0)->isVisible());
    EXPECT_EQ(output.imageOfWindow(windows.at(1))->pages().first()->pixelsWide(), 20);

    // The script has to be in place before close(), because closing an unsaved window asks first.
    AlertScript alerts({AlertAlternateReturn}); // "Don't Save"
    windows.at(0)->close();                     // a closed window goes
    // No event loop runs in the test, so deferred deletions are delivered by hand before the
    // window list is read again.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_EQ(output.imageWindows().size(), 1);
    EXPECT_EQ(output.imageWindows().first()->windowTitle(), "Untitled 2");
}

TEST_F(RepOutputControlTest, SavedScansTakeTheNextFreeNumberAndNeverReplaceAFile)
{
    RepOutputControl output;
    const QString folder = RepOutputControl::scanFolder();
    QFile taken(folder + "/Scan 002.tiff");
    // Opening a file creates no directories, so this also relies on the folder SetUp removed being
    // there again.
    ASSERT_TRUE(taken.open(QIODevice::WriteOnly));
    taken.write("not mine");
    taken.close();

    const std::shared_ptr<Image> image = greyImage(33, 17);
    ASSERT_TRUE(output.saveImageFromWindowWithName(image, nullptr, QString()));
    EXPECT_EQ(QFileInfo(output.lastSavedPath()).fileName(), "Scan 001.tiff");
    // 002 is occupied by the foreign file, so the number goes from 001 straight to 003.
    ASSERT_TRUE(output.saveImageFromWindowWithName(image, nullptr, QString()));
    EXPECT_EQ(QFileInfo(output.lastSavedPath()).fileName(), "Scan 003.tiff");
    // Only the last part of a given name counts: the directory is dropped and the file lands in
    // the scan folder. As the name is still free, it gets no number.
    ASSERT_TRUE(output.saveImageFromWindowWithName(image, nullptr, "../elsewhere/Page.tiff"));
    EXPECT_EQ(output.lastSavedPath(), folder + "/Page.tiff");
    // Page.tiff exists by now, so the same base name moves on to a numbered one.
    ASSERT_TRUE(output.saveImageFromWindowWithName(image, nullptr, "Page"));
    EXPECT_EQ(QFileInfo(output.lastSavedPath()).fileName(), "Page 001.tiff");

    ASSERT_TRUE(taken.open(QIODevice::ReadOnly));
    EXPECT_EQ(taken.readAll(), "not mine");
    const auto pages = BitmapImageRep::imageRepsWithContentsOfFile(folder + "/Scan 003.tiff");
    ASSERT_EQ(pages.size(), 1);
    EXPECT_EQ(pages.first()->pixelsWide(), 33);
    // One grey pixel is one byte, so 33 bytes are exactly the first row. Padding at the row's end
    // stays out of the comparison.
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(pages.first()->bitmapData()), 33),
              QByteArray(reinterpret_cast<const char*>(image->pages().first()->bitmapData()), 33));
    // Readable by others as any file the user makes, and no temporary file is left behind.
    EXPECT_TRUE(QFileInfo(folder + "/Scan 001.tiff").permissions() & QFile::ReadOther);
    // The five are Scan 001, 002 and 003, Page and Page 001. Hidden files are listed too, so a
    // leftover with a leading dot would be counted.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden).size(), 5);
}

TEST_F(RepOutputControlTest, UnsavedImagesAreAskedAboutBeforeTheyGo)
{
    RepOutputControl output;
    output.setNewImage(greyImage(10, 10));
    output.setNewImage(greyImage(12, 12));
    QWidget* first = output.imageWindows().at(0);
    // Saving leaves the window open and retitles it after the file. The second window stays the
    // only unsaved one for the steps below.
    ASSERT_TRUE(output.saveWindow(first));
    EXPECT_TRUE(output.isWindowSaved(first));
    EXPECT_EQ(first->windowTitle(), "Scan 001.tiff");

    {
        // Closing the unsaved window: "Cancel" keeps it.
        AlertScript alerts({AlertOtherReturn});
        EXPECT_FALSE(output.imageWindows().at(1)->close());
        ASSERT_EQ(alerts.count(), 1);
        EXPECT_EQ(alerts.last().message, "Save changes to Untitled 2 ?");
        EXPECT_EQ(alerts.last().defaultButton, "Save");
        EXPECT_EQ(alerts.last().alternateButton, "Don't Save");
    }
    {
        // Quitting: "Cancel" keeps everything, then the review saves the unsaved one.
        AlertScript alerts({AlertOtherReturn, AlertDefaultReturn, AlertDefaultReturn});
        EXPECT_FALSE(output.freeDevelopImagesForPowerDown(false));
        EXPECT_EQ(output.imageWindows().size(), 2);
        EXPECT_EQ(alerts.last().message, "There are unsaved Images !");
        EXPECT_EQ(alerts.last().otherButton, "Cancel");
        EXPECT_TRUE(output.freeDevelopImagesForPowerDown(false));
        EXPECT_EQ(alerts.count(), 3);
        EXPECT_TRUE(output.imageWindows().isEmpty());
        // The first window already took Scan 001, so the reviewed image becomes Scan 002.
        EXPECT_TRUE(QFile::exists(RepOutputControl::scanFolder() + "/Scan 002.tiff"));
    }
    {
        // Powering down offers no "Cancel"; "Quit Anyway" closes without saving.
        output.setNewImage(greyImage(8, 8));
        AlertScript alerts({AlertAlternateReturn});
        EXPECT_TRUE(output.freeDevelopImagesForPowerDown(true));
        EXPECT_TRUE(alerts.last().otherButton.isEmpty());
        EXPECT_TRUE(output.imageWindows().isEmpty());
    }
}

TEST_F(RepOutputControlTest, AFolderThatCannotBeWrittenIsReported)
{
    // The Pictures folder is a plain file: nothing can be written there, not even by root.
    const QString folder = RepOutputControl::scanFolder();
    // A plain file cannot take the path of an existing directory, so the folder goes first.
    ASSERT_TRUE(QDir(folder).removeRecursively());
    QFile blocker(folder);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    RepOutputControl output;
    AlertScript alerts({AlertDefaultReturn});
    EXPECT_FALSE(output.saveImageFromWindowWithName(greyImage(8, 8), nullptr, QString()));
    ASSERT_EQ(alerts.count(), 1);
    EXPECT_TRUE(alerts.last().message.startsWith("Can't write file")) << qPrintable(alerts.last().message);
    // A failed write must not leave a path behind that callers would take for a saved scan.
    EXPECT_TRUE(output.lastSavedPath().isEmpty());
    // SetUp removes only a directory, so a plain file left here would block the folder for later
    // tests.
    ASSERT_TRUE(QFile::remove(folder));
}

} // namespace
