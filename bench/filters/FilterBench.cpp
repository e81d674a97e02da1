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

// The curve for all three colours, made once.
void setCurve(FilterCurvetone& filter)
{
    static const std::array<int, 256> curve = [] {
        std::array<int, 256> values{};
        for (int k = 0; k < 256; ++k)
            values[size_t(k)] = curveValue(k);
        return values;
    }();
    filter.setValuesRedGreenBlue(curve.data(), curve.data(), curve.data());
}

void BM_Curvetone(benchmark::State& state)
{
    timePageFilter<FilterCurvetone>(state, *rgbPage(), setCurve);
}

// What one preview update costs while a curve point is dragged.
void BM_CurvetonePreview(benchmark::State& state)
{
    timePreviewFilter<FilterCurvetone>(state, setCurve);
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
    vips().runMaplut(state, rgbPage()->totalBytes(), ready);
}

void BM_VipsCopy(benchmark::State& state)
{
    const bool ready = prepareVips();
    vips().runCopy(state, rgbPage()->totalBytes(), ready);
}

} // namespace

BENCHMARK(BM_Curvetone)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_CurvetonePreview)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MemcpyFresh)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_MemcpyWarm)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_VipsMaplut)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK(BM_VipsCopy)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK_MAIN();
