// The real Equalization bundle from Resources/ in the filter panel: apply on an image window,
// the histogram of the selection, the limit sliders, unsupported data, Stop and the settings
// across a restart.

#include "app/filter/Filter.h"
#include "app/filter/FilterBundle.h"
#include "app/filter/FilterControl.h"
#include "app/filter/GeneralFilterControl.h"
#include "app/foundation/BarController.h"
#include "app/mainwindow/RectSelectView.h"
#include "app/output/OutputControl.h"
#include "app/output/RepOutputControl.h"
#include "filters/equalization/DiagramView.h"
#include "platform/app/AlertPanel.h"
#include "platform/app/Application.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/image/BitmapImageRep.h"
#include "platform/image/ColorSpaceNames.h"
#include "platform/image/Image.h"
#include "platform/notify/NotificationCenter.h"

#include <QApplication>
#include <QButtonGroup>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTest>
#include <cstring>
#include <gtest/gtest.h>

namespace {

// Grey, the left half of the columns at 50 and the right half at 100, except a block of 20 × 10
// at (0, 0) that is 200.
std::shared_ptr<Image> greyImage(int wide, int high)
{
    auto rep = BitmapImageRep::create(wide, high, 8, 1, false, false, NSCalibratedWhiteColorSpace);
    for (int y = 0; y < high; ++y)
        for (int x = 0; x < wide; ++x)
            rep->bitmapData()[y * rep->bytesPerRow() + x] = uint8_t(x < wide / 2 ? 50 : 100);
    auto image = std::make_shared<Image>(rep->size());
    image->addRepresentation(rep);
    return image;
}

class EqualizationPanelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        UserDefaults& defaults = UserDefaults::standardUserDefaults();
        for (const char* key : {"FilterSettings", "FilterPanelIsVisible", "PluginFolders", "FilterType"})
            defaults.removeObjectForKey(QString::fromLatin1(key));
        AlertPanel::clearRecordedAlerts();
        m_previousHook = AlertPanel::setTestHook([](const AlertRecord&) { return 1; });
    }
    void TearDown() override
    {
        AlertPanel::setTestHook(m_previousHook);
        BarController::setPollInterval(2000);
    }

    // The panel shown on the Equalization filter.
    GeneralFilterControl* showEqualization(FilterControl& panel)
    {
        panel.makeKeyAndOrderFront(nullptr);
        for (int n = 0; n < panel.filterCount(); ++n)
            if (panel.filterBundleAt(n)->filterName() == QStringLiteral("EqualizationFilterControl")) {
                panel.showFilter(n);
                return panel.currentFilter();
            }
        return nullptr;
    }

    OutputControl* open(const std::shared_ptr<Image>& image)
    {
        if (!output.setNewImage(image))
            return nullptr;
        QCoreApplication::processEvents();
        return output.imageList().constLast();
    }

    template <typename T>
    static T* child(GeneralFilterControl* filter, const char* name)
    {
        // The bundle's own classes have their own meta-objects: found as widgets, by name.
        return static_cast<T*>(filter->contentView()->findChild<QWidget*>(QString::fromLatin1(name)));
    }

    RepOutputControl output;
    AlertPanel::TestHook m_previousHook;
};

TEST_F(EqualizationPanelTest, TheBundleLoadsAndApplyEqualizesTwoTones)
{
    FilterControl panel(&output);
    GeneralFilterControl* filter = showEqualization(panel);
    ASSERT_TRUE(filter);
    EXPECT_EQ(panel.nameField()->text(), QStringLiteral("Equalization Filter"));
    EXPECT_EQ(filter->progressTitle(), QStringLiteral("Applying Equalization Filter"));
    EXPECT_TRUE(panel.filterBundleAt(panel.currentFilterNumber())->filterIcon());
    auto* update = child<QPushButton>(filter, "updateButton");
    ASSERT_TRUE(update);
    EXPECT_FALSE(update->isEnabled());

    auto source = greyImage(40, 30);
    ASSERT_TRUE(open(source));
    EXPECT_TRUE(update->isEnabled());
    QTest::mouseClick(panel.applyButton(), Qt::LeftButton);
    ASSERT_EQ(output.imageList().size(), 2);
    auto result = output.imageList().constLast()->theImage()->pages().first();
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x)
            ASSERT_EQ(result->bitmapData()[y * result->bytesPerRow() + x], x < 20 ? 128 : 255) << x << "," << y;
    EXPECT_EQ(source->pages().first()->bitmapData()[0], 50);
}

TEST_F(EqualizationPanelTest, UpdateMeasuresTheSelectionWhenThereIsOne)
{
    FilterControl panel(&output);
    GeneralFilterControl* filter = showEqualization(panel);
    ASSERT_TRUE(filter);
    OutputControl* window = open(greyImage(60, 40));
    ASSERT_TRUE(window);
    auto* view = child<DiagramView>(filter, "diagView");
    auto* update = child<QPushButton>(filter, "updateButton");
    ASSERT_TRUE(view && update);

    QTest::mouseClick(update, Qt::LeftButton);
    ASSERT_EQ(view->inputValues().size(), 256u);
    EXPECT_EQ(view->inputValues()[50], 30 * 40);
    EXPECT_EQ(view->inputValues()[100], 30 * 40);

    // A selection over the right half only: every pixel measured is 100.
    window->selectionView()->setSelectionRect(QRectF(35, 5, 20, 15));
    window->selectionDidEnd();
    ASSERT_TRUE(window->hasSelection());
    const std::shared_ptr<Image> crop = window->getSelectedImage();
    ASSERT_TRUE(crop);
    const auto page = crop->pages().first();
    QTest::mouseClick(update, Qt::LeftButton);
    EXPECT_EQ(view->inputValues()[50], 0);
    EXPECT_EQ(view->inputValues()[100], qint64(page->pixelsWide()) * page->pixelsHigh());
    EXPECT_EQ(view->outputValues()[255], qint64(page->pixelsWide()) * page->pixelsHigh());
    EXPECT_LT(page->pixelsWide(), 60);
}

TEST_F(EqualizationPanelTest, TheLimitSlidersKeepLowerBelowUpper)
{
    FilterControl panel(&output);
    GeneralFilterControl* filter = showEqualization(panel);
    ASSERT_TRUE(filter);
    auto* lower = child<QSlider>(filter, "sliderMinVal");
    auto* upper = child<QSlider>(filter, "sliderMaxVal");
    auto* lowerText = child<QLabel>(filter, "textMinVal");
    auto* upperText = child<QLabel>(filter, "textMaxVal");
    ASSERT_TRUE(lower && upper && lowerText && upperText);
    lower->setValue(100);
    upper->setValue(150);
    upper->setValue(100); // down onto the lower one: the lower moves to one below
    EXPECT_EQ(lower->value(), 99);
    EXPECT_EQ(upperText->text(), QStringLiteral("100"));
    lower->setValue(180); // above the upper one: the upper moves to one above
    EXPECT_EQ(upper->value(), 181);
    EXPECT_EQ(lowerText->text(), QStringLiteral("180"));
    lower->setValue(255); // the upper one cannot go past 255
    EXPECT_EQ(upper->value(), 255);
    EXPECT_EQ(lower->value(), 254);
    upper->setValue(0);
    EXPECT_EQ(lower->value(), 0);
    EXPECT_EQ(upper->value(), 1);
}

TEST_F(EqualizationPanelTest, UnsupportedDataIsAnAlertAndNoWindow)
{
    FilterControl panel(&output);
    GeneralFilterControl* filter = showEqualization(panel);
    ASSERT_TRUE(filter);
    auto rep = BitmapImageRep::create(16, 16, 1, 1, false, false, NSCalibratedWhiteColorSpace);
    auto image = std::make_shared<Image>(rep->size());
    image->addRepresentation(rep);
    ASSERT_TRUE(open(image));
    const QByteArray before(reinterpret_cast<const char*>(rep->bitmapData()), rep->totalBytes());
    quint64 shown = AlertPanel::shownAlertCount();
    QTest::mouseClick(panel.applyButton(), Qt::LeftButton);
    EXPECT_EQ(output.imageList().size(), 1);
    QList<AlertRecord> alerts = AlertPanel::alertsShownSince(shown);
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_EQ(alerts.first().message, QStringLiteral("Datatype not supported !"));
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(rep->bitmapData()), rep->totalBytes()), before);

    // The histogram says so too, and beeps.
    const int beeps = Application::shared()->beepCount();
    shown = AlertPanel::shownAlertCount();
    QTest::mouseClick(child<QPushButton>(filter, "updateButton"), Qt::LeftButton);
    EXPECT_EQ(Application::shared()->beepCount(), beeps + 1);
    alerts = AlertPanel::alertsShownSince(shown);
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_EQ(alerts.first().message, QStringLiteral("Datatype not supported !"));
    EXPECT_TRUE(child<DiagramView>(filter, "diagView")->inputValues().empty());
}

TEST_F(EqualizationPanelTest, StopDuringApplyLeavesNoWindow)
{
    FilterControl panel(&output);
    GeneralFilterControl* filter = showEqualization(panel);
    ASSERT_TRUE(filter);
    auto rep = BitmapImageRep::create(4000, 6000, 8, 3, false, false, NSCalibratedRGBColorSpace);
    for (qsizetype i = 0; i < rep->totalBytes(); ++i)
        rep->bitmapData()[i] = uint8_t(i * 7 + i / 13);
    auto source = std::make_shared<Image>(rep->size());
    source->addRepresentation(rep);
    ASSERT_TRUE(open(source));
    Filter::setThreadCount(1);
    BarController::setPollInterval(0);
    QCoreApplication::postEvent(panel.window(), new QKeyEvent(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, " "));
    const quint64 shown = AlertPanel::shownAlertCount();
    panel.doFilter(panel.applyButton());
    Filter::setThreadCount(0);
    EXPECT_TRUE(filter->runStopped());
    EXPECT_EQ(output.imageList().size(), 1);
    EXPECT_TRUE(AlertPanel::alertsShownSince(shown).isEmpty());
    EXPECT_FALSE(panel.progressPanel()->isRunning());
}

TEST_F(EqualizationPanelTest, SettingsSurviveARestartAndBadOnesAreMended)
{
    {
        FilterControl panel(&output);
        GeneralFilterControl* filter = showEqualization(panel);
        ASSERT_TRUE(filter);
        child<QSlider>(filter, "sliderMinVal")->setValue(30);
        child<QSlider>(filter, "sliderMaxVal")->setValue(200);
        child<QSlider>(filter, "sliderScale")->setValue(3);
        child<QRadioButton>(filter, "radioBoth")->click();
        EXPECT_EQ(child<DiagramView>(filter, "diagView")->drawType(), DiagramView::Both);
        EXPECT_EQ(child<DiagramView>(filter, "diagView")->scaleValue(), 4);
        NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("VQMWriteDefaults"));
    }
    {
        FilterControl again(&output);
        GeneralFilterControl* filter = showEqualization(again);
        ASSERT_TRUE(filter);
        EXPECT_EQ(child<QSlider>(filter, "sliderMinVal")->value(), 30);
        EXPECT_EQ(child<QLabel>(filter, "textMaxVal")->text(), QStringLiteral("200"));
        EXPECT_EQ(child<QSlider>(filter, "sliderScale")->value(), 3);
        EXPECT_EQ(child<QLabel>(filter, "scaleText")->text(), QStringLiteral("3"));
        EXPECT_TRUE(child<QRadioButton>(filter, "radioBoth")->isChecked());
        EXPECT_EQ(child<DiagramView>(filter, "diagView")->drawType(), DiagramView::Both);

        // Stored values out of their ranges are mended as they are read.
        const struct {
            int inOut, scale, lower, upper;
            int wantInOut, wantScale, wantLower, wantUpper;
        } cases[] = {{1, 6, 90, 80, 1, 6, 90, 91},
                     {3, 0, 255, 300, 0, 1, 0, 255},
                     {-1, 7, -5, -1, 0, 1, 0, 255}};
        for (const auto& c : cases) {
            SettingTable table;
            table.setIntValueForKey(c.inOut, QStringLiteral("HistInOut"));
            table.setIntValueForKey(c.scale, QStringLiteral("HistScale"));
            table.setIntValueForKey(c.lower, QStringLiteral("HistMinVal"));
            table.setIntValueForKey(c.upper, QStringLiteral("HistMaxVal"));
            filter->readSettingsFromTable(&table);
            EXPECT_EQ(child<DiagramView>(filter, "diagView")->drawType(), c.wantInOut);
            EXPECT_EQ(child<QSlider>(filter, "sliderScale")->value(), c.wantScale);
            EXPECT_EQ(child<QLabel>(filter, "textMinVal")->text().toInt(), c.wantLower);
            EXPECT_EQ(child<QLabel>(filter, "textMaxVal")->text().toInt(), c.wantUpper);
        }
    }
}

} // namespace
