// What the scan benchmarks of the driver bundles share: the emulated bus with one scanner and the
// sample page on its bed, whole scans on fresh buses, the share of a scan spent inside the
// emulator, the peak memory of the process, the floor of a memcpy of a scan's bytes into a fresh
// image, and finding the bundle and the page in the program's Resources/.
#pragma once

#include "app/scanner/GeneralScanController.h"
#include "emulator/EmulatedBus.h"
#include "platform/aspi/AspiLayer.h"
#include "platform/aspi/ScsiBackend.h"
#include "platform/image/BitmapImageRep.h"
#include "platform/bundle/Bundle.h"
#include "platform/image/HugePages.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace scanbench {

constexpr double bytesPerMiB = 1024.0 * 1024.0;
constexpr qint64 bytesPerKiB = 1024;

// A bus of one adapter with a scanner of the family `type` (UmaxScanner, AgfaScanner) and the model
// at the target, the page on its bed; null (the reason on standard error) when it is refused.
inline std::unique_ptr<EmulatedBus> makeBus(const QString& type, const QString& model, int target,
                                            const QString& pagePath)
{
    const QVariantMap device{{QStringLiteral("Target"), QString::number(target)},
                             {QStringLiteral("Type"), type},
                             {QStringLiteral("Model"), model},
                             {QStringLiteral("Bed"), pagePath}};
    const QVariantMap adapter{{QStringLiteral("Name"), QStringLiteral("Bench bus")},
                              {QStringLiteral("Devices"), QVariantList{device}}};
    const QVariantMap description{{QStringLiteral("Adapters"), QVariantList{adapter}}};
    QString reason;
    std::unique_ptr<EmulatedBus> bus = EmulatedBus::fromDescription(description, QDir::tempPath(), &reason);
    if (!bus)
        std::fprintf(stderr, "bus refused: %s\n", qPrintable(reason));
    return bus;
}

// Passes every request on to the emulated bus and adds up the time the emulator spends on them,
// so one scan tells its own emulator share and the rest apart under the same conditions.
class TimingBackend : public ScsiBackend {
public:
    TimingBackend(std::unique_ptr<EmulatedBus> bus, std::chrono::nanoseconds* inEmulator)
        : m_bus(std::move(bus)), m_inEmulator(inEmulator)
    {}
    QList<HostAdapter> hostAdapters() const override { return m_bus->hostAdapters(); }
    int deviceType(int adapter, int t, int lun) override { return m_bus->deviceType(adapter, t, lun); }
    Result execute(const Request& request) override
    {
        const auto start = std::chrono::steady_clock::now();
        Result result = m_bus->execute(request);
        *m_inEmulator += std::chrono::steady_clock::now() - start;
        return result;
    }

private:
    std::unique_ptr<EmulatedBus> m_bus;
    std::chrono::nanoseconds* m_inEmulator;
};

inline double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

// The best (least) time so far; 0 stands for none yet.
inline void keepBest(double* best, double seconds)
{
    *best = *best == 0 ? seconds : std::min(*best, seconds);
}

// Whole scans, each on a fresh bus (useBus() puts it behind the ASPI service) and a fresh
// controller from newScanner(), as a user's first scan; delivered() judges the image. The best
// time in `best`.
template <typename UseBus, typename NewScanner, typename Delivered>
void scanOnFreshBuses(benchmark::State& state, UseBus useBus, NewScanner newScanner, Delivered delivered,
                      qint64 imageBytes, double* best)
{
    for (auto _ : state) {
        state.PauseTiming();
        if (!useBus()) {
            state.SkipWithError("bus");
            return;
        }
        auto c = newScanner();
        if (!c) {
            state.SkipWithError("scanner refused");
            return;
        }
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        std::shared_ptr<BitmapImageRep> rep = c->scan();
        const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.PauseTiming();
        if (!delivered(rep.get())) {
            state.SkipWithError("the scan did not deliver A4");
            return;
        }
        keepBest(best, took);
        rep.reset();
        c.reset();
        AspiLayer::reset();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * imageBytes);
}

// Medians over the scans of scanBeyondEmulator(); ratio -1 until it ran.
struct EmulatorShare {
    double ratio = -1;  // the time beyond the emulator's over the emulator's
    double beyond = 0;  // seconds: the driver's and the transport's
    double emulator = 0; // seconds inside the emulated bus
};

// Within each scan: what it takes beyond the time spent in the emulated bus is the driver's and
// the transport's (the ASPI service, its worker thread, the hand-offs, the progress panel). As in
// the program, one controller makes scan after scan on one scanner. The ratio of each scan is its
// own, so the machine's ups and downs between scans do not enter it; the medians are reported.
template <typename NewScanner, typename Delivered>
void scanBeyondEmulator(benchmark::State& state, std::unique_ptr<EmulatedBus> bus, NewScanner newScanner,
                        Delivered delivered, EmulatorShare* share)
{
    if (!bus) {
        state.SkipWithError("bus");
        return;
    }
    std::chrono::nanoseconds inEmulator{0};
    AspiLayer::setBackend(std::make_unique<TimingBackend>(std::move(bus), &inEmulator));
    auto c = newScanner();
    if (!c) {
        state.SkipWithError("scanner refused");
        AspiLayer::reset();
        return;
    }
    std::vector<double> ratios, beyond, emulator;
    for (auto _ : state) {
        inEmulator = {};
        const auto start = std::chrono::steady_clock::now();
        std::shared_ptr<BitmapImageRep> rep = c->scan();
        const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.PauseTiming();
        if (!delivered(rep.get())) {
            state.SkipWithError("the scan did not deliver A4");
            break;
        }
        const double inside = std::chrono::duration<double>(inEmulator).count();
        emulator.push_back(inside);
        beyond.push_back(took - inside);
        ratios.push_back((took - inside) / inside);
        rep.reset();
        state.ResumeTiming();
    }
    c.reset();
    AspiLayer::reset();
    state.counters["beyond_ms"] = 1000.0 * median(beyond);
    state.counters["beyond_pct"] = 100.0 * median(ratios);
    share->ratio = median(ratios);
    share->beyond = median(beyond);
    share->emulator = median(emulator);
}

// A field of /proc/self/status in bytes (it is given in kB), -1 when missing.
inline qint64 statusBytes(const char* field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> lines = status.readAll().split('\n');
    for (const QByteArray& line : lines) {
        if (line.startsWith(field)) {
            const QList<QByteArray> parts = line.simplified().split(' ');
            if (parts.size() >= 2)
                return parts.at(1).toLongLong() * bytesPerKiB;
        }
    }
    return -1;
}

// Resets the peak resident size of the process (Linux, /proc/self/clear_refs); false where that
// cannot be done.
inline bool resetPeakResident()
{
    static constexpr char resetPeak[] = "5";
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    return refs.open(QIODevice::WriteOnly) && refs.write(resetPeak) == qint64(sizeof resetPeak - 1);
}

// The floor of a scan: its bytes copied into a fresh image in READ-sized portions, the image's
// store advised as the bitmap's is; the best time in `best`.
template <typename Byte>
void memcpyIntoImage(benchmark::State& state, const std::vector<Byte>& data, std::size_t chunk, double* best)
{
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        auto image = std::make_unique_for_overwrite<Byte[]>(data.size());
        adviseHugePages(image.get(), data.size());
        for (std::size_t at = 0; at < data.size(); at += chunk)
            std::memcpy(image.get() + at, data.data() + at, std::min<std::size_t>(chunk, data.size() - at));
        benchmark::DoNotOptimize(image.get());
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        keepBest(best, took.count());
    }
    state.SetBytesProcessed(state.iterations() * qint64(data.size()));
}

// The driver bundle `name` and the sample page in the program's Resources/; false (said on
// standard error) when either is missing.
inline bool findResources(const QString& name, Bundle** bundle, QString* pagePath, QString* bundlePath = nullptr)
{
    const QString path = Bundle::mainBundle()->pathForResourceOfType(name, QStringLiteral("bundle"));
    *bundle = path.isEmpty() ? nullptr : Bundle::bundleWithPath(path);
    *pagePath =
        Bundle::mainBundle()->pathForResourceOfType(QStringLiteral("sample-page"), QStringLiteral("tiff"));
    if (bundlePath)
        *bundlePath = path;
    if (!*bundle || pagePath->isEmpty()) {
        std::fprintf(stderr, "%s.bundle or sample-page.tiff is not in the program's Resources/\n", qPrintable(name));
        return false;
    }
    return true;
}

} // namespace scanbench
