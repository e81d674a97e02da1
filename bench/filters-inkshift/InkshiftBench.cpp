// The ink shifts on the 100-megapixel RGB page (bench/FilterBenchSupport.h) beside what the
// program already does with such a page and the least any filter into a new bitmap must do:
//   Inkshift         a new bitmap, CMYK with black taken out and back, in bands over every core;
//   InkshiftOneCore  the same on one thread (counter same_as_all_cores: 1 when the bytes agree);
//   Curvetone        the same page through the tone-curve filter, every core;
//   MemcpyFresh, MemcpyWarm  the baselines.

#include "bench/FilterBenchSupport.h"
#include "filters/curvetone/FilterCurvetone.h"
#include "filters/inkshift/FilterCMYKAdjust.h"

namespace {

using namespace filterbench;

std::shared_ptr<BitmapImageRep> inkshift(const BitmapImageRep* source)
{
    FilterCMYKAdjust filter;
    filter.init();
    filter.setValueCyanMagentaYellowBlack(0.6f, 0.43f, 0.75f, 0.38f);
    return filter.filterRep(source);
}

void BM_Inkshift(benchmark::State& state)
{
    const auto& source = rgbPage();
    for (auto _ : state) {
        auto result = inkshift(source.get());
        benchmark::DoNotOptimize(result->bitmapData());
    }
    state.SetBytesProcessed(state.iterations() * source->totalBytes());
    reportMemory(state);
}

void BM_InkshiftOneCore(benchmark::State& state)
{
    const auto& source = rgbPage();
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
    timePageFilter<FilterCurvetone>(state, *rgbPage(), [](FilterCurvetone& filter) {
        static const std::array<int, 256> curve = [] {
            std::array<int, 256> values{};
            for (int k = 0; k < 256; ++k)
                values[size_t(k)] = 255 - k / 2;
            return values;
        }();
        filter.setValuesRedGreenBlue(curve.data(), curve.data(), curve.data());
    });
}

void BM_MemcpyFresh(benchmark::State& state)
{
    memcpyFresh(state, *rgbPage());
}

void BM_MemcpyWarm(benchmark::State& state)
{
    memcpyWarm(state, *rgbPage());
}

} // namespace

// At least two seconds each: a single 300 MB run is at the mercy of whatever else the machine does.
BENCHMARK(BM_Inkshift)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_InkshiftOneCore)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_Curvetone)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_MemcpyFresh)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_MemcpyWarm)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK_MAIN();
