// The real Speckout bundle from Resources/ in the filter panel: Apply on a 1-bit page in either
// colour space, the alert for other formats, the raster switch's slider limits and the settings
// across a restart.

#include "app/filter/FilterBundle.h"
#include "app/filter/FilterControl.h"
#include "app/filter/GeneralFilterControl.h"
#include "app/output/OutputControl.h"
#include "app/output/RepOutputControl.h"
#include "platform/app/AlertPanel.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/image/BitmapImageRep.h"
#include "platform/image/ColorSpaceNames.h"
#include "platform/image/Image.h"
#include "platform/notify/NotificationCenter.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <gtest/gtest.h>

namespace {

QByteArray bytesOf(const BitmapImageRep* rep)
{
    return QByteArray(reinterpret_cast<const char*>(rep->bitmapData()), rep->totalBytes());
}

bool bitAt(const BitmapImageRep& rep, int x, int y)
{
    return (rep.bitmapData()[qsizetype(y) * rep.bytesPerRow() + x / 8] >> (7 - x % 8)) & 1;
}

// White ground with one black dot at 10,5, in either 1-bit colour space.
std::shared_ptr<Image> speckPage(QLatin1String space)
{
    auto rep = BitmapImageRep::create(40, 20, 1, 1, false, false, space);
    const bool whiteIsSet = space == NSCalibratedWhiteColorSpace;
    std::memset(rep->bitmapData(), whiteIsSet ? 0xff : 0, size_t(rep->totalBytes()));
    rep->bitmapData()[5 * rep->bytesPerRow() + 1] ^= 0x20; // pixel 10
    auto image = std::make_shared<Image>(rep->size());
    image->addRepresentation(rep);
    return image;
}

class SpeckoutPanelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        UserDefaults& defaults = UserDefaults::standardUserDefaults();
        for (const char* key : {"FilterSettings", "FilterPanelIsVisible", "PluginFolders"})
            defaults.removeObjectForKey(QString::fromLatin1(key));
        AlertPanel::clearRecordedAlerts();
        m_previousHook = AlertPanel::setTestHook([](const AlertRecord&) { return 1; });
    }
    void TearDown() override { AlertPanel::setTestHook(m_previousHook); }

    // The panel showing Speckout.
    bool showSpeckout(FilterControl& panel)
    {
        panel.makeKeyAndOrderFront(nullptr);
        for (int n = 0; n < panel.filterCount(); ++n)
            if (panel.filterBundleAt(n)->filterName() == QStringLiteral("SpeckoutFilterControl")) {
                EXPECT_TRUE(panel.filterBundleAt(n)->filterIcon());
                panel.showFilter(n);
                return panel.currentFilter() && panel.currentFilter()->contentView();
            }
        return false;
    }

    template <typename T>
    T* control(FilterControl& panel, const char* name)
    {
        return panel.currentFilter()->contentView()->findChild<T*>(QString::fromLatin1(name));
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

TEST_F(SpeckoutPanelTest, ApplyRemovesTheBlackDotInEitherColourSpace)
{
    for (const QLatin1String space : {NSCalibratedBlackColorSpace, NSCalibratedWhiteColorSpace}) {
        FilterControl panel(&output);
        ASSERT_TRUE(showSpeckout(panel));
        EXPECT_EQ(panel.currentFilter()->progressTitle(), QStringLiteral("Applying Salt and Pepper Filter"));
        control<QSlider>(panel, "sliderPepper")->setValue(1);
        EXPECT_EQ(control<QLineEdit>(panel, "textPepper")->text(), QStringLiteral("1"));
        auto source = speckPage(space);
        const QByteArray before = bytesOf(source->pages().first().get());
        ASSERT_TRUE(open(source));
        const qsizetype windows = output.imageList().size();
        QTest::mouseClick(panel.applyButton(), Qt::LeftButton);
        ASSERT_EQ(output.imageList().size(), windows + 1) << space.data();
        auto result = output.imageList().constLast()->theImage()->pages().first();
        EXPECT_EQ(bytesOf(source->pages().first().get()), before);
        EXPECT_EQ(result->colorSpaceName(), QString(space));
        const bool white = space == NSCalibratedWhiteColorSpace;
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 40; ++x)
                ASSERT_EQ(bitAt(*result, x, y), white) << space.data() << " " << x << "," << y;
    }
}

TEST_F(SpeckoutPanelTest, OtherFormatsAreAnAlertAndNoWindow)
{
    FilterControl panel(&output);
    ASSERT_TRUE(showSpeckout(panel));
    auto rep = BitmapImageRep::create(16, 16, 8, 1, false, false, NSCalibratedWhiteColorSpace);
    std::memset(rep->bitmapData(), 0x80, size_t(rep->totalBytes()));
    auto image = std::make_shared<Image>(rep->size());
    image->addRepresentation(rep);
    ASSERT_TRUE(open(image));
    const qsizetype windows = output.imageList().size();
    const quint64 shown = AlertPanel::shownAlertCount();
    QTest::mouseClick(panel.applyButton(), Qt::LeftButton);
    EXPECT_EQ(output.imageList().size(), windows);
    const QList<AlertRecord> alerts = AlertPanel::alertsShownSince(shown);
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_EQ(alerts.first().message, QStringLiteral("Datatype not supported !"));
    EXPECT_EQ(uint8_t(rep->bitmapData()[0]), 0x80);
}

TEST_F(SpeckoutPanelTest, RasterSwitchSetsTheLimitsAndSettingsSurviveARestart)
{
    {
        FilterControl panel(&output);
        ASSERT_TRUE(showSpeckout(panel));
        auto* salt = control<QSlider>(panel, "sliderSalt");
        auto* pepper = control<QSlider>(panel, "sliderPepper");
        auto* raster = control<QCheckBox>(panel, "switchRaster");
        ASSERT_TRUE(salt && pepper && raster);
        EXPECT_EQ(salt->maximum(), 4);
        QTest::mouseClick(raster, Qt::LeftButton);
        EXPECT_EQ(salt->maximum(), 12);
        salt->setValue(10);
        pepper->setValue(3);
        QTest::mouseClick(raster, Qt::LeftButton);
        EXPECT_EQ(salt->maximum(), 4);
        EXPECT_EQ(salt->value(), 4);
        EXPECT_EQ(control<QLineEdit>(panel, "textSalt")->text(), QStringLiteral("4"));
        QTest::mouseClick(raster, Qt::LeftButton);
        salt->setValue(9);
        // What quitting posts.
        NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("VQMWriteDefaults"));
    }
    FilterControl again(&output);
    ASSERT_TRUE(showSpeckout(again));
    EXPECT_TRUE(control<QCheckBox>(again, "switchRaster")->isChecked());
    EXPECT_EQ(control<QSlider>(again, "sliderSalt")->value(), 9);
    EXPECT_EQ(control<QSlider>(again, "sliderPepper")->value(), 3);
    EXPECT_EQ(control<QLineEdit>(again, "textSalt")->text(), QStringLiteral("9"));
}

} // namespace
