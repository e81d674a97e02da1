// The real Inkshift bundle from Resources/ in the filter panel: its controls, Apply on an image
// window, the alert for a grey picture, Stop, and the sliders across a restart.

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
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <gtest/gtest.h>

namespace {

std::shared_ptr<Image> imageOf(int wide, int high, int samples, const unsigned char* pixel)
{
    auto rep = BitmapImageRep::create(wide, high, 8, samples, false, false,
                                      samples == 1 ? NSCalibratedWhiteColorSpace : NSCalibratedRGBColorSpace);
    for (int y = 0; y < high; ++y)
        for (int x = 0; x < wide * samples; ++x)
            rep->bitmapData()[qsizetype(y) * rep->bytesPerRow() + x] = pixel[x % samples];
    auto image = std::make_shared<Image>(rep->size());
    image->addRepresentation(rep);
    return image;
}

QByteArray bytesOf(const BitmapImageRep* rep)
{
    return QByteArray(reinterpret_cast<const char*>(rep->bitmapData()), rep->totalBytes());
}

class InkshiftPanelTest : public ::testing::Test {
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

    // Shows the Inkshift filter in the panel; false when the bundle is not there.
    static bool showInkshift(FilterControl& panel)
    {
        panel.makeKeyAndOrderFront(nullptr);
        for (int n = 0; n < panel.filterCount(); ++n)
            if (panel.filterBundleAt(n)->filterName() == QStringLiteral("InkshiftFilterControl")) {
                panel.displayFilterNr(n);
                return panel.currentFilter() && panel.currentFilter()->contentView();
            }
        return false;
    }

    static QSlider* slider(FilterControl& panel, const char* name)
    {
        return panel.currentFilter()->contentView()->findChild<QSlider*>(QString::fromLatin1(name));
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

TEST_F(InkshiftPanelTest, TheBundleShowsItsSlidersAndAppliesThem)
{
    FilterControl panel(&output);
    ASSERT_TRUE(showInkshift(panel));
    EXPECT_EQ(panel.nameField()->text(), QStringLiteral("Inkshift Filter"));
    EXPECT_TRUE(panel.currentFilter()->filterIcon());
    EXPECT_EQ(panel.currentFilter()->progressTitle(), QStringLiteral("Applying Inkshift Filter"));
    QSlider* cyan = slider(panel, "sliderCyan");
    ASSERT_TRUE(cyan);
    cyan->setValue(10);
    // The field follows its slider through the form's connection.
    EXPECT_EQ(panel.currentFilter()->contentView()->findChild<QLabel*>(QStringLiteral("textCyan"))->text(),
              QStringLiteral("10"));

    const unsigned char white[3] = {255, 255, 255};
    ASSERT_TRUE(open(imageOf(16, 8, 3, white)));
    QTest::mouseClick(panel.applyButton(), Qt::LeftButton);
    ASSERT_EQ(output.imageList().size(), 2);
    auto result = output.imageList().constLast()->theImage()->pages().first();
    for (int x = 0; x < 16; ++x) {
        EXPECT_EQ(result->bitmapData()[x * 3], 243);
        EXPECT_EQ(result->bitmapData()[x * 3 + 1], 255);
        EXPECT_EQ(result->bitmapData()[x * 3 + 2], 255);
    }
}

TEST_F(InkshiftPanelTest, AGreyPictureIsAnAlertAndNoWindow)
{
    FilterControl panel(&output);
    ASSERT_TRUE(showInkshift(panel));
    const unsigned char grey[1] = {100};
    auto image = imageOf(16, 16, 1, grey);
    const QByteArray before = bytesOf(image->pages().first().get());
    ASSERT_TRUE(open(image));
    const quint64 shown = AlertPanel::shownAlertCount();
    QTest::mouseClick(panel.applyButton(), Qt::LeftButton);
    EXPECT_EQ(output.imageList().size(), 1);
    const QList<AlertRecord> alerts = AlertPanel::alertsShownSince(shown);
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_EQ(alerts.first().message, QStringLiteral("Datatype not supported !"));
    EXPECT_EQ(bytesOf(image->pages().first().get()), before);
}

TEST_F(InkshiftPanelTest, StopDuringApplyLeavesNoWindow)
{
    FilterControl panel(&output);
    ASSERT_TRUE(showInkshift(panel));
    slider(panel, "sliderBlack")->setValue(20);
    const unsigned char colour[3] = {30, 200, 120};
    auto source = imageOf(4000, 6000, 3, colour);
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

TEST_F(InkshiftPanelTest, TheSlidersSurviveARestart)
{
    const char* names[4] = {"sliderCyan", "sliderMagenta", "sliderYellow", "sliderBlack"};
    const int values[4] = {12, -7, 33, -50};
    {
        FilterControl panel(&output);
        ASSERT_TRUE(showInkshift(panel));
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(slider(panel, names[i])->value(), 0) << "a missing key is no change";
            slider(panel, names[i])->setValue(values[i]);
        }
        NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("VQMWriteDefaults"));
    }
    FilterControl again(&output);
    ASSERT_TRUE(showInkshift(again));
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(slider(again, names[i])->value(), values[i]) << names[i];
    EXPECT_EQ(again.currentFilter()->contentView()->findChild<QLabel*>(QStringLiteral("textYellow"))->text(),
              QStringLiteral("33"));
}

} // namespace
