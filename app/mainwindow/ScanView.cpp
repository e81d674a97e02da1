#include "app/mainwindow/ScanView.h"

#include "app/foundation/GeneralMethods.h"
#include "app/mainwindow/MainWindowController.h"
#include "app/shell/AppController.h"
#include "platform/app/AlertPanel.h"
#include "platform/bundle/Bundle.h"
#include "platform/image/BitmapImageRep.h"
#include "platform/image/CachedImageRep.h"
#include "platform/image/ColorSpaceNames.h"
#include "platform/image/Image.h"

#include <QPainter>
#include <QRegion>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <thread>
#include <vector>

namespace {

constexpr double PointsPerInch = 72.0;
constexpr QRgb White = 0xffffffffu;
const QImage::Format PictureFormat = QImage::Format_RGB32;

// A box reduction may take a factor this much above the exact ratio: a 600 dpi scan then goes to
// 100 dpi in one 6 × 6 step, instead of 5 × 5 and a smoothing pass from 992 to 827 pixels.
constexpr double ReductionSlack = 1.02;
// A smaller picture is scaled from the box reduction made for a larger one while that is less
// than this many times its size; beyond, it gets a reduction of its own (sharper, and cheaper than
// smoothing down a big intermediate).
constexpr double ReuseLimit = 2.0;
// Bytes added per step in the row accumulation: a fixed count the compiler turns into vector adds.
constexpr int AddBlock = 16;
// Sums of up to this many rows of 8-bit samples fit 16-bit accumulators.
constexpr int MaximumRowsFor16Bits = 65535 / 255;

// A white opaque picture of `pixels`, as the view's pictures are kept; a null one when the memory
// cannot be had.
QImage whitePicture(QSize pixels)
{
    if (pixels.isEmpty())
        return {};
    QImage picture(pixels, PictureFormat);
    if (!picture.isNull())
        picture.fill(White);
    return picture;
}

std::unique_ptr<Image> pictureImage(QImage picture, QSizeF size)
{
    auto image = std::make_unique<Image>(size);
    image->setScalesWhenResized(true);
    if (!picture.isNull())
        image->addRepresentation(std::make_shared<CachedImageRep>(std::move(picture), size));
    return image;
}

QImage* pictureOf(const Image* image)
{
    const std::shared_ptr<CachedImageRep> rep = GeneralMethods::getCachedRepOfImage(image);
    if (!rep || rep->image().isNull())
        return nullptr;
    return &rep->image();
}

QSize wholePixels(QSizeF size)
{
    return QSize(qRound(size.width()), qRound(size.height()));
}

// --- Box reduction of a bitmap straight from its pixel store ---

enum class SourceKind { Unsupported, Mono, Gray, MeshedRGB, PlanarRGB };

struct Source {
    SourceKind kind = SourceKind::Unsupported;
    int width = 0;
    int height = 0;
    qsizetype bytesPerRow = 0;
    qsizetype bytesPerPlane = 0;
    int samples = 0;
    bool alpha = false;
    bool inverted = false; // black colour space: the larger value is darker
    const unsigned char* data = nullptr;
};

Source describe(const BitmapImageRep& bitmap)
{
    Source s;
    s.width = bitmap.pixelsWide();
    s.height = bitmap.pixelsHigh();
    s.bytesPerRow = bitmap.bytesPerRow();
    s.bytesPerPlane = bitmap.bytesPerPlane();
    s.samples = bitmap.samplesPerPixel();
    s.data = bitmap.bitmapData();
    s.inverted = bitmap.colorSpaceName() == NSCalibratedBlackColorSpace;
    if (!s.data || s.width <= 0 || s.height <= 0)
        return s;
    const int colors = bitmap.colorSamples();
    if (colors == 1 && s.samples == 1 && bitmap.bitsPerSample() == 1)
        s.kind = SourceKind::Mono;
    else if (colors == 1 && s.samples == 1 && bitmap.bitsPerSample() == 8)
        s.kind = SourceKind::Gray;
    else if (colors == 3 && bitmap.bitsPerSample() == 8 && (s.samples == 3 || s.samples == 4)) {
        s.kind = bitmap.isPlanar() ? SourceKind::PlanarRGB : SourceKind::MeshedRGB;
        s.alpha = bitmap.hasAlpha() && s.samples == 4;
    }
    return s;
}

template <typename Acc>
void addBytes(Acc* __restrict acc, const unsigned char* __restrict src, qsizetype n)
{
    qsizetype i = 0;
    for (; i + AddBlock <= n; i += AddBlock)
        for (int j = 0; j < AddBlock; ++j)
            acc[i + j] = Acc(acc[i + j] + src[i + j]);
    for (; i < n; ++i)
        acc[i] = Acc(acc[i] + src[i]);
}

// The eight pixels of a 1-bit byte, most significant bit first, as 0 / 1.
using BitPixels = std::array<std::array<unsigned char, 8>, 256>;
const BitPixels& bitPixels()
{
    static const BitPixels table = [] {
        BitPixels t{};
        for (int byte = 0; byte < 256; ++byte)
            for (int bit = 0; bit < 8; ++bit)
                t[byte][bit] = static_cast<unsigned char>((byte >> (7 - bit)) & 1);
        return t;
    }();
    return table;
}

template <typename Acc>
void addBits(Acc* __restrict acc, const unsigned char* __restrict src, int width)
{
    const BitPixels& table = bitPixels();
    const int whole = width / 8;
    for (int b = 0; b < whole; ++b) {
        const auto& bits = table[src[b]];
        Acc* a = acc + qsizetype(b) * 8;
        for (int j = 0; j < 8; ++j)
            a[j] = Acc(a[j] + bits[j]);
    }
    for (int x = whole * 8; x < width; ++x)
        acc[x] = Acc(acc[x] + table[src[x / 8]][x % 8]);
}

// The picture reduced by kx × ky source pixels per output pixel (fewer at the right and bottom
// edges), each the plain average of its box: the sum of ky rows is gathered first with wide adds,
// then kx columns of it. Acc must hold ky × 255.
template <typename Acc>
QImage reduceBy(const Source& s, int kx, int ky)
{
    const int ow = (s.width + kx - 1) / kx;
    const int oh = (s.height + ky - 1) / ky;
    QImage out(ow, oh, s.alpha ? QImage::Format_ARGB32_Premultiplied : PictureFormat);
    if (out.isNull())
        return {};

    const int planes = s.kind == SourceKind::PlanarRGB ? (s.alpha ? 4 : 3) : 1;
    const qsizetype rowValues = s.kind == SourceKind::MeshedRGB   ? qsizetype(s.width) * s.samples
                                : s.kind == SourceKind::PlanarRGB ? qsizetype(s.width) * planes
                                                                  : qsizetype(s.width);
    std::vector<Acc> acc(static_cast<size_t>(rowValues));
    // Index of sample c of column x in acc.
    const qsizetype columnStep = s.kind == SourceKind::MeshedRGB ? s.samples : 1;
    const qsizetype sampleStep = s.kind == SourceKind::PlanarRGB ? s.width : 1;

    for (int oy = 0; oy < oh; ++oy) {
        std::fill(acc.begin(), acc.end(), Acc(0));
        const int y0 = oy * ky;
        const int rows = std::min(ky, s.height - y0);
        for (int r = 0; r < rows; ++r) {
            const unsigned char* row = s.data + qsizetype(y0 + r) * s.bytesPerRow;
            switch (s.kind) {
            case SourceKind::Mono:
                addBits(acc.data(), row, s.width);
                break;
            case SourceKind::PlanarRGB:
                for (int p = 0; p < planes; ++p)
                    addBytes(acc.data() + qsizetype(p) * s.width, row + p * s.bytesPerPlane, s.width);
                break;
            default:
                addBytes(acc.data(), row, rowValues);
                break;
            }
        }

        auto* dst = reinterpret_cast<QRgb*>(out.scanLine(oy));
        const float fullInverse = 1.0f / float(kx * rows);
        for (int ox = 0; ox < ow; ++ox) {
            const int x0 = ox * kx;
            const int cols = std::min(kx, s.width - x0);
            const float inverse = cols == kx ? fullInverse : 1.0f / float(cols * rows);
            const Acc* a = acc.data() + x0 * columnStep;
            if (s.kind == SourceKind::Mono || s.kind == SourceKind::Gray) {
                uint32_t sum = 0;
                for (int c = 0; c < cols; ++c)
                    sum += a[c];
                const float scale = s.kind == SourceKind::Mono ? 255.0f : 1.0f;
                int v = int(float(sum) * scale * inverse + 0.5f);
                // In the white space a set bit is white; in the black space it is ink.
                if (s.inverted)
                    v = 255 - v;
                dst[ox] = qRgb(v, v, v);
                continue;
            }
            uint32_t r = 0, g = 0, b = 0, alpha = 0;
            for (int c = 0; c < cols; ++c, a += columnStep) {
                r += a[0];
                g += a[sampleStep];
                b += a[2 * sampleStep];
                if (s.alpha)
                    alpha += a[3 * sampleStep];
            }
            const int av = s.alpha ? int(float(alpha) * inverse + 0.5f) : 255;
            dst[ox] = qRgba(int(float(r) * inverse + 0.5f), int(float(g) * inverse + 0.5f),
                            int(float(b) * inverse + 0.5f), av);
        }
    }
    return out;
}

QImage boxReduced(const Source& s, int kx, int ky)
{
    if (s.kind == SourceKind::Unsupported)
        return {};
    return ky <= MaximumRowsFor16Bits ? reduceBy<uint16_t>(s, kx, ky) : reduceBy<uint32_t>(s, kx, ky);
}

int reductionFactor(int source, int target)
{
    if (target <= 0)
        return 1;
    const double k = double(source) / double(target) * ReductionSlack;
    return std::clamp(int(k), 1, std::max(source, 1));
}

// --- Area reduction by any factor of at least 1, straight into a picture ---

// A band of the picture is worth a thread of its own from this many source samples on.
constexpr qsizetype SamplesPerThread = qsizetype(1) << 23;
constexpr unsigned MaximumThreads = 8;

// For each output column or row: the first source index, how many follow, and the share of each
// in the output value (the part of its width the output pixel covers, the shares adding up to 1).
struct Taps {
    std::vector<int> first;
    std::vector<int> count;
    std::vector<int> offset; // into weights
    std::vector<float> weights;
};

Taps areaTaps(int sourceLength, int targetLength)
{
    Taps taps;
    const double step = double(sourceLength) / double(targetLength);
    taps.first.resize(size_t(targetLength));
    taps.count.resize(size_t(targetLength));
    taps.offset.resize(size_t(targetLength));
    taps.weights.reserve(size_t(targetLength) * (size_t(std::ceil(step)) + 1));
    for (int o = 0; o < targetLength; ++o) {
        const double begin = o * step;
        const double end = std::min(double(sourceLength), (o + 1) * step);
        const int first = std::min(int(begin), sourceLength - 1);
        const int last = std::clamp(int(std::ceil(end)) - 1, first, sourceLength - 1);
        taps.first[size_t(o)] = first;
        taps.count[size_t(o)] = last - first + 1;
        taps.offset[size_t(o)] = int(taps.weights.size());
        const double span = std::max(end - begin, 1e-9);
        for (int i = first; i <= last; ++i) {
            const double covered = std::min(end, double(i + 1)) - std::max(begin, double(i));
            taps.weights.push_back(float(std::max(covered, 0.0) / span));
        }
    }
    return taps;
}

// Paints the source reduced to `size` (each output pixel the average of the source area under it)
// into `picture` at `at`, for the output rows and columns inside `clip` (output coordinates).
// Opaque sources are written straight into the picture; those with alpha are composited over it.
// Bands of rows run on several threads: a 600 dpi page is tens of millions of samples.
void paintAreaReduced(const Source& s, QSize size, QImage& picture, QPoint at, QRect clip)
{
    const Taps columns = areaTaps(s.width, size.width());
    const Taps rows = areaTaps(s.height, size.height());
    const int planes = s.kind == SourceKind::PlanarRGB ? (s.alpha ? 4 : 3) : 1;
    const qsizetype rowValues = s.kind == SourceKind::MeshedRGB   ? qsizetype(s.width) * s.samples
                                : s.kind == SourceKind::PlanarRGB ? qsizetype(s.width) * planes
                                                                  : qsizetype(s.width);
    const qsizetype columnStep = s.kind == SourceKind::MeshedRGB ? s.samples : 1;
    const qsizetype sampleStep = s.kind == SourceKind::PlanarRGB ? s.width : 1;
    const float toByte = s.kind == SourceKind::Mono ? 255.0f : 1.0f;
    const bool grey = s.kind == SourceKind::Mono || s.kind == SourceKind::Gray;

    QImage withAlpha;
    if (s.alpha) {
        withAlpha = QImage(clip.size(), QImage::Format_ARGB32_Premultiplied);
        if (withAlpha.isNull())
            return;
    }

    // Detached here, once: the bands only write their own rows.
    uchar* const pictureBits = picture.bits();
    const qsizetype pictureStride = picture.bytesPerLine();
    uchar* const alphaBits = s.alpha ? withAlpha.bits() : nullptr;
    const qsizetype alphaStride = s.alpha ? withAlpha.bytesPerLine() : 0;

    auto band = [&](int top, int bottom) {
        std::vector<float> acc(static_cast<size_t>(rowValues));
        std::vector<unsigned char> bits(s.kind == SourceKind::Mono ? size_t(s.width) : 0);
        const BitPixels& table = bitPixels();
        for (int oy = top; oy < bottom; ++oy) {
            std::fill(acc.begin(), acc.end(), 0.0f);
            const float* wy = rows.weights.data() + rows.offset[size_t(oy)];
            for (int r = 0; r < rows.count[size_t(oy)]; ++r) {
                const float w = wy[r];
                const unsigned char* row = s.data + qsizetype(rows.first[size_t(oy)] + r) * s.bytesPerRow;
                if (s.kind == SourceKind::Mono) {
                    for (int x = 0; x < s.width; ++x)
                        bits[size_t(x)] = table[row[x / 8]][x % 8];
                    row = bits.data();
                }
                for (int p = 0; p < planes; ++p) {
                    const unsigned char* __restrict src = row + p * s.bytesPerPlane;
                    float* __restrict a = acc.data() + qsizetype(p) * (planes > 1 ? s.width : 0);
                    const qsizetype n = planes > 1 ? s.width : rowValues;
                    qsizetype i = 0;
                    for (; i + AddBlock <= n; i += AddBlock)
                        for (int j = 0; j < AddBlock; ++j)
                            a[i + j] += w * float(src[i + j]);
                    for (; i < n; ++i)
                        a[i] += w * float(src[i]);
                }
            }
            QRgb* dst = s.alpha
                            ? reinterpret_cast<QRgb*>(alphaBits + qsizetype(oy - clip.top()) * alphaStride)
                            : reinterpret_cast<QRgb*>(pictureBits + qsizetype(at.y() + oy) * pictureStride) +
                                  at.x() + clip.left();
            for (int ox = clip.left(); ox <= clip.right(); ++ox, ++dst) {
                const float* wx = columns.weights.data() + columns.offset[size_t(ox)];
                const float* a = acc.data() + qsizetype(columns.first[size_t(ox)]) * columnStep;
                const int n = columns.count[size_t(ox)];
                if (grey) {
                    float v = 0;
                    for (int c = 0; c < n; ++c)
                        v += wx[c] * a[c];
                    int g = std::clamp(int(v * toByte + 0.5f), 0, 255);
                    // In the white space a set bit is white; in the black space it is ink.
                    if (s.inverted)
                        g = 255 - g;
                    *dst = qRgb(g, g, g);
                    continue;
                }
                float r = 0, g = 0, b = 0, alpha = 0;
                for (int c = 0; c < n; ++c, a += columnStep) {
                    r += wx[c] * a[0];
                    g += wx[c] * a[sampleStep];
                    b += wx[c] * a[2 * sampleStep];
                    if (s.alpha)
                        alpha += wx[c] * a[3 * sampleStep];
                }
                const auto byte = [](float v) { return std::clamp(int(v + 0.5f), 0, 255); };
                *dst = qRgba(byte(r), byte(g), byte(b), s.alpha ? byte(alpha) : 255);
            }
        }
    };

    // The work is in the source rows under the clip, all of their samples each.
    const qsizetype samples = rowValues * qsizetype(s.height) * clip.height() / std::max(size.height(), 1);
    const unsigned threads =
        std::clamp<unsigned>(unsigned(samples / SamplesPerThread), 1,
                             std::min(MaximumThreads, std::max(1u, std::thread::hardware_concurrency())));
    const int first = clip.top();
    const int total = clip.height();
    std::vector<std::thread> helpers;
    helpers.reserve(threads - 1);
    for (unsigned t = 1; t < threads; ++t)
        helpers.emplace_back(band, first + int(total * qint64(t) / threads),
                             first + int(total * qint64(t + 1) / threads));
    band(first, first + int(total / threads));
    for (std::thread& helper : helpers)
        helper.join();

    if (s.alpha) {
        QPainter painter(&picture);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        painter.drawImage(at + clip.topLeft(), withAlpha);
    }
}

// --- Painting a scan into the pictures ---

struct PaintTarget {
    QImage* picture = nullptr;
    QRect pixels; // where the scan goes, rows counted from the top
};

// The whole pixels a rectangle covers, its corners rounded to the nearest pixel edge, so that
// pictures painted side by side meet without a gap.
QRect pixelRect(const QRectF& r)
{
    const int left = qRound(r.left());
    const int top = qRound(r.top());
    return QRect(left, top, qRound(r.right()) - left, qRound(r.bottom()) - top);
}

void paintScan(const Image& image, std::vector<PaintTarget> targets)
{
    std::erase_if(targets, [](const PaintTarget& t) {
        return !t.picture || t.pixels.isEmpty() || !t.pixels.intersects(t.picture->rect());
    });
    std::sort(targets.begin(), targets.end(), [](const PaintTarget& a, const PaintTarget& b) {
        return qint64(a.pixels.width()) * a.pixels.height() > qint64(b.pixels.width()) * b.pixels.height();
    });

    // Page 1 is what the image draws, as Image::drawInRect() would pick it.
    const std::shared_ptr<BitmapImageRep> bitmap = GeneralMethods::getBitmapRepOfImage(&image);
    const Source source = bitmap ? describe(*bitmap) : Source();
    QImage reduced;
    for (const PaintTarget& target : targets) {
        const QSize size = target.pixels.size();
        // Fewer pixels than the scan in both directions: each picture pixel is the average of the
        // scan's area under it, computed once, straight into the picture.
        if (source.kind != SourceKind::Unsupported && size.width() <= source.width &&
            size.height() <= source.height) {
            const QRect clip =
                target.picture->rect().translated(-target.pixels.topLeft()) & QRect(QPoint(0, 0), size);
            paintAreaReduced(source, size, *target.picture, target.pixels.topLeft(), clip);
            continue;
        }
        if (source.kind != SourceKind::Unsupported) {
            const bool reusable = !reduced.isNull() && reduced.width() < ReuseLimit * size.width() &&
                                  reduced.height() < ReuseLimit * size.height();
            if (!reusable)
                reduced = boxReduced(source, reductionFactor(source.width, size.width()),
                                     reductionFactor(source.height, size.height()));
        }
        QPainter painter(target.picture);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        if (!reduced.isNull()) {
            // Less than twice the target's size: bilinear filtering finishes the reduction well.
            if (reduced.size() == size)
                painter.drawImage(target.pixels.topLeft(), reduced);
            else
                painter.drawImage(QRectF(target.pixels), reduced);
        } else {
            // Pixel formats no scan has (grey with alpha, 2- and 4-bit samples, cached pictures).
            image.drawInRect(painter, QRectF(target.pixels));
        }
    }
}

} // namespace

ScanView::ScanView(QWidget* parent) : View(parent)
{
    // Every exposed pixel is painted from the pictures; nothing behind needs drawing.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

ScanView::~ScanView() = default;

void ScanView::resizeToBed()
{
    const QSizeF frame = bedSize * PointsPerInch / double(xy_scale);
    resize(wholePixels(frame));
}

void ScanView::setScannerBedSizeForResolution(QSizeF inches, int dpi)
{
    bedSize = inches;
    currPreviewRes = dpi;
    resizeToBed();
    createImages();
    clearView();
}

void ScanView::createImages()
{
    realImageSize = bedSize * double(currPreviewRes);
    orgImage = pictureImage(whitePicture(wholePixels(realImageSize)), realImageSize);
    const QSizeF shown = bounds().size();
    const QSize pixels = wholePixels(shown);
    const bool held = qsizetype(pixels.width()) * pixels.height() <= MaximumDisplayPixels;
    displayImage = pictureImage(held ? whitePicture(pixels) : QImage(), shown);
}

void ScanView::setPreviewResolution(int dpi)
{
    if (dpi == currPreviewRes || !orgImage || !displayImage) {
        currPreviewRes = dpi;
        return;
    }
    currPreviewRes = dpi;
    createImages();
    clearView();
}

void ScanView::setScanImageToPoint(const std::shared_ptr<Image>& image, QPointF& point)
{
    if (!image) {
        AlertPanel::run(Bundle::localizedString(QStringLiteral("BUG")),
                        Bundle::localizedString(QStringLiteral("BUG")), QString());
        return;
    }
    image->setScalesWhenResized(true);
    const QSizeF size = image->size();
    const double toPreview = double(currPreviewRes) / PointsPerInch;
    const double scale = xy_scale;

    // Both pictures keep rows from the top, as the bed's coordinates count them.
    const QRectF inPreview(point * toPreview, size * toPreview);
    point /= scale;
    const QRectF inDisplay(point, size / scale);
    paintScan(*image, {{pictureOf(orgImage.get()), pixelRect(inPreview)},
                       {pictureOf(displayImage.get()), pixelRect(inDisplay)}});
    display();
}

void ScanView::clearView(QObject*)
{
    for (const Image* image : {orgImage.get(), displayImage.get()})
        if (QImage* picture = pictureOf(image))
            picture->fill(White);
    display();
}

void ScanView::setScaleFactor(float factor)
{
    if (!(factor > 0.0f) || !std::isfinite(factor))
        return;
    xy_scale = factor;
    resizeToBed();
    recacheImage();
    display();
    if (AppController* app = AppController::applicationDelegate())
        if (MainWindowController* controller = app->mainWindowController())
            controller->scaleFactorChanged();
}

void ScanView::recacheImage()
{
    const QImage* preview = pictureOf(orgImage.get());
    const QSizeF shown = bounds().size();
    const QSize pixels = wholePixels(shown);
    QImage picture;
    if (preview && !pixels.isEmpty() && qsizetype(pixels.width()) * pixels.height() <= MaximumDisplayPixels)
        picture = preview->size() == pixels
                      ? preview->copy()
                      : preview->scaled(pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    displayImage = pictureImage(std::move(picture), shown);
}

void ScanView::drawRect(QPainter& painter, const QRectF& rect)
{
    const QRect area = convertRectToWidget(rect).toAlignedRect() & this->rect();
    if (area.isEmpty())
        return;
    // The pictures keep rows from the top, as the widget does: drawn 1:1 in widget coordinates.
    painter.save();
    painter.resetTransform();
    QRegion uncovered(area);
    if (const QImage* shown = pictureOf(displayImage.get())) {
        const QRect covered = area & shown->rect();
        painter.drawImage(covered.topLeft(), *shown, covered);
        uncovered -= covered;
    } else if (const QImage* preview = pictureOf(orgImage.get()); preview && !bounds().isEmpty()) {
        // No display picture at this zoom: the exposed part, scaled from the preview picture.
        const double sx = preview->width() / double(width());
        const double sy = preview->height() / double(height());
        const QRectF source(area.x() * sx, area.y() * sy, area.width() * sx, area.height() * sy);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRectF(area), *preview, source);
        uncovered -= area;
    }
    for (const QRect& r : uncovered)
        painter.fillRect(r, Qt::white);
    painter.restore();
}
