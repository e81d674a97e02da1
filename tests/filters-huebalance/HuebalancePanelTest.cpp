// The real Huebalance bundle from Resources/ in the filter panel: Apply on an image window, grey
// refused with the panel's alert, Stop mid-apply, and the sliders across a restart.

#include "app/filter/Filter.h"
#include "app/filter/FilterBundle.h"
#include "app/filter/FilterControl.h"
#include "app/filter/GeneralFilterControl.h"
#include "app/foundation/BarController.h"
#include "app/output/OutputControl.h"
#include "app/output/RepOutputControl.h"
#include "platform/app/AlertPanel.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/image/BitmapImageRep.h"
#include "platform/image/ColorSpaceNames.h"
#include "platform/image/Image.h"
#include "platform/notify/NotificationCenter.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTest>
#include <gtest/gtest.h>

namespace {

std::shared_ptr<Image> imageOf(int wide, int high, int samples, QLatin1String space)
{
    auto rep = BitmapImageRep::create(wide, high, 8, samples, false, false, space);
    unsigned char* data = rep->bitmapData();
    for (qsizetype i = 0; i < rep->totalBytes(); ++i)
        data[i] = uint8_t(i * 7 + i / 13);
    auto image = std::make_shared<Image>(rep->size());
    image->addRepresentation(rep);
    return image;
}

QByteArray bytesOf(const BitmapImageRep* rep)
{
    return QByteArray(reinterpret_cast<const char*>(rep->bitmapData()), rep->totalBytes());
}

class HuebalancePanelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        UserDefaults& defaults = UserDefaults::standardUserDefaults();
        for (const char* key : {"FilterSettings", "FilterPanelIsVisible", "PluginFolders"})
            defaults.removeObjectForKey(QString::fromLatin1(key));
        AlertPanel::clearRecordedAlerts();
        m_previousHook = AlertPanel::setTestHook([](const AlertRecord&) { return 1; });
    }
    void TearDown() override
    {
        AlertPanel::setTestHook(m_previousHook);
        BarController::setPollInterval(2000);
    }

    // The panel shown with Huebalance chosen; null when the bundle was not found.
    GeneralFilterControl* showHuebalance(FilterControl& panel)
    {
        panel.makeKeyAndOrderFront(nullptr);
        for (int n = 0; n < panel.filterCount(); ++n)
            if (panel.filterBundleAt(n)->filterName() == QStringLiteral("HuebalanceFilterControl")) {
                panel.displayFilterNr(n);
                return panel.currentFilter();
            }
        return nullptr;
    }

    QSlider* slider(GeneralFilterControl* filter, const char* name)
    {
        return filter->contentView()->findChild<QSlider*>(QString::fromLatin1(name));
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
};

TEST_F(HuebalancePanelTest, ApplyShiftsTheChannelsIntoANewWindow)
{
    FilterControl panel(&output);
    GeneralFilterControl* filter = showHuebalance(panel);
    ASSERT_TRUE(filter);
    EXPECT_EQ(filter->progressTitle(), QStringLiteral("Applying Huebalance Filter"));
    EXPECT_EQ(filter->filterName(), QStringLiteral("Huebalance Filter"));
    EXPECT_TRUE(filter->filterIcon());
    auto source = imageOf(40, 30, 3, NSCalibratedRGBColorSpace);
    const QByteArray before = bytesOf(source->pages().first().get());
    ASSERT_TRUE(open(source));
    slider(filter, "sliderRed")->setValue(10);
    slider(filter, "sliderBlue")->setValue(-50);
    // The number field follows its slider.
    EXPECT_EQ(filter->contentView()->findChild<QSpinBox*>(QStringLiteral("textRed"))->value(), 10);

    QTest::mouseClick(panel.applyButton(), Qt::LeftButton);
    ASSERT_EQ(output.imageList().size(), 2);
    const QByteArray after = bytesOf(output.imageList().constLast()->theImage()->pages().first().get());
    EXPECT_EQ(bytesOf(source->pages().first().get()), before);
    ASSERT_EQ(after.size(), before.size());
    const int offsets[3] = {12, 0, -63};
    int wrong = 0;
    for (qsizetype i = 0; i < before.size(); ++i) {
        const int want = std::clamp(uint8_t(before[i]) + offsets[(i % (40 * 3)) % 3], 0, 255);
        wrong += uint8_t(after[i]) != want;
    }
    EXPECT_EQ(wrong, 0);
}

TEST_F(HuebalancePanelTest, GreyIsRefusedWithAnAlertAndNoWindow)
{
    FilterControl panel(&output);
    ASSERT_TRUE(showHuebalance(panel));
    auto source = imageOf(16, 16, 1, NSCalibratedWhiteColorSpace);
    const QByteArray before = bytesOf(source->pages().first().get());
    ASSERT_TRUE(open(source));
    const quint64 shown = AlertPanel::shownAlertCount();
    QTest::mouseClick(panel.applyButton(), Qt::LeftButton);
    EXPECT_EQ(output.imageList().size(), 1);
    const QList<AlertRecord> alerts = AlertPanel::alertsShownSince(shown);
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_EQ(alerts.first().message, QStringLiteral("Datatype not supported !"));
    EXPECT_EQ(bytesOf(source->pages().first().get()), before);
}

TEST_F(HuebalancePanelTest, StopDuringApplyLeavesNoWindow)
{
    FilterControl panel(&output);
    GeneralFilterControl* filter = showHuebalance(panel);
    ASSERT_TRUE(filter);
    slider(filter, "sliderGreen")->setValue(20);
    // Large enough for the progress panel and several rounds of bands.
    auto source = imageOf(4000, 6000, 3, NSCalibratedRGBColorSpace);
    const QByteArray before = bytesOf(source->pages().first().get());
    ASSERT_TRUE(open(source));
    Filter::setThreadCount(1);
    BarController::setPollInterval(0);
    QCoreApplication::postEvent(panel.window(), new QKeyEvent(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, " "));
    const quint64 shown = AlertPanel::shownAlertCount();
    panel.doFilter(panel.applyButton());
    Filter::setThreadCount(0);
    EXPECT_TRUE(panel.currentFilter()->runStopped());
    EXPECT_EQ(output.imageList().size(), 1);
    EXPECT_TRUE(AlertPanel::alertsShownSince(shown).isEmpty());
    EXPECT_EQ(bytesOf(source->pages().first().get()), before);
    EXPECT_FALSE(panel.progressPanel()->isRunning());
}

TEST_F(HuebalancePanelTest, SlidersSurviveARestart)
{
    {
        FilterControl panel(&output);
        GeneralFilterControl* filter = showHuebalance(panel);
        ASSERT_TRUE(filter);
        for (const char* name : {"sliderRed", "sliderGreen", "sliderBlue"})
            EXPECT_EQ(slider(filter, name)->value(), 0) << name;
        slider(filter, "sliderRed")->setValue(-17);
        slider(filter, "sliderBlue")->setValue(42);
        NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("VQMWriteDefaults"));
    }
    FilterControl again(&output);
    GeneralFilterControl* filter = showHuebalance(again);
    ASSERT_TRUE(filter);
    EXPECT_EQ(slider(filter, "sliderRed")->value(), -17);
    EXPECT_EQ(slider(filter, "sliderGreen")->value(), 0);
    EXPECT_EQ(slider(filter, "sliderBlue")->value(), 42);
    EXPECT_EQ(filter->contentView()->findChild<QSpinBox*>(QStringLiteral("textBlue"))->value(), 42);
}

} // namespace
