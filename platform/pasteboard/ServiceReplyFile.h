#pragma once

#include <QByteArray>
#include <QString>
#include <memory>

class BitmapImageRep;

// The image a service request answers, as a sealed in-memory file (memfd): the caller may rely on
// it, since nothing can write to it and it can neither grow nor shrink. The read position is at its
// start. Owns its descriptor.
class ServiceReplyFile {
public:
    ServiceReplyFile() = default;
    ~ServiceReplyFile();
    ServiceReplyFile(ServiceReplyFile&& other) noexcept;
    ServiceReplyFile& operator=(ServiceReplyFile&& other) noexcept;
    ServiceReplyFile(const ServiceReplyFile&) = delete;
    ServiceReplyFile& operator=(const ServiceReplyFile&) = delete;

    // A file holding data.
    static ServiceReplyFile withData(const QByteArray& data, QString& error);
    // A file holding the bitmap's TIFF (uncompressed), written straight from its pixel store. A
    // bitmap that nobody else holds gives its memory back strip by strip as it is written, so a
    // scan and its reply never need twice the picture's memory; it is released at the end.
    static ServiceReplyFile withTIFFOf(std::shared_ptr<BitmapImageRep> bitmap, QString& error);

    // Writes into `fd`, the caller's own file: a new, empty regular file open for writing (a
    // service request's output file). The bitmap is handled as by withTIFFOf().
    static bool writeTIFFIntoFile(std::shared_ptr<BitmapImageRep> bitmap, int fd, QString& error);
    static bool writeDataIntoFile(const QByteArray& data, int fd, QString& error);

    bool isValid() const { return m_fd >= 0; }
    int fileDescriptor() const { return m_fd; }

private:
    explicit ServiceReplyFile(int fd) : m_fd(fd) {}
    static int newFile(QString& error);
    static bool seal(int fd, QString& error);
    static bool writeTIFF(std::shared_ptr<BitmapImageRep> bitmap, int fd, QString& error);
    static bool writeData(const QByteArray& data, int fd, QString& error);
    static bool isNewFileForWriting(int fd, QString& error);

    int m_fd = -1;
};
