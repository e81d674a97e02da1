// Time per megapixel of each stage of the image-file scanner, next to a memcpy of the same
// bytes. The stages run on the real bundle with its progress panel running (offscreen), so the
// per-row Stop poll and the progress updates are part of what is measured.
//
// "MP" is the seconds per megapixel of the stage's output (scaling, cutting) or input
// (conversion); the memcpy cases copy that many RGB pixels.

#include "app/foundation/BarController.h"
#include "app/scanner/GeneralScanController.h"
#include "platform/bundle/Bundle.h"
#include "platform/image/BitmapImageRep.h"
#include "platform/image/ColorSpaceNames.h"

#include <QApplication>
#include <QMetaObject>
#include <benchmark/benchmark.h>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr int rgbBytes = 3;
constexpr double pixelsPerMegapixel = 1.0e6;
// A4 in points, and its pixels at 150 and 600 dpi.
constexpr double a4WidthPoints = 595.2;
constexpr double a4HeightPoints = 841.92;
// At 72 points to the inch, 595.2 / 72 × 150 = 1240 and 841.92 / 72 × 150 = 1754. The 600 dpi
// figures are four times these, so both pages describe the same sheet.
constexpr int a4Width150 = 1240;
constexpr int a4Height150 = 1754;
constexpr int a4Width600 = 4960;
constexpr int a4Height600 = 7016;
constexpr int scanResolution = 150;

enum Mode { LineArt = 0, Grayscale = 1, Color = 2 };

// Shared by the cases that drive the scanner. main fills it before the first case runs and empties
// it while the QApplication still exists.
std::unique_ptr<GeneralScanController> g_controller;

// A page with some structure: a ramp across, bands down.
std::shared_ptr<BitmapImageRep> page(int width, int height)
{
    auto rep = BitmapImageRep::create(width, height, 8, 3, false, false, NSCalibratedRGBColorSpace);
    if (!rep)
        return nullptr;
    for (int y = 0; y < height; ++y) {
        // Rows are found through bytesPerRow, not width × 3, so padding at the end of a row would
        // do no harm.
        unsigned char* row = rep->bitmapData() + qsizetype(y) * rep->bytesPerRow();
        for (int x = 0; x < width; ++x) {
            // Red wraps every 256 columns. Green below holds each value for four rows and so wraps
            // every 1024 rows.
            row[rgbBytes * x] = static_cast<unsigned char>(x);
            row[rgbBytes * x + 1] = static_cast<unsigned char>(y >> 2);
            row[rgbBytes * x + 2] = static_cast<unsigned char>((x ^ y) & 0xFF);
        }
    }
    // The size in points gives the bitmap its resolution: 1240 pixels across 595.2 points is 150
    // dpi, and 4960 across the same width is 600 dpi.
    rep->setSize(QSizeF(a4WidthPoints, a4HeightPoints));
    return rep;
}

const std::shared_ptr<BitmapImageRep>& page150()
{
    static const std::shared_ptr<BitmapImageRep> rep = page(a4Width150, a4Height150);
    return rep;
}

const std::shared_ptr<BitmapImageRep>& page600()
{
    // Built on the first call and then kept, so a run filtered to other cases never allocates its
    // roughly 104 MB.
    static const std::shared_ptr<BitmapImageRep> rep = page(a4Width600, a4Height600);
    return rep;
}

// Calls a stage by its name through Qt's meta-object system, directly on this thread. If no method
// matches the name and argument type, result stays null, which the caller sees just as it sees a
// stage that returned null.
std::shared_ptr<BitmapImageRep> runStage(const char* stage, const std::shared_ptr<BitmapImageRep>& rep)
{
    std::shared_ptr<BitmapImageRep> result;
    QMetaObject::invokeMethod(g_controller.get(), stage, Qt::DirectConnection,
                              Q_RETURN_ARG(std::shared_ptr<BitmapImageRep>, result),
                              Q_ARG(std::shared_ptr<BitmapImageRep>, rep));
    return result;
}

void setUp(int mode)
{
    g_controller->setResolution(scanResolution);
    g_controller->setScanMode(mode);
    QRectF bed(QPointF(0, 0), g_controller->getMaxScanSize());
    g_controller->setScanWindowRect(bed);
    BarController* bar = g_controller->theBarController();
    bar->setTitle(QStringLiteral("Benchmark"));
    // The cases stop the bar when they finish, so it is normally started afresh here; a bar that
    // is already running is left alone.
    if (!bar->isRunning())
        bar->startBar();
}

void report(benchmark::State& state, qint64 pixels)
{
    // The library multiplies the value by the iterations, divides by the time and inverts the
    // result. For 2.17 MP, 10 iterations in 0.05 s make about 435 MP/s, shown as about 0.0023 s
    // per MP. No case asks for real time, so the time used is CPU time.
    state.counters["MP"] =
        benchmark::Counter(double(pixels) / pixelsPerMegapixel,
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The page comes as a function so that registering a case builds nothing. It is called before the
// timed loop, which keeps the drawing of the page out of the measurement.
void stage(benchmark::State& state, const char* name, const std::shared_ptr<BitmapImageRep>& (*source)(),
           int mode, bool countOutput)
{
    setUp(mode);
    const std::shared_ptr<BitmapImageRep>& input = source();
    qint64 pixels = 0;
    for (auto _ : state) {
        std::shared_ptr<BitmapImageRep> out = runStage(name, input);
        if (!out) {
            state.SkipWithError("the stage answered null");
            break;
        }
        pixels = countOutput ? qint64(out->pixelsWide()) * out->pixelsHigh()
                             : qint64(input->pixelsWide()) * input->pixelsHigh();
        benchmark::DoNotOptimize(out->bitmapData());
    }
    // A failed stage only breaks out of the loop, so the bar is stopped on that path too and the
    // next case can start it again.
    g_controller->theBarController()->stopBar();
    report(state, pixels);
}

void memcpyOf(benchmark::State& state, qint64 pixels)
{
    const std::size_t bytes = std::size_t(pixels) * rgbBytes;
    // Both buffers are filled before timing starts, so their memory is already mapped and the loop
    // measures the copy alone.
    std::vector<unsigned char> from(bytes, 0x5A);
    std::vector<unsigned char> to(bytes);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    report(state, pixels);
}

// What every stage pays besides its arithmetic: one Stop poll per row of the 150 dpi page, and a
// copy into a freshly allocated bitmap (the first touch of new pages).
void BM_StopPoll_Page150Rows(benchmark::State& state)
{
    setUp(Color);
    for (auto _ : state) {
        for (int y = 0; y < a4Height150; ++y)
            benchmark::DoNotOptimize(g_controller->userAbortedScan());
    }
    g_controller->theBarController()->stopBar();
    // Reported against the page's pixels, not the 1754 polls, so that the figure compares directly
    // with the per-megapixel cost of a stage.
    report(state, qint64(a4Width150) * a4Height150);
}

void BM_MemcpyIntoNewBitmap_Page150(benchmark::State& state)
{
    const std::shared_ptr<BitmapImageRep>& from = page150();
    for (auto _ : state) {
        auto to =
            BitmapImageRep::create(a4Width150, a4Height150, 8, 3, false, false, NSCalibratedRGBColorSpace);
        // One copy covers the whole bitmap because both were created with the same arguments and
        // so share the same row layout.
        std::memcpy(to->bitmapData(), from->bitmapData(), std::size_t(from->totalBytes()));
        benchmark::DoNotOptimize(to->bitmapData());
    }
    report(state, qint64(a4Width150) * a4Height150);
}

// The scaled 150 dpi page is 1240 × 1754; the cut bed at 150 dpi is 1275 × 2100.
constexpr qint64 page150Pixels = qint64(a4Width150) * a4Height150;
// 1275 / 150 = 8.5 inches by 2100 / 150 = 14 inches.
constexpr qint64 bed150Pixels = qint64(1275) * 2100;
constexpr qint64 page600Pixels = qint64(a4Width600) * a4Height600;

void BM_Memcpy_Page150(benchmark::State& s)
{
    memcpyOf(s, page150Pixels);
}
void BM_Memcpy_Bed150(benchmark::State& s)
{
    memcpyOf(s, bed150Pixels);
}
void BM_Memcpy_Page600(benchmark::State& s)
{
    memcpyOf(s, page600Pixels);
}

void BM_Scale_Page150_To150(benchmark::State& s)
{
    stage(s, "scaleToResolution", page150, Color, true);
}
void BM_Cut_Page150_Bed(benchmark::State& s)
{
    stage(s, "copyToRightSize", page150, Color, true);
}
void BM_Convert_Page150_Grey(benchmark::State& s)
{
    stage(s, "convertToRightFormat", page150, Grayscale, false);
}
void BM_Convert_Page150_LineArt(benchmark::State& s)
{
    stage(s, "convertToRightFormat", page150, LineArt, false);
}
void BM_Scale_Page600_To150(benchmark::State& s)
{
    // The input has sixteen times the pixels of the output (4960 / 1240 = 4 each way), yet MP
    // counts the output, so the figure carries the cost of reading the larger page.
    stage(s, "scaleToResolution", page600, Color, true);
}
void BM_Cut_Page600_Bed(benchmark::State& s)
{
    stage(s, "copyToRightSize", page600, Color, true);
}
void BM_Convert_Page600_Grey(benchmark::State& s)
{
    stage(s, "convertToRightFormat", page600, Grayscale, false);
}
void BM_Convert_Page600_LineArt(benchmark::State& s)
{
    stage(s, "convertToRightFormat", page600, LineArt, false);
}

BENCHMARK(BM_Memcpy_Page150)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Memcpy_Bed150)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemcpyIntoNewBitmap_Page150)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StopPoll_Page150Rows)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Scale_Page150_To150)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Cut_Page150_Bed)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Convert_Page150_Grey)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Convert_Page150_LineArt)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Memcpy_Page600)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Scale_Page600_To150)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Cut_Page600_Bed)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Convert_Page600_Grey)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Convert_Page600_LineArt)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // Must come before the QApplication, which picks its platform plugin when constructed. A value
    // already set by the user is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QString path =
        Bundle::mainBundle()->pathForResourceOfType(QStringLiteral("Mockimage"), QStringLiteral("bundle"));
    Bundle* bundle = path.isEmpty() ? nullptr : Bundle::bundleWithPath(path);
    if (!bundle)
        return 2;
    g_controller = bundle->createInstance<GeneralScanController>(QStringLiteral("DummyScanController"));
    if (!g_controller || !g_controller->initForTarget(42))
        return 2;

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Destroys the controller before app goes out of scope; left to static destruction, it would
    // outlive the QApplication.
    g_controller.reset();
    return 0;
}
