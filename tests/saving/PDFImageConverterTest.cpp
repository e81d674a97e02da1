// The PDF converter of the real PDF.ImageConverter bundle: one page per image page at that page's
// size, holding its pixels unchanged, written atomically.

#include "SavingFixture.h"
#include "app/saving/XLDImageConverter.h"
#include "platform/image/BitmapImageRep.h"
#include "platform/image/ColorSpaceNames.h"
#include "platform/image/Image.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace {

class PDFImageConverterTest : public SavingTest {
protected:
    XLDImageConverter* pdf() { return installed().empty() ? nullptr : installed().front()->imageConverter(); }
};

// The few objects of a PDF the tests look at, in file order.
struct PdfSummary {
    int pages = 0;
    QList<QSizeF> mediaBoxes;
    QList<QSize> images;
    bool lossy = false;
    bool complete = false;
};

PdfSummary readPdf(const QString& path)
{
    PdfSummary summary;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return summary;
    const QString text = QString::fromLatin1(file.readAll());
    summary.complete =
        text.startsWith(QStringLiteral("%PDF-")) && text.trimmed().endsWith(QStringLiteral("%%EOF"));
    summary.pages = int(text.count(QRegularExpression(QStringLiteral("/Type\\s*/Page(?![s\\w])"))));
    const QRegularExpression box(
        QStringLiteral("/MediaBox\\s*\\[\\s*([-\\d.]+)\\s+([-\\d.]+)\\s+([-\\d.]+)\\s+([-\\d.]+)\\s*\\]"));
    for (auto it = box.globalMatch(text); it.hasNext();) {
        const auto m = it.next();
        summary.mediaBoxes.append(QSizeF(m.captured(3).toDouble() - m.captured(1).toDouble(),
                                         m.captured(4).toDouble() - m.captured(2).toDouble()));
    }
    const QRegularExpression image(
        QStringLiteral("/Subtype\\s*/Image\\b[^>]*?/Width\\s+(\\d+)[^>]*?/Height\\s+(\\d+)"));
    for (auto it = image.globalMatch(text); it.hasNext();) {
        const auto m = it.next();
        summary.images.append(QSize(m.captured(1).toInt(), m.captured(2).toInt()));
    }
    summary.lossy = text.contains(QStringLiteral("/DCTDecode"));
    return summary;
}

QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

TEST_F(PDFImageConverterTest, EveryPageAtItsOwnSizeAndResolution)
{
    ASSERT_NE(pdf(), nullptr);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("two pages.pdf"));
    const auto image = twoPageImage();
    ASSERT_TRUE(pdf()->saveImageToFile(image.get(), path));

    const PdfSummary summary = readPdf(path);
    EXPECT_TRUE(summary.complete);
    EXPECT_EQ(summary.pages, 2);
    EXPECT_EQ(summary.mediaBoxes, (QList<QSizeF>{QSizeF(144, 72), QSizeF(144, 288)}));
    // The pixels go in unscaled: 200 × 100 over 2 × 1 inches is 100 dpi, 300 × 600 over 2 × 4 is 150.
    EXPECT_EQ(summary.images, (QList<QSize>{QSize(200, 100), QSize(300, 600)}));
    EXPECT_FALSE(summary.lossy);
    // Nothing but the file itself is left in the folder.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("two pages.pdf")});
}

TEST_F(PDFImageConverterTest, LineArtPageIsWritten)
{
    ASSERT_NE(pdf(), nullptr);
    auto lineArt = BitmapImageRep::create(64, 32, 1, 1, false, false, QString(NSCalibratedBlackColorSpace));
    ASSERT_NE(lineArt, nullptr);
    lineArt->bitmapData()[0] = 0xF0;
    lineArt->setSize(QSizeF(64 * 72 / 300.0, 32 * 72 / 300.0));
    Image image;
    image.addRepresentation(lineArt);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("lineart.pdf"));
    ASSERT_TRUE(pdf()->saveImageToFile(&image, path));
    const PdfSummary summary = readPdf(path);
    EXPECT_EQ(summary.pages, 1);
    EXPECT_EQ(summary.images, (QList<QSize>{QSize(64, 32)}));
}

// Writes that must fail, leaving what was at the target as it was and nothing else behind.
TEST_F(PDFImageConverterTest, FailedWriteLeavesTheOldFileUntouched)
{
    ASSERT_NE(pdf(), nullptr);
    QTemporaryDir dir;
    const QString existing = dir.filePath(QStringLiteral("old.pdf"));
    {
        QFile file(existing);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("the previous file");
    }
    const auto good = twoPageImage();
    // A second page without a size: the writing fails after the first page was begun.
    const auto broken = twoPageImage();
    broken->pages().last()->setSize(QSizeF());
    Image empty;

    struct Case {
        const char* what;
        const Image* image;
        QString path;
    };
    const QList<Case> cases = {
        {"folder missing", good.get(), dir.filePath(QStringLiteral("missing/new.pdf"))},
        {"page without size", broken.get(), existing},
        {"no pages", &empty, existing},
        {"no image", nullptr, existing},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(pdf()->saveImageToFile(c.image, c.path));
        EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("missing"))));
        EXPECT_EQ(contents(existing), QByteArray("the previous file"));
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("old.pdf")});
    }

    // A good write replaces it.
    ASSERT_TRUE(pdf()->saveImageToFile(good.get(), existing));
    EXPECT_EQ(readPdf(existing).pages, 2);
}
