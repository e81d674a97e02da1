// The salt and pepper filter on an A4 page scanned at 1200 dpi in black and white (9920 x 14032,
// 17 MB) against the least any filter into a new bitmap must do (bench/FilterBenchSupport.h):
//   SpeckoutAllCores/3, /5  a new bitmap, 3 x 3 or 5 x 5 neighbourhoods, in bands over every core;
//   SpeckoutOneCore/3, /5   the same on one thread (counter same_as_all_cores: 1 when the bytes agree);
//   MemcpyFresh, MemcpyWarm the baselines, on the page's bytes.

#include "bench/FilterBenchSupport.h"
#include "filters/speckout/FilterSaltAndPepper.h"

#include <random>

namespace {

using namespace filterbench;

constexpr int Wide = 9920;
constexpr int High = 14032;

// Mostly white with scattered black dots and a few solid blocks, like a scanned page of text.
const std::shared_ptr<BitmapImageRep>& sourcePage()
{
    static const std::shared_ptr<BitmapImageRep> page = [] {
        auto rep = BitmapImageRep::create(Wide, High, 1, 1, false, false, NSCalibratedBlackColorSpace);
        std::mt19937_64 random(1);
        auto* words = reinterpret_cast<uint64_t*>(rep->bitmapData());
        const qsizetype count = rep->totalBytes() / 8;
        for (qsizetype i = 0; i < count; ++i)
            words[i] = random() & random() & random() & ((i / 97) % 5 == 0 ? ~uint64_t(0) : random());
        return rep;
    }();
    return page;
}

std::shared_ptr<BitmapImageRep> speckout(int side)
{
    FilterSaltAndPepper filter;
    filter.init();
    filter.setIsRastert(side == 5);
    filter.setSaltValue(side == 5 ? 6 : 2);
    filter.setPepperValue(side == 5 ? 6 : 2);
    return filter.filterRep(sourcePage().get());
}

void runSpeckout(benchmark::State& state, int threads)
{
    const int side = int(state.range(0));
    Filter::setThreadCount(threads);
    std::shared_ptr<BitmapImageRep> result;
    for (auto _ : state) {
        result = speckout(side);
        benchmark::DoNotOptimize(result->bitmapData());
    }
    Filter::setThreadCount(0);
    if (threads == 1) {
        const auto all = speckout(side);
        state.counters["same_as_all_cores"] =
            std::memcmp(all->bitmapData(), result->bitmapData(), size_t(all->totalBytes())) == 0 ? 1 : 0;
    }
    state.SetBytesProcessed(state.iterations() * sourcePage()->totalBytes());
}

void BM_SpeckoutAllCores(benchmark::State& state)
{
    runSpeckout(state, 0);
}

void BM_SpeckoutOneCore(benchmark::State& state)
{
    runSpeckout(state, 1);
}

void BM_MemcpyFresh(benchmark::State& state)
{
    memcpyFresh(state, *sourcePage());
}

void BM_MemcpyWarm(benchmark::State& state)
{
    memcpyWarm(state, *sourcePage());
}

} // namespace

BENCHMARK(BM_MemcpyFresh)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_MemcpyWarm)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_SpeckoutAllCores)->Arg(3)->Arg(5)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_SpeckoutOneCore)->Arg(3)->Arg(5)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK_MAIN();
