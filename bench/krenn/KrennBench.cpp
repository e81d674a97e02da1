// A full A4 colour scan at 600 dpi on the emulated one-pass scanner, through the real
// Krenn.bundle, the ASPI service and the emulated bus, with the progress panel running
// (offscreen). Next to it the emulator's own share: the same rows made by the emulated scan job
// alone, read into one reused buffer. The summary gives driver + transport = scan - emulator and
// the peak memory of one scan against the image and the bed picture the emulator holds. The same
// scan on a scanner that sends its colour line by line (the driver meshes the lines into the
// rows) is set beside it, and the meshing alone beside a memcpy of the same bytes.

#include "app/scanner/GeneralScanController.h"
#include "app/scsi/SCSIScannerGeneral.h"
#include "bench/ScanBenchSupport.h"
#include "drivers/krenn/KrennLineSorter.h"
#include "emulator/BedPicture.h"
#include "emulator/UmaxScanJob.h"
#include "emulator/UmaxScannerModel.h"
#include "emulator/UmaxToneMap.h"
#include "emulator/UmaxWindow.h"
#include "platform/aspi/AspiLayer.h"
#include "platform/image/BitmapImageRep.h"

#include <QApplication>
#include <QMetaObject>
#include <QVariantList>
#include <malloc.h>

namespace {

using namespace scanbench;

constexpr int resolution = 600;
// A4 at 600 dpi; the bed (8.5 × 11.69 in) holds it whole.
constexpr int a4Width = 4960;
constexpr int a4Height = 7014;
constexpr int rgbBytes = 3;
constexpr std::uint8_t bitsPerSample = 8;
constexpr int colourMode = 3;
constexpr int target = 0;
// The emulator's rows are read in transfers of this size (what one READ could ask for).
constexpr std::uint32_t readChunk = 64 * 1024;

const char* const model = "Astra 1200S";
// Colour line by line, its CCD rows 8 lines of 300 dpi apart.
const char* const lineModel = "Astra 600S";
constexpr int lineDistanceAt600 = 16;

QString g_pagePath;
Bundle* g_bundle = nullptr;

double g_scanSeconds = 0;
double g_emulatorSeconds = 0;
double g_emulatorImageSeconds = 0;
double g_replaySeconds = 0;
EmulatorShare g_share;
double g_lineScanSeconds = 0;
double g_sortSeconds = 0;
double g_memcpySeconds = 0;
// READ (10), the image data.
constexpr std::uint8_t readOpcode = 0x28;

constexpr qint64 imageBytes = qint64(a4Width) * a4Height * rgbBytes;

// The emulated bus with the scanner at target 0 and the sample page on its bed.
std::unique_ptr<EmulatedBus> makeBus(const char* name = model)
{
    return scanbench::makeBus(QStringLiteral("UmaxScanner"), QLatin1String(name), target, g_pagePath);
}

// One request as the driver sent it: enough to send it again.
struct RecordedRequest {
    ScsiBackend::Request request;
    std::vector<std::uint8_t> cdb;
    std::vector<std::uint8_t> dataOut;
};

// Passes every request on to the emulated bus and keeps a copy of it.
class RecordingBackend : public ScsiBackend {
public:
    explicit RecordingBackend(std::unique_ptr<EmulatedBus> bus, std::vector<RecordedRequest>* log)
        : m_bus(std::move(bus)), m_log(log)
    {}
    QList<HostAdapter> hostAdapters() const override { return m_bus->hostAdapters(); }
    int deviceType(int adapter, int t, int lun) override { return m_bus->deviceType(adapter, t, lun); }
    Result execute(const Request& request) override
    {
        if (m_log) {
            RecordedRequest r{request, {request.cdb, request.cdb + request.cdbLength}, {}};
            if (request.direction == Direction::Out)
                r.dataOut.assign(request.buffer, request.buffer + request.length);
            m_log->push_back(std::move(r));
        }
        return m_bus->execute(request);
    }

private:
    std::unique_ptr<EmulatedBus> m_bus;
    std::vector<RecordedRequest>* m_log;
};

// The bus behind the ASPI service; `log` records what the driver sends when given.
bool useBus(std::vector<RecordedRequest>* log = nullptr, const char* name = model)
{
    std::unique_ptr<EmulatedBus> bus = makeBus(name);
    if (!bus)
        return false;
    if (log)
        AspiLayer::setBackend(std::make_unique<RecordingBackend>(std::move(bus), log));
    else
        AspiLayer::setBackend(std::move(bus));
    return true;
}

std::unique_ptr<GeneralScanController> newScanner()
{
    auto c = g_bundle->createInstance<GeneralScanController>(QStringLiteral("KrennScanController"));
    if (!c || !c->initForTarget(quint8(target)))
        return nullptr;
    // Simulated hardware waits are recorded, not slept.
    QMetaObject::invokeMethod(c.get(), "setRecordSleeps", Qt::DirectConnection, Q_ARG(bool, true));
    c->setScanMode(colourMode);
    c->setResolution(resolution);
    QRectF area(0, 0, double(a4Width) / resolution, double(a4Height) / resolution);
    c->setScanWindowRect(area);
    return c;
}

bool isA4Colour(const BitmapImageRep* rep)
{
    return rep && rep->pixelsWide() == a4Width && rep->pixelsHigh() == a4Height;
}

// Whole scans on the scanner of that name; the best time in `best`.
void scanA4(benchmark::State& state, const char* name, double* best)
{
    scanOnFreshBuses(
        state, [name] { return useBus(nullptr, name); }, newScanner, isA4Colour, imageBytes, best);
}

void BM_KrennA4ColourScan(benchmark::State& state)
{
    scanA4(state, model, &g_scanSeconds);
}

void BM_KrennA4LineOrderedScan(benchmark::State& state)
{
    scanA4(state, lineModel, &g_lineScanSeconds);
}

std::vector<UmaxWindow> a4Windows();

// The line-ordered A4 data as the scanner sends it, made once.
const std::vector<char>& lineOrderedData()
{
    static std::vector<char> data;
    if (!data.empty())
        return data;
    QString reason;
    const std::unique_ptr<BedPicture> bed = BedPicture::fromFile(g_pagePath, &reason);
    const UmaxScannerModel* m = UmaxScannerModel::named(QLatin1String(lineModel));
    if (!bed || !m)
        return data;
    UmaxScanJob job(a4Windows(), *m, bed.get());
    data.resize(std::size_t(job.totalBytes()));
    job.read(data.data(), std::uint32_t(data.size()));
    return data;
}

// The driver's meshing alone: the line-ordered data handed over in READ-sized portions, into a
// fresh image as the scan's bitmap is.
void BM_LineSorterAlone(benchmark::State& state)
{
    const std::vector<char>& data = lineOrderedData();
    if (std::int64_t(data.size()) != imageBytes) {
        state.SkipWithError("no line-ordered data");
        return;
    }
    KrennLineSorter::Geometry g;
    g.pixels = a4Width;
    g.rows = a4Height;
    g.bytesPerRow = a4Width * rgbBytes;
    g.baseLines = a4Height;
    g.base = resolution;
    g.resolution = resolution;
    g.distance = lineDistanceAt600;
    const KrennLineSorter::Order order{{1, 2, 0}, {1, 0, 2}}; // green, blue, red; green, red, blue
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        auto image = std::make_unique_for_overwrite<std::uint8_t[]>(std::size_t(imageBytes));
        adviseHugePages(image.get(), std::size_t(imageBytes));
        KrennLineSorter sorter(image.get(), g, order);
        for (std::size_t at = 0; at < data.size(); at += readChunk) {
            const int n = int(std::min<std::size_t>(readChunk, data.size() - at));
            std::memcpy(sorter.space(n), data.data() + at, std::size_t(n)); // the READ's transfer
            sorter.received(n);
        }
        benchmark::DoNotOptimize(image.get());
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        keepBest(&g_sortSeconds, took.count());
    }
    state.SetBytesProcessed(state.iterations() * imageBytes);
}

// The floor: the same bytes copied into a fresh image in the same portions.
void BM_MemcpyIntoImage(benchmark::State& state)
{
    const std::vector<char>& data = lineOrderedData();
    if (std::int64_t(data.size()) != imageBytes) {
        state.SkipWithError("no line-ordered data");
        return;
    }
    memcpyIntoImage(state, data, readChunk, &g_memcpySeconds);
}

// The same scan with the emulator's time inside it measured: what the scan takes beyond the time
// spent in the emulated bus is the driver's and the transport's (the ASPI service, its worker
// thread, the hand-offs, the progress panel), the median of the scans' own ratios.
void BM_KrennScanBeyondEmulator(benchmark::State& state)
{
    scanBeyondEmulator(state, makeBus(), newScanner, isA4Colour, &g_share);
}

// The three windows of a one-pass colour scan of the A4 area.
std::vector<UmaxWindow> a4Windows()
{
    std::vector<UmaxWindow> windows;
    for (const std::uint8_t selection :
         {UmaxWindow::selectRed, UmaxWindow::selectGreen, UmaxWindow::selectBlue}) {
        UmaxWindow w;
        w.id = std::uint8_t(windows.size() + 1);
        w.xResolution = resolution;
        w.yResolution = resolution;
        w.width = std::uint32_t(a4Width) * UmaxWindow::unitsPerInch / resolution;
        w.height = std::uint32_t(a4Height) * UmaxWindow::unitsPerInch / resolution;
        w.composition = UmaxWindow::color;
        w.bitsPerPixel = bitsPerSample;
        w.colorSelection = selection;
        windows.push_back(w);
    }
    return windows;
}

void BM_EmulatorRowsAlone(benchmark::State& state)
{
    QString reason;
    const std::unique_ptr<BedPicture> bed = BedPicture::fromFile(g_pagePath, &reason);
    const UmaxScannerModel* m = UmaxScannerModel::named(QLatin1String(model));
    if (!bed || !m) {
        state.SkipWithError("no bed picture");
        return;
    }
    std::vector<char> buffer(readChunk);
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        UmaxScanJob job(a4Windows(), *m, bed.get());
        if (job.pixelsPerRow() != a4Width || job.rows() != a4Height) {
            state.SkipWithError("the job is not A4");
            return;
        }
        while (job.bytesLeft() > 0)
            job.read(buffer.data(), readChunk);
        benchmark::DoNotOptimize(buffer.data());
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        keepBest(&g_emulatorSeconds, took.count());
    }
    state.SetBytesProcessed(state.iterations() * imageBytes);
}

// The same rows with highlight and shadow away from neutral, as the option panel may send them: the
// firmware's tone map (one table lookup per sample) on top of the rows alone.
void BM_EmulatorRowsWithOptions(benchmark::State& state)
{
    QString reason;
    const std::unique_ptr<BedPicture> bed = BedPicture::fromFile(g_pagePath, &reason);
    const UmaxScannerModel* m = UmaxScannerModel::named(QLatin1String(model));
    if (!bed || !m) {
        state.SkipWithError("no bed picture");
        return;
    }
    std::vector<UmaxWindow> windows = a4Windows();
    for (UmaxWindow& w : windows) {
        w.highlight = 200; // fine ranges: level 203
        w.shadow = 40;     // level 39
    }
    std::vector<char> buffer(readChunk);
    for (auto _ : state) {
        const UmaxToneMap tones(windows, *m, false, false, {}, {});
        UmaxScanJob job(windows, *m, bed.get(), &tones);
        while (job.bytesLeft() > 0)
            job.read(buffer.data(), readChunk);
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(state.iterations() * imageBytes);
}

// The same rows delivered the way a scan receives them: into a freshly allocated buffer of the
// whole image, as the driver's bitmap is. The first touch of that memory (the kernel zeroing its
// pages) and the writes to memory not yet in the cache belong to the image, not to the driver.
void BM_EmulatorRowsIntoImage(benchmark::State& state)
{
    QString reason;
    const std::unique_ptr<BedPicture> bed = BedPicture::fromFile(g_pagePath, &reason);
    const UmaxScannerModel* m = UmaxScannerModel::named(QLatin1String(model));
    if (!bed || !m) {
        state.SkipWithError("no bed picture");
        return;
    }
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        auto image = std::make_unique_for_overwrite<char[]>(std::size_t(imageBytes));
        // As the bitmap's own store is advised.
        adviseHugePages(image.get(), std::size_t(imageBytes));
        UmaxScanJob job(a4Windows(), *m, bed.get());
        char* out = image.get();
        while (job.bytesLeft() > 0) {
            const std::uint32_t n = std::uint32_t(std::min<qint64>(readChunk, job.bytesLeft()));
            job.read(out, n);
            out += n;
        }
        benchmark::DoNotOptimize(image.get());
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        keepBest(&g_emulatorImageSeconds, took.count());
    }
    state.SetBytesProcessed(state.iterations() * imageBytes);
}

// One TEST UNIT READY to the emulated scanner, through ioctl, the ASPI service and its worker:
// what each of the scan's few thousand commands costs besides its data.
void BM_CommandRoundTrip(benchmark::State& state)
{
    if (!useBus()) {
        state.SkipWithError("bus");
        return;
    }
    SCSIScannerGeneral scsi;
    if (!scsi.init() || scsi.setTargetAndLun(std::uint8_t(target), 0) != 0) {
        state.SkipWithError("no scanner at the target");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(scsi.testUnitReady());
    AspiLayer::reset();
}

// The emulator's whole share of a scan: the very requests the driver sent for one A4 colour scan,
// replayed on a fresh bus on this one thread, READ data going into a fresh image-sized buffer as
// it goes into the driver's bitmap. What a scan takes beyond this is the driver's and the
// transport's (the ASPI service, its worker thread and the completion hand-offs).
void BM_EmulatorReplaysTheScan(benchmark::State& state)
{
    std::vector<RecordedRequest> log;
    if (!useBus(&log)) {
        state.SkipWithError("bus");
        return;
    }
    {
        auto c = newScanner();
        if (!c || !isA4Colour(c->scan().get())) {
            state.SkipWithError("the recorded scan did not deliver A4");
            return;
        }
    }
    AspiLayer::reset();
    std::vector<std::uint8_t> scratch(readChunk);
    for (auto _ : state) {
        state.PauseTiming();
        std::unique_ptr<EmulatedBus> bus = makeBus();
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        auto image = std::make_unique_for_overwrite<std::uint8_t[]>(std::size_t(imageBytes));
        adviseHugePages(image.get(), std::size_t(imageBytes));
        std::uint8_t* out = image.get();
        const std::uint8_t* end = out + imageBytes;
        for (RecordedRequest& r : log) {
            ScsiBackend::Request request = r.request;
            request.cdb = r.cdb.data();
            if (request.direction == ScsiBackend::Direction::Out) {
                request.buffer = r.dataOut.data();
            } else if (request.direction == ScsiBackend::Direction::In) {
                const bool imageData = r.cdb[0] == readOpcode && std::size_t(end - out) >= request.length;
                if (!imageData && scratch.size() < request.length)
                    scratch.resize(request.length);
                request.buffer = imageData ? out : scratch.data();
                if (imageData)
                    out += request.length;
            }
            benchmark::DoNotOptimize(bus->execute(request));
        }
        benchmark::DoNotOptimize(image.get());
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        state.PauseTiming();
        image.reset();
        bus.reset();
        state.ResumeTiming();
        keepBest(&g_replaySeconds, took.count());
    }
    state.counters["requests"] = double(log.size());
}

BENCHMARK(BM_KrennA4ColourScan)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_KrennA4LineOrderedScan)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_LineSorterAlone)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_MemcpyIntoImage)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_KrennScanBeyondEmulator)->Unit(benchmark::kMillisecond)->Iterations(21);
BENCHMARK(BM_CommandRoundTrip)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EmulatorRowsIntoImage)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_EmulatorReplaysTheScan)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_EmulatorRowsAlone)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_EmulatorRowsWithOptions)->Unit(benchmark::kMillisecond)->Iterations(10);

// The resident growth while the bus is made (the emulator decodes the bed picture) and during
// one scan, each with the peak resident size reset first, against the image and the bed picture.
void reportMemory()
{
    QString reason;
    const std::unique_ptr<BedPicture> bed = BedPicture::fromFile(g_pagePath, &reason);
    const qint64 bedBytes =
        bed ? qint64(bed->pixelsHigh()) * qint64(bed->pixelsWide()) * BedPicture::bytesPerPixel : 0;
    if (!resetPeakResident()) {
        std::printf("memory: the peak resident size cannot be reset here\n");
        return;
    }
    const qint64 before = statusBytes("VmRSS:");
    if (!useBus())
        return;
    const qint64 busPeak = statusBytes("VmHWM:");
    const qint64 withBus = statusBytes("VmRSS:");
    // What the allocator keeps of the picture's decoding, given back.
    malloc_trim(0);
    const qint64 trimmed = statusBytes("VmRSS:");
    auto c = newScanner();
    resetPeakResident();
    const qint64 scanBefore = statusBytes("VmRSS:");
    auto rep = c ? c->scan() : nullptr;
    const qint64 scanPeak = statusBytes("VmHWM:");
    const qint64 withImage = statusBytes("VmRSS:");
    if (!isA4Colour(rep.get())) {
        std::printf("memory: the scan did not deliver A4\n");
        return;
    }
    int readBlock = 0;
    QMetaObject::invokeMethod(c.get(), "maxReadMemory", Qt::DirectConnection, Q_RETURN_ARG(int, readBlock));
    QVariantList sleeps;
    QMetaObject::invokeMethod(c.get(), "recordedSleeps", Qt::DirectConnection,
                              Q_RETURN_ARG(QVariantList, sleeps));
    rep.reset();
    c.reset();
    AspiLayer::reset();
    std::printf("image %d x %d x 3 = %.1f MiB; bed picture %d x %d x 3 = %.1f MiB\n", a4Width, a4Height,
                imageBytes / bytesPerMiB, bed ? bed->pixelsWide() : 0, bed ? bed->pixelsHigh() : 0,
                bedBytes / bytesPerMiB);
    std::printf("making the bus: peak +%.1f MiB, resident after +%.1f MiB, after malloc_trim +%.1f MiB\n",
                (busPeak - before) / bytesPerMiB, (withBus - before) / bytesPerMiB,
                (trimmed - before) / bytesPerMiB);
    std::printf("one scan: peak +%.1f MiB = %.3f x image, resident after (holding the image) +%.1f MiB\n",
                (scanPeak - scanBefore) / bytesPerMiB, double(scanPeak - scanBefore) / double(imageBytes),
                (withImage - scanBefore) / bytesPerMiB);
    const qint64 peak = std::max(busPeak, scanPeak) - before;
    std::printf("bus + scan: peak +%.1f MiB = %.3f x (image + bed picture); %lld sleeps recorded; reads of "
                "up to %d bytes\n",
                peak / bytesPerMiB, double(peak) / double(imageBytes + bedBytes), qlonglong(sleeps.size()),
                readBlock);
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QString bundlePath;
    if (!findResources(QStringLiteral("Krenn"), &g_bundle, &g_pagePath, &bundlePath))
        return 2;
    std::printf("bundle %s\n", qPrintable(bundlePath));

    // Memory first, while nothing else has raised the heap.
    reportMemory();

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    if (g_scanSeconds > 0 && g_emulatorSeconds > 0) {
        const double driver = g_scanSeconds - g_emulatorSeconds;
        // The rows alone go into one small buffer: what the scan takes beyond them includes the first
        // touch of the image's fresh memory, which the comparisons below count on the emulator's side.
        std::printf("scan %.3f s, emulator rows alone %.3f s, beyond them (the image's fresh memory "
                    "included) %.3f s = %.1f %% of them\n",
                    g_scanSeconds, g_emulatorSeconds, driver, 100.0 * driver / g_emulatorSeconds);
    }
    if (g_scanSeconds > 0 && g_lineScanSeconds > 0)
        std::printf("line-ordered scan (%s) %.3f s = %.2f x the pixel-ordered scan (%s) %.3f s\n", lineModel,
                    g_lineScanSeconds, g_lineScanSeconds / g_scanSeconds, model, g_scanSeconds);
    if (g_sortSeconds > 0 && g_memcpySeconds > 0)
        std::printf(
            "meshing the lines alone %.3f s = %.2f x memcpy of the same bytes into a fresh image %.3f s\n",
            g_sortSeconds, g_sortSeconds / g_memcpySeconds, g_memcpySeconds);
    if (g_share.ratio >= 0)
        std::printf("within each scan, driver + transport beyond the emulator's time %.3f s = %.1f %% of it "
                    "(median)\n",
                    g_share.beyond, 100.0 * g_share.ratio);
    // The two below compare the best times of separate benchmarks. Each allocates its images afresh,
    // and on a virtual machine the first touch of memory costs what the host makes it cost, which
    // depends on what ran before: the emulator's share measured inside the same scans (above) is the
    // one to judge the driver and transport by.
    if (g_scanSeconds > 0 && g_replaySeconds > 0) {
        const double driver = g_scanSeconds - g_replaySeconds;
        std::printf(
            "emulator replaying the scan's requests %.3f s, driver + transport beyond it %.3f s = %.1f %% "
            "of it\n",
            g_replaySeconds, driver, 100.0 * driver / g_replaySeconds);
    }
    if (g_scanSeconds > 0 && g_emulatorImageSeconds > 0) {
        const double driver = g_scanSeconds - g_emulatorImageSeconds;
        std::printf(
            "emulator rows into a fresh image %.3f s, driver + transport beyond it %.3f s = %.1f %% of "
            "it\n",
            g_emulatorImageSeconds, driver, 100.0 * driver / g_emulatorImageSeconds);
    }
    return 0;
}
