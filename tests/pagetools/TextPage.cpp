/*
 * Draws pages of made-up text at a chosen slant and packs them into the bitmap layouts the tests
 * need. The text goes through a rotated painter onto an 8-bit grey image, which is then
 * thresholded, copied or tinted into the requested format. Every format thus starts from the same
 * grey picture, so results can be compared between them. Letters come from a seeded generator, so
 * a different seed gives different words.
 */
#include "tests/pagetools/TextPage.h"

#include "platform/image/BitmapImageRep.h"
#include "platform/image/ColorSpaceNames.h"

#include <QFont>
#include <QPainter>
#include <cstring>
#include <random>

QImage textPageImage(int width, int height, double degrees, unsigned seed)
{
    QImage page(width, height, QImage::Format_Grayscale8);
    page.fill(Qt::white);
    QPainter painter(&page);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    QFont font(QStringLiteral("DejaVu Serif"));
    font.setPixelSize(std::max(8, height / 60));
    painter.setFont(font);
    painter.setPen(Qt::black);
    // Qt turns clockwise for positive angles on a page whose y runs down.
    painter.translate(width / 2.0, height / 2.0);
    painter.rotate(-degrees);
    // The last call acts on a point first: the page centre moves to the origin, is turned there
    // and moves back.
    painter.translate(-width / 2.0, -height / 2.0);

    std::mt19937 random(seed);
    std::uniform_int_distribution<int> wordLength(1, 9);
    std::uniform_int_distribution<int> letter(0, 25);
    const int lineHeight = font.pixelSize() * 3 / 2;
    const int margin = width / 8;
    // At height 1240 the font is 20 pixels and the step 30, so 31 baselines run from 155 to 1055.
    for (int y = height / 8; y < height - height / 8; y += lineHeight) {
        QString line;
        // Words are added until the line reaches the text width, so the last one may run into the
        // right margin.
        while (painter.fontMetrics().horizontalAdvance(line) < width - 2 * margin) {
            const int n = wordLength(random);
            for (int i = 0; i < n; ++i)
                line += QChar(QLatin1Char(char('a' + letter(random))));
            line += QLatin1Char(' ');
        }
        painter.drawText(margin, y, line);
    }
    // Painting has to end before the image is handed back.
    painter.end();
    return page;
}

std::shared_ptr<BitmapImageRep> bitmapFromImage(const QImage& picture, const QString& format)
{
    const QImage grey = picture.convertToFormat(QImage::Format_Grayscale8);
    const int width = grey.width();
    const int height = grey.height();
    std::shared_ptr<BitmapImageRep> rep;
    if (format == QLatin1String("bw1")) {
        rep = BitmapImageRep::create(width, height, 1, 1, false, false, NSCalibratedBlackColorSpace);
        for (int y = 0; y < height; ++y) {
            const uchar* in = grey.constScanLine(y);
            unsigned char* out = rep->bitmapData() + qsizetype(y) * rep->bytesPerRow();
            // Only dark pixels are written, so paper relies on the buffer starting at zero. Pixel
            // 10 sets 0x20 in byte 1.
            for (int x = 0; x < width; ++x)
                if (in[x] < 128)
                    out[x / 8] |= static_cast<unsigned char>(0x80 >> (x % 8));
        }
    } else if (format == QLatin1String("grey8")) {
        rep = BitmapImageRep::create(width, height, 8, 1, false, false, NSCalibratedWhiteColorSpace);
        // Copied row by row, as the two images may pad their rows differently.
        for (int y = 0; y < height; ++y)
            std::memcpy(rep->bitmapData() + qsizetype(y) * rep->bytesPerRow(), grey.constScanLine(y), size_t(width));
    } else {
        // Any other format name ends up as meshed RGB.
        const bool planar = format == QLatin1String("rgb8Planar");
        rep = BitmapImageRep::create(width, height, 8, 3, false, planar, NSCalibratedRGBColorSpace);
        for (int y = 0; y < height; ++y) {
            const uchar* in = grey.constScanLine(y);
            unsigned char* row = rep->bitmapData() + qsizetype(y) * rep->bytesPerRow();
            for (int x = 0; x < width; ++x) {
                // A blue-black ink on cream paper.
                const int v = in[x];
                // Grey 0 becomes (20, 20, 60) and grey 255 becomes (250, 245, 210).
                const unsigned char rgb[3] = {static_cast<unsigned char>(20 + v * 230 / 255),
                                              static_cast<unsigned char>(20 + v * 225 / 255),
                                              static_cast<unsigned char>(60 + v * 150 / 255)};
                for (int k = 0; k < 3; ++k) {
                    if (planar)
                        row[k * rep->bytesPerPlane() + x] = rgb[k];
                    else
                        row[3 * x + k] = rgb[k];
                }
            }
        }
    }
    return rep;
}

std::shared_ptr<BitmapImageRep> textPage(const QString& format, int width, int height, double degrees, unsigned seed)
{
    return bitmapFromImage(textPageImage(width, height, degrees, seed), format);
}
