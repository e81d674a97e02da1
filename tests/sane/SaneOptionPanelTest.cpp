// The option panel generated from the test backend's descriptors: the controls for each kind of
// option, changes answered on the device's own thread while the main thread goes on, refused
// changes, reloaded options, a panel made anew, and the values stored and restored.

#include "SaneTestBackend.h"

#include "app/foundation/SettingTable.h"
#include "drivers/sane/SaneOptionController.h"
#include "drivers/sane/SaneOptionTable.h"
#include "drivers/sane/SaneReader.h"
#include "drivers/sane/SaneScanController.h"
#include "platform/app/AlertScript.h"
#include "platform/image/BitmapImageRep.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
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
    int optionIndex(const char* name)
    {
        for (int i = 1; i < scanner().optionCount(); ++i) {
            const SANE_Option_Descriptor* d = scanner().descriptor(i);
            if (d && d->name && qstrcmp(d->name, name) == 0)
                return i;
        }
        return -1;
    }
    bool setOption(const char* name, const QVariant& value)
    {
        const int option = optionIndex(name);
        return option > 0 && scanner().setOptionValue(option, value) >= 0;
    }
    // Lets the event loop run until the device has answered every change the panel asked for.
    void answered()
    {
        QTimer tick; // wakes the loop now and then, whatever happens
        tick.start(20);
        QElapsedTimer clock;
        clock.start();
        while (scanner().pendingChanges() > 0 && clock.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        ASSERT_EQ(scanner().pendingChanges(), 0);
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
    // A scan started while the change is on its way waits for it.
    choose(control<QComboBox>("test-picture"), QStringLiteral("Solid white"));
    EXPECT_EQ(scanner().pendingChanges(), 1);
    std::shared_ptr<BitmapImageRep> page = scanner().scan();
    ASSERT_TRUE(page);
    EXPECT_TRUE(allBytes(*page, 255));
    choose(control<QComboBox>("test-picture"), QStringLiteral("Solid black"));
    page = scanner().scan();
    ASSERT_TRUE(page);
    EXPECT_TRUE(allBytes(*page, 0));

    // Switching on the read limit makes its size active (the backend reloads the options).
    control<QCheckBox>("read-limit")->click();
    answered();
    EXPECT_TRUE(control<QSlider>("read-limit-size")->isEnabled());
    // Test options become active only with enable-test-options.
    ASSERT_TRUE(control<QSpinBox>("int"));
    EXPECT_FALSE(control<QSpinBox>("int")->isEnabled());
    control<QCheckBox>("enable-test-options")->click();
    answered();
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
    answered();
    control<QSlider>("read-limit-size")->setValue(1000);
    Q_EMIT control<QSlider>("read-limit-size")->sliderReleased();
    answered();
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

TEST_F(SaneOptionPanelTest, TheMainThreadGoesOnWhileTheDeviceIsBusyAndTheChangeWaitsItsTurn)
{
    // The device's thread reads a slow page: the backend waits 20 ms before each 64 bytes.
    ASSERT_TRUE(setOption("read-limit", true));
    ASSERT_TRUE(setOption("read-limit-size", 64));
    ASSERT_TRUE(setOption("read-delay", true));
    ASSERT_TRUE(setOption("read-delay-duration", 20000));
    QRectF area(0.0, 0.0, 2.0, 2.0);
    scanner().setScanWindowRect(area);
    scanner().setResolution(100);
    ASSERT_TRUE(scanner().setParameter());
    SaneReader reader(scanner().device(), true);
    reader.start();

    QComboBox* picture = control<QComboBox>("test-picture");
    choose(picture, QStringLiteral("Solid black"));
    // The panel's call came back while the device is still reading: the change waits, greyed.
    EXPECT_FALSE(reader.isDone());
    EXPECT_EQ(scanner().pendingChanges(), 1);
    EXPECT_TRUE(panel->isPending(QStringLiteral("test-picture")));
    EXPECT_FALSE(picture->isEnabled());
    EXPECT_TRUE(control<QCheckBox>("hand-scanner")->isEnabled());
    // The main thread's own work goes on meanwhile.
    int ticks = 0;
    QEventLoop loop;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, &loop, [&] {
        if (++ticks == 3)
            loop.quit();
    });
    timer.start(1);
    loop.exec();
    EXPECT_EQ(ticks, 3);
    EXPECT_FALSE(reader.isDone());
    EXPECT_EQ(scanner().pendingChanges(), 1);

    // The page ends; then the device takes the change, and the control shows it.
    reader.cancel();
    reader.finish();
    answered();
    EXPECT_FALSE(panel->isPending(QStringLiteral("test-picture")));
    EXPECT_TRUE(picture->isEnabled());
    EXPECT_EQ(picture->currentText(), QStringLiteral("Solid black"));
    EXPECT_EQ(scanner().optionValue(optionIndex("test-picture")).toString(), QStringLiteral("Solid black"));
}

TEST_F(SaneOptionPanelTest, ARefusedChangeIsToldAndTheControlShowsWhatTheDeviceHas)
{
    control<QCheckBox>("enable-test-options")->click();
    answered();
    QCheckBox* test = control<QCheckBox>("bool-soft-select-soft-detect");
    ASSERT_TRUE(test);
    ASSERT_TRUE(test->isEnabled());
    ASSERT_FALSE(test->isChecked());
    const QString title =
        QString::fromLocal8Bit(scanner().descriptor(optionIndex("bool-soft-select-soft-detect"))->title);

    // The test options switched off and, before the device has answered, one of them on: the
    // device refuses it, as it is inactive by then.
    AlertScript alerts({AlertDefaultReturn});
    control<QCheckBox>("enable-test-options")->click();
    test->click();
    EXPECT_TRUE(test->isChecked());
    answered();
    ASSERT_EQ(alerts.count(), 1);
    const QString message = alerts.last().message;
    EXPECT_TRUE(message.contains(QLatin1String("test:0"))) << qPrintable(message);
    EXPECT_TRUE(message.contains(title)) << qPrintable(message);
    EXPECT_TRUE(message.contains(QLatin1String("Invalid argument"))) << qPrintable(message);
    EXPECT_FALSE(test->isChecked());
    EXPECT_FALSE(test->isEnabled());
    EXPECT_FALSE(control<QCheckBox>("enable-test-options")->isChecked());
    EXPECT_EQ(alerts.unanswered(), 0);
}

TEST_F(SaneOptionPanelTest, ANewSetOfOptionsBuildsThePanelAnewInItsPlaceWithTheValuesKept)
{
    choose(control<QComboBox>("test-picture"), QStringLiteral("Solid white"));
    control<QCheckBox>("read-limit")->click();
    answered();
    panel->makeKeyAndOrderFront(nullptr);
    auto* scroll = panel->panel()->findChild<QScrollArea*>();
    ASSERT_TRUE(scroll);
    QCoreApplication::processEvents();
    ASSERT_GT(scroll->verticalScrollBar()->maximum(), 100);
    scroll->verticalScrollBar()->setValue(100);
    ASSERT_EQ(scroll->verticalScrollBar()->value(), 100);
    QWidget* content = scanner().optionContentView();
    const QPointer<QWidget> before = control<QComboBox>("test-picture");

    // What the bridge does when the device's reload brought a different set of options.
    panel->deviceAnswered(-1, true);
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(before.isNull());
    ASSERT_TRUE(control<QComboBox>("test-picture"));
    EXPECT_EQ(control<QComboBox>("test-picture")->currentText(), QStringLiteral("Solid white"));
    EXPECT_TRUE(control<QCheckBox>("read-limit")->isChecked());
    EXPECT_TRUE(control<QSlider>("read-limit-size")->isEnabled());
    EXPECT_EQ(scanner().optionContentView(), content);
    EXPECT_EQ(scroll->verticalScrollBar()->value(), 100);
    // The new controls work as the old ones did.
    choose(control<QComboBox>("test-picture"), QStringLiteral("Solid black"));
    answered();
    EXPECT_EQ(scanner().optionValue(optionIndex("test-picture")).toString(), QStringLiteral("Solid black"));
}

TEST(SaneOptionTableTest, TheLayoutChangesWithTheOptionsAndTheirKindsNotWithTheirState)
{
    static const SANE_Range range{0, 10, 1};
    static const SANE_Range wider{0, 20, 1};
    static const SANE_String_Const list[] = {"x", "y", nullptr};
    static const SANE_String_Const other[] = {"x", "z", nullptr};
    const auto option = [](const char* name, SANE_Value_Type type) {
        SANE_Option_Descriptor d{};
        d.name = name;
        d.title = name;
        d.type = type;
        d.size = sizeof(SANE_Word);
        d.cap = SANE_CAP_SOFT_SELECT | SANE_CAP_SOFT_DETECT;
        return d;
    };
    const auto device = [&](const std::function<void(std::vector<SANE_Option_Descriptor>&)>& change) {
        std::vector<SANE_Option_Descriptor> d{option("", SANE_TYPE_INT), option("a", SANE_TYPE_BOOL),
                                              option("b", SANE_TYPE_INT), option("c", SANE_TYPE_STRING)};
        d[2].constraint_type = SANE_CONSTRAINT_RANGE;
        d[2].constraint.range = &range;
        d[3].size = 8;
        d[3].constraint_type = SANE_CONSTRAINT_STRING_LIST;
        d[3].constraint.string_list = list;
        change(d);
        return SaneOptionTable::fromDescriptors(d);
    };
    const auto base = device([](auto&) {});
    struct Case {
        const char* what;
        std::function<void(std::vector<SANE_Option_Descriptor>&)> change;
        bool same;
    } cases[] = {
        {"nothing", [](auto&) {}, true},
        {"an option made inactive", [](auto& d) { d[1].cap |= SANE_CAP_INACTIVE; }, true},
        {"an option more", [&](auto& d) { d.push_back(option("e", SANE_TYPE_BOOL)); }, false},
        {"an option less", [](auto& d) { d.pop_back(); }, false},
        {"another name", [](auto& d) { d[1].name = "f"; }, false},
        {"another kind", [](auto& d) { d[2].type = SANE_TYPE_FIXED; }, false},
        {"a wider range", [](auto& d) { d[2].constraint.range = &wider; }, false},
        {"other list entries", [](auto& d) { d[3].constraint.string_list = other; }, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(device(c.change)->sameLayout(*base), c.same) << c.what;
    // The copies own their texts and lists.
    EXPECT_STREQ(base->descriptor(3)->constraint.string_list[1], "y");
    EXPECT_EQ(base->descriptor(2)->constraint.range->max, 10);
}
