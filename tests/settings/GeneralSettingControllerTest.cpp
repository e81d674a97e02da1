// The scan settings controller driven through its real widgets: typing into the fields (keystrokes
// and Return), choosing pop-up items (activated), with a recording delegate and a scanner
// controller that only describes its limits.

#include "app/mainwindow/GeneralSettingController.h"

#include "RecordingSettingDelegate.h"
#include "SettingsTestScanner.h"
#include "app/foundation/SettingTable.h"

#include <QApplication>
#include <QComboBox>
#include <QFocusEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

namespace {

constexpr double Tolerance = 1e-4;

QStringList itemTitles(const QComboBox* box)
{
    QStringList titles;
    for (int i = 0; i < box->count(); ++i)
        titles.append(box->itemText(i));
    return titles;
}

QStringList numbers(const QList<int>& values)
{
    QStringList texts;
    for (int value : values)
        texts.append(QString::number(value));
    return texts;
}

void expectRect(const QRectF& actual, const QRectF& expected)
{
    EXPECT_NEAR(actual.x(), expected.x(), Tolerance);
    EXPECT_NEAR(actual.y(), expected.y(), Tolerance);
    EXPECT_NEAR(actual.width(), expected.width(), Tolerance);
    EXPECT_NEAR(actual.height(), expected.height(), Tolerance);
}

class GeneralSettingControllerTest : public ::testing::Test {
protected:
    // Creates the controller for the scanner as it is configured now.
    void setUpController()
    {
        controller = std::make_unique<GeneralSettingController>();
        ASSERT_TRUE(controller->setDelegate(&recorder));
        controller->setupForScanController(&scanner);
        QWidget* view = controller->customView();
        ASSERT_NE(view, nullptr);
        modeButton = view->findChild<QComboBox*>(QStringLiteral("modeButton"));
        resolutionButton = view->findChild<QComboBox*>(QStringLiteral("resolutionButton"));
        sizePopUp = view->findChild<QComboBox*>(QStringLiteral("sizePopUp"));
        resolutionField = view->findChild<QLineEdit*>(QStringLiteral("resolutionTextField"));
        sizeFields = {view->findChild<QLineEdit*>(QStringLiteral("selectionSizeX")),
                      view->findChild<QLineEdit*>(QStringLiteral("selectionSizeY")),
                      view->findChild<QLineEdit*>(QStringLiteral("selectionSizeWidth")),
                      view->findChild<QLineEdit*>(QStringLiteral("selectionSizeHeight"))};
        bppField = view->findChild<QLabel*>(QStringLiteral("bppTextField"));
        unitsField = view->findChild<QLabel*>(QStringLiteral("unitsTextField"));
        ASSERT_TRUE(modeButton && resolutionButton && sizePopUp && resolutionField && bppField && unitsField);
        for (QLineEdit* field : sizeFields)
            ASSERT_NE(field, nullptr);
    }

    // What a user does: replace the text by typing and press Return.
    static void type(QLineEdit* field, const QString& text)
    {
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Delete);
        QTest::keyClicks(field, text);
        QTest::keyClick(field, Qt::Key_Return);
    }

    static void choose(QComboBox* box, const QString& title)
    {
        const int index = box->findText(title);
        ASSERT_GE(index, 0) << title.toStdString();
        box->setCurrentIndex(index);
        Q_EMIT box->activated(index);
    }

    QStringList sizeTexts() const
    {
        QStringList texts;
        for (QLineEdit* field : sizeFields)
            texts.append(field->text());
        return texts;
    }

    SettingsTestScanner scanner;
    RecordingSettingDelegate recorder;
    std::unique_ptr<GeneralSettingController> controller;
    QComboBox* modeButton = nullptr;
    QComboBox* resolutionButton = nullptr;
    QComboBox* sizePopUp = nullptr;
    QLineEdit* resolutionField = nullptr;
    std::array<QLineEdit*, 4> sizeFields{};
    QLabel* bppField = nullptr;
    QLabel* unitsField = nullptr;
};

TEST_F(GeneralSettingControllerTest, ResolutionListWithoutDriverList)
{
    struct Case {
        int minimum;
        int maximum;
        bool custom;
        QList<int> offered;
        int initial;
    };
    const Case cases[] = {
        {25, 600, false, {25, 30, 50, 72, 100, 150, 200, 300, 400, 600}, 72},
        {10, 2000, true, {10, 30, 50, 72, 100, 150, 200, 300, 400, 600, 800, 1000, 1500, 2000}, 72},
        {72, 72, false, {72}, 72},
        // 72 dpi lies below this scanner's range: it starts at its minimum instead.
        {100, 1200, false, {100, 150, 200, 300, 400, 600, 800, 1000, 1200}, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.minimum << " ... " << c.maximum);
        scanner.setLimits(c.minimum, c.maximum);
        scanner.setCustomResolution(c.custom);
        setUpController();
        EXPECT_EQ(controller->resolutionValues(), c.offered);
        QStringList titles = numbers(c.offered);
        if (c.custom)
            titles.append(QStringLiteral("Custom"));
        EXPECT_EQ(itemTitles(resolutionButton), titles);
        EXPECT_EQ(controller->resolution(), c.initial);
        EXPECT_EQ(resolutionButton->currentText(), QString::number(c.initial));
        EXPECT_EQ(resolutionField->text(), QString::number(c.initial));
    }
    EXPECT_TRUE(recorder.calls.isEmpty());
}

TEST_F(GeneralSettingControllerTest, DriverListFilteredToLimitsStartsInTheMiddle)
{
    scanner.setLimits(75, 1200);
    scanner.setResolutionList(QList<int>{50, 75, 150, 300, 600, 1200, 2400});
    setUpController();
    EXPECT_EQ(itemTitles(resolutionButton), (QStringList{"75", "150", "300", "600", "1200"}));
    EXPECT_EQ(controller->resolution(), 300);
    EXPECT_EQ(resolutionButton->currentText(), QStringLiteral("300"));
    EXPECT_EQ(resolutionField->text(), QStringLiteral("300"));

    // Between two entries without custom values: the nearest entry.
    type(resolutionField, QStringLiteral("500"));
    EXPECT_EQ(controller->resolution(), 600);
    EXPECT_EQ(resolutionButton->currentText(), QStringLiteral("600"));
}

TEST_F(GeneralSettingControllerTest, ModesAndBitsPerPixel)
{
    setUpController();
    EXPECT_EQ(itemTitles(modeButton), scanner.scanModeNames());
    EXPECT_EQ(modeButton->currentIndex(), 0);
    EXPECT_EQ(bppField->text(), QStringLiteral("1 bit"));

    choose(modeButton, QStringLiteral("Color"));
    EXPECT_EQ(recorder.calls, QStringList{"mode"});
    EXPECT_EQ(recorder.modes, QList<int>{2});
    EXPECT_EQ(bppField->text(), QStringLiteral("24 bit"));
    EXPECT_EQ(scanner.scanMode(), 0); // only the owner applies it

    recorder.clear();
    controller->setScanMode(1);
    EXPECT_EQ(modeButton->currentText(), QStringLiteral("Grayscale"));
    EXPECT_EQ(bppField->text(), QStringLiteral("8 bit"));
    EXPECT_TRUE(recorder.calls.isEmpty());
}

TEST_F(GeneralSettingControllerTest, TypedResolution)
{
    struct Case {
        bool custom;
        QString typed;
        int accepted;
        QString title;
    };
    // 25 ... 1200 dpi, offered 25, 30, 50, 72, 100, 150, 200, 300, 400, 600, 800, 1000, 1200.
    const Case cases[] = {
        {false, "99999", 72, "72"}, // above the maximum: refused, the field shows the old value
        {false, "10", 72, "72"},    // below the minimum
        {false, "250", 200, "200"}, // tie between 200 and 300: the lower one
        {false, "260", 300, "300"},   {false, "1100", 1000, "1000"}, {false, "400", 400, "400"},
        {true, "250", 250, "Custom"}, {true, "1200", 1200, "1200"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.toStdString() + (c.custom ? " custom" : ""));
        scanner.setCustomResolution(c.custom);
        setUpController();
        recorder.clear();
        type(resolutionField, c.typed);
        EXPECT_EQ(controller->resolution(), c.accepted);
        EXPECT_EQ(resolutionField->text(), QString::number(c.accepted));
        EXPECT_EQ(resolutionButton->currentText(), c.title);
        EXPECT_EQ(recorder.resolutions, QList<int>{c.accepted});
    }
}

TEST_F(GeneralSettingControllerTest, ResolutionFromThePopUp)
{
    scanner.setCustomResolution(true);
    setUpController();
    choose(resolutionButton, QStringLiteral("300"));
    EXPECT_EQ(recorder.resolutions, QList<int>{300});
    EXPECT_EQ(resolutionField->text(), QStringLiteral("300"));
    EXPECT_EQ(controller->resolution(), 300);

    // "Custom" leaves everything to the field.
    recorder.clear();
    choose(resolutionButton, QStringLiteral("Custom"));
    EXPECT_TRUE(recorder.calls.isEmpty());
    EXPECT_EQ(resolutionField->text(), QStringLiteral("300"));
    EXPECT_EQ(controller->resolution(), 300);
}

TEST_F(GeneralSettingControllerTest, AbandonedOrUnchangedFieldsReportNothing)
{
    setUpController();
    controller->setScanRect(QRectF(0, 0, 8.26, 11.69));
    controller->settingUnitsChangedTo(GeneralSettingController::UnitCentimetre);
    controller->setSizeRectText(QRectF(0, 0, 8.26, 11.69));

    // Return in a field the user did not change: the shown, rounded centimetres are not taken
    // back as a new rectangle.
    QTest::keyClick(sizeFields[2], Qt::Key_Return);
    Q_EMIT sizeFields[3]->editingFinished();
    EXPECT_TRUE(recorder.calls.isEmpty());
    EXPECT_EQ(sizePopUp->currentText(), QStringLiteral("A4"));

    // An emptied field shows its value again when the focus leaves it.
    for (QLineEdit* field : {resolutionField, sizeFields[2]}) {
        const QString before = field->text();
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Delete);
        QTest::keyClick(field, Qt::Key_Return);
        QFocusEvent focusOut(QEvent::FocusOut, Qt::TabFocusReason);
        QApplication::sendEvent(field, &focusOut);
        EXPECT_EQ(field->text(), before);
    }
    EXPECT_TRUE(recorder.calls.isEmpty());

    // Typing and leaving the field without Return takes the value.
    resolutionField->selectAll();
    QTest::keyClicks(resolutionField, QStringLiteral("300"));
    QFocusEvent focusOut(QEvent::FocusOut, Qt::TabFocusReason);
    QApplication::sendEvent(resolutionField, &focusOut);
    EXPECT_EQ(recorder.resolutions, QList<int>{300});
}

TEST_F(GeneralSettingControllerTest, CentimetresAndPaperSizes)
{
    setUpController();
    controller->settingUnitsChangedTo(GeneralSettingController::UnitCentimetre);
    EXPECT_EQ(unitsField->text(), QStringLiteral("cm"));
    controller->setScanRect(QRectF(0, 0, 2, 2));

    type(sizeFields[2], QStringLiteral("21.0"));
    type(sizeFields[3], QStringLiteral("29.7"));
    ASSERT_FALSE(recorder.rects.isEmpty());
    expectRect(recorder.rects.last(), QRectF(0, 0, 21.0 * 0.393701, 29.7 * 0.393701));
    EXPECT_EQ(sizePopUp->currentText(), QStringLiteral("Custom")); // 827 × 1169 hundredths

    recorder.clear();
    choose(sizePopUp, QStringLiteral("A4"));
    ASSERT_EQ(recorder.rects.size(), 1);
    expectRect(recorder.rects.first(), QRectF(0, 0, 8.26, 11.69));
    EXPECT_EQ(sizeTexts(), (QStringList{"0.0", "0.0", "21.0", "29.7"}));
    EXPECT_EQ(sizePopUp->currentText(), QStringLiteral("A4"));

    // "All" is the bed as the delegate lets it be; "Custom" does nothing.
    recorder.clear();
    recorder.clamp = [](QRectF& rect) { rect.setHeight(10.0); };
    choose(sizePopUp, QStringLiteral("All"));
    ASSERT_EQ(recorder.rects.size(), 1);
    expectRect(recorder.rects.first(), QRectF(0, 0, 8.5, 10.0));
    EXPECT_EQ(sizeFields[3]->text(), QStringLiteral("25.4"));
    recorder.clear();
    choose(sizePopUp, QStringLiteral("Custom"));
    EXPECT_TRUE(recorder.calls.isEmpty());
}

TEST_F(GeneralSettingControllerTest, PaperTitleFollowsTheSize)
{
    setUpController();
    struct Case {
        QRectF inches;
        QString title;
    };
    const Case cases[] = {
        {{0, 0, 8.26, 11.69}, "A4"},     {{1.5, 0.25, 8.26, 11.69}, "A4"}, // the origin does not matter
        {{0, 0, 8.2551, 11.6851}, "A4"},                                   // hundredths, rounded
        {{0, 0, 5.83, 8.26}, "A5"},      {{0, 0, 8.5, 11.0}, "Letter"},    {{0, 0, 8.5, 11.7}, "All"},
        {{0, 0, 8.27, 11.69}, "Custom"}, {{0, 0, 11.69, 8.26}, "Custom"}, // landscape is not A4
    };
    for (const Case& c : cases) {
        controller->setScanRect(c.inches);
        EXPECT_EQ(sizePopUp->currentText(), c.title) << c.inches.width() << " x " << c.inches.height();
    }
    EXPECT_TRUE(recorder.calls.isEmpty());
}

TEST_F(GeneralSettingControllerTest, SizeFieldsInEachUnit)
{
    setUpController();
    struct Case {
        int unit;
        QString name;
        QStringList texts;
    };
    const Case cases[] = {
        {GeneralSettingController::UnitInch, "inch", {"1.00", "0.50", "2.25", "3.00"}},
        {GeneralSettingController::UnitCentimetre, "cm", {"2.5", "1.3", "5.7", "7.6"}},
        {GeneralSettingController::UnitPoint, "points", {"72", "36", "162", "216"}},
        {0, "", {"1", "1", "2", "3"}},
    };
    for (const Case& c : cases) {
        controller->settingUnitsChangedTo(c.unit);
        controller->setSizeRectText(QRectF(1.0, 0.5, 2.25, 3.0));
        EXPECT_EQ(unitsField->text(), c.name);
        EXPECT_EQ(sizeTexts(), c.texts) << c.unit;
    }
    EXPECT_TRUE(recorder.calls.isEmpty());
}

TEST_F(GeneralSettingControllerTest, TypedSizesAreRoundedAndClamped)
{
    struct Case {
        const char* what;
        int unit;
        int field; // x, y, width, height
        QString typed;
        QRectF expected;
    };
    // Start: (0, 0, 2, 2) inches on a bed of 8.5 × 11.7.
    const Case cases[] = {
        {"x beyond the bed moves one inch before the edge", 1, 0, "8.46", {7.5, 0, 1.0, 2}},
        {"x near the edge stays, the width shrinks", 1, 0, "8.4", {8.4, 0, 0.1, 2}},
        {"negative x", 1, 0, "-1", {0, 0, 2, 2}},
        {"y beyond the bed", 1, 1, "12", {0, 10.7, 2, 1.0}},
        {"width 0", 1, 2, "0", {0, 0, 0.05, 2}},
        {"height beyond the bed", 1, 3, "20", {0, 0, 2, 11.7}},
        {"two decimals", 1, 2, "1.234", {0, 0, 1.23, 2}},
        {"points", 3, 2, "72", {0, 0, 1.0, 2}},
        // Every field is read back: the width shows 5.1 cm.
        {"centimetres", 2, 3, "5.08", {0, 0, 5.1 * 0.393701, 5.08 * 0.393701}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        setUpController();
        controller->settingUnitsChangedTo(c.unit);
        controller->setScanRect(QRectF(0, 0, 2, 2));
        recorder.clear();
        type(sizeFields[c.field], c.typed);
        ASSERT_EQ(recorder.rects.size(), 1);
        expectRect(recorder.rects.first(), c.expected);
    }
}

TEST_F(GeneralSettingControllerTest, OriginOnABedNarrowerThanAnInch)
{
    scanner.setBed(QSizeF(0.8, 0.6));
    setUpController();
    controller->setScanRect(QRectF(0, 0, 0.5, 0.5));
    type(sizeFields[0], QStringLiteral("5"));
    ASSERT_EQ(recorder.rects.size(), 1);
    expectRect(recorder.rects.first(), QRectF(0, 0, 0.5, 0.5));
}

TEST_F(GeneralSettingControllerTest, ReloadFromTableAppliesLimits)
{
    struct Case {
        const char* what;
        int minimum;
        std::function<void(SettingTable&)> fill;
        int mode;
        int dpi;
        QRectF rect;
    };
    const QRectF bed(0, 0, SettingsTestScanner::bedWidth, SettingsTestScanner::bedHeight);
    const Case cases[] = {
        {"empty table", 25, [](SettingTable&) {}, 0, 72, bed},
        {"no Res, minimum above 72", 100, [](SettingTable&) {}, 0, 100, bed},
        {"mode -3", 25, [](SettingTable& t) { t.setIntValueForKey(-3, "Mode"); }, 0, 72, bed},
        {"mode too large", 25, [](SettingTable& t) { t.setIntValueForKey(7, "Mode"); }, 2, 72, bed},
        {"resolution too large", 25, [](SettingTable& t) { t.setIntValueForKey(5000, "Res"); }, 0, 1200, bed},
        {"resolution snapped", 25, [](SettingTable& t) { t.setIntValueForKey(700, "Res"); }, 0, 600, bed},
        {"a rectangle inside the bed", 25,
         [](SettingTable& t) {
             t.setIntValueForKey(1, "Mode");
             t.setIntValueForKey(300, "Res");
             t.setFloatValueForKey(1.0f, "Xofs");
             t.setFloatValueForKey(2.0f, "Yofs");
             t.setFloatValueForKey(3.0f, "Wdt");
             t.setFloatValueForKey(4.0f, "Hgt");
         },
         1, 300, QRectF(1, 2, 3, 4)},
        {"origin outside, size beyond the bed", 25,
         [](SettingTable& t) {
             t.setFloatValueForKey(9.0f, "Xofs");
             t.setFloatValueForKey(-1.0f, "Yofs");
             t.setFloatValueForKey(3.0f, "Wdt");
             t.setFloatValueForKey(12.0f, "Hgt");
         },
         0, 72, QRectF(0, 0, 3, 11.7)},
        {"edited file: no numbers", 25,
         [](SettingTable& t) {
             t.setStringValueForKey("nan", "Xofs");
             t.setFloatValueForKey(1.0f, "Yofs");
             t.setStringValueForKey("nan", "Wdt");
             t.setFloatValueForKey(2.0f, "Hgt");
         },
         0, 72, QRectF(0, 1, 8.5, 2)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        scanner.setLimits(c.minimum, SettingsTestScanner::defaultMaximum);
        setUpController();
        recorder.clear();
        SettingTable table;
        c.fill(table);
        controller->reloadFromTable(table);
        EXPECT_EQ(recorder.calls, (QStringList{"mode", "res", "rect"}));
        EXPECT_EQ(recorder.modes, QList<int>{c.mode});
        EXPECT_EQ(recorder.resolutions, QList<int>{c.dpi});
        ASSERT_EQ(recorder.rects.size(), 1);
        expectRect(recorder.rects.first(), c.rect);
        EXPECT_EQ(modeButton->currentIndex(), c.mode);
        EXPECT_EQ(resolutionField->text(), QString::number(c.dpi));
    }
}

TEST_F(GeneralSettingControllerTest, DelegateAndEnabling)
{
    controller = std::make_unique<GeneralSettingController>();
    EXPECT_EQ(controller->delegate(), controller.get());
    EXPECT_FALSE(controller->setDelegate(nullptr));
    EXPECT_EQ(controller->delegate(), controller.get());
    setUpController();
    EXPECT_FALSE(controller->setDelegate(nullptr));
    EXPECT_EQ(controller->delegate(), &recorder);

    EXPECT_TRUE(controller->isEnabled());
    controller->setEnabled(false);
    EXPECT_FALSE(controller->isEnabled());
    for (QWidget* control : std::initializer_list<QWidget*>{modeButton, resolutionButton, resolutionField,
                                                            sizePopUp, sizeFields[0], sizeFields[1],
                                                            sizeFields[2], sizeFields[3], bppField})
        EXPECT_FALSE(control->isEnabled()) << control->objectName().toStdString();
    controller->setEnabled(true);
    EXPECT_TRUE(controller->isEnabled());
    EXPECT_TRUE(sizeFields[3]->isEnabled());
}

TEST_F(GeneralSettingControllerTest, ViewEmbeddedInAWindowThatGoesFirst)
{
    setUpController();
    auto window = std::make_unique<QWidget>();
    controller->customView()->setParent(window.get());
    window.reset();
    EXPECT_EQ(controller->customView(), nullptr);
    controller.reset(); // must not delete the view a second time
}

} // namespace
