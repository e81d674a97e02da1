// What the tests of a real filter bundle from Resources/ in the filter panel share: clean filter
// settings, alerts answered and recorded, image windows to apply to, the bundle's controls found
// by name, sliders moved as the user moves them, and a run stopped from the progress panel.
#pragma once

#include "app/filter/Filter.h"
#include "app/filter/FilterBundle.h"
#include "app/filter/FilterControl.h"
#include "app/filter/GeneralFilterControl.h"
#include "app/foundation/BarController.h"
#include "app/foundation/TGSlider.h"
#include "app/output/OutputControl.h"
#include "app/output/RepOutputControl.h"
#include "platform/app/AlertPanel.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/image/BitmapImageRep.h"
#include "platform/image/ColorSpaceNames.h"
#include "platform/image/Image.h"
#include "platform/notify/NotificationCenter.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

// A one-page image of rep.
inline std::shared_ptr<Image> imageWith(const std::shared_ptr<BitmapImageRep>& rep)
{
    auto image = std::make_shared<Image>(rep->size());
    image->addRepresentation(rep);
    return image;
}

inline QByteArray bytesOf(const BitmapImageRep* rep)
{
    return QByteArray(reinterpret_cast<const char*>(rep->bitmapData()), rep->totalBytes());
}

class FilterPanelFixture : public ::testing::Test {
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
        Filter::setThreadCount(0);
    }

    // The panel shown on the bundle bundleName ("Huebalance"), its controls made; the bundle's
    // controller, null when the bundle is not there.
    static GeneralFilterControl* showFilter(FilterControl& panel, const QString& bundleName)
    {
        panel.makeKeyAndOrderFront(nullptr);
        for (int n = 0; n < panel.filterCount(); ++n)
            if (panel.filterBundleAt(n)->bundleName() == bundleName) {
                panel.showFilter(n);
                GeneralFilterControl* filter = panel.currentFilter();
                return filter && filter->contentView() ? filter : nullptr;
            }
        return nullptr;
    }

    // A control of the filter's form by name. The bundle's own classes have meta-objects of their
    // own, so they are found as widgets and cast.
    template <typename T>
    static T* child(GeneralFilterControl* filter, const char* name)
    {
        return static_cast<T*>(filter->contentView()->findChild<QWidget*>(QString::fromLatin1(name)));
    }

    // The slider moved to value as the user moves it: one arrow key from the step beside it.
    static void userSets(TGSlider* slider, double value)
    {
        ASSERT_TRUE(slider);
        if (value > slider->minimum()) {
            slider->setValue(value - slider->stepSize());
            QTest::keyClick(slider, Qt::Key_Right);
        } else {
            slider->setValue(value + slider->stepSize());
            QTest::keyClick(slider, Qt::Key_Left);
        }
        ASSERT_DOUBLE_EQ(slider->value(), value);
    }

    // The image in a new image window, made the active one.
    OutputControl* open(const std::shared_ptr<Image>& image)
    {
        if (!output.setNewImage(image))
            return nullptr;
        QCoreApplication::processEvents();
        return output.imageList().constLast();
    }

    // Apply pressed: page 1 of the new window, null (and a test failure) without one.
    std::shared_ptr<BitmapImageRep> apply(FilterControl& panel)
    {
        const qsizetype windows = output.imageList().size();
        QTest::mouseClick(panel.applyButton(), Qt::LeftButton);
        EXPECT_EQ(output.imageList().size(), windows + 1);
        if (output.imageList().size() != windows + 1)
            return nullptr;
        return output.imageList().constLast()->theImage()->pages().first();
    }

    // Apply on the active window's image refused with the panel's alert, no new window and the
    // image as it was.
    void expectRefused(FilterControl& panel, const BitmapImageRep* source)
    {
        const QByteArray before = bytesOf(source);
        const qsizetype windows = output.imageList().size();
        const quint64 shown = AlertPanel::shownAlertCount();
        QTest::mouseClick(panel.applyButton(), Qt::LeftButton);
        EXPECT_EQ(output.imageList().size(), windows);
        const QList<AlertRecord> alerts = AlertPanel::alertsShownSince(shown);
        ASSERT_EQ(alerts.size(), 1);
        EXPECT_EQ(alerts.first().message, QStringLiteral("Datatype not supported !"));
        EXPECT_EQ(bytesOf(source), before);
    }

    // Apply on the active window's image (large enough for the progress panel and several rounds
    // of bands) with Stop pressed once the run has started: no new window, no alert, the image as
    // it was and the panel down.
    void expectStopLeavesNoWindow(FilterControl& panel, const BitmapImageRep* source)
    {
        const QByteArray before = bytesOf(source);
        const qsizetype windows = output.imageList().size();
        Filter::setThreadCount(1);
        BarController::setPollInterval(0);
        // The space bar is the progress panel's Stop.
        QCoreApplication::postEvent(panel.window(),
                                    new QKeyEvent(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, " "));
        const quint64 shown = AlertPanel::shownAlertCount();
        panel.doFilter(panel.applyButton());
        Filter::setThreadCount(0);
        EXPECT_TRUE(panel.currentFilter()->runStopped());
        EXPECT_EQ(output.imageList().size(), windows);
        EXPECT_TRUE(AlertPanel::alertsShownSince(shown).isEmpty());
        EXPECT_EQ(bytesOf(source), before);
        EXPECT_FALSE(panel.progressPanel()->isRunning());
    }

    // What quitting posts: every controller writes its settings.
    static void quit()
    {
        NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("VQMWriteDefaults"));
    }

    RepOutputControl output;
    AlertPanel::TestHook m_previousHook;
};
