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
#include "platform/image/BitmapImageRep.h"
#include "platform/image/ColorSpaceNames.h"
#include "platform/image/Image.h"
#include "platform/notify/NotificationCenter.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QGuiApplication>
#include <QImageWriter>
#include <QLineEdit>
#include <QMainWindow>
#include <QScreen>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWindow>

namespace {

// Tag of the first converter entry. installed() holds the PDF converter alone, so in these tests
// it is the tag of PDF.
constexpr int pdfTag = TiffSavePanel::FirstConverterTag;

// Adds nothing to SavingTest but a suite name of its own; the fresh defaults and the known type
// list come from the fixture.
class TiffSavePanelTest : public SavingTest {};

// Turns a format's tag into its position in the popup, or -1 when no item carries the tag. The two
// differ: in the known list PNG has tag 1 but stands at position 2, after TIFF and PDF.
int indexOfTag(const QComboBox* popup, int tag)
{
    return popup->findData(tag);
}

} // namespace

// An item's data is its tag, and the tag tells the kinds apart: 0 for TIFF, numbers from
// FirstConverterTag for converters, and the odd positions 1, 3, 5 and 7 for the filter-service
// types. Converters stand before the types, so tags do not rise along the list.
TEST_F(TiffSavePanelTest, FormatListTiffThenConvertersThenOddTypePositions)
{
    // The expected list below has room for exactly one converter, so another count stops the test
    // here rather than as a row of shifted items.
    ASSERT_EQ(installed().size(), 1u);
    TiffSavePanel panel(pointers(installed()));
    SavePanelWidgets ui(panel.accessoryView());
    ASSERT_NE(ui.format, nullptr);

    const QList<QPair<QString, int>> expected = {
        {QStringLiteral("TIFF"), 0}, {QStringLiteral("PDF"), pdfTag},   {QStringLiteral("PNG"), 1},
        {QStringLiteral("JPEG"), 3}, {QStringLiteral("Odd Format"), 5}, {QStringLiteral("image format"), 7},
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

// The formats made from Qt's writers: the usual ones of scans, each once, by its usual name, and
// each file one that Qt reads back as the same picture (JPEG aside, which is lossy).
TEST_F(TiffSavePanelTest, QtWritersGiveTheEverydayFormatsByTheirNames)
{
    // No value lifts the fixture's fixed list, so that the types come from Qt's writers. An empty
    // list would instead mean that there are no types at all.
    FilterServiceTypes::setTypeListForTesting(std::nullopt);
    TiffSavePanel panel;
    SavePanelWidgets ui(panel.accessoryView());
    QStringList titles;
    for (int i = 0; i < ui.format->count(); ++i)
        titles << ui.format->itemText(i);
    QStringList expected = {QStringLiteral("TIFF"), QStringLiteral("PNG"), QStringLiteral("JPEG")};
    // WebP support is a plug-in of Qt that may not be installed, so it is expected only where Qt
    // can write it. The order counts in the comparison: it stands between JPEG and BMP.
    if (QImageWriter::supportedImageFormats().contains("webp"))
        expected << QStringLiteral("WebP");
    expected << QStringLiteral("BMP") << QStringLiteral("PNM");
    EXPECT_EQ(titles, expected);

    struct Case {
        QString title;
        QStringList extensions;
        QByteArray readAs; // the format Qt reads the file as; empty: lossy, not compared
    };
    const QList<Case> cases = {
        {QStringLiteral("PNG"), {QStringLiteral("png")}, "png"},
        {QStringLiteral("JPEG"), {QStringLiteral("jpg"), QStringLiteral("jpeg")}, {}},
        {QStringLiteral("BMP"), {QStringLiteral("bmp")}, "bmp"},
        {QStringLiteral("PNM"),
         {QStringLiteral("pnm"), QStringLiteral("ppm"), QStringLiteral("pgm"), QStringLiteral("pbm")},
         "ppm"},
    };
    const std::shared_ptr<Image> image = twoPageImage();
    const QByteArray tiff = image->TIFFRepresentation();
    // Page 1 is the yardstick, as a converted file holds one picture made from the two-page TIFF:
    // 200 × 100 pixels, not the 300 × 600 of page 2. QImage's comparison also looks at the pixel
    // format, so both sides are brought to RGB32 first.
    const QImage page1 = image->pages().first()->toQImage().convertToFormat(QImage::Format_RGB32);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title.toStdString());
        SavePanelWidgets::choose(ui.format, ui.format->findText(c.title));
        EXPECT_EQ(ui.extension->text(), c.extensions.first());
        // The first extension is the one the field shows; the others, such as "jpeg" beside "jpg",
        // also count as the format's own.
        EXPECT_EQ(FilterServiceTypes::extensionsForType(panel.pbType()), c.extensions);
        // pbType() is 0 when TIFF or a converter is chosen. The value serves as a position in the
        // type list on the next line, so the test stops here if no type was chosen.
        ASSERT_GT(panel.pbType(), 0);
        const QByteArray data = FilterServiceTypes::dataForTypeAtIndex(tiff, panel.pbType());
        ASSERT_FALSE(data.isEmpty());
        const QImage back = QImage::fromData(data);
        ASSERT_EQ(back.size(), page1.size());
        // JPEG changes pixel values, so for it the check ends with the size.
        if (!c.readAs.isEmpty()) {
            EXPECT_EQ(back.convertToFormat(QImage::Format_RGB32), page1);
        }
    }
}

// PNM takes the kind the picture needs: a bitmap stays a bitmap, grey stays grey.
TEST_F(TiffSavePanelTest, PnmIsWrittenAsTheKindThePageNeeds)
{
    FilterServiceTypes::setTypeListForTesting(std::nullopt);
    // indexOf gives -1 for a missing type, which the next line catches before the number is used
    // as a position.
    const int pnm = int(FilterServiceTypes::typeList().indexOf(QStringLiteral("pnm")));
    ASSERT_GE(pnm, 0);
    struct Case {
        int bits;
        int samples;
        QLatin1String colorSpace;
        QByteArray magic;
    };
    // A PNM file names its kind in its first two bytes: P4 for a bitmap, P5 for grey and P6 for
    // colour, each with binary data. The bitmap case uses the black colour space, so it also
    // covers a page whose set bits are dark.
    const QList<Case> cases = {
        {1, 1, NSCalibratedBlackColorSpace, "P4"},
        {8, 1, NSCalibratedWhiteColorSpace, "P5"},
        {8, 3, NSCalibratedRGBColorSpace, "P6"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.magic.toStdString());
        auto rep = BitmapImageRep::create(64, 16, c.bits, c.samples, false, false, QString(c.colorSpace));
        ASSERT_NE(rep, nullptr);
        // The cast keeps the low eight bits, so byte 7 is 259 - 256 = 3. As 37 is odd, the values
        // repeat only after 256 bytes, and a shifted or swapped row or channel shows up in the
        // comparison.
        for (qsizetype i = 0; i < rep->totalBytes(); ++i)
            rep->bitmapData()[i] = static_cast<unsigned char>(i * 37);
        const QByteArray data = FilterServiceTypes::dataForTypeAtIndex(rep->TIFFRepresentation(), pnm);
        EXPECT_TRUE(data.startsWith(c.magic));
        // The right first bytes alone would not reveal inverted bits or swapped channels, so the
        // decoded picture is compared as well.
        EXPECT_EQ(QImage::fromData(data).convertToFormat(QImage::Format_RGB32),
                  rep->toQImage().convertToFormat(QImage::Format_RGB32));
    }
}

// With TIFF as the only format the popup has nothing to choose from, and the question about double
// extensions is not asked either.
TEST_F(TiffSavePanelTest, NoConvertersAndNoTypesDisableTheListAndTheQuestion)
{
    // An empty list, unlike no value, leaves the panel without filter-service types. It is set
    // before the panel is built.
    FilterServiceTypes::setTypeListForTesting(QStringList());
    TiffSavePanel panel;
    SavePanelWidgets ui(panel.accessoryView());
    EXPECT_EQ(ui.format->count(), 1);
    EXPECT_FALSE(ui.format->isEnabled());
    EXPECT_FALSE(panel.offersFormats());
    EXPECT_EQ(panel.pbType(), 0);
    EXPECT_EQ(panel.imageConverterEntry(), nullptr);

    QTemporaryDir dir;
    // "page.1.tiff" has two dots and raises the question in DoubleExtensionQuestion, where formats
    // are offered. Here the same name must pass without one.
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
        QString nameFilter;
    };
    const QList<Case> cases = {
        {QStringLiteral("PDF"), QStringLiteral("pdf"), true, false, QStringLiteral("PDF (*.pdf)")},
        {QStringLiteral("PNG"), QStringLiteral("png"), true, false, QStringLiteral("PNG (*.png)")},
        {QStringLiteral("JPEG"), QStringLiteral("jpg"), true, false, QStringLiteral("JPEG (*.jpg *.jpeg)")},
        {QStringLiteral("Odd Format"), QStringLiteral("???"), true, false,
         QStringLiteral("Odd Format (*.?\?\?)")},
        {QStringLiteral("image format"), QStringLiteral("???"), true, false,
         QStringLiteral("image format (*.?\?\?)")},
        {QStringLiteral("TIFF"), QStringLiteral("tiff"), false, true, QStringLiteral("TIFF (*.tiff *.tif)")},
    };
    TiffSavePanel panel(pointers(installed()));
    SavePanelWidgets ui(panel.accessoryView());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item.toStdString());
        SavePanelWidgets::choose(ui.format, ui.format->findText(c.item));
        EXPECT_EQ(ui.extension->text(), c.extension);
        EXPECT_EQ(ui.extension->isEnabled(), c.extensionEditable);
        EXPECT_EQ(ui.compression->isEnabled(), c.compressionEnabled);

        // No value answers the dialog with a cancel. The request is recorded all the same, so
        // everything the panel would have shown can be checked without saving a name.
        SavePanelScript names({std::nullopt});
        EXPECT_EQ(panel.runModalforFile(QStringLiteral("scan")), TiffSavePanel::CancelResult);
        ASSERT_EQ(names.count(), 1);
        EXPECT_EQ(names.last().requiredFileType, c.extension);
        EXPECT_EQ(names.last().nameFilter, c.nameFilter);
        EXPECT_EQ(names.last().title, QStringLiteral("Save Image"));
        EXPECT_EQ(names.last().proposedFileName, QStringLiteral("scan.") + c.extension);
    }
}

// The extension field may hold something other than the format's own extension. The typed one is
// then added to bare names, while the format's own still counts as a match.
TEST_F(TiffSavePanelTest, TypedExtensionIsKeptBesideTheFormatsOwn)
{
    TiffSavePanel panel(pointers(installed()));
    SavePanelWidgets ui(panel.accessoryView());
    // The format comes first, because choosing one fills the extension field and would overwrite
    // the typed text.
    SavePanelWidgets::choose(ui.format, ui.format->findText(QStringLiteral("PDF")));
    SavePanelWidgets::type(ui.extension, QStringLiteral("pdfa"));

    // Opening the dialog again keeps what the user typed.
    QTemporaryDir dir;
    // One answer for each of the two runs below: "doc" has no extension and becomes "doc.pdfa",
    // while "doc.PDF" matches the format's "pdf" whatever its case and stays as it is.
    SavePanelScript names({dir.filePath(QStringLiteral("doc")), dir.filePath(QStringLiteral("doc.PDF"))});
    ASSERT_EQ(panel.runModalforFile(QString()), TiffSavePanel::OKResult);
    EXPECT_EQ(names.last().title, QStringLiteral("Save Image"));
    // The typed extension leads the list and the format's own follows it.
    EXPECT_EQ(names.last().fileTypes, QStringList({QStringLiteral("pdfa"), QStringLiteral("pdf")}));
    EXPECT_EQ(panel.filename(), dir.filePath(QStringLiteral("doc.pdfa")));
    // A name in the format's own extension is kept as well.
    ASSERT_EQ(panel.runModalforFile(QString()), TiffSavePanel::OKResult);
    EXPECT_EQ(panel.filename(), dir.filePath(QStringLiteral("doc.PDF")));
}

// The name the user types with a format chosen, the name the dialog makes of it, and the
// extension text of the question (empty: no question). A name that ends in an extension of the
// chosen format is kept as typed, in any letter case.
TEST_F(TiffSavePanelTest, DoubleExtensionQuestion)
{
    struct Case {
        QString format;
        QString typed;
        QString saved;
        QString question;
    };
    QTemporaryDir dir;
    // The last case saves into this folder, whose dotted name must play no part in the question.
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("my.scans")));
    const QString tiff = QStringLiteral("TIFF"), jpeg = QStringLiteral("JPEG"), pdf = QStringLiteral("PDF");
    // An extension is added only when the name does not end in one of the format's own. If the
    // result then has more than one dot, the question quotes everything after the first: "a.b.c"
    // becomes "a.b.c.tiff" and asks about "b.c.tiff". In ".tif" nothing stands before the dot, so
    // it does not count as having an extension and becomes ".tif.tiff".
    const QList<Case> cases = {
        {tiff, QStringLiteral("scan"), QStringLiteral("scan.tiff"), QString()},
        {tiff, QStringLiteral("scan.tiff"), QStringLiteral("scan.tiff"), QString()},
        {tiff, QStringLiteral("scan.TIFF"), QStringLiteral("scan.TIFF"), QString()},
        {tiff, QStringLiteral("scan.tif"), QStringLiteral("scan.tif"), QString()},
        {tiff, QStringLiteral("scan.Tif"), QStringLiteral("scan.Tif"), QString()},
        {tiff, QStringLiteral("page.1.tiff"), QStringLiteral("page.1.tiff"), QStringLiteral("1.tiff")},
        {tiff, QStringLiteral("scan.jpg"), QStringLiteral("scan.jpg.tiff"), QStringLiteral("jpg.tiff")},
        {tiff, QStringLiteral("scan.jpg.tiff"), QStringLiteral("scan.jpg.tiff"), QStringLiteral("jpg.tiff")},
        {tiff, QStringLiteral("a.b.c"), QStringLiteral("a.b.c.tiff"), QStringLiteral("b.c.tiff")},
        {tiff, QStringLiteral(".tif"), QStringLiteral(".tif.tiff"), QStringLiteral("tif.tiff")},
        {jpeg, QStringLiteral("photo.jpeg"), QStringLiteral("photo.jpeg"), QString()},
        {jpeg, QStringLiteral("photo.JPG"), QStringLiteral("photo.JPG"), QString()},
        {jpeg, QStringLiteral("photo"), QStringLiteral("photo.jpg"), QString()},
        {jpeg, QStringLiteral("photo.tif"), QStringLiteral("photo.tif.jpg"), QStringLiteral("tif.jpg")},
        {pdf, QStringLiteral("letter.Pdf"), QStringLiteral("letter.Pdf"), QString()},
        // Dots in the folder are not the file's extensions.
        {tiff, QStringLiteral("my.scans/scan"), QStringLiteral("my.scans/scan.tiff"), QString()},
    };
    TiffSavePanel panel(pointers(installed()));
    SavePanelWidgets ui(panel.accessoryView());
    Application* app = Application::shared();
    ASSERT_NE(app, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE((c.format + QLatin1Char(' ') + c.typed).toStdString());
        SavePanelWidgets::choose(ui.format, ui.format->findText(c.format));
        // The application object is shared and its count keeps growing, so the beep of one
        // question is measured as a difference.
        const int beeps = app->beepCount();
        SavePanelScript names({dir.filePath(c.typed)});
        // The default button is Yes, so a question, if asked, lets the name through. The answer
        // stays unused in the cases without a question.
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

// The name proposed by the window (after a save, the file's name) comes back as the chosen format
// has it: kept when it has that format's extension, otherwise with that format's in place of a
// known one; no question is asked about the name it saved under.
TEST_F(TiffSavePanelTest, ProposedNameTakesTheChosenFormatsExtension)
{
    struct Case {
        QString format;
        QString proposed;
        QString shown;
    };
    // "png" and "pdf" are extensions of known formats, so they are replaced: "scan.png" becomes
    // "scan.tiff". "txt" belongs to no format here and is taken as part of the name, giving
    // "notes.txt.tiff". An empty proposal stays empty and gets no lone extension.
    const QList<Case> cases = {
        {QStringLiteral("TIFF"), QStringLiteral("Untitled_000"), QStringLiteral("Untitled_000.tiff")},
        {QStringLiteral("TIFF"), QStringLiteral("scan.tif"), QStringLiteral("scan.tif")},
        {QStringLiteral("TIFF"), QStringLiteral("scan.png"), QStringLiteral("scan.tiff")},
        {QStringLiteral("TIFF"), QStringLiteral("notes.txt"), QStringLiteral("notes.txt.tiff")},
        {QStringLiteral("PDF"), QStringLiteral("scan.TIF"), QStringLiteral("scan.pdf")},
        {QStringLiteral("JPEG"), QStringLiteral("scan.pdf"), QStringLiteral("scan.jpg")},
        {QStringLiteral("TIFF"), QString(), QString()},
    };
    TiffSavePanel panel(pointers(installed()));
    SavePanelWidgets ui(panel.accessoryView());
    QTemporaryDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE((c.format + QLatin1Char(' ') + c.proposed).toStdString());
        SavePanelWidgets::choose(ui.format, ui.format->findText(c.format));
        // Answers with the very name the dialog proposes, like a user who confirms it unchanged.
        // For an empty proposal there is nothing to confirm, so the dialog is cancelled.
        SavePanelScript names([&](const SavePanelRequest& request) -> SavePanelScript::Answer {
            if (request.proposedFileName.isEmpty())
                return std::nullopt;
            return dir.filePath(request.proposedFileName);
        });
        AlertScript alerts;
        const int result = panel.runModalforFile(c.proposed);
        ASSERT_EQ(names.count(), 1);
        EXPECT_EQ(names.last().proposedFileName, c.shown);
        // The run with the empty name was cancelled, so it has no saved name to compare.
        if (c.shown.isEmpty())
            continue;
        ASSERT_EQ(result, TiffSavePanel::OKResult);
        EXPECT_EQ(panel.filename(), dir.filePath(c.shown));
        // Only "notes.txt.tiff" has two dots and so brings up the question; names whose extension
        // was kept or replaced have one dot and are saved without it.
        EXPECT_EQ(alerts.count(), c.shown.count(QLatin1Char('.')) > 1 ? 1 : 0);
    }
}

// Answering No sends the user back to the dialog within the same runModalforFile() call, so a
// single run uses up two names. The refused name leaves no trace, not even in the folder.
TEST_F(TiffSavePanelTest, AnsweringNoKeepsTheDialogOpen)
{
    QTemporaryDir dir;
    TiffSavePanel panel(pointers(installed()));
    EXPECT_EQ(panel.directory(), QDir::homePath());

    // The first name leads to the question and is refused; the second has a single dot and ends
    // the run.
    SavePanelScript names({dir.filePath(QStringLiteral("page.1.tiff")), QStringLiteral("page.tiff")});
    AlertScript alerts({AlertAlternateReturn});
    ASSERT_EQ(panel.runModalforFile(QStringLiteral("Untitled_000")), TiffSavePanel::OKResult);
    EXPECT_EQ(names.count(), 2);
    EXPECT_EQ(alerts.count(), 1);
    // The second name was relative: the dialog was still in the home folder.
    EXPECT_EQ(panel.filename(), QDir::home().filePath(QStringLiteral("page.tiff")));
    // The refused name lay in the temporary folder, yet the second request still starts in the
    // home folder: only an accepted name moves it.
    EXPECT_EQ(names.last().directory, QDir::homePath());

    // The next run opens where the last save went; a cancel does not move it.
    names.answer(std::nullopt);
    // Queued behind the cancel, so the first run below is cancelled and the second takes this
    // name.
    names.answer(dir.filePath(QStringLiteral("later")));
    EXPECT_EQ(panel.runModalforFile(QString()), TiffSavePanel::CancelResult);
    ASSERT_EQ(panel.runModalforFile(QString()), TiffSavePanel::OKResult);
    // The folder is that of the name just accepted, since "later" was given with the full path of
    // the temporary folder.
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
    // The codes are those of the TIFF Compression field: 1 for none, 6 for JPEG and 5 for LZW.
    // JPEG stands in the middle, so the factor controls are seen to be switched on and then off
    // again.
    const QList<Case> cases = {
        {TiffSavePanel::NoCompressionItem, 1, false},
        {TiffSavePanel::JPEGCompressionItem, 6, true},
        {TiffSavePanel::LZWCompressionItem, 5, false},
    };
    TiffSavePanel panel(pointers(installed()));
    SavePanelWidgets ui(panel.accessoryView());
    // Typed once, before any item is chosen: the factor must stay 10 through all three runs, also
    // while its field is disabled.
    SavePanelWidgets::type(ui.factor, QStringLiteral("10"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        // The item is set while the dialog is up, so the code handed back must be the state at the
        // end of the run, not at its start. setCurrentIndex() does not send the popup's activated
        // signal, so the factor controls have to follow the change of index itself.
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
    // Moving the slider from code must reach qfactor() just as typing into the field did.
    ui.factor2->setValue(40);
    EXPECT_FLOAT_EQ(panel.qfactor(), 40.0f);
}

// The factor controls depend on two choices, the format and the compression: they are enabled only
// for TIFF with JPEG compression. Leaving TIFF disables them but must not forget the JPEG item.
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
    // Compression counts only for TIFF. With PDF chosen the panel reports 1, no compression,
    // although the popup is still set to JPEG.
    EXPECT_EQ(panel.compression(), 1);
    EXPECT_EQ(panel.pbType(), 0);
    // A converter is handed back as its entry while pbType() stays 0, which lets the caller tell
    // it from a filter-service type.
    EXPECT_EQ(panel.imageConverterEntry(), installed().front().get());

    SavePanelWidgets::choose(ui.format, 0);
    EXPECT_TRUE(ui.factor->isEnabled());
    EXPECT_TRUE(ui.factor2->isEnabled());
    // Back on TIFF the JPEG code 6 returns without the item being picked again.
    EXPECT_EQ(panel.compression(), 6);

    ui.compression->setCurrentIndex(TiffSavePanel::LZWCompressionItem);
    EXPECT_FALSE(ui.factor->isEnabled());
}

// The position in the popup is stored, not the tag, so it is checked against the length of the
// list when a new panel reads it. Each block ends the life of its panel before the next is built,
// as between two runs of the program.
TEST_F(TiffSavePanelTest, ChosenFormatPositionIsKeptAcrossRuns)
{
    {
        TiffSavePanel panel(pointers(installed()));
        SavePanelWidgets ui(panel.accessoryView());
        SavePanelWidgets::choose(ui.format, indexOfTag(ui.format, pdfTag));
        // Posted before the defaults are read, so that the panel's position has been written by
        // then. For PDF that is 1, right after TIFF.
        NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("VQMWriteDefaults"));
        EXPECT_EQ(UserDefaults::standardUserDefaults().integerForKey(QStringLiteral("SavePanelConverterPos")),
                  indexOfTag(ui.format, pdfTag));
    }
    {
        // The next program run comes back to PDF, with its extension.
        TiffSavePanel panel(pointers(installed()));
        SavePanelWidgets ui(panel.accessoryView());
        EXPECT_EQ(panel.currentFormatTag(), pdfTag);
        // Restoring the position has to fill the extension field too, although no one picked an
        // item of the popup; the name saved below depends on it.
        EXPECT_EQ(ui.extension->text(), QStringLiteral("pdf"));
        QTemporaryDir dir;
        SavePanelScript names({dir.filePath(QStringLiteral("scan"))});
        ASSERT_EQ(panel.runModalforFile(QString()), TiffSavePanel::OKResult);
        EXPECT_EQ(panel.filename(), dir.filePath(QStringLiteral("scan.pdf")));
        EXPECT_EQ(panel.imageConverterEntry(), installed().front().get());
    }
    // A position beyond the list (a plug-in went away) falls back to TIFF.
    for (const int stored : {99, -1}) {
        // Stored before the panel is built, as that is when it takes up its position. 99 lies
        // beyond the six items and -1 before the first.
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
    // A leftover script would answer in place of the real dialog, and the steps below would find
    // no window.
    ASSERT_FALSE(TiffSavePanel::hasTestHook());

    AlertScript alerts({AlertAlternateReturn});
    bool stayedOpen = false;
    // runModalforFile() returns only when the dialog closes, so the steps are queued beforehand
    // and run in the dialog's own event loop. A failed ASSERT in here leaves just the lambda, with
    // the dialog still open.
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        EXPECT_TRUE(dialog->isAncestorOf(panel.accessoryView()));
        EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Save Image"));
        EXPECT_EQ(dialog->nameFilters(), QStringList{QStringLiteral("PDF (*.pdf)")});
        dialog->setDirectory(dir.path());
        dialog->selectFile(QStringLiteral("page.1"));
        // QFileDialog makes accept() protected, while QDialog has it public. The call is virtual,
        // so it still reaches the file dialog's own handling.
        static_cast<QDialog*>(dialog)->accept();
        // "page.1" became "page.1.pdf" and the question was answered with No, so the dialog must
        // still be visible at this point.
        stayedOpen = dialog->isVisible();
        dialog->selectFile(QStringLiteral("page"));
        static_cast<QDialog*>(dialog)->accept();
    });
    // If the steps fail to close the dialog, this does after five seconds: the run then ends
    // without OK and the test fails instead of hanging.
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
        // The object name of the name field in Qt's own file dialog; a native dialog has no such
        // child widget.
        auto* nameField = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(nameField, nullptr);
        // The proposed name is selected so that the typed keys replace it instead of being added
        // to it.
        nameField->selectAll();
        QTest::keyClicks(nameField, QStringLiteral("typed"));
        QTest::keyClick(nameField, Qt::Key_Return);
    });
    QTimer::singleShot(5000, [] {
        if (QWidget* modal = QApplication::activeModalWidget())
            modal->close();
    });
    ASSERT_EQ(panel.runModalforFile(QStringLiteral("Untitled_001")), TiffSavePanel::OKResult);
    // No folder was set in this run: the dialog opened where the previous save went.
    EXPECT_EQ(panel.filename(), dir.filePath(QStringLiteral("typed.pdf")));

    // Switching the format while the dialog is open changes the name's extension and the dialog's
    // filter; "scan.tif" typed with TIFF chosen is saved as typed, without a question.
    QStringList shown;
    QString filter;
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        auto* nameField = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(nameField, nullptr);
        shown << nameField->text();
        // Position 0 is TIFF. The change reaches the open dialog, so "typed.pdf" turns into
        // "typed.tiff" before the next line reads the field.
        SavePanelWidgets::choose(ui.format, 0);
        shown << nameField->text();
        filter = dialog->nameFilters().value(0);
        nameField->setText(QStringLiteral("scan.tif"));
        QTest::keyClick(nameField, Qt::Key_Return);
    });
    QTimer::singleShot(5000, [] {
        if (QWidget* modal = QApplication::activeModalWidget())
            modal->close();
    });
    ASSERT_EQ(panel.runModalforFile(QStringLiteral("typed.pdf")), TiffSavePanel::OKResult);
    EXPECT_EQ(shown, QStringList({QStringLiteral("typed.pdf"), QStringLiteral("typed.tiff")}));
    EXPECT_EQ(filter, QStringLiteral("TIFF (*.tiff *.tif)"));
    EXPECT_EQ(panel.filename(), dir.filePath(QStringLiteral("scan.tif")));
    // The count runs over all three dialogs, so it still stands at the one question of the first.
    EXPECT_EQ(alerts.count(), 1);
}

// A converter whose description names no extension gives the name none of its own.
TEST_F(TiffSavePanelTest, ConverterWithoutExtensionKeepsTheNameAsTyped)
{
    QTemporaryDir plugins;
    makeConverterBundle(plugins.path(), QStringLiteral("Raw"),
                        "{ Name = Raw; ClassName = RawConverter; Version = 1; }");
    // The panel gets bare pointers to these entries. The vector owns them and is declared before
    // the panel, so it outlives it.
    const auto entries = ConverterEntry::convertersInFolder(plugins.path());
    ASSERT_EQ(entries.size(), 1u);
    TiffSavePanel panel(pointers(entries));
    SavePanelWidgets ui(panel.accessoryView());
    SavePanelWidgets::choose(ui.format, ui.format->findText(QStringLiteral("Raw")));
    EXPECT_EQ(ui.extension->text(), QString());
    QTemporaryDir dir;
    SavePanelScript names({dir.filePath(QStringLiteral("dump"))});
    ASSERT_EQ(panel.runModalforFile(QStringLiteral("Untitled_000.tiff")), TiffSavePanel::OKResult);
    // The known extension "tiff" is taken off, and as the converter has none to put in its place,
    // the bare name is left.
    EXPECT_EQ(names.last().proposedFileName, QStringLiteral("Untitled_000"));
    EXPECT_EQ(panel.filename(), dir.filePath(QStringLiteral("dump")));
}

// The dialog opens over the window it saves from, as far as the screen allows, whichever window
// is active; a script is told the window too.
TEST_F(TiffSavePanelTest, DialogOpensOverTheWindowItSavesFrom)
{
    // The available area leaves out task bars and the like, and the dialog has to fit inside it.
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    TiffSavePanel panel;
    QMainWindow image;
    image.setCentralWidget(new QWidget);
    image.resize(500, 400);
    QMainWindow other;
    other.setGeometry(area.left() + 10, area.top() + 10, 200, 150);
    other.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&other));

    // The image window is 500 × 400. Starting 150 pixels before the right edge it runs about 350
    // beyond it, and at -400 only about its last 100 columns are on the screen. A dialog centred
    // on such a window has to be pushed back.
    const struct {
        const char* name;
        QPoint topLeft; // of the image window, from the area's top-left
        bool centred;
    } cases[] = {
        {"inside the screen", {150, 120}, true},
        {"partly off to the right and below", {area.width() - 150, area.height() - 80}, false},
        {"partly off to the left and above", {-400, -300}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        image.move(area.topLeft() + c.topLeft);
        image.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&image));
        // The other window is made active in a far corner, so a dialog placed by the active window
        // instead of the given one would be noticed.
        other.activateWindow();
        // Copied out while the dialog is open, as its geometry and window are read only after the
        // run has ended.
        QRect dialogFrame;
        const QWindow* transientParent = nullptr;
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            dialogFrame = dialog->frameGeometry();
            transientParent = dialog->windowHandle()->transientParent();
            dialog->reject();
        });
        QTimer::singleShot(5000, [] {
            if (QWidget* modal = QApplication::activeModalWidget())
                modal->close();
        });
        EXPECT_EQ(panel.runModalforFile(QStringLiteral("Untitled_000"), &image), TiffSavePanel::CancelResult);
        // Still empty if the lambda stopped early or never ran; the position checks would then
        // mean nothing.
        ASSERT_FALSE(dialogFrame.isEmpty());
        EXPECT_EQ(transientParent, image.windowHandle());
        EXPECT_TRUE(area.contains(dialogFrame)) << dialogFrame.x() << "," << dialogFrame.y();
        if (c.centred) {
            // Halving odd widths and heights may shift a centre by a pixel, so a total distance of
            // two is allowed.
            EXPECT_LE((dialogFrame.center() - image.frameGeometry().center()).manhattanLength(), 2);
        } else {
            // As near the window as the screen lets it be: against the edge the window crosses.
            EXPECT_TRUE(dialogFrame.right() == area.right() || dialogFrame.left() == area.left());
            EXPECT_TRUE(dialogFrame.bottom() == area.bottom() || dialogFrame.top() == area.top());
        }
    }

    SavePanelScript names({std::nullopt, std::nullopt});
    // The argument is a child widget, yet the request must name the top-level window that holds
    // it.
    panel.runModalforFile(QStringLiteral("Untitled_000"), image.centralWidget());
    other.activateWindow();
    QApplication::setActiveWindow(&other);
    panel.runModalforFile(QStringLiteral("Untitled_000"));
    ASSERT_EQ(names.count(), 2);
    EXPECT_EQ(names.requests()[0].window, &image);
    // Compared with what Qt reports as active rather than with the other window, so the check
    // holds whichever window the platform has activated.
    EXPECT_EQ(names.requests()[1].window, QApplication::activeWindow()) << "the active window without one";
}
