/*
 * Takes a bitmap through a conversion and spreads row work over threads. filterImage() fetches a
 * page, filterRep() allocates a bitmap of the same layout and passes its buffers to the virtual
 * convertData(), and a subclass can hand its rows to runBands(). init() must come before the
 * progress panel and the value are set, since it resets both. A false from convertData() becomes
 * null on the way up, and m_stopped tells a Stop from a refusal.
 */
#include "app/filter/Filter.h"

#include "app/foundation/BarController.h"
#include "app/foundation/GeneralMethods.h"
#include "platform/image/BitmapImageRep.h"
#include "platform/image/Image.h"

#include <QThread>
#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

namespace {
std::atomic<int> configuredThreads{0};

// A round of bands holds about this much data: long enough that starting the threads costs
// nothing beside the work, short enough that progress and Stop answer within a frame.
constexpr qsizetype roundBytes = qsizetype(24) << 20;
// A band smaller than this is not worth a thread: a preview runs on the calling thread alone.
std::atomic<qsizetype> minimumBandBytes{qsizetype(1) << 20};
} // namespace

Filter::Filter() = default;
Filter::~Filter() = default;

// Separate from the constructor because a virtual call made there would reach the empty base hook,
// not the subclass's. The value tables are not built here: a filter that needs them must get a
// setValue() before it converts.
void Filter::init()
{
    filterVal = 0.5f;
    barController = nullptr;
    createInitLuts();
}

void Filter::setValue(float value)
{
    // Stored first, because createValueLuts() takes no argument and has to find the new value in
    // filterVal.
    filterVal = value;
    createValueLuts();
}

int Filter::threadCount()
{
    const int configured = configuredThreads.load();
    if (configured > 0)
        return configured;
    return std::max(1, QThread::idealThreadCount());
}

void Filter::setThreadCount(int count)
{
    configuredThreads.store(std::max(0, count));
}

void Filter::setMinimumBandBytes(qsizetype bytes)
{
    // Kept above zero, as runBands() divides by it.
    minimumBandBytes.store(bytes > 0 ? bytes : qsizetype(1) << 20);
}

bool Filter::runBands(int height, qsizetype bytesPerRow, const std::function<void(int, int)>& work,
                      float progressFrom, float progressTo)
{
    m_stopped = false;
    if (height <= 0)
        return true;
    const int threads = threadCount();
    const qsizetype rowBytes = std::max<qsizetype>(1, bytesPerRow);
    const int roundRows = int(std::clamp<qsizetype>(roundBytes / rowBytes, threads, height));
    std::vector<std::thread> helpers;
    helpers.reserve(size_t(threads));
    // With 6000-byte rows a round is 25165824 / 6000 = 4194 rows, so 10000 rows go in three rounds
    // that start at 0, 4194 and 8388.
    for (int first = 0; first < height; first += roundRows) {
        const int end = std::min(height, first + roundRows);
        const int rows = end - first;
        const qsizetype bytes = qsizetype(rows) * rowBytes;
        const int bands = int(std::clamp<qsizetype>(bytes / minimumBandBytes.load(), 1, std::min(threads, rows)));
        // The main thread does the first band itself.
        for (int b = 1; b < bands; ++b) {
            // Neighbouring bands compute their common border by the same formula, so no row is
            // missed or done twice: 10 rows in 3 bands split at 3 and 6. The product is taken in
            // 64 bits so that it cannot overflow.
            const int from = first + int(qint64(rows) * b / bands);
            const int to = first + int(qint64(rows) * (b + 1) / bands);
            helpers.emplace_back([&work, from, to] { work(from, to); });
        }
        work(first, first + int(qint64(rows) / bands));
        // The helpers hold work by reference, and destroying a thread that has not been joined
        // ends the program, so the joins come before clear().
        for (std::thread& t : helpers)
            t.join();
        helpers.clear();
        if (barController) {
            barController->setFloatValue(progressFrom + (progressTo - progressFrom) * float(end) / float(height));
            // Not asked after the last round, so a run that has done all its rows counts as
            // finished.
            if (end < height && barController->isRunning() && barController->hasStopped()) {
                m_stopped = true;
                return false;
            }
        }
    }
    return true;
}

std::unique_ptr<Image> Filter::filterImage(const Image* image)
{
    std::shared_ptr<BitmapImageRep> page = GeneralMethods::getBitmapRepOfImage(image);
    if (!page)
        return nullptr;
    std::shared_ptr<BitmapImageRep> filtered = filterRep(page.get());
    if (!filtered)
        return nullptr;
    auto result = std::make_unique<Image>(filtered->size());
    result->addRepresentation(filtered);
    return result;
}

std::shared_ptr<BitmapImageRep> Filter::filterRep(const BitmapImageRep* rep)
{
    m_stopped = false;
    if (!rep)
        return nullptr;
    std::shared_ptr<BitmapImageRep> result =
        BitmapImageRep::create(rep->pixelsWide(), rep->pixelsHigh(), rep->bitsPerSample(), rep->samplesPerPixel(),
                               rep->hasAlpha(), rep->isPlanar(), rep->colorSpaceName(), rep->bytesPerRow(),
                               rep->bitsPerPixel());
    if (!result)
        return nullptr;
    const int code = rep->bitsPerSample() * rep->samplesPerPixel();
    const int width = rep->pixelsWide();
    const int height = rep->pixelsHigh();
    const qsizetype plane = rep->bytesPerPlane();
    const unsigned char* src = rep->bitmapData();
    unsigned char* dst = result->bitmapData();
    bool ok = true;
    if (rep->isPlanar() && (code == 24 || code == 32)) {
        // Ends at the first failure. If convertData() uses runBands(), going on to the next plane
        // would clear m_stopped, and a Stop would look like an unsupported format.
        for (int k = 0; k < 3 && ok; ++k)
            ok = convertData(src + k * plane, dst + k * plane, width, height, 8, rep->bytesPerRow());
        // The fourth plane, alpha or a carried sample, is never left undefined.
        if (code == 32)
            std::memcpy(dst + 3 * plane, src + 3 * plane, size_t(plane));
    } else {
        ok = convertData(src, dst, width, height, code, rep->bytesPerRow());
    }
    if (!ok)
        return nullptr;
    result->setSize(rep->size());
    return result;
}

bool Filter::convertData(const unsigned char* src, unsigned char* dst, int width, int height, int code,
                         int bytesPerRow)
{
    Q_UNUSED(src);
    Q_UNUSED(dst);
    Q_UNUSED(width);
    Q_UNUSED(height);
    Q_UNUSED(code);
    Q_UNUSED(bytesPerRow);
    return false;
}
