// The page tools on full pages.
//
// A quarter turn of an A4 page at 600 dpi (4960 x 7016 pixels):
//   RotateColour          meshed RGB (104 MB), on every core, into a fresh bitmap;
//   RotateColourOneCore   the same on one thread;
//   MemcpyColourFresh     a fresh block of the same size and one memcpy of the bytes into it;
//   MemcpyColourWarm      the same memcpy into a block already in memory;
//   VipsRotD90            `vips rot in.v out.v d90` in /dev/shm (skipped without vips);
//   VipsCopy              `vips copy` of the same files: vips's loading and writing alone;
//   RotateBilevel         the 1-bit page (4.3 MB), on every core;
//   RotateBilevelOneCore  the same on one thread;
//   RotateBilevelThreads/n  on n threads;
//   RotateBilevelAfterIdle  one turn after 5 ms of nothing, the helper threads asleep;
//   RotateBilevelKernel/k   on one thread with each block transpose the processor has
//                           (0 portable, 1 AVX2, 2 Galois field; skipped where missing);
//   TransformBilevel/…    its half turn and mirrors, on every core;
//   MemcpyBilevelFresh    a fresh block and one memcpy of its bytes.
//
// Straightening an A4 page of text at 300 dpi (2480 x 3508 pixels) drawn at 2.7 degrees:
//   MeasureSlant/grey|bw1   the measurement alone;
//   TurnStraight/grey|bw1   the turn by the angle found, which straightening ends with.
//
// Counters: maxrss_MB, the process's peak resident memory so far.

#include "app/filter/PageStraightener.h"
#include "app/filter/ParallelBands.h"
#include "app/filter/RotateFilter.h"
#include "platform/image/BitmapImageRep.h"
#include "platform/image/ColorSpaceNames.h"
#include "tests/pagetools/TextPage.h"

#include <QGuiApplication>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <thread>

namespace {

constexpr int A4Width600 = 4960;
constexpr int A4Height600 = 7016;
constexpr int A4Width300 = 2480;
constexpr int A4Height300 = 3508;
constexpr double TextSlant = 2.7;
constexpr double MiB = 1024.0 * 1024.0;

std::shared_ptr<BitmapImageRep> colourPage()
{
    static std::shared_ptr<BitmapImageRep> page = [] {
        auto rep = BitmapImageRep::create(A4Width600, A4Height600, 8, 3, false, false, NSCalibratedRGBColorSpace);
        unsigned char* data = rep->bitmapData();
        for (qsizetype i = 0; i < rep->totalBytes(); ++i)
            data[i] = static_cast<unsigned char>(i * 31 + (i >> 13));
        return rep;
    }();
    return page;
}

std::shared_ptr<BitmapImageRep> bilevelPage()
{
    static std::shared_ptr<BitmapImageRep> page = [] {
        auto rep = BitmapImageRep::create(A4Width600, A4Height600, 1, 1, false, false, NSCalibratedBlackColorSpace);
        unsigned char* data = rep->bitmapData();
        for (qsizetype i = 0; i < rep->totalBytes(); ++i)
            data[i] = static_cast<unsigned char>((i * 131) ^ (i >> 9));
        return rep;
    }();
    return page;
}

std::shared_ptr<BitmapImageRep> textPage300(const char* format)
{
    static std::shared_ptr<BitmapImageRep> grey =
        textPage(QStringLiteral("grey8"), A4Width300, A4Height300, TextSlant);
    static std::shared_ptr<BitmapImageRep> bilevel =
        textPage(QStringLiteral("bw1"), A4Width300, A4Height300, TextSlant);
    return std::strcmp(format, "bw1") == 0 ? bilevel : grey;
}

void reportMemory(benchmark::State& state)
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["maxrss_MB"] = double(usage.ru_maxrss) * 1024.0 / MiB;
}

void runRotate(benchmark::State& state, const std::shared_ptr<BitmapImageRep>& source, int threads)
{
    ParallelBands::setThreadCount(threads);
    for (auto _ : state) {
        auto turned = RotateFilter::transformRep(source.get(), RotateFilter::RotateRight);
        benchmark::DoNotOptimize(turned->bitmapData());
    }
    ParallelBands::setThreadCount(0);
    state.SetBytesProcessed(state.iterations() * source->totalBytes());
    state.counters["threads"] = threads ? threads : ParallelBands::threadCount();
    reportMemory(state);
}

// The half turn and the mirrors of the 1-bit page, on every core.
void BM_TransformBilevel(benchmark::State& state, RotateFilter::Transform transform)
{
    const auto page = bilevelPage();
    for (auto _ : state) {
        auto done = RotateFilter::transformRep(page.get(), transform);
        benchmark::DoNotOptimize(done->bitmapData());
    }
    state.SetBytesProcessed(state.iterations() * page->totalBytes());
}

void runMemcpyFresh(benchmark::State& state, const std::shared_ptr<BitmapImageRep>& source)
{
    const size_t bytes = size_t(source->totalBytes());
    for (auto _ : state) {
        auto* copy = static_cast<unsigned char*>(std::calloc(bytes, 1));
        std::memcpy(copy, source->bitmapData(), bytes);
        benchmark::DoNotOptimize(copy);
        std::free(copy);
    }
    state.SetBytesProcessed(state.iterations() * qint64(bytes));
}

void BM_RotateColour(benchmark::State& state)
{
    runRotate(state, colourPage(), 0);
}

void BM_RotateColourOneCore(benchmark::State& state)
{
    runRotate(state, colourPage(), 1);
}

void BM_MemcpyColourFresh(benchmark::State& state)
{
    runMemcpyFresh(state, colourPage());
}

void BM_MemcpyColourWarm(benchmark::State& state)
{
    auto source = colourPage();
    const size_t bytes = size_t(source->totalBytes());
    std::unique_ptr<unsigned char[]> copy(new unsigned char[bytes]);
    std::memset(copy.get(), 0, bytes);
    for (auto _ : state) {
        std::memcpy(copy.get(), source->bitmapData(), bytes);
        benchmark::DoNotOptimize(copy.get());
    }
    state.SetBytesProcessed(state.iterations() * qint64(bytes));
}

void BM_RotateBilevel(benchmark::State& state)
{
    runRotate(state, bilevelPage(), 0);
}

void BM_RotateBilevelOneCore(benchmark::State& state)
{
    runRotate(state, bilevelPage(), 1);
}

// The same on 2, 4 and 8 threads: how the turn scales with the cores.
void BM_RotateBilevelThreads(benchmark::State& state)
{
    runRotate(state, bilevelPage(), int(state.range(0)));
}
// A single turn after the program sat idle: the helper threads are asleep and must be woken.
void BM_RotateBilevelAfterIdle(benchmark::State& state)
{
    const auto page = bilevelPage();
    for (auto _ : state) {
        state.PauseTiming();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        state.ResumeTiming();
        auto turned = RotateFilter::transformRep(page.get(), RotateFilter::RotateRight);
        benchmark::DoNotOptimize(turned->bitmapData());
    }
    state.SetBytesProcessed(state.iterations() * page->totalBytes());
}
// One core, with each block transpose the processor has (0 portable, 1 AVX2, 2 Galois field).
void BM_RotateBilevelKernel(benchmark::State& state)
{
    const auto kernel = static_cast<RotateFilter::BitKernel>(state.range(0));
    const std::vector<RotateFilter::BitKernel> kernels = RotateFilter::availableBitKernels();
    if (std::find(kernels.begin(), kernels.end(), kernel) == kernels.end()) {
        state.SkipWithError("this processor lacks the kernel");
        return;
    }
    const RotateFilter::BitKernel before = RotateFilter::bitKernel();
    RotateFilter::setBitKernel(kernel);
    runRotate(state, bilevelPage(), 1);
    RotateFilter::setBitKernel(before);
}
void BM_MemcpyBilevelFresh(benchmark::State& state)
{
    runMemcpyFresh(state, bilevelPage());
}

void BM_MeasureSlant(benchmark::State& state, const char* format)
{
    auto page = textPage300(format);
    std::optional<double> slant;
    for (auto _ : state) {
        PageStraightener straightener;
        slant = straightener.measureSlant(page.get());
        benchmark::DoNotOptimize(slant);
    }
    state.counters["slant_deg"] = slant.value_or(-99);
}

void BM_TurnStraight(benchmark::State& state, const char* format)
{
    auto page = textPage300(format);
    for (auto _ : state) {
        PageStraightener straightener;
        auto straight = straightener.rotateRep(page.get(), -TextSlant);
        benchmark::DoNotOptimize(straight->bitmapData());
    }
    state.SetBytesProcessed(state.iterations() * page->totalBytes());
}

bool haveVips()
{
    static const bool have = std::system("command -v vips >/dev/null 2>&1") == 0;
    return have;
}

std::string workFolder()
{
    return std::system("test -d /dev/shm") == 0 ? "/dev/shm" : "/tmp";
}

std::string inFile()
{
    return workFolder() + "/pictorin-pagetools-bench-in.v";
}

std::string outFile()
{
    return workFolder() + "/pictorin-pagetools-bench-out.v";
}

bool prepareVips()
{
    static const bool ready = [] {
        const std::string raw = workFolder() + "/pictorin-pagetools-bench-in.raw";
        auto source = colourPage();
        if (FILE* f = std::fopen(raw.c_str(), "wb")) {
            const size_t written = std::fwrite(source->bitmapData(), 1, size_t(source->totalBytes()), f);
            std::fclose(f);
            if (written != size_t(source->totalBytes()))
                return false;
        } else {
            return false;
        }
        const std::string load = "vips rawload " + raw + " " + inFile() + " " + std::to_string(A4Width600) + " " +
                                 std::to_string(A4Height600) + " 3";
        const bool ok = std::system(load.c_str()) == 0;
        std::remove(raw.c_str());
        return ok;
    }();
    return ready;
}

void runVips(benchmark::State& state, const std::string& command)
{
    if (!haveVips() || !prepareVips()) {
        state.SkipWithError("vips is not installed (Debian package libvips-tools)");
        return;
    }
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const int rc = std::system(command.c_str());
        const auto end = std::chrono::steady_clock::now();
        if (rc != 0) {
            state.SkipWithError("vips failed");
            return;
        }
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    }
    state.SetBytesProcessed(state.iterations() * colourPage()->totalBytes());
}

void BM_VipsRotD90(benchmark::State& state)
{
    runVips(state, "vips rot " + inFile() + " " + outFile() + " d90");
}

void BM_VipsCopy(benchmark::State& state)
{
    runVips(state, "vips copy " + inFile() + " " + outFile());
}

} // namespace

BENCHMARK(BM_RotateColour)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_RotateColourOneCore)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_MemcpyColourFresh)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_MemcpyColourWarm)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_VipsRotD90)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK(BM_VipsCopy)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK(BM_RotateBilevel)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_RotateBilevelOneCore)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_RotateBilevelThreads)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5);
BENCHMARK(BM_RotateBilevelAfterIdle)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(200);
BENCHMARK(BM_RotateBilevelKernel)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5);
BENCHMARK_CAPTURE(BM_TransformBilevel, rotate180, RotateFilter::Rotate180)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5);
BENCHMARK_CAPTURE(BM_TransformBilevel, flipHorizontal, RotateFilter::FlipHorizontal)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5);
BENCHMARK_CAPTURE(BM_TransformBilevel, flipVertical, RotateFilter::FlipVertical)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5);
BENCHMARK(BM_MemcpyBilevelFresh)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK_CAPTURE(BM_MeasureSlant, grey, "grey8")->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK_CAPTURE(BM_TurnStraight, grey, "grey8")->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK_CAPTURE(BM_MeasureSlant, bw1, "bw1")->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK_CAPTURE(BM_TurnStraight, bw1, "bw1")->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);

int main(int argc, char** argv)
{
    // The text pages are drawn with Qt's fonts.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::remove(inFile().c_str());
    std::remove(outFile().c_str());
    return 0;
}
