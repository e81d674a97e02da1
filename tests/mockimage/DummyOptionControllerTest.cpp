/*
 * Drives an option controller through settings tables, its own widgets, scripted open panels and
 * the user defaults, and checks that these views of its state agree. Each test starts with a fresh
 * controller and two pictures on disk: an RGB one that is accepted and a grey one that is refused.
 * They lie in different folders, so the folder of the last panel can be told from the folder of
 * the loaded picture. Tests that act out a restart release one controller before making the next,
 * and the user defaults carry over what is remembered.
 */
#include "app/foundation/SettingTable.h"
#include "app/scanner/OptionController.h"
#include "platform/app/AlertScript.h"
#include "platform/app/Application.h"
#include "platform/app/OpenPanelScript.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/image/ColorSpaceNames.h"
#include "tests/mockimage/MockimageFixture.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QLineEdit>
#include <QSlider>

namespace {

class DummyOptionControllerTest : public MockimageFixture {
protected:
    void SetUp() override
    {
        MockimageFixture::SetUp();
        options = makeOptionController();
        // A fatal failure here makes the test framework skip the test body but still run TearDown.
        ASSERT_NE(options, nullptr);
        // 20 x 10 pixels on 14.4 x 7.2 points make 100 dpi both ways.
        picture = writeTiff(QStringLiteral("bed.tiff"),
                            *rgbImage(20, 10, {14.4, 7.2}, [](int x, int y) { return qRgb(x, y, 0); }));
        ASSERT_TRUE(QDir(files.path()).mkdir(QStringLiteral("other")));
        greyPicture =
            writeTiff(QStringLiteral("other/grey.tif"),
                      *BitmapImageRep::create(8, 8, 8, 1, false, false, NSCalibratedWhiteColorSpace));
    }
    void TearDown() override
    {
        // The controller goes first, while the base fixture is still set up.
        options.reset();
        MockimageFixture::TearDown();
    }

    // Looks a widget up by object name and type below the option view. Answers null when there is
    // no view or no match, so callers check the pointer before use.
    template <typename T>
    T* control(const char* name)
    {
        QWidget* content = options->optionContentView();
        return content ? content->findChild<T*>(QString::fromLatin1(name)) : nullptr;
    }
    // Opens the picture panel once with a scripted answer, where nullopt stands for cancelling.
    // The closing check fails if the action never asked for a file, so a choice can't be lost
    // silently.
    void choose(const OpenPanelScript::Answer& answer)
    {
        OpenPanelScript panels({answer});
        callWithSender(options.get(), "openScanImage", nullptr);
        EXPECT_EQ(panels.unanswered(), 0);
    }

    std::unique_ptr<OptionController> options;
    QString picture;
    QString greyPicture;
};

} // namespace

TEST_F(DummyOptionControllerTest, SettingsRoundTripThroughATable)
{
    // The threshold is kept on the level scale, 255 per percent: the default of 50 percent gives
    // 12750.
    EXPECT_EQ(intOf(options.get(), "treshold"), 12750);
    EXPECT_FALSE(boolOf(options.get(), "isInvert"));

    struct Case {
        const char* name;
        QString threshold; // empty: no entry
        QString invert;
        int percent;
        bool inverted;
    };
    // Percentages outside 0 to 100 are expected to be clamped, not refused: 250 becomes 100 and so
    // a level of 25500, -5 becomes 0.
    const Case cases[] = {
        {"both given", QStringLiteral("30"), QStringLiteral("Yes"), 30, true},
        {"above 100", QStringLiteral("250"), QStringLiteral("No"), 100, false},
        {"below 0", QStringLiteral("-5"), QString(), 0, false},
        {"missing keys give the defaults", QString(), QString(), 50, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A previous value must not survive a table without the key.
        SettingTable before;
        // 77 is none of the percentages expected below and true is not the default for the switch,
        // so a leftover value shows up in the rows that lack the key.
        before.setIntValueForKey(77, QStringLiteral("Threshold"));
        before.setBoolValueForKey(true, QStringLiteral("Invert"));
        options->loadSettingsFrom(before);

        SettingTable table;
        if (!c.threshold.isEmpty())
            table.setStringValueForKey(c.threshold, QStringLiteral("Threshold"));
        if (!c.invert.isEmpty())
            table.setStringValueForKey(c.invert, QStringLiteral("Invert"));
        options->loadSettingsFrom(table);
        EXPECT_EQ(intOf(options.get(), "thresholdPercent"), c.percent);
        EXPECT_EQ(intOf(options.get(), "treshold"), 255 * c.percent);
        EXPECT_EQ(boolOf(options.get(), "isInvert"), c.inverted);
    }

    // Through a file into another controller.
    SettingTable table;
    table.setIntValueForKey(42, QStringLiteral("Threshold"));
    table.setBoolValueForKey(true, QStringLiteral("Invert"));
    options->loadSettingsFrom(table);
    // Writing has to give back the percentage and not the level: 42, not 10710.
    SettingTable written;
    options->writeSettingsTo(written);
    EXPECT_EQ(written.stringValueForKey(QStringLiteral("Threshold")), QStringLiteral("42"));
    EXPECT_EQ(written.stringValueForKey(QStringLiteral("Invert")), QStringLiteral("Yes"));
    const QString file = files.filePath(QStringLiteral("options.plist"));
    ASSERT_TRUE(written.writeToFile(file));
    SettingTable read;
    ASSERT_TRUE(read.readFromFile(file));
    auto other = makeOptionController();
    ASSERT_NE(other, nullptr);
    // Both values differ from the defaults, so a new controller that ignored the table would still
    // answer 12750 and false.
    other->loadSettingsFrom(read);
    EXPECT_EQ(intOf(other.get(), "treshold"), 255 * 42);
    EXPECT_TRUE(boolOf(other.get(), "isInvert"));
}

TEST_F(DummyOptionControllerTest, ControlsFollowTheModeAndTheValues)
{
    auto* slider = control<QSlider>("sliderTreshold");
    auto* text = control<QLineEdit>("textTreshold");
    auto* invert = control<QCheckBox>("switchInvert");
    auto* name = control<QLineEdit>("textFilename");
    // The pointers are used without further checks from here on, so a missing widget has to end
    // the test.
    ASSERT_TRUE(slider && text && invert && name);
    EXPECT_EQ(slider->minimum(), 0);
    EXPECT_EQ(slider->maximum(), 100);
    EXPECT_EQ(slider->value(), 50);
    EXPECT_EQ(text->text(), QStringLiteral("50"));

    struct Case {
        int code;
        bool sliderEnabled;
        bool switchEnabled;
    };
    // The threshold slider is of use in mode 0 only. The invert switch also works in mode 1, and
    // in mode 2 both are disabled.
    for (const Case& c : {Case{0, true, true}, Case{1, false, true}, Case{2, false, false}}) {
        options->setScanMode(c.code);
        EXPECT_EQ(slider->isEnabled(), c.sliderEnabled) << c.code;
        EXPECT_EQ(invert->isEnabled(), c.switchEnabled) << c.code;
    }

    // The controls' actions.
    slider->setValue(73);
    // Changing the slider's value is enough to trigger its action: the level becomes 255 * 73 =
    // 18615 and the text field follows.
    EXPECT_EQ(intOf(options.get(), "treshold"), 255 * 73);
    EXPECT_EQ(text->text(), QStringLiteral("73"));
    invert->setChecked(true);
    EXPECT_TRUE(boolOf(options.get(), "isInvert"));

    // Loaded settings show at once.
    SettingTable table;
    table.setIntValueForKey(12, QStringLiteral("Threshold"));
    options->loadSettingsFrom(table);
    EXPECT_EQ(slider->value(), 12);
    EXPECT_EQ(text->text(), QStringLiteral("12"));
    // The table has no entry for the switch, so the tick set above has to go back to the default.
    EXPECT_FALSE(invert->isChecked());

    choose(QStringList{picture});
    // The field shows the bare file name, without its folder.
    EXPECT_EQ(name->text(), QStringLiteral("bed.tiff"));
}

TEST_F(DummyOptionControllerTest, ChoosingThePicture)
{
    // The first panel starts in the home folder and asks for one TIFF.
    {
        OpenPanelScript panels({std::nullopt});
        // Asking for the picture while none is loaded opens the panel by itself. The scripted
        // answer cancels it, so the result is null.
        EXPECT_EQ(dummyRep(options.get()), nullptr);
        ASSERT_EQ(panels.count(), 1);
        EXPECT_EQ(panels.last().title, QStringLiteral("Open TIFF"));
        EXPECT_EQ(panels.last().directory, QDir::homePath());
        EXPECT_EQ(panels.last().allowedFileTypes,
                  QStringList({QStringLiteral("tiff"), QStringLiteral("tif")}));
        EXPECT_FALSE(panels.last().allowsMultipleSelection);
    }
    EXPECT_EQ(stringOf(options.get(), "imageName"), QString());

    choose(QStringList{picture});
    EXPECT_EQ(stringOf(options.get(), "imageName"), QStringLiteral("bed.tiff"));
    EXPECT_EQ(stringOf(options.get(), "imageDirectory"), files.path());
    // Later checks compare this pointer and not the pixels: a refused or cancelled choice has to
    // leave the very same picture in place.
    auto rep = dummyRep(options.get());
    ASSERT_NE(rep, nullptr);
    EXPECT_EQ(rep->pixelsWide(), 20);

    // A picture that is not 24-bit RGB is refused; the one chosen before stays.
    {
        AlertScript alerts({AlertDefaultReturn});
        choose(QStringList{greyPicture});
        // One alert for one refused file. The empty button names checked below mean that the
        // caller passed no texts of its own.
        ASSERT_EQ(alerts.count(), 1);
        EXPECT_EQ(alerts.last().title, Application::processName());
        EXPECT_EQ(alerts.last().message, QStringLiteral("24bit images only"));
        EXPECT_EQ(alerts.last().defaultButton, QString());
        EXPECT_EQ(alerts.last().alternateButton, QString());
    }
    EXPECT_EQ(dummyRep(options.get()), rep);
    EXPECT_EQ(stringOf(options.get(), "imageName"), QStringLiteral("bed.tiff"));
    // The next panel starts where the last one ended.
    EXPECT_EQ(stringOf(options.get(), "imageDirectory"), files.filePath(QStringLiteral("other")));

    // Not a TIFF at all, and cancelling: nothing changes.
    const QString text = files.filePath(QStringLiteral("notes.tif"));
    {
        // The inner scope closes the file, so its content is on disk before the panel offers it.
        QFile file(text);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("not a picture");
    }
    {
        // The name ends in .tif and so fits the panel's file types. The refusal has to come from
        // reading the content.
        AlertScript alerts({AlertDefaultReturn});
        choose(QStringList{text});
        EXPECT_EQ(alerts.count(), 1);
        choose(std::nullopt);
        // The count stays at 1 because cancelling isn't an error and must not raise a second
        // alert.
        EXPECT_EQ(alerts.count(), 1);
    }
    EXPECT_EQ(dummyRep(options.get()), rep);
}

TEST_F(DummyOptionControllerTest, ThePictureIsRememberedAcrossRuns)
{
    UserDefaults& defaults = UserDefaults::standardUserDefaults();
    choose(QStringList{picture});
    {
        // A refused choice elsewhere must not make the remembered path point there.
        AlertScript alerts({AlertDefaultReturn});
        choose(QStringList{greyPicture});
    }
    // The controller is released before the defaults are read, as at the end of a run.
    options.reset();
    EXPECT_EQ(defaults.stringForKey(QStringLiteral("MockimageFilePath")), picture);

    auto next = makeOptionController();
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(stringOf(next.get(), "imageName"), QStringLiteral("bed.tiff"));
    EXPECT_EQ(stringOf(next.get(), "imageDirectory"), files.path());
    {
        // A script without answers: the count of 0 below shows that the picture came from the
        // remembered path and that nobody was asked.
        OpenPanelScript panels;
        EXPECT_NE(dummyRep(next.get()), nullptr);
        EXPECT_EQ(panels.count(), 0);
    }
    next.reset();

    // A remembered file that cannot be used any more: no picture, the home folder.
    defaults.setObjectForKey(greyPicture, QStringLiteral("MockimageFilePath"));
    // The stored path exists, but its picture is grey. The new controller has to come up all the
    // same, with no name and with the starting folder of a first run.
    auto refused = makeOptionController();
    ASSERT_NE(refused, nullptr);
    EXPECT_EQ(stringOf(refused.get(), "imageName"), QString());
    EXPECT_EQ(stringOf(refused.get(), "imageDirectory"), QDir::homePath());
    refused.reset();
    // Nothing loaded: the remembered path is left as it was.
    EXPECT_EQ(defaults.stringForKey(QStringLiteral("MockimageFilePath")), greyPicture);
}

TEST_F(DummyOptionControllerTest, PanelVisibilityAndFrameAreKept)
{
    UserDefaults& defaults = UserDefaults::standardUserDefaults();
    options->makeKeyAndOrderFront(nullptr);
    QWidget* content = options->optionContentView();
    ASSERT_NE(content, nullptr);
    // The option view is only the content. Position and visibility belong to the top-level window
    // around it.
    QWidget* panel = content->window();
    EXPECT_TRUE(panel->isVisible());
    panel->move(40, 60);
    SettingTable table;
    // Besides filling the table, this call is expected to bring the panel's visibility and frame
    // into the user defaults, which are read next.
    options->writeSettingsTo(table);
    EXPECT_TRUE(defaults.boolForKey(QStringLiteral("OptionPanelIsVisible")));
    const auto frame = defaults.windowFrameForName(QStringLiteral("DummyOptions"));
    ASSERT_TRUE(frame.has_value());
    // Compared with geometry() and not with (40, 60), because move() places the window including
    // its frame while geometry() leaves the frame out.
    EXPECT_EQ(frame->topLeft(), panel->geometry().topLeft());
    options.reset();

    // Shown again after the current event, where it was.
    auto next = makeOptionController();
    ASSERT_NE(next, nullptr);
    QWidget* nextPanel = next->optionContentView()->window();
    // The new panel must still be hidden here. Showing it is deferred to the event loop, which
    // processEvents() runs once by hand.
    EXPECT_FALSE(nextPanel->isVisible());
    QCoreApplication::processEvents();
    EXPECT_TRUE(nextPanel->isVisible());
    EXPECT_EQ(nextPanel->geometry().topLeft(), frame->topLeft());
}
