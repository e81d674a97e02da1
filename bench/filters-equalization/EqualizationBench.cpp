// Equalization on a 100-megapixel meshed RGB page (10000 x 10000, 300 MB): one pass counting the
// three histograms, one pass through the tables, into a new bitmap.
//   Equalization         on every core;
//   EqualizationOneCore  the same on one thread (the result is the same bytes);
//   MemcpyFresh          a fresh block of the same size and one memcpy of the bytes into it;
//   MemcpyWarm           the same memcpy into a block already in memory;
//   VipsHistEqual        `vips hist_equal`, in.v to out.v in /dev/shm (skipped without vips);
//   VipsCopy             `vips copy` of the same files: vips's loading and writing alone.
//
// Counters: maxrss_MB, the process's peak resident memory so far (source plus one output is 600 MB).

#include "filters/equalization/FilterHistogramEqua.h"
#include "platform/image/BitmapImageRep.h"
#include "platform/image/ColorSpaceNames.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <sys/resource.h>

namespace {

constexpr int Side = 10000;
constexpr double MiB = 1024.0 * 1024.0;

std::shared_ptr<BitmapImageRep> sourcePage()
{
    static std::shared_ptr<BitmapImageRep> page = [] {
        auto rep = BitmapImageRep::create(Side, Side, 8, 3, false, false, NSCalibratedRGBColorSpace);
        unsigned char* data = rep->bitmapData();
        // Uneven tones, as a scan has them: the tables are far from the identity.
        for (qsizetype i = 0; i < rep->totalBytes(); ++i) {
            const unsigned v = unsigned(i * 31 + (i >> 11)) & 0xff;
            data[i] = uint8_t(v * v / 255);
        }
        return rep;
    }();
    return page;
}

void reportMemory(benchmark::State& state)
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["maxrss_MB"] = double(usage.ru_maxrss) * 1024.0 / MiB;
}

void runEqualization(benchmark::State& state, int threads)
{
    auto source = sourcePage();
    Filter::setThreadCount(threads);
    for (auto _ : state) {
        FilterHistogramEqua filter;
        filter.init();
        filter.setMinAndMaxValue(0, 255);
        auto result = filter.filterRep(source.get());
        benchmark::DoNotOptimize(result->bitmapData());
    }
    Filter::setThreadCount(0);
    state.SetBytesProcessed(state.iterations() * source->totalBytes());
    state.counters["threads"] = threads ? threads : Filter::threadCount();
    reportMemory(state);
}

void BM_Equalization(benchmark::State& state)
{
    runEqualization(state, 0);
}

void BM_EqualizationOneCore(benchmark::State& state)
{
    runEqualization(state, 1);
}

void BM_MemcpyFresh(benchmark::State& state)
{
    auto source = sourcePage();
    const size_t bytes = size_t(source->totalBytes());
    for (auto _ : state) {
        auto* copy = static_cast<unsigned char*>(std::calloc(bytes, 1));
        std::memcpy(copy, source->bitmapData(), bytes);
        benchmark::DoNotOptimize(copy);
        std::free(copy);
    }
    state.SetBytesProcessed(state.iterations() * qint64(bytes));
    reportMemory(state);
}

void BM_MemcpyWarm(benchmark::State& state)
{
    auto source = sourcePage();
    const size_t bytes = size_t(source->totalBytes());
    std::unique_ptr<unsigned char[]> copy(new unsigned char[bytes]);
    std::memset(copy.get(), 0, bytes);
    for (auto _ : state) {
        std::memcpy(copy.get(), source->bitmapData(), bytes);
        benchmark::DoNotOptimize(copy.get());
    }
    state.SetBytesProcessed(state.iterations() * qint64(bytes));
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
    return workFolder() + "/pictorin-equalization-bench-in.v";
}

std::string outFile()
{
    return workFolder() + "/pictorin-equalization-bench-out.v";
}

bool prepareVips()
{
    static const bool ready = [] {
        const std::string raw = workFolder() + "/pictorin-equalization-bench-in.raw";
        auto source = sourcePage();
        if (FILE* f = std::fopen(raw.c_str(), "wb")) {
            const size_t written = std::fwrite(source->bitmapData(), 1, size_t(source->totalBytes()), f);
            std::fclose(f);
            if (written != size_t(source->totalBytes()))
                return false;
        } else {
            return false;
        }
        const std::string load =
            "vips rawload " + raw + " " + inFile() + " " + std::to_string(Side) + " " + std::to_string(Side) + " 3";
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
    state.SetBytesProcessed(state.iterations() * qint64(Side) * Side * 3);
}

void BM_VipsHistEqual(benchmark::State& state)
{
    runVips(state, "vips hist_equal " + inFile() + " " + outFile());
}

void BM_VipsCopy(benchmark::State& state)
{
    runVips(state, "vips copy " + inFile() + " " + outFile());
}

} // namespace

BENCHMARK(BM_Equalization)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_EqualizationOneCore)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_MemcpyFresh)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_MemcpyWarm)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_VipsHistEqual)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK(BM_VipsCopy)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::remove(inFile().c_str());
    std::remove(outFile().c_str());
    return 0;
}
