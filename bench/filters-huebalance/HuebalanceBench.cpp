// The Huebalance shifts on a 100-megapixel meshed RGB page (10000 x 10000, 300 MB) against what a
// user could do instead and against the least any filter into a new bitmap must do:
//   Huebalance     a new bitmap, red +12, green -12, blue +63, in bands over every core (the
//                  argument is the thread count, 0 for every core);
//   HuebalancePreview  one preview update on the panel's small copy;
//   MemcpyFresh    a fresh block of the same size and one memcpy of the bytes into it;
//   MemcpyWarm     the same memcpy into a block already in memory (bandwidth alone);
//   VipsMaplut     `vips maplut` with a 256-entry three-band table, in.v to out.v in /dev/shm
//                  (skipped without vips);
//   VipsCopy       `vips copy` of the same files: what vips spends on loading and writing alone.
//
// Counters: maxrss_MB, the process's peak resident memory so far (source plus one output is 600 MB).

#include "filters/huebalance/FilterRGBAdjust.h"
#include "platform/image/BitmapImageRep.h"
#include "platform/image/ColorSpaceNames.h"

#include <benchmark/benchmark.h>
#include <algorithm>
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

// The same shifts as a table, for vips: sliders 10, -10 and 50.
constexpr int offsets[3] = {12, -12, 63};

int shiftedValue(int k, int c)
{
    return std::clamp(k + offsets[c], 0, 255);
}

void setShifts(FilterRGBAdjust& filter)
{
    filter.setValueRedGreenBlue(0.6f, 0.4f, 1.0f);
}

void reportMemory(benchmark::State& state)
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["maxrss_MB"] = double(usage.ru_maxrss) * 1024.0 / MiB;
}

void BM_Huebalance(benchmark::State& state)
{
    auto source = sourcePage();
    Filter::setThreadCount(int(state.range(0)));
    for (auto _ : state) {
        FilterRGBAdjust filter;
        filter.init();
        setShifts(filter);
        auto result = filter.filterRep(source.get());
        benchmark::DoNotOptimize(result->bitmapData());
    }
    Filter::setThreadCount(0);
    state.SetBytesProcessed(state.iterations() * source->totalBytes());
    reportMemory(state);
}

// What one preview update costs while a slider is dragged: the panel's small copy (at most
// 128 x 128 points) through a new filter.
void BM_HuebalancePreview(benchmark::State& state)
{
    auto mini = BitmapImageRep::create(128, 128, 8, 3, false, false, NSCalibratedRGBColorSpace);
    for (auto _ : state) {
        FilterRGBAdjust filter;
        filter.init();
        setShifts(filter);
        auto result = filter.filterRep(mini.get());
        benchmark::DoNotOptimize(result->bitmapData());
    }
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

// The same copy into a block already touched: memory bandwidth alone, without page faults.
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

bool haveVips()
{
    static const bool have = std::system("command -v vips >/dev/null 2>&1") == 0;
    return have;
}

std::string workFolder()
{
    return std::ifstream("/dev/shm").good() || std::system("test -d /dev/shm") == 0 ? "/dev/shm" : "/tmp";
}

// in.v (the page) and lut.v (the table) in the work folder, made once.
bool prepareVips()
{
    static const bool ready = [] {
        const std::string dir = workFolder();
        auto source = sourcePage();
        {
            std::ofstream raw(dir + "/pictorin-hbbench-in.raw", std::ios::binary);
            raw.write(reinterpret_cast<const char*>(source->bitmapData()), source->totalBytes());
            std::ofstream lut(dir + "/pictorin-hbbench-lut.raw", std::ios::binary);
            for (int k = 0; k < 256; ++k)
                for (int c = 0; c < 3; ++c)
                    lut.put(char(shiftedValue(k, c)));
        }
        const std::string load = "vips rawload " + dir + "/pictorin-hbbench-in.raw " + dir + "/pictorin-hbbench-in.v " +
                                 std::to_string(Side) + " " + std::to_string(Side) + " 3 && vips rawload " + dir +
                                 "/pictorin-hbbench-lut.raw " + dir + "/pictorin-hbbench-lut.v 256 1 3";
        const bool ok = std::system(load.c_str()) == 0;
        std::remove((dir + "/pictorin-hbbench-in.raw").c_str());
        return ok;
    }();
    return ready;
}

void runVips(benchmark::State& state, const std::string& command)
{
    if (!haveVips() || !prepareVips()) {
        state.SkipWithError("vips is not installed (Debian package libvips-tools)");
        return;
    }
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

void BM_VipsMaplut(benchmark::State& state)
{
    const std::string dir = workFolder();
    runVips(state, "vips maplut " + dir + "/pictorin-hbbench-in.v " + dir + "/pictorin-hbbench-out.v " + dir +
                       "/pictorin-hbbench-lut.v");
}

void BM_VipsCopy(benchmark::State& state)
{
    const std::string dir = workFolder();
    runVips(state, "vips copy " + dir + "/pictorin-hbbench-in.v " + dir + "/pictorin-hbbench-out.v");
}

} // namespace

BENCHMARK(BM_Huebalance)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_HuebalancePreview)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MemcpyFresh)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_MemcpyWarm)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_VipsMaplut)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK(BM_VipsCopy)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const std::string dir = workFolder();
    for (const char* name : {"/pictorin-hbbench-in.v", "/pictorin-hbbench-out.v", "/pictorin-hbbench-lut.v", "/pictorin-hbbench-lut.raw"})
        std::remove((dir + name).c_str());
    return 0;
}
