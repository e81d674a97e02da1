// Image window drawing at scan sizes, offscreen, in a window whose viewport is 800 x 600:
// - opening a 20-page A4 300 dpi grey TIFF (2480 x 3508 per page, written here first);
// - paging through it: each frame shows the next page (renders the cache, then draws);
// - zoom redraw of an A4 600 dpi colour page (4960 x 7016 RGB, 104 MB): each frame switches
//   between two zooms a per cent apart around 25 % and 400 %, so every frame renders anew;
// - scrolling at 400 %: each frame scrolls 40 units (mostly copies out of the cache).
//
// Counters: cache_MB is the cache's memory after the last frame, maxrss_MB the process's peak so far.

#include "app/output/RepOutputScrollView.h"
#include "app/output/RepView.h"
#include "app/output/RepWindow.h"
#include "platform/image/BitmapImageRep.h"
#include "platform/image/ColorSpaceNames.h"
#include "platform/image/Image.h"

#include <QApplication>
#include <QFrame>
#include <QScrollBar>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <memory>
#include <sys/resource.h>

namespace {

constexpr int PageCount = 20;
constexpr int A4Width300 = 2480, A4Height300 = 3508;
constexpr int A4Width600 = 4960, A4Height600 = 7016;
constexpr qreal A4WidthPoints = 595.3, A4HeightPoints = 841.9;
constexpr int ViewportWidth = 800, ViewportHeight = 600;
constexpr int ScrollStep = 40;
constexpr double MiB = 1024.0 * 1024.0;

double maxRssMB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) * 1024.0 / MiB; // ru_maxrss is in KiB
}

// A page with something on every row, so nothing compresses away or stays in zero pages.
std::shared_ptr<BitmapImageRep> makePage(int width, int height, int samples, int seed)
{
    auto rep = BitmapImageRep::create(width, height, 8, samples, false, false,
                                      samples == 3 ? NSCalibratedRGBColorSpace : NSCalibratedWhiteColorSpace);
    for (int y = 0; y < height; ++y) {
        unsigned char* row = rep->bitmapData() + qsizetype(y) * rep->bytesPerRow();
        for (int x = 0; x < width * samples; ++x)
            row[x] = static_cast<unsigned char>((x ^ y) + seed);
    }
    rep->setSize(QSizeF(A4WidthPoints, A4HeightPoints));
    return rep;
}

const QString& twentyPageTIFF()
{
    static QTemporaryDir dir;
    static QString path;
    if (path.isEmpty()) {
        QList<std::shared_ptr<BitmapImageRep>> pages;
        for (int i = 0; i < PageCount; ++i)
            pages.append(makePage(A4Width300, A4Height300, 1, i));
        path = dir.filePath("twenty.tiff");
        if (!BitmapImageRep::writeTIFFOfImageRepsInArrayToFile(pages, path,
                                                               BitmapImageRep::TIFFCompressionNone, 0))
            path.clear();
    }
    return path;
}

// An image window as its controller builds it, shown offscreen.
struct Window {
    explicit Window(const std::shared_ptr<Image>& image)
    {
        scrollView = new RepOutputScrollView;
        scrollView->setFrameShape(QFrame::NoFrame);
        window.setCentralWidget(scrollView);
        view = new RepView;
        scrollView->setDocumentView(view);
        view->setTheImage(image);
        scrollView->tile();
        window.resize(ViewportWidth + 40, ViewportHeight + 40);
        window.show();
        QApplication::processEvents();
        window.resize(window.size() + QSize(ViewportWidth, ViewportHeight) - scrollView->viewport()->size());
        QApplication::processEvents();
    }

    RepWindow window;
    RepOutputScrollView* scrollView = nullptr;
    RepView* view = nullptr;
};

void report(benchmark::State& state, const RepView& view)
{
    state.counters["cache_MB"] = double(view.cacheBytes()) / MiB;
    state.counters["maxrss_MB"] = maxRssMB();
}

void BM_OpenTwentyPageTIFF(benchmark::State& state)
{
    const QString& path = twentyPageTIFF();
    if (path.isEmpty()) {
        state.SkipWithError("could not write the TIFF");
        return;
    }
    for (auto _ : state) {
        std::unique_ptr<Image> image = Image::imageWithContentsOfFile(path);
        if (!image || image->pageCount() != PageCount) {
            state.SkipWithError("could not read the TIFF");
            return;
        }
        benchmark::DoNotOptimize(image.get());
    }
    state.counters["maxrss_MB"] = maxRssMB();
}
BENCHMARK(BM_OpenTwentyPageTIFF)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_PageThrough(benchmark::State& state)
{
    std::shared_ptr<Image> image = Image::imageWithContentsOfFile(twentyPageTIFF());
    if (!image) {
        state.SkipWithError("could not read the TIFF");
        return;
    }
    Window window(image);
    int page = 0;
    for (auto _ : state) {
        page = (page + 1) % PageCount;
        window.view->setRepNr(page);
        window.view->repaint();
    }
    report(state, *window.view);
}
BENCHMARK(BM_PageThrough)->Unit(benchmark::kMillisecond);

std::shared_ptr<Image> a4At600()
{
    static std::shared_ptr<Image> image;
    if (!image) {
        image = std::make_shared<Image>();
        image->addRepresentation(makePage(A4Width600, A4Height600, 3, 0));
    }
    return image;
}

void BM_ZoomRedraw(benchmark::State& state)
{
    Window window(a4At600());
    const float factor = float(state.range(0)) / 100.0f;
    const float other = float(state.range(0) - 1) / 100.0f;
    bool flip = false;
    for (auto _ : state) {
        flip = !flip;
        window.view->scale(flip ? other : factor);
        window.view->repaint();
    }
    report(state, *window.view);
}
BENCHMARK(BM_ZoomRedraw)->Arg(25)->Arg(100)->Arg(400)->Unit(benchmark::kMillisecond);

void BM_ScrollAt400(benchmark::State& state)
{
    Window window(a4At600());
    window.view->scale(4.0f);
    QScrollBar* bar = window.scrollView->verticalScrollBar();
    int step = ScrollStep;
    for (auto _ : state) {
        if (bar->value() + step > bar->maximum() || bar->value() + step < 0)
            step = -step;
        bar->setValue(bar->value() + step);
        window.view->repaint();
    }
    report(state, *window.view);
}
BENCHMARK(BM_ScrollAt400)->Unit(benchmark::kMillisecond);

} // namespace
