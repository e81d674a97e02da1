#pragma once

#include <QByteArray>
#include <QString>
#include <tiffio.h>

// One libtiff handle with its own error and warning handlers: libtiff's messages go to the quiet
// log category "pictorin.image.tiff" (debug level) instead of standard error, and are counted per
// handle, so concurrent sessions on several threads do not mix them up. libtiff's own allocations
// are capped by the reader's limit for decoded data.
class TIFFSession {
public:
    TIFFSession();
    ~TIFFSession();

    TIFFSession(const TIFFSession&) = delete;
    TIFFSession& operator=(const TIFFSession&) = delete;

    // Reads data in place; data must outlive the session.
    TIFF* openForReading(const QByteArray& data);
    // Writes into *out, which grows as needed from reserve bytes; out must outlive the session.
    TIFF* openForWriting(QByteArray* out, qsizetype reserve);
    // A file descriptor opened by the caller for reading; the session closes it.
    TIFF* openFileDescriptor(int fd, const char* mode);
    // A new, empty file opened read-write by the caller; the session closes it. The kernel is asked
    // to start writing it to the disk as it grows, so the final sync finds little left to do.
    TIFF* openFileForWriting(int fd);
    // Waits until everything written is on the disk.
    bool syncFile();

    TIFF* tiff() const { return m_tiff; }
    // Closes the handle (writing what is pending); false when libtiff reported an error at any time,
    // or libjpeg warned that compressed data ran out.
    bool close();

    int errorCount() const { return m_errorCount; }
    QString lastError() const { return m_lastError; }

private:
    struct MemoryStream {
        const char* readData = nullptr;
        QByteArray* writeData = nullptr;
        quint64 size = 0;
        quint64 position = 0;
    };

    struct FileStream {
        int fd = -1;
        quint64 unflushed = 0;
    };

    static int onError(TIFF*, void* session, const char* module, const char* format, va_list args);
    static int onWarning(TIFF*, void* session, const char* module, const char* format, va_list args);
    static tmsize_t readProc(thandle_t, void* buffer, tmsize_t size);
    static tmsize_t writeProc(thandle_t, void* buffer, tmsize_t size);
    static toff_t seekProc(thandle_t, toff_t offset, int whence);
    static int closeProc(thandle_t);
    static toff_t sizeProc(thandle_t);
    static int mapProc(thandle_t, void** base, toff_t* size);
    static void unmapProc(thandle_t, void* base, toff_t size);
    static tmsize_t fileReadProc(thandle_t, void* buffer, tmsize_t size);
    static tmsize_t fileWriteProc(thandle_t, void* buffer, tmsize_t size);
    static toff_t fileSeekProc(thandle_t, toff_t offset, int whence);
    static int fileCloseProc(thandle_t);
    static toff_t fileSizeProc(thandle_t);
    static int noMapProc(thandle_t, void** base, toff_t* size);

    TIFFOpenOptions* m_options = nullptr;
    TIFF* m_tiff = nullptr;
    MemoryStream m_stream;
    FileStream m_file;
    int m_errorCount = 0;
    QString m_lastError;
};
