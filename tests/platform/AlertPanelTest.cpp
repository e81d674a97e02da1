/*
 * Tests the alert panel along two routes, and its message formatting. While an AlertScript lives,
 * alerts are recorded and answered from its list or callback; with no script, a real message box
 * opens and the call blocks until it is answered. The dialog tests therefore queue the key press
 * or click first, through the application's deferred calls, and then run the panel.
 */
#include "platform/app/AlertPanel.h"

#include "platform/app/AlertScript.h"
#include "platform/app/Application.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <gtest/gtest.h>

TEST(AlertScript, AnswersInOrderAndRecordsEveryAlert)
{
    AlertScript alerts({AlertAlternateReturn, AlertOtherReturn});
    EXPECT_TRUE(AlertPanel::hasTestHook());
    EXPECT_EQ(AlertPanel::run("Pictorin", "No Scanner Found, Retry ?", "Yes", "Quit", "Continue"),
              AlertAlternateReturn);
    EXPECT_EQ(AlertPanel::runCritical("Pictorin", "Datatype not supported !", ""), AlertOtherReturn);

    ASSERT_EQ(alerts.count(), 2);
    const AlertRecord& first = alerts.alerts().first();
    EXPECT_EQ(first.title, "Pictorin");
    EXPECT_EQ(first.message, "No Scanner Found, Retry ?");
    EXPECT_EQ(first.defaultButton, "Yes");
    EXPECT_EQ(first.alternateButton, "Quit");
    EXPECT_EQ(first.otherButton, "Continue");
    EXPECT_FALSE(first.critical);
    EXPECT_TRUE(alerts.last().critical);
    // The record keeps the empty title as it was passed; the OK of the real dialog does not appear
    // here.
    EXPECT_EQ(alerts.last().defaultButton, "");
    EXPECT_EQ(alerts.remainingAnswers(), 0);
    EXPECT_EQ(alerts.unanswered(), 0);

    alerts.clear();
    EXPECT_EQ(alerts.count(), 0);
}

TEST(AlertScript, RunningOutOfAnswersIsAnErrorTheTestCanSee)
{
    AlertScript alerts;
    EXPECT_EQ(AlertPanel::run("Pictorin", "Unexpected"), AlertErrorReturn);
    EXPECT_EQ(alerts.unanswered(), 1);
    EXPECT_EQ(alerts.count(), 1);
    alerts.answer(AlertDefaultReturn);
    EXPECT_EQ(AlertPanel::run("Pictorin", "Expected"), AlertDefaultReturn);
    // The count of unanswered alerts is a running total: an answer added later serves the next
    // alert and does not make up for the earlier one.
    EXPECT_EQ(alerts.unanswered(), 1);
}

TEST(AlertScript, CallbackDecidesAndScriptsNest)
{
    AlertScript outer({AlertOtherReturn});
    {
        AlertScript inner([](const AlertRecord& alert) {
            return alert.message.startsWith("Delete") ? AlertDefaultReturn : AlertAlternateReturn;
        });
        EXPECT_EQ(AlertPanel::run("New Pictorin Release", "Delete old default values ?", "Ok", "Cancel"),
                  AlertDefaultReturn);
        EXPECT_EQ(AlertPanel::run("Pictorin", "Something else", "Ok", "Cancel"), AlertAlternateReturn);
        EXPECT_EQ(inner.count(), 2);
    }
    EXPECT_EQ(AlertPanel::run("Pictorin", "Back to the outer script"), AlertOtherReturn);
    // The two alerts inside the block went to the inner script only, so the outer one counts just
    // its own and still had its answer to give.
    EXPECT_EQ(outer.count(), 1);
    EXPECT_EQ(AlertPanel::recordedAlerts().last().message, "Back to the outer script");
}

namespace {

// Answers the alert panel that is about to be shown, once the event loop runs its dialog.
void answerDialog(std::function<void(QMessageBox*)> answer, QStringList* shownButtons = nullptr)
{
    // Must be queued before the panel is run, since that call does not return until the box is
    // closed. shownButtons is written during the run, so the list has to outlive it.
    Application::shared()->performDeferred(nullptr, [answer = std::move(answer), shownButtons] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->textFormat(), Qt::PlainText);
        if (shownButtons) {
            for (QAbstractButton* b : box->buttons())
                shownButtons->append(b->text());
            // The order of the buttons in a message box depends on the platform; sorting makes the
            // list comparable, so expected titles are written alphabetically.
            shownButtons->sort();
        }
        answer(box);
    });
}

// The title must match exactly; null if no button has it.
QAbstractButton* buttonTitled(QMessageBox* box, const QString& title)
{
    for (QAbstractButton* b : box->buttons()) {
        if (b->text() == title)
            return b;
    }
    return nullptr;
}

} // namespace

TEST(AlertPanelDialog, ReturnPressesTheDefaultButton)
{
    // A script left in place would answer the alert itself, and no box would open for the queued
    // key press.
    ASSERT_FALSE(AlertPanel::hasTestHook());
    QStringList shown;
    answerDialog([](QMessageBox* box) { QTest::keyClick(box, Qt::Key_Return); }, &shown);
    EXPECT_EQ(AlertPanel::run("Pictorin", "No Scanner Found, Retry ?", "Yes", "Quit", "Continue"),
              AlertDefaultReturn);
    EXPECT_EQ(shown, QStringList({"Continue", "Quit", "Yes"}));
}

TEST(AlertPanelDialog, EachButtonAnswersItsValue)
{
    answerDialog([](QMessageBox* box) { buttonTitled(box, "Continue")->click(); });
    EXPECT_EQ(AlertPanel::run("Pictorin", "Retry ?", "Yes", "Quit", "Continue"), AlertOtherReturn);
    answerDialog([](QMessageBox* box) { QTest::keyClick(box, Qt::Key_Escape); });
    EXPECT_EQ(AlertPanel::runCritical("Pictorin", "Delete ?", "Ok", "Cancel"), AlertAlternateReturn);
    // With three buttons Escape is the third, the "Cancel" that loses nothing.
    answerDialog([](QMessageBox* box) { QTest::keyClick(box, Qt::Key_Escape); });
    EXPECT_EQ(
        AlertPanel::run("Quit", "There are unsaved Images !", "Review Unsaved", "Quit Anyway", "Cancel"),
        AlertOtherReturn);
}

TEST(AlertPanelDialog, EmptyTitlesAreNotShownButThePanelCanAlwaysBeClosed)
{
    QStringList shown;
    answerDialog([](QMessageBox* box) { QTest::keyClick(box, Qt::Key_Return); }, &shown);
    // answerDialog() expects the plain text format, under which these tags show as characters and
    // not as bold type.
    EXPECT_EQ(AlertPanel::run("Pictorin", "<b>Datatype not supported !</b>", ""), AlertDefaultReturn);
    EXPECT_EQ(shown, QStringList({"OK"}));

    shown.clear();
    answerDialog([](QMessageBox* box) { QTest::keyClick(box, Qt::Key_Escape); }, &shown);
    // OK is the fallback for a panel with no titles at all. Here one title is given, so the empty
    // default adds no button and Escape presses Cancel.
    EXPECT_EQ(AlertPanel::run("Pictorin", "Message", "", "Cancel", ""), AlertAlternateReturn);
    EXPECT_EQ(shown, QStringList({"Cancel"}));
}

TEST(AlertPanelFormat, FillsTheMessageFormats)
{
    struct Case {
        const char* format;
        QVariantList values;
        const char* expected;
    };
    // Some results worked out: 2.0 / 3 with three decimals rounds to 0.667; -1 in hex is taken as
    // 32 bits, eight f digits; 42 in a width of 5 gets three leading spaces; 1 << 40 needs 64
    // bits; 12abc is not wholly a number and gives 0.
    const Case cases[] = {
        {"%@.bundle not found", {"Krenn"}, "Krenn.bundle not found"},
        {"SCSI-Target %d : Can't access", {3}, "SCSI-Target 3 : Can't access"},
        {"Progress Page %i of %d", {2, 5}, "Progress Page 2 of 5"},
        {"%s / %f / %.3f", {"a", 1.5, 2.0 / 3}, "a / 1.500000 / 0.667"},
        {"status %x %X %02x", {255, 171, 7}, "status ff AB 07"},
        {"%x of -1", {-1}, "ffffffff of -1"},
        {"100%% done", {}, "100% done"},
        {"%5d|%-4s|%.2s", {42, "ab", "xyz"}, "   42|ab  |xy"},
        {"%ld bytes", {qlonglong(1) << 40}, "1099511627776 bytes"},
        {"%@ and %@", {"one"}, "one and %@"}, // too few values
        {"%@", {"%d %s %n"}, "%d %s %n"},     // values are never formats
        {"%n %k %", {1, 2}, "%n %k %"},       // not understood: as written
        {"%99999999d", {1}, "%99999999d"},    // absurd width
        {"%d", {"12abc"}, "0"},
        {"%@ %@", {true, QStringList{"a", "b"}}, "1 a, b"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AlertPanel::formatMessage(c.format, c.values), QString(c.expected)) << c.format;
}
