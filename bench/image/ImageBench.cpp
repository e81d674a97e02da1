// TIFF writing and reading of an A4 page scanned at 600 dpi in 24-bit colour (4960 × 7016, about
// 100 MB), against libtiff's own tiffcp doing the same read and write, and the memory a write needs
// beyond the picture itself.
//
//   image_bench [--benchmark_filter=...]
//
// Counters: ratio = our time / tiffcp's time for reading the uncompressed file and writing it
// with the compression (LZW with the horizontal predictor on both sides, tiffcp -c lzw:2);
// ours_MB and tiffcp_MB the files' sizes (no_predictor_MB: tiffcp's LZW without the predictor);
// ratio_memcpy = our time / a memcpy of the picture's
// bytes in the same run; extra_per_image = peak memory added while writing / the picture's bytes.

#include "platform/image/BitmapImageRep.h"
#include "platform/image/ColorSpaceNames.h"
#include "platform/image/TIFFWriter.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

constexpr int PageWidth = 4960;  // 8.27 in at 600 dpi
constexpr int PageHeight = 7016; // 11.69 in at 600 dpi
constexpr int None = 1, LZW = 5, JPEG = 6;
constexpr float JPEGFactor = 10; // quality 96
const char* const TIFFCopy = "/usr/bin/tiffcp";

// A page of a colour magazine: white margins, a smooth photograph-like gradient with sensor noise,
// and flat blocks of text colour.
std::shared_ptr<BitmapImageRep> makePage()
{
    auto page = BitmapImageRep::create(PageWidth, PageHeight, 8, 3, false, false, NSCalibratedRGBColorSpace);
    if (!page)
        return nullptr;
    page->setSize(QSizeF(PageWidth * 72.0 / 600, PageHeight * 72.0 / 600));
    uint32_t noise = 12345;
    const int margin = 300;
    for (int y = 0; y < PageHeight; ++y) {
        unsigned char* row = page->bitmapData() + qsizetype(y) * page->bytesPerRow();
        for (int x = 0; x < PageWidth; ++x, row += 3) {
            const bool inMargin =
                x < margin || x >= PageWidth - margin || y < margin || y >= PageHeight - margin;
            const bool textBlock = y > 4500 && (y / 60) % 2 == 0 && (x / 400) % 3 != 2;
            if (inMargin) {
                std::memset(row, 250, 3);
            } else if (textBlock) {
                row[0] = 30, row[1] = 30, row[2] = 40;
            } else {
                noise = noise * 1664525u + 1013904223u;
                const int n = int(noise >> 28) - 8; // ±8
                row[0] = static_cast<unsigned char>(std::clamp(x * 255 / PageWidth + n, 0, 255));
                row[1] = static_cast<unsigned char>(std::clamp(y * 255 / PageHeight + n, 0, 255));
                row[2] = static_cast<unsigned char>(
                    std::clamp((x + y) * 200 / (PageWidth + PageHeight) + 40 + n, 0, 255));
            }
        }
    }
    return page;
}

const BitmapImageRep& page()
{
    static const std::shared_ptr<BitmapImageRep> instance = makePage();
    return *instance;
}

QTemporaryDir& folder()
{
    static QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/pictorin-bench-XXXXXX"));
    return dir;
}

QString path(const char* name)
{
    return folder().filePath(QString::fromLatin1(name));
}

// The uncompressed page on disk, the input of every read-and-write comparison.
const QString& uncompressedFile()
{
    static const QString file = [] {
        const QString p = path("page-none.tif");
        page().writeTIFFToFile(p, None, 0);
        return p;
    }();
    return file;
}

double seconds(std::chrono::steady_clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

// tiffcp with our strip height, so both sides encode the same strips.
bool runTIFFCopy(const std::string& compression, uint32_t rowsPerStrip, const QString& in, const QString& out)
{
    const std::string input = QFile::encodeName(in).toStdString();
    const std::string output = QFile::encodeName(out).toStdString();
    const std::string rows = std::to_string(rowsPerStrip);
    std::vector<char*> argv = {const_cast<char*>("tiffcp"),
                               const_cast<char*>("-c"),
                               const_cast<char*>(compression.c_str()),
                               const_cast<char*>("-r"),
                               const_cast<char*>(rows.c_str()),
                               const_cast<char*>(input.c_str()),
                               const_cast<char*>(output.c_str()),
                               nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, TIFFCopy, nullptr, nullptr, argv.data(), environ) != 0)
        return false;
    int status = 0;
    return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string tiffcpCompression(int compression)
{
    switch (compression) {
    case LZW:
        return "lzw:2";
    case JPEG:
        return "jpeg:" + std::to_string(BitmapImageRep::JPEGQualityForFactor(JPEGFactor));
    default:
        return "none";
    }
}

void WriteToMemory(benchmark::State& state)
{
    const int compression = int(state.range(0));
    qsizetype bytes = 0;
    for (auto _ : state) {
        const QByteArray tiff = page().TIFFRepresentationUsingCompressionFactor(compression, JPEGFactor);
        bytes = tiff.size();
        benchmark::DoNotOptimize(tiff.constData());
    }
    state.counters["output_MB"] = double(bytes) / 1e6;
    state.SetBytesProcessed(state.iterations() * page().totalBytes());
}

void ReadFromMemory(benchmark::State& state)
{
    const QByteArray tiff = page().TIFFRepresentationUsingCompressionFactor(int(state.range(0)), JPEGFactor);
    for (auto _ : state) {
        const auto pages = BitmapImageRep::imageRepsWithData(tiff);
        if (pages.size() != 1)
            state.SkipWithError("the page did not read back");
        benchmark::DoNotOptimize(pages.constData());
    }
    state.SetBytesProcessed(state.iterations() * page().totalBytes());
}

bool syncFile(const QString& file)
{
    const int fd = open(QFile::encodeName(file).constData(), O_RDONLY | O_CLOEXEC);
    const bool synced = fd >= 0 && fsync(fd) == 0;
    if (fd >= 0)
        close(fd);
    return synced;
}

// Read the uncompressed file and write it with the compression: ours, then tiffcp's. Our write
// syncs the new file to the disk before it replaces the old one; tiffcp does not, so its time is
// taken both with an fsync of its output (ratio) and without (ratio_plain).
void ReadAndWriteAgainstTIFFCopy(benchmark::State& state)
{
    const int compression = int(state.range(0));
    const QString in = uncompressedFile();
    const QString ours = path("ours.tif"), theirs = path("tiffcp.tif");
    const int rowMultiple = compression == JPEG ? 16 : 1;
    const uint32_t rows = TIFFWriter::rowsPerStrip(page().bytesPerRow(), page().pixelsHigh(), rowMultiple);
    double oursTotal = 0, theirsTotal = 0, theirsPlainTotal = 0, copyTotal = 0;
    std::vector<unsigned char> copy(size_t(page().totalBytes()));
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        std::memcpy(copy.data(), page().bitmapData(), copy.size());
        benchmark::DoNotOptimize(copy.data());
        copyTotal += seconds(std::chrono::steady_clock::now() - start);

        start = std::chrono::steady_clock::now();
        const auto pages = BitmapImageRep::imageRepsWithContentsOfFile(in);
        if (pages.size() != 1 || !pages.first()->writeTIFFToFile(ours, compression, JPEGFactor)) {
            state.SkipWithError("our read and write failed");
            break;
        }
        const double oursTime = seconds(std::chrono::steady_clock::now() - start);

        start = std::chrono::steady_clock::now();
        if (!runTIFFCopy(tiffcpCompression(compression), rows, in, theirs)) {
            state.SkipWithError("tiffcp failed");
            break;
        }
        const double theirsPlain = seconds(std::chrono::steady_clock::now() - start);
        syncFile(theirs);
        const double theirsTime = seconds(std::chrono::steady_clock::now() - start);
        state.SetIterationTime(oursTime);
        oursTotal += oursTime;
        theirsTotal += theirsTime;
        theirsPlainTotal += theirsPlain;
    }
    if (theirsTotal > 0) {
        state.counters["ours_ms"] = 1e3 * oursTotal / double(state.iterations());
        state.counters["tiffcp_ms"] = 1e3 * theirsTotal / double(state.iterations());
        state.counters["tiffcp_plain_ms"] = 1e3 * theirsPlainTotal / double(state.iterations());
        state.counters["ratio"] = oursTotal / theirsTotal;
        state.counters["ratio_plain"] = oursTotal / theirsPlainTotal;
        state.counters["memcpy_ms"] = 1e3 * copyTotal / double(state.iterations());
        state.counters["ratio_memcpy"] = oursTotal / copyTotal;
        state.counters["ours_MB"] = double(QFileInfo(ours).size()) / 1e6;
        state.counters["tiffcp_MB"] = double(QFileInfo(theirs).size()) / 1e6;
        // What the predictor saves: the same LZW without it, once, untimed.
        const QString plainLZW = path("tiffcp-lzw-no-predictor.tif");
        if (compression == LZW && runTIFFCopy("lzw", rows, in, plainLZW))
            state.counters["no_predictor_MB"] = double(QFileInfo(plainLZW).size()) / 1e6;
    }
}

// The conversion for drawing, as a redraw of the whole page needs it.
void ToQImage(benchmark::State& state)
{
    const int kind = int(state.range(0));
    std::shared_ptr<BitmapImageRep> other;
    if (kind == 1) {
        other = BitmapImageRep::create(PageWidth, PageHeight, 8, 3, false, true, NSCalibratedRGBColorSpace);
    } else if (kind == 2) {
        other =
            BitmapImageRep::create(PageWidth, PageHeight, 1, 1, false, false, NSCalibratedBlackColorSpace);
    }
    if (other)
        std::memset(other->bitmapData(), 0x5a, size_t(other->totalBytes()));
    const BitmapImageRep& rep = other ? *other : page();
    for (auto _ : state) {
        const QImage image = rep.toQImage();
        benchmark::DoNotOptimize(image.constBits());
    }
    state.SetLabel(kind == 0 ? "RGB meshed" : kind == 1 ? "RGB planar" : "1-bit");
    state.SetBytesProcessed(state.iterations() * rep.totalBytes());
}

long maxResidentKilobytes()
{
    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Peak memory a write adds, measured in a child process that holds nothing but the page: the
// high-water mark after making the page, and again after writing.
struct WriteMemory {
    double toMemory = -1;     // extra bytes / picture bytes
    double beyondOutput = -1; // the same less the encoded output itself
    double toFile = -1;
};

WriteMemory measureWriteMemory(int compression)
{
    int fds[2];
    if (pipe(fds) != 0)
        return {};
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        WriteMemory result;
        auto child = makePage();
        const double image = double(child->totalBytes());
        QTemporaryDir dir;
        long before = maxResidentKilobytes();
        child->writeTIFFToFile(dir.filePath(QStringLiteral("page.tif")), compression, JPEGFactor);
        result.toFile = double(maxResidentKilobytes() - before) * 1024 / image;
        before = maxResidentKilobytes();
        const QByteArray tiff = child->TIFFRepresentationUsingCompressionFactor(compression, JPEGFactor);
        result.toMemory = double(maxResidentKilobytes() - before) * 1024 / image;
        result.beyondOutput = result.toMemory - double(tiff.size()) / image;
        const ssize_t written = write(fds[1], &result, sizeof result);
        _exit(written == sizeof result && !tiff.isEmpty() ? 0 : 1);
    }
    close(fds[1]);
    WriteMemory result;
    if (pid < 0 || read(fds[0], &result, sizeof result) != sizeof result)
        result = {};
    close(fds[0]);
    if (pid > 0)
        waitpid(pid, nullptr, 0);
    return result;
}

WriteMemory s_memory[3];

int memoryIndex(int compression)
{
    return compression == None ? 0 : compression == LZW ? 1 : 2;
}

void WritePeakMemory(benchmark::State& state)
{
    const WriteMemory& m = s_memory[memoryIndex(int(state.range(0)))];
    for (auto _ : state)
        benchmark::DoNotOptimize(m);
    state.counters["extra_per_image_to_memory"] = m.toMemory;
    state.counters["extra_per_image_to_file"] = m.toFile;
    state.counters["beyond_output_per_image"] = m.beyondOutput;
}

BENCHMARK(WriteToMemory)->Arg(None)->Arg(LZW)->Arg(JPEG)->Unit(benchmark::kMillisecond);
BENCHMARK(ReadFromMemory)->Arg(None)->Arg(LZW)->Arg(JPEG)->Unit(benchmark::kMillisecond);
BENCHMARK(ReadAndWriteAgainstTIFFCopy)
    ->Arg(None)
    ->Arg(LZW)
    ->Arg(JPEG)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(ToQImage)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(WritePeakMemory)->Arg(None)->Arg(LZW)->Arg(JPEG)->Iterations(1);

} // namespace

int main(int argc, char** argv)
{
    // Before the page exists in this process, so each child starts small.
    for (int compression : {None, LZW, JPEG})
        s_memory[memoryIndex(compression)] = measureWriteMemory(compression);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
