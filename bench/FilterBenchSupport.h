// What the filter benchmarks share: the test pages, the timed filter runs, the memcpy baselines,
// the peak-memory counter and running vips on the same pixels for comparison.
//
//   RGB page    10000 x 10000 meshed RGB, 300 MB (100 megapixels);
//   filter run  a new filter per iteration, init(), its values set, filterRep() into a new bitmap;
//   preview     the same on the filter panel's small copy (at most 128 x 128 points);
//   MemcpyFresh a fresh block of the page's size and one memcpy of the bytes into it: the least
//               any filter into a new bitmap must do;
//   MemcpyWarm  the same memcpy into a block already in memory (bandwidth alone);
//   vips        the page and a 256-entry table as .v files in /dev/shm (or /tmp), a vips command
//               timed as a whole process; skipped without vips (Debian package libvips-tools).
//
// Counter maxrss_MB: the process's peak resident memory so far (the page plus one output is 600 MB).
#pragma once

#include "platform/image/BitmapImageRep.h"
#include "platform/image/ColorSpaceNames.h"

#include <benchmark/benchmark.h>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace filterbench {

constexpr int Side = 10000;
constexpr double MiB = 1024.0 * 1024.0;

// A new page of Side x Side RGB whose byte i is fill(i).
template <typename Fill>
std::shared_ptr<BitmapImageRep> makeRgbPage(Fill fill)
{
    auto rep = BitmapImageRep::create(Side, Side, 8, 3, false, false, NSCalibratedRGBColorSpace);
    unsigned char* data = rep->bitmapData();
    for (qsizetype i = 0; i < rep->totalBytes(); ++i)
        data[i] = fill(i);
    return rep;
}

// The common page: every tone, in a pattern that defeats compression and prediction alike.
inline const std::shared_ptr<BitmapImageRep>& rgbPage()
{
    static const std::shared_ptr<BitmapImageRep> page =
        makeRgbPage([](qsizetype i) { return uint8_t(i * 31 + (i >> 11)); });
    return page;
}

inline void reportMemory(benchmark::State& state)
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["maxrss_MB"] = double(usage.ru_maxrss) * 1024.0 / MiB;
}

// Times one filter run per iteration: a new F, init(), set(filter), filterRep() of `source`.
template <typename F, typename Set>
void timeFilterRuns(benchmark::State& state, const BitmapImageRep& source, Set set)
{
    for (auto _ : state) {
        F filter;
        filter.init();
        set(filter);
        auto result = filter.filterRep(&source);
        benchmark::DoNotOptimize(result->bitmapData());
    }
}

// The filter runs on a whole page, with the bytes processed and the peak memory.
template <typename F, typename Set>
void timePageFilter(benchmark::State& state, const BitmapImageRep& page, Set set)
{
    timeFilterRuns<F>(state, page, set);
    state.SetBytesProcessed(state.iterations() * page.totalBytes());
    reportMemory(state);
}

// What one preview update costs while a control is dragged: the panel's small copy through a new
// filter.
template <typename F, typename Set>
void timePreviewFilter(benchmark::State& state, Set set)
{
    const auto mini = BitmapImageRep::create(128, 128, 8, 3, false, false, NSCalibratedRGBColorSpace);
    timeFilterRuns<F>(state, *mini, set);
}

inline void memcpyFresh(benchmark::State& state, const BitmapImageRep& page)
{
    const size_t bytes = size_t(page.totalBytes());
    for (auto _ : state) {
        auto* copy = static_cast<unsigned char*>(std::calloc(bytes, 1));
        std::memcpy(copy, page.bitmapData(), bytes);
        benchmark::DoNotOptimize(copy);
        std::free(copy);
    }
    state.SetBytesProcessed(state.iterations() * qint64(bytes));
    reportMemory(state);
}

inline void memcpyWarm(benchmark::State& state, const BitmapImageRep& page)
{
    const size_t bytes = size_t(page.totalBytes());
    std::unique_ptr<unsigned char[]> copy(new unsigned char[bytes]);
    std::memset(copy.get(), 0, bytes);
    for (auto _ : state) {
        std::memcpy(copy.get(), page.bitmapData(), bytes);
        benchmark::DoNotOptimize(copy.get());
    }
    state.SetBytesProcessed(state.iterations() * qint64(bytes));
}

// vips on files of one benchmark program, named <prefix>-<name>.v in the work folder; the files
// go when the runner does.
class VipsRunner {
public:
    explicit VipsRunner(std::string prefix) : m_prefix(std::move(prefix)) {}
    ~VipsRunner()
    {
        for (const std::string& file : m_files)
            std::remove(file.c_str());
    }
    VipsRunner(const VipsRunner&) = delete;
    VipsRunner& operator=(const VipsRunner&) = delete;

    static bool available()
    {
        static const bool have = std::system("command -v vips >/dev/null 2>&1") == 0;
        return have;
    }

    std::string file(const std::string& name)
    {
        static const std::string dir = std::system("test -d /dev/shm") == 0 ? "/dev/shm" : "/tmp";
        const std::string path = dir + "/" + m_prefix + "-" + name + ".v";
        bool known = false;
        for (const std::string& f : m_files)
            known = known || f == path;
        if (!known)
            m_files.push_back(path);
        return path;
    }

    // The page as <name>.v; false when vips is missing or fails.
    bool writeImage(const std::string& name, const BitmapImageRep& page)
    {
        return writeRaw(name, page.bitmapData(), size_t(page.totalBytes()), page.pixelsWide(), page.pixelsHigh(),
                        page.samplesPerPixel());
    }

    // A 256-entry table of three bands, entry k of band c being table[k][c], as <name>.v.
    bool writeLut(const std::string& name, const std::array<std::array<uint8_t, 3>, 256>& table)
    {
        return writeRaw(name, table.data()->data(), sizeof table, 256, 1, 3);
    }

    // Times the command as a whole process per iteration; bytes processed are the page's.
    static void run(benchmark::State& state, const std::string& command, qint64 bytes, bool ready)
    {
        if (!available() || !ready) {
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
        state.SetBytesProcessed(state.iterations() * bytes);
    }

    // `vips maplut` of <in>.v through <lut>.v into <out>.v, and `vips copy` of the same files: what
    // vips spends on loading and writing alone.
    void runMaplut(benchmark::State& state, qint64 bytes, bool ready)
    {
        run(state, "vips maplut " + file("in") + " " + file("out") + " " + file("lut"), bytes, ready);
    }
    void runCopy(benchmark::State& state, qint64 bytes, bool ready)
    {
        run(state, "vips copy " + file("in") + " " + file("out"), bytes, ready);
    }

private:
    bool writeRaw(const std::string& name, const void* data, size_t size, int wide, int high, int bands)
    {
        if (!available())
            return false;
        const std::string target = file(name);
        const std::string raw = target + ".raw";
        {
            std::ofstream out(raw, std::ios::binary);
            out.write(static_cast<const char*>(data), std::streamsize(size));
            if (!out)
                return false;
        }
        const std::string load = "vips rawload " + raw + " " + target + " " + std::to_string(wide) + " " +
                                 std::to_string(high) + " " + std::to_string(bands);
        const bool ok = std::system(load.c_str()) == 0;
        std::remove(raw.c_str());
        return ok;
    }

    std::string m_prefix;
    std::vector<std::string> m_files;
};

} // namespace filterbench
