/*
 * Scans one page from a SANE device into a bitmap. start() posts run() to the device's thread,
 * where each frame goes through sane_start, allocate() (first frame only) and readFrame(), and the
 * finished page is then cut to the rows that came. Meanwhile other threads may ask progress(),
 * call cancel() or wait; m_read, m_expected and m_cancelled carry those exchanges. m_result
 * belongs to run() until m_done is set, and finish() waits for that before moving it out.
 */
#include "drivers/sane/SaneReader.h"

#include "drivers/sane/SaneBackendThreads.h"
#include "drivers/sane/SaneDevice.h"

#include "platform/image/BitmapImageRep.h"
#include "platform/image/ColorSpaceNames.h"

#include <QSizeF>
#include <algorithm>
#include <chrono>
#include <cstring>

namespace {

constexpr int deepBits = 16;
constexpr int byteBits = 8;
constexpr int lineArtBits = 1;
constexpr int colourPlanes = 3;
// The longest the reading waits, once a page is complete, for the backend's own reading threads to
// end before it asks the device for the page's EOF (see SaneBackendThreads).
constexpr auto endOfPageGrace = std::chrono::milliseconds(30);

// Red, green and blue follow the plane order of a planar RGB bitmap; grey and interleaved data
// have just plane 0.
int planeOf(SANE_Frame frame)
{
    switch (frame) {
    case SANE_FRAME_RED:
        return 0;
    case SANE_FRAME_GREEN:
        return 1;
    case SANE_FRAME_BLUE:
        return 2;
    default:
        return 0;
    }
}

} // namespace

SaneReader::SaneReader(SaneDevice& device, bool endBatch) : m_device(device), m_endBatch(endBatch) {}

SaneReader::~SaneReader()
{
    // The posted job holds `this`, so the object must not go before run() has ended; cancelling
    // first keeps that wait short.
    if (m_started && !isDone()) {
        cancel();
        finish();
    }
}

void SaneReader::start()
{
    m_started = true;
    m_device.post([this](SANE_Handle handle) {
        m_handle = handle;
        run();
    });
}

double SaneReader::progress() const
{
    // An expected size of 0 means an unknown height, for which progress stays at 0. With 2,000,000
    // bytes expected and 500,000 read it is 0.25.
    const std::int64_t expected = m_expected.load();
    return expected > 0 ? std::min(1.0, double(m_read.load()) / double(expected)) : 0.0;
}

void SaneReader::cancel()
{
    // The exchange lets only the first call through, so repeated calls don't reach the backend
    // again.
    if (m_cancelled.exchange(true))
        return;
    // Called on the caller's own thread, not posted: the device's thread is busy in run(), and a
    // posted job would wait behind the very scan it should stop.
    if (SANE_Handle handle = m_device.handleForCancel())
        sane_cancel(handle);
}

SaneReader::Result SaneReader::finish()
{
    // Each timeout just waits again, so this returns only once run() is done. The result is moved
    // out, so it can be fetched once; without start() it is the initial one.
    if (m_started) {
        while (!waitFor(SaneDevice::frameMilliseconds)) {
        }
    }
    return std::move(m_result);
}

bool SaneReader::allocate(const SANE_Parameters& p, int frames)
{
    const int width = p.pixels_per_line;
    if (width <= 0 || p.bytes_per_line <= 0)
        return false;
    const bool deep = p.depth == deepBits;
    m_result.deepSamples = deep;
    m_rows = p.lines;
    // With an unknown height a one-row bitmap stands in: it supplies the row size and format from
    // which run() makes the real page later.
    const int height = p.lines > 0 ? p.lines : 1;
    std::shared_ptr<BitmapImageRep> rep;
    if (p.format == SANE_FRAME_GRAY && p.depth == lineArtBits) {
        // In SANE's one-bit grey a set bit is black, hence the black colour space here and the
        // white one for deeper grey.
        rep = BitmapImageRep::create(width, height, 1, 1, false, false, NSCalibratedBlackColorSpace,
                                     p.bytes_per_line);
    } else if (p.format == SANE_FRAME_GRAY && (p.depth == byteBits || deep)) {
        // 16-bit samples are stored as their high bytes, so rows are packed to one byte per
        // sample: 100 RGB pixels arrive as 600 bytes and take 300. For 8-bit data the device's own
        // line length is kept, padding included, so that reads can land in place.
        rep = BitmapImageRep::create(width, height, 8, 1, false, false, NSCalibratedWhiteColorSpace,
                                     deep ? width : p.bytes_per_line);
    } else if (p.format == SANE_FRAME_RGB && (p.depth == byteBits || deep)) {
        rep = BitmapImageRep::create(width, height, 8, colourPlanes, false, false, NSCalibratedRGBColorSpace,
                                     deep ? colourPlanes * width : p.bytes_per_line);
    } else if ((p.format == SANE_FRAME_RED || p.format == SANE_FRAME_GREEN || p.format == SANE_FRAME_BLUE) &&
               (p.depth == byteBits || deep) && frames == colourPlanes) {
        // The device sends the three colours one after the other, so the bitmap is planar and each
        // frame fills a plane of its own.
        rep = BitmapImageRep::create(width, height, 8, colourPlanes, false, true, NSCalibratedRGBColorSpace,
                                     deep ? width : p.bytes_per_line);
    } else {
        m_result.unsupported = true;
        return false;
    }
    if (!rep) {
        m_result.status = SANE_STATUS_NO_MEM;
        return false;
    }
    m_rowBytes = rep->bytesPerRow();
    m_result.page = std::move(rep);
    return true;
}

bool SaneReader::readFrame(const SANE_Parameters& p, int plane)
{
    BitmapImageRep& rep = *m_result.page;
    const bool deep = p.depth == deepBits;
    const bool known = p.lines > 0;
    const std::int64_t frameBytes = known ? std::int64_t(p.bytes_per_line) * p.lines : -1;
    std::uint8_t* const planeStart = rep.bitmapData() + std::int64_t(plane) * rep.bytesPerPlane();
    std::int64_t got = 0;
    // 16-bit data and unknown heights come through this buffer; the rest lands in place.
    std::vector<std::uint8_t> chunk;
    if (deep || !known)
        chunk.resize(std::size_t(std::max(p.bytes_per_line, 1 << 16)));
    int carry = 0; // a sample's first byte left over from the last read
    std::int64_t spareBytes = 0;
    std::int64_t rawBytes = 0; // as the device sent them
    bool graced = false;

    for (;;) {
        SANE_Int length = 0;
        SANE_Status status;
        if (!deep && known) {
            // Counting what is left of the frame keeps a direct read from running past the end of
            // the plane.
            const std::int64_t room = frameBytes - got;
            if (room <= 0) {
                // The page is full; the device has to say EOF still. Backends that read through a
                // thread of their own cancel it when they answer EOF: that thread ends first (this
                // is the reading thread, not the main thread).
                if (spareBytes == 0)
                    SaneBackendThreads::waitForEnd(m_backendThreads, endOfPageGrace);
                // Bytes past the announced size go to this scratch buffer and are dropped.
                std::uint8_t spare[256];
                status = sane_read(m_handle, spare, sizeof spare, &length);
                spareBytes += length;
                // A device that never ends its page ends here: the page is complete.
                if (status == SANE_STATUS_GOOD && spareBytes <= largestRead)
                    continue;
                if (status == SANE_STATUS_GOOD)
                    break;
            } else {
                status = sane_read(m_handle, planeStart + got, SANE_Int(std::min<std::int64_t>(room, largestRead)),
                                   &length);
            }
        } else {
            // The same wait before the EOF of a 16-bit page of known size.
            if (known && rawBytes >= frameBytes && !graced) {
                SaneBackendThreads::waitForEnd(m_backendThreads, endOfPageGrace);
                graced = true;
            }
            // The new data goes in behind a carried byte, so that the split sample is whole again.
            status = sane_read(m_handle, chunk.data() + carry, SANE_Int(chunk.size() - std::size_t(carry)),
                               &length);
        }
        if (status == SANE_STATUS_EOF)
            break;
        if (status != SANE_STATUS_GOOD) {
            m_result.status = status;
            return false;
        }
        // A good status without data is no end of frame; only EOF or the limit on spare bytes ends
        // the loop normally.
        if (length <= 0)
            continue;
        m_read += length;
        rawBytes += length;
        if (!deep && known) {
            got += length;
            continue;
        }
        int available = carry + length;
        const std::uint8_t* data = chunk.data();
        std::vector<std::uint8_t> narrow;
        int usable = available;
        if (deep) {
            // Host-order 16-bit samples: the high byte is the 8-bit value.
            usable = available / 2 * 2;
            narrow.resize(std::size_t(usable / 2));
            for (int i = 0; i < usable / 2; ++i) {
                std::uint16_t sample;
                std::memcpy(&sample, data + 2 * i, 2);
                narrow[std::size_t(i)] = std::uint8_t(sample >> byteBits);
            }
        }
        const std::uint8_t* bytes = deep ? narrow.data() : data;
        const int count = deep ? usable / 2 : usable;
        if (known) {
            // Room is counted in stored bytes. Once the plane is full, further data is read but
            // not copied, until the device says EOF.
            const std::int64_t room = std::int64_t(m_rowBytes) * p.lines - got;
            const std::int64_t n = std::min<std::int64_t>(room, count);
            if (n > 0)
                std::memcpy(planeStart + got, bytes, std::size_t(n));
            got += std::max<std::int64_t>(n, 0);
        } else {
            m_grown.insert(m_grown.end(), bytes, bytes + count);
        }
        carry = available - usable;
        if (carry > 0)
            chunk[0] = chunk[std::size_t(usable)];
    }
    // `got` counts narrowed bytes for 16-bit data and the device's bytes otherwise, so the divisor
    // differs too. The division drops a partial last row: 1000 bytes at 300 a row are 3 rows.
    const int rowBytes = deep ? m_rowBytes : p.bytes_per_line;
    const int rows = known ? int(got / std::max(rowBytes, 1)) : int(m_grown.size() / std::size_t(m_rowBytes));
    // Colour planes may end at different rows; if red gave 100 and green 98, the page keeps 98. A
    // value of 0 stands for no rows counted yet.
    m_rowsRead = m_rowsRead == 0 ? rows : std::min(m_rowsRead, rows);
    return true;
}

void SaneReader::run()
{
    int frame = 0;
    bool ok = true;
    // Stopped while it waited for its turn on the device: nothing is started.
    if (m_cancelled.load())
        ok = false;
    else for (;;) {
        // Threads present after sane_start but not before it are taken for the backend's own;
        // readFrame() waits for these before EOF.
        const std::vector<pid_t> before = SaneBackendThreads::current();
        SANE_Status status = sane_start(m_handle);
        m_backendThreads = SaneBackendThreads::started(before, SaneBackendThreads::current());
        if (status != SANE_STATUS_GOOD) {
            m_result.status = status;
            ok = false;
            break;
        }
        m_result.started = true;
        SANE_Parameters p{};
        // Asked after sane_start, since SANE parameters are only an estimate until then.
        status = sane_get_parameters(m_handle, &p);
        if (status != SANE_STATUS_GOOD) {
            m_result.status = status;
            ok = false;
            break;
        }
        const bool separate = p.format == SANE_FRAME_RED || p.format == SANE_FRAME_GREEN ||
                              p.format == SANE_FRAME_BLUE;
        if (frame == 0) {
            if (!allocate(p, separate ? colourPlanes : 1)) {
                ok = false;
                break;
            }
            // m_rowBytes holds narrowed rows, while m_read counts the bytes as sent, so 16-bit
            // rows count double here.
            const std::int64_t rowBytes = p.depth == deepBits ? 2 * std::int64_t(m_rowBytes) : p.bytes_per_line;
            m_expected = p.lines > 0 ? rowBytes * p.lines * (separate ? colourPlanes : 1) : 0;
        } else if (p.pixels_per_line != m_result.page->pixelsWide() || !separate) {
            m_result.unsupported = true;
            ok = false;
            break;
        }
        if (!readFrame(p, separate ? planeOf(p.format) : 0)) {
            ok = false;
            break;
        }
        ++frame;
        // The frame limit also ends a page whose device never marks a last frame.
        if (p.last_frame || frame >= colourPlanes)
            break;
    }
    // After a good page in a continuing batch there is no sane_cancel, because it would end the
    // batch and not just the page.
    if (!ok || m_endBatch || m_cancelled.load())
        sane_cancel(m_handle);
    if (ok && m_result.page) {
        BitmapImageRep& rep = *m_result.page;
        if (m_rows < 0) {
            // Unknown height: the page is made now, of the rows that came.
            const int rows = int(m_grown.size() / std::size_t(std::max(m_rowBytes, 1)));
            std::shared_ptr<BitmapImageRep> full =
                rows > 0 ? BitmapImageRep::create(rep.pixelsWide(), rows, rep.bitsPerSample(), rep.samplesPerPixel(),
                                                  false, rep.isPlanar(), rep.colorSpaceName(), m_rowBytes)
                         : nullptr;
            if (full)
                std::memcpy(full->bitmapData(), m_grown.data(), std::size_t(rows) * std::size_t(m_rowBytes));
            m_result.page = std::move(full);
        } else if (m_rowsRead < m_rows) {
            // The device ended the page early: the rows that came.
            std::shared_ptr<BitmapImageRep> shorter =
                m_rowsRead > 0 ? BitmapImageRep::create(rep.pixelsWide(), m_rowsRead, rep.bitsPerSample(),
                                                        rep.samplesPerPixel(), false, rep.isPlanar(),
                                                        rep.colorSpaceName(), m_rowBytes)
                               : nullptr;
            if (shorter) {
                // Planes are copied one by one because their offsets depend on the height: with
                // 100-byte rows, plane 1 starts at byte 5000 of a 50-row page but at 4000 of a
                // 40-row one.
                for (int plane = 0; plane < shorter->numberOfPlanes(); ++plane)
                    std::memcpy(shorter->bitmapData() + plane * shorter->bytesPerPlane(),
                                rep.bitmapData() + plane * rep.bytesPerPlane(), std::size_t(shorter->bytesPerPlane()));
            }
            m_result.page = std::move(shorter);
        }
    } else {
        // A failed or stopped scan gives no partial page.
        m_result.page.reset();
    }
    // A real error from the device keeps its own status, and a page already complete when cancel()
    // came remains a good one.
    if (m_cancelled.load() && m_result.status == SANE_STATUS_GOOD && !ok)
        m_result.status = SANE_STATUS_CANCELLED;
    {
        // Setting the flag under the mutex keeps a waiter from missing the wake-up between its
        // check of isDone() and its sleep. It comes after the last write to m_result.
        std::lock_guard lock(m_doneMutex);
        m_done.store(true, std::memory_order_release);
    }
    m_doneChanged.notify_all();
}

bool SaneReader::waitFor(int milliseconds)
{
    std::unique_lock lock(m_doneMutex);
    // The condition covers false wake-ups and a scan that ended before the call; the answer is
    // false only if the time ran out with the scan still going.
    return m_doneChanged.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] { return isDone(); });
}
