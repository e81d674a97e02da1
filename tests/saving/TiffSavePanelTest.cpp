// The save dialog: its format list, the extension the chosen format gives a name, the question
// about double extensions, and what it hands back for TIFF, a converter and a converted format.
// The dialog runs on its real widgets; the file names come from a SavePanelScript, and one test
// runs the real file dialog.

#include "app/saving/TiffSavePanel.h"

#include "SavingFixture.h"
#include "app/saving/FilterServiceTypes.h"
#include "app/saving/SavePanelScript.h"
#include "platform/app/AlertScript.h"
#include "platform/app/Application.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/image/Image.h"
#include "platform/notify/NotificationCenter.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace {

constexpr int pdfTag = TiffSavePanel::FirstConverterTag;

class TiffSavePanelTest : public SavingTest {};

int indexOfTag(const QComboBox* popup, int tag)
{
    return popup->findData(tag);
}

} // namespace

TEST_F(TiffSavePanelTest, FormatListTiffThenConvertersThenOddTypePositions)
{
    ASSERT_EQ(installed().size(), 1u);
    TiffSavePanel panel(pointers(installed()));
    SavePanelWidgets ui(panel.accessoryView());
    ASSERT_NE(ui.format, nullptr);

    const QList<QPair<QString, int>> expected = {
        {QStringLiteral("TIFF"), 0},
        {QStringLiteral("PDF"), pdfTag},
        {QStringLiteral("image format png"), 1},
        {QStringLiteral("image format bmp"), 3},
        {QStringLiteral("Odd Format"), 5},
        {QStringLiteral("image format"), 7},
    };
    ASSERT_EQ(ui.format->count(), expected.size());
    for (int i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(ui.format->itemText(i), expected[i].first) << i;
        EXPECT_EQ(ui.format->itemData(i).toInt(), expected[i].second) << i;
    }
    EXPECT_TRUE(ui.format->isEnabled());
    EXPECT_TRUE(panel.offersFormats());
    EXPECT_EQ(ui.format->currentIndex(), 0);
    EXPECT_EQ(panel.currentFormatTag(), TiffSavePanel::TIFFFormatTag);
}

TEST_F(TiffSavePanelTest, QtWritersGiveTheConvertedFormatsWithoutTiff)
{
    FilterServiceTypes::setTypeListForTesting(std::nullopt);
    TiffSavePanel panel;
    SavePanelWidgets ui(panel.accessoryView());
    const QStringList types = FilterServiceTypes::typeList();
    ASSERT_GT(ui.format->count(), 1);
    for (int i = 1; i < ui.format->count(); ++i) {
        const int tag = ui.format->itemData(i).toInt();
        EXPECT_EQ(tag % 2, 1);
        EXPECT_EQ(types.value(tag), ui.format->itemText(i));
        EXPECT_TRUE(ui.format->itemText(i).startsWith(QStringLiteral("image format ")));
        EXPECT_FALSE(ui.format->itemText(i).endsWith(QStringLiteral(" tif")));
        EXPECT_FALSE(ui.format->itemText(i).endsWith(QStringLiteral(" tiff")));
    }
    EXPECT_GE(indexOfTag(ui.format, types.indexOf(QStringLiteral("image format png"))), 1);

    // A converted format hands back its type position, and the converted data is that format.
    SavePanelWidgets::choose(ui.format, ui.format->findText(QStringLiteral("image format png")));
    EXPECT_EQ(ui.extension->text(), QStringLiteral("png"));
    ASSERT_GT(panel.pbType(), 0);
    const QByteArray png =
        FilterServiceTypes::dataForTypeAtIndex(twoPageImage()->TIFFRepresentation(), panel.pbType());
    EXPECT_TRUE(png.startsWith("\x89PNG"));
}

TEST_F(TiffSavePanelTest, NoConvertersAndNoTypesDisableTheListAndTheQuestion)
{
    FilterServiceTypes::setTypeListForTesting(QStringList());
    TiffSavePanel panel;
    SavePanelWidgets ui(panel.accessoryView());
    EXPECT_EQ(ui.format->count(), 1);
    EXPECT_FALSE(ui.format->isEnabled());
    EXPECT_FALSE(panel.offersFormats());
    EXPECT_EQ(panel.pbType(), 0);
    EXPECT_EQ(panel.imageConverterEntry(), nullptr);

    QTemporaryDir dir;
    SavePanelScript names({dir.filePath(QStringLiteral("page.1.tiff"))});
    AlertScript alerts;
    ASSERT_EQ(panel.runModalforFile(QStringLiteral("Untitled_000")), TiffSavePanel::OKResult);
    EXPECT_EQ(alerts.count(), 0);
    EXPECT_EQ(panel.filename(), dir.filePath(QStringLiteral("page.1.tiff")));
}

// What choosing each format shows in the accessory and gives the dialog.
TEST_F(TiffSavePanelTest, ChosenFormatSetsExtensionControlsAndTitle)
{
    struct Case {
        QString item;
        QString extension;
        bool extensionEditable;
        bool compressionEnabled;
    };
    const QList<Case> cases = {
        {QStringLiteral("PDF"), QStringLiteral("pdf"), true, false},
        {QStringLiteral("image format png"), QStringLiteral("png"), true, false},
        {QStringLiteral("Odd Format"), QStringLiteral("???"), true, false},
        {QStringLiteral("image format"), QStringLiteral("???"), true, false},
        {QStringLiteral("TIFF"), QStringLiteral("tiff"), false, true},
    };
    TiffSavePanel panel(pointers(installed()));
    SavePanelWidgets ui(panel.accessoryView());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item.toStdString());
        SavePanelWidgets::choose(ui.format, ui.format->findText(c.item));
        EXPECT_EQ(ui.extension->text(), c.extension);
        EXPECT_EQ(ui.extension->isEnabled(), c.extensionEditable);
        EXPECT_EQ(ui.compression->isEnabled(), c.compressionEnabled);

        SavePanelScript names({std::nullopt});
        EXPECT_EQ(panel.runModalforFile(QStringLiteral("scan")), TiffSavePanel::CancelResult);
        ASSERT_EQ(names.count(), 1);
        EXPECT_EQ(names.last().requiredFileType, c.extension);
        EXPECT_EQ(names.last().title, QStringLiteral("Save ") + c.extension);
        EXPECT_EQ(names.last().proposedFileName, QStringLiteral("scan"));
    }
}

TEST_F(TiffSavePanelTest, TypedExtensionIsKeptAndTooLongOneShowsQuestionMarks)
{
    TiffSavePanel panel(pointers(installed()));
    SavePanelWidgets ui(panel.accessoryView());
    SavePanelWidgets::choose(ui.format, ui.format->findText(QStringLiteral("PDF")));
    SavePanelWidgets::type(ui.extension, QStringLiteral("pdfa"));

    // Opening the dialog again keeps what the user typed.
    QTemporaryDir dir;
    SavePanelScript names({dir.filePath(QStringLiteral("doc")), std::nullopt});
    ASSERT_EQ(panel.runModalforFile(QString()), TiffSavePanel::OKResult);
    EXPECT_EQ(names.last().title, QStringLiteral("Save pdfa"));
    EXPECT_EQ(panel.filename(), dir.filePath(QStringLiteral("doc.pdfa")));

    const QString longExtension(TiffSavePanel::MaximumTitleExtensionLength + 1, QLatin1Char('x'));
    SavePanelWidgets::type(ui.extension, longExtension);
    panel.runModalforFile(QString());
    EXPECT_EQ(names.last().title, QStringLiteral("Save ???"));
    EXPECT_EQ(names.last().requiredFileType, longExtension);
}

// The name the user types, the name the dialog makes of it with the required extension, and the
// extension text of the question (empty: no question).
TEST_F(TiffSavePanelTest, DoubleExtensionQuestion)
{
    struct Case {
        QString typed;
        QString saved;
        QString question;
    };
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("my.scans")));
    const QList<Case> cases = {
        {QStringLiteral("scan"), QStringLiteral("scan.tiff"), QString()},
        {QStringLiteral("scan.tiff"), QStringLiteral("scan.tiff"), QString()},
        {QStringLiteral("scan.TIFF"), QStringLiteral("scan.TIFF"), QString()},
        {QStringLiteral("page.1.tiff"), QStringLiteral("page.1.tiff"), QStringLiteral("1.tiff")},
        {QStringLiteral("scan.jpg"), QStringLiteral("scan.jpg.tiff"), QStringLiteral("jpg.tiff")},
        {QStringLiteral("a.b.c"), QStringLiteral("a.b.c.tiff"), QStringLiteral("b.c.tiff")},
        // Dots in the folder are not the file's extensions.
        {QStringLiteral("my.scans/scan"), QStringLiteral("my.scans/scan.tiff"), QString()},
    };
    TiffSavePanel panel(pointers(installed()));
    Application* app = Application::shared();
    ASSERT_NE(app, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        const int beeps = app->beepCount();
        SavePanelScript names({dir.filePath(c.typed)});
        AlertScript alerts({AlertDefaultReturn});
        ASSERT_EQ(panel.runModalforFile(QStringLiteral("Untitled_000")), TiffSavePanel::OKResult);
        EXPECT_EQ(panel.filename(), dir.filePath(c.saved));
        if (c.question.isEmpty()) {
            EXPECT_EQ(alerts.count(), 0);
            continue;
        }
        ASSERT_EQ(alerts.count(), 1);
        EXPECT_EQ(alerts.last().title, Application::processName());
        EXPECT_EQ(alerts.last().message,
                  QStringLiteral("Are you sure you want to use the extension %1 ?").arg(c.question));
        EXPECT_EQ(alerts.last().defaultButton, QStringLiteral("Yes"));
        EXPECT_EQ(alerts.last().alternateButton, QStringLiteral("No"));
        EXPECT_EQ(app->beepCount(), beeps + 1);
    }
}

TEST_F(TiffSavePanelTest, AnsweringNoKeepsTheDialogOpen)
{
    QTemporaryDir dir;
    TiffSavePanel panel(pointers(installed()));
    EXPECT_EQ(panel.directory(), QDir::homePath());

    SavePanelScript names({dir.filePath(QStringLiteral("page.1.tiff")), QStringLiteral("page.tiff")});
    AlertScript alerts({AlertAlternateReturn});
    ASSERT_EQ(panel.runModalforFile(QStringLiteral("Untitled_000")), TiffSavePanel::OKResult);
    EXPECT_EQ(names.count(), 2);
    EXPECT_EQ(alerts.count(), 1);
    // The second name was relative: the dialog was still in the home folder.
    EXPECT_EQ(panel.filename(), QDir::home().filePath(QStringLiteral("page.tiff")));
    EXPECT_EQ(names.last().directory, QDir::homePath());

    // The next run opens where the last save went; a cancel does not move it.
    names.answer(std::nullopt);
    names.answer(dir.filePath(QStringLiteral("later")));
    EXPECT_EQ(panel.runModalforFile(QString()), TiffSavePanel::CancelResult);
    ASSERT_EQ(panel.runModalforFile(QString()), TiffSavePanel::OKResult);
    EXPECT_EQ(panel.directory(), dir.path());
}

// The compression item and factor chosen for TIFF, as the caller receives them.
TEST_F(TiffSavePanelTest, TiffCompressionIsHandedBack)
{
    struct Case {
        int item;
        int code;
        bool factorEnabled;
    };
    const QList<Case> cases = {
        {TiffSavePanel::NoCompressionItem, 1, false},
        {TiffSavePanel::JPEGCompressionItem, 6, true},
        {TiffSavePanel::LZWCompressionItem, 5, false},
    };
    TiffSavePanel panel(pointers(installed()));
    SavePanelWidgets ui(panel.accessoryView());
    SavePanelWidgets::type(ui.factor, QStringLiteral("10"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        SavePanelScript names([&](const SavePanelRequest&) -> SavePanelScript::Answer {
            ui.compression->setCurrentIndex(c.item);
            return QDir::home().filePath(QStringLiteral("scan"));
        });
        ASSERT_EQ(panel.runModalforFile(QString()), TiffSavePanel::OKResult);
        EXPECT_EQ(panel.compression(), c.code);
        EXPECT_FLOAT_EQ(panel.qfactor(), 10.0f);
        EXPECT_EQ(ui.factor->isEnabled(), c.factorEnabled);
        EXPECT_EQ(ui.factor2->isEnabled(), c.factorEnabled);
        EXPECT_EQ(panel.pbType(), 0);
        EXPECT_EQ(panel.imageConverterEntry(), nullptr);
    }
    // The slider follows the field and the field the slider.
    EXPECT_EQ(ui.factor2->value(), 10);
    ui.factor2->setValue(40);
    EXPECT_FLOAT_EQ(panel.qfactor(), 40.0f);
}

TEST_F(TiffSavePanelTest, FactorStaysEnabledForJpegAcrossAFormatRoundTrip)
{
    TiffSavePanel panel(pointers(installed()));
    SavePanelWidgets ui(panel.accessoryView());
    ui.compression->setCurrentIndex(TiffSavePanel::JPEGCompressionItem);
    ASSERT_TRUE(ui.factor->isEnabled());

    SavePanelWidgets::choose(ui.format, indexOfTag(ui.format, pdfTag));
    EXPECT_FALSE(ui.factor->isEnabled());
    EXPECT_FALSE(ui.factor2->isEnabled());
    EXPECT_FALSE(ui.compression->isEnabled());
    EXPECT_EQ(panel.compression(), 1);
    EXPECT_EQ(panel.pbType(), 0);
    EXPECT_EQ(panel.imageConverterEntry(), installed().front().get());

    SavePanelWidgets::choose(ui.format, 0);
    EXPECT_TRUE(ui.factor->isEnabled());
    EXPECT_TRUE(ui.factor2->isEnabled());
    EXPECT_EQ(panel.compression(), 6);

    ui.compression->setCurrentIndex(TiffSavePanel::LZWCompressionItem);
    EXPECT_FALSE(ui.factor->isEnabled());
}

TEST_F(TiffSavePanelTest, ChosenFormatPositionIsKeptAcrossRuns)
{
    {
        TiffSavePanel panel(pointers(installed()));
        SavePanelWidgets ui(panel.accessoryView());
        SavePanelWidgets::choose(ui.format, indexOfTag(ui.format, pdfTag));
        NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("VQMWriteDefaults"));
        EXPECT_EQ(UserDefaults::standardUserDefaults().integerForKey(QStringLiteral("SavePanelConverterPos")),
                  indexOfTag(ui.format, pdfTag));
    }
    {
        // The next program run comes back to PDF, with its extension.
        TiffSavePanel panel(pointers(installed()));
        SavePanelWidgets ui(panel.accessoryView());
        EXPECT_EQ(panel.currentFormatTag(), pdfTag);
        EXPECT_EQ(ui.extension->text(), QStringLiteral("pdf"));
        QTemporaryDir dir;
        SavePanelScript names({dir.filePath(QStringLiteral("scan"))});
        ASSERT_EQ(panel.runModalforFile(QString()), TiffSavePanel::OKResult);
        EXPECT_EQ(panel.filename(), dir.filePath(QStringLiteral("scan.pdf")));
        EXPECT_EQ(panel.imageConverterEntry(), installed().front().get());
    }
    // A position beyond the list (a plug-in went away) falls back to TIFF.
    for (const int stored : {99, -1}) {
        UserDefaults::standardUserDefaults().setObjectForKey(stored, QStringLiteral("SavePanelConverterPos"));
        TiffSavePanel panel(pointers(installed()));
        SavePanelWidgets ui(panel.accessoryView());
        EXPECT_EQ(panel.currentFormatTag(), TiffSavePanel::TIFFFormatTag) << stored;
        EXPECT_EQ(ui.format->currentIndex(), 0) << stored;
    }
}

// The real file dialog: the accessory sits in it, a refused name keeps it open, and the chosen
// name gets the format's extension.
TEST_F(TiffSavePanelTest, RealDialogAsksAndAppendsTheExtension)
{
    QTemporaryDir dir;
    TiffSavePanel panel(pointers(installed()));
    SavePanelWidgets ui(panel.accessoryView());
    SavePanelWidgets::choose(ui.format, indexOfTag(ui.format, pdfTag));
    ASSERT_FALSE(TiffSavePanel::hasTestHook());

    AlertScript alerts({AlertAlternateReturn});
    bool stayedOpen = false;
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        EXPECT_TRUE(dialog->isAncestorOf(panel.accessoryView()));
        EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Save pdf"));
        dialog->setDirectory(dir.path());
        dialog->selectFile(QStringLiteral("page.1"));
        static_cast<QDialog*>(dialog)->accept();
        stayedOpen = dialog->isVisible();
        dialog->selectFile(QStringLiteral("page"));
        static_cast<QDialog*>(dialog)->accept();
    });
    QTimer::singleShot(5000, [] {
        if (QWidget* modal = QApplication::activeModalWidget())
            modal->close();
    });
    ASSERT_EQ(panel.runModalforFile(QStringLiteral("Untitled_000")), TiffSavePanel::OKResult);
    EXPECT_TRUE(stayedOpen);
    ASSERT_EQ(alerts.count(), 1);
    EXPECT_EQ(alerts.last().message, QStringLiteral("Are you sure you want to use the extension 1.pdf ?"));
    EXPECT_EQ(panel.filename(), dir.filePath(QStringLiteral("page.pdf")));
    EXPECT_EQ(panel.directory(), dir.path());

    // A name typed into the dialog and confirmed with Return gets the extension as well.
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        auto* nameField = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(nameField, nullptr);
        nameField->selectAll();
        QTest::keyClicks(nameField, QStringLiteral("typed"));
        QTest::keyClick(nameField, Qt::Key_Return);
    });
    QTimer::singleShot(5000, [] {
        if (QWidget* modal = QApplication::activeModalWidget())
            modal->close();
    });
    ASSERT_EQ(panel.runModalforFile(QStringLiteral("Untitled_001")), TiffSavePanel::OKResult);
    EXPECT_EQ(panel.filename(), dir.filePath(QStringLiteral("typed.pdf")));
}
