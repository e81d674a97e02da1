// Preview, single scans, page-by-page and batch runs, and the scanSelection service, on the
// emulated scanner.

#include "app/foundation/BarController.h"
#include "app/foundation/SettingTable.h"
#include "app/mainwindow/MainWindow.h"
#include "app/mainwindow/MainWindowController.h"
#include "app/mainwindow/ScanView.h"
#include "app/output/OutputControl.h"
#include "app/output/RepOutputControl.h"
#include "app/prefs/PrefController.h"
#include "app/prefs/PrefPreviewController.h"
#include "app/saving/SavePanelScript.h"
#include "app/scanner/GeneralScanController.h"
#include "app/shell/AppController.h"
#include "platform/app/Application.h"
#include "platform/image/BitmapImageRep.h"
#include "platform/image/Image.h"
#include "platform/pasteboard/Pasteboard.h"
#include "tests/mainwindow/MainWindowFixture.h"

#include <QCheckBox>
#include <QTemporaryDir>
#include <QWidget>

namespace {

// A failed single scan raises two alerts: first the driver's hardware error, then this general
// one. Tests compare the whole list, so the order matters.
const QString errorScanningImage = QStringLiteral("Error scanning image !");
const QString hardwareError = QStringLiteral("Hardware Error occured !");

// Adds to the fixture what scan runs need: a snapshot of the settings to compare before and after,
// the images that reached windows, and answers chosen by page number.
class ScanPipelineTest : public MainWindowFixture {
protected:
    // The user's settings before a preview.
    struct Settings {
        int mode;
        int dpi;
        QRectF rect;
    };
    Settings current() const
    {
        // Read from the scanner and not from the values a test passed in, so the snapshot holds
        // what the scanner actually accepted.
        return {scanner()->scanMode(), scanner()->resolution(), scanner()->scanWindowRect()};
    }
    void expectSettings(const Settings& s) const
    {
        EXPECT_EQ(scanner()->scanMode(), s.mode);
        EXPECT_EQ(scanner()->resolution(), s.dpi);
        EXPECT_EQ(scanner()->scanWindowRect(), s.rect);
    }
    QList<std::shared_ptr<Image>> deliveredImages() const
    {
        // Follows the order of the window list, oldest first, so first() and last() in the tests
        // mean the earliest and the latest delivery.
        QList<std::shared_ptr<Image>> images;
        for (QWidget* w : output()->imageWindows())
            images.append(output()->imageOfWindow(w));
        return images;
    }
    // Answers "Ready to scan page %d ?" from a list (Ok for pages not listed), "Error scanning
    // page %d" with `onPageError`, everything else with the default button.
    void answerPages(QMap<int, int> ready, int onPageError = AlertAlternateReturn)
    {
        // Captured by value, because the function stays in `answer` long after this call has
        // returned. The message is matched with the page number filled in: {2,
        // AlertAlternateReturn} aborts at page 2 and lets the other pages through.
        answer = [ready, onPageError](const AlertRecord& alert) {
            for (auto it = ready.begin(); it != ready.end(); ++it) {
                if (alert.message == QStringLiteral("Ready to scan page %1 ?").arg(it.key()))
                    return it.value();
            }
            if (alert.message.startsWith(QStringLiteral("Error scanning page")))
                return onPageError;
            // The lambda declares no return type, so all its returns must agree on int; the
            // enumerator is converted for that reason.
            return int(AlertDefaultReturn);
        };
    }
    QString progressTitle() const
    {
        QWidget* panel = scanner()->theBarController()->panel();
        // Without a panel the title is empty, so a comparison with "Progress" fails normally
        // instead of crashing the test.
        return panel ? panel->windowTitle() : QString();
    }
};

TEST_F(ScanPipelineTest, PreviewPaintsTheBedAndGivesBackTheSettings)
{
    ASSERT_TRUE(launch());
    // The first number is the resolution, the rest are page pixels at 150 dpi: the area starts at
    // 1 and 2 inches and measures 2 by 1 inches.
    useGreyArea(150, 150, 300, 300, 150);
    const Settings before = current();
    window()->preview(nullptr);
    EXPECT_TRUE(alerts.alerts().isEmpty()) << qPrintable(alertMessages().join('\n'));
    expectSettings(before);
    // The user's resolution is 150, so 72 shows that the preview ran with a value of its own and
    // that expectSettings above compared restored settings, not untouched ones.
    EXPECT_EQ(window()->scanView()->previewResolution(), 72);
}

// The image-file scanner has driver options: the preview takes its own and gives the user's back.
TEST_F(ScanPipelineTest, PreviewUsesItsOwnDriverOptionsOnlyForItsDuration)
{
    ASSERT_TRUE(launchImageFileScanner());
    // The option names below belong to this driver, so the test first makes sure that the launch
    // ended up with it.
    ASSERT_EQ(QByteArray(scanner()->metaObject()->className()), "DummyScanController");
    SettingTable user;
    user.setIntValueForKey(70, "Threshold");
    user.setBoolValueForKey(true, "Invert");
    ASSERT_TRUE(scanner()->loadOptionSettingsFrom(user));
    SettingTable& previewOptions = window()->preferences()->previewController()->previewFilterSettingsTable();
    // Both options differ from the user's (20 against 70, false against true), so a mix-up in
    // either direction would show afterwards.
    previewOptions.setIntValueForKey(20, "Threshold");
    previewOptions.setBoolValueForKey(false, "Invert");
    window()->scanModeChanged(1);
    window()->resolutionChanged(100);
    QRectF rect(1, 1, 2, 2);
    window()->scanWindowRectChanged(rect);
    const Settings before = current();

    window()->preview(nullptr);
    EXPECT_TRUE(alerts.alerts().isEmpty()) << qPrintable(alertMessages().join('\n'));
    expectSettings(before);
    SettingTable after;
    // Written into a fresh table, so the values checked come from the driver and not from what the
    // test stored in `user`.
    ASSERT_TRUE(scanner()->writeOptionSettingsTo(after));
    EXPECT_EQ(after.intValueForKey("Threshold"), 70);
    EXPECT_TRUE(after.boolValueForKey("Invert"));
    // The restore must not run the other way either: the user's 70 stays out of the preview's own
    // table.
    EXPECT_EQ(previewOptions.intValueForKey("Threshold"), 20);
    EXPECT_TRUE(previewOptions.isKey("TransAdapt")); // the current adapter setting is copied in
}

TEST_F(ScanPipelineTest, FailedPreviewSaysSoAndGivesBackTheSettings)
{
    // The fault strikes once, at the first SCAN. The preview uses it up, which lets the same
    // launch show that a later scan succeeds.
    ASSERT_TRUE(launch({scanFault(0)}));
    useGreyArea(150, 150, 300, 300, 150);
    const Settings before = current();
    // The counter belongs to the shared application and may already have counted beeps, so only
    // the difference is checked.
    const int beeps = Application::shared()->beepCount();
    window()->preview(nullptr);
    ASSERT_EQ(alertMessages(), QStringList({hardwareError, errorScanningImage}));
    EXPECT_EQ(alerts.last().title, Application::processName());
    EXPECT_EQ(alerts.last().informativeText,
              "Hardware error: Unkown error, see console for further information.");
    EXPECT_TRUE(alerts.last().defaultButton.isEmpty());
    EXPECT_EQ(Application::shared()->beepCount(), beeps + 1);
    expectSettings(before);
    // The scanner works again: the next scan takes the user's settings.
    ASSERT_TRUE(window()->scanSinglePage(true));
    ASSERT_EQ(deliveredImages().size(), 1);
    // The area is 2 inches wide, at 150 dpi 300 pixels; a preview resolution left behind would
    // give 144.
    EXPECT_EQ(deliveredImages().first()->pages().first()->pixelsWide(), 300);
}

TEST_F(ScanPipelineTest, ScanOpensAnImageWindowWithThePicture)
{
    ASSERT_TRUE(launch());
    useGreyArea(150, 150, 300, 120, 60);
    window()->scan(nullptr);
    ASSERT_EQ(deliveredImages().size(), 1);
    EXPECT_EQ(output()->imageList().first()->imageName(), "Untitled_000");
    const std::shared_ptr<Image> image = deliveredImages().first();
    ASSERT_EQ(image->pageCount(), 1);
    EXPECT_TRUE(image->isDataRetained());
    const std::shared_ptr<BitmapImageRep> rep = image->pages().first();
    EXPECT_EQ(image->size(), rep->size());
    ASSERT_EQ(rep->pixelsWide(), 120);
    ASSERT_EQ(rep->pixelsHigh(), 60);
    // The scan has the page's own resolution, so pixels map one to one, shifted by the area's
    // origin of 150, 300. Every seventh row and fifth column are sampled, and rows are reached
    // through bytesPerRow because a row may be longer than its 120 pixels.
    for (int y = 0; y < 60; y += 7)
        for (int x = 0; x < 120; x += 5)
            ASSERT_EQ(rep->bitmapData()[y * rep->bytesPerRow() + x], greyOf(page.pixel(150 + x, 300 + y)))
                << x << ", " << y;

    window()->scan(nullptr);
    ASSERT_EQ(output()->imageWindows().size(), 2);
    // The image name counts on from scan to scan, and the second scan opens a window of its own
    // beside the first.
    EXPECT_EQ(output()->imageList().last()->imageName(), "Untitled_001");
}

TEST_F(ScanPipelineTest, FailedScanDeliversNothing)
{
    ASSERT_TRUE(launch({scanFault(0)}));
    useGreyArea(150, 0, 0, 150, 150);
    // A caller learns of the failure from the return value, the user from the two alerts, and no
    // empty window may appear.
    EXPECT_FALSE(window()->scanSinglePage(true));
    EXPECT_EQ(alertMessages(), QStringList({hardwareError, errorScanningImage}));
    EXPECT_TRUE(output()->imageWindows().isEmpty());
}

TEST_F(ScanPipelineTest, OnePageRunIsScannedAsTheLastPage)
{
    ASSERT_TRUE(launch({scanFault(0)}));
    useGreyArea(75, 0, 0, 150, 150);
    answerPages({});
    // With false as second argument the run asks before each page; FeederRunsAskNothing passes
    // true and gets no prompts.
    window()->scanPageByPage(1, false);
    // The single page is the last one: its failure is the single scan's.
    EXPECT_EQ(alertMessages(), QStringList({"Ready to scan page 1 ?", hardwareError, errorScanningImage}));
    EXPECT_EQ(alerts.alerts().first().defaultButton, "Ok");
    EXPECT_EQ(alerts.alerts().first().alternateButton, "Abort");
    // The single fault was spent in the run before, so this one delivers the only image.
    window()->scanPageByPage(1, false);
    EXPECT_EQ(deliveredImages().size(), 1);
    EXPECT_EQ(progressTitle(), "Progress");
}

TEST_F(ScanPipelineTest, PageByPageContinuesAfterAFailedPage)
{
    ASSERT_TRUE(launch({scanFault(1)})); // the second SCAN fails
    useGreyArea(75, 0, 0, 150, 150);
    answerPages({});
    window()->scanPageByPage(3, false);
    // The failed page gets its own question after the driver's alert. answerPages picks the
    // alternate button there by default, here "Continue", so page 3 is still asked for.
    EXPECT_EQ(alertMessages(), QStringList({"Ready to scan page 1 ?", "Ready to scan page 2 ?", hardwareError,
                                            "Error scanning page 2", "Ready to scan page 3 ?"}));
    // Index 3 is the page error: two prompts and the hardware error come before it.
    const AlertRecord& pageError = alerts.alerts().at(3);
    EXPECT_EQ(pageError.defaultButton, "Abort");
    EXPECT_EQ(pageError.alternateButton, "Continue");
    const auto images = deliveredImages();
    // Three pages less the failed one, each in a window of its own.
    ASSERT_EQ(images.size(), 2);
    for (const auto& image : images)
        EXPECT_EQ(image->pageCount(), 1);
    EXPECT_EQ(progressTitle(), "Progress");
}

TEST_F(ScanPipelineTest, PageByPageEndsOnAbort)
{
    ASSERT_TRUE(launch({scanFault(1)}));
    useGreyArea(75, 0, 0, 150, 150);
    // Abort at the error of page 2: page 3 is never asked for.
    answerPages({}, AlertDefaultReturn);
    window()->scanPageByPage(3, false);
    EXPECT_FALSE(alertMessages().contains("Ready to scan page 3 ?"));
    // Page 1 was delivered before the error, and the abort does not take it back.
    EXPECT_EQ(deliveredImages().size(), 1);

    // "Abort" at the prompt for page 2 of a new run.
    alerts.clear();
    // The fault is spent, so page 1 now scans and the run ends at the prompt for page 2. Together
    // with the image from the first run that makes two.
    answerPages({{2, AlertAlternateReturn}});
    window()->scanPageByPage(3, false);
    EXPECT_EQ(alertMessages(), QStringList({"Ready to scan page 1 ?", "Ready to scan page 2 ?"}));
    EXPECT_EQ(deliveredImages().size(), 2);
}

TEST_F(ScanPipelineTest, FeederRunsAskNothing)
{
    ASSERT_TRUE(launch());
    useGreyArea(75, 0, 0, 150, 150);
    window()->scanPageByPage(2, true);
    EXPECT_TRUE(alerts.alerts().isEmpty());
    EXPECT_EQ(deliveredImages().size(), 2);
    // A page-by-page run opens one window per page, a batch puts all its pages into one image. The
    // count therefore rises from 2 to 3, and the last image has 3 pages.
    window()->scanMultiBatchPages(3, true);
    EXPECT_TRUE(alerts.alerts().isEmpty());
    ASSERT_EQ(deliveredImages().size(), 3);
    EXPECT_EQ(deliveredImages().last()->pageCount(), 3);
}

TEST_F(ScanPipelineTest, BatchAbortedAtPageTwoDeliversTheFirstPage)
{
    ASSERT_TRUE(launch());
    useGreyArea(75, 0, 0, 150, 150);
    answerPages({{2, AlertAlternateReturn}});
    window()->scanMultiBatchPages(3);
    EXPECT_EQ(alertMessages(), QStringList({"Ready to scan page 1 ?", "Ready to scan page 2 ?"}));
    const auto images = deliveredImages();
    // Aborting ends the batch but keeps what was scanned: page 1 still arrives as an image with
    // one page.
    ASSERT_EQ(images.size(), 1);
    EXPECT_EQ(images.first()->pageCount(), 1);
    EXPECT_EQ(progressTitle(), "Progress");
}

TEST_F(ScanPipelineTest, BatchAbortedAtPageOneDeliversNothing)
{
    ASSERT_TRUE(launch());
    useGreyArea(75, 0, 0, 150, 150);
    answerPages({{1, AlertAlternateReturn}});
    // A foreign title makes the last check meaningful: "Progress" must have been set during this
    // run, even though it stops before the first scan.
    scanner()->theBarController()->setWindowTitle("Something else");
    window()->scanMultiBatchPages(3);
    EXPECT_EQ(alertMessages(), QStringList({"Ready to scan page 1 ?"}));
    EXPECT_TRUE(output()->imageWindows().isEmpty());
    EXPECT_EQ(progressTitle(), "Progress");
}

TEST_F(ScanPipelineTest, BatchWhereEveryPageFailsDeliversNothing)
{
    ASSERT_TRUE(launch({scanFault(0, "Always")}));
    useGreyArea(75, 0, 0, 150, 150);
    answerPages({});
    window()->scanMultiBatchPages(3);
    // The driver's alerts come between the page errors, so the list is filtered. Each error is
    // answered with "Continue", which is why all three pages are tried.
    EXPECT_EQ(alertMessages().filter("Error scanning page"),
              QStringList({"Error scanning page 1", "Error scanning page 2", "Error scanning page 3"}));
    // With no page collected, no image is delivered, not even an empty one.
    EXPECT_TRUE(output()->imageWindows().isEmpty());
}

TEST_F(ScanPipelineTest, BatchSkipsAFailedPage)
{
    ASSERT_TRUE(launch({scanFault(1)}));
    useGreyArea(75, 0, 0, 150, 150);
    answerPages({});
    window()->scanMultiBatchPages(3);
    const auto images = deliveredImages();
    ASSERT_EQ(images.size(), 1);
    // The second of three pages fails and leaves no gap: the image holds pages 1 and 3 as its two
    // pages.
    EXPECT_EQ(images.first()->pageCount(), 2);
}

TEST_F(ScanPipelineTest, ScanToFileWritesATiffInsteadOfAWindow)
{
    ASSERT_TRUE(launch());
    useGreyArea(75, 0, 0, 150, 150);
    // As the user switches it in the preferences.
    app()->showPreferencesPanel(nullptr);
    app()->preferencesController()->scanToFileSwitch()->setChecked(true);
    // The save dialog asks for the file's name.
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("scan.tiff"));
    // The script must exist before the scan, since it supplies the path when the save dialog comes
    // up.
    SavePanelScript names({path});
    ASSERT_TRUE(window()->scanSinglePage(true));
    EXPECT_TRUE(output()->imageWindows().isEmpty());
    // The chosen path is used as it is, outside the scan folder, unlike the names passed to
    // saveImageFromWindowWithName.
    EXPECT_EQ(output()->lastSavedPath(), path);
    const auto pages = BitmapImageRep::imageRepsWithContentsOfFile(path);
    ASSERT_EQ(pages.size(), 1);
    // 150 page pixels are one inch, which at 75 dpi gives 75 pixels.
    EXPECT_EQ(pages.first()->pixelsWide(), 75);
}

TEST_F(ScanPipelineTest, ServiceScansWithTheCurrentSettings)
{
    ASSERT_TRUE(launch());
    window()->scanModeChanged(colour);
    window()->resolutionChanged(150);
    // In inches: at 150 dpi, 0.5 by 0.4 makes the 75 by 60 pixels expected below, and the origin
    // at 1, 1 is page pixel 150, 150.
    QRectF rect(1, 1, 0.5, 0.4);
    window()->scanWindowRectChanged(rect);
    Pasteboard pboard;
    QString error;
    ASSERT_TRUE(window()->performService("scanSelection", pboard, "", error)) << qPrintable(error);
    EXPECT_TRUE(error.isEmpty());
    // On success the pasteboard offers TIFF and nothing else.
    EXPECT_EQ(pboard.types(), QStringList({Pasteboard::TIFFPboardType}));
    const auto pages = BitmapImageRep::imageRepsWithData(pboard.dataForType(Pasteboard::TIFFPboardType));
    ASSERT_EQ(pages.size(), 1);
    const QImage picture = pages.first()->toQImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(picture.size(), QSize(75, 60));
    // Here every pixel is compared, and in full colour, since the scan has the page's resolution
    // and needs no grey conversion.
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            ASSERT_EQ(picture.pixel(x, y), page.pixel(150 + x, 150 + y)) << x << ", " << y;
    EXPECT_EQ(scanner()->scanMode(), colour); // no macro was applied
    // The picture goes to the caller through the pasteboard alone, so no window may open.
    EXPECT_TRUE(output()->imageWindows().isEmpty());
    EXPECT_FALSE(Application::shared()->isHidden());
}

TEST_F(ScanPipelineTest, FailedServiceAnswersTheError)
{
    ASSERT_TRUE(launch({scanFault(0, "Always")}));
    useGreyArea(75, 0, 0, 150, 150);
    Pasteboard pboard;
    QString error;
    EXPECT_FALSE(window()->performService("scanSelection", pboard, "", error));
    // The caller hears why, in the words the driver's alert showed the user, with the sense under it.
    EXPECT_EQ(alertMessages(), QStringList({hardwareError}));
    EXPECT_EQ(error, "Error: couldn't scan image.\n" + hardwareError +
                         "\nHardware error: Unkown error, see console for further information.");
    // A failed service leaves the pasteboard untouched, so a caller finds no type to read.
    EXPECT_TRUE(pboard.types().isEmpty());
    // Only TIFF can be asked for.
    MainWindowController* w = window();
    EXPECT_FALSE(w->window()->writeSelectionToPasteboardTypes(pboard, {"text/plain"}));
    // The window names itself as the sender for TIFF and returns null for a type it cannot supply.
    EXPECT_EQ(w->window()->validRequestorForSendTypeReturnType(Pasteboard::TIFFPboardType, {}), w->window());
    EXPECT_EQ(w->window()->validRequestorForSendTypeReturnType("text/plain", {}), nullptr);
}

} // namespace
