// A searchable PDF of an A4 page at 300 dpi (the sample page, scaled up from 150 dpi): the text
// recognised and the PDF written by the saver's engine, against the tesseract command line making
// a PDF of the same page (read from an uncompressed TIFF) in the same run, and a memcpy of the
// page's bytes. With several pages both work one page per core: the engine side by side in one
// process, the command line as that many processes, each limited to one engine thread
// (OMP_THREAD_LIMIT=1), as its documentation advises for parallel runs.
//
// The engine writes its images losslessly (Flate, line art CCITT G4); the command line writes JPEG
// for colour and G4 for line art. The colour page and its line-art form (thresholded) are timed.

#include "platform/image/BitmapImageRep.h"
#include "platform/image/ColorSpaceNames.h"
#include "platform/image/SaveTemporary.h"
#include "savers/searchablepdf/SearchablePDFJob.h"
#include "savers/searchablepdf/TextRecognizer.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstring>
#include <vector>

namespace {

constexpr int Dpi = 300;

QTemporaryDir& workFolder()
{
    static QTemporaryDir dir;
    return dir;
}

// The A4 page at 300 dpi, RGB.
std::shared_ptr<BitmapImageRep> a4Page()
{
    static std::shared_ptr<BitmapImageRep> page = [] {
        const auto reps = BitmapImageRep::imageRepsWithContentsOfFile(QStringLiteral(PICTORIN_SAMPLE_PAGE));
        if (reps.isEmpty())
            return std::shared_ptr<BitmapImageRep>();
        const QImage scaled = reps.first()
                                  ->toQImage()
                                  .scaled(2480, 3508, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                                  .convertToFormat(QImage::Format_RGB888);
        auto rep = BitmapImageRep::create(scaled.width(), scaled.height(), 8, 3, false, false,
                                          NSCalibratedRGBColorSpace);
        for (int y = 0; y < scaled.height(); ++y)
            std::memcpy(rep->bitmapData() + qsizetype(y) * rep->bytesPerRow(), scaled.constScanLine(y),
                        size_t(rep->bytesPerRow()));
        rep->setSize(QSizeF(scaled.width() * 72.0 / Dpi, scaled.height() * 72.0 / Dpi));
        return rep;
    }();
    return page;
}

// The same page as line art: 1 bit, set bits black, as a scanner's line-art mode gives it.
std::shared_ptr<BitmapImageRep> a4LineArt()
{
    static std::shared_ptr<BitmapImageRep> page = [] {
        const auto colour = a4Page();
        if (!colour)
            return std::shared_ptr<BitmapImageRep>();
        auto rep = BitmapImageRep::create(colour->pixelsWide(), colour->pixelsHigh(), 1, 1, false, false,
                                          NSCalibratedBlackColorSpace);
        for (int y = 0; y < rep->pixelsHigh(); ++y) {
            const unsigned char* in = colour->bitmapData() + qsizetype(y) * colour->bytesPerRow();
            unsigned char* out = rep->bitmapData() + qsizetype(y) * rep->bytesPerRow();
            for (int x = 0; x < rep->pixelsWide(); ++x) {
                if (in[3 * x] + in[3 * x + 1] + in[3 * x + 2] < 3 * 128)
                    out[x / 8] |= static_cast<unsigned char>(0x80 >> (x % 8));
            }
        }
        rep->setSize(colour->size());
        return rep;
    }();
    return page;
}

std::shared_ptr<BitmapImageRep> pageOfKind(bool lineArt)
{
    return lineArt ? a4LineArt() : a4Page();
}

QString a4Tiff(bool lineArt)
{
    static QString paths[2];
    QString& path = paths[lineArt ? 1 : 0];
    if (path.isEmpty()) {
        path = workFolder().filePath(lineArt ? QStringLiteral("a4-lineart.tif") : QStringLiteral("a4.tif"));
        if (const auto page = pageOfKind(lineArt))
            page->writeTIFFToFile(path, BitmapImageRep::TIFFCompressionNone, 0);
    }
    return path;
}

void BM_SearchablePDF(benchmark::State& state)
{
    const int pages = int(state.range(0));
    const bool lineArt = state.range(1) != 0;
    const auto page = pageOfKind(lineArt);
    if (!page) {
        state.SkipWithError("no sample page");
        return;
    }
    const QString target = workFolder().filePath(QStringLiteral("engine.pdf"));
    for (auto _ : state) {
        SaveTemporary temporary(target);
        if (!temporary.open()) {
            state.SkipWithError("cannot write");
            return;
        }
        SearchablePDFJob job(QList<std::shared_ptr<BitmapImageRep>>(pages, page), TextRecognizer::dataFolder(),
                             QStringLiteral("eng"), QStringLiteral("engine.pdf"));
        if (!job.start(&temporary) || !job.waitFor(-1) || !job.succeeded()) {
            state.SkipWithError(job.errorText().toUtf8().constData());
            return;
        }
    }
    state.counters["pages"] = pages;
    state.counters["file_MB"] = double(QFileInfo(target).size()) / 1e6;
}

void BM_TesseractCommandLine(benchmark::State& state)
{
    const int pages = int(state.range(0));
    const QString input = a4Tiff(state.range(1) != 0);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("OMP_THREAD_LIMIT"));
    if (pages > 1)
        environment.insert(QStringLiteral("OMP_THREAD_LIMIT"), QStringLiteral("1"));
    for (auto _ : state) {
        std::vector<std::unique_ptr<QProcess>> runs;
        for (int i = 0; i < pages; ++i) {
            auto process = std::make_unique<QProcess>();
            process->setProcessEnvironment(environment);
            process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
            process->start(QStringLiteral("tesseract"),
                           {input, workFolder().filePath(QStringLiteral("cli%1").arg(i)), QStringLiteral("--dpi"),
                            QString::number(Dpi), QStringLiteral("-l"), QStringLiteral("eng"), QStringLiteral("quiet"),
                            QStringLiteral("pdf")});
            runs.push_back(std::move(process));
        }
        for (auto& process : runs) {
            if (!process->waitForFinished(600000) || process->exitCode() != 0) {
                state.SkipWithError("tesseract failed (is tesseract-ocr installed?)");
                return;
            }
        }
    }
    state.counters["pages"] = pages;
    state.counters["file_MB"] = double(QFileInfo(workFolder().filePath(QStringLiteral("cli0.pdf"))).size()) / 1e6;
}

void BM_Memcpy(benchmark::State& state)
{
    const auto page = a4Page();
    if (!page) {
        state.SkipWithError("no sample page");
        return;
    }
    std::vector<unsigned char> copy(size_t(page->totalBytes()));
    for (auto _ : state) {
        std::memcpy(copy.data(), page->bitmapData(), copy.size());
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * page->totalBytes());
}

} // namespace

// Arguments: pages, line art (0 colour, 1 line art).
BENCHMARK(BM_SearchablePDF)
    ->Args({1, 0})->Args({4, 0})->Args({1, 1})
    ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_TesseractCommandLine)
    ->Args({1, 0})->Args({4, 0})->Args({1, 1})
    ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
