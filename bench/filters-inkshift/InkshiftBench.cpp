// The ink shifts on a 100-megapixel meshed RGB page (10000 x 10000, 300 MB) beside what the
// program already does with such a page and the least any filter into a new bitmap must do:
//   Inkshift         a new bitmap, CMYK with black taken out and back, in bands over every core;
//   InkshiftOneCore  the same on one thread (counter same_as_all_cores: 1 when the bytes agree);
//   Curvetone        the same page through the tone-curve filter, every core;
//   MemcpyFresh      a fresh block of the same size and one memcpy of the bytes into it;
//   MemcpyWarm       the same memcpy into a block already in memory.
// Counters: maxrss_MB, the process's peak resident memory so far (source plus one output is 600 MB).

#include "filters/curvetone/FilterCurvetone.h"
#include "filters/inkshift/FilterCMYKAdjust.h"
#include "platform/image/BitmapImageRep.h"
#include "platform/image/ColorSpaceNames.h"

#include <benchmark/benchmark.h>
#include <cstdlib>
#include <cstring>
#include <memory>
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

std::shared_ptr<BitmapImageRep> inkshift(const BitmapImageRep* source)
{
    FilterCMYKAdjust filter;
    filter.init();
    filter.setValueCyanMagentaYellowBlack(0.6f, 0.43f, 0.75f, 0.38f);
    return filter.filterRep(source);
}

void BM_Inkshift(benchmark::State& state)
{
    auto source = sourcePage();
    for (auto _ : state) {
        auto result = inkshift(source.get());
        benchmark::DoNotOptimize(result->bitmapData());
    }
    state.SetBytesProcessed(state.iterations() * source->totalBytes());
    reportMemory(state);
}

void BM_InkshiftOneCore(benchmark::State& state)
{
    auto source = sourcePage();
    std::shared_ptr<BitmapImageRep> result;
    Filter::setThreadCount(1);
    for (auto _ : state) {
        result = inkshift(source.get());
        benchmark::DoNotOptimize(result->bitmapData());
    }
    Filter::setThreadCount(0);
    auto all = inkshift(source.get());
    state.counters["same_as_all_cores"] =
        std::memcmp(all->bitmapData(), result->bitmapData(), size_t(all->totalBytes())) == 0 ? 1 : 0;
    state.SetBytesProcessed(state.iterations() * source->totalBytes());
    reportMemory(state);
}

void BM_Curvetone(benchmark::State& state)
{
    auto source = sourcePage();
    int curve[256];
    for (int k = 0; k < 256; ++k)
        curve[k] = 255 - k / 2;
    for (auto _ : state) {
        FilterCurvetone filter;
        filter.init();
        filter.setValuesRedGreenBlue(curve, curve, curve);
        auto result = filter.filterRep(source.get());
        benchmark::DoNotOptimize(result->bitmapData());
    }
    state.SetBytesProcessed(state.iterations() * source->totalBytes());
    reportMemory(state);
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

} // namespace

BENCHMARK(BM_Inkshift)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_InkshiftOneCore)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_Curvetone)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MemcpyFresh)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MemcpyWarm)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
