// The preview of an A4 bed at 100 dpi (827 × 1169 preview pixels) in a window whose visible
// preview area is about 1000 × 800 units:
//
//   preview_bench [--benchmark_filter=...]
//
// - BM_RedrawVisiblePreview/<zoom %>: one full redraw of the visible area (synchronous repaint).
// - BM_DrawVisibleArea_*: the two ways a 400 % redraw could be made, on their own: copying the
//   exposed part of a held display picture, or scaling it from the preview picture each time.
// - BM_PaintScanIntoPreview/<format>/<zoom %>: a 600 dpi A4 scan (4960 × 7016) painted into both
//   pictures (setScanImage:toPoint: with its redisplay).
// - BM_Zoom/<zoom %>: rebuilding the display picture for a new scale factor.
// - BM_MemcpyScanBytes: a copy of the 600 dpi colour scan's bytes into reused memory, the floor
//   under any pass over the scan.

#include "app/mainwindow/PreviewScrollView.h"
#include "app/mainwindow/ScanView.h"
#include "platform/image/BitmapImageRep.h"
#include "platform/image/ColorSpaceNames.h"
#include "platform/image/Image.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstring>
#include <memory>

namespace {

const QSizeF A4Bed(8.27, 11.69);
constexpr int PreviewDpi = 100;
constexpr int ScanDpi = 600;
constexpr int ScanWidth = 4960;  // 8.27 in at 600 dpi
constexpr int ScanHeight = 7016; // 11.69 in at 600 dpi
const QSize Visible(1000, 800);

enum Format { MeshedRGB, PlanarRGB, LineArt };

// A photograph-like page: smooth gradients with a little noise, flat bands of text colour.
std::shared_ptr<BitmapImageRep> makeScan(Format format)
{
    const bool mono = format == LineArt;
    auto bitmap =
        BitmapImageRep::create(ScanWidth, ScanHeight, mono ? 1 : 8, mono ? 1 : 3, false, format == PlanarRGB,
                               mono ? NSCalibratedBlackColorSpace : NSCalibratedRGBColorSpace);
    if (!bitmap)
        return nullptr;
    bitmap->setSize(QSizeF(ScanWidth * 72.0 / ScanDpi, ScanHeight * 72.0 / ScanDpi));
    uint32_t noise = 12345;
    const qsizetype plane = bitmap->bytesPerPlane();
    for (int y = 0; y < ScanHeight; ++y) {
        unsigned char* row = bitmap->bitmapData() + qsizetype(y) * bitmap->bytesPerRow();
        for (int x = 0; x < ScanWidth; ++x) {
            noise = noise * 1664525u + 1013904223u;
            const int n = int(noise >> 28) - 8;
            const unsigned char r = static_cast<unsigned char>(std::clamp(x * 255 / ScanWidth + n, 0, 255));
            const unsigned char g = static_cast<unsigned char>(std::clamp(y * 255 / ScanHeight + n, 0, 255));
            const unsigned char b = static_cast<unsigned char>((x + y) / 64 % 2 ? 200 : 60);
            if (format == MeshedRGB) {
                row[3 * x] = r, row[3 * x + 1] = g, row[3 * x + 2] = b;
            } else if (format == PlanarRGB) {
                row[x] = r, row[x + plane] = g, row[x + 2 * plane] = b;
            } else if ((x ^ y) & 4 || r < 100) {
                row[x / 8] |= static_cast<unsigned char>(0x80 >> (x % 8));
            }
        }
    }
    return bitmap;
}

std::shared_ptr<Image> scanImage(Format format)
{
    static std::shared_ptr<Image> images[3];
    if (!images[format]) {
        auto bitmap = makeScan(format);
        if (!bitmap)
            return nullptr;
        images[format] = std::make_shared<Image>(bitmap->size());
        images[format]->addRepresentation(bitmap);
    }
    return images[format];
}

// A shown scroll view whose visible preview area is Visible, holding an A4 preview at the zoom.
struct Window {
    PreviewScrollView scroll;
    ScanView* view = nullptr;

    explicit Window(int zoomPercent)
    {
        scroll.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        scroll.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        scroll.resize(Visible);
        const QSizeF now = scroll.visibleContentSize();
        scroll.resize(Visible * 2 - now.toSize());
        scroll.show();
        QApplication::processEvents();
        view = new ScanView;
        view->setScannerBedSizeForResolution(A4Bed, PreviewDpi);
        scroll.setDocumentView(view);
        view->setScaleFactor(100.0f / float(zoomPercent));
        QApplication::processEvents();
        // From the middle of the bed, so the whole visible area shows the preview.
        scroll.horizontalScrollBar()->setValue(scroll.horizontalScrollBar()->maximum() / 2);
        scroll.verticalScrollBar()->setValue(scroll.verticalScrollBar()->maximum() / 2);
        QApplication::processEvents();
    }

    // The visible part of the preview, in widget coordinates.
    QRect visibleArea() const { return view->visibleRegion().boundingRect(); }
};

void BM_RedrawVisiblePreview(benchmark::State& state)
{
    Window window(int(state.range(0)));
    QPointF origin(0, 0);
    window.view->setScanImageToPoint(scanImage(MeshedRGB), origin);
    const QRect area = window.visibleArea();
    for (auto _ : state)
        window.view->repaint(area);
    state.counters["width"] = area.width();
    state.counters["height"] = area.height();
}
BENCHMARK(BM_RedrawVisiblePreview)->Arg(100)->Arg(400)->Unit(benchmark::kMillisecond);

// The preview picture and, at 400 %, the display picture held at the view's size.
struct Pictures {
    QImage preview{QSize(827, 1169), QImage::Format_RGB32};
    QImage display;
    QImage target{Visible, QImage::Format_ARGB32_Premultiplied};
    QRect area;
    Pictures()
    {
        preview.fill(Qt::white);
        QPainter painter(&preview);
        painter.fillRect(QRect(0, 0, 413, 584), Qt::red);
        painter.fillRect(QRect(413, 584, 414, 585), Qt::blue);
        painter.end();
        display = preview.scaled(QSize(2381, 3367), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        area = QRect(QPoint(700, 1300), Visible);
    }
};

void BM_DrawVisibleArea_HeldDisplayPicture(benchmark::State& state)
{
    Pictures p;
    for (auto _ : state) {
        QPainter painter(&p.target);
        painter.drawImage(QPoint(0, 0), p.display, p.area);
    }
}
BENCHMARK(BM_DrawVisibleArea_HeldDisplayPicture)->Unit(benchmark::kMillisecond);

void BM_DrawVisibleArea_ScaledFromPreview(benchmark::State& state)
{
    Pictures p;
    const double sx = p.preview.width() / double(p.display.width());
    const double sy = p.preview.height() / double(p.display.height());
    const QRectF source(p.area.x() * sx, p.area.y() * sy, p.area.width() * sx, p.area.height() * sy);
    const bool smooth = state.range(0) != 0;
    for (auto _ : state) {
        QPainter painter(&p.target);
        painter.setRenderHint(QPainter::SmoothPixmapTransform, smooth);
        painter.drawImage(QRectF(QPointF(0, 0), QSizeF(Visible)), p.preview, source);
    }
}
BENCHMARK(BM_DrawVisibleArea_ScaledFromPreview)
    ->ArgName("smooth")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond);

void BM_PaintScanIntoPreview(benchmark::State& state)
{
    const auto format = Format(state.range(0));
    const std::shared_ptr<Image> scan = scanImage(format);
    if (!scan) {
        state.SkipWithError("no memory for the scan");
        return;
    }
    Window window(int(state.range(1)));
    for (auto _ : state) {
        QPointF origin(0, 0);
        window.view->setScanImageToPoint(scan, origin);
    }
}
BENCHMARK(BM_PaintScanIntoPreview)
    ->ArgNames({"format", "zoom"})
    ->Args({MeshedRGB, 100})
    ->Args({MeshedRGB, 400})
    ->Args({PlanarRGB, 100})
    ->Args({LineArt, 100})
    ->Unit(benchmark::kMillisecond);

void BM_MemcpyScanBytes(benchmark::State& state)
{
    const std::shared_ptr<Image> scan = scanImage(MeshedRGB);
    const auto bitmap =
        scan ? std::dynamic_pointer_cast<BitmapImageRep>(scan->representations().first()) : nullptr;
    if (!bitmap) {
        state.SkipWithError("no memory for the scan");
        return;
    }
    const size_t bytes = size_t(bitmap->totalBytes());
    std::unique_ptr<unsigned char[]> target(new unsigned char[bytes]);
    std::memset(target.get(), 0, bytes);
    for (auto _ : state) {
        std::memcpy(target.get(), bitmap->bitmapData(), bytes);
        benchmark::DoNotOptimize(target.get());
    }
    state.SetBytesProcessed(qint64(state.iterations()) * qint64(bytes));
}
BENCHMARK(BM_MemcpyScanBytes)->Unit(benchmark::kMillisecond);

void BM_Zoom(benchmark::State& state)
{
    Window window(100);
    QPointF origin(0, 0);
    window.view->setScanImageToPoint(scanImage(MeshedRGB), origin);
    const float factor = 100.0f / float(state.range(0));
    for (auto _ : state) {
        window.view->setScaleFactor(factor);
        state.PauseTiming();
        window.view->setScaleFactor(1.5f);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_Zoom)->Arg(100)->Arg(400)->Unit(benchmark::kMillisecond);

} // namespace
