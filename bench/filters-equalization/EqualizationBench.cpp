// Equalization on a 100-megapixel meshed RGB page (bench/FilterBenchSupport.h, with uneven tones
// as a scan has them, so the tables are far from the identity): one pass counting the three
// histograms, one pass through the tables, into a new bitmap.
//   Equalization         on every core;
//   EqualizationOneCore  the same on one thread (the result is the same bytes);
//   MemcpyFresh, MemcpyWarm  the baselines;
//   VipsHistEqual        `vips hist_equal` on the same page;
//   VipsCopy             `vips copy` of the same files: vips's loading and writing alone.

#include "bench/FilterBenchSupport.h"
#include "filters/equalization/FilterHistogramEqua.h"

namespace {

using namespace filterbench;

const std::shared_ptr<BitmapImageRep>& sourcePage()
{
    static const std::shared_ptr<BitmapImageRep> page = makeRgbPage([](qsizetype i) {
        const unsigned v = unsigned(i * 31 + (i >> 11)) & 0xff;
        return uint8_t(v * v / 255);
    });
    return page;
}

void runEqualization(benchmark::State& state, int threads)
{
    const auto& source = sourcePage();
    Filter::setThreadCount(threads);
    timeFilterRuns<FilterHistogramEqua>(state, *source,
                                        [](FilterHistogramEqua& filter) { filter.setMinAndMaxValue(0, 255); });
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
    memcpyFresh(state, *sourcePage());
}

void BM_MemcpyWarm(benchmark::State& state)
{
    memcpyWarm(state, *sourcePage());
}

VipsRunner& vips()
{
    static VipsRunner runner("pictorin-equalization-bench");
    return runner;
}

bool prepareVips()
{
    static const bool ready = vips().writeImage("in", *sourcePage());
    return ready;
}

void BM_VipsHistEqual(benchmark::State& state)
{
    const bool ready = prepareVips();
    VipsRunner::run(state, "vips hist_equal " + vips().file("in") + " " + vips().file("out"),
                    sourcePage()->totalBytes(), ready);
}

void BM_VipsCopy(benchmark::State& state)
{
    const bool ready = prepareVips();
    vips().runCopy(state, sourcePage()->totalBytes(), ready);
}

} // namespace

BENCHMARK(BM_Equalization)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_EqualizationOneCore)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_MemcpyFresh)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_MemcpyWarm)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_VipsHistEqual)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK(BM_VipsCopy)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK_MAIN();
