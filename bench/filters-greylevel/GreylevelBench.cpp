// Greylevel (black point 64, white point 192) on a 100-megapixel meshed RGB page (10000 x 10000,
// 300 MB) against what a user could do instead and the least any filter into a new bitmap does:
//   Greylevel         a new bitmap, one table look-up per sample, in bands over every core;
//   GreylevelOneCore  the same on one thread (its result is checked byte for byte against every core);
//   Measure           the black and white points measured from the same page;
//   MemcpyFresh       a fresh block of the same size and one memcpy of the bytes into it;
//   VipsMaplut        `vips maplut` with the same 256-entry table for three bands, in.v to out.v in
//                     /dev/shm (skipped without vips).
// Counter: maxrss_MB, the process's peak resident memory so far (source plus one output is 600 MB).

#include "filters/greylevel/FilterGreylevel.h"
#include "platform/image/BitmapImageRep.h"
#include "platform/image/ColorSpaceNames.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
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
        for (qsizetype i = 0; i < rep->totalBytes(); ++i)
            data[i] = uint8_t(i * 31 + (i >> 11));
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

std::shared_ptr<BitmapImageRep> runGreylevel(const BitmapImageRep* source)
{
    FilterGreylevel filter;
    filter.init();
    filter.setMinAndMaxValue(64, 192);
    return filter.filterRep(source);
}

void BM_Greylevel(benchmark::State& state)
{
    auto source = sourcePage();
    for (auto _ : state) {
        auto result = runGreylevel(source.get());
        benchmark::DoNotOptimize(result->bitmapData());
    }
    state.SetBytesProcessed(state.iterations() * source->totalBytes());
    reportMemory(state);
}

void BM_GreylevelOneCore(benchmark::State& state)
{
    auto source = sourcePage();
    std::shared_ptr<BitmapImageRep> every = runGreylevel(source.get());
    Filter::setThreadCount(1);
    std::shared_ptr<BitmapImageRep> result;
    for (auto _ : state) {
        result = runGreylevel(source.get());
        benchmark::DoNotOptimize(result->bitmapData());
    }
    Filter::setThreadCount(0);
    if (std::memcmp(result->bitmapData(), every->bitmapData(), size_t(source->totalBytes())) != 0)
        state.SkipWithError("one core and every core differ");
    state.SetBytesProcessed(state.iterations() * source->totalBytes());
}

void BM_Measure(benchmark::State& state)
{
    auto source = sourcePage();
    FilterGreylevel filter;
    filter.init();
    for (auto _ : state)
        benchmark::DoNotOptimize(filter.calcValuesFor(source.get()));
    state.SetBytesProcessed(state.iterations() * source->totalBytes());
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

bool haveVips()
{
    static const bool have = std::system("command -v vips >/dev/null 2>&1") == 0;
    return have;
}

std::string workFolder()
{
    return std::system("test -d /dev/shm") == 0 ? "/dev/shm" : "/tmp";
}

// in.v (the page) and lut.v (the Greylevel table, three bands) in the work folder, made once.
bool prepareVips()
{
    static const bool ready = [] {
        const std::string dir = workFolder();
        auto source = sourcePage();
        FilterGreylevel filter;
        filter.init();
        filter.setMinAndMaxValue(64, 192);
        filter.updateLuts();
        {
            std::ofstream raw(dir + "/pictorin-grey-bench-in.raw", std::ios::binary);
            raw.write(reinterpret_cast<const char*>(source->bitmapData()), source->totalBytes());
            std::ofstream lut(dir + "/pictorin-grey-bench-lut.raw", std::ios::binary);
            for (int k = 0; k < 256; ++k)
                for (int c = 0; c < 3; ++c)
                    lut.put(char(filter.table()[size_t(k)]));
        }
        const std::string load = "vips rawload " + dir + "/pictorin-grey-bench-in.raw " + dir +
                                 "/pictorin-grey-bench-in.v " + std::to_string(Side) + " " +
                                 std::to_string(Side) + " 3 && vips rawload " + dir +
                                 "/pictorin-grey-bench-lut.raw " + dir + "/pictorin-grey-bench-lut.v 256 1 3";
        const bool ok = std::system(load.c_str()) == 0;
        std::remove((dir + "/pictorin-grey-bench-in.raw").c_str());
        return ok;
    }();
    return ready;
}

void BM_VipsMaplut(benchmark::State& state)
{
    if (!haveVips() || !prepareVips()) {
        state.SkipWithError("vips is not installed (Debian package libvips-tools)");
        return;
    }
    const std::string dir = workFolder();
    const std::string command = "vips maplut " + dir + "/pictorin-grey-bench-in.v " + dir +
                                "/pictorin-grey-bench-out.v " + dir + "/pictorin-grey-bench-lut.v";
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

} // namespace

BENCHMARK(BM_Greylevel)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_GreylevelOneCore)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_Measure)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_MemcpyFresh)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_VipsMaplut)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const std::string dir = workFolder();
    for (const char* name : {"/pictorin-grey-bench-in.v", "/pictorin-grey-bench-out.v",
                             "/pictorin-grey-bench-lut.v", "/pictorin-grey-bench-lut.raw"})
        std::remove((dir + name).c_str());
    return 0;
}
