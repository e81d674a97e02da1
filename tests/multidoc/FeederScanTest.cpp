// Runs of pages through the real program on the emulated scanner: page by page from the flatbed
// with the question before each page, from the feeder one page or several, a batch into one
// multi-page image saved as TIFF and PDF, and the feeder running out, jamming or standing open.

#include "app/filter/PageStraightener.h"
#include "app/mainwindow/MainWindowController.h"
#include "app/output/OutputControl.h"
#include "app/output/RepOutputControl.h"
#include "app/prefs/MultiDocController.h"
#include "app/saving/SavePanelScript.h"
#include "app/saving/TiffSavePanel.h"
#include "platform/image/Image.h"
#include "emulator/EmulatedUmaxScanner.h"
#include "tests/multidoc/MultiDocFixture.h"

#include <QComboBox>
#include <QPainter>
#include <QFile>
#include <QRegularExpression>
#include <QSpinBox>
#include <QCheckBox>
#include <QWidget>
#include <tiffio.h>

namespace {

using MDC = MultiDocController;

const QString hardwareError = QStringLiteral("Hardware Error occured !");

// The pages of a TIFF file as libtiff reads them, one directory after the other.
QList<QImage> tiffPages(const QString& path)
{
    QList<QImage> pages;
    TIFF* tiff = TIFFOpen(QFile::encodeName(path).constData(), "r");
    if (!tiff)
        return pages;
    do {
        std::uint32_t w = 0, h = 0;
        TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &w);
        TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &h);
        std::vector<std::uint32_t> raster(std::size_t(w) * h);
        if (w == 0 || h == 0 || !TIFFReadRGBAImageOriented(tiff, w, h, raster.data(), ORIENTATION_TOPLEFT, 0))
            break;
        QImage page(int(w), int(h), QImage::Format_RGB32);
        for (std::uint32_t y = 0; y < h; ++y) {
            for (std::uint32_t x = 0; x < w; ++x) {
                const std::uint32_t p = raster[y * w + x];
                page.setPixel(int(x), int(y), qRgb(TIFFGetR(p), TIFFGetG(p), TIFFGetB(p)));
            }
        }
        pages.append(page);
    } while (TIFFReadDirectory(tiff));
    TIFFClose(tiff);
    return pages;
}

class FeederScanTest : public MultiDocFixture {
protected:
    // The panel set to `choice`, `pages` pages, batch as said.
    void setUp(int choice, int pages, bool batch)
    {
        useSheetArea();
        choose(choice);
        multiDoc()->pagesTextField()->setValue(pages);
        if (multiDoc()->switchBatchMode()->isChecked() != batch)
            multiDoc()->switchBatchMode()->click();
    }
    void expectSheets(const QList<QImage>& pages, const QList<int>& sheetNumbers)
    {
        ASSERT_EQ(pages.size(), sheetNumbers.size());
        for (int i = 0; i < pages.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(pages.at(i), sheets().at(sheetNumbers.at(i))) << "page " << i + 1;
        }
    }
    // Every RESERVE UNIT was followed by its RELEASE UNIT.
    void expectUnitReleased() { EXPECT_FALSE(device()->isReserved()); }
};

TEST_F(FeederScanTest, FlatbedPageByPageAsksBeforeEachPage)
{
    ASSERT_TRUE(launch());
    setUp(MDC::FlatbedSeveralPages, 3, false);
    // Ok for pages 1 and 2, Abort at page 3.
    answer = [](const AlertRecord& alert) {
        return int(alert.message == QStringLiteral("Ready to scan page 3 ?") ? AlertAlternateReturn
                                                                              : AlertDefaultReturn);
    };
    window()->scan(nullptr);
    EXPECT_EQ(alertMessages(), (QStringList{QStringLiteral("Ready to scan page 1 ?"),
                                            QStringLiteral("Ready to scan page 2 ?"),
                                            QStringLiteral("Ready to scan page 3 ?")}));
    EXPECT_EQ(windowCount(), 2);
    // The bed was scanned, not the feeder.
    EXPECT_FALSE(device()->lastScanUsedFeeder());
    EXPECT_EQ(device()->feeder().sheetsDrawn(), 0);
    ASSERT_EQ(windowPages(0).size(), 1);
    EXPECT_NE(windowPages(0).first(), sheets().first());
}

TEST_F(FeederScanTest, FeederPageByPageAsksNothingAndUnloadsAtTheEnd)
{
    ASSERT_TRUE(launch());
    setUp(MDC::FeederSeveralPages, 3, false);
    window()->scan(nullptr);
    EXPECT_EQ(alerts.count(), 0) << qPrintable(alertMessages().join('\n'));
    ASSERT_EQ(windowCount(), 3);
    for (int i = 0; i < 3; ++i)
        expectSheets(windowPages(i), {i});
    EXPECT_EQ(device()->feeder().sheetsPutOut(), 3);
    expectUnitReleased();

    // One page from the feeder: the tray is empty now, and the user is told so.
    choose(MDC::FeederOnePage);
    window()->scan(nullptr);
    ASSERT_EQ(alerts.count(), 1);
    EXPECT_EQ(alerts.last().message, QStringLiteral("The document feeder is empty."));
    EXPECT_EQ(windowCount(), 3);
}

// The preview shows the bed, even with the feeder chosen: no sheet is taken for it.
TEST_F(FeederScanTest, PreviewLeavesTheFeedersSheetsAlone)
{
    ASSERT_TRUE(launch());
    choose(MDC::FeederOnePage);
    window()->preview(nullptr);
    EXPECT_EQ(alerts.count(), 0) << qPrintable(alertMessages().join('\n'));
    EXPECT_FALSE(device()->lastScanUsedFeeder());
    EXPECT_EQ(device()->feeder().sheetsDrawn(), 0);
    useSheetArea();
    window()->scan(nullptr);
    ASSERT_EQ(windowCount(), 1);
    expectSheets(windowPages(0), {0});
}

TEST_F(FeederScanTest, BatchFromTheFeederIsOneImageSavedAsMultiPageTiffAndPdf)
{
    ASSERT_TRUE(launch());
    setUp(MDC::FeederSeveralPages, 3, true);
    window()->scan(nullptr);
    EXPECT_EQ(alerts.count(), 0) << qPrintable(alertMessages().join('\n'));
    ASSERT_EQ(windowCount(), 1);
    expectSheets(windowPages(0), {0, 1, 2});
    EXPECT_EQ(device()->feeder().sheetsPutOut(), 3);
    expectUnitReleased();

    // Saved as one TIFF of three pages, read back page by page.
    OutputControl* batch = output()->imageList().constLast();
    const QString tiffPath = folder.filePath(QStringLiteral("batch.tiff"));
    {
        SavePanelScript names({tiffPath});
        ASSERT_TRUE(output()->saveFileFromWindow(batch));
    }
    expectSheets(tiffPages(tiffPath), {0, 1, 2});

    // And as one PDF of three pages through the converter.
    const QString pdfPath = folder.filePath(QStringLiteral("batch.pdf"));
    {
        SavePanelScript names([&](const SavePanelRequest&) -> SavePanelScript::Answer {
            auto* format = output()->savePanel()->accessoryView()->findChild<QComboBox*>(QStringLiteral("formatButton"));
            const int item = format ? format->findText(QStringLiteral("PDF"), Qt::MatchContains) : -1;
            if (item < 0)
                return std::nullopt;
            format->setCurrentIndex(item);
            Q_EMIT format->activated(item);
            return pdfPath;
        });
        ASSERT_TRUE(output()->saveFileFromWindow(batch)) << qPrintable(alertMessages().join('\n'));
    }
    QFile pdf(pdfPath);
    ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
    const QByteArray text = pdf.readAll();
    EXPECT_TRUE(text.startsWith("%PDF"));
    EXPECT_EQ(QString::fromLatin1(text).count(QRegularExpression(QStringLiteral("/Type\\s*/Page[^s]"))), 3);
}

// Lines of dark "words" on white, turned by degrees about the middle of the sheet.
QImage linesAt(double degrees)
{
    QImage sheet(150, 150, QImage::Format_RGB32);
    sheet.fill(Qt::white);
    QPainter painter(&sheet);
    painter.translate(75, 75);
    painter.rotate(degrees);
    painter.translate(-75, -75);
    for (int y = -20; y < 170; y += 12) {
        for (int x = -20, n = 0; x < 170; ++n) {
            const int word = 9 + (n * 7 + y) % 13;
            painter.fillRect(QRectF(x, y, word, 5), Qt::black);
            x += word + 4;
        }
    }
    return sheet;
}

// With "straighten every page" a slanted sheet comes out level.
TEST_F(FeederScanTest, BatchPagesAreStraightenedAsTheyComeIn)
{
    sheetMaker = [](int n) { return linesAt(n == 0 ? 4.0 : 0.0); };
    ASSERT_TRUE(launch(2));
    setUp(MDC::FeederSeveralPages, 2, true);
    multiDoc()->switchStraighten()->click();
    ASSERT_TRUE(multiDoc()->straightenPages());
    window()->scan(nullptr);
    EXPECT_EQ(alerts.count(), 0) << qPrintable(alertMessages().join('\n'));
    ASSERT_EQ(windowCount(), 1);
    const QList<QImage> pages = windowPages(0);
    ASSERT_EQ(pages.size(), 2);
    EXPECT_NE(pages.at(0), sheets().at(0));
    EXPECT_EQ(pages.at(0).size(), sheets().at(0).size());
    // Both pages measure level now (within what a one-inch sheet allows).
    const std::shared_ptr<Image> image = output()->imageOfWindow(output()->imageWindows().first());
    PageStraightener straightener;
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const std::optional<double> slant = straightener.measureSlant(image->pages().at(i).get());
        ASSERT_TRUE(slant);
        EXPECT_NEAR(*slant, 0.0, 0.3);
    }
}

// Three-pass colour: the sheet stays on the glass for its red, green and blue passes.
TEST_F(FeederScanTest, ThreePassColourScansEachSheetThreeTimes)
{
    ASSERT_TRUE(launch(2, {{QStringLiteral("Model"), QStringLiteral("Vista-T630")}}));
    setUp(MDC::FeederSeveralPages, 2, true);
    window()->scan(nullptr);
    EXPECT_EQ(alerts.count(), 0) << qPrintable(alertMessages().join('\n'));
    ASSERT_EQ(windowCount(), 1);
    expectSheets(windowPages(0), {0, 1});
    EXPECT_EQ(device()->feeder().sheetsDrawn(), 2);
}

TEST_F(FeederScanTest, AFeederRunningOutEndsTheBatchWithThePagesScanned)
{
    ASSERT_TRUE(launch(2));
    setUp(MDC::FeederSeveralPages, 3, true);
    window()->scan(nullptr);
    EXPECT_EQ(alertMessages(),
              QStringList{QStringLiteral("The document feeder is empty: 2 of 3 pages were scanned.")});
    ASSERT_EQ(windowCount(), 1);
    expectSheets(windowPages(0), {0, 1});
    expectUnitReleased();
}

// A jam or an open cover: an alert naming it, the pages before it kept, the unit released.
TEST_F(FeederScanTest, JamOrOpenCoverIsNamedAndThePagesBeforeItAreKept)
{
    const struct {
        const char* what;
        QVariantMap keys;
        bool batch;
        QString message;
        QString informative;
        int windows;
        QList<int> pages;
    } cases[] = {
        {"jam at page 2, batch", {{QStringLiteral("FeederJam"), QStringLiteral("2")}}, true,
         QStringLiteral("The document feeder stopped at page 2."),
         QStringLiteral("Meduim error: Document jam error for ADF.\nThe pages scanned before it (1) are kept."), 1,
         {0}},
        {"jam at page 3, page by page", {{QStringLiteral("FeederJam"), QStringLiteral("3")}}, false,
         QStringLiteral("The document feeder stopped at page 3."),
         QStringLiteral("Meduim error: Document jam error for ADF.\nThe pages scanned before it (2) are kept."), 2,
         {0}},
        {"cover open, batch", {{QStringLiteral("FeederCoverOpen"), QStringLiteral("YES")}}, true,
         QStringLiteral("The document feeder stopped at page 1."), QStringLiteral("Not ready: ADF cover open."), 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        ASSERT_TRUE(launch(3, c.keys));
        setUp(MDC::FeederSeveralPages, 3, c.batch);
        window()->scan(nullptr);
        ASSERT_EQ(alerts.count(), 1) << qPrintable(alertMessages().join('\n'));
        EXPECT_EQ(alerts.last().message, c.message);
        EXPECT_EQ(alerts.last().informativeText, c.informative);
        EXPECT_FALSE(alertMessages().join('\n').contains(hardwareError));
        EXPECT_EQ(windowCount(), c.windows);
        if (c.windows > 0)
            expectSheets(windowPages(0), c.pages);
        expectUnitReleased();
    }
}

} // namespace
