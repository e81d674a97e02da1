// Greylevel (black point 64, white point 192) on the 100-megapixel RGB page
// (bench/FilterBenchSupport.h) against what a user could do instead and the least any filter into
// a new bitmap does:
//   Greylevel         a new bitmap, one table look-up per sample, in bands over every core;
//   GreylevelOneCore  the same on one thread (its result is checked byte for byte against every core);
//   Measure           the black and white points measured from the same page;
//   MemcpyFresh       the baseline;
//   VipsMaplut        `vips maplut` with the same 256-entry table for three bands.

#include "bench/FilterBenchSupport.h"
#include "filters/greylevel/FilterGreylevel.h"

namespace {

using namespace filterbench;

std::shared_ptr<BitmapImageRep> runGreylevel(const BitmapImageRep* source)
{
    FilterGreylevel filter;
    filter.init();
    filter.setMinAndMaxValue(64, 192);
    return filter.filterRep(source);
}

void BM_Greylevel(benchmark::State& state)
{
    const auto& source = rgbPage();
    for (auto _ : state) {
        auto result = runGreylevel(source.get());
        benchmark::DoNotOptimize(result->bitmapData());
    }
    state.SetBytesProcessed(state.iterations() * source->totalBytes());
    reportMemory(state);
}

void BM_GreylevelOneCore(benchmark::State& state)
{
    const auto& source = rgbPage();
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
    const auto& source = rgbPage();
    FilterGreylevel filter;
    filter.init();
    for (auto _ : state)
        benchmark::DoNotOptimize(filter.calcValuesFor(source.get()));
    state.SetBytesProcessed(state.iterations() * source->totalBytes());
}

void BM_MemcpyFresh(benchmark::State& state)
{
    memcpyFresh(state, *rgbPage());
}

VipsRunner& vips()
{
    static VipsRunner runner("pictorin-greylevel-bench");
    return runner;
}

void BM_VipsMaplut(benchmark::State& state)
{
    static const bool ready = [] {
        FilterGreylevel filter;
        filter.init();
        filter.setMinAndMaxValue(64, 192);
        filter.updateLuts();
        std::array<std::array<uint8_t, 3>, 256> table{};
        for (size_t k = 0; k < 256; ++k)
            table[k].fill(filter.table()[k]);
        return vips().writeImage("in", *rgbPage()) && vips().writeLut("lut", table);
    }();
    vips().runMaplut(state, rgbPage()->totalBytes(), ready);
}

} // namespace

BENCHMARK(BM_Greylevel)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_GreylevelOneCore)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_Measure)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_MemcpyFresh)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_VipsMaplut)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK_MAIN();
