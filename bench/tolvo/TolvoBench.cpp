// A full A4 colour scan at 600 dpi on the emulated ARCUS II (one-pass colour in tagged colour
// lines), through the real Tolvo.bundle, the ASPI service and the emulated bus, with the progress
// panel running (offscreen). Within each scan the time spent inside the emulated bus is added up:
// the rest is the driver's and the transport's. Beside it a memcpy of the bytes the scan reads
// into a fresh image, and the peak memory of one scan against the image.

#include "app/scanner/GeneralScanController.h"
#include "bench/ScanBenchSupport.h"
#include "platform/aspi/AspiLayer.h"
#include "platform/image/BitmapImageRep.h"

#include <QApplication>
#include <QMetaObject>
#include <malloc.h>

namespace {

using namespace scanbench;

constexpr int resolution = 600;
// A4 at 600 dpi; the legal-size bed holds it whole.
constexpr int a4Width = 4960;
constexpr int a4Height = 7014;
constexpr int planes = 3;
constexpr int colourCode = 3;
constexpr int target = 0;
constexpr int header = 2;
constexpr int readChunk = 65535;
constexpr qint64 imageBytes = qint64(a4Width) * a4Height * planes;

QString g_pagePath;
Bundle* g_bundle = nullptr;
double g_scanSeconds = 0;
EmulatorShare g_share;
double g_memcpySeconds = 0;

std::unique_ptr<EmulatedBus> makeBus()
{
    return scanbench::makeBus(QStringLiteral("AgfaScanner"), QStringLiteral("ARCUS II"), target, g_pagePath);
}

std::unique_ptr<GeneralScanController> newScanner()
{
    auto c = g_bundle->createInstance<GeneralScanController>(QStringLiteral("TolvoScanController"));
    if (!c || !c->initForTarget(quint8(target)))
        return nullptr;
    QMetaObject::invokeMethod(c.get(), "setRecordSleeps", Qt::DirectConnection, Q_ARG(bool, true));
    for (int mode = 0; mode <= c->maxScanMode(); ++mode) {
        if (c->scanModeCodeFor(mode) == colourCode)
            c->setScanMode(mode);
    }
    c->setResolution(resolution);
    QRectF area(0, 0, double(a4Width) / resolution, double(a4Height) / resolution);
    c->setScanWindowRect(area);
    return c;
}

bool isA4Colour(const BitmapImageRep* rep)
{
    return rep && rep->pixelsWide() == a4Width && rep->pixelsHigh() == a4Height && rep->isPlanar();
}

// Whole scans, each on a fresh bus and controller, as a user's first scan.
void BM_TolvoA4ColourScan(benchmark::State& state)
{
    const auto useBus = [] {
        std::unique_ptr<EmulatedBus> bus = makeBus();
        if (!bus)
            return false;
        AspiLayer::setBackend(std::move(bus));
        return true;
    };
    scanOnFreshBuses(state, useBus, newScanner, isA4Colour, imageBytes, &g_scanSeconds);
}

// Within each scan: what it takes beyond the time spent in the emulated bus is the driver's and
// the transport's. The median of the scans' own ratios is reported.
void BM_TolvoScanBeyondEmulator(benchmark::State& state)
{
    scanBeyondEmulator(state, makeBus(), newScanner, isA4Colour, &g_share);
}

// The A4 data as one-pass colour lines: per row three tagged colour lines, in the order G, R, B.
const std::vector<std::uint8_t>& taggedLines()
{
    static std::vector<std::uint8_t> data;
    if (!data.empty())
        return data;
    const int part = a4Width + header;
    data.resize(std::size_t(part) * planes * a4Height);
    for (int row = 0; row < a4Height; ++row) {
        for (int p = 0; p < planes; ++p) {
            std::uint8_t* colour = data.data() + (std::size_t(row) * planes + std::size_t(p)) * part;
            colour[0] = "GRB"[p];
            colour[1] = 0;
            for (int x = 0; x < a4Width; ++x)
                colour[header + x] = std::uint8_t(x + row * p);
        }
    }
    return data;
}

// The floor: the same bytes copied into a fresh image in the same portions.
void BM_MemcpyIntoImage(benchmark::State& state)
{
    memcpyIntoImage(state, taggedLines(), readChunk, &g_memcpySeconds);
}

BENCHMARK(BM_TolvoA4ColourScan)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_TolvoScanBeyondEmulator)->Unit(benchmark::kMillisecond)->Iterations(11);
BENCHMARK(BM_MemcpyIntoImage)->Unit(benchmark::kMillisecond)->Iterations(10);

// The resident growth during one scan, with the peak reset first, against the image.
void reportMemory()
{
    std::unique_ptr<EmulatedBus> bus = makeBus();
    if (!bus)
        return;
    AspiLayer::setBackend(std::move(bus));
    auto c = newScanner();
    if (!c) {
        std::printf("memory: the scanner was refused\n");
        return;
    }
    malloc_trim(0);
    if (!resetPeakResident()) {
        std::printf("memory: the peak resident size cannot be reset here\n");
        return;
    }
    const qint64 before = statusBytes("VmRSS:");
    auto rep = c->scan();
    const qint64 peak = statusBytes("VmHWM:");
    const qint64 after = statusBytes("VmRSS:");
    if (!isA4Colour(rep.get())) {
        std::printf("memory: the scan did not deliver A4\n");
        return;
    }
    std::printf("image %d x %d x 3 planes = %.1f MiB\n", a4Width, a4Height, imageBytes / bytesPerMiB);
    std::printf("one scan: peak +%.1f MiB = %.3f x image, resident after (holding the image) +%.1f MiB\n",
                (peak - before) / bytesPerMiB, double(peak - before) / double(imageBytes),
                (after - before) / bytesPerMiB);
    rep.reset();
    c.reset();
    AspiLayer::reset();
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (!findResources(QStringLiteral("Tolvo"), &g_bundle, &g_pagePath))
        return 2;
    reportMemory();

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    if (g_share.ratio >= 0)
        std::printf("within each scan: emulator %.3f s, driver + transport beyond it %.3f s = %.1f %% of it "
                    "(median)\n",
                    g_share.emulator, g_share.beyond, 100.0 * g_share.ratio);
    if (g_scanSeconds > 0 && g_memcpySeconds > 0)
        std::printf("whole scan %.3f s = %.1f x memcpy of the bytes it reads into a fresh image %.3f s\n",
                    g_scanSeconds, g_scanSeconds / g_memcpySeconds, g_memcpySeconds);
    return 0;
}
