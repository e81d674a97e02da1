// Cropping a 100-megapixel page (10000 x 10000) against the least any crop must do: a fresh block of
// the cropped size and one memcpy of the cropped bytes per row (per plane). The 1-bit crop starts at
// an odd column, so the crop shifts every byte while the copy only moves them.
//
// Counters: extra_MB is the resident memory the result adds while it lives (the crop's peak
// beyond its source), maxrss_MB the process's peak so far.

#include "app/filter/CropFilter.h"
#include "platform/image/BitmapImageRep.h"
#include "platform/image/ColorSpaceNames.h"
#include "platform/image/HugePages.h"

#include <benchmark/benchmark.h>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sys/resource.h>
#include <unistd.h>

namespace {

constexpr int Side = 10000;
constexpr int CropX = 1001; // odd: a 1-bit crop must shift
constexpr int CropY = 1000;
constexpr int CropSide = 8000;
constexpr double MiB = 1024.0 * 1024.0;

enum Kind { Grey, RGB, RGBPlanar, BlackWhite };

struct Format {
    int bitsPerSample;
    int samplesPerPixel;
    bool planar;
    QLatin1String colorSpace;
};

Format formatOf(Kind kind)
{
    switch (kind) {
    case Grey:
        return {8, 1, false, NSCalibratedWhiteColorSpace};
    case RGB:
        return {8, 3, false, NSCalibratedRGBColorSpace};
    case RGBPlanar:
        return {8, 3, true, NSCalibratedRGBColorSpace};
    case BlackWhite:
        break;
    }
    return {1, 1, false, NSCalibratedBlackColorSpace};
}

// One source page per kind, made once and filled, so its pages are resident before timing.
const BitmapImageRep& source(Kind kind)
{
    static std::map<Kind, std::shared_ptr<BitmapImageRep>> pages;
    auto& page = pages[kind];
    if (!page) {
        const Format f = formatOf(kind);
        page = BitmapImageRep::create(Side, Side, f.bitsPerSample, f.samplesPerPixel, false, f.planar,
                                      QString(f.colorSpace));
        unsigned char* data = page->bitmapData();
        for (qsizetype i = 0; i < page->totalBytes(); ++i)
            data[i] = static_cast<unsigned char>(i * 131 + (i >> 13));
    }
    return *page;
}

double residentMiB()
{
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return resident * double(sysconf(_SC_PAGESIZE)) / MiB;
}

double maxResidentMiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0;
}

void report(benchmark::State& state, qint64 bytesPerIteration, double extraMiB)
{
    state.SetBytesProcessed(int64_t(state.iterations()) * bytesPerIteration);
    state.counters["extra_MB"] = extraMiB;
    state.counters["maxrss_MB"] = maxResidentMiB();
}

void BM_Crop(benchmark::State& state)
{
    const BitmapImageRep& page = source(Kind(state.range(0)));
    // At 72 dpi the rows start one point below the rectangle's top edge.
    const QRectF rect(CropX, Side - CropSide + 1 - CropY, CropSide, CropSide);
    double extra = 0;
    qint64 bytes = 0;
    for (auto _ : state) {
        const double before = residentMiB();
        std::shared_ptr<BitmapImageRep> crop = CropFilter::cropRepToSize(&page, rect);
        if (!crop || crop->pixelsWide() != CropSide || crop->pixelsHigh() != CropSide) {
            state.SkipWithError("crop failed");
            return;
        }
        extra = residentMiB() - before;
        bytes = crop->totalBytes();
        benchmark::DoNotOptimize(crop->bitmapData());
    }
    report(state, bytes, extra);
}

// The same rows as the crop, moved unshifted into a fresh zeroed block allocated as BitmapImageRep
// allocates its pixels (calloc, huge pages advised).
void BM_Memcpy(benchmark::State& state)
{
    const BitmapImageRep& page = source(Kind(state.range(0)));
    const int bits = page.bitsPerPixel();
    const size_t rowBytes = (size_t(CropSide) * bits + 7) / 8;
    const size_t firstByte = size_t(CropX) * bits / 8;
    const size_t planeBytes = rowBytes * CropSide;
    const int planes = page.numberOfPlanes();
    double extra = 0;
    for (auto _ : state) {
        const double before = residentMiB();
        auto* block = static_cast<unsigned char*>(std::calloc(planeBytes * planes, 1));
        if (block == nullptr) {
            state.SkipWithError("out of memory");
            return;
        }
        adviseHugePages(block, planeBytes * planes);
        for (int k = 0; k < planes; ++k) {
            const unsigned char* from = page.bitmapData() + k * page.bytesPerPlane() +
                                        qsizetype(CropY) * page.bytesPerRow() + firstByte;
            unsigned char* to = block + k * planeBytes;
            for (int r = 0; r < CropSide; ++r, from += page.bytesPerRow(), to += rowBytes)
                std::memcpy(to, from, rowBytes);
        }
        extra = residentMiB() - before;
        benchmark::DoNotOptimize(block);
        benchmark::ClobberMemory();
        std::free(block);
    }
    report(state, qint64(planeBytes) * planes, extra);
}

void kinds(benchmark::internal::Benchmark* b)
{
    b->ArgName("kind");
    for (const Kind kind : {Grey, RGB, RGBPlanar, BlackWhite})
        b->Arg(kind);
    b->Unit(benchmark::kMillisecond)->UseRealTime();
}

} // namespace

BENCHMARK(BM_Crop)->Apply(kinds);
BENCHMARK(BM_Memcpy)->Apply(kinds);

BENCHMARK_MAIN();
