// Crash recovery's cost for an A4 page scanned at 600 dpi in 24-bit colour (4960 x 7016, about
// 100 MB).
//
//   recovery_bench [--benchmark_filter=...]
//
// Delivery: a scan handed to the output manager, which opens its window, with the recovery store
// watching (Arg 1) and without (Arg 0); ratio_to_without = the time with / without, measured in
// the same run. The copy is written on the store's own thread, so delivery should not change.
//
// KeepOnDisk: the store's background write of the page as an uncompressed TIFF, synced and
// renamed into place, against tiffcp -c none copying the same page from an uncompressed file
// (then synced, as ours is), and a memcpy of the page's bytes: ratio_tiffcp = ours / tiffcp,
// ratio_memcpy = ours / memcpy.

#include "app/shell/ImageRecovery.h"
#include "app/output/OutputControl.h"
#include "app/output/RepOutputControl.h"
#include "platform/image/BitmapImageRep.h"
#include "platform/image/ColorSpaceNames.h"
#include "platform/image/Image.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

constexpr int PageWidth = 4960;
constexpr int PageHeight = 7016;
constexpr int None = 1;

std::shared_ptr<BitmapImageRep> makePage()
{
    auto page = BitmapImageRep::create(PageWidth, PageHeight, 8, 3, false, false, NSCalibratedRGBColorSpace);
    page->setSize(QSizeF(PageWidth * 72.0 / 600, PageHeight * 72.0 / 600));
    uint32_t noise = 12345;
    unsigned char* data = page->bitmapData();
    for (qsizetype i = 0; i < page->totalBytes(); ++i) {
        noise = noise * 1664525u + 1013904223u;
        data[i] = static_cast<unsigned char>(((i / 3) % PageWidth) * 255 / PageWidth + (noise >> 29));
    }
    return page;
}

const std::shared_ptr<BitmapImageRep>& page()
{
    static const std::shared_ptr<BitmapImageRep> instance = makePage();
    return instance;
}

std::shared_ptr<Image> pageImage()
{
    auto image = std::make_shared<Image>();
    image->addRepresentation(page());
    return image;
}

QTemporaryDir& folder()
{
    static QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/pictorin-bench-XXXXXX"));
    return dir;
}

double seconds(std::chrono::steady_clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

bool syncFile(const QString& file)
{
    const int fd = ::open(QFile::encodeName(file).constData(), O_RDONLY | O_CLOEXEC);
    const bool synced = fd >= 0 && ::fsync(fd) == 0;
    if (fd >= 0)
        ::close(fd);
    return synced;
}

bool runTIFFCopy(const QString& in, const QString& out)
{
    const std::string input = QFile::encodeName(in).toStdString();
    const std::string output = QFile::encodeName(out).toStdString();
    std::vector<char*> argv = {const_cast<char*>("tiffcp"), const_cast<char*>("-c"), const_cast<char*>("none"),
                               const_cast<char*>(input.c_str()), const_cast<char*>(output.c_str()), nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, "/usr/bin/tiffcp", nullptr, nullptr, argv.data(), environ) != 0)
        return false;
    int status = 0;
    return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// One delivery: the window opens, then everything goes again (closed without asking).
double deliverOnce(bool withRecovery, ImageRecovery& recovery)
{
    RepOutputControl output;
    output.setShouldBecomeKey(false);
    if (withRecovery)
        output.setNewWindowObserver([&recovery](OutputControl* window) { recovery.watch(window); });
    const auto image = pageImage();
    const auto start = std::chrono::steady_clock::now();
    output.setNewImage(image);
    const double took = seconds(std::chrono::steady_clock::now() - start);
    // The copy is on the disk before the window goes, so that it is written, not skipped.
    recovery.waitForWriter();
    output.imageList().constFirst()->forcedCloseWindow();
    return took;
}

void Delivery(benchmark::State& state)
{
    const bool withRecovery = state.range(0) != 0;
    ImageRecovery recovery(folder().filePath(QStringLiteral("delivery")));
    double with = 0, without = 0;
    // The page is made, and the first window's set-up paid, before anything is timed.
    deliverOnce(false, recovery);
    deliverOnce(true, recovery);
    bool oursFirst = true;
    for (auto _ : state) {
        // Each goes first every other time: the second of a pair finds warmer caches.
        double ours = 0, other = 0;
        if (oursFirst) {
            ours = deliverOnce(withRecovery, recovery);
            other = deliverOnce(!withRecovery, recovery);
        } else {
            other = deliverOnce(!withRecovery, recovery);
            ours = deliverOnce(withRecovery, recovery);
        }
        oursFirst = !oursFirst;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        (withRecovery ? with : without) += ours;
        (withRecovery ? without : with) += other;
        state.SetIterationTime(ours);
    }
    state.counters["ratio_to_without"] = without > 0 ? with / without : 0;
}

void KeepOnDisk(benchmark::State& state)
{
    ImageRecovery recovery(folder().filePath(QStringLiteral("keep")));
    RepOutputControl output;
    output.setShouldBecomeKey(false);
    output.setNewWindowObserver([&recovery](OutputControl* window) { recovery.watch(window); });
    output.setNewImage(pageImage());
    OutputControl* window = output.imageList().constFirst();
    recovery.waitForWriter();

    const QString input = folder().filePath(QStringLiteral("page-none.tif"));
    page()->writeTIFFToFile(input, None, 0);
    const QString copy = folder().filePath(QStringLiteral("tiffcp.tif"));
    std::vector<unsigned char> target(size_t(page()->totalBytes()));

    double ours = 0, tiffcp = 0, memcpyTime = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        recovery.keep(window);
        recovery.waitForWriter();
        const double oursTime = seconds(std::chrono::steady_clock::now() - start);
        ours += oursTime;

        start = std::chrono::steady_clock::now();
        if (!runTIFFCopy(input, copy) || !syncFile(copy))
            state.SkipWithError("tiffcp failed");
        tiffcp += seconds(std::chrono::steady_clock::now() - start);

        start = std::chrono::steady_clock::now();
        std::memcpy(target.data(), page()->bitmapData(), target.size());
        benchmark::DoNotOptimize(target.data());
        memcpyTime += seconds(std::chrono::steady_clock::now() - start);
        state.SetIterationTime(oursTime);
    }
    state.counters["ratio_tiffcp"] = tiffcp > 0 ? ours / tiffcp : 0;
    state.counters["ratio_memcpy"] = memcpyTime > 0 ? ours / memcpyTime : 0;
    state.SetBytesProcessed(state.iterations() * page()->totalBytes());
    window->forcedCloseWindow();
}

} // namespace

BENCHMARK(Delivery)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(KeepOnDisk)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
