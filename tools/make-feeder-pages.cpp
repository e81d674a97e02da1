// Renders the three pages that lie in the document feeder of the demonstration feeder bus
// (resources/demo-feeder-bus.plist): A4 at 100 dpi, 8-bit grey, LZW TIFFs with 100 dpi resolution
// tags, each with its number large in the middle, a heading and a shape of its own (page 1 a
// circle, page 2 a square, page 3 a triangle) so that the order of a batch can be seen at once.
// Usage: make_feeder_pages FOLDER (writes feeder-page-1.tiff ... feeder-page-3.tiff there).

#include "platform/image/BitmapImageRep.h"
#include "platform/image/ColorSpaceNames.h"

#include <QDir>
#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPolygon>
#include <QStringList>
#include <cstdio>
#include <cstring>

namespace {

constexpr int Dpi = 100;
constexpr int PageWidth = 827; // A4: 8.27 x 11.69 in
constexpr int PageHeight = 1169;
constexpr double PointsPerInch = 72.0;
constexpr int PageCount = 3;

QFont font(int pixels, bool bold)
{
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setPixelSize(pixels);
    f.setBold(bold);
    return f;
}

QImage renderPage(int number)
{
    QImage page(PageWidth, PageHeight, QImage::Format_Grayscale8);
    page.fill(Qt::white);
    QPainter p(&page);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(Qt::black);
    p.setFont(font(36, true));
    p.drawText(QRect(80, 80, PageWidth - 160, 60), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("Feeder sample, page %1 of %2").arg(number).arg(PageCount));
    p.fillRect(QRect(80, 150, PageWidth - 160, 4), Qt::black);
    p.setFont(font(20, false));
    for (int line = 0; line < 6; ++line)
        p.drawText(80, 200 + 34 * line,
                   QStringLiteral("Line %1 of page %2: the pages of a batch keep the order they were fed in.")
                       .arg(line + 1)
                       .arg(number));
    p.setFont(font(360, true));
    p.drawText(QRect(0, 380, PageWidth, 420), Qt::AlignCenter, QString::number(number));
    p.setBrush(QColor(96, 96, 96));
    const QRect shape(PageWidth / 2 - 100, 860, 200, 200);
    if (number == 1) {
        p.drawEllipse(shape);
    } else if (number == 2) {
        p.drawRect(shape);
    } else {
        p.drawPolygon(QPolygon({QPoint(shape.center().x(), shape.top()), shape.bottomRight(), shape.bottomLeft()}));
    }
    p.end();
    return page;
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 2) {
        std::fprintf(stderr, "usage: make_feeder_pages FOLDER\n");
        return 2;
    }
    QFontDatabase::addApplicationFont(QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"));
    QFontDatabase::addApplicationFont(QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"));
    for (int n = 1; n <= PageCount; ++n) {
        const QImage page = renderPage(n);
        auto rep = BitmapImageRep::create(PageWidth, PageHeight, 8, 1, false, false, NSCalibratedWhiteColorSpace);
        if (!rep) {
            std::fprintf(stderr, "make_feeder_pages: out of memory\n");
            return 1;
        }
        for (int y = 0; y < PageHeight; ++y)
            std::memcpy(rep->bitmapData() + qsizetype(y) * rep->bytesPerRow(), page.constScanLine(y), PageWidth);
        rep->setSize(QSizeF(PageWidth * PointsPerInch / Dpi, PageHeight * PointsPerInch / Dpi));
        const QString path = QDir(args.at(1)).filePath(QStringLiteral("feeder-page-%1.tiff").arg(n));
        if (!rep->writeTIFFToFile(path, BitmapImageRep::TIFFCompressionLZW, 0.0f)) {
            std::fprintf(stderr, "make_feeder_pages: cannot write %s\n", qPrintable(path));
            return 1;
        }
    }
    return 0;
}
