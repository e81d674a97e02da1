// The scanner selection panel of the real Targetpick.bundle, driven by real mouse and key events
// delivered while its modal session runs.

#include "app/shell/AppController.h"
#include "app/shell/InfoPanelController.h"
#include "emulator/EmulatedBus.h"
#include "platform/app/Application.h"
#include "platform/aspi/AspiLayer.h"
#include "platform/bundle/Bundle.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace {

// Targets 0 to 6 have a row with or without a scanner; rows for other devices start at index 7.
constexpr int targetCount = 7;

// What the user does with the panel while its session runs.
using UserAction = std::function<void(QWidget* panel)>;

// The tests reach the panel's widgets by object name, so the panel has to call them radioCell0,
// vendorText0, targetText0 and so on. An index without a row gives null, which the check for stale
// rows relies on.
QRadioButton* radioCell(QWidget* panel, int target)
{
    return panel->findChild<QRadioButton*>(QStringLiteral("radioCell%1").arg(target));
}

QAbstractButton* vendorText(QWidget* panel, int target)
{
    return panel->findChild<QAbstractButton*>(QStringLiteral("vendorText%1").arg(target));
}

QLabel* targetText(QWidget* panel, int target)
{
    return panel->findChild<QLabel*>(QStringLiteral("targetText%1").arg(target));
}

QPushButton* panelButton(QWidget* panel, QDialogButtonBox::StandardButton which)
{
    auto* box = panel->findChild<QDialogButtonBox*>();
    return box ? box->button(which) : nullptr;
}

// A null widget is recorded as a failure and ends only this function; the calling action carries
// on.
void click(QWidget* widget)
{
    ASSERT_NE(widget, nullptr);
    QTest::mouseClick(widget, Qt::LeftButton);
}

void clickOk(QWidget* panel)
{
    click(panelButton(panel, QDialogButtonBox::Ok));
}

// The key goes to the widget that has the focus, as a real one would, or to the panel itself when
// nothing in it has the focus.
void pressKey(QWidget* panel, Qt::Key key)
{
    QWidget* focus = panel->focusWidget();
    QTest::keyClick(focus ? focus : panel, key);
}

// Scanners at targets 2 and 5.
QStringList twoScanners()
{
    return {QString(), QString(), QStringLiteral("UMAX"), QString(), QString(), QStringLiteral("AGFA"),
            QString()};
}

// Runs `ask` with `user` scheduled to act on the panel once the modal session runs. `shown`
// tells whether a modal panel was there to act on. Whatever the user did, the session is ended
// afterwards, so that a panel that ignores its events fails the test instead of hanging it.
int runWithUser(const std::function<int()>& ask, const UserAction& user, bool* shown = nullptr)
{
    bool fired = false;
    bool sawPanel = false;
    // The zero timer cannot fire before an event loop runs, and the first to run is the one of the
    // modal session inside ask(). The lambda may capture locals by reference because the function
    // does not return until it has fired.
    QTimer::singleShot(0, qApp, [&] {
        fired = true;
        QWidget* panel = Application::shared()->modalWindow();
        sawPanel = panel != nullptr;
        if (!panel)
            return;
        user(panel);
        // An action that already answered has hidden the panel, and then there is nothing left to
        // close.
        if (panel->isVisible() && Application::shared()->modalWindow() == panel)
            panel->close();
    });
    const int answer = ask();
    // When ask() answers without a modal session, the timer is still pending and holds references
    // to these locals. It is made to fire here, finds no panel and leaves sawPanel false.
    while (!fired)
        QCoreApplication::processEvents();
    if (shown)
        *shown = sawPanel;
    return answer;
}

// The bundle as the start-up loads it: from the program's Resources/, through its class table.
std::unique_ptr<QObject> createController()
{
    Bundle* main = Bundle::mainBundle();
    const QString path =
        main ? main->pathForResourceOfType(QStringLiteral("Targetpick"), QStringLiteral("bundle"))
             : QString();
    // EXPECT lets the function go on to return null, and the ASSERT in SetUp() then stops the
    // test.
    EXPECT_FALSE(path.isEmpty()) << "no Targetpick.bundle in the program's Resources/";
    Bundle* bundle = path.isEmpty() ? nullptr : Bundle::bundleWithPath(path);
    if (!bundle)
        return nullptr;
    const BundleClass* principal = bundle->principalClass();
    EXPECT_TRUE(principal && principal->className() == QLatin1String("TargetpickController"));
    return bundle->createInstance<QObject>(QStringLiteral("TargetpickController"));
}

// The controller is known here only as a QObject, so its method is called by name through the
// meta-object, with argument and return types that must match. The direct call returns once the
// session is over. The starting value -99 is an answer no test expects, so a failed call cannot
// pass for the -1 of a cancelled choice.
int ask(QObject* controller, const QStringList& vendors)
{
    int answer = -99;
    const bool invoked = QMetaObject::invokeMethod(controller, "runModalScannerVendors", Qt::DirectConnection,
                                                   Q_RETURN_ARG(int, answer), Q_ARG(QStringList, vendors));
    EXPECT_TRUE(invoked);
    return answer;
}

// Gives each test a reset shared application and its own controller out of the bundle. run() joins
// ask() with a user action and returns the index of the chosen row, or -1.
class TargetpickControllerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Application::resetSharedForTesting();
        controller = createController();
        ASSERT_TRUE(controller);
    }
    void TearDown() override
    {
        // The controller goes first and takes its panel with it, before the shared application is
        // reset.
        controller.reset();
        Application::resetSharedForTesting();
    }

    int run(const QStringList& vendors, const UserAction& user, bool* shown = nullptr)
    {
        return runWithUser([&] { return ask(controller.get(), vendors); }, user, shown);
    }

    std::unique_ptr<QObject> controller;
};

// The list has scanners at 2 and 5, so just these two rows are enabled, the other five read N/A,
// and pressing OK untouched gives 5, the higher one.
TEST_F(TargetpickControllerTest, RowsShowTheScannersAndTheHighestTargetIsPreselected)
{
    // A QPointer becomes null when its widget is deleted, so the checks after the run can tell a
    // hidden panel from a destroyed one.
    QPointer<QWidget> seen;
    const int answer = run(twoScanners(), [&](QWidget* panel) {
        seen = panel;
        EXPECT_TRUE(panel->isVisible());
        EXPECT_EQ(panel->windowModality(), Qt::ApplicationModal);
        EXPECT_EQ(QApplication::activeModalWidget(), panel);
        EXPECT_EQ(panel->windowTitle(), QStringLiteral("Choose a Scanner"));
        for (int t = 0; t < targetCount; ++t) {
            SCOPED_TRACE(t);
            QRadioButton* cell = radioCell(panel, t);
            QAbstractButton* text = vendorText(panel, t);
            QLabel* label = targetText(panel, t);
            // A missing widget ends only this lambda; runWithUser() then closes the panel, so the
            // session still ends.
            ASSERT_TRUE(cell && text && label);
            const bool present = t == 2 || t == 5;
            EXPECT_EQ(cell->isEnabled(), present);
            EXPECT_EQ(text->isEnabled(), present);
            EXPECT_EQ(label->isEnabled(), present);
            EXPECT_EQ(text->text(), present ? twoScanners().at(t) : QStringLiteral("N/A"));
            EXPECT_EQ(label->text(), QStringLiteral("Target %1").arg(t));
            EXPECT_EQ(cell->isChecked(), t == 5);
        }
        QPushButton* ok = panelButton(panel, QDialogButtonBox::Ok);
        ASSERT_NE(ok, nullptr);
        EXPECT_TRUE(ok->isDefault());
        clickOk(panel);
    });
    EXPECT_EQ(answer, 5);
    ASSERT_FALSE(seen.isNull());
    EXPECT_FALSE(seen->isVisible()); // closed once answered
    EXPECT_EQ(Application::shared()->modalWindow(), nullptr);
}

// Scanners that are not on the SCSI bus come after the seven targets, "label<TAB>place": rows of
// their own, chosen by their index; the caller may name the row to preselect. A second run with
// fewer of them leaves no stale rows.
TEST_F(TargetpickControllerTest, DevicesBesideTheTargetsGetRowsOfTheirOwn)
{
    // The basic list has exactly seven entries, so the two appended devices land at indices 7 and
    // 8.
    QStringList vendors = twoScanners();
    vendors << QStringLiteral("Noname frontend-tester\ttest:0") << QStringLiteral("Maker Model & Co\tnet:host:1");
    // Row 2 is not what the panel would pick by itself, so finding it checked below shows that the
    // property was followed.
    controller->setProperty("preselectedIndex", 2);
    int answer = run(vendors, [&](QWidget* panel) {
        ASSERT_TRUE(radioCell(panel, 7) && vendorText(panel, 8) && targetText(panel, 8));
        EXPECT_EQ(vendorText(panel, 7)->text(), QStringLiteral("Noname frontend-tester"));
        // A single ampersand in a button's text marks a shortcut letter; doubled, it shows as one.
        EXPECT_EQ(vendorText(panel, 8)->text(), QStringLiteral("Maker Model && Co"));
        EXPECT_EQ(targetText(panel, 8)->text(), QStringLiteral("net:host:1"));
        EXPECT_TRUE(radioCell(panel, 2)->isChecked());
        click(vendorText(panel, 8));
        clickOk(panel);
    });
    EXPECT_EQ(answer, 8);

    // An invalid value takes the named row back. With the last device removed as well, the list
    // ends at index 7, which becomes the preselected row.
    controller->setProperty("preselectedIndex", QVariant());
    vendors.removeLast();
    answer = run(vendors, [&](QWidget* panel) {
        EXPECT_EQ(radioCell(panel, 8), nullptr);
        // Without a named row the last one that holds a scanner.
        EXPECT_TRUE(radioCell(panel, 7)->isChecked());
        clickOk(panel);
    });
    EXPECT_EQ(answer, 7);
}

// One user action and the answer it must give for twoScanners(): 5 when the preselected row
// stands, 2 when the other scanner was picked, -1 when the panel was left without OK.
struct UserCase {
    const char* name;
    UserAction user;
    int expected;
};

// GoogleTest finds this overload through the argument's namespace and prints the case's name
// instead of the bytes of the struct.
void PrintTo(const UserCase& c, std::ostream* os)
{
    *os << c.name;
}

class TargetpickUserTest : public TargetpickControllerTest, public ::testing::WithParamInterface<UserCase> {};

TEST_P(TargetpickUserTest, AnswersWhatTheUserChose)
{
    EXPECT_EQ(run(twoScanners(), GetParam().user), GetParam().expected);
}

// The lambda at the end turns each case's name into part of the test name, so names must be unique
// and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Panel, TargetpickUserTest,
    ::testing::Values(UserCase{"OkWithoutChange", [](QWidget* p) { clickOk(p); }, 5},
                      UserCase{"VendorTextThenOk",
                               [](QWidget* p) {
                                   // A click on the vendor's text has to act like one on its radio
                                   // button: the check moves from 5 to 2.
                                   click(vendorText(p, 2));
                                   EXPECT_TRUE(radioCell(p, 2)->isChecked());
                                   EXPECT_FALSE(radioCell(p, 5)->isChecked());
                                   clickOk(p);
                               },
                               2},
                      UserCase{"RadioThenOk",
                               [](QWidget* p) {
                                   click(radioCell(p, 2));
                                   clickOk(p);
                               },
                               2},
                      UserCase{"ReturnKeyPressesOk", [](QWidget* p) { pressKey(p, Qt::Key_Return); }, 5},
                      UserCase{"DisabledRowIgnoresClicks",
                               [](QWidget* p) {
                                   // Rows 3 and 6 hold no scanner and are disabled, so these
                                   // clicks must leave the preselected 5 in place.
                                   click(vendorText(p, 3));
                                   click(radioCell(p, 3));
                                   click(vendorText(p, 6));
                                   clickOk(p);
                               },
                               5},
                      UserCase{"Cancel", [](QWidget* p) { click(panelButton(p, QDialogButtonBox::Cancel)); },
                               -1},
                      UserCase{"ChoiceThenCancel",
                               [](QWidget* p) {
                                   // The pick of row 2 must be dropped by Cancel: the answer is
                                   // -1, not 2.
                                   click(vendorText(p, 2));
                                   click(panelButton(p, QDialogButtonBox::Cancel));
                               },
                               -1},
                      UserCase{"CloseWindow", [](QWidget* p) { EXPECT_TRUE(p->close()); }, -1},
                      UserCase{"EscapeKey", [](QWidget* p) { pressKey(p, Qt::Key_Escape); }, -1}),
    [](const ::testing::TestParamInfo<UserCase>& info) { return std::string(info.param.name); });

TEST_F(TargetpickControllerTest, WithoutAnyScannerAnswersAtOnceWithoutShowingThePanel)
{
    // Seven empty names and no names at all both mean that there is nothing to choose from.
    const QStringList lists[] = {QStringList(targetCount, QString()), QStringList()};
    for (const QStringList& vendors : lists) {
        SCOPED_TRACE(vendors.size());
        // Starts as true, so the check below holds only if runWithUser() has written false. Should
        // a panel appear after all, the action presses OK and the test fails without hanging.
        bool shown = true;
        EXPECT_EQ(run(
                      vendors, [](QWidget* p) { clickOk(p); }, &shown),
                  -1);
        EXPECT_FALSE(shown);
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    }
}

// One controller is asked twice. The first list has its scanner at index 1 and the second at index
// 3, so a row left over from the first run would show up as enabled or with the wrong text.
TEST_F(TargetpickControllerTest, ShortListAndSecondUseShowTheNewList)
{
    // Entries past the end of a short list are targets without a scanner.
    EXPECT_EQ(run({QString(), QStringLiteral("UMAX")},
                  [](QWidget* p) {
                      EXPECT_TRUE(radioCell(p, 1)->isChecked());
                      EXPECT_FALSE(vendorText(p, 2)->isEnabled());
                      clickOk(p);
                  }),
              1);
    // The same panel again: nothing of the first list stays.
    const QStringList second = {QString(), QString(), QString(), QStringLiteral("AGFA")};
    EXPECT_EQ(run(second,
                  [](QWidget* p) {
                      EXPECT_FALSE(radioCell(p, 1)->isEnabled());
                      EXPECT_EQ(vendorText(p, 1)->text(), QStringLiteral("N/A"));
                      EXPECT_TRUE(radioCell(p, 3)->isChecked());
                      EXPECT_EQ(vendorText(p, 3)->text(), QStringLiteral("AGFA"));
                      clickOk(p);
                  }),
              3);
}

// After the answer the panel is only hidden; it must still exist until the controller is
// destroyed. TearDown() resets the same pointer again, which does nothing once it is null.
TEST_F(TargetpickControllerTest, ThePanelGoesWithTheController)
{
    QPointer<QWidget> panel;
    EXPECT_EQ(run(twoScanners(),
                  [&](QWidget* p) {
                      panel = p;
                      clickOk(p);
                  }),
              5);
    ASSERT_FALSE(panel.isNull());
    controller.reset();
    EXPECT_TRUE(panel.isNull());
}

// The start-up's bus search with the real bundle: two UMAX-family scanners on an emulated bus.
class TargetpickStartupTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Application::resetSharedForTesting();
        QString reason;
        std::unique_ptr<EmulatedBus> bus =
            EmulatedBus::fromFile(QStringLiteral(PICTORIN_TEST_TARGETPICK_BUSES "/two-umax.plist"), &reason);
        // The reason is filled in by the loader and printed when there is no bus; the test body is
        // then skipped.
        ASSERT_TRUE(bus) << qPrintable(reason);
        // Ownership of the bus moves to the ASPI layer, where the controller's search finds it;
        // TearDown() resets that layer so the next test does not inherit the bus.
        AspiLayer::setBackend(std::move(bus));
    }
    void TearDown() override
    {
        AspiLayer::reset();
        Application::resetSharedForTesting();
    }

    // Runs the start-up search with a user action on the selection panel. The target is returned
    // and the vendor written through the reference; a cancelled choice has to give -1 and leave
    // the vendor empty.
    int search(const UserAction& user, QString& vendor)
    {
        return runWithUser(
            [&] {
                return controller.getTargetAndVendorScannerTypesCheckAll(vendor, AppController::driverTable(),
                                                                         false);
            },
            user);
    }

    // As a member it is built before SetUp() and destroyed after TearDown(), so it lives through
    // both resets of the shared application.
    AppController controller{0};
};

// The bus has scanners at targets 1 and 4, and 4 is preselected. Picking 1 therefore shows that
// the search returns the user's choice and not the default.
TEST_F(TargetpickStartupTest, TheSearchAnswersTheScannerTheUserPicked)
{
    QString vendor;
    const int target = search(
        [](QWidget* p) {
            for (int t = 0; t < targetCount; ++t)
                EXPECT_EQ(vendorText(p, t)->isEnabled(), t == 1 || t == 4) << t;
            EXPECT_TRUE(radioCell(p, 4)->isChecked());
            click(vendorText(p, 1));
            clickOk(p);
        },
        vendor);
    EXPECT_EQ(target, 1);
    EXPECT_EQ(vendor, QStringLiteral("UMAX"));
}

TEST_F(TargetpickStartupTest, ThePanelShowsAboveTheStartupPanel)
{
    // The start-up panel has to be up before the search begins, so that both windows exist when
    // the selection panel opens.
    controller.startUpOn(true);
    ASSERT_NE(controller.startUpControl(), nullptr);
    QWidget* splash = controller.startUpControl()->startupPanel();
    ASSERT_NE(splash, nullptr);
    // Checked beforehand, because the missing flag during the search would otherwise prove
    // nothing.
    EXPECT_TRUE(splash->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    QString vendor;
    // The answer is ignored, since only the window flags matter here. QWidget::setWindowFlags()
    // hides a widget, so the visibility check in the action also covers the panel being shown
    // again after a change of flags.
    search(
        [splash](QWidget* p) {
            // The start-up panel stays shown, but no longer floats above everything.
            EXPECT_TRUE(splash->isVisible());
            EXPECT_FALSE(splash->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
            clickOk(p);
        },
        vendor);
    // The flag must be back once the search has returned, not only after the start-up panel is put
    // away.
    EXPECT_TRUE(splash->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    controller.startUpOn(false);
    EXPECT_EQ(controller.startUpControl(), nullptr);
}

TEST_F(TargetpickStartupTest, CancellingTheChoiceFindsNoScanner)
{
    QString vendor;
    EXPECT_EQ(search([](QWidget* p) { click(panelButton(p, QDialogButtonBox::Cancel)); }, vendor), -1);
    EXPECT_TRUE(vendor.isEmpty());
}

} // namespace
