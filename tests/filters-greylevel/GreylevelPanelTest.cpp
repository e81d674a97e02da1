// The real Greylevel bundle from Resources/ in the filter panel: measuring the active image's
// selection, the sliders keeping black at or below white, Apply, Stop, and the points across a
// restart.

#include "app/filter/Filter.h"
#include "app/filter/FilterBundle.h"
#include "app/filter/FilterControl.h"
#include "app/filter/GeneralFilterControl.h"
#include "app/foundation/BarController.h"
#include "app/mainwindow/RectSelectView.h"
#include "app/output/OutputControl.h"
#include "app/output/RepOutputControl.h"
#include "platform/app/AlertPanel.h"
#include "platform/app/Application.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/image/BitmapImageRep.h"
#include "platform/image/ColorSpaceNames.h"
#include "platform/image/Image.h"
#include "platform/notify/NotificationCenter.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>

namespace {

// Grey between 40 and 139, but for one black and one white pixel in the top-left corner.
std::shared_ptr<Image> greyImage(int wide, int high)
{
    auto rep = BitmapImageRep::create(wide, high, 8, 1, false, false, NSCalibratedWhiteColorSpace);
    unsigned char* data = rep->bitmapData();
    for (int y = 0; y < high; ++y)
        for (int x = 0; x < wide; ++x)
            data[y * rep->bytesPerRow() + x] = uint8_t(40 + (x + y) % 100);
    data[0] = 0;
    data[1] = 255;
    auto image = std::make_shared<Image>(rep->size());
    image->addRepresentation(rep);
    return image;
}

class GreylevelPanelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        UserDefaults& defaults = UserDefaults::standardUserDefaults();
        for (const char* key : {"FilterSettings", "FilterType", "FilterPanelIsVisible", "PluginFolders"})
            defaults.removeObjectForKey(QString::fromLatin1(key));
        AlertPanel::clearRecordedAlerts();
        m_previousHook = AlertPanel::setTestHook([](const AlertRecord&) { return 1; });
    }
    void TearDown() override
    {
        AlertPanel::setTestHook(m_previousHook);
        BarController::setPollInterval(2000);
    }

    // The panel showing Greylevel; its controls.
    bool showGreylevel(FilterControl& panel)
    {
        panel.makeKeyAndOrderFront(nullptr);
        for (int n = 0; n < panel.filterCount(); ++n)
            if (panel.filterBundleAt(n)->bundleName() == QStringLiteral("Greylevel")) {
                panel.showFilter(n);
                view = panel.currentFilter()->contentView();
                black = view->findChild<QSlider*>(QStringLiteral("sliderMinVal"));
                white = view->findChild<QSlider*>(QStringLiteral("sliderMaxVal"));
                blackText = view->findChild<QLineEdit*>(QStringLiteral("textMinVal"));
                whiteText = view->findChild<QLineEdit*>(QStringLiteral("textMaxVal"));
                measure = view->findChild<QPushButton*>(QStringLiteral("updateButton"));
                line = view->findChild<QWidget*>(QStringLiteral("lineView"));
                return black && white && blackText && whiteText && measure && line;
            }
        return false;
    }

    OutputControl* open(const std::shared_ptr<Image>& image)
    {
        if (!output.setNewImage(image))
            return nullptr;
        QCoreApplication::processEvents();
        return output.imageList().constLast();
    }

    RepOutputControl output;
    AlertPanel::TestHook m_previousHook;
    QWidget* view = nullptr;
    QSlider* black = nullptr;
    QSlider* white = nullptr;
    QLineEdit* blackText = nullptr;
    QLineEdit* whiteText = nullptr;
    QPushButton* measure = nullptr;
    // The bundle's own view class: read through its properties.
    QWidget* line = nullptr;
};

TEST_F(GreylevelPanelTest, MeasuresTheSelectionAndAppliesThePoints)
{
    FilterControl panel(&output);
    ASSERT_TRUE(showGreylevel(panel));
    EXPECT_EQ(panel.currentFilter()->progressTitle(), QStringLiteral("Applying Greylevel Filter"));
    EXPECT_EQ(panel.currentFilter()->filterName(), QStringLiteral("Greylevel Filter"));
    EXPECT_TRUE(panel.currentFilter()->filterIcon());
    EXPECT_EQ(black->value(), 0);
    EXPECT_EQ(white->value(), 255);

    // Without an image window Measure is off.
    EXPECT_FALSE(measure->isEnabled());
    const int beeps = Application::shared()->beepCount();

    auto source = greyImage(60, 50);
    OutputControl* window = open(source);
    ASSERT_TRUE(window);
    EXPECT_TRUE(measure->isEnabled());
    QTest::mouseClick(measure, Qt::LeftButton);
    EXPECT_EQ(black->value(), 0);
    EXPECT_EQ(white->value(), 255);

    window->selectionView()->setSelectionRect(QRectF(10, 10, 20, 15));
    window->selectionDidEnd();
    ASSERT_TRUE(window->hasSelection());
    const std::shared_ptr<Image> crop = window->getSelectedImage();
    auto cropRep = crop->pages().first();
    int lo = 255, hi = 0;
    for (int y = 0; y < cropRep->pixelsHigh(); ++y)
        for (int x = 0; x < cropRep->pixelsWide(); ++x) {
            lo = std::min<int>(lo, cropRep->bitmapData()[y * cropRep->bytesPerRow() + x]);
            hi = std::max<int>(hi, cropRep->bitmapData()[y * cropRep->bytesPerRow() + x]);
        }
    ASSERT_LT(hi - lo, 255);
    QTest::mouseClick(measure, Qt::LeftButton);
    EXPECT_EQ(black->value(), lo);
    EXPECT_EQ(white->value(), hi);
    EXPECT_EQ(blackText->text(), QString::number(lo));
    EXPECT_EQ(whiteText->text(), QString::number(hi));
    EXPECT_EQ(line->property("minValue").toFloat(), float(lo));
    EXPECT_EQ(line->property("maxValue").toFloat(), float(hi));
    EXPECT_EQ(Application::shared()->beepCount(), beeps);

    QTest::mouseClick(panel.applyButton(), Qt::LeftButton);
    ASSERT_EQ(output.imageList().size(), 2);
    auto result = output.imageList().constLast()->theImage()->pages().first();
    const float s = 255.0f / float(hi - lo);
    for (int y = 0; y < result->pixelsHigh(); ++y)
        for (int x = 0; x < result->pixelsWide(); ++x) {
            const int v = cropRep->bitmapData()[y * cropRep->bytesPerRow() + x];
            const int expected = std::clamp(int(std::floor(s * float(v) - s * float(lo) + 0.5f)), 0, 255);
            ASSERT_EQ(result->bitmapData()[y * result->bytesPerRow() + x], expected) << x << "," << y;
        }
}

TEST_F(GreylevelPanelTest, MeasuringAFormatItCannotTakeBeeps)
{
    FilterControl panel(&output);
    ASSERT_TRUE(showGreylevel(panel));
    auto rep = BitmapImageRep::create(16, 16, 1, 1, false, false, NSCalibratedWhiteColorSpace);
    auto image = std::make_shared<Image>(rep->size());
    image->addRepresentation(rep);
    ASSERT_TRUE(open(image));
    const int beeps = Application::shared()->beepCount();
    QTest::mouseClick(measure, Qt::LeftButton);
    EXPECT_EQ(Application::shared()->beepCount(), beeps + 1);
    EXPECT_EQ(black->value(), 0);
    EXPECT_EQ(white->value(), 255);
    // Apply refuses it with the panel's alert and no new window.
    const quint64 shown = AlertPanel::shownAlertCount();
    QTest::mouseClick(panel.applyButton(), Qt::LeftButton);
    EXPECT_EQ(output.imageList().size(), 1);
    const QList<AlertRecord> alerts = AlertPanel::alertsShownSince(shown);
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_EQ(alerts.first().message, QStringLiteral("Datatype not supported !"));
}

TEST_F(GreylevelPanelTest, PointsNeverCrossAndSurviveARestart)
{
    {
        FilterControl panel(&output);
        ASSERT_TRUE(showGreylevel(panel));
        white->setValue(150);
        black->setValue(180); // above white: white follows
        EXPECT_EQ(white->value(), 180);
        EXPECT_EQ(whiteText->text(), QStringLiteral("180"));
        white->setValue(40); // below black: black follows
        EXPECT_EQ(black->value(), 40);
        white->setValue(200);
        EXPECT_EQ(line->property("minValue").toFloat(), 40.0f);
        EXPECT_EQ(line->property("maxValue").toFloat(), 200.0f);
        NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("VQMWriteDefaults"));
    }
    FilterControl again(&output);
    ASSERT_TRUE(showGreylevel(again));
    EXPECT_EQ(black->value(), 40);
    EXPECT_EQ(white->value(), 200);
    EXPECT_EQ(blackText->text(), QStringLiteral("40"));
}

TEST_F(GreylevelPanelTest, StopDuringApplyLeavesNoWindow)
{
    FilterControl panel(&output);
    ASSERT_TRUE(showGreylevel(panel));
    black->setValue(64);
    white->setValue(192);
    auto rep = BitmapImageRep::create(4000, 6000, 8, 3, false, false, NSCalibratedRGBColorSpace);
    std::memset(rep->bitmapData(), 77, size_t(rep->totalBytes()));
    auto source = std::make_shared<Image>(rep->size());
    source->addRepresentation(rep);
    ASSERT_TRUE(open(source));
    Filter::setThreadCount(1);
    BarController::setPollInterval(0);
    // The space bar, pressed once the run has started, is the progress panel's Stop.
    QCoreApplication::postEvent(panel.window(),
                                new QKeyEvent(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, " "));
    const quint64 shown = AlertPanel::shownAlertCount();
    panel.doFilter(panel.applyButton());
    Filter::setThreadCount(0);
    EXPECT_TRUE(panel.currentFilter()->runStopped());
    EXPECT_EQ(output.imageList().size(), 1);
    EXPECT_TRUE(AlertPanel::alertsShownSince(shown).isEmpty());
    EXPECT_EQ(rep->bitmapData()[rep->totalBytes() - 1], 77);
    EXPECT_FALSE(panel.progressPanel()->isRunning());

    // The next run, not stopped, gives its window.
    panel.doFilter(panel.applyButton());
    EXPECT_FALSE(panel.currentFilter()->runStopped());
    EXPECT_EQ(output.imageList().size(), 2);
}

} // namespace
