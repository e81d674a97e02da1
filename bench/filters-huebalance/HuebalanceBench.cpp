// The Huebalance shifts on the 100-megapixel RGB page (bench/FilterBenchSupport.h) against what a
// user could do instead and against the least any filter into a new bitmap must do:
//   Huebalance     a new bitmap, red +12, green -12, blue +63, in bands over every core (the
//                  argument is the thread count, 0 for every core);
//   HuebalancePreview  one preview update on the panel's small copy;
//   MemcpyFresh, MemcpyWarm  the baselines;
//   VipsMaplut     `vips maplut` with the same shifts as a 256-entry three-band table;
//   VipsCopy       `vips copy` of the same files: what vips spends on loading and writing alone.

#include "bench/FilterBenchSupport.h"
#include "filters/huebalance/FilterRGBAdjust.h"

#include <algorithm>

namespace {

using namespace filterbench;

// The same shifts as a table, for vips: sliders 10, -10 and 50.
constexpr int offsets[3] = {12, -12, 63};

void setShifts(FilterRGBAdjust& filter)
{
    filter.setValueRedGreenBlue(0.6f, 0.4f, 1.0f);
}

void BM_Huebalance(benchmark::State& state)
{
    Filter::setThreadCount(int(state.range(0)));
    timeFilterRuns<FilterRGBAdjust>(state, *rgbPage(), setShifts);
    Filter::setThreadCount(0);
    state.SetBytesProcessed(state.iterations() * rgbPage()->totalBytes());
    reportMemory(state);
}

// What one preview update costs while a slider is dragged.
void BM_HuebalancePreview(benchmark::State& state)
{
    timePreviewFilter<FilterRGBAdjust>(state, setShifts);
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
    static VipsRunner runner("pictorin-huebalance-bench");
    return runner;
}

bool prepareVips()
{
    static const bool ready = [] {
        std::array<std::array<uint8_t, 3>, 256> table{};
        for (int k = 0; k < 256; ++k)
            for (int c = 0; c < 3; ++c)
                table[size_t(k)][size_t(c)] = uint8_t(std::clamp(k + offsets[c], 0, 255));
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

BENCHMARK(BM_Huebalance)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_HuebalancePreview)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MemcpyFresh)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_MemcpyWarm)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_VipsMaplut)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK(BM_VipsCopy)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK_MAIN();
