/*
 * Gives each saver test clean settings, draws pages whose words and ink positions are known, and
 * reads finished PDFs back through the poppler command-line tools. A page is painted once as a
 * QImage; its ink is measured on a grey copy and its pixels go into a bitmap of the wanted kind,
 * so boxes and bitmap come from the same drawing. The PDF readers share one process runner and
 * turn its output into words, sizes or images that can be compared with that page. The settings
 * live in the shared UserDefaults, so they are cleared both before and after a test.
 */
#include "SaverFixture.h"

#include "platform/defaults/UserDefaults.h"
#include "platform/image/BitmapImageRep.h"
#include "platform/image/ColorSpaceNames.h"
#include "platform/image/Image.h"

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFont>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <cstring>

namespace {

// Each setting a test may leave behind; a key missing here would carry its value into the next
// test.
const char* const settingKeys[] = {"PluginFolders", "TestSaverFile", "TestSaverFail", "SearchablePDFLanguage"};

// The ink of the picture inside rect (pixels): the smallest box of dark pixels.
QRect inkBox(const QImage& grey, const QRect& rect)
{
    // Start values are inverted so that the first dark pixel sets all four sides; right stays -1
    // when there is none.
    int left = INT_MAX, top = INT_MAX, right = -1, bottom = -1;
    // Clipped to the picture, so no scan line or column outside it is read.
    const QRect area = rect & grey.rect();
    for (int y = area.top(); y <= area.bottom(); ++y) {
        const uchar* row = grey.constScanLine(y);
        for (int x = area.left(); x <= area.right(); ++x) {
            if (row[x] < 128) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
    }
    // Both corners are inclusive: ink in columns 77 to 120 gives a width of 44. No ink gives a
    // null rectangle.
    return right < 0 ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
}

} // namespace

void SaverTest::SetUp()
{
    UserDefaults& defaults = UserDefaults::standardUserDefaults();
    for (const char* key : settingKeys)
        defaults.removeObjectForKey(QString::fromLatin1(key));
    // Must follow the clearing loop, which removes PluginFolders too.
    defaults.setObjectForKey(QStringList{testSaverFolder()}, QStringLiteral("PluginFolders"));
}

void SaverTest::TearDown()
{
    UserDefaults& defaults = UserDefaults::standardUserDefaults();
    for (const char* key : settingKeys)
        defaults.removeObjectForKey(QString::fromLatin1(key));
    settle();
}

QString SaverTest::testSaverFolder()
{
    return QStringLiteral(PICTORIN_TEST_SAVERS);
}

void SaverTest::settle()
{
    // Deferred deletions are sent explicitly because processEvents() alone does not carry them out
    // when no event loop is running.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

std::shared_ptr<Image> imageOf(const QList<std::shared_ptr<BitmapImageRep>>& pages)
{
    auto image = std::make_shared<Image>();
    for (const std::shared_ptr<BitmapImageRep>& page : pages)
        image->addRepresentation(page);
    return image;
}

// Draws the lines, measures each word's ink, then copies the pixels into a bitmap of the given
// kind. At 150 dpi a page is 637 pixels wide with a 100-pixel line height and 45-pixel font; two
// lines make it 300 high, the extra line height leaving room below the last baseline.
WordPage wordPage(PageKind kind, int dpi, const QStringList& lines)
{
    // Half a letter-size page wide, a line of large print per entry.
    const int width = dpi * 17 / 4;
    const int lineHeight = dpi * 2 / 3;
    const int height = lineHeight * int(lines.size() + 1);
    QImage picture(width, height, QImage::Format_RGB888);
    picture.fill(kind == PageKind::Colour ? QColor(250, 244, 225) : QColor(Qt::white));
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(dpi * 3 / 10);
    QPainter painter(&picture);
    painter.setFont(font);
    painter.setPen(kind == PageKind::Colour ? QColor(20, 40, 120) : QColor(Qt::black));
    if (kind == PageKind::LineArt)
        painter.setRenderHint(QPainter::TextAntialiasing, false);

    WordPage page;
    QList<QRect> slots;
    const QFontMetrics metrics(font);
    for (int i = 0; i < lines.size(); ++i) {
        int x = dpi / 2;
        const int baseline = lineHeight * (i + 1);
        for (const QString& word : lines.at(i).split(QLatin1Char(' '))) {
            painter.drawText(x, baseline, word);
            const int advance = metrics.horizontalAdvance(word);
            page.words << word;
            page.wordLines << i;
            // The search area for the word's ink, kept clear of its neighbours. At 150 dpi a
            // baseline at 100 gives rows 40 to 134, and the next line's area starts at 140.
            slots << QRect(x - 2, baseline - lineHeight / 2 - 10, advance + 4, lineHeight / 2 + 20 + lineHeight / 4);
            // The double space keeps the next word's ink out of this word's slot, which is two
            // pixels wider on either side.
            x += advance + metrics.horizontalAdvance(QLatin1Char(' ')) * 2;
        }
    }
    // Painting has to end before the picture is converted and read.
    painter.end();

    const QImage grey = picture.convertToFormat(QImage::Format_Grayscale8);
    // Pixels to points: 0.48 at 150 dpi, so a pixel position of 75 becomes 36.
    const double points = 72.0 / dpi;
    for (const QRect& slot : std::as_const(slots)) {
        const QRect ink = inkBox(grey, slot);
        page.wordBoxes << QRectF(ink.left() * points, ink.top() * points, (ink.width()) * points,
                                 (ink.height()) * points);
    }

    const QSizeF size(width * points, height * points);
    switch (kind) {
    case PageKind::Grey: {
        page.rep = BitmapImageRep::create(width, height, 8, 1, false, false, NSCalibratedWhiteColorSpace);
        // Copied row by row because the strides may differ: QImage pads rows to four bytes, so 637
        // grey pixels take 640.
        for (int y = 0; y < height; ++y)
            std::memcpy(page.rep->bitmapData() + qsizetype(y) * page.rep->bytesPerRow(), grey.constScanLine(y),
                        size_t(width));
        break;
    }
    case PageKind::LineArt: {
        // Set bits are black, as line art from the scanners has them.
        page.rep = BitmapImageRep::create(width, height, 1, 1, false, false, NSCalibratedBlackColorSpace);
        for (int y = 0; y < height; ++y) {
            unsigned char* row = page.rep->bitmapData() + qsizetype(y) * page.rep->bytesPerRow();
            const uchar* in = grey.constScanLine(y);
            for (int x = 0; x < width; ++x) {
                // Bits are only ever set, so the new bitmap has to start cleared. The leftmost
                // pixel is the high bit: x = 10 sets 0x20 in byte 1.
                if (in[x] < 128)
                    row[x / 8] |= static_cast<unsigned char>(0x80 >> (x % 8));
            }
        }
        break;
    }
    case PageKind::Colour: {
        page.rep = BitmapImageRep::create(width, height, 8, 3, false, false, NSCalibratedRGBColorSpace);
        for (int y = 0; y < height; ++y)
            std::memcpy(page.rep->bitmapData() + qsizetype(y) * page.rep->bytesPerRow(), picture.constScanLine(y),
                        size_t(width) * 3);
        break;
    }
    }
    // The size is in points while the bitmap counts pixels; together they carry the resolution,
    // 637 pixels over 305.76 points being 150 dpi.
    page.rep->setSize(size);
    return page;
}

QByteArray runTool(const QString& program, const QStringList& arguments, QString* errors)
{
    QProcess process;
    process.start(program, arguments);
    // Waits up to 60 seconds for the end. On this path errors is left untouched.
    if (!process.waitForStarted() || !process.waitForFinished(60000))
        return QByteArray();
    if (errors)
        *errors = QString::fromUtf8(process.readAllStandardError());
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return QByteArray();
    QByteArray out = process.readAllStandardOutput();
    // Success without output must not look like failure: pdftocairo writes only its file, and
    // renderedPage() tests for null.
    if (out.isNull())
        out = QByteArray("");
    return out;
}

QList<FoundWord> pdfWords(const QString& pdf, int page)
{
    const QString number = QString::number(page);
    const QString html = QString::fromUtf8(runTool(
        QStringLiteral("pdftotext"),
        {QStringLiteral("-bbox"), QStringLiteral("-f"), number, QStringLiteral("-l"), number, pdf, QStringLiteral("-")}));
    static const QRegularExpression word(QStringLiteral(
        R"re(<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>)re"));
    QList<FoundWord> words;
    // A failed run gives an empty text, hence no matches and an empty list.
    for (auto it = word.globalMatch(html); it.hasNext();) {
        const auto match = it.next();
        const double x0 = match.captured(1).toDouble(), y0 = match.captured(2).toDouble();
        const double x1 = match.captured(3).toDouble(), y1 = match.captured(4).toDouble();
        words.append(FoundWord{match.captured(5), QRectF(QPointF(x0, y0), QPointF(x1, y1))});
    }
    return words;
}

QImage renderedPage(const QString& pdf, int page, int dpi, const QString& mode)
{
    QTemporaryDir dir;
    const QString number = QString::number(page);
    const QString prefix = dir.filePath(QStringLiteral("page"));
    // Cairo's renderer: Splash (pdftoppm) sends device grey and RGB through its colour management,
    // which changes the tones of any scan.
    QStringList arguments{QStringLiteral("-png"), QStringLiteral("-r"), QString::number(dpi), QStringLiteral("-f"),
                          number, QStringLiteral("-l"), number, QStringLiteral("-singlefile")};
    // Colour is pdftocairo's default and needs no option; the other modes become -gray or -mono.
    if (mode != QLatin1String("color"))
        arguments << QStringLiteral("-") + mode;
    arguments << pdf << prefix;
    if (runTool(QStringLiteral("pdftocairo"), arguments).isNull())
        return QImage();
    // The image is loaded into memory here, before the temporary folder is deleted on return.
    return QImage(prefix + QStringLiteral(".png"));
}

QImage pixelsOf(const BitmapImageRep& rep, const QString& mode)
{
    const QImage picture = rep.toQImage();
    // Passing through one bit leaves only black and white, then widens to a byte per pixel for
    // comparison.
    if (mode == QLatin1String("mono"))
        return picture.convertToFormat(QImage::Format_Mono).convertToFormat(QImage::Format_Grayscale8);
    if (mode == QLatin1String("gray"))
        return picture.convertToFormat(QImage::Format_Grayscale8);
    return picture.convertToFormat(QImage::Format_RGB888);
}

QSizeF pdfPageSize(const QString& pdf, int page)
{
    const QString number = QString::number(page);
    const QString info = QString::fromUtf8(
        runTool(QStringLiteral("pdfinfo"), {QStringLiteral("-f"), number, QStringLiteral("-l"), number, pdf}));
    const QRegularExpression size(QStringLiteral(R"(Page\s+%1 size:\s+([\d.]+) x ([\d.]+) pts)").arg(page));
    const QRegularExpressionMatch match = size.match(info);
    return match.hasMatch() ? QSizeF(match.captured(1).toDouble(), match.captured(2).toDouble()) : QSizeF();
}

QStringList folderEntries(const QString& folder)
{
    // Hidden and system entries are listed too, so a leftover temporary file shows up.
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}
