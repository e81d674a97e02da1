// The filter panel with the real Curvetone bundle from Resources/ and broken bundles beside it:
// loading, Preview and Apply on image windows (whole image and selection), Stop, the settings
// across a restart, and the curve editor's mouse drawing.

#include "app/filter/Filter.h"
#include "app/filter/FilterBundle.h"
#include "app/filter/FilterControl.h"
#include "app/filter/FilterPreview.h"
#include "app/filter/GeneralFilterControl.h"
#include "app/foundation/BarController.h"
#include "app/output/OutputControl.h"
#include "app/mainwindow/RectSelectView.h"
#include "app/output/RepOutputControl.h"
#include "filters/curvetone/CurveView.h"
#include "platform/app/AlertPanel.h"
#include "platform/bundle/Bundle.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/image/BitmapImageRep.h"
#include "platform/image/ColorSpaceNames.h"
#include "platform/image/Image.h"
#include "platform/notify/NotificationCenter.h"
#include "support/LogCapture.h"

#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <cstring>
#include <gtest/gtest.h>

namespace {

// The build passes the folder in as a macro. SetUp lists it under PluginFolders, so the panels
// made in these tests look there too.
const QString brokenFolder = QStringLiteral(PICTORIN_TEST_BROKEN_FILTERS);

// The inverting curve, stored where the Curvetone controller reads its master curve.
void storeInvertingCurve()
{
    // The index is the input and the text its output: entry 0 is "255", entry 40 is "215", entry
    // 255 is "0". The numbers are stored as text, and SettingsSurviveARestart reads them back as
    // text.
    QStringList texts;
    for (int k = 0; k < 256; ++k)
        texts << QString::number(255 - k);
    UserDefaults::standardUserDefaults().setObjectForKey(texts, QStringLiteral("CurvetoneValues"));
}

std::shared_ptr<Image> rgbImage(int wide, int high)
{
    auto rep = BitmapImageRep::create(wide, high, 8, 3, false, false, NSCalibratedRGBColorSpace);
    unsigned char* data = rep->bitmapData();
    // Seven a byte and one more for every thirteen bytes: byte 1 is 7, byte 13 is 92, byte 40 is
    // 283 cut to 27. Without the second term the pattern would repeat every 256 bytes.
    for (qsizetype i = 0; i < rep->totalBytes(); ++i)
        data[i] = uint8_t(i * 7 + i / 13);
    auto image = std::make_shared<Image>(rep->size());
    image->addRepresentation(rep);
    return image;
}

QByteArray bytesOf(const BitmapImageRep* rep)
{
    // The bytes are copied, so a snapshot taken before a run keeps the old content even if the run
    // writes into the rep.
    return QByteArray(reinterpret_cast<const char*>(rep->bitmapData()), rep->totalBytes());
}

class FilterPanelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The keys are cleared before anything is stored, because PluginFolders and
        // CurvetoneValues are among them and get their test values just below.
        UserDefaults& defaults = UserDefaults::standardUserDefaults();
        for (const char* key : {"FilterSettings", "CurvetoneValues", "FilterPanelIsVisible", "PluginFolders"})
            defaults.removeObjectForKey(QString::fromLatin1(key));
        defaults.setObjectForKey(QStringList{brokenFolder}, QStringLiteral("PluginFolders"));
        storeInvertingCurve();
        AlertPanel::clearRecordedAlerts();
        // Each alert is answered with 1. The hook is shared by the whole process, so the one it
        // replaces is kept for TearDown to put back.
        m_previousHook = AlertPanel::setTestHook([](const AlertRecord&) { return 1; });
    }
    void TearDown() override
    {
        AlertPanel::setTestHook(m_previousHook);
        // StopDuringApplyLeavesNoWindow sets the interval to 0, and as a static setting it would
        // carry over into the next test.
        BarController::setPollInterval(2000);
    }

    OutputControl* open(const std::shared_ptr<Image>& image)
    {
        // Null when the output refuses the image, which the tests catch with ASSERT_TRUE. A new
        // window joins the list at its end, so the last entry is the one just opened.
        if (!output.setNewImage(image))
            return nullptr;
        QCoreApplication::processEvents();
        return output.imageList().constLast();
    }

    // A fixture member, so it outlives the panels, which are locals of the test bodies and are
    // given its address.
    RepOutputControl output;
    AlertPanel::TestHook m_previousHook;
};

TEST_F(FilterPanelTest, TheRealBundleLoadsAndEachBrokenOneIsSkippedWithOneLine)
{
    // Capturing has to begin before the panel exists, or lines logged while it loads its bundles
    // could be missed.
    LogCapture log;
    FilterControl panel(&output);
    panel.makeKeyAndOrderFront(nullptr);
    ASSERT_GE(panel.filterCount(), 1); // other bundles may sit beside Curvetone
    FilterBundle* curvetone = panel.filterBundleAt(0);
    EXPECT_EQ(curvetone->filterName(), QStringLiteral("CurvetoneFilterControl"));
    EXPECT_TRUE(curvetone->filterIcon());
    EXPECT_EQ(panel.nameField()->text(), QStringLiteral("Curvetone Filter"));
    ASSERT_TRUE(panel.currentFilter());
    EXPECT_EQ(panel.currentFilter()->progressTitle(), QStringLiteral("Applying Curvetone Filter"));
    EXPECT_TRUE(panel.currentFilter()->contentView()->isVisible());

    // Exactly one line each: a bundle skipped in silence gives 0 and one reported twice gives 2,
    // and both fail.
    for (const char* broken : {"NoCode", "BadCode", "BadPlist", "NoClass", "NotAFilter"}) {
        const QString name = QString::fromLatin1(broken) + QStringLiteral(".pictofilter");
        EXPECT_EQ(log.lines().filter(name).size(), 1) << broken << "\n" << log.text().toStdString();
    }
    EXPECT_EQ(log.lines().filter(QStringLiteral("Wrong.PictoFilter")).size(), 0);
    // Nothing to work on yet.
    EXPECT_FALSE(panel.previewButton()->isEnabled());
    EXPECT_FALSE(panel.applyButton()->isEnabled());
}

TEST_F(FilterPanelTest, WithoutAnyBundleThePanelSaysSo)
{
    QTemporaryDir empty;
    QDir(empty.path()).mkpath(QStringLiteral("Resources"));
    Bundle::setMainBundlePath(empty.path());
    // SetUp pointed this key at the broken bundles. Without it, and with a bare Resources folder
    // in the main bundle, the panel finds nothing to load.
    UserDefaults::standardUserDefaults().removeObjectForKey(QStringLiteral("PluginFolders"));
    {
        FilterControl panel(&output);
        panel.makeKeyAndOrderFront(nullptr);
        EXPECT_EQ(panel.filterCount(), 0);
        auto* label = panel.window()->findChild<QLabel*>(QStringLiteral("noFiltersLabel"));
        ASSERT_TRUE(label);
        EXPECT_TRUE(label->isVisible());
        ASSERT_TRUE(open(rgbImage(8, 8)));
        EXPECT_FALSE(panel.applyButton()->isEnabled());
        EXPECT_FALSE(panel.previewButton()->isEnabled());
    }
    // The path belongs to the process and TearDown leaves it alone, so the test undoes its change,
    // after the block has ended the panel.
    Bundle::setMainBundlePath(QString());
}

TEST_F(FilterPanelTest, ApplyOpensTheFilteredImageAndLeavesTheSourceAlone)
{
    FilterControl panel(&output);
    panel.makeKeyAndOrderFront(nullptr);
    auto source = rgbImage(40, 30);
    const QByteArray before = bytesOf(source->pages().first().get());
    OutputControl* window = open(source);
    ASSERT_TRUE(window);
    ASSERT_TRUE(panel.applyButton()->isEnabled());
    ASSERT_TRUE(panel.previewButton()->isEnabled());

    QTest::mouseClick(panel.previewButton(), Qt::LeftButton);
    ASSERT_TRUE(panel.filterPreview()->previewImage());
    EXPECT_EQ(output.imageList().size(), 1);

    QTest::mouseClick(panel.applyButton(), Qt::LeftButton);
    ASSERT_EQ(output.imageList().size(), 2);
    auto result = output.imageList().constLast()->theImage()->pages().first();
    EXPECT_EQ(bytesOf(source->pages().first().get()), before);

    const QByteArray after = bytesOf(result.get());
    ASSERT_EQ(after.size(), before.size());
    // Only the first row is compared, 40 pixels of 3 bytes, so padding at the end of a row cannot
    // matter: a byte of 7 must come out as 248. The casts count where char is signed, since 248
    // would read as -8 there.
    for (int i = 0; i < 40 * 3; ++i)
        EXPECT_EQ(uint8_t(after[i]), 255 - uint8_t(before[i]));

    // Drawing on the curve runs the shown preview again.
    const QByteArray previewBefore = bytesOf(panel.filterPreview()->previewImage()->pages().first().get());
    // The bundle's classes have meta-objects of their own, so the curve view is looked up by name
    // as a plain QWidget.
    auto* curve = panel.currentFilter()->contentView()->findChild<QWidget*>(QStringLiteral("curveView"));
    ASSERT_TRUE(curve);
    // The drag runs from the middle to the top right corner, where the inverting curve is at its
    // lowest, so the curve changes enough to show in the preview's bytes.
    QTest::mousePress(curve, Qt::LeftButton, Qt::NoModifier, QPoint(curve->width() / 2, curve->height() / 2));
    QTest::mouseRelease(curve, Qt::LeftButton, Qt::NoModifier, QPoint(curve->width() - 2, 2));
    EXPECT_NE(bytesOf(panel.filterPreview()->previewImage()->pages().first().get()), previewBefore);
}

TEST_F(FilterPanelTest, EveryPageIsFilteredInPageOrder)
{
    FilterControl panel(&output);
    panel.makeKeyAndOrderFront(nullptr);
    auto first = rgbImage(20, 10)->pages().first();
    // Grey and 8 by 6, against the first page's RGB and 20 by 10, so swapped pages would show in
    // the widths.
    auto second = BitmapImageRep::create(8, 6, 8, 1, false, false, NSCalibratedWhiteColorSpace);
    std::memset(second->bitmapData(), 40, size_t(second->totalBytes()));
    auto image = std::make_shared<Image>(first->size());
    image->addRepresentation(first);
    image->addRepresentation(second);
    ASSERT_TRUE(open(image));
    QTest::mouseClick(panel.applyButton(), Qt::LeftButton);
    ASSERT_EQ(output.imageList().size(), 2);
    const auto pages = output.imageList().constLast()->theImage()->pages();
    ASSERT_EQ(pages.size(), 2);
    EXPECT_EQ(pages.at(0)->pixelsWide(), 20);
    EXPECT_EQ(uint8_t(pages.at(0)->bitmapData()[0]), 255 - first->bitmapData()[0]);
    EXPECT_EQ(pages.at(1)->pixelsWide(), 8);
    EXPECT_EQ(pages.at(1)->bitmapData()[0], 255 - 40);
}

TEST_F(FilterPanelTest, ASelectionIsFilteredAlone)
{
    FilterControl panel(&output);
    panel.makeKeyAndOrderFront(nullptr);
    auto source = rgbImage(60, 50);
    OutputControl* window = open(source);
    ASSERT_TRUE(window);
    const QRectF selection(10, 10, 20, 15);
    // A finished drag played by hand: the view gets the rectangle first, then the window is told
    // that selecting has ended.
    window->selectionView()->setSelectionRect(selection);
    window->selectionDidEnd();
    ASSERT_TRUE(window->hasSelection());
    // The window's own crop is the expected input, so the test assumes nothing about how the
    // rectangle is rounded to pixels.
    const std::shared_ptr<Image> crop = window->getSelectedImage();
    ASSERT_TRUE(crop);
    const QByteArray cropBytes = bytesOf(crop->pages().first().get());

    QTest::mouseClick(panel.applyButton(), Qt::LeftButton);
    ASSERT_EQ(output.imageList().size(), 2);
    auto result = output.imageList().constLast()->theImage()->pages().first();
    EXPECT_EQ(result->pixelsWide(), crop->pages().first()->pixelsWide());
    EXPECT_EQ(result->pixelsHigh(), crop->pages().first()->pixelsHigh());
    const QByteArray after = bytesOf(result.get());
    ASSERT_EQ(after.size(), cropBytes.size());
    // Rows may be longer than their pixels, so the comparison stops at 3 bytes a pixel: 60 for a
    // crop 20 wide. Sizes and heights are known to match by now, so the result's bytesPerRow fits
    // both buffers.
    const int used = result->pixelsWide() * 3;
    for (int y = 0; y < result->pixelsHigh(); ++y)
        for (int i = 0; i < used; ++i)
            ASSERT_EQ(uint8_t(after[y * result->bytesPerRow() + i]),
                      255 - uint8_t(cropBytes[y * result->bytesPerRow() + i]));
}

TEST_F(FilterPanelTest, UnsupportedDataIsAnAlertAndNoWindow)
{
    FilterControl panel(&output);
    panel.makeKeyAndOrderFront(nullptr);
    auto rep = BitmapImageRep::create(16, 16, 4, 3, false, false, NSCalibratedRGBColorSpace);
    ASSERT_TRUE(rep);
    auto image = std::make_shared<Image>(rep->size());
    image->addRepresentation(rep);
    ASSERT_TRUE(open(image));
    // Read just before the click, so an alert raised earlier cannot be mistaken for the refusal.
    const quint64 shown = AlertPanel::shownAlertCount();
    QTest::mouseClick(panel.applyButton(), Qt::LeftButton);
    EXPECT_EQ(output.imageList().size(), 1);
    const QList<AlertRecord> alerts = AlertPanel::alertsShownSince(shown);
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_EQ(alerts.first().message, QStringLiteral("Datatype not supported !"));
}

TEST_F(FilterPanelTest, StopDuringApplyLeavesNoWindow)
{
    FilterControl panel(&output);
    panel.makeKeyAndOrderFront(nullptr);
    // Large enough for several rounds of bands, one thread so that the rounds are many.
    auto source = rgbImage(4000, 6000);
    const QByteArray before = bytesOf(source->pages().first().get());
    ASSERT_TRUE(open(source));
    Filter::setThreadCount(1);
    // With an interval of 0 each poll for Stop looks at the queue.
    BarController::setPollInterval(0);
    // The space bar, pressed once the run has started, is the progress panel's Stop.
    QCoreApplication::postEvent(panel.window(), new QKeyEvent(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, " "));
    const quint64 shown = AlertPanel::shownAlertCount();
    // doFilter returns only when the run is over, so the key has to be queued beforehand for a
    // poll during the run to find.
    panel.doFilter(panel.applyButton());
    // The thread count is a static setting that TearDown does not reset, so it goes back here.
    Filter::setThreadCount(0);
    EXPECT_TRUE(panel.currentFilter()->runStopped());
    EXPECT_EQ(output.imageList().size(), 1);
    EXPECT_TRUE(AlertPanel::alertsShownSince(shown).isEmpty());
    EXPECT_EQ(bytesOf(source->pages().first().get()), before);
    EXPECT_FALSE(panel.progressPanel()->isRunning());
}

TEST_F(FilterPanelTest, SettingsSurviveARestart)
{
    {
        // The block plays one session of the program: its panel goes away at the end, and the
        // defaults carry the settings to the next panel.
        FilterControl panel(&output);
        panel.makeKeyAndOrderFront(nullptr);
        QWidget* view = panel.currentFilter()->contentView();
        auto* red = view->findChild<QCheckBox*>(QStringLiteral("switchRed"));
        auto* green = view->findChild<QCheckBox*>(QStringLiteral("switchGreen"));
        auto* blue = view->findChild<QCheckBox*>(QStringLiteral("switchBlue"));
        ASSERT_TRUE(red && green && blue);
        EXPECT_TRUE(red->isChecked() && green->isChecked() && blue->isChecked());
        QTest::mouseClick(red, Qt::LeftButton);
        QTest::mouseClick(blue, Qt::LeftButton);
        // The last switch on stays on.
        QTest::mouseClick(green, Qt::LeftButton);
        EXPECT_TRUE(green->isChecked());
        // The key is removed first, so the 256 values found below must have been written in answer
        // to the notification and cannot be left over from SetUp. The posting happens inside the
        // block, while the panel and its controllers are alive.
        UserDefaults::standardUserDefaults().removeObjectForKey(QStringLiteral("CurvetoneValues"));
        NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("VQMWriteDefaults"));
    }
    UserDefaults& defaults = UserDefaults::standardUserDefaults();
    EXPECT_TRUE(defaults.boolForKey(QStringLiteral("FilterPanelIsVisible")));
    const QVariantList curve = defaults.objectForKey(QStringLiteral("CurvetoneValues")).toList();
    ASSERT_EQ(curve.size(), 256);
    EXPECT_EQ(curve.at(0).toString(), QStringLiteral("255"));

    FilterControl again(&output);
    again.makeKeyAndOrderFront(nullptr);
    QWidget* view = again.currentFilter()->contentView();
    EXPECT_FALSE(view->findChild<QCheckBox*>(QStringLiteral("switchRed"))->isChecked());
    EXPECT_TRUE(view->findChild<QCheckBox*>(QStringLiteral("switchGreen"))->isChecked());
    EXPECT_FALSE(view->findChild<QCheckBox*>(QStringLiteral("switchBlue"))->isChecked());
}

TEST(CurveViewMouse, ADragFillsTheInputsItSkipped)
{
    CurveView view;
    // This gives the curve 256 by 256 pixels, one for each input and value, which the mapping
    // below counts on.
    view.resize(256 + CurveView::LeftMargin, 256 + CurveView::BottomMargin);
    view.show();
    int flat[256] = {};
    view.setValuesRedGreenBlueMasterCount(nullptr, nullptr, nullptr, flat, 256);
    // Qt's y grows downwards; the curve's value grows upwards from the bottom margin.
    auto at = [&](int index, int value) {
        // The view is 256 + BottomMargin high, so value 20 lies at y 236 and value 60 at y 196.
        return QPoint(CurveView::LeftMargin + index, view.height() - CurveView::BottomMargin - value);
    };
    QTest::mousePress(&view, Qt::LeftButton, Qt::NoModifier, at(10, 20));
    // One move jumps from input 10 to 14, so no mouse event falls on 11, 12 or 13.
    QTest::mouseMove(&view, at(14, 60));
    QTest::mouseRelease(&view, Qt::LeftButton, Qt::NoModifier, at(14, 60));
    const int* master = view.getMasterValues();
    // The expected ends come from the view's own conversion, so rounding inside it does not fail
    // the test.
    const QPoint first = view.convertPointToInner(at(10, 20));
    const QPoint last = view.convertPointToInner(at(14, 60));
    EXPECT_EQ(master[first.x()], first.y());
    EXPECT_EQ(master[last.x()], last.y());
    // Strictly between the ends: a straight line from 20 to 60 would give 30, 40 and 50, while
    // inputs left at 0 or copied from an end fail.
    for (int k = first.x() + 1; k < last.x(); ++k) {
        EXPECT_GT(master[k], first.y());
        EXPECT_LT(master[k], last.y());
    }
    EXPECT_EQ(master[200], 0);
}

} // namespace
