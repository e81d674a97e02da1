// The multi-page panel on the emulated scanner: what each choice means for the scan pipeline, a
// scanner without feeder, the page count, the feeder's buttons, and the settings after a restart.

#include "app/foundation/SettingTable.h"
#include "app/mainwindow/MainWindow.h"
#include "app/mainwindow/MainWindowController.h"
#include "app/prefs/MultiDocController.h"
#include "app/scanner/GeneralScanController.h"
#include "emulator/EmulatedUmaxScanner.h"
#include "platform/defaults/UserDefaults.h"
#include "tests/multidoc/MultiDocFixture.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QLineEdit>
#include <QMetaObject>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QWidget>

namespace {

using MDC = MultiDocController;

// Calls usesADF by its name through Qt's meta-object system. The direct connection runs it before
// invokeMethod returns, so the result is already filled in; if no such method is found, the result
// stays false.
bool scannerUsesADF(GeneralScanController* scanner)
{
    bool uses = false;
    QMetaObject::invokeMethod(scanner, "usesADF", Qt::DirectConnection, Q_RETURN_ARG(bool, uses));
    return uses;
}

class MultiDocControllerTest : public MultiDocFixture {};

TEST_F(MultiDocControllerTest, EachChoiceSaysHowThePagesAreTaken)
{
    ASSERT_TRUE(launch());
    MultiDocController* md = multiDoc();
    // Never shown: one page, no batch, whatever is stored.
    EXPECT_FALSE(md->scanMultiPage());
    // Both getters are asked before the panel is first shown, so they must answer without a choice
    // having been made.
    EXPECT_FALSE(md->useBatchMode());
    EXPECT_EQ(md->nrOfScanPages(), 1);

    // Scan > Multiple Pages... shows the panel.
    window()->window()->multiDocAction()->trigger();
    ASSERT_NE(md->window(), nullptr);
    EXPECT_TRUE(md->window()->isVisible());
    EXPECT_EQ(md->selectedChoice(), MDC::FlatbedOnePage);
    EXPECT_TRUE(md->multiDocRadio()->button(MDC::FeederOnePage)->isEnabled());
    EXPECT_TRUE(md->buttonChange()->isEnabled());
    EXPECT_TRUE(md->buttonUnload()->isEnabled());
    // 4 differs from the 1 of the single-page choices and from the fallback of 2, so the table
    // below can tell where a count comes from.
    md->pagesTextField()->setValue(4);

    // The rows alternate between several pages and one. The count therefore goes 4, 1, 4, 1, which
    // shows that a single-page choice hides the number in the field without losing it. Only the
    // feeder with several pages asks for a page change before the scan.
    const struct {
        int choice;
        bool multiPage, adf, changePage;
        int pages;
    } cases[] = {
        {MDC::FlatbedSeveralPages, true, false, false, 4},
        {MDC::FeederOnePage, false, true, false, 1},
        {MDC::FeederSeveralPages, true, true, true, 4},
        {MDC::FlatbedOnePage, false, false, false, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.choice);
        choose(c.choice);
        EXPECT_EQ(md->scanMultiPage(), c.multiPage);
        EXPECT_EQ(md->useADF(), c.adf);
        EXPECT_EQ(scannerUsesADF(scanner()), c.adf); // the driver scans from where the panel says
        EXPECT_EQ(md->changePageBeforeScan(), c.changePage);
        EXPECT_EQ(md->nrOfScanPages(), c.pages);
        EXPECT_EQ(md->switchBatchMode()->isEnabled(), c.multiPage);
        EXPECT_EQ(md->pagesTextField()->isEnabled(), c.multiPage);
        EXPECT_FALSE(md->switchStraighten()->isEnabled()); // batch is off
    }

    // Batch mode counts only where the switch is enabled; the switch keeps its state meanwhile.
    choose(MDC::FlatbedSeveralPages);
    // The loop ended on the flatbed with one page, where this switch is disabled, and click() does
    // nothing on a disabled button. A choice with several pages has to come first.
    md->switchBatchMode()->click();
    EXPECT_TRUE(md->useBatchMode());
    choose(MDC::FeederOnePage);
    EXPECT_FALSE(md->useBatchMode());
    EXPECT_TRUE(md->switchBatchMode()->isChecked());
    choose(MDC::FeederSeveralPages);
    EXPECT_TRUE(md->useBatchMode());
    EXPECT_TRUE(md->switchStraighten()->isEnabled());
    // Batch mode is on and several pages are chosen here, so the straighten switch can only go off
    // because straightening is no longer available.
    md->setStraighteningAvailable(false);
    EXPECT_FALSE(md->switchStraighten()->isEnabled());
}

TEST_F(MultiDocControllerTest, AScannerWithoutFeederOffersTheFlatbedOnly)
{
    // Written before launch() so that the program starts with a stored wish for a feeder that the
    // scanner lacks.
    SettingTable stored;
    stored.setBoolValueForKey(true, MDC::useADFKey);
    ASSERT_TRUE(stored.writeDefaultsToEntry(MDC::settingsEntry));
    // The key given here replaces the "YES" that launch() enters by itself, and launch() then
    // drops the tray from the entry too.
    ASSERT_TRUE(launch(0, {{QStringLiteral("DocumentFeeder"), QStringLiteral("NO")}}));
    MultiDocController* md = multiDoc();
    EXPECT_FALSE(md->useADF()); // "UseADF" is ignored
    md->makeKeyAndOrderFront(nullptr);
    EXPECT_FALSE(md->multiDocRadio()->button(MDC::FeederOnePage)->isEnabled());
    EXPECT_FALSE(md->multiDocRadio()->button(MDC::FeederSeveralPages)->isEnabled());
    EXPECT_FALSE(md->buttonChange()->isEnabled());
    EXPECT_FALSE(md->buttonUnload()->isEnabled());
    EXPECT_EQ(md->selectedChoice(), MDC::FlatbedOnePage);
    // The scanner controller refuses the feeder as well, so the limit doesn't rest on the disabled
    // buttons alone.
    EXPECT_FALSE(scanner()->setUseADFForce(true, true));
}

// The controllers here are built directly, without launch(), since the page count needs no
// scanner.
TEST_F(MultiDocControllerTest, PageCountsOfOneOrLessAreRefused)
{
    // The null string stands for an entry without a page count; the others are stored as they are.
    // All four must end in a count of 2.
    for (const QString& stored : {QString(), QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("-3")}) {
        SCOPED_TRACE(qPrintable(stored));
        SettingTable table;
        if (!stored.isNull())
            table.setStringValueForKey(stored, MDC::nrOfPagesKey);
        ASSERT_TRUE(table.writeDefaultsToEntry(MDC::settingsEntry));
        // A new controller for each stored value, built after the entry is written, so no count is
        // carried over from the round before.
        MultiDocController md(nullptr);
        md.makeKeyAndOrderFront(nullptr);
        // With a single-page choice nrOfScanPages() gives 1 whatever the field holds, so several
        // pages must be chosen to see the count.
        md.multiDocRadio()->button(MDC::FlatbedSeveralPages)->click();
        EXPECT_EQ(md.nrOfScanPages(), 2);
    }

    // Typing 0 (or 1) puts the count in force back.
    MultiDocController md(nullptr);
    md.makeKeyAndOrderFront(nullptr);
    md.multiDocRadio()->button(MDC::FlatbedSeveralPages)->click();
    QSpinBox* field = md.pagesTextField();
    field->setValue(5);
    for (const char* typed : {"0", "1"}) {
        // Selecting the text makes the key replace the 5; otherwise the digit would be added to it
        // and a larger number tested. Return then ends the edit.
        field->selectAll();
        QTest::keyClicks(field, QLatin1String(typed));
        QTest::keyClick(field, Qt::Key_Return);
        EXPECT_EQ(field->value(), 5);
        EXPECT_EQ(field->text(), QStringLiteral("5"));
        EXPECT_EQ(md.nrOfScanPages(), 5);
    }
    field->selectAll();
    // Typing 12 passes through 1, which is itself refused as a final count. The refusal must wait
    // for the end of the edit, or the 2 would never follow the 1.
    QTest::keyClicks(field, QStringLiteral("12"));
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(md.nrOfScanPages(), 12);
}

TEST_F(MultiDocControllerTest, TheFeederButtonsChangeAndUnloadTheSheet)
{
    // One sheet is enough for the whole path: Change lays it on the glass, Unload puts it out, and
    // the next Change finds the tray empty.
    ASSERT_TRUE(launch(1));
    MultiDocController* md = multiDoc();
    md->makeKeyAndOrderFront(nullptr);
    md->buttonChange()->click();
    EXPECT_TRUE(device()->feeder().hasSheetOnGlass());
    md->buttonUnload()->click();
    EXPECT_FALSE(device()->feeder().hasSheetOnGlass());
    EXPECT_EQ(device()->feeder().sheetsPutOut(), 1);
    // start() clears the alerts after launching, so this counts only those raised by the two
    // clicks.
    EXPECT_EQ(alerts.count(), 0) << qPrintable(alertMessages().join('\n'));

    // Nothing left: the user is told why.
    md->buttonChange()->click();
    ASSERT_EQ(alerts.count(), 1);
    EXPECT_EQ(alerts.last().message, QStringLiteral("The document feeder could not change the page."));
    EXPECT_EQ(alerts.last().informativeText,
              QStringLiteral("The document feeder of the scanner at SCSI Target 2 is empty."));
}

TEST_F(MultiDocControllerTest, SettingsSurviveARestart)
{
    ASSERT_TRUE(launch());
    MultiDocController* md = multiDoc();
    md->makeKeyAndOrderFront(nullptr);
    // Several pages are chosen before the batch switch is clicked, because the switch takes clicks
    // only with such a choice.
    choose(MDC::FeederSeveralPages);
    md->pagesTextField()->setValue(7);
    md->switchBatchMode()->click();
    md->setStraightenPages(true);
    ASSERT_TRUE(restart());

    // The earlier pointer belongs to the program that was ended, so the controller is fetched
    // again.
    md = multiDoc();
    // The feeder is on before the panel is shown; the run starts with single pages.
    EXPECT_TRUE(md->useADF());
    EXPECT_TRUE(scannerUsesADF(scanner()));
    EXPECT_FALSE(md->scanMultiPage());
    EXPECT_TRUE(md->straightenPages());
    // The panel was open: it opens again once the event loop runs.
    QApplication::processEvents();
    ASSERT_NE(md->window(), nullptr);
    EXPECT_TRUE(md->window()->isVisible());
    // Feeder with several pages was chosen before the restart. The feeder comes back but the
    // several pages don't, so the panel shows the feeder with one page.
    EXPECT_EQ(md->selectedChoice(), MDC::FeederOnePage);
    EXPECT_EQ(md->pagesTextField()->value(), 7);
    // The switch is checked though the single-page choice keeps batch mode out of force; choosing
    // several pages below brings back both the 7 and the batch mode.
    EXPECT_TRUE(md->switchBatchMode()->isChecked());
    EXPECT_TRUE(md->switchStraighten()->isChecked());
    choose(MDC::FeederSeveralPages);
    EXPECT_EQ(md->nrOfScanPages(), 7);
    EXPECT_TRUE(md->useBatchMode());

    // The entry as stored.
    SettingTable stored;
    // Read after the restart, so the values must have survived the new start as well as the
    // storing at the end.
    ASSERT_TRUE(stored.readDefaultsFromEntry(MDC::settingsEntry));
    EXPECT_EQ(stored.intValueForKey(MDC::nrOfPagesKey), 7);
    EXPECT_TRUE(stored.boolValueForKey(MDC::batchModeKey));
    EXPECT_TRUE(stored.boolValueForKey(MDC::useADFKey));
    EXPECT_TRUE(stored.boolValueForKey(MDC::straightenKey));
    // Whether the panel was open is kept under a key of its own in the user defaults, outside the
    // settings entry.
    EXPECT_TRUE(UserDefaults::standardUserDefaults().boolForKey(MDC::visibleKey));
}

} // namespace
