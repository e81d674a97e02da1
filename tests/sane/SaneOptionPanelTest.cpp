// The option panel generated from the test backend's descriptors: the controls for each kind of
// option, changes reaching the scan, reloaded options, and the values stored and restored.

#include "SaneTestBackend.h"

#include "app/foundation/SettingTable.h"
#include "drivers/sane/SaneOptionController.h"
#include "drivers/sane/SaneScanController.h"
#include "platform/image/BitmapImageRep.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QWidget>
#include <algorithm>
#include <memory>
#include <gtest/gtest.h>

namespace {

class SaneOptionPanelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(backend.isValid());
        scannerObject = std::make_unique<SaneScanController>();
        ASSERT_TRUE(scanner().initForDevice(SaneTestBackend::device(0)));
        panel = scanner().optionPanel();
        ASSERT_NE(panel, nullptr);
        ASSERT_NE(scanner().optionContentView(), nullptr);
        QRectF area(0.0, 0.0, 0.5, 0.5);
        scanner().setScanWindowRect(area);
        scanner().setResolution(40);
        scanner().setScanMode(1); // grey
    }
    SaneScanController& scanner() { return *scannerObject; }
    template <class T>
    T* control(const char* name)
    {
        return qobject_cast<T*>(panel->controlFor(QString::fromLatin1(name)));
    }
    static void choose(QComboBox* popup, const QString& text)
    {
        const int index = popup->findText(text);
        ASSERT_GE(index, 0) << qPrintable(text);
        popup->setCurrentIndex(index);
        Q_EMIT popup->activated(index);
    }
    bool allBytes(const BitmapImageRep& page, int value)
    {
        const unsigned char* d = page.bitmapData();
        return std::all_of(d, d + page.bytesPerPlane(), [value](unsigned char b) { return b == value; });
    }

    SaneTestBackend backend;
    std::unique_ptr<SaneScanController> scannerObject;
    SaneOptionController* panel = nullptr;
};

} // namespace

TEST_F(SaneOptionPanelTest, EachKindOfOptionGetsItsControlAndTheMainWindowsOnesAreLeftOut)
{
    EXPECT_TRUE(control<QComboBox>("test-picture"));       // string list
    EXPECT_TRUE(control<QComboBox>("depth"));              // word list
    EXPECT_TRUE(control<QCheckBox>("hand-scanner"));       // boolean
    EXPECT_TRUE(control<QSlider>("ppl-loss"));             // range
    EXPECT_TRUE(control<QPushButton>("print-options"));    // button
    for (const char* standard : {"mode", "resolution", "tl-x", "tl-y", "br-x", "br-y"})
        EXPECT_EQ(panel->controlFor(QString::fromLatin1(standard)), nullptr) << standard;
    // Groups are sections; inactive options are there but disabled.
    const QList<QGroupBox*> groups = scanner().optionContentView()->findChildren<QGroupBox*>();
    EXPECT_TRUE(std::any_of(groups.begin(), groups.end(), [](QGroupBox* g) { return g->title() == "Special Options"; }));
    ASSERT_TRUE(control<QSlider>("read-limit-size"));
    EXPECT_FALSE(control<QSlider>("read-limit-size")->isEnabled());
    // The slider shows its value with the unit.
    auto* readout = control<QSlider>("ppl-loss")->parentWidget()->findChild<QLabel*>();
    ASSERT_TRUE(readout);
    EXPECT_EQ(readout->text(), QStringLiteral("0 px"));
}

TEST_F(SaneOptionPanelTest, ChangesReachTheScanAndReloadedOptionsAreReadAgain)
{
    choose(control<QComboBox>("test-picture"), QStringLiteral("Solid white"));
    std::shared_ptr<BitmapImageRep> page = scanner().scan();
    ASSERT_TRUE(page);
    EXPECT_TRUE(allBytes(*page, 255));
    choose(control<QComboBox>("test-picture"), QStringLiteral("Solid black"));
    page = scanner().scan();
    ASSERT_TRUE(page);
    EXPECT_TRUE(allBytes(*page, 0));

    // Switching on the read limit makes its size active (the backend reloads the options).
    control<QCheckBox>("read-limit")->click();
    EXPECT_TRUE(control<QSlider>("read-limit-size")->isEnabled());
    // Test options become active only with enable-test-options.
    ASSERT_TRUE(control<QSpinBox>("int"));
    EXPECT_FALSE(control<QSpinBox>("int")->isEnabled());
    control<QCheckBox>("enable-test-options")->click();
    EXPECT_TRUE(control<QSpinBox>("int")->isEnabled());
    // Three-pass is a colour option: active once the main window's mode is colour.
    EXPECT_FALSE(control<QCheckBox>("three-pass")->isEnabled());
    scanner().setScanMode(2);
    EXPECT_TRUE(control<QCheckBox>("three-pass")->isEnabled());
    // A slider moved by the user is set on release; the readout follows.
    QSlider* loss = control<QSlider>("ppl-loss");
    loss->setValue(8);
    Q_EMIT loss->sliderReleased();
    page = scanner().scan();
    ASSERT_TRUE(page);
    EXPECT_NEAR(page->pixelsWide(), 20 - 8, 1);
}

TEST_F(SaneOptionPanelTest, ValuesAreStoredAndRestoredForTheDevice)
{
    choose(control<QComboBox>("test-picture"), QStringLiteral("Solid white"));
    control<QCheckBox>("read-limit")->click();
    control<QSlider>("read-limit-size")->setValue(1000);
    Q_EMIT control<QSlider>("read-limit-size")->sliderReleased();
    SettingTable table;
    ASSERT_TRUE(scanner().writeOptionSettingsTo(table));
    EXPECT_EQ(table.stringValueForKey(QStringLiteral("Sane_test-picture")), QStringLiteral("Solid white"));
    EXPECT_TRUE(table.boolValueForKey(QStringLiteral("Sane_read-limit")));
    EXPECT_EQ(table.intValueForKey(QStringLiteral("Sane_read-limit-size")), 1001);
    EXPECT_FALSE(table.isKey(QStringLiteral("Sane_resolution")));

    // Another run of the program: a fresh controller for the device takes the values back, the
    // one that depends on another (read-limit-size needs read-limit) included.
    scannerObject.reset();
    panel = nullptr;
    SaneScanController second;
    ASSERT_TRUE(second.initForDevice(SaneTestBackend::device(0)));
    ASSERT_TRUE(second.loadOptionSettingsFrom(table));
    SettingTable back;
    second.writeOptionSettingsTo(back);
    EXPECT_EQ(back.stringValueForKey(QStringLiteral("Sane_test-picture")), QStringLiteral("Solid white"));
    EXPECT_TRUE(back.boolValueForKey(QStringLiteral("Sane_read-limit")));
    EXPECT_EQ(back.intValueForKey(QStringLiteral("Sane_read-limit-size")), 1001);
}
