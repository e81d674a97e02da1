#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <gtest/gtest.h>
#include <memory>

class BitmapImageRep;
class Image;

// The test saver bundles (PluginFolders) and fresh saver settings for every test.
class SaverTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    static QString testSaverFolder();
    // Runs the deferred deletions and calls of the event loop.
    static void settle();
};

// An image whose pages are the given bitmaps, page 1 first.
std::shared_ptr<Image> imageOf(const QList<std::shared_ptr<BitmapImageRep>>& pages);

// A page of printed words: black text in a large font on white, at dpi, as 8-bit grey, 1-bit
// line art or RGB (the words in colour on a tinted page). wordBoxes gets each word's ink box in
// points from the page's top-left corner, as pdftotext gives boxes.
struct WordPage {
    std::shared_ptr<BitmapImageRep> rep;
    QStringList words;
    QList<QRectF> wordBoxes;
    QList<int> wordLines; // the line of each word, from 0
};
enum class PageKind { Grey, LineArt, Colour };
WordPage wordPage(PageKind kind, int dpi, const QStringList& lines);

// A word as pdftotext -bbox reports it (points, top-left origin).
struct FoundWord {
    QString text;
    QRectF box;
};
// Runs a program; its standard output, or a null array when it could not run or failed.
QByteArray runTool(const QString& program, const QStringList& arguments, QString* errors = nullptr);
// The words of one page of a PDF.
QList<FoundWord> pdfWords(const QString& pdf, int page);
// A page of a PDF rendered (pdftocairo) at dpi: "gray", "mono" or "color".
QImage renderedPage(const QString& pdf, int page, int dpi, const QString& mode);
// The page's pixels as the same QImage format renderedPage gives for mode.
QImage pixelsOf(const BitmapImageRep& rep, const QString& mode);
// The size in points of a page of a PDF, as pdfinfo gives it; empty when unknown.
QSizeF pdfPageSize(const QString& pdf, int page);
// The names in folder, without "." and "..".
QStringList folderEntries(const QString& folder);
