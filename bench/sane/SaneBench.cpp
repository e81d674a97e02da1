// An A4 colour scan at 300 dpi from SANE's test backend (its colour pattern) through the bridge:
// the controller, the reader thread and the progress panel (offscreen). Beside it, in the same run:
// scanimage with the same device and settings writing PNM to /dev/null (the tool a user would
// pick instead; its time includes starting the process and opening the device), and a memcpy of
// the image's bytes into fresh memory. The summary gives the ratios and the peak memory of one
// scan against the image.

#include "drivers/sane/SaneReader.h"
#include "drivers/sane/SaneScanController.h"
#include "platform/image/BitmapImageRep.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

// The test backend's bed is 200 × 200 mm, smaller than A4: the whole bed at 375 dpi holds the
// bytes of an A4 page at 300 dpi (26.1 MB in colour).
constexpr int resolution = 375;
constexpr double a4WidthMM = 200.0;
constexpr double a4HeightMM = 200.0;
constexpr double mmPerInch = 25.4;
constexpr double bytesPerMiB = 1024.0 * 1024.0;
constexpr qint64 bytesPerKiB = 1024;

QTemporaryDir* g_config = nullptr;
std::unique_ptr<SaneScanController> g_scanner;
qint64 g_imageBytes = 0;
double g_bridgeSeconds = 0;
double g_scanimageSeconds = 0;
double g_memcpySeconds = 0;
double g_readerSeconds = 0;

bool setOption(const char* name, const QVariant& value)
{
    for (int i = 1; i < g_scanner->optionCount(); ++i) {
        const SANE_Option_Descriptor* d = g_scanner->descriptor(i);
        if (d && d->name && qstrcmp(d->name, name) == 0)
            return g_scanner->setOptionValue(i, value) >= 0;
    }
    return false;
}

bool openScanner()
{
    g_scanner = std::make_unique<SaneScanController>();
    if (!g_scanner->initForDevice(QStringLiteral("test:0")))
        return false;
    g_scanner->setScanMode(int(g_scanner->scanModeNames().indexOf(QStringLiteral("Color"))));
    g_scanner->setResolution(resolution);
    QRectF area(0.0, 0.0, a4WidthMM / mmPerInch, a4HeightMM / mmPerInch);
    g_scanner->setScanWindowRect(area);
    return setOption("test-picture", QStringLiteral("Color pattern"));
}

void BM_BridgeScan(benchmark::State& state)
{
    for (auto _ : state) {
        std::shared_ptr<BitmapImageRep> page = g_scanner->scan();
        if (!page) {
            state.SkipWithError("the scan failed");
            return;
        }
        g_imageBytes = page->bytesPerPlane();
        benchmark::DoNotOptimize(page->bitmapData());
    }
    state.SetBytesProcessed(state.iterations() * g_imageBytes);
}

// The reader alone, without the controller's settings and the progress panel.
void BM_ReaderOnly(benchmark::State& state)
{
    g_scanner->setParameter();
    for (auto _ : state) {
        SaneReader reader(g_scanner->device(), true);
        reader.start();
        while (!reader.waitFor(15)) {
        }
        SaneReader::Result result = reader.finish();
        benchmark::DoNotOptimize(result.page.get());
    }
    state.SetBytesProcessed(state.iterations() * g_imageBytes);
}

void BM_Scanimage(benchmark::State& state)
{
    const std::string dpi = std::to_string(resolution);
    const std::string width = std::to_string(int(a4WidthMM));
    const std::string height = std::to_string(int(a4HeightMM));
    std::vector<std::string> words{"scanimage", "-d", "test:0", "--mode", "Color", "--resolution", dpi,
                                   "-l", "0", "-t", "0", "-x", width, "-y", height,
                                   "--test-picture", "Color pattern", "--format=pnm"};
    std::vector<char*> argv;
    for (std::string& w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    for (auto _ : state) {
        // Spawned and waited for directly: the picture goes to /dev/null, as fast as it can.
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        pid_t pid = 0;
        const int spawned = posix_spawnp(&pid, "scanimage", &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        int status = 0;
        if (spawned != 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("scanimage failed (is sane-utils installed?)");
            return;
        }
    }
    state.SetBytesProcessed(state.iterations() * g_imageBytes);
}

void BM_Memcpy(benchmark::State& state)
{
    std::vector<unsigned char> source(std::size_t(g_imageBytes), 0x5A);
    for (auto _ : state) {
        // Fresh memory each time, as a scan's page is.
        std::unique_ptr<unsigned char[]> target(new unsigned char[std::size_t(g_imageBytes)]);
        std::memcpy(target.get(), source.data(), source.size());
        benchmark::DoNotOptimize(target.get());
    }
    state.SetBytesProcessed(state.iterations() * g_imageBytes);
}

qint64 statusBytes(const char* key)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(key))
            return line.mid(qsizetype(std::strlen(key))).trimmed().split(' ').value(0).toLongLong() * bytesPerKiB;
    }
    return -1;
}

void reportMemory()
{
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    if (!refs.open(QIODevice::WriteOnly) || refs.write("5") != 1) {
        std::printf("memory: the peak resident size cannot be reset here\n");
        return;
    }
    refs.close();
    const qint64 before = statusBytes("VmRSS:");
    std::shared_ptr<BitmapImageRep> page = g_scanner->scan();
    const qint64 peak = statusBytes("VmHWM:");
    if (!page)
        return;
    g_imageBytes = page->bytesPerPlane();
    std::printf("image %d x %d, %.1f MiB; one scan: peak +%.1f MiB = %.3f x the image\n", page->pixelsWide(),
                page->pixelsHigh(), g_imageBytes / bytesPerMiB, (peak - before) / bytesPerMiB,
                double(peak - before) / double(g_imageBytes));
}

struct Collector : benchmark::ConsoleReporter {
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            // The median of the repetitions: the machine is shared, single runs wander.
            if (run.run_type != Run::RT_Aggregate || run.aggregate_name != "median" || run.iterations == 0)
                continue;
            const double seconds = run.real_accumulated_time / double(run.iterations);
            const std::string name = run.benchmark_name();
            if (name.rfind("BM_BridgeScan", 0) == 0)
                g_bridgeSeconds = seconds;
            else if (name.rfind("BM_Scanimage", 0) == 0)
                g_scanimageSeconds = seconds;
            else if (name.rfind("BM_ReaderOnly", 0) == 0)
                g_readerSeconds = seconds;
            else if (name.rfind("BM_Memcpy", 0) == 0)
                g_memcpySeconds = seconds;
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

} // namespace

BENCHMARK(BM_BridgeScan)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5)->Repetitions(7)->ReportAggregatesOnly(true);
BENCHMARK(BM_ReaderOnly)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5)->Repetitions(7)->ReportAggregatesOnly(true);
BENCHMARK(BM_Scanimage)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5)->Repetitions(7)->ReportAggregatesOnly(true);
BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5)->Repetitions(7)->ReportAggregatesOnly(true);

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The test backend alone, for this process and the scanimage it starts.
    QTemporaryDir config;
    g_config = &config;
    QFile dll(config.filePath(QStringLiteral("dll.conf")));
    QFile test(config.filePath(QStringLiteral("test.conf")));
    if (!config.isValid() || !dll.open(QIODevice::WriteOnly) || dll.write("test\n") != 5 ||
        !test.open(QIODevice::WriteOnly) || test.write("number_of_devices 1\n") <= 0)
        return 2;
    dll.close();
    test.close();
    qputenv("SANE_CONFIG_DIR", config.path().toLocal8Bit());
    QApplication app(argc, argv);
    if (!openScanner()) {
        std::fprintf(stderr, "the test backend's device cannot be opened\n");
        return 2;
    }
    // Memory first, while nothing else has raised the heap; after one small scan, so that the
    // progress panel's first showing (widgets, fonts) is not counted as the scan's.
    {
        QRectF small(0.0, 0.0, 0.5, 0.5), area;
        area = g_scanner->scanWindowRect();
        g_scanner->setScanWindowRect(small);
        g_scanner->scan();
        g_scanner->setScanWindowRect(area);
    }
    reportMemory();

    benchmark::Initialize(&argc, argv);
    Collector reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    g_scanner.reset();

    if (g_bridgeSeconds > 0 && g_scanimageSeconds > 0 && g_memcpySeconds > 0)
        std::printf("medians: bridge scan %.4f s = %.3f x scanimage %.4f s; = %.1f x memcpy of the image "
                    "%.4f s; the reader alone %.4f s\n",
                    g_bridgeSeconds, g_bridgeSeconds / g_scanimageSeconds, g_scanimageSeconds,
                    g_bridgeSeconds / g_memcpySeconds, g_memcpySeconds, g_readerSeconds);
    return 0;
}
