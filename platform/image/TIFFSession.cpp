/*
 * Connects libtiff to byte arrays and file descriptors through callback procs, and turns the
 * messages of one handle into an error count. An open function fills m_stream or m_file and hands
 * its address to libtiff, whose later calls reach the static procs with that address and move the
 * position kept there. The message handlers get the session itself, so a failure deep inside a
 * codec shows up in m_errorCount. A session holds one handle at a time; close() lets libtiff write
 * what is pending before it reads the count.
 */
#include "platform/image/TIFFSession.h"

#include "platform/image/BitmapImageRep.h"

#include <QLoggingCategory>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

// The warning threshold keeps the debug messages below silent until the category is enabled by a
// logging rule.
Q_LOGGING_CATEGORY(lcTIFF, "pictorin.image.tiff", QtWarningMsg)

namespace {

QString formatMessage(const char* module, const char* format, va_list args)
{
    // Longer messages are cut to 511 bytes; vsnprintf always terminates the text. It also uses up
    // args, so a caller can format a list only once.
    char text[512];
    std::vsnprintf(text, sizeof text, format, args);
    return module ? QStringLiteral("%1: %2").arg(QString::fromUtf8(module), QString::fromUtf8(text))
                  : QString::fromUtf8(text);
}

// Messages of libtiff that reach no session (there are few): quietly to the log as well.
void globalHandler(thandle_t, const char* module, const char* format, va_list args)
{
    qCDebug(lcTIFF).noquote() << formatMessage(module, format, args);
}

void installGlobalHandlers()
{
    // These handlers belong to the whole process, not to a session, so they are set once even when
    // several threads make their first session together. The two old-style handlers are cleared
    // because libtiff's defaults print to standard error.
    static std::once_flag once;
    std::call_once(once, [] {
        TIFFSetErrorHandler(nullptr);
        TIFFSetWarningHandler(nullptr);
        TIFFSetErrorHandlerExt(globalHandler);
        TIFFSetWarningHandlerExt(globalHandler);
    });
}

// The module name libtiff gives libjpeg's messages, and libjpeg's words for data that ran out
// (JWRN_JPEG_EOF, JWRN_HIT_MARKER).
constexpr const char* JPEGLibModule = "JPEGLib";
constexpr const char* JPEGPrematureEndOfFile = "Premature end of JPEG file";
constexpr const char* JPEGPrematureEndOfSegment = "premature end of data segment";

// All bits set, the same as toff_t(-1). It cannot be mistaken for a position, since seekProc keeps
// positions within the signed range.
constexpr toff_t SeekFailed = std::numeric_limits<toff_t>::max();
// Written bytes after which the kernel is asked to start writing them to the disk.
constexpr quint64 WriteBackBytes = 8 << 20;

} // namespace

TIFFSession::TIFFSession()
{
    installGlobalHandlers();
    m_options = TIFFOpenOptionsAlloc();
    // Without options there are no per-session handlers, so the open functions refuse to work when
    // this allocation failed.
    if (m_options) {
        TIFFOpenOptionsSetErrorHandlerExtR(m_options, &TIFFSession::onError, this);
        TIFFOpenOptionsSetWarningHandlerExtR(m_options, &TIFFSession::onWarning, this);
        // The cap holds for each single allocation, not for their sum; the clamp matters where
        // tmsize_t is narrower than 64 bits.
        const qint64 cap = BitmapImageRep::maximumDecodedBytes();
        TIFFOpenOptionsSetMaxSingleMemAlloc(
            m_options, tmsize_t(std::min<qint64>(cap, std::numeric_limits<tmsize_t>::max())));
    }
}

TIFFSession::~TIFFSession()
{
    // Closing may still write and report errors through this session, so it comes while the
    // members are alive.
    close();
    if (m_options)
        TIFFOpenOptionsFree(m_options);
}

TIFF* TIFFSession::openForReading(const QByteArray& data)
{
    if (m_tiff || !m_options)
        return nullptr;
    m_stream = MemoryStream{data.constData(), nullptr, quint64(data.size()), 0};
    // "m" is not given: the memory is handed to libtiff as a mapping, so strips are decoded from it
    // without a copy.
    m_tiff = TIFFClientOpenExt("memory", "r", &m_stream, readProc, writeProc, seekProc, closeProc, sizeProc,
                               mapProc, unmapProc, m_options);
    return m_tiff;
}

TIFF* TIFFSession::openForWriting(QByteArray* out, qsizetype reserve)
{
    if (m_tiff || !m_options || out == nullptr)
        return nullptr;
    out->clear();
    out->reserve(reserve);
    m_stream = MemoryStream{nullptr, out, 0, 0};
    m_tiff = TIFFClientOpenExt("memory", "wm", &m_stream, readProc, writeProc, seekProc, closeProc, sizeProc,
                               mapProc, unmapProc, m_options);
    return m_tiff;
}

TIFF* TIFFSession::openFileDescriptor(int fd, const char* mode)
{
    // The descriptor is taken over even on refusal, so the caller must not close it after a null
    // result.
    if (m_tiff || !m_options) {
        ::close(fd);
        return nullptr;
    }
    m_tiff = TIFFFdOpenExt(fd, "file", mode, m_options);
    if (m_tiff == nullptr)
        ::close(fd); // libtiff closes the descriptor only with a handle it made
    return m_tiff;
}

TIFF* TIFFSession::openFileForWriting(int fd)
{
    if (m_tiff || !m_options) {
        ::close(fd);
        return nullptr;
    }
    m_file = FileStream{fd, 0};
    m_tiff = TIFFClientOpenExt("file", "wm", &m_file, fileReadProc, fileWriteProc, fileSeekProc,
                               fileCloseProc, fileSizeProc, noMapProc, unmapProc, m_options);
    // A failed open does not call fileCloseProc, so the descriptor is closed here and forgotten,
    // which makes syncFile() return false.
    if (m_tiff == nullptr) {
        ::close(fd);
        m_file = FileStream{};
    }
    return m_tiff;
}

bool TIFFSession::syncFile()
{
    // The order matters: libtiff's buffered data must reach the descriptor before fdatasync can
    // cover it. Only openFileForWriting sets m_file, so sessions opened in other ways get false.
    return m_tiff && m_file.fd >= 0 && TIFFFlush(m_tiff) == 1 && ::fdatasync(m_file.fd) == 0;
}

bool TIFFSession::close()
{
    if (m_tiff) {
        // TIFFClose can itself fail to write and raise the count, hence the result is taken at the
        // end. A second close() skips this step and gives the same verdict, as the count is never
        // reset.
        TIFFClose(m_tiff);
        m_tiff = nullptr;
    }
    if (m_stream.writeData)
        m_stream.writeData->resize(qsizetype(m_stream.size));
    m_stream = MemoryStream{};
    return m_errorCount == 0;
}

int TIFFSession::onError(TIFF*, void* session, const char* module, const char* format, va_list args)
{
    auto* self = static_cast<TIFFSession*>(session);
    self->m_lastError = formatMessage(module, format, args);
    ++self->m_errorCount;
    qCDebug(lcTIFF).noquote() << "error:" << self->m_lastError;
    // Nonzero tells libtiff the message is dealt with, so it does not go on to the global
    // handlers.
    return 1;
}

int TIFFSession::onWarning(TIFF*, void* session, const char* module, const char* format, va_list args)
{
    const QString message = formatMessage(module, format, args);
    qCDebug(lcTIFF).noquote() << "warning:" << message;
    // libjpeg only warns when compressed data runs out and fills the rest of the strip with grey:
    // for us that is a damaged file, as a cut LZW or Deflate strip is.
    if (module && std::strcmp(module, JPEGLibModule) == 0 &&
        (message.contains(QLatin1String(JPEGPrematureEndOfFile)) ||
         message.contains(QLatin1String(JPEGPrematureEndOfSegment)))) {
        auto* self = static_cast<TIFFSession*>(session);
        self->m_lastError = message;
        ++self->m_errorCount;
    }
    return 1;
}

tmsize_t TIFFSession::readProc(thandle_t handle, void* buffer, tmsize_t size)
{
    auto* s = static_cast<MemoryStream*>(handle);
    if (size < 0)
        return -1;
    // A stream being written can be read back too, since libtiff may revisit what it has already
    // put out.
    const char* data = s->readData ? s->readData : (s->writeData ? s->writeData->constData() : nullptr);
    if (data == nullptr || s->position >= s->size)
        return 0;
    // A read across the end is shortened: with size 100 and position 90, a request for 20 bytes
    // copies 10 and leaves the position at 100.
    const quint64 n = std::min<quint64>(quint64(size), s->size - s->position);
    std::memcpy(buffer, data + s->position, size_t(n));
    s->position += n;
    return tmsize_t(n);
}

tmsize_t TIFFSession::writeProc(thandle_t handle, void* buffer, tmsize_t size)
{
    auto* s = static_cast<MemoryStream*>(handle);
    if (s->writeData == nullptr || size < 0)
        return -1;
    const quint64 end = s->position + quint64(size);
    // The first test catches the unsigned sum wrapping round, the second a length QByteArray
    // cannot express.
    if (end < s->position || end > quint64(std::numeric_limits<qsizetype>::max()))
        return -1;
    QByteArray& out = *s->writeData;
    if (end > quint64(out.size())) {
        // The array grows geometrically from its reserve; a large block is moved by the kernel
        // (mremap), not copied.
        const qsizetype old = out.size();
        out.resize(qsizetype(end));
        if (quint64(out.size()) != end)
            return -1;
        // A seek may have gone past the end, and resize leaves new bytes uninitialised. With 8
        // bytes stored, writing 4 at position 20 grows the array to 24 and zeroes bytes 8 to 19.
        if (s->position > quint64(old))
            std::memset(out.data() + old, 0, size_t(s->position - quint64(old)));
    }
    std::memcpy(out.data() + s->position, buffer, size_t(size));
    s->position = end;
    // Going back to patch an earlier offset must not shrink the stream, so size keeps the furthest
    // end reached.
    s->size = std::max(s->size, end);
    return size;
}

toff_t TIFFSession::seekProc(thandle_t handle, toff_t offset, int whence)
{
    auto* s = static_cast<MemoryStream*>(handle);
    // libtiff passes relative offsets as unsigned values; they are read back as signed ones.
    const auto delta = static_cast<qint64>(offset);
    qint64 base = 0;
    switch (whence) {
    case SEEK_SET:
        if (offset > quint64(std::numeric_limits<qint64>::max()))
            return SeekFailed;
        s->position = offset;
        return s->position;
    case SEEK_CUR:
        base = qint64(s->position);
        break;
    case SEEK_END:
        base = qint64(s->size);
        break;
    default:
        return SeekFailed;
    }
    qint64 target = 0;
    // A step back of 8 arrives as 2^64 - 8 and is read as -8, so from position 20 the target is
    // 12. A target before the start or beyond the signed range fails and leaves the position
    // unchanged.
    if (__builtin_add_overflow(base, delta, &target) || target < 0)
        return SeekFailed;
    s->position = quint64(target);
    return s->position;
}

int TIFFSession::closeProc(thandle_t)
{
    return 0;
}

toff_t TIFFSession::sizeProc(thandle_t handle)
{
    return static_cast<MemoryStream*>(handle)->size;
}

int TIFFSession::mapProc(thandle_t handle, void** base, toff_t* size)
{
    auto* s = static_cast<MemoryStream*>(handle);
    // Only input is mapped: an output array can move when it grows, which would leave libtiff with
    // a stale pointer. Zero makes it use readProc.
    if (s->readData == nullptr)
        return 0;
    *base = const_cast<char*>(s->readData);
    *size = s->size;
    return 1;
}

void TIFFSession::unmapProc(thandle_t, void*, toff_t) {}

tmsize_t TIFFSession::fileReadProc(thandle_t handle, void* buffer, tmsize_t size)
{
    const int fd = static_cast<FileStream*>(handle)->fd;
    ssize_t n;
    do
        n = ::read(fd, buffer, size_t(size));
    while (n < 0 && errno == EINTR);
    return tmsize_t(n);
}

tmsize_t TIFFSession::fileWriteProc(thandle_t handle, void* buffer, tmsize_t size)
{
    auto* file = static_cast<FileStream*>(handle);
    const auto* bytes = static_cast<const char*>(buffer);
    tmsize_t done = 0;
    // write may take only part of the block, so the loop goes on from done until the whole block
    // is out.
    while (done < size) {
        const ssize_t n = ::write(file->fd, bytes + done, size_t(size - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return -1; // a full disk or a size limit: the caller gives up and removes the file
        done += n;
    }
    // Start the write-back of what has piled up; it runs while the next strips are encoded.
    file->unflushed += quint64(size);
    // A length of 0 means up to the end of the file. The call is only a hint and its result is
    // ignored; syncFile() is what waits for the data.
    if (file->unflushed >= WriteBackBytes) {
        ::sync_file_range(file->fd, 0, 0, SYNC_FILE_RANGE_WRITE);
        file->unflushed = 0;
    }
    return size;
}

toff_t TIFFSession::fileSeekProc(thandle_t handle, toff_t offset, int whence)
{
    // Only absolute offsets are checked, because a negative relative one also arrives as a huge
    // unsigned value and is valid.
    if (offset > quint64(std::numeric_limits<off_t>::max()) && whence == SEEK_SET)
        return SeekFailed;
    const off_t at = ::lseek(static_cast<FileStream*>(handle)->fd, off_t(offset), whence);
    return at < 0 ? SeekFailed : toff_t(at);
}

int TIFFSession::fileCloseProc(thandle_t handle)
{
    auto* file = static_cast<FileStream*>(handle);
    const int result = ::close(file->fd);
    file->fd = -1;
    return result;
}

toff_t TIFFSession::fileSizeProc(thandle_t handle)
{
    struct stat info;
    return ::fstat(static_cast<FileStream*>(handle)->fd, &info) == 0 ? toff_t(info.st_size) : 0;
}

int TIFFSession::noMapProc(thandle_t, void**, toff_t*)
{
    return 0;
}
