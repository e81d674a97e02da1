// The salt and pepper filter on an A4 page scanned at 1200 dpi in black and white (9920 x 14032,
// 17 MB) against the least any filter into a new bitmap must do:
//   Speckout/3, /5       a new bitmap, 3 x 3 or 5 x 5 neighbourhoods, in bands over every core;
//   SpeckoutOneCore/3, /5  the same on one thread;
//   MemcpyFresh          a fresh block of the page's size and one memcpy of the bytes into it;
//   MemcpyWarm           the same memcpy into a block already in memory.

#include "app/filter/Filter.h"
#include "filters/speckout/FilterSaltAndPepper.h"
#include "platform/image/BitmapImageRep.h"
#include "platform/image/ColorSpaceNames.h"

#include <benchmark/benchmark.h>
#include <cstring>
#include <memory>
#include <random>

namespace {

constexpr int Wide = 9920;
constexpr int High = 14032;

// Mostly white with scattered black dots and a few solid blocks, like a scanned page of text.
std::shared_ptr<BitmapImageRep> sourcePage()
{
    static std::shared_ptr<BitmapImageRep> page = [] {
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

void BM_Speckout(benchmark::State& state, int threads)
{
    auto source = sourcePage();
    Filter::setThreadCount(threads);
    for (auto _ : state) {
        FilterSaltAndPepper filter;
        filter.init();
        filter.setIsRastert(state.range(0) == 5);
        filter.setSaltValue(state.range(0) == 5 ? 6 : 2);
        filter.setPepperValue(state.range(0) == 5 ? 6 : 2);
        auto result = filter.filterRep(source.get());
        benchmark::DoNotOptimize(result->bitmapData());
    }
    Filter::setThreadCount(0);
    state.SetBytesProcessed(state.iterations() * source->totalBytes());
}

void BM_SpeckoutAllCores(benchmark::State& state)
{
    BM_Speckout(state, 0);
}

void BM_SpeckoutOneCore(benchmark::State& state)
{
    BM_Speckout(state, 1);
}

void BM_MemcpyFresh(benchmark::State& state)
{
    auto source = sourcePage();
    const size_t bytes = size_t(source->totalBytes());
    for (auto _ : state) {
        std::unique_ptr<unsigned char[]> copy(new unsigned char[bytes]);
        std::memcpy(copy.get(), source->bitmapData(), bytes);
        benchmark::DoNotOptimize(copy.get());
    }
    state.SetBytesProcessed(state.iterations() * qsizetype(bytes));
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
    state.SetBytesProcessed(state.iterations() * qsizetype(bytes));
}

} // namespace

BENCHMARK(BM_MemcpyFresh)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MemcpyWarm)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SpeckoutAllCores)->Arg(3)->Arg(5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SpeckoutOneCore)->Arg(3)->Arg(5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
