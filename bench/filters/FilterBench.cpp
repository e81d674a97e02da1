// The Curvetone look-up on the 100-megapixel RGB page (bench/FilterBenchSupport.h) against what a
// user could do instead and against the least any filter into a new bitmap must do:
//   Curvetone      a new bitmap, one table look-up per sample, in bands over every core;
//   CurvetonePreview  one preview update on the panel's small copy;
//   MemcpyFresh, MemcpyWarm  the baselines;
//   VipsMaplut     `vips maplut` with the same curve as a 256-entry three-band table;
//   VipsCopy       `vips copy` of the same files: what vips spends on loading and writing alone.

#include "bench/FilterBenchSupport.h"
#include "filters/curvetone/FilterCurvetone.h"

namespace {

using namespace filterbench;

int curveValue(int k)
{
    return 255 - k / 2;
}

void BM_Curvetone(benchmark::State& state)
{
    const auto& source = rgbPage();
    int curve[256];
    for (int k = 0; k < 256; ++k)
        curve[k] = curveValue(k);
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

// What one preview update costs while a curve point is dragged: the panel's small copy (at most
// 128 x 128 points) through a new filter.
void BM_CurvetonePreview(benchmark::State& state)
{
    auto mini = BitmapImageRep::create(128, 128, 8, 3, false, false, NSCalibratedRGBColorSpace);
    int curve[256];
    for (int k = 0; k < 256; ++k)
        curve[k] = curveValue(k);
    for (auto _ : state) {
        FilterCurvetone filter;
        filter.init();
        filter.setValuesRedGreenBlue(curve, curve, curve);
        auto result = filter.filterRep(mini.get());
        benchmark::DoNotOptimize(result->bitmapData());
    }
}

void BM_MemcpyFresh(benchmark::State& state)
{
    memcpyFresh(state, *rgbPage());
}

void BM_MemcpyWarm(benchmark::State& state)
{
    memcpyWarm(state, *rgbPage());
}

VipsRunner& vips()
{
    static VipsRunner runner("pictorin-curvetone-bench");
    return runner;
}

bool prepareVips()
{
    static const bool ready = [] {
        std::array<std::array<uint8_t, 3>, 256> table{};
        for (int k = 0; k < 256; ++k)
            table[size_t(k)].fill(uint8_t(curveValue(k)));
        return vips().writeImage("in", *rgbPage()) && vips().writeLut("lut", table);
    }();
    return ready;
}

void BM_VipsMaplut(benchmark::State& state)
{
    const bool ready = prepareVips();
    VipsRunner::run(state, "vips maplut " + vips().file("in") + " " + vips().file("out") + " " + vips().file("lut"),
                    rgbPage()->totalBytes(), ready);
}

void BM_VipsCopy(benchmark::State& state)
{
    const bool ready = prepareVips();
    VipsRunner::run(state, "vips copy " + vips().file("in") + " " + vips().file("out"), rgbPage()->totalBytes(), ready);
}

} // namespace

BENCHMARK(BM_Curvetone)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_CurvetonePreview)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MemcpyFresh)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_MemcpyWarm)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_VipsMaplut)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK(BM_VipsCopy)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK_MAIN();
