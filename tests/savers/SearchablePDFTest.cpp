// The searchable PDF saver from the program's Resources/: the words of printed pages found by
// pdftotext at their places, the pages rendered back by pdftocairo to the scans' own pixels (grey,
// line art and colour, each page at its own size and resolution), Stop, and no language data.

#include "SaverFixture.h"

#include "app/foundation/BarController.h"
#include "app/saving/SavePanelScript.h"
#include "app/saving/SaverEntry.h"
#include "app/saving/XLDImageSaver.h"
#include "platform/app/AlertScript.h"
#include "platform/bundle/Bundle.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/image/BitmapImageRep.h"
#include "platform/image/Image.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QTemporaryDir>
#include <QWidget>

namespace {

// Within this many points of the picture's own boxes.
constexpr double PlaceTolerance = 3.0;

class SearchablePDFTest : public SaverTest {
protected:
    void SetUp() override
    {
        SaverTest::SetUp();
        ASSERT_TRUE(m_entry.initForFile(QDir(Bundle::mainBundle()->resourcePath())
                                            .filePath(QStringLiteral("SearchablePDF.ImageSaver"))));
        m_saver = m_entry.imageSaver();
        ASSERT_NE(m_saver, nullptr);
    }

    // Saves through the saver, its dialog answered with path.
    bool save(const std::shared_ptr<Image>& image, const QString& path)
    {
        SavePanelScript names({path});
        return m_saver->saveImageWithName(image, QStringLiteral("Untitled_000"));
    }

    // Each word of the page found once on the PDF's page, its box where the picture has it:
    // across the word's ink, and from top to bottom across its line's ink.
    static void expectWordsInPlace(const QString& pdf, int pageNumber, const WordPage& page)
    {
        const QList<FoundWord> found = pdfWords(pdf, pageNumber);
        for (int i = 0; i < page.words.size(); ++i) {
            SCOPED_TRACE(page.words.at(i).toStdString());
            const auto it = std::find_if(found.cbegin(), found.cend(),
                                         [&](const FoundWord& w) { return w.text == page.words.at(i); });
            ASSERT_NE(it, found.cend());
            QRectF line;
            for (int j = 0; j < page.words.size(); ++j) {
                if (page.wordLines.at(j) == page.wordLines.at(i))
                    line |= page.wordBoxes.at(j);
            }
            const QRectF& box = it->box;
            const QRectF& ink = page.wordBoxes.at(i);
            EXPECT_NEAR(box.left(), ink.left(), PlaceTolerance);
            EXPECT_NEAR(box.right(), ink.right(), PlaceTolerance);
            EXPECT_NEAR(box.top(), line.top(), PlaceTolerance);
            EXPECT_NEAR(box.bottom(), line.bottom(), PlaceTolerance);
        }
    }

    static void expectPageSize(const QString& pdf, int pageNumber, const BitmapImageRep& rep)
    {
        const QSizeF size = pdfPageSize(pdf, pageNumber);
        EXPECT_NEAR(size.width(), rep.size().width(), 0.01);
        EXPECT_NEAR(size.height(), rep.size().height(), 0.01);
    }

    static void expectSamePixels(const QString& pdf, int pageNumber, const BitmapImageRep& rep, int dpi,
                                 const QString& mode)
    {
        const QImage rendered = renderedPage(pdf, pageNumber, dpi, mode);
        ASSERT_FALSE(rendered.isNull());
        const QImage expected = pixelsOf(rep, mode);
        ASSERT_EQ(rendered.size(), expected.size());
        const QImage actual = mode == QLatin1String("color") ? rendered.convertToFormat(QImage::Format_RGB888)
                                                             : rendered.convertToFormat(QImage::Format_Grayscale8);
        // Every pixel as it is: the image is drawn at its own resolution, losslessly.
        int differing = 0;
        int largest = 0;
        QPoint first(-1, -1);
        const int rowBytes = expected.width() * (mode == QLatin1String("color") ? 3 : 1);
        for (int y = 0; y < actual.height(); ++y) {
            const uchar* a = actual.constScanLine(y);
            const uchar* e = expected.constScanLine(y);
            for (int x = 0; x < rowBytes; ++x) {
                const int difference = std::abs(int(a[x]) - int(e[x]));
                if (difference == 0)
                    continue;
                if (differing++ == 0)
                    first = QPoint(x, y);
                largest = std::max(largest, difference);
            }
        }
        EXPECT_EQ(differing, 0) << "samples differ, by up to " << largest << ", first at " << first.x() << ","
                                << first.y();
    }

    SaverEntry m_entry;
    XLDImageSaver* m_saver = nullptr;
};

// The recognition data looked in for as long as it lives, as $TESSDATA_PREFIX names it.
class DataFolder {
public:
    explicit DataFolder(const QString& folder) : m_before(qgetenv("TESSDATA_PREFIX"))
    {
        qputenv("TESSDATA_PREFIX", folder.toLocal8Bit());
    }
    ~DataFolder()
    {
        if (m_before.isNull())
            qunsetenv("TESSDATA_PREFIX");
        else
            qputenv("TESSDATA_PREFIX", m_before);
    }

private:
    QByteArray m_before;
};

const QStringList greyLines{QStringLiteral("Quick brown foxes"), QStringLiteral("jump over lazy dogs")};

} // namespace

TEST_F(SearchablePDFTest, GreyPageCarriesItsWordsAtTheirPlacesOverTheSameImage)
{
    const WordPage page = wordPage(PageKind::Grey, 150, greyLines);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("words.pdf"));
    ASSERT_TRUE(save(imageOf({page.rep}), dir.filePath(QStringLiteral("words"))));
    EXPECT_EQ(m_saver->imageFilename(), path);
    EXPECT_EQ(folderEntries(dir.path()), QStringList{QStringLiteral("words.pdf")});

    // The lines read as text, words apart, and the page has the scan's size in points.
    QString errors;
    const QString text = QString::fromUtf8(runTool(QStringLiteral("pdftotext"), {path, QStringLiteral("-")}, &errors));
    EXPECT_TRUE(text.contains(QStringLiteral("Quick brown foxes"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("jump over lazy dogs"))) << text.toStdString();
    EXPECT_TRUE(errors.isEmpty()) << errors.toStdString();
    expectPageSize(path, 1, *page.rep);
    const QString info = QString::fromUtf8(runTool(QStringLiteral("pdfinfo"), {path}));
    EXPECT_TRUE(info.simplified().contains(QStringLiteral("Title: words.pdf"))) << info.toStdString();

    expectWordsInPlace(path, 1, page);
    expectSamePixels(path, 1, *page.rep, 150, QStringLiteral("gray"));
    EXPECT_EQ(UserDefaults::standardUserDefaults().stringForKey(QStringLiteral("SearchablePDFLanguage")),
              QStringLiteral("eng"));
}

// Pages of every kind in one document, each at its own resolution, recognised side by side.
TEST_F(SearchablePDFTest, LineArtAndColourPagesKeepTheirSizesAndPixels)
{
    const WordPage lineArt = wordPage(PageKind::LineArt, 200, {QStringLiteral("Black white")});
    const WordPage colour = wordPage(PageKind::Colour, 100, {QStringLiteral("Colour page")});
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("kinds.pdf"));
    ASSERT_TRUE(save(imageOf({lineArt.rep, colour.rep}), path));

    const QString info = QString::fromUtf8(runTool(QStringLiteral("pdfinfo"), {path}));
    EXPECT_TRUE(info.simplified().contains(QStringLiteral("Pages: 2"))) << info.toStdString();
    expectPageSize(path, 1, *lineArt.rep);
    expectPageSize(path, 2, *colour.rep);

    // Line art in CCITT G4, the colour page in Flate (poppler names that "image").
    const QStringList images =
        QString::fromUtf8(runTool(QStringLiteral("pdfimages"), {QStringLiteral("-list"), path})).split(QLatin1Char('\n'));
    ASSERT_GE(images.size(), 4);
    EXPECT_EQ(images.at(2).simplified().section(QLatin1Char(' '), 8, 8), QStringLiteral("ccitt")) << images.at(2).toStdString();
    EXPECT_EQ(images.at(3).simplified().section(QLatin1Char(' '), 8, 8), QStringLiteral("image")) << images.at(3).toStdString();

    expectWordsInPlace(path, 1, lineArt);
    expectWordsInPlace(path, 2, colour);
    expectSamePixels(path, 1, *lineArt.rep, 200, QStringLiteral("mono"));
    expectSamePixels(path, 2, *colour.rep, 100, QStringLiteral("color"));
}

// Stop while the text is recognised: the saver reports no save, the old file is as it was and
// nothing else is left in its folder.
TEST_F(SearchablePDFTest, StopLeavesTheOldFileAndNoOther)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("old.pdf"));
    {
        QFile old(path);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("the old document");
    }
    const WordPage page = wordPage(PageKind::Grey, 150, greyLines);
    BarController::setPollInterval(0);
    // The space bar, pressed once the run has started, is the progress panel's Stop.
    QWidget target;
    QCoreApplication::postEvent(&target, new QKeyEvent(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" ")));
    AlertScript alerts;
    EXPECT_FALSE(save(imageOf({page.rep}), path));
    BarController::setPollInterval(2000);
    EXPECT_EQ(alerts.count(), 0);
    QFile old(path);
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    EXPECT_EQ(old.readAll(), QByteArray("the old document"));
    EXPECT_EQ(folderEntries(dir.path()), QStringList{QStringLiteral("old.pdf")});
}

TEST_F(SearchablePDFTest, NoLanguageDataNamesThePackageToInstall)
{
    QTemporaryDir empty;
    const DataFolder folder(empty.path());
    AlertScript alerts({AlertDefaultReturn});
    SavePanelScript names({QStringLiteral("never.pdf")});
    EXPECT_FALSE(m_saver->saveImageWithName(imageOf({wordPage(PageKind::Grey, 72, {QStringLiteral("a")}).rep}),
                                            QStringLiteral("Untitled_000")));
    ASSERT_EQ(alerts.count(), 1);
    EXPECT_TRUE(alerts.last().fullText().contains(QStringLiteral("tesseract-ocr-eng"))) << alerts.last().fullText().toStdString();
    EXPECT_EQ(names.count(), 0);
    EXPECT_TRUE(folderEntries(empty.path()).isEmpty());
}

// The language of the dialog is the one the text is recognised in: the choice stored last when
// its data is installed, else English; data that does not load fails the save with a message
// and leaves the old file.
TEST_F(SearchablePDFTest, TheChosenLanguageIsTheOneRecognisedWith)
{
    struct Case {
        const char* stored;
        bool saved;
        const char* storedAfter;
    };
    const Case cases[] = {
        {"kli", true, "kli"}, // installed: a copy of the English data under another name
        {"xyz", true, "eng"}, // not installed: English is proposed
        {"bad", false, "bad"},
    };
    QTemporaryDir data;
    const QString english = QDir(QStringLiteral("/usr/share/tesseract-ocr/5/tessdata")).filePath(QStringLiteral("eng.traineddata"));
    ASSERT_TRUE(QFile::link(english, data.filePath(QStringLiteral("eng.traineddata"))));
    ASSERT_TRUE(QFile::link(english, data.filePath(QStringLiteral("kli.traineddata"))));
    {
        QFile bad(data.filePath(QStringLiteral("bad.traineddata")));
        ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
        bad.write("not language data");
    }
    const DataFolder folder(data.path());
    const WordPage page = wordPage(PageKind::Grey, 150, {QStringLiteral("Quick brown foxes")});
    UserDefaults& defaults = UserDefaults::standardUserDefaults();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("language.pdf"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        {
            QFile old(path);
            ASSERT_TRUE(old.open(QIODevice::WriteOnly | QIODevice::Truncate));
            old.write("the old document");
        }
        defaults.setObjectForKey(QString::fromLatin1(c.stored), QStringLiteral("SearchablePDFLanguage"));
        AlertScript alerts({AlertDefaultReturn});
        EXPECT_EQ(save(imageOf({page.rep}), path), c.saved);
        EXPECT_EQ(defaults.stringForKey(QStringLiteral("SearchablePDFLanguage")), QString::fromLatin1(c.storedAfter));
        EXPECT_EQ(folderEntries(dir.path()), QStringList{QStringLiteral("language.pdf")});
        if (c.saved) {
            EXPECT_EQ(alerts.count(), 0);
            EXPECT_TRUE(QString::fromUtf8(runTool(QStringLiteral("pdftotext"), {path, QStringLiteral("-")}))
                            .contains(QStringLiteral("Quick brown foxes")));
        } else {
            ASSERT_EQ(alerts.count(), 1);
            EXPECT_TRUE(alerts.last().fullText().contains(QStringLiteral("language.pdf")));
            EXPECT_TRUE(alerts.last().fullText().contains(QStringLiteral("\"bad\""))) << alerts.last().fullText().toStdString();
            QFile old(path);
            ASSERT_TRUE(old.open(QIODevice::ReadOnly));
            EXPECT_EQ(old.readAll(), QByteArray("the old document"));
        }
    }
}
